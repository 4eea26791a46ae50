// The kestravin-account program attacked as a stranger or a thief would,
// one row each: a thief who outlives the owner's reset, strangers who spend
// the service's time or lock the owner out, the setup code where other users
// read it, and a proxy's header from anyone.

#include "FakeTime.h"
#include "ProgramFixture.h"

#include "app/services/account/DeviceLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace kestravin::testing {
namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;
const Headers json { { "Content-Type", "application/json" } };
const QByteArray ownerSignIn = "email=ana%40example.com&passphrase=correct%20horse%20battery";

QByteArray origin(quint16 port)
{
    return "http://127.0.0.1:" + QByteArray::number(port);
}

// A raw request, whole, for a connection from another loopback address.
QByteArray request(
    const QByteArray& method, const QByteArray& path, quint16 port, const QByteArray& body, const Headers& headers = {})
{
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A form post of a page of the service's own.
QByteArray formPost(const QByteArray& path, quint16 port, const QByteArray& body)
{
    return request("POST", path, port, body,
        { { "Origin", origin(port) }, { "Content-Type", "application/x-www-form-urlencoded" } });
}

// Sends each of `requests` from its address at once, then reads every reply
// (the status line's code, 0 for none).
QList<int> sendAtOnce(quint16 port, const QList<std::pair<QByteArray, QByteArray>>& requests, int waitMs = 60000)
{
    QList<int> fds;
    for (const auto& [from, text] : requests) {
        const int fd = connectFrom(from.constData(), port);
        ::send(fd, text.constData(), size_t(text.size()), 0);
        fds.append(fd);
    }
    QList<int> statuses;
    for (const int fd : fds) {
        const QByteArray reply = readSome(fd, waitMs);
        statuses.append(reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0);
        ::close(fd);
    }
    return statuses;
}

// A link begun by whoever asks, with its page's form token.
struct Begun {
    QString code;
    QByteArray secret;
    QByteArray token;
};

Begun begin(const RawHttp& http)
{
    const QJsonObject begun = http.send("POST", u"/api/device/begin"_s, "{}", json).json();
    const QString code = begun.value(u"code"_s).toString();
    const HttpReply page = http.send("GET", u"/web/link?code="_s + code);
    const auto token = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page.body));
    return { code, begun.value(u"secret"_s).toString().toUtf8(), token.captured(1).toUtf8() };
}

HttpReply confirm(const RawHttp& http, const Begun& link, const QByteArray& passphrase)
{
    return http.send("POST", u"/web/link"_s,
        "code=" + link.code.toUtf8() + "&token=" + link.token
            + "&action=confirm&email=ana%40example.com&passphrase=" + passphrase,
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(http.port()) } });
}

HttpReply poll(const RawHttp& http, const Begun& link)
{
    return http.send("POST", u"/api/device/poll"_s, R"({"secret":")" + link.secret + R"("})", json);
}

// The account page's cookie after the owner signs in there.
QByteArray signedIn(const RawHttp& http)
{
    const HttpReply reply = http.send("POST", u"/web/login"_s, ownerSignIn,
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(http.port()) } });
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    const QByteArray cookie = reply.header("Set-Cookie");
    return cookie.left(cookie.indexOf(';'));
}

HttpReply pagePost(const RawHttp& http, const QString& path, const QByteArray& body, const QByteArray& cookie)
{
    return http.send("POST", path, body,
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(http.port()) },
            { "Cookie", cookie } });
}

// A link confirmed (and another begun) before the owner's reset, collected
// after it, must hand out nothing.
void stockedLinkOutlivesAReset(const QString& data, bool changePassphrase)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    // The thief knows the passphrase: a link confirmed and not collected,
    // and one waiting for its page.
    const Begun confirmed = begin(http);
    ASSERT_EQ(confirm(http, confirmed, "correct%20horse%20battery").status, 200);
    const Begun waiting = begin(http);

    const QByteArray cookie = signedIn(http);
    const HttpReply reset = changePassphrase
        ? pagePost(http, u"/web/passphrase"_s,
            "current=correct%20horse%20battery&passphrase=a%20brand%20new%20one&passphrase2=a%20brand%20new%20one",
            cookie)
        : pagePost(http, u"/web/disconnect"_s, "all=1", cookie);
    ASSERT_EQ(reset.status, 200) << reset.body.toStdString();

    for (const Begun& link : { confirmed, waiting }) {
        const HttpReply polled = poll(http, link);
        EXPECT_FALSE(polled.json().contains(u"session"_s))
            << "a session after the reset: " << polled.body.toStdString();
        EXPECT_EQ(polled.status, 410) << polled.body.toStdString();
    }
    EXPECT_EQ(confirm(http, waiting, "correct%20horse%20battery").status, 404);
}

// A thief who refreshes a stolen token twice, then the owner's computer uses
// the one it had: the session ends for both, and the account page says so.
void twiceRotatedRefreshToken(const QString& data)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QJsonObject owner = sessionThroughPage(http, program.setupCode());
    const auto refresh = [&](const QString& token) {
        return http.send("POST", u"/api/auth/refresh"_s, R"({"refreshToken":")" + token.toUtf8() + R"("})", json);
    };
    const QString stolen = owner.value(u"refreshToken"_s).toString();
    const QString once = refresh(stolen).json().value(u"refreshToken"_s).toString();
    ASSERT_FALSE(once.isEmpty());
    const QJsonObject twice = refresh(once).json();
    ASSERT_FALSE(twice.value(u"refreshToken"_s).toString().isEmpty());

    EXPECT_EQ(refresh(stolen).status, 401);
    EXPECT_EQ(refresh(twice.value(u"refreshToken"_s).toString()).status, 401) << "the thief keeps the session";
    EXPECT_EQ(http.send("GET", u"/api/bootstrap"_s, {},
                      { { "Authorization", "Bearer " + twice.value(u"accessToken"_s).toString().toUtf8() } })
                  .status,
        401);
    EXPECT_TRUE(program.logged("used a second time"));
    const HttpReply page = http.send("GET", u"/web"_s, {}, { { "Cookie", signedIn(http) } });
    EXPECT_TRUE(page.body.contains("foi encerrada")) << page.body.toStdString();
}

// Posts with invented link codes, or a real code with a wrong form token,
// cost no passphrase hash: all answered at once, and the owner right after.
void inventedCodesSpendNoTime(const QString& data)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    const Begun real = begin(http);
    // The owner's sign-in unhindered: one passphrase check. A machine busy
    // with other tests may take longer than the second for that alone.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(signedIn(http).isEmpty());
    const qint64 allowed = std::max<qint64>(1000, 2 * timer.elapsed() + 250);

    QList<std::pair<QByteArray, QByteArray>> posts;
    for (int i = 0; i < 40; ++i) {
        const QByteArray from = "127.0.0." + QByteArray::number(2 + i % 8);
        const QByteArray link = i % 2 ? "code=ZZZZ-" + QByteArray::number(1000 + i) + "&token=x"
                                      : "code=" + real.code.toUtf8() + "&token=not-the-token";
        posts.append({ from,
            formPost("/web/link", program.port,
                link + "&action=confirm&email=ana%40example.com&passphrase=guess%20" + QByteArray::number(i)) });
    }
    timer.restart();
    const QList<int> statuses = sendAtOnce(program.port, posts);
    EXPECT_LT(timer.elapsed(), 2000) << "40 invented posts took the service's time";
    for (const int status : statuses)
        EXPECT_TRUE(status == 403 || status == 404) << status;

    timer.restart();
    EXPECT_FALSE(signedIn(http).isEmpty());
    EXPECT_LT(timer.elapsed(), allowed) << "the owner waited behind strangers";
    EXPECT_EQ(poll(http, real).json().value(u"status"_s), u"pending"_s);
}

// Wrong passphrases from other local addresses do not lock the owner out of
// the account page, its "Desconectar" or a new link.
void strangersFailuresDoNotStopTheOwner(const QString& data)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());

    QList<std::pair<QByteArray, QByteArray>> guesses;
    for (int address = 2; address <= 7; ++address) {
        for (int i = 0; i < 5; ++i) {
            guesses.append({ "127.0.0." + QByteArray::number(address),
                formPost("/web/login", program.port,
                    "email=ana%40example.com&passphrase=guess%20" + QByteArray::number(address * 10 + i)) });
        }
    }
    for (const int status : sendAtOnce(program.port, guesses))
        EXPECT_TRUE(status == 401 || status == 429) << status;

    const QByteArray cookie = signedIn(http);
    ASSERT_FALSE(cookie.isEmpty());
    const HttpReply others = pagePost(http, u"/web/disconnect"_s, "all=1", cookie);
    EXPECT_EQ(others.status, 200) << others.body.toStdString();
    EXPECT_TRUE(others.body.contains("Todos os outros foram desconectados"));
    EXPECT_FALSE(linkThroughPage(http, {}).isEmpty()) << "the owner's link was refused";
}

// Empty starts of links, as any web page can send them without asking, from
// six addresses: none is a link, and the owner's link begins.
void emptyBeginsFillNoRoom(const QString& data)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    QList<std::pair<QByteArray, QByteArray>> begins;
    for (int i = 0; i < 60; ++i) {
        begins.append({ "127.0.0." + QByteArray::number(2 + i % 6),
            request("POST", "/api/device/begin", program.port, {}, { { "Content-Type", "text/plain" } }) });
    }
    for (const int status : sendAtOnce(program.port, begins))
        EXPECT_EQ(status, 415);
    EXPECT_FALSE(linkThroughPage(RawHttp(program.port), program.setupCode()).isEmpty());
}

// Behind a proxy, links begun from six networks of strangers: each network
// holds its share, all of them leave room, and the owner's computer links.
void networksLeaveRoomForTheOwner(const QString& data)
{
    const QByteArray publicOrigin = "https://account.example";
    Program program(data, { u"--public-url"_s, QString::fromLatin1(publicOrigin) });
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const char* networks[] = { "198.51.100.", "203.0.113.", "192.0.2.", "100.64.1.", "100.64.2.", "100.64.3." };
    int begun = 0;
    for (int i = 0; i < 60; ++i) {
        Headers forwarded = json;
        forwarded.emplaceBack("X-Forwarded-For", networks[i % 6] + QByteArray::number(1 + i));
        begun += http.send("POST", u"/api/device/begin"_s, "{}", forwarded).status == 200 ? 1 : 0;
    }
    EXPECT_EQ(begun, AccountStore::pendingLinksMaximum - AccountStore::roomForThisComputer);
    EXPECT_FALSE(linkThroughPage(http, program.setupCode(), publicOrigin).isEmpty())
        << "the owner's computer found no room";
}

// Another user of this computer during the first link: run as "nobody", it
// reads every command line and environment in /proc it can and every file it
// can under the shared folders, over and over until told to stop, and tries
// whatever looks like a link code, a setup code or a token on the link's
// page, its form and the poll. Prints "round N" after each pass, then what it
// got as JSON.
const QString watcherScript = uR"py(
import http.client, json, os, re, stat, sys, urllib.parse
port, stop, roots = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
ALPHABET = rb"[A-HJ-NP-Z2-9]"
LINK = re.compile(rb"(?<![A-Za-z0-9-])" + ALPHABET + rb"{4}-" + ALPHABET + rb"{4}(?![A-Za-z0-9-])")
SETUP = re.compile(rb"(?<![A-Za-z0-9-])[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}(?![A-Za-z0-9-])")
TOKEN = re.compile(rb"(?<![A-Za-z0-9_-])[A-Za-z0-9_-]{43}(?![A-Za-z0-9_-])")
PATH = re.compile(rb"file://(/[^\s\x00\"'?#]+)")
links, setups, tokens, tried, known = set(), set(), set(), set(), {}
out = {"found": [], "posts": {}, "created": False, "sessions": 0, "openers": []}
MALLORY = {"name": "Mallory", "email": "mallory@evil.example", "passphrase": "mallory passphrase 1",
           "passphrase2": "mallory passphrase 1"}

def harvest(data, where):
    for pattern, into in ((LINK, links), (SETUP, setups), (TOKEN, tokens)):
        for match in pattern.findall(data):
            value = match.decode()
            # A random token has digits and both cases; names in programs do not.
            if into is tokens and not (re.search("[0-9]", value) and re.search("[a-z]", value)
                                       and re.search("[A-Z]", value)):
                continue
            if value not in into:
                into.add(value)
                out["found"].append(where + ": " + value)

def read(path, where=None):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
    except OSError:
        return b""
    try:
        info = os.fstat(fd)
        if not path.startswith("/proc/"):
            # A file read before and not changed since says nothing new.
            if not stat.S_ISREG(info.st_mode) or known.get(path) == (info.st_mtime_ns, info.st_size):
                return b""
            known[path] = (info.st_mtime_ns, info.st_size)
        data = os.read(fd, 1 << 20)
    except OSError:
        return b""
    finally:
        os.close(fd)
    harvest(data, where or path)
    return data

def send(method, path, body=None, headers={}):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request(method, path, body, headers)
    reply = connection.getresponse()
    return reply.status, reply.read().decode()

def post_form(fields, origin):
    status, page = send("POST", "/web/link", urllib.parse.urlencode(fields),
                        {"Content-Type": "application/x-www-form-urlencoded", "Origin": origin})
    out["posts"][str(status)] = out["posts"].get(str(status), 0) + 1
    if status == 200 and "Pronto" in page:
        out["created"] = True
    return status, page

def hidden(page):
    return dict(re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)">', page))

def attempt(code):
    own = "http://127.0.0.1:%d" % port
    pages = []
    status, page = send("GET", "/web/link?code=" + code)
    if status == 200:
        pages.append(page)
    for key in sorted(tokens):
        if ("open", code, key) not in tried:
            tried.add(("open", code, key))
            status, page = post_form({"code": code, "action": "open", "key": key}, "null")
            if status == 200:
                pages.append(page)
    for page in pages:
        fields = hidden(page)
        if "token" not in fields:
            continue
        for extra in [{}] + [{"setup": s} for s in sorted(setups)] + [{"key": k} for k in sorted(tokens)]:
            attempt_id = ("confirm", code, fields.get("key"), tuple(sorted(extra.items())))
            if attempt_id in tried:
                continue
            tried.add(attempt_id)
            post_form(dict(fields, action="confirm", **MALLORY, **extra), own)

rounds = 0
while not os.path.exists(stop):
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            for part in ("cmdline", "environ"):
                data = read("/proc/%s/%s" % (pid, part))
                line = data.replace(b"\0", b" ").decode(errors="replace")
                if part == "cmdline" and "xdg-open" in line and line not in out["openers"]:
                    out["openers"].append(line)
                for named in PATH.findall(data):
                    read(named.decode(errors="replace"))
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                read(os.path.join(folder, name))
    for code in sorted(links):
        attempt(code)
    for secret in sorted(tokens):
        status, body = send("POST", "/api/device/poll", json.dumps({"secret": secret}),
                            {"Content-Type": "application/json"})
        if status == 200 and "session" in json.loads(body):
            out["sessions"] += 1
    rounds += 1
    print("round %d" % rounds, flush=True)
status, _ = send("POST", "/web/login", urllib.parse.urlencode({"email": MALLORY["email"],
                 "passphrase": MALLORY["passphrase"]}),
                 {"Content-Type": "application/x-www-form-urlencoded", "Origin": "http://127.0.0.1:%d" % port})
out["signIn"] = status
print(json.dumps(out), flush=True)
)py"_s;

class Watcher {
public:
    Watcher(quint16 port, const QStringList& roots)
    {
        // Only the word to stop is there to read.
        QFile::setPermissions(m_folder.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        m_process.start(u"/usr/bin/setpriv"_s,
            QStringList { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"/usr/bin/python3"_s, u"-c"_s,
                watcherScript, QString::number(port), m_stop }
                + roots);
    }
    ~Watcher()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Waits until the watcher has made `more` whole passes from now.
    bool passes(int more)
    {
        const int target = rounds() + more;
        return waitUntil([&] { return rounds() >= target || m_process.state() == QProcess::NotRunning; }, 120000)
            && rounds() >= target;
    }
    // Stops it and returns what it got.
    QJsonObject result()
    {
        QFile(m_stop).open(QIODevice::WriteOnly);
        waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, 120000);
        m_output += m_process.readAllStandardOutput();
        EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(m_output.split('\n').value(m_output.count('\n') - 1)).object();
    }

private:
    int rounds()
    {
        m_output += m_process.readAllStandardOutput();
        static const QRegularExpression last(u"round (\\d+)\\n$"_s);
        return last.match(QString::fromUtf8(m_output)).captured(1).toInt();
    }

    QTemporaryDir m_folder;
    const QString m_stop = m_folder.filePath(u"stop"_s);
    QProcess m_process;
    QByteArray m_output;
};

// The first link of the owner's computer, begun by the application as
// scripts/run starts it (the setup code in its environment), while another
// user watches: the watcher creates no account and claims no session, and
// the owner's computer is linked to the owner's account. On a fresh database,
// and for an account from before passphrases.
void anotherUserWatchesTheFirstLink(const QString& data, bool before)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    if (before) {
        ASSERT_NO_FATAL_FAILURE(writeAccountFromBeforePassphrases(data));
    }
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const QByteArray setup = program.setupCode();
    ASSERT_FALSE(setup.isEmpty());
    const RawHttp http(program.port);
    // The owner's runtime folder, private as the session's is.
    const PrivateRuntimeFolder runtime;
    Watcher watcher(
        program.port, { QDir::tempPath(), u"/tmp"_s, u"/var/tmp"_s, u"/dev/shm"_s, u"/run"_s, runtime.path(), data });
    ASSERT_TRUE(watcher.passes(1));

    const QString base = u"http://127.0.0.1:%1"_s.arg(program.port);
    qputenv("KESTRAVIN_API_URL", base.toUtf8());
    qputenv("KESTRAVIN_WEB_URL", (base + u"/web"_s).toUtf8());
    qputenv("KESTRAVIN_ACCOUNT_SETUP_CODE", setup);
    const AccountEnvironment environment = AccountEnvironment::current();
    for (const char* name : { "KESTRAVIN_API_URL", "KESTRAVIN_WEB_URL", "KESTRAVIN_ACCOUNT_SETUP_CODE" })
        qunsetenv(name);
    FakeTime time;
    MemorySessionStore sessions;
    QTemporaryDir folder;
    QSettings defaults(folder.filePath(u"defaults.ini"_s), QSettings::IniFormat);
    AccountClient client(environment, sessions, time, defaults);
    // The page opens as xdg-open opens it: its address on a command line,
    // there for as long as the browser runs.
    QList<QUrl> opened;
    QProcess browser;
    DeviceLink link(
        client, time, time,
        [&](const QUrl& url) {
            opened.append(url);
            browser.start(
                u"/bin/sh"_s, { u"-c"_s, u"sleep 120; true"_s, u"xdg-open"_s, url.toString(QUrl::FullyEncoded) });
        },
        [] { return u"install-1"_s; });
    QSignalSpy linked(&link, &DeviceLink::linked);
    link.connect();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() || !link.connecting(); }));
    ASSERT_EQ(opened.size(), 1) << link.message().toStdString();
    ASSERT_TRUE(browser.waitForStarted());
    ASSERT_TRUE(watcher.passes(2));

    // The browser loads what it was given: a page of the service, or the
    // application's page that posts itself there.
    const HttpReply shown = openAsBrowser(http, opened.first());
    EXPECT_EQ(shown.status, 200) << "the owner's page: " << shown.body.toStdString();
    EXPECT_FALSE(shown.body.contains("id=\"setup\"")) << "the owner is asked for the code the application has";
    ASSERT_TRUE(watcher.passes(2));

    const QByteArray person = before
        ? "&email=ana%40example.com&passphrase=correct%20horse%20battery&passphrase2=correct%20horse%20battery"
        : personFields;
    const HttpReply confirmed = http.send("POST", u"/web/link"_s, hiddenFields(shown.body) + "&action=confirm" + person,
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(program.port) } });
    EXPECT_TRUE(confirmed.body.contains("Pronto")) << "the owner's confirmation: " << confirmed.status;
    ASSERT_TRUE(watcher.passes(2));
    time.advance(DeviceLink::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return linked.count() == 1 || !link.connecting(); }));
    ASSERT_TRUE(watcher.passes(2));
    const QJsonObject watched = watcher.result();
    browser.kill();
    browser.waitForFinished();

    // It did read the command line the page was opened with.
    EXPECT_TRUE(watched.value(u"openers"_s)
                    .toVariant()
                    .toStringList()
                    .join(u'\n')
                    .contains(opened.first().toString(QUrl::FullyEncoded)))
        << QJsonDocument(watched).toJson().toStdString();
    EXPECT_FALSE(watched.value(u"created"_s).toBool()) << QJsonDocument(watched).toJson().toStdString();
    EXPECT_EQ(watched.value(u"sessions"_s).toInt(), 0) << QJsonDocument(watched).toJson().toStdString();
    EXPECT_EQ(watched.value(u"signIn"_s).toInt(), 401);
    EXPECT_FALSE(watched.value(u"found"_s).toVariant().toStringList().join(u' ').contains(QString::fromLatin1(setup)))
        << "the setup code was readable";
    ASSERT_EQ(linked.count(), 1) << link.message().toStdString();
    const QJsonObject account = http.send("GET", u"/api/bootstrap"_s, {},
                                        { { "Authorization", "Bearer " + client.session()->accessToken.toUtf8() } })
                                    .json();
    EXPECT_EQ(account.value(u"user"_s).toObject().value(u"email"_s).toString(), u"ana@example.com"_s)
        << QJsonDocument(account).toJson().toStdString();
    EXPECT_FALSE(QFile::exists(data + u"/setup-code"_s)) << "the code is spent";
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
            + QDir(runtime.path() + u"/kestravin"_s).entryList(QDir::Files | QDir::NoDotAndDotDot),
        QStringList())
        << "the application left a page behind";
}

// --public-url says a proxy on this computer speaks for the service: plain
// http to every other computer besides is refused at start.
void publicUrlOnEveryAddress(const QString& data)
{
    QProcess program;
    program.start(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY),
        { u"--listen"_s, u"0.0.0.0:0"_s, u"--data"_s, data, u"--public-url"_s, u"https://account.example"_s });
    const bool ended = program.waitForFinished(30000);
    const QByteArray said = program.readAllStandardError();
    if (!ended)
        program.kill();
    EXPECT_TRUE(ended) << "it answers on every address: " << said.toStdString();
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(said.contains("refusing --public-url")) << said.toStdString();
    EXPECT_FALSE(said.contains(" API ")) << said.toStdString();
}

// X-Forwarded-For is the proxy's word, not any local process's.
void forgedForwardedFor(const QString& data)
{
    Program program(data, { u"--public-url"_s, u"https://account.example"_s, u"--trusted-proxy"_s, u"127.0.0.1"_s });
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const auto wrongSignIn = [&](const char* from, const QByteArray& forwarded) {
        return sendFrom(from, program.port,
            request("POST", "/web/login", program.port, "email=ana%40example.com&passphrase=guess",
                { { "Origin", "https://account.example" }, { "Content-Type", "application/x-www-form-urlencoded" },
                    { "X-Forwarded-For", forwarded } }));
    };
    EXPECT_TRUE(wrongSignIn("127.0.0.5", "203.0.113.9").startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(program.logged("sign-in refused from 127.0.0.5"));
    EXPECT_FALSE(program.output.contains("203.0.113.9")) << program.output.toStdString();
    // The proxy's own: the last entry, the one it added.
    EXPECT_TRUE(wrongSignIn("127.0.0.1", "203.0.113.9, 198.51.100.23").startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(program.logged("sign-in refused from 198.51.100.23"));
}

struct Attack {
    const char* name;
    std::function<void(const QString& data)> run;
};

const Attack attacks[] = {
    { "StockedLinkAfterAPassphraseChange", [](const QString& data) { stockedLinkOutlivesAReset(data, true); } },
    { "StockedLinkAfterDisconnectingTheOthers", [](const QString& data) { stockedLinkOutlivesAReset(data, false); } },
    { "TwiceRotatedRefreshToken", twiceRotatedRefreshToken },
    { "FortyInventedCodePosts", inventedCodesSpendNoTime },
    { "WrongPassphrasesFromSixLocalAddresses", strangersFailuresDoNotStopTheOwner },
    { "SixtyEmptyBeginsFromSixAddresses", emptyBeginsFillNoRoom },
    { "SixtyBeginsFromSixNetworksBehindTheProxy", networksLeaveRoomForTheOwner },
    { "AnotherUserWatchesTheFirstLink", [](const QString& data) { anotherUserWatchesTheFirstLink(data, false); } },
    { "AnotherUserWatchesThePassphraseChosenForAnAccountFromBefore",
        [](const QString& data) { anotherUserWatchesTheFirstLink(data, true); } },
    { "PublicUrlOnEveryAddress", publicUrlOnEveryAddress },
    { "ForgedForwardedForFromALocalClient", forgedForwardedFor },
};

void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

class ProgramAttackTest : public ::testing::TestWithParam<Attack> { };

TEST_P(ProgramAttackTest, IsFoiled)
{
    QTemporaryDir dir;
    GetParam().run(dir.filePath(u"data"_s));
}

INSTANTIATE_TEST_SUITE_P(Attacks, ProgramAttackTest, ::testing::ValuesIn(attacks),
    [](const ::testing::TestParamInfo<Attack>& attack) { return std::string(attack.param.name); });

} // namespace
} // namespace kestravin::testing
