// The kestravin-account program attacked as a stranger or a thief would,
// one row each: a thief who outlives the owner's reset, strangers who spend
// the service's time or lock the owner out, the setup code where other users
// read it, a proxy's header from anyone, networks that fill the room for
// links, cancelled links piling up, a refresh whose reply was lost; and
// another user of this computer who floods the owner's sign-in, spends the
// owner's link code, or holds the other address of `localhost`, a copy of a
// refresh token, and a proxy's secret others can read, or begins links
// through this computer's own LAN address.

#include "FakeTime.h"
#include "ProgramFixture.h"

#include "SocketOwner.h"
#include "app/services/account/DeviceLink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {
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

// The proxy set up as the docs say: its X-Forwarded-For is believed only
// with the secret it sends, read from a file of the service's user alone.
struct ProxySetUp {
    explicit ProxySetUp(const QString& data)
    {
        QFile file(data + u"-proxy-secret"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(secret + '\n');
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        options
            = { u"--public-url"_s, QString::fromLatin1(publicOrigin), u"--trusted-proxy-secret"_s, file.fileName() };
    }
    // The headers the proxy adds for a client at `client` (none: a proxy
    // that names nobody).
    Headers forwarding(const QByteArray& client, Headers headers = {}) const
    {
        headers.emplaceBack(AccountServer::proxySecretHeader, secret);
        if (!client.isEmpty())
            headers.emplaceBack("X-Forwarded-For", client);
        return headers;
    }
    Headers formFrom(const QByteArray& client) const
    {
        return forwarding(
            client, { { "Origin", publicOrigin }, { "Content-Type", "application/x-www-form-urlencoded" } });
    }

    const QByteArray publicOrigin = "https://account.example";
    const QByteArray secret = "7c1f0e9a5b2d48c3a6e1f0b9d8c7a6e5";
    QStringList options;
};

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
    const auto timedOwnerSignIn = [&] {
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(signedIn(http).isEmpty());
        return timer.elapsed();
    };
    // The owner's sign-in unhindered: one passphrase check, taken again
    // after the strangers below; the slower of the two is what one check
    // costs on this machine now.
    const qint64 before = timedOwnerSignIn();

    // As many posts that the service refuses by their form alone, from
    // eight other addresses: what 40 connections cost now.
    QList<std::pair<QByteArray, QByteArray>> plain;
    for (int i = 0; i < 40; ++i) {
        plain.append({ "127.0.0." + QByteArray::number(20 + i % 8),
            request("POST", "/web/link", program.port, "x", { { "Content-Type", "text/plain" } }) });
    }
    QElapsedTimer timer;
    timer.start();
    sendAtOnce(program.port, plain);
    const qint64 connections = timer.elapsed();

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
    const qint64 postsTook = timer.elapsed();
    for (const int status : statuses)
        EXPECT_TRUE(status == 403 || status == 404) << status;

    const qint64 ownerTook = timedOwnerSignIn();
    const qint64 hash = std::max(before, timedOwnerSignIn());
    // Checks run one at a time, so had the posts spent one each, they, or the
    // owner behind them, would have waited 20 checks or more. Four is what a
    // busy machine's swings stay under (one check here has taken 2.3 times
    // another a few seconds apart, with other tests hashing beside it).
    EXPECT_LT(postsTook, 2 * connections + 4 * hash)
        << "40 invented posts took the service's time; one check alone took " << hash << " ms";
    EXPECT_LT(ownerTook, std::max<qint64>(1000, 4 * hash))
        << "the owner waited behind strangers; one check alone took " << hash << " ms";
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
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const char* networks[] = { "198.51.100.", "203.0.113.", "192.0.2.", "100.64.1.", "100.64.2.", "100.64.3." };
    int begun = 0;
    for (int i = 0; i < 60; ++i) {
        const QByteArray client = networks[i % 6] + QByteArray::number(1 + i);
        begun += http.send("POST", u"/api/device/begin"_s, "{}", proxy.forwarding(client, json)).status == 200 ? 1 : 0;
    }
    // The share of other networks filled, then passed from the networks
    // holding most to those holding fewer.
    EXPECT_GE(begun, AccountStore::pendingLinksMaximum - AccountStore::roomForThisComputer);
    EXPECT_FALSE(linkThroughPage(http, program.setupCode(), proxy.publicOrigin).isEmpty())
        << "the owner's computer found no room";
}

// Another user of this computer during the first link: run as "nobody", it
// reads every command line and environment in /proc it can, every file it can
// under the owner's folders, and in the folders every user shares every file
// written since the test began, at any depth (all the link can leave there;
// what a machine keeps there from before, however large, says nothing of
// it, and only reading it would cost: every folder is listed), over
// and over until told to stop, and tries whatever looks like a link code, a
// setup code or a token on the link's page, its form and the poll. Prints
// "round N" after each pass, then what it got as JSON.
const QString watcherScript = uR"py(
import http.client, json, os, re, stat, sys, urllib.parse
port, stop, since, roots = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4:]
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
        shared = root.startswith("shared:")
        for folder, folders, files in os.walk(root[len("shared:"):] if shared else root):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    if shared and os.lstat(path).st_mtime < since:
                        continue
                except OSError:
                    continue
                read(path)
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

// The account environment the application reads when started with the
// service at `base` (and `setup`, the setup code, as scripts/run gives it;
// its web pages at `web`, else under `base`).
AccountEnvironment applicationEnvironment(const QString& base, const QByteArray& setup, const QString& web = {})
{
    qputenv("KESTRAVIN_API_URL", base.toUtf8());
    qputenv("KESTRAVIN_WEB_URL", (web.isEmpty() ? base + u"/web"_s : web).toUtf8());
    if (!setup.isEmpty())
        qputenv("KESTRAVIN_ACCOUNT_SETUP_CODE", setup);
    const AccountEnvironment environment = AccountEnvironment::current();
    for (const char* name : { "KESTRAVIN_API_URL", "KESTRAVIN_WEB_URL", "KESTRAVIN_ACCOUNT_SETUP_CODE" })
        qunsetenv(name);
    return environment;
}

class Watcher {
public:
    // `roots`: folders read whole; "shared:FOLDER" for one every user shares,
    // whose files written since `since` (Unix seconds) are read, in every
    // folder however old.
    Watcher(quint16 port, qint64 since, const QStringList& roots, const QString& script = watcherScript)
    {
        // Only the word to stop is there to read.
        QFile::setPermissions(m_folder.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        m_process.start(u"/usr/bin/setpriv"_s,
            QStringList { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"/usr/bin/python3"_s, u"-c"_s,
                script, QString::number(port), m_stop, QString::number(since) }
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
        EXPECT_TRUE(QFile(m_stop).open(QIODevice::WriteOnly)) << "the watcher was not asked to stop";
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

// The watcher itself: in a shared folder, a file written after the row
// began is read deep in folders from before it (their own times say nothing
// of what is written further down), and a file from before is not.
TEST(AttackWatcherTest, ReadsNewFilesDeepInOldSharedFolders)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    QTemporaryDir data;
    Program program(data.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    QTemporaryDir shared;
    const QString deep = shared.filePath(u"a/b"_s);
    ASSERT_TRUE(QDir().mkpath(deep));
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(deep + u"/old"_s, "K7QX-4M2P-ZT9R");
    // An hour old, as a machine's own folders are.
    const timespec before[2] { { ::time(nullptr) - 3600, 0 }, { ::time(nullptr) - 3600, 0 } };
    for (const QString& path : { shared.path(), shared.filePath(u"a"_s), deep, deep + u"/old"_s }) {
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ExeOther);
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), before, 0), 0);
    }
    const qint64 began = QDateTime::currentSecsSinceEpoch() - 1;
    write(deep + u"/new"_s, "W3HD-8NVB-2KCE");
    QFile::setPermissions(deep + u"/new"_s, QFile::permissions(deep + u"/new"_s) | QFileDevice::ReadOther);

    Watcher watcher(program.port, began, { u"shared:"_s + shared.path() });
    ASSERT_TRUE(watcher.passes(1));
    const QString found = watcher.result().value(u"found"_s).toVariant().toStringList().join(u'\n');
    EXPECT_TRUE(found.contains(u"W3HD-8NVB-2KCE"_s))
        << "a new file two old folders down was not read: " << found.toStdString();
    EXPECT_FALSE(found.contains(u"K7QX-4M2P-ZT9R"_s)) << "a file from before was read: " << found.toStdString();
}

// The first link of the owner's computer, begun by the application as
// scripts/run starts it (the setup code in its environment), while another
// user watches: the watcher creates no account and claims no session, and
// the owner's computer is linked to the owner's account. On a fresh database,
// and for an account from before passphrases.
void anotherUserWatchesTheFirstLink(const QString& data, bool before)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    // A second early, for file times kept in whole seconds.
    const qint64 began = QDateTime::currentSecsSinceEpoch() - 1;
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
    QStringList roots { runtime.path(), data, QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) };
    for (const QString& shared : { QDir::tempPath(), u"/tmp"_s, u"/var/tmp"_s, u"/dev/shm"_s, u"/run"_s })
        roots.append(u"shared:"_s + shared);
    Watcher watcher(program.port, began, roots);
    ASSERT_TRUE(watcher.passes(1));

    const QString base = u"http://127.0.0.1:%1"_s.arg(program.port);
    const AccountEnvironment environment = applicationEnvironment(base, setup);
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
                    { "X-Forwarded-For", forwarded } }),
            30000);
    };
    EXPECT_TRUE(wrongSignIn("127.0.0.5", "203.0.113.9").startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(program.logged("sign-in refused from 127.0.0.5"));
    EXPECT_FALSE(program.output.contains("203.0.113.9")) << program.output.toStdString();
    // The proxy's own: the last entry, the one it added.
    EXPECT_TRUE(wrongSignIn("127.0.0.1", "203.0.113.9, 198.51.100.23").startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(program.logged("sign-in refused from 198.51.100.23"));
}

int statusOf(const QByteArray& reply)
{
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

// The owner's sign-in on the account page: its status and how long it took.
// Its answer is awaited for minutes: on a machine busy with other tests one
// check alone has taken 12 s, and the bound is the test's, not the client's.
std::pair<int, qint64> timedSignIn(quint16 port, const QByteArray& pageOrigin)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray reply = sendFrom("127.0.0.1", port,
        request("POST", "/web/login", port, ownerSignIn,
            { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", pageOrigin } }),
        180000);
    return { statusOf(reply), timer.elapsed() };
}

// What the owner's sign-in may take while others' checks run: the check
// that runs when the owner's comes in (2 s, or a busy hash where one takes
// longer), then the owner's own. What a check takes is measured at the same
// moment on a second service nobody floods: two checks in a row there,
// beside the owner's sign-in, share the machine as the running check and
// the owner's do, so a machine whose load comes and goes moves the bound
// with it. No back-off of the owner's fits in it. A machine too busy for the
// clock to tell (a hash of the flooded service then runs longer than one of
// the quiet service beside it) has the flooded service's own log decide: of
// the others' checks, only the one that ran when the owner's came in ended
// before the owner's answer.
struct QuietService {
    explicit QuietService(const QString& data) : program(data + u"-quiet"_s)
    {
        EXPECT_NE(program.port, 0) << program.output.toStdString();
        EXPECT_FALSE(linkThroughPage(RawHttp(program.port), program.setupCode()).isEmpty());
    }

    struct Timed {
        int status = 0;
        qint64 took = 0;
        qint64 allowed = 0;
        // What one check beside it took.
        qint64 hash = 0;
        // The others' checks that the flooded service logged as ended
        // between the owner's request and its answer.
        qsizetype othersEnded = 0;

        bool keptItsTurn() const { return took < allowed || othersEnded <= 1; }
        std::string told() const
        {
            return "took " + std::to_string(took) + " ms of " + std::to_string(allowed) + " (a check beside it took "
                + std::to_string(hash) + " ms); others' checks ended meanwhile: " + std::to_string(othersEnded);
        }
    };
    // The owner's sign-in at `flooded`, with two checks in a row here beside
    // it; the others' checks are the ones its log refuses from `others`.
    Timed signInBeside(Program& flooded, const QByteArray& pageOrigin, const QByteArray& others)
    {
        const QByteArray othersCheck = "sign-in refused from " + others;
        const auto othersLogged = [&] {
            QCoreApplication::processEvents();
            flooded.output += flooded.process.readAllStandardError();
            return flooded.output.count(othersCheck);
        };
        const qsizetype before = othersLogged();
        std::future<qint64> twoChecks = std::async(std::launch::async, [&] { return checkAlone() + checkAlone(); });
        Timed timed;
        std::tie(timed.status, timed.took) = timedSignIn(flooded.port, pageOrigin);
        timed.othersEnded = othersLogged() - before;
        timed.hash = twoChecks.get() / 2;
        // One hash takes up to three quarters as long again as another on
        // a busy machine, where the flooded service also reads and answers
        // the flood between its checks (measured on two busy cores: the
        // owner right after another user's failure took up to 2.7 checks
        // beside it).
        const qint64 busyHash = timed.hash * 7 / 4;
        timed.allowed = std::max<qint64>(2000, busyHash) + busyHash;
        return timed;
    }
    // A check with nobody else's on this service.
    qint64 checkAlone()
    {
        const auto [status, took] = timedSignIn(program.port, origin(program.port));
        EXPECT_EQ(status, 200);
        return took;
    }

    Program program;
};

// Waits for the program's next refused sign-in from an address that starts
// with `from`: the owner signs in right after one, when a back-off from
// others' failures would be longest.
bool nextFailure(Program& program, const QByteArray& from)
{
    const QByteArray failure = "sign-in refused from " + from;
    const qsizetype before = program.output.count(failure);
    return waitUntil(
        [&] {
            program.output += program.process.readAllStandardError();
            return program.output.count(failure) > before;
        },
        120000);
}

// A stranger elsewhere floods wrong passphrases for the owner's e-mail, from
// four networks. Once their failures of the e-mail are enough for the
// longest back-off (1 s past the fifth, doubling to 15 s), were they counted
// against the owner, the owner's right passphrase from this computer, each
// time right after one of their failures, still passes every time, within
// the check that runs plus the owner's own (`QuietService`). This fails
// when the strangers' failures refuse the owner's check or back it off
// (they count for the e-mail whatever its network) or hold its place (its
// turn comes after their waiting checks: 8 to 30 s on two busy cores,
// against a bound of 4 to 8 s).
void strangersFloodTheOwnersEmailFromElsewhere(const QString& data)
{
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode(), proxy.publicOrigin).isEmpty());
    QuietService quiet(data);

    std::atomic<bool> stop = false;
    std::atomic<int> refused = 0;
    std::vector<std::thread> strangers;
    for (int n = 0; n < 4; ++n) {
        strangers.emplace_back([&, n] {
            const QByteArray guess = request("POST", "/web/login", program.port,
                "email=ana%40example.com&passphrase=guess%20" + QByteArray::number(n),
                proxy.formFrom("203.0.11" + QByteArray::number(n) + ".9"));
            while (!stop) {
                // The stranger does not wait for its checks: they run all
                // the same.
                const int fd = connectFrom("127.0.0.1", program.port);
                ::send(fd, guess.constData(), size_t(guess.size()), 0);
                if (readSome(fd, 100).startsWith("HTTP/1.1 429"))
                    ++refused;
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
        });
    }
    EXPECT_TRUE(waitUntil([&] { return refused > 8; }, 30000)) << "the flood never got going";
    ASSERT_TRUE(waitUntil(
        [&] {
            program.output += program.process.readAllStandardError();
            return program.output.count("sign-in refused from 203.0.11") >= AccountServer::attemptsBeforeBackoff + 4;
        },
        180000))
        << "the strangers' guesses were not checked";
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(nextFailure(program, "203.0.11")) << "the strangers' guesses stopped being checked";
        const QuietService::Timed owners = quiet.signInBeside(program, proxy.publicOrigin, "203.0.11");
        EXPECT_EQ(owners.status, 200) << "sign-in " << i;
        EXPECT_TRUE(owners.keptItsTurn()) << "sign-in " << i << " " << owners.told();
    }
    stop = true;
    for (std::thread& stranger : strangers)
        stranger.join();
    EXPECT_TRUE(program.logged("sign-in refused from 203.0.110.9"));
}

// Another user of this computer writes X-Forwarded-For to the service
// directly: it is that user of this computer, bound as such, and the
// proxy's clients and the owner here still link. A request of the proxy
// that names no client is not this computer either.
void forwardedForFromAnotherLocalUser(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user takes root";
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const char* script = R"(
import http.client, sys
codes = []
for i in range(60):
    c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=30)
    c.request("POST", "/api/device/begin", "{}",
              {"Content-Type": "application/json", "X-Forwarded-For": "198.51.%d.7" % (i % 6)})
    codes.append(c.getresponse().status)
    c.close()
print(" ".join(map(str, codes)))
)";
    QProcess other;
    other.start(u"setpriv"_s,
        { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"/usr/bin/python3"_s, u"-c"_s,
            QString::fromUtf8(script), QString::number(program.port) });
    ASSERT_TRUE(waitUntil([&] { return other.state() == QProcess::NotRunning; }, 120000))
        << "the other user's client hung";
    const QList<QByteArray> codes = other.readAllStandardOutput().trimmed().split(' ');
    ASSERT_EQ(codes.size(), 60) << other.readAllStandardError().toStdString();
    EXPECT_EQ(codes.count("200"), AccountServer::linksPerPrefix) << codes.join(' ').toStdString();

    const RawHttp http(program.port);
    EXPECT_EQ(http.send("POST", u"/api/device/begin"_s, "{}", proxy.forwarding("203.0.113.9", json)).status, 200)
        << "a client of the proxy was refused";
    // The other user's share of this computer is taken, not the owner's.
    EXPECT_EQ(http.send("POST", u"/api/device/begin"_s, "{}", json).status, 200)
        << "another user's forged begins were counted as the owner's";
    EXPECT_EQ(http.send("POST", u"/api/device/begin"_s, "{}", proxy.forwarding({}, json)).status, 200)
        << "a request of the proxy naming no client passed for this computer";
}

// `from`, an address of the network namespace the calling thread is in,
// sends `text` to the program at `to`:`port`, naming it so (its Host and
// its page's Origin); the whole reply. Both addresses of one family.
QByteArray exchangeFrom(const char* from, const char* to, quint16 port, QByteArray text)
{
    const bool v6 = QByteArray(to).contains(':');
    const QByteArray named = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray host = (v6 ? "[" + QByteArray(to) + "]:" : QByteArray(to) + ":") + QByteArray::number(port);
    text.replace("Host: " + named, "Host: " + host);
    text.replace("Origin: http://" + named, "Origin: http://" + host);
    sockaddr_storage local {};
    sockaddr_storage remote {};
    socklen_t length = 0;
    if (v6) {
        auto& here = reinterpret_cast<sockaddr_in6&>(local);
        auto& there = reinterpret_cast<sockaddr_in6&>(remote);
        here.sin6_family = there.sin6_family = AF_INET6;
        inet_pton(AF_INET6, from, &here.sin6_addr);
        inet_pton(AF_INET6, to, &there.sin6_addr);
        there.sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto& here = reinterpret_cast<sockaddr_in&>(local);
        auto& there = reinterpret_cast<sockaddr_in&>(remote);
        here.sin_family = there.sin_family = AF_INET;
        inet_pton(AF_INET, from, &here.sin_addr);
        inet_pton(AF_INET, to, &there.sin_addr);
        there.sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    timeval wait { 30, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QByteArray reply;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) == 0
        && ::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) == 0) {
        ::send(fd, text.constData(), size_t(text.size()), 0);
        char buffer[4096];
        for (ssize_t got = 0; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, got);
    }
    ::close(fd);
    return reply;
}

// Other computers on one network with the service's computer: a network
// namespace of their own, held by a process that sleeps, joined to the
// service's by a veth pair. Their addresses are not the service's
// computer's, as another computer's are not; on the service's own loopback
// they would be, and would count as that computer's users.
struct OtherComputers {
    OtherComputers()
    {
        ip = QStandardPaths::findExecutable(u"ip"_s, { u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s });
        if (::geteuid() != 0 || ip.isEmpty() || QStandardPaths::findExecutable(u"unshare"_s).isEmpty()
            || QStandardPaths::findExecutable(u"nsenter"_s).isEmpty())
            return;
        // Up once a veth pair could be made there.
        holder.start(u"unshare"_s,
            { u"-n"_s, u"sh"_s, u"-c"_s,
                u"%1 link set lo up && %1 link add vt type veth peer name vu && %1 link del vt && echo up && exec sleep 900"_s
                    .arg(ip) });
        up = holder.waitForReadyRead(30000) && holder.readAllStandardOutput().startsWith("up");
    }
    ~OtherComputers()
    {
        holder.kill();
        holder.waitForFinished(5000);
    }
    // The commands, for a shell in the service's new network namespace,
    // that join it to theirs: `ours` on its end, `theirs` on theirs (each
    // "ADDRESS/LENGTH", maybe with options of `ip addr add`).
    QString joining(const QStringList& ours, const QStringList& theirs) const
    {
        const QString there = u"nsenter --net=/proc/%1/ns/net %2"_s.arg(holder.processId()).arg(ip);
        QString script = u"%1 link add va type veth peer name vb netns %2"_s.arg(ip).arg(holder.processId());
        for (const QString& address : ours)
            script += u" && %1 addr add %2 dev va"_s.arg(ip, address);
        for (const QString& address : theirs)
            script += u" && %1 addr add %2 dev vb"_s.arg(there, address);
        return script + u" && %1 link set va up && %2 link set vb up"_s.arg(ip, there);
    }
    // Their network namespace, for setns; -1 when there is none.
    int open() const
    {
        return ::open(QFile::encodeName(u"/proc/%1/ns/net"_s.arg(holder.processId())).constData(), O_RDONLY);
    }

    QString ip;
    QProcess holder;
    bool up = false;
};

QByteArray bodyOf(const QByteArray& reply)
{
    return reply.mid(reply.indexOf("\r\n\r\n") + 4);
}

// Networks of strangers, other computers in a private network namespace:
// five /64s of one /48 hold one network's share; four more /48s fill the
// share of other networks; a sixth network (the owner's other computer)
// still begins its link, and keeps it while yet another network floods,
// and links.
void ipv6NetworksLeaveRoomForAnotherComputer(const QString& data)
{
    const OtherComputers others;
    if (!others.up)
        GTEST_SKIP() << "network namespaces take root, ip, unshare and nsenter";
    {
        Program first(data);
        ASSERT_FALSE(linkThroughPage(RawHttp(first.port), first.setupCode()).isEmpty());
    }
    QList<QByteArray> oneSlash48;
    for (int i = 1; i <= 5; ++i)
        oneSlash48.append("2001:db8:1:" + QByteArray::number(i) + "::7");
    const QList<QByteArray> fourSlash48s { "2001:db8:2::7", "2001:db8:3::7", "2001:db8:4::7", "2001:db8:5::7" };
    const QByteArray owners = "2001:db8:ffff::5";
    const QByteArray latecomer = "2001:db8:6::7";
    const char* service = "2001:db8::1";
    QStringList theirs;
    for (const QByteArray& address : oneSlash48 + fourSlash48s + QList<QByteArray> { owners, latecomer })
        theirs.append(QString::fromLatin1(address) + u"/32 nodad"_s);
    const QString script = others.ip + u" link set lo up && "_s
        + others.joining({ QString::fromLatin1(service) + u"/32 nodad"_s }, theirs) + u" && exec \"$0\" \"$@\""_s;
    QProcess program;
    program.start(u"unshare"_s,
        { u"-n"_s, u"sh"_s, u"-c"_s, script, QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), u"--listen"_s, u"[::]:0"_s,
            u"--data"_s, data, u"--insecure-http"_s });
    QByteArray output;
    waitUntil(
        [&] {
            output += program.readAllStandardError();
            return output.contains("API ") || program.state() == QProcess::NotRunning;
        },
        30000);
    const auto banner = QRegularExpression(u"API http://\\[::\\]:(\\d+)"_s).match(QString::fromUtf8(output));
    const quint16 port = quint16(banner.captured(1).toUInt());
    ASSERT_NE(port, 0) << output.toStdString();
    const int network = others.open();
    ASSERT_GE(network, 0);

    struct Seen {
        int fromOneSlash48 = 0;
        int ownersBegin = 0;
        int ownersConfirm = 0;
        QByteArray ownersPoll;
    } seen;
    // The service's log is read while the clients run, so that it never
    // waits for its pipe.
    std::atomic<bool> done = false;
    std::thread inside([&] {
        const auto finish = qScopeGuard([&] { done = true; });
        if (::setns(network, CLONE_NEWNET) != 0)
            return;
        const auto begin = [&](const QByteArray& from) {
            return exchangeFrom(
                from.constData(), service, port, request("POST", "/api/device/begin", port, "{}", json));
        };
        for (int i = 0; i < 60; ++i)
            seen.fromOneSlash48 += statusOf(begin(oneSlash48.at(i % 5))) == 200 ? 1 : 0;
        for (int i = 0; i < 48; ++i)
            begin(fourSlash48s.at(i % 4));
        const QByteArray begun = begin(owners);
        seen.ownersBegin = statusOf(begun);
        const QJsonObject link = QJsonDocument::fromJson(bodyOf(begun)).object();
        const QByteArray code = link.value(u"code"_s).toString().toUtf8();
        const QByteArray page
            = exchangeFrom(owners.constData(), service, port, request("GET", "/web/link?code=" + code, port, {}));
        const auto token = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page));
        for (int i = 0; i < 12; ++i)
            begin(latecomer);
        seen.ownersConfirm = statusOf(exchangeFrom(owners.constData(), service, port,
            formPost("/web/link", port,
                "code=" + code + "&token=" + token.captured(1).toUtf8()
                    + "&action=confirm&email=ana%40example.com&passphrase=correct%20horse%20battery")));
        seen.ownersPoll = bodyOf(exchangeFrom(owners.constData(), service, port,
            request("POST", "/api/device/poll", port,
                R"({"secret":")" + link.value(u"secret"_s).toString().toUtf8() + R"("})", json)));
    });
    waitUntil(
        [&] {
            output += program.readAllStandardError();
            return done.load();
        },
        600000);
    inside.join();
    ::close(network);
    program.terminate();
    program.waitForFinished(5000);
    EXPECT_EQ(seen.fromOneSlash48, AccountStore::pendingLinksPerPrefix) << "five /64s of one /48 held more";
    EXPECT_EQ(seen.ownersBegin, 200) << "the owner's other computer found no room";
    EXPECT_EQ(seen.ownersConfirm, 200);
    EXPECT_TRUE(seen.ownersPoll.contains("\"connected\"")) << seen.ownersPoll.toStdString();
}

// Links begun, their page read and cancelled, over and over from networks
// behind the proxy: the rows they leave stay within the bound of links.
void cancelledLinksStayBounded(const QString& data)
{
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    for (int i = 0; i < 120; ++i) {
        const QByteArray client = "198.51." + QByteArray::number(i % 60) + ".7";
        const QJsonObject begun
            = http.send("POST", u"/api/device/begin"_s, "{}", proxy.forwarding(client, json)).json();
        // Refused once every network holds as many as the others.
        const QString code = begun.value(u"code"_s).toString();
        if (code.isEmpty())
            continue;
        const HttpReply page = http.send("GET", u"/web/link?code="_s + code, {}, proxy.forwarding(client));
        const auto token
            = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page.body));
        ASSERT_EQ(http.send("POST", u"/web/link"_s,
                          "code=" + code.toUtf8() + "&token=" + token.captured(1).toUtf8() + "&action=cancel",
                          proxy.formFrom(client))
                      .status,
            200)
            << i;
    }
    QProcess count;
    count.start(u"python3"_s,
        { u"-c"_s,
            u"import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT COUNT(*) FROM links').fetchone()[0])"_s,
            data + u"/account.sqlite"_s });
    ASSERT_TRUE(count.waitForFinished(30000));
    bool read = false;
    const int rows = count.readAllStandardOutput().trimmed().toInt(&read);
    ASSERT_TRUE(read) << count.readAllStandardError().toStdString();
    EXPECT_LE(rows, AccountStore::pendingLinksMaximum);
}

// The reply of a refresh is lost and the computer sends the same token
// again: it gets the same new pair, and the session goes on. The token
// used again after a later refresh is a copy, and ends the session.
void lostRefreshReplyRetried(const QString& data)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QJsonObject session = sessionThroughPage(http, program.setupCode());
    const auto refresh = [&](const QJsonObject& from) {
        return http.send("POST", u"/api/auth/refresh"_s,
            R"({"refreshToken":")" + from.value(u"refreshToken"_s).toString().toUtf8() + R"("})", json);
    };
    const auto bootstrap = [&](const QJsonObject& with) {
        return http
            .send("GET", u"/api/bootstrap"_s, {},
                { { "Authorization", "Bearer " + with.value(u"accessToken"_s).toString().toUtf8() } })
            .status;
    };
    const QJsonObject lost = refresh(session).json();
    ASSERT_FALSE(lost.value(u"refreshToken"_s).toString().isEmpty());
    const HttpReply retried = refresh(session);
    EXPECT_EQ(retried.status, 200) << retried.body.toStdString();
    EXPECT_EQ(retried.json(), lost);
    EXPECT_EQ(bootstrap(lost), 200);
    EXPECT_FALSE(program.output.contains("used a second time"));

    const QJsonObject next = refresh(lost).json();
    ASSERT_FALSE(next.value(u"refreshToken"_s).toString().isEmpty());
    EXPECT_EQ(refresh(session).status, 401);
    EXPECT_EQ(bootstrap(next), 401) << "a copy of a token two refreshes old was taken for a lost reply";
}

// Another user of this computer, as uid 65534 ("nobody"), runs `script`
// with `arguments`; false (and the test skips) when this is not root.
bool startAsAnotherUser(QProcess& process, const char* script, const QStringList& arguments)
{
    if (::geteuid() != 0)
        return false;
    process.start(u"/usr/bin/setpriv"_s,
        QStringList { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"/usr/bin/python3"_s, u"-c"_s,
            QString::fromUtf8(script) }
            + arguments);
    return process.waitForStarted();
}

// The program started with `options`, which must refuse them: its exit
// status and what it said.
std::pair<int, QByteArray> refusedAtStart(const QStringList& options)
{
    QProcess program;
    program.start(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), options);
    const bool ended = program.waitForFinished(30000);
    QByteArray said = program.readAllStandardError();
    if (!ended) {
        program.terminate();
        program.waitForFinished(5000);
        said += program.readAllStandardError();
        return { -1, said };
    }
    return { program.exitCode(), said };
}

// Another user of this computer floods wrong passphrases for the owner's
// e-mail from loopback, four at a time without waiting for the answers,
// until its file `stop` appears; it prints how many were refused.
const char* localFlooder = R"py(
import os, socket, sys, threading, time
port, stop = int(sys.argv[1]), sys.argv[2]
body = b"email=ana%40example.com&passphrase=guess"
head = ("POST /web/login HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
        % (port, port, len(body))).encode()
refused = [0]
def flood(n):
    while not os.path.exists(stop):
        s = socket.socket()
        s.settimeout(0.1)
        try:
            s.bind(("127.0.0.%d" % (2 + n), 0))
            s.connect(("127.0.0.1", port))
            s.sendall(head + body)
            if s.recv(64).startswith(b"HTTP/1.1 429"):
                refused[0] += 1
        except OSError:
            pass
        s.close()
        time.sleep(0.15)
threads = [threading.Thread(target=flood, args=(n,)) for n in range(4)]
for t in threads: t.start()
for t in threads: t.join()
print(refused[0], flush=True)
)py";

// Another user of this computer floods wrong passphrases for the owner's
// e-mail while the owner signs in from this computer, each time right after
// one of the other user's failures: the owner is never refused, and waits no
// more than the check that runs and its own (`QuietService`). This fails when the other user's failures refuse or back
// off the owner's check (they count for the e-mail whoever sent them), or
// hold its place.
void anotherLocalUserFloodsTheOwnersEmail(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    QuietService quiet(data);

    QTemporaryDir folder;
    QFile::setPermissions(folder.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    const QString stop = folder.filePath(u"stop"_s);
    QProcess stranger;
    ASSERT_TRUE(startAsAnotherUser(stranger, localFlooder, { QString::number(program.port), stop }));
    const auto stopStranger = [&] {
        QFile word(stop);
        EXPECT_TRUE(word.open(QIODevice::WriteOnly));
        return stranger.waitForFinished(30000);
    };
    const auto stopped = qScopeGuard([&] {
        if (stranger.state() != QProcess::NotRunning)
            stopStranger();
    });
    // The flood has reached its own bound: its checks wait their back-off,
    // 2 s and more past its seventh failure.
    ASSERT_TRUE(waitUntil(
        [&] {
            program.output += program.process.readAllStandardError();
            return program.output.contains("refused (too many wait)")
                && program.output.count("sign-in refused from 127.0.0.") >= AccountServer::attemptsBeforeBackoff + 2;
        },
        180000))
        << "the other user's flood never got going";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(nextFailure(program, "127.0.0.")) << "the other user's guesses stopped being checked";
        const QuietService::Timed owners = quiet.signInBeside(program, origin(program.port), "127.0.0.");
        EXPECT_EQ(owners.status, 200) << "sign-in " << i << " while another user floods";
        EXPECT_TRUE(owners.keptItsTurn()) << "sign-in " << i << " " << owners.told();
    }
    ASSERT_TRUE(stopStranger());
    EXPECT_GT(stranger.readAllStandardOutput().trimmed().toInt(), 0) << "the other user's guesses were never held back";
}

// Thirty networks behind the proxy send one wrong guess each, all at once;
// once nine are refused, the owner signs in from this computer: it
// neither waits behind the rest nor is backed off by their failures, and
// takes no more than the check that runs and its own (`QuietService`).
void oneGuessEachFromManyFreshNetworks(const QString& data)
{
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode(), proxy.publicOrigin).isEmpty());
    QuietService quiet(data);

    QList<int> guesses;
    for (int i = 0; i < 30; ++i) {
        const int fd = connectFrom("127.0.0.1", program.port);
        const QByteArray guess = request("POST", "/web/login", program.port,
            "email=ana%40example.com&passphrase=guess%20" + QByteArray::number(i),
            proxy.formFrom("198.51." + QByteArray::number(i) + ".9"));
        ::send(fd, guess.constData(), size_t(guess.size()), 0);
        guesses.append(fd);
    }
    // Failures of the e-mail enough for the longest back-off (1 s past the
    // fifth, doubling to 15 s), were they counted against the owner.
    ASSERT_TRUE(waitUntil(
        [&] {
            program.output += program.process.readAllStandardError();
            return program.output.count("sign-in refused from") >= AccountServer::attemptsBeforeBackoff + 4;
        },
        180000))
        << "the strangers' guesses were not checked";
    const QuietService::Timed owners = quiet.signInBeside(program, proxy.publicOrigin, "198.51.");
    for (const int fd : guesses)
        ::close(fd);
    EXPECT_EQ(owners.status, 200);
    EXPECT_TRUE(owners.keptItsTurn()) << "the owner waited behind strangers' fresh networks: " << owners.told();
}

// A computer behind the proxy, at `address`, that links through the pages.
struct ComputerBehindTheProxy {
    const RawHttp& http;
    const ProxySetUp& proxy;
    QByteArray address;

    QJsonObject begin() const
    {
        return http.send("POST", u"/api/device/begin"_s, "{}", proxy.forwarding(address, json)).json();
    }
    // The form token of the link page of `code`; empty when it has none.
    QString formToken(const QString& code) const
    {
        const HttpReply page = http.send("GET", u"/web/link?code="_s + code, {}, proxy.forwarding(address));
        return QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s)
            .match(QString::fromUtf8(page.body))
            .captured(1);
    }
    HttpReply confirm(const QString& code, const QString& token) const
    {
        return http.send("POST", u"/web/link"_s,
            "code=" + code.toUtf8() + "&token=" + token.toUtf8()
                + "&action=confirm&email=ana%40example.com&passphrase=correct%20horse%20battery",
            proxy.formFrom(address));
    }
    bool connects(const QJsonObject& begun) const
    {
        return http
            .send("POST", u"/api/device/poll"_s,
                R"({"secret":")" + begun.value(u"secret"_s).toString().toUtf8() + R"("})",
                proxy.forwarding(address, json))
            .body.contains("\"connected\"");
    }
};

// A stranger begins links from 200 networks (each an IPv6 /48 behind the
// proxy); how many of them were refused.
int strangersBeginFrom200Networks(const RawHttp& http, const ProxySetUp& proxy)
{
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        const QByteArray stranger = "2001:db8:" + QByteArray::number(0xa000 + i, 16) + "::7";
        refused += http.send("POST", u"/api/device/begin"_s, "{}", proxy.forwarding(stranger, json)).status == 429;
    }
    return refused;
}

// The owner's other computer waits for its link while a stranger begins
// links from 200 networks: its link is never given away, and it links.
void beginFloodKeepsTheOwnersWaitingLink(const QString& data)
{
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode(), proxy.publicOrigin).isEmpty());

    const ComputerBehindTheProxy owners { http, proxy, "2001:db8:ffff::5" };
    const QJsonObject begun = owners.begin();
    const QString code = begun.value(u"code"_s).toString();
    ASSERT_FALSE(code.isEmpty());
    const QString token = owners.formToken(code);
    ASSERT_FALSE(token.isEmpty());

    EXPECT_GT(strangersBeginFrom200Networks(http, proxy), 0) << "the share of other networks never filled";

    EXPECT_EQ(owners.confirm(code, token).status, 200) << "the owner's waiting link was given away";
    EXPECT_TRUE(owners.connects(begun));
}

// The program with `arguments` as it runs where `localhost` is 127.0.0.1
// and ::1 (a stock Debian hosts file): as it is, or as root in a mount
// namespace of its own whose /etc/hosts is such a file from `folder`.
// Empty when neither can be had here.
QStringList withStockLocalhost(const QString& folder, const QStringList& arguments)
{
    const QList<QHostAddress> localhost = AccountServer::localhostAddresses();
    const QStringList program = QStringList { QStringLiteral(KESTRAVIN_ACCOUNT_BINARY) } + arguments;
    if (localhost.contains(QHostAddress::LocalHost) && localhost.contains(QHostAddress::LocalHostIPv6))
        return program;
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"unshare"_s).isEmpty())
        return {};
    const QString hosts = folder + u"/hosts"_s;
    QFile file(hosts);
    if (!file.open(QIODevice::WriteOnly) || file.write("127.0.0.1 localhost\n::1 localhost ip6-localhost\n") <= 0)
        return {};
    return QStringList { u"unshare"_s, u"-m"_s, u"sh"_s, u"-c"_s,
        u"mount --bind \"$1\" /etc/hosts && shift && exec \"$@\""_s, u"sh"_s, hosts }
    + program;
}

// The program started as `command` (withStockLocalhost): the address and
// port of its banner, and what it said, once it has started or ended.
struct Started {
    QProcess process;
    QByteArray output;
    quint16 port = 0;
    explicit Started(const QStringList& command)
    {
        process.start(command.first(), command.mid(1));
        waitUntil(
            [&] {
                output += process.readAllStandardError();
                return output.contains(" API ") || process.state() == QProcess::NotRunning;
            },
            30000);
        process.waitForFinished(output.contains(" API ") ? 0 : 5000);
        output += process.readAllStandardError();
        const auto banner = QRegularExpression(u"API http://(\\S+):(\\d+) web"_s).match(QString::fromUtf8(output));
        port = quint16(banner.captured(2).toUInt());
    }
    ~Started()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// A reply from the program at `host`:`port` (a literal of either family).
HttpReply sendTo(const QHostAddress& host, quint16 port, const QByteArray& text)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(text);
    QByteArray raw;
    while (socket.waitForReadyRead(30000))
        raw += socket.readAll();
    HttpReply reply;
    reply.head = raw.left(raw.indexOf("\r\n\r\n"));
    reply.body = raw.mid(raw.indexOf("\r\n\r\n") + 4);
    reply.status = raw.startsWith("HTTP/1.1 ") ? raw.mid(9, 3).toInt() : 0;
    return reply;
}

// Whether `party`, another user's listener, says "listening" before it ends.
bool saysListening(QProcess& party)
{
    waitUntil([&] { return party.canReadLine() || party.state() == QProcess::NotRunning; }, 30000);
    return party.canReadLine() && party.readLine().startsWith("listening");
}

// A port free on 127.0.0.1 at the asking.
quint16 freeIPv4LoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Another user's listener, started by `take` on the port `pick` gives (0
// when it gives none), on the other loopback address than the one the port
// was chosen on. The system hands out ports per address: a test running
// beside this one may hold the same port on the other address (its own
// listener's, or a connection's), and then the row tries the next port
// `pick` gives. Null when no port could be held, with what the last party
// said in `said`.
std::unique_ptr<QProcess> listenerOnAPortOfTheOtherFamily(
    const std::function<quint16()>& pick, const std::function<bool(QProcess&, quint16)>& take, QByteArray& said)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const quint16 port = pick();
        if (port == 0)
            return nullptr;
        auto party = std::make_unique<QProcess>();
        if (take(*party, port))
            return party;
        party->waitForFinished(5000);
        said = party->readAllStandardError();
        if (!said.contains("Address already in use"))
            return nullptr;
    }
    return nullptr;
}

// `localhost` is 127.0.0.1 and ::1, and clients try ::1 first: with
// another user holding [::1] on the port, --listen localhost:PORT does not
// start; alone, it answers on both; and whatever the client calls it, the
// addresses handed out lead to the service.
void localhostWithAnotherUserOnTheOtherFamily(const QString& data)
{
    const bool ipv6 = [] {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHostIPv6, 0);
    }();
    QTemporaryDir folder;
    const auto command = [&](const QString& listen, const QString& dataFolder) {
        return withStockLocalhost(folder.path(), { u"--listen"_s, listen, u"--data"_s, dataFolder });
    };
    if (!ipv6 || command(u"localhost:0"_s, data).isEmpty())
        GTEST_SKIP()
            << "needs ::1, and localhost as 127.0.0.1 and ::1 (as root: a stock hosts file in a mount namespace)";
    const char* squatter = R"py(
import socket, sys, time
s = socket.socket(socket.AF_INET6)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("::1", int(sys.argv[1])))
s.listen()
print("listening", flush=True)
time.sleep(120)
)py";
    quint16 port = 0;
    QByteArray said;
    const auto squatting = listenerOnAPortOfTheOtherFamily([&] { return port = freeIPv4LoopbackPort(); },
        [&](QProcess& party, quint16 at) {
            if (!startAsAnotherUser(party, squatter, { QString::number(at) }))
                party.start(u"/usr/bin/python3"_s, { u"-c"_s, QString::fromUtf8(squatter), QString::number(at) });
            return saysListening(party);
        },
        said);
    ASSERT_TRUE(squatting) << "another user could not take [::1]: " << said.toStdString();
    QProcess& other = *squatting;
    {
        Started squatted(command(u"localhost:%1"_s.arg(port), data));
        other.kill();
        other.waitForFinished(5000);
        EXPECT_EQ(squatted.port, 0) << "it answered on 127.0.0.1 with [::1] another user's: "
                                    << squatted.output.toStdString();
        EXPECT_EQ(squatted.process.exitCode(), 1) << squatted.output.toStdString();
        EXPECT_TRUE(squatted.output.contains("cannot listen on [::1]:" + QByteArray::number(port)))
            << squatted.output.toStdString();
    }

    const auto beginNamed = [](const QHostAddress& to, quint16 at, const QByteArray& host) {
        return sendTo(to, at,
            "POST /api/device/begin HTTP/1.1\r\nHost: " + host
                + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    };
    {
        Started both(command(u"localhost:0"_s, data + u"-both"_s));
        ASSERT_NE(both.port, 0) << both.output.toStdString();
        for (const QHostAddress& family :
            { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6) }) {
            const HttpReply reply = beginNamed(family, both.port, "localhost:" + QByteArray::number(both.port));
            EXPECT_EQ(reply.status, 200) << family.toString().toStdString() << ": " << both.output.toStdString();
            EXPECT_TRUE(
                reply.body.contains("\"webURL\":\"http://localhost:" + QByteArray::number(both.port) + "/web/link"))
                << reply.body.toStdString();
        }
    }
    // On 127.0.0.1 alone the service does not hold the name: what it hands
    // out is the address it holds.
    Started one(command(u"127.0.0.1:0"_s, data + u"-one"_s));
    ASSERT_NE(one.port, 0) << one.output.toStdString();
    const HttpReply reply = beginNamed(QHostAddress::LocalHost, one.port, "localhost:" + QByteArray::number(one.port));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.contains("\"webURL\":\"http://127.0.0.1:" + QByteArray::number(one.port) + "/web/link"))
        << reply.body.toStdString();
}

// A thief replays the owner's refresh token after the owner refreshed and
// used the new pair: a copy, and the session ends.
void stolenRefreshTokenAfterTheOwnersUse(const QString& data)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QJsonObject session = sessionThroughPage(http, program.setupCode());
    const QByteArray stolen = R"({"refreshToken":")" + session.value(u"refreshToken"_s).toString().toUtf8() + R"("})";
    const QJsonObject renewed = http.send("POST", u"/api/auth/refresh"_s, stolen, json).json();
    const QByteArray bearer = "Bearer " + renewed.value(u"accessToken"_s).toString().toUtf8();
    ASSERT_EQ(http.send("GET", u"/api/bootstrap"_s, {}, { { "Authorization", bearer } }).status, 200);

    const HttpReply thief = http.send("POST", u"/api/auth/refresh"_s, stolen, json);
    EXPECT_EQ(thief.status, 401) << "the thief got the owner's live pair: " << thief.body.toStdString();
    EXPECT_EQ(http.send("GET", u"/api/bootstrap"_s, {}, { { "Authorization", bearer } }).status, 401)
        << "the session outlived a copy";
    EXPECT_TRUE(program.logged("used a second time"));
}

// A thief on another network replays the token the owner's computer just
// refreshed, before the owner used the new pair: not a retry of the owner's
// (that comes from the owner's network), so a copy, and the session ends.
void stolenRefreshTokenFromElsewhereBeforeTheOwnersUse(const QString& data)
{
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QJsonObject session = sessionThroughPage(http, program.setupCode(), proxy.publicOrigin);
    const QByteArray stolen = R"({"refreshToken":")" + session.value(u"refreshToken"_s).toString().toUtf8() + R"("})";
    const QJsonObject renewed = http.send("POST", u"/api/auth/refresh"_s, stolen, json).json();
    ASSERT_FALSE(renewed.value(u"accessToken"_s).toString().isEmpty());

    const HttpReply thief = http.send("POST", u"/api/auth/refresh"_s, stolen, proxy.forwarding("198.51.100.7", json));
    EXPECT_EQ(thief.status, 401) << "the thief got the owner's live pair: " << thief.body.toStdString();
    const QByteArray bearer = "Bearer " + renewed.value(u"accessToken"_s).toString().toUtf8();
    EXPECT_EQ(http.send("GET", u"/api/bootstrap"_s, {}, { { "Authorization", bearer } }).status, 401)
        << "the session outlived a copy";
    EXPECT_TRUE(program.logged("used a second time"));
}

// Another user of this computer who knows the owner's link code (from the
// browser's command line, where a page opened by its address shows it)
// posts wrong setup codes on its page: the owner's own confirmation with
// the right code still passes.
void anotherUsersWrongSetupCodesOnTheOwnersLink(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QByteArray setup = program.setupCode();
    const QJsonObject begun = http.send("POST", u"/api/device/begin"_s, R"({"setup":")" + setup + R"("})", json).json();
    const QString code = begun.value(u"code"_s).toString();
    ASSERT_FALSE(code.isEmpty());

    const char* guesser = R"py(
import http.client, re, sys, urllib.parse
port, code = int(sys.argv[1]), sys.argv[2]
def send(method, path, body=None, headers={}):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request(method, path, body, headers)
    r = c.getresponse()
    return r.status, r.read().decode()
_, page = send("GET", "/web/link?code=" + code)
token = re.search(r'name="token" value="([^"]+)"', page).group(1)
codes = []
for i in range(8):
    form = {"code": code, "token": token, "action": "confirm", "setup": "WRNG-C0DE-%04d" % i, "name": "Mallory",
            "email": "mallory@evil.example", "passphrase": "mallory passphrase 1",
            "passphrase2": "mallory passphrase 1"}
    status, _ = send("POST", "/web/link", urllib.parse.urlencode(form),
                     {"Content-Type": "application/x-www-form-urlencoded",
                      "Origin": "http://127.0.0.1:%d" % port})
    codes.append(str(status))
print(" ".join(codes), flush=True)
)py";
    QProcess stranger;
    ASSERT_TRUE(startAsAnotherUser(stranger, guesser, { QString::number(program.port), code }));
    ASSERT_TRUE(stranger.waitForFinished(60000));
    const QByteArray statuses = stranger.readAllStandardOutput().trimmed();
    EXPECT_TRUE(statuses.startsWith("403 403 403 403 403 429"))
        << statuses.toStdString() << stranger.readAllStandardError().toStdString();

    const HttpReply page = http.send("GET", u"/web/link?code="_s + code);
    const auto token = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page.body));
    const HttpReply confirmed = http.send("POST", u"/web/link"_s,
        "code=" + code.toUtf8() + "&token=" + token.captured(1).toUtf8() + "&action=confirm" + personFields
            + "&setup=" + setup,
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(program.port) } });
    EXPECT_EQ(confirmed.status, 200) << "the other user spent the owner's attempts: " << confirmed.body.toStdString();
    EXPECT_TRUE(confirmed.body.contains("Pronto"));
}

// Another address of this computer tries to end the owner's waiting link
// with everything of it that is not the poll secret: its code, its page's
// form token, invented secrets, the secret with one letter changed. Each is
// answered as a poll with it would be (nothing tells a stranger more than
// polling does), and the owner's link still confirms and links. The owner's
// own cancel, twice, ends it: its code confirms nothing and its poll says so.
void cancelsOfTheOwnersLinkWithoutItsSecret(const QString& data)
{
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    const Begun link = begin(http);
    ASSERT_FALSE(link.token.isEmpty());
    QByteArray altered = link.secret;
    altered[0] = altered[0] == 'A' ? 'B' : 'A';
    const QList<QByteArray> guesses { link.code.toUtf8(), link.token, altered, "", QByteArray(43, 'A'),
        "Dq2w9bY4Zk1mHc7pXr5sNf3tVg8jLa6eQu0iWo2yKhE" };
    const auto statusAndBody = [](const QByteArray& reply) {
        return std::pair { reply.left(12), reply.mid(reply.indexOf("\r\n\r\n") + 4) };
    };
    int from = 2;
    for (const QByteArray& guess : guesses) {
        const QByteArray body = R"({"secret":")" + guess + R"("})";
        const QByteArray address = "127.0.0." + QByteArray::number(from++);
        const QByteArray cancelled = sendFrom(
            address.constData(), program.port, request("POST", "/api/device/cancel", program.port, body, json));
        const QByteArray polled = sendFrom(
            address.constData(), program.port, request("POST", "/api/device/poll", program.port, body, json));
        EXPECT_TRUE(cancelled.startsWith("HTTP/1.1 4")) << guess.toStdString() << ": " << cancelled.toStdString();
        EXPECT_EQ(statusAndBody(cancelled), statusAndBody(polled)) << guess.toStdString();
    }
    EXPECT_EQ(poll(http, link).json().value(u"status"_s), u"pending"_s);
    const Begun kept = begin(http);
    ASSERT_EQ(confirm(http, link, "correct%20horse%20battery").status, 200);
    EXPECT_TRUE(poll(http, link).json().value(u"session"_s).isObject()) << "the strangers ended the owner's link";

    const QByteArray own = R"({"secret":")" + kept.secret + R"("})";
    for (int time = 0; time < 2; ++time) {
        const HttpReply cancelled = http.send("POST", u"/api/device/cancel"_s, own, json);
        EXPECT_EQ(cancelled.status, 200) << cancelled.body.toStdString();
        EXPECT_EQ(cancelled.json().value(u"status"_s), u"cancelled"_s);
    }
    const HttpReply confirmed = confirm(http, kept, "correct%20horse%20battery");
    EXPECT_EQ(confirmed.status, 404);
    EXPECT_TRUE(confirmed.body.contains("vale mais")) << confirmed.body.toStdString();
    EXPECT_EQ(http.send("GET", u"/web/link?code="_s + kept.code).status, 404);
    EXPECT_EQ(poll(http, kept).status, 410);
}

// Another user of this computer (uid 65534) begins links as fast as it may:
// it fills its own count and its own rows, and the owner's next link, begun
// without the setup code as a second start of the application would, is
// still given.
void anotherLocalUsersBeginFlood(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const char* flooder = R"py(
import http.client, sys
statuses = []
for i in range(30):
    connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=30)
    connection.request("POST", "/api/device/begin", "{}", {"Content-Type": "application/json"})
    statuses.append(connection.getresponse().status)
    connection.close()
print(statuses.count(200), statuses.count(429), flush=True)
)py";
    QProcess stranger;
    ASSERT_TRUE(startAsAnotherUser(stranger, flooder, { QString::number(program.port) }));
    ASSERT_TRUE(stranger.waitForFinished(60000));
    EXPECT_EQ(stranger.readAllStandardOutput().trimmed(), "10 20") << stranger.readAllStandardError().toStdString();

    const RawHttp http(program.port);
    const HttpReply begun = http.send("POST", u"/api/device/begin"_s, "{}", json);
    EXPECT_EQ(begun.status, 200) << "another user's flood stopped the owner's link: " << begun.body.toStdString();
    const QString code = begun.json().value(u"code"_s).toString();
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(http.send("GET", u"/web/link?code="_s + code).status, 200);
}

// The proxy's secret is the proxy's: a file the group can read, or one
// another user owns, stops the start; without a secret the service says
// that every local user can claim any client address.
void proxySecretOfTheGroupOrAnotherUser(const QString& data)
{
    const QString file = data + u"-secret"_s;
    {
        QFile secret(file);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("7c1f0e9a5b2d48c3a6e1f0b9d8c7a6e5\n");
    }
    const QStringList options { u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, data, u"--public-url"_s,
        u"https://account.example"_s, u"--trusted-proxy-secret"_s, file };
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const auto [groupStatus, groupSaid] = refusedAtStart(options);
    EXPECT_EQ(groupStatus, 2) << groupSaid.toStdString();
    EXPECT_TRUE(groupSaid.contains("readable by other users")) << groupSaid.toStdString();

    if (::geteuid() == 0) {
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        const auto [ownerStatus, ownerSaid] = refusedAtStart(options);
        EXPECT_EQ(ownerStatus, 2) << ownerSaid.toStdString();
        EXPECT_TRUE(ownerSaid.contains("belongs to another user")) << ownerSaid.toStdString();
    }

    Program unguarded(data, { u"--public-url"_s, u"https://account.example"_s });
    ASSERT_NE(unguarded.port, 0) << unguarded.output.toStdString();
    EXPECT_TRUE(unguarded.output.contains("without --trusted-proxy-secret"));
    EXPECT_TRUE(unguarded.output.contains("every local user can claim any client address"))
        << unguarded.output.toStdString();
}

// Another user of this computer watches the command lines of xdg-open for
// the owner's link page, until told to stop. With "cancel" it cancels each
// link of the service on `port` whose code a command line shows, through the
// link's own page; with
// "replace" it first shows that it may write in the owner's cache folder
// `Kestravin`, then puts a page of its own where a page file it sees was,
// renaming the folder away. Prints "round N" after each pass, then what it
// did as JSON.
const QString linkPageWatcher = uR"py(
import http.client, json, os, re, sys, urllib.parse
port, stop, mode, cache = int(sys.argv[1]), sys.argv[2], sys.argv[4], sys.argv[5]
LINK = re.compile(r"127\.0\.0\.1:%d/web/link\?code=([A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4})" % port)
out = {"openers": [], "unreadable": [], "cancels": [], "replaced": [], "wrote": False}
if mode == "replace":
    try:
        os.mkdir(os.path.join(cache, "Kestravin", "nobody-was-here"))
        out["wrote"] = True
    except OSError as error:
        out["error"] = str(error)

def send(method, path, body=None, headers={}):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request(method, path, body, headers)
    reply = connection.getresponse()
    return reply.status, reply.read().decode()

rounds = 0
while not os.path.exists(stop):
    for pid in os.listdir("/proc"):
        try:
            arguments = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")
        except OSError:
            continue
        line = b" ".join(arguments).decode(errors="replace")
        if b"xdg-open" not in arguments or line in out["openers"]:
            continue
        out["openers"].append(line)
        for code in LINK.findall(line) if mode == "cancel" else []:
            _, page = send("GET", "/web/link?code=" + code)
            token = re.search(r'name="token" value="([^"]+)"', page)
            form = {"code": code, "token": token.group(1) if token else "", "action": "cancel"}
            status, _ = send("POST", "/web/link", urllib.parse.urlencode(form),
                             {"Content-Type": "application/x-www-form-urlencoded",
                              "Origin": "http://127.0.0.1:%d" % port})
            out["cancels"].append("%s: %d" % (code, status))
        for path in re.findall(r"file://(/\S+)", line):
            path = urllib.parse.unquote(path)
            try:
                open(path, "rb").close()
            except OSError:
                out["unreadable"].append(path)
            if mode == "replace" and path.startswith(cache + "/"):
                folder = os.path.dirname(path)
                try:
                    os.rename(folder, folder + ".gone")
                    os.mkdir(folder)
                    with open(path, "w") as page:
                        page.write('<form method="post" action="/web/look-alike"></form>')
                    out["replaced"].append(path)
                except OSError as error:
                    out["error"] = str(error)
    rounds += 1
    print("round %d" % rounds, flush=True)
print(json.dumps(out), flush=True)
)py"_s;

// The owner's application as it links this computer to the service on
// `port` (the first link with `setup`, the setup code, as scripts/run gives
// it): the page opens as xdg-open opens it, its address on a command line
// for as long as the browser runs.
struct OwnersApplication {
    explicit OwnersApplication(quint16 port, const QByteArray& setup = {})
        : OwnersApplication(u"http://127.0.0.1:%1"_s.arg(port), setup)
    {
    }
    // The application pointed at the service at `base` (its web pages at
    // `web`, else under `base`).
    OwnersApplication(const QString& base, const QByteArray& setup, const QString& web = {})
        : client(applicationEnvironment(base, setup, web), sessions, time, defaults)
    {
    }
    ~OwnersApplication()
    {
        browser.kill();
        browser.waitForFinished();
    }

    // Begins the link: the page opened for it.
    QUrl begin()
    {
        link.connect();
        EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty() || !link.connecting(); }));
        EXPECT_EQ(opened.size(), 1) << link.message().toStdString();
        EXPECT_TRUE(browser.waitForStarted());
        return opened.value(0);
    }
    // Whether the link completes at the next poll.
    bool links()
    {
        time.advance(DeviceLink::pollInterval);
        return waitUntil([&] { return linked.count() == 1 || !link.connecting(); }) && linked.count() == 1;
    }

    FakeTime time;
    MemorySessionStore sessions;
    QTemporaryDir folder;
    QSettings defaults { folder.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    AccountClient client;
    QProcess browser;
    QList<QUrl> opened;
    DeviceLink link { client, time, time,
        [this](const QUrl& url) {
            opened.append(url);
            browser.start(
                u"/bin/sh"_s, { u"-c"_s, u"sleep 120; true"_s, u"xdg-open"_s, url.toString(QUrl::FullyEncoded) });
        },
        [] { return u"install-1"_s; } };
    QSignalSpy linked { &link, &DeviceLink::linked };
};

// Another user of this computer cancels the owner's later link (the account
// exists, so no setup code and no page key) with the link code from the
// command line the page opened with: the page opens through a page file
// whose address holds no code, and the owner links. The other user did read
// that command line and could not read the file it names.
void anotherUserCancelsALaterLink(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    const PrivateRuntimeFolder runtime;
    Watcher watcher(program.port, 0, { u"cancel"_s, QString() }, linkPageWatcher);
    ASSERT_TRUE(watcher.passes(1));

    OwnersApplication owner(program.port);
    const QUrl page = owner.begin();
    ASSERT_FALSE(page.isEmpty());
    ASSERT_TRUE(watcher.passes(2));
    const HttpReply shown = openAsBrowser(http, page);
    EXPECT_EQ(shown.status, 200) << "the owner's page: " << shown.body.toStdString();
    EXPECT_TRUE(shown.body.contains(owner.link.code().toUtf8())) << shown.body.toStdString();
    const HttpReply confirmed = http.send("POST", u"/web/link"_s,
        hiddenFields(shown.body) + "&action=confirm&email=ana%40example.com&passphrase=correct%20horse%20battery",
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(program.port) } });
    EXPECT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
    EXPECT_TRUE(owner.links()) << owner.link.message().toStdString();
    const QJsonObject watched = watcher.result();
    const QByteArray seen = QJsonDocument(watched).toJson();

    EXPECT_TRUE(
        watched.value(u"openers"_s).toVariant().toStringList().join(u'\n').contains(page.toString(QUrl::FullyEncoded)))
        << "the other user never read the command line: " << seen.toStdString();
    EXPECT_EQ(watched.value(u"cancels"_s).toArray().size(), 0) << seen.toStdString();
    ASSERT_TRUE(page.isLocalFile()) << page.toString().toStdString();
    EXPECT_TRUE(watched.value(u"unreadable"_s).toVariant().toStringList().contains(page.toLocalFile()))
        << seen.toStdString();
}

// Without a runtime folder, the owner's cache folder `Kestravin` is open to
// everyone (0777): another user of this computer who writes there (it shows
// it may) waits for the first link's page file on xdg-open's command line and
// puts its own page in its place. The application writes nothing in such a
// folder: the page opens by its address without its code, asks for the code
// the application shows and then for the setup code, and the owner links.
void anotherUserReplacesThePageFileInAnOpenCacheFolder(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const QByteArray setup = program.setupCode();
    ASSERT_FALSE(setup.isEmpty());
    const RawHttp http(program.port);
    QTemporaryDir home;
    const QString cache = home.filePath(u".cache"_s);
    ASSERT_TRUE(QDir().mkpath(cache + u"/Kestravin"_s));
    for (const auto& [folder, mode] :
        { std::pair { home.path(), 0755 }, std::pair { cache, 0755 }, std::pair { cache + u"/Kestravin"_s, 0777 } })
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    const QByteArray formerRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray formerCache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const auto restore = qScopeGuard([&] {
        for (const auto& [name, former] :
            { std::pair { "XDG_RUNTIME_DIR", formerRuntime }, std::pair { "XDG_CACHE_HOME", formerCache } }) {
            if (former.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, former);
        }
    });
    Watcher watcher(program.port, 0, { u"replace"_s, cache }, linkPageWatcher);
    ASSERT_TRUE(watcher.passes(1));

    OwnersApplication owner(program.port, setup);
    const QUrl page = owner.begin();
    ASSERT_FALSE(page.isEmpty());
    ASSERT_TRUE(watcher.passes(2));
    // The page opens without its code and asks for the one the application
    // shows, which the person types there.
    HttpReply shown = openAsBrowser(http, page);
    EXPECT_TRUE(shown.body.contains("id=\"code\"")) << shown.body.toStdString();
    EXPECT_FALSE(page.toString().contains(owner.link.code())) << page.toString().toStdString();
    shown = http.send("GET", u"/web/link?code="_s + owner.link.code() + u"&install=install-1"_s);
    EXPECT_EQ(shown.status, 200) << "the owner's page: " << shown.body.toStdString();
    EXPECT_TRUE(shown.body.contains(owner.link.code().toUtf8())) << shown.body.toStdString();
    const HttpReply confirmed = http.send("POST", u"/web/link"_s,
        hiddenFields(shown.body) + "&action=confirm" + personFields + "&setup=" + setup,
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(program.port) } });
    EXPECT_TRUE(confirmed.body.contains("Pronto")) << "the owner's confirmation: " << confirmed.status;
    EXPECT_TRUE(owner.links()) << owner.link.message().toStdString();
    const QJsonObject watched = watcher.result();
    const QByteArray seen = QJsonDocument(watched).toJson();

    EXPECT_TRUE(watched.value(u"wrote"_s).toBool())
        << "the folder was not open to the other user: " << seen.toStdString();
    EXPECT_TRUE(
        watched.value(u"openers"_s).toVariant().toStringList().join(u'\n').contains(page.toString(QUrl::FullyEncoded)))
        << "the other user never read the command line: " << seen.toStdString();
    EXPECT_EQ(watched.value(u"replaced"_s).toArray().size(), 0) << seen.toStdString();
    EXPECT_FALSE(page.isLocalFile()) << "a page file in a folder others may write: " << page.toString().toStdString();
    EXPECT_FALSE(QFile::exists(cache + u"/Kestravin/link-pages"_s));
}

// `command` run as root in a mount namespace of its own whose /etc/hosts is
// `text`, written into `folder`: the real file is never touched. Empty when
// that cannot be had here (not root, no unshare, no mount namespace allowed).
QStringList withHostsFile(const QString& folder, const QByteArray& text, const QStringList& command)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"unshare"_s).isEmpty())
        return {};
    const QString hosts = folder + u"/hosts"_s;
    QFile file(hosts);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    file.close();
    const QStringList namespaced { u"unshare"_s, u"-m"_s, u"sh"_s, u"-c"_s,
        u"mount --bind \"$1\" /etc/hosts && shift && exec \"$@\""_s, u"sh"_s, hosts };
    QProcess probe;
    probe.start(namespaced.first(), namespaced.mid(1) + QStringList { u"true"_s });
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return namespaced + command;
}

bool holdsIPv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// Another user (uid 65534) listening on [::1] at `port`, saying "listening"
// once it holds it and "connection" for each connection, which it drops.
bool squatIPv6(QProcess& other, quint16 port)
{
    const char* squatter = R"py(
import socket, sys
s = socket.socket(socket.AF_INET6)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("::1", int(sys.argv[1])))
s.listen(64)
print("listening", flush=True)
while True:
    c, _ = s.accept()
    print("connection", flush=True)
    c.close()
)py";
    return startAsAnotherUser(other, squatter, { QString::number(port) }) && saysListening(other);
}

// Where the hosts file names only 127.0.0.1 for `localhost` (many images'),
// browsers still take it for ::1 too and try ::1 first: --listen localhost
// holds both or does not start, with another user on [::1] at the port.
void localhostWhereTheHostsFileLeavesOutIPv6(const QString& data)
{
    QTemporaryDir folder;
    const auto command = [&](const QStringList& arguments) {
        return withHostsFile(folder.path(), "127.0.0.1 localhost\n", arguments);
    };
    if (!holdsIPv6Loopback() || command({}).isEmpty())
        GTEST_SKIP() << "needs ::1, root, unshare and a mount namespace (for a hosts file of the test's)";
    // The attack's ground: that hosts file is what the program reads.
    QProcess lookup;
    const QStringList getent = command({ u"getent"_s, u"ahosts"_s, u"localhost"_s });
    lookup.start(getent.first(), getent.mid(1));
    ASSERT_TRUE(lookup.waitForFinished(30000));
    const QByteArray resolved = lookup.readAllStandardOutput();
    ASSERT_TRUE(resolved.contains("127.0.0.1") && !resolved.contains("::1")) << resolved.toStdString();

    quint16 port = 0;
    QByteArray said;
    const auto squatting
        = listenerOnAPortOfTheOtherFamily([&] { return port = freeIPv4LoopbackPort(); }, squatIPv6, said);
    ASSERT_TRUE(squatting) << "another user could not take [::1]: " << said.toStdString();
    QProcess& other = *squatting;
    {
        Started squatted(command({ QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), u"--listen"_s, u"localhost:%1"_s.arg(port),
            u"--data"_s, data }));
        EXPECT_EQ(squatted.port, 0) << "it answered on 127.0.0.1 with [::1] another user's: "
                                    << squatted.output.toStdString();
        EXPECT_EQ(squatted.process.exitCode(), 1) << squatted.output.toStdString();
        EXPECT_TRUE(squatted.output.contains("cannot listen on [::1]:" + QByteArray::number(port)))
            << squatted.output.toStdString();
    }
    other.kill();
    other.waitForFinished(5000);

    Started alone(command({ QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), u"--listen"_s, u"localhost:0"_s, u"--data"_s,
        data + u"-alone"_s }));
    ASSERT_NE(alone.port, 0) << alone.output.toStdString();
    const QByteArray named = "localhost:" + QByteArray::number(alone.port);
    const HttpReply reply = sendTo(QHostAddress::LocalHostIPv6, alone.port,
        "POST /api/device/begin HTTP/1.1\r\nHost: " + named
            + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(reply.status, 200) << alone.output.toStdString();
    EXPECT_TRUE(reply.body.contains("\"webURL\":\"http://" + named + "/web/link")) << reply.body.toStdString();
}

// The application pointed at http://localhost:P (a person's natural
// spelling) while the service holds 127.0.0.1:P alone, its default, and
// another user holds [::1]:P; the hosts file names ::1 first, as Debian's
// does. The application sends nothing to the name and says which literal
// address to write; pointed at the one the service printed, it links.
// Nothing of the link goes to the other user.
// The resolver reads /etc/hosts in this process, so the row runs itself
// again in a mount namespace with that file.
constexpr const char* insideHostsNamespace = "KESTRAVIN_TEST_INSIDE_HOSTS_NAMESPACE";

void applicationAtLocalhostInside(const QString& data)
{
    const QList<QHostAddress> resolved = QHostInfo::fromName(u"localhost"_s).addresses();
    ASSERT_TRUE(resolved.contains(QHostAddress(QHostAddress::LocalHostIPv6)))
        << "the hosts file of the row is not the one read";
    std::optional<Program> started;
    int starts = 0;
    QByteArray said;
    const auto squatting = listenerOnAPortOfTheOtherFamily(
        [&] { return started.emplace(data + u'-' + QString::number(++starts)).port; }, squatIPv6, said);
    ASSERT_NE(started->port, 0) << started->output.toStdString();
    ASSERT_TRUE(squatting) << "another user could not take [::1]: " << said.toStdString();
    Program& program = *started;
    QProcess& other = *squatting;
    const QByteArray setup = program.setupCode();
    const auto connections = [&] { return other.readAllStandardOutput().count("connection"); };

    {
        OwnersApplication named(u"http://localhost:%1"_s.arg(program.port), setup);
        named.link.connect();
        EXPECT_FALSE(named.link.connecting());
        EXPECT_TRUE(named.opened.isEmpty());
        EXPECT_TRUE(named.link.message().contains(u"http://127.0.0.1:%1"_s.arg(program.port)))
            << named.link.message().toStdString();
    }
    const QString base = u"http://127.0.0.1:%1"_s.arg(program.port);
    ASSERT_TRUE(program.output.contains("API " + base.toUtf8() + " web")) << program.output.toStdString();
    const AccountEnvironment environment = applicationEnvironment(base, setup);
    FakeTime time;
    MemorySessionStore sessions;
    QTemporaryDir folder;
    QSettings defaults(folder.filePath(u"defaults.ini"_s), QSettings::IniFormat);
    AccountClient client(environment, sessions, time, defaults);
    QList<QUrl> opened;
    DeviceLink link(
        client, time, time, [&](const QUrl& url) { opened.append(url); }, [] { return u"install-1"_s; });
    QSignalSpy linked(&link, &DeviceLink::linked);
    link.connect();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() || !link.connecting(); }));
    int reached = connections();
    ASSERT_EQ(opened.size(), 1) << link.message().toStdString() << "; the other user's connections: " << reached;

    const RawHttp http(program.port);
    const HttpReply shown = openAsBrowser(http, opened.first());
    EXPECT_FALSE(shown.body.contains("id=\"setup\"")) << "the owner is asked for the code the application has";
    const HttpReply confirmed
        = http.send("POST", u"/web/link"_s, hiddenFields(shown.body) + "&action=confirm" + personFields,
            { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(program.port) } });
    EXPECT_TRUE(confirmed.body.contains("Pronto")) << "the owner's confirmation: " << confirmed.status;
    time.advance(DeviceLink::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return linked.count() == 1 || !link.connecting(); }));
    EXPECT_EQ(linked.count(), 1) << link.message().toStdString();
    reached += connections();
    EXPECT_EQ(reached, 0) << "the application's requests went to the other user's [::1]";
    other.kill();
    other.waitForFinished(5000);
}

void applicationAtLocalhostWithAnotherUserOnIPv6(const QString& data)
{
    if (qEnvironmentVariableIsSet(insideHostsNamespace)) {
        applicationAtLocalhostInside(data);
        return;
    }
    QTemporaryDir folder;
    const QStringList command = withHostsFile(folder.path(), "::1 localhost ip6-localhost\n127.0.0.1 localhost\n",
        { QCoreApplication::applicationFilePath(),
            u"--gtest_filter=Attacks/ProgramAttackTest.IsFoiled/ApplicationAtLocalhostWithAnotherUserOnIPv6"_s });
    if (!holdsIPv6Loopback() || command.isEmpty())
        GTEST_SKIP() << "needs ::1, root, unshare and a mount namespace (for a hosts file of the test's)";
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insideHostsNamespace), u"1"_s);
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(command.first(), command.mid(1));
    ASSERT_TRUE(inside.waitForFinished(240000));
    const QByteArray said = inside.readAll();
    EXPECT_EQ(inside.exitCode(), 0) << said.toStdString();
    // Run, not skipped.
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
}

// Another user (uid 65534) listening on 127.0.0.1 at `port` and relaying
// every connection to the service on [::1] at that port, as a relay that
// rewrites nothing would: it prints "connection" and the request line of
// each connection it relays, after "listening" once it holds the port.
bool relayIPv4ToIPv6(QProcess& other, quint16 port)
{
    const char* relay = R"py(
import socket, sys, threading
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET)
# A connection of another test that used the port as its own may still
# linger there (TIME_WAIT): that holds nothing.
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(64)
print("listening", flush=True)
def pump(source, sink, first):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if first:
                print("connection " + data.split(b"\r\n")[0].decode(errors="replace"), flush=True)
                first = False
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for each in (source, sink):
            try:
                each.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
while True:
    c, _ = s.accept()
    service = socket.create_connection(("::1", port))
    threading.Thread(target=pump, args=(c, service, True), daemon=True).start()
    threading.Thread(target=pump, args=(service, c, False), daemon=True).start()
)py";
    return startAsAnotherUser(other, relay, { QString::number(port) }) && saysListening(other);
}

// The mirror of the row above: the service holds [::1]:P alone (`--listen
// '[::1]:P'`), and another user listens on 127.0.0.1:P and relays to it. The
// application pointed at http://localhost:P, with the setup code, sends
// nothing (before, it went to 127.0.0.1 whatever the service held, and the
// setup code, the passphrase's page and the session's tokens all passed
// through the other user) and names the literal the service printed; so
// does an API at the literal with the web pages at `localhost`. Pointed at
// http://[::1]:P, the application's link begins at the service. Nothing
// reaches the other user.
void applicationAtLocalhostWithTheServiceOnIPv6Alone(const QString& data)
{
    if (!holdsIPv6Loopback() || ::geteuid() != 0)
        GTEST_SKIP() << "needs ::1, and root to play another user of this computer (setpriv to uid 65534)";
    std::optional<Started> started;
    int starts = 0;
    QByteArray said;
    const auto relaying = listenerOnAPortOfTheOtherFamily(
        [&] {
            return started
                .emplace(QStringList { QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), u"--listen"_s, u"[::1]:0"_s,
                    u"--data"_s, data + u'-' + QString::number(++starts) })
                .port;
        },
        relayIPv4ToIPv6, said);
    ASSERT_NE(started->port, 0) << started->output.toStdString();
    ASSERT_TRUE(relaying) << "another user could not take 127.0.0.1: " << said.toStdString();
    Started& service = *started;
    QProcess& other = *relaying;
    const QString literal = u"http://[::1]:%1"_s.arg(service.port);
    ASSERT_TRUE(service.output.contains("API " + literal.toUtf8() + " web")) << service.output.toStdString();
    const QByteArray setup = QRegularExpression(u"setup code ([A-Z0-9-]+) "_s)
                                 .match(QString::fromUtf8(service.output))
                                 .captured(1)
                                 .toLatin1();
    ASSERT_FALSE(setup.isEmpty()) << service.output.toStdString();
    QByteArray relayed;
    const auto reached = [&] {
        relayed += other.readAllStandardOutput();
        return relayed.count("connection");
    };
    // The relay works: a request through it reaches the service.
    const HttpReply through = RawHttp(service.port).send("GET", u"/web/"_s);
    ASSERT_NE(through.status, 0) << "the relay did not reach the service";
    ASSERT_TRUE(waitUntil([&] { return reached() == 1; })) << relayed.toStdString();

    const QString named = u"http://localhost:%1"_s.arg(service.port);
    for (const auto& [api, web] :
        { std::pair { named, named + u"/web"_s }, std::pair { literal, named + u"/web"_s } }) {
        SCOPED_TRACE((api + u' ' + web).toStdString());
        OwnersApplication owner(api, setup, web);
        owner.link.connect();
        // Whatever it sends, it sends before it opens a page or gives up.
        waitUntil([&] { return !owner.opened.isEmpty() || !owner.link.connecting(); });
        EXPECT_FALSE(owner.link.connecting());
        EXPECT_TRUE(owner.opened.isEmpty());
        EXPECT_TRUE(owner.link.message().contains(literal)) << owner.link.message().toStdString();
    }

    OwnersApplication owner(literal, setup);
    owner.link.connect();
    ASSERT_TRUE(waitUntil([&] { return !owner.opened.isEmpty() || !owner.link.connecting(); }));
    EXPECT_FALSE(owner.link.code().isEmpty()) << owner.link.message().toStdString();
    EXPECT_EQ(owner.opened.size(), 1);
    // Whatever the relay might still print.
    waitUntil([&] { return reached() > 1; }, 500);
    EXPECT_EQ(reached(), 1) << "the application's requests went through the other user: " << relayed.toStdString();
    other.kill();
    other.waitForFinished(5000);
}

// The folders the application's start makes under `home`, by the base
// directory rules' defaults: its own, and the desktop's folder of its
// autostart entry (which the session runs at each login).
const QStringList ownFolders { u".cache/Kestravin"_s, u".cache/Kestravin/SiteIcons"_s, u".config/Kestravin"_s,
    u".local/share/Kestravin"_s, u".config/autostart"_s };

// The real application started in `home` (no runtime folder, no session
// bus, the offscreen platform) under umask 002, as some sessions start
// programs, pointed at the service on `port`, until its start has made its
// folders; then ended. What it printed.
QByteArray startApplicationUnderUmask002(const QString& home, quint16 port)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
             "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(u"HOME"_s, home);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/kestravin-test-bus"_s);
    environment.insert(u"KESTRAVIN_API_URL"_s, u"http://127.0.0.1:%1"_s.arg(port));
    environment.insert(u"KESTRAVIN_WEB_URL"_s, u"http://127.0.0.1:%1/web"_s.arg(port));
    environment.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(u"/bin/sh"_s, { u"-c"_s, u"umask 002 && exec \"$0\""_s, QStringLiteral(KESTRAVIN_APP_BINARY) });
    // A sanitized build starts slowly on a busy machine.
    waitUntil(
        [&] {
            return (QFileInfo::exists(home + u"/.cache/Kestravin/SiteIcons"_s)
                       && QFileInfo::exists(home + u"/.local/share/Kestravin/config.json"_s))
                || app.state() == QProcess::NotRunning;
        },
        120000);
    app.terminate();
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished();
    }
    return app.readAll();
}

// Where the session names no runtime folder (su, sudo -u, ssh or startx
// without logind), another user of this computer watches xdg-open's command
// lines for a later link's code (the account exists: no setup code, no page
// key) and cancels each link it finds. After the application's own start
// under umask 002, its folders are 0700, not group-writable, so the page
// file goes in the cache (before, the start made them 0775, the page file
// was refused there and the page opened by its address, code and all).
// Where no folder of the person's alone can be had (`Kestravin` in the
// cache open to everyone), the page opens without its code and asks for the
// one the application shows. Either way no command line holds the code, no
// cancel is sent, and the owner links.
void laterLinkWithoutARuntimeFolder(const QString& data, bool openCacheFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    QTemporaryDir home;
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString cache = home.filePath(u".cache"_s);
    if (openCacheFolder) {
        ASSERT_TRUE(QDir().mkpath(cache + u"/Kestravin"_s));
        ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(cache + u"/Kestravin"_s).constData(), 0777), 0);
    } else {
        const QByteArray said = startApplicationUnderUmask002(home.path(), program.port);
        for (const QString& folder : ownFolders) {
            struct stat info { };
            if (::lstat(QFile::encodeName(home.filePath(folder)).constData(), &info) != 0)
                ADD_FAILURE() << folder.toStdString() << " was not made: " << said.toStdString();
            else
                EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
        }
        // Every other folder the start made is so too (the base folders on
        // the way, the bridge's, the state's). The cache itself another
        // library may make first (fontconfig makes it 0755): nobody else may
        // write it; that library's own folders in it are not the
        // application's.
        QDirIterator made(home.path(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (made.hasNext()) {
            const QString folder = made.next().mid(home.path().size() + 1);
            if (folder == u".cache"_s || (folder.startsWith(u".cache/"_s) && !folder.startsWith(u".cache/Kestravin"_s)))
                continue;
            struct stat info { };
            ASSERT_EQ(::lstat(QFile::encodeName(home.filePath(folder)).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
        }
        struct stat info { };
        ASSERT_EQ(::lstat(QFile::encodeName(cache).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 022, 0u) << "the cache folder: " << (info.st_mode & 07777);
    }
    const QByteArray formerRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray formerCache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const mode_t formerMask = ::umask(002);
    const auto restore = qScopeGuard([&] {
        ::umask(formerMask);
        for (const auto& [name, former] :
            { std::pair { "XDG_RUNTIME_DIR", formerRuntime }, std::pair { "XDG_CACHE_HOME", formerCache } }) {
            if (former.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, former);
        }
    });
    Watcher watcher(program.port, 0, { u"cancel"_s, QString() }, linkPageWatcher);
    ASSERT_TRUE(watcher.passes(1));

    OwnersApplication owner(program.port);
    const QUrl page = owner.begin();
    ASSERT_FALSE(page.isEmpty());
    const QString code = owner.link.code();
    ASSERT_FALSE(code.isEmpty());
    ASSERT_TRUE(watcher.passes(2));
    HttpReply shown = openAsBrowser(http, page);
    if (openCacheFolder) {
        // The page asks for the code the application shows, and the person
        // types it there.
        EXPECT_FALSE(page.isLocalFile()) << "a page file in a folder others may write";
        EXPECT_TRUE(shown.body.contains("id=\"code\"")) << shown.body.toStdString();
        EXPECT_FALSE(shown.body.contains(code.toUtf8())) << shown.body.toStdString();
        shown = http.send("GET", u"/web/link?code="_s + code + u"&install=install-1"_s);
    } else {
        EXPECT_TRUE(page.isLocalFile() && page.toLocalFile().startsWith(cache + u"/Kestravin/link-pages/"_s))
            << page.toString().toStdString();
    }
    EXPECT_EQ(shown.status, 200) << "the owner's page: " << shown.body.toStdString();
    EXPECT_TRUE(shown.body.contains(code.toUtf8())) << shown.body.toStdString();
    const HttpReply confirmed = http.send("POST", u"/web/link"_s,
        hiddenFields(shown.body) + "&action=confirm&email=ana%40example.com&passphrase=correct%20horse%20battery",
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(program.port) } });
    EXPECT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
    EXPECT_TRUE(owner.links()) << owner.link.message().toStdString();
    const QJsonObject watched = watcher.result();
    const QByteArray seen = QJsonDocument(watched).toJson();
    const QString openers = watched.value(u"openers"_s).toVariant().toStringList().join(u'\n');
    EXPECT_TRUE(openers.contains(page.toString(QUrl::FullyEncoded)))
        << "the other user never read the command line: " << seen.toStdString();
    EXPECT_FALSE(openers.contains(code)) << seen.toStdString();
    EXPECT_EQ(watched.value(u"cancels"_s).toArray().size(), 0) << seen.toStdString();
}

// The links table of the program's database, read beside it: how many rows
// match `where`.
qint64 linkRows(const QString& data, const QString& where, const QVariantList& values = {})
{
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"links"_s);
        db.setDatabaseName(data + u"/account.sqlite"_s);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(u"SELECT COUNT(*) FROM links WHERE "_s + where);
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (query.exec() && query.next())
                count = query.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"links"_s);
    return count;
}

// The owner's account page vouches for this computer; another user of this
// computer (uid 65534) begins links, then a thousand more on connections it
// hangs up before the service takes them (whose user the kernel then no
// longer names); other computers then hold their 40 links. The other user
// does not take the owner's word, holds no more than its own 10 rows however
// it hangs up, and the owner's links from this computer (the service's user)
// are given: the first with the word, the next beside the room the others
// fill.
void anotherUsersBeginsAndVouchBesideTheOwners(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode(), proxy.publicOrigin).isEmpty());
    // The owner's account page in a browser of this computer: the page's
    // address is the proxy's public one.
    const Headers page { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", proxy.publicOrigin } };
    const QByteArray cookie = http.send("POST", u"/web/login"_s, ownerSignIn, page).header("Set-Cookie");
    ASSERT_FALSE(cookie.isEmpty());
    const HttpReply connected = http.send(
        "POST", u"/web/connect"_s, "here=1", page + Headers { { "Cookie", cookie.left(cookie.indexOf(';')) } });
    ASSERT_EQ(connected.status, 200) << connected.body.toStdString();
    ASSERT_TRUE(program.logged("the account page vouched for the next link"));

    const char* stranger = R"py(
import http.client, socket, sys
port, begins, dropped = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
given = 0
for i in range(begins):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("POST", "/api/device/begin", "{}", {"Content-Type": "application/json"})
    given += connection.getresponse().status == 200
    connection.close()
text = (b"POST /api/device/begin HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
        b"Content-Length: 2\r\nConnection: close\r\n\r\n{}" % port)
for i in range(dropped):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(text)
    s.close()
print(given, flush=True)
)py";
    QProcess other;
    ASSERT_TRUE(startAsAnotherUser(other, stranger, { QString::number(program.port), u"4"_s, u"1000"_s }));
    ASSERT_TRUE(other.waitForFinished(120000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_EQ(other.readAllStandardOutput().trimmed(), "4") << "the other user's begins were not taken";
    const QString user = u"prefix = 'this computer, user 65534'"_s;
    const QString unknown = u"prefix = 'this computer, user unknown'"_s;
    // The connections it hung up reached the service as nobody's. The
    // service takes what they left at its own pace: the rows are counted
    // once it has answered no more begins for a second.
    ASSERT_TRUE(waitUntil([&] { return linkRows(data, unknown) > 0; }, 60000))
        << "no begin came in on a connection hung up first";
    for (qsizetype answered = -1; answered != program.output.count("POST /api/device/begin");) {
        answered = program.output.count("POST /api/device/begin");
        spin(1000);
        program.output += program.process.readAllStandardError();
    }
    EXPECT_EQ(linkRows(data, user + u" AND owner = 1"_s), 0) << "another user took the owner's word";
    EXPECT_LE(linkRows(data, user) + linkRows(data, unknown), AccountStore::pendingLinksPerPrefix)
        << "hanging up early was a second network: " << linkRows(data, user) << " rows of its own and "
        << linkRows(data, unknown) << " of nobody's";

    for (int i = 0; i < AccountStore::pendingLinksMaximum - AccountStore::roomForThisComputer; ++i) {
        const QByteArray client = "10." + QByteArray::number(1 + i / 10) + ".0." + QByteArray::number(1 + i);
        ASSERT_EQ(http.send("POST", u"/api/device/begin"_s, "{}", proxy.forwarding(client, json)).status, 200) << i;
    }
    for (const bool vouched : { true, false }) {
        const HttpReply owners = http.send("POST", u"/api/device/begin"_s, "{}", json);
        EXPECT_EQ(owners.status, 200) << "another user kept the owner's link out: " << owners.body.toStdString();
        EXPECT_EQ(
            linkRows(data, u"code = ? AND owner = 1"_s, { owners.json().value(u"code"_s).toString() }), vouched ? 1 : 0)
            << (vouched ? "the owner's begin did not get the word" : "the word was given twice");
    }
}

// The owner's other computer's network (an IPv6 /48 behind the proxy)
// holds its waiting link and a newer one already collected (a second
// computer of the same home linked meanwhile); a stranger begins links from
// 200 other networks. The row that waits for nothing gives way first: the
// waiting link stays, and links.
void aWaitingLinkBesideACollectedOne(const QString& data)
{
    const ProxySetUp proxy(data);
    Program program(data, proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode(), proxy.publicOrigin).isEmpty());

    const ComputerBehindTheProxy home { http, proxy, "2001:db8:ffff::5" };
    const QJsonObject waiting = home.begin();
    const QString code = waiting.value(u"code"_s).toString();
    const QString token = home.formToken(code);
    ASSERT_FALSE(token.isEmpty());
    const QJsonObject other = home.begin();
    const QString otherCode = other.value(u"code"_s).toString();
    ASSERT_EQ(home.confirm(otherCode, home.formToken(otherCode)).status, 200);
    ASSERT_TRUE(home.connects(other));

    EXPECT_GT(strangersBeginFrom200Networks(http, proxy), 0) << "the share of other networks never filled";
    ASSERT_TRUE(program.logged("of 2001:db8:ffff::/48 gave way")) << "the home's network gave nothing up";

    EXPECT_EQ(home.confirm(code, token).status, 200) << "the home's waiting link was given away";
    EXPECT_TRUE(home.connects(waiting));
}

// A proxy's secret file that the group or others may write (0602, 0620):
// another user puts its own secret there before the start, and would pass
// for the proxy. The start is refused.
void proxySecretOthersMayWrite(const QString& data)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    QTemporaryDir folder;
    QFile::setPermissions(folder.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    const QString file = folder.filePath(u"secret"_s);
    const QByteArray theirs = "another user's secret, 0123456789";
    for (const auto mode : { QFileDevice::WriteOther, QFileDevice::WriteGroup }) {
        {
            QFile secret(file);
            ASSERT_TRUE(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
            secret.write("7c1f0e9a5b2d48c3a6e1f0b9d8c7a6e5\n");
        }
        // The other user writes as the group when the file is its group's,
        // else as others.
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, mode == QFileDevice::WriteGroup ? 65534 : 0), 0);
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | mode);
        QProcess other;
        ASSERT_TRUE(startAsAnotherUser(
            other, "import sys\nopen(sys.argv[1], 'w').write(sys.argv[2])\n", { file, QString::fromLatin1(theirs) }));
        ASSERT_TRUE(other.waitForFinished(30000));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        ASSERT_EQ(written.readAll(), theirs)
            << "the other user could not write " << (mode == QFileDevice::WriteOther ? "0602" : "0620");

        Started started({ QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, data,
            u"--public-url"_s, u"https://account.example"_s, u"--trusted-proxy-secret"_s, file });
        EXPECT_EQ(started.port, 0) << "it took another user's secret: " << started.output.toStdString();
        EXPECT_EQ(started.process.exitCode(), 2) << started.output.toStdString();
        EXPECT_TRUE(started.output.contains("writable by other users")) << started.output.toStdString();
    }
}

// Another user of this computer begins links through one of this
// computer's own addresses on its LAN, not loopback, just after the owner's
// other computer on that LAN pressed "Conectar este computador": it is a user
// of this computer all the same (the kernel names it), so it neither takes
// that computer's word nor fills its network's room, and the owner's other
// computer begins its link with the word. This fails when only loopback
// peers count as this computer: the other user's begins count as the LAN's
// network, its first takes the word, its tenth fills the room, and the
// owner's computer gets 429. IPv4 and IPv6 alike.
void anotherUserThroughThisComputersLanAddress(const QString& data)
{
    struct Lan {
        const char* listen;
        const char* ours;
        const char* theirs;
        const char* length;
    };
    for (const Lan& lan : { Lan { "0.0.0.0:0", "10.0.0.1", "10.0.0.7", "/24" },
             Lan { "[::]:0", "2001:db8::1", "2001:db8::7", "/64 nodad" } }) {
        SCOPED_TRACE(lan.listen);
        const QString folder = data + u'-' + QString::fromLatin1(lan.ours);
        const OtherComputers others;
        if (!others.up)
            GTEST_SKIP() << "network namespaces take root, ip, unshare and nsenter";
        {
            Program first(folder);
            ASSERT_FALSE(linkThroughPage(RawHttp(first.port), first.setupCode()).isEmpty());
        }
        const QString script = others.ip + u" link set lo up && "_s
            + others.joining({ QString::fromLatin1(lan.ours) + QString::fromLatin1(lan.length) },
                { QString::fromLatin1(lan.theirs) + QString::fromLatin1(lan.length) })
            + u" && exec \"$0\" \"$@\""_s;
        QProcess program;
        program.start(u"unshare"_s,
            { u"-n"_s, u"sh"_s, u"-c"_s, script, QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), u"--listen"_s,
                QString::fromLatin1(lan.listen), u"--data"_s, folder, u"--insecure-http"_s });
        const auto stop = qScopeGuard([&] {
            program.terminate();
            program.waitForFinished(5000);
        });
        QByteArray output;
        // The service's log is read while the clients run, so that it
        // never waits for its pipe.
        const auto meanwhile = [&](const std::function<bool()>& done) {
            return waitUntil(
                [&] {
                    output += program.readAllStandardError();
                    return done();
                },
                120000);
        };
        meanwhile([&] { return output.contains("API ") || program.state() == QProcess::NotRunning; });
        const auto banner = QRegularExpression(u"API http://\\S+:(\\d+) web"_s).match(QString::fromUtf8(output));
        const quint16 port = quint16(banner.captured(1).toUInt());
        ASSERT_NE(port, 0) << output.toStdString();
        // The owner's other computer, in its own network namespace.
        const auto fromTheOwnersComputer = [&](const QByteArray& text) {
            QByteArray reply;
            std::atomic<bool> done = false;
            std::thread there([&] {
                const auto finish = qScopeGuard([&] { done = true; });
                const int network = others.open();
                if (network >= 0 && ::setns(network, CLONE_NEWNET) == 0)
                    reply = exchangeFrom(lan.theirs, lan.ours, port, text);
                ::close(network);
            });
            meanwhile([&] { return done.load(); });
            there.join();
            return reply;
        };
        const Headers form { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(port) } };
        const QByteArray signedIn = fromTheOwnersComputer(request("POST", "/web/login", port, ownerSignIn, form));
        const auto cookie = QRegularExpression(u"Set-Cookie: ([^;]+);"_s).match(QString::fromLatin1(signedIn));
        ASSERT_TRUE(cookie.hasMatch()) << signedIn.toStdString();
        const QByteArray connected = fromTheOwnersComputer(request(
            "POST", "/web/connect", port, "here=1", form + Headers { { "Cookie", cookie.captured(1).toLatin1() } }));
        ASSERT_EQ(statusOf(connected), 200) << connected.toStdString();

        const char* stranger = R"py(
import http.client, sys
given = 0
for i in range(int(sys.argv[3])):
    connection = http.client.HTTPConnection(sys.argv[1], int(sys.argv[2]), timeout=60)
    connection.request("POST", "/api/device/begin", "{}", {"Content-Type": "application/json"})
    given += connection.getresponse().status == 200
    connection.close()
print(given, flush=True)
)py";
        QProcess other;
        other.start(u"nsenter"_s,
            { u"--net=/proc/%1/ns/net"_s.arg(program.processId()), u"/usr/bin/setpriv"_s, u"--reuid=65534"_s,
                u"--regid=65534"_s, u"--clear-groups"_s, u"/usr/bin/python3"_s, u"-c"_s, QString::fromUtf8(stranger),
                QString::fromLatin1(lan.ours), QString::number(port),
                QString::number(AccountStore::pendingLinksPerPrefix) });
        ASSERT_TRUE(meanwhile([&] { return other.state() == QProcess::NotRunning; })) << "the other user's client hung";
        ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
        EXPECT_GT(other.readAllStandardOutput().trimmed().toInt(), 0) << "the other user's begins were all refused";
        EXPECT_EQ(linkRows(folder, u"prefix NOT LIKE 'this computer%'"_s), 0)
            << "the other user's begins through the LAN address counted as that LAN's network";
        EXPECT_EQ(linkRows(folder, u"owner = 1 AND prefix NOT LIKE 'this computer%'"_s), 0)
            << "another user of this computer took the word of the owner's other computer";

        const QByteArray owners = fromTheOwnersComputer(request("POST", "/api/device/begin", port, "{}", json));
        EXPECT_EQ(statusOf(owners), 200) << "another user kept the owner's other computer out: "
                                         << owners.toStdString();
        const QString code = QJsonDocument::fromJson(bodyOf(owners)).object().value(u"code"_s).toString();
        EXPECT_EQ(linkRows(folder, u"code = ? AND owner = 1"_s, { code }), 1)
            << "the owner's other computer lost its word";
    }
}

// Another user (uid 65534) who waits for the service's loopback port: a
// bind() loop on 127.0.0.1:`port` (SO_REUSEADDR, as a squatter would), then
// "listening", then for each connection a line "got" with what it was sent,
// answered 401 (which would sign a careless client out).
const char* squatterScript = R"py(
import socket, sys, time
port = int(sys.argv[1])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
while True:
    try:
        s.bind(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.001)
s.listen(16)
print("listening", flush=True)
while True:
    c, _ = s.accept()
    c.settimeout(5)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            more = c.recv(65536)
            if not more:
                break
            data += more
    except OSError:
        pass
    print("got", repr(data), flush=True)
    try:
        c.sendall(b"HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                  b"Connection: close\r\n\r\n{}")
    except OSError:
        pass
    c.close()
)py";

// The service stops (SIGTERM, or SIGKILL as a crash) while another user
// loops on bind() at its loopback port, and the owner's application, linked
// and syncing, goes on: its next request and its refresh are not sent (the
// kernel names uid 65534 at the address), the session stays, and the
// sentence names the user; a signed-out application's next link opens no
// page there. Nothing at all reaches the other user. This fails when the
// application sends to whoever holds a loopback address: the access token,
// then on the 401 the refresh token go to the other user, and the
// application signs out.
void serviceStoppedUnderAnotherUsersBindLoop(const QString& data, bool crash)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user of this computer takes root (setpriv to uid 65534)";
    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const quint16 port = program.port;
    const QJsonObject linked = sessionThroughPage(RawHttp(port), program.setupCode());
    auto session = DesktopAccountSession::fromJson(linked);
    ASSERT_TRUE(session) << QJsonDocument(linked).toJson().toStdString();

    OwnersApplication owner(port);
    owner.client.setSession(*session);
    QSignalSpy expired(&owner.client, &AccountClient::sessionExpired);
    const auto call = [&](AccountClient& client) {
        std::optional<AccountReply> reply;
        client.request(u"/api/bootstrap"_s, {}, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 60000));
        return reply.value_or(AccountReply { AccountFailure::decodeError(u"no reply"_s), {} });
    };
    ASSERT_TRUE(call(owner.client).ok()) << "the linked application does not sync with its own service";

    QProcess squatter;
    squatter.start(u"/usr/bin/setpriv"_s,
        { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"/usr/bin/python3"_s, u"-c"_s,
            QString::fromUtf8(squatterScript), QString::number(port) });
    const auto stopSquatter = qScopeGuard([&] {
        squatter.kill();
        squatter.waitForFinished(5000);
    });
    ASSERT_TRUE(squatter.waitForStarted());
    if (crash)
        program.process.kill();
    else
        program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(30000));
    QByteArray heard;
    ASSERT_TRUE(waitUntil(
        [&] {
            heard += squatter.readAllStandardOutput();
            return heard.contains("listening");
        },
        30000))
        << "the other user never took the port: " << squatter.readAllStandardError().toStdString();

    const QString who = SocketOwner::nameOf(65534);
    const AccountReply synced = call(owner.client);
    ASSERT_TRUE(synced.failure);
    EXPECT_TRUE(synced.failure->isAccess(DesktopAccessError::unavailable)) << synced.failure->text.toStdString();
    EXPECT_TRUE(synced.failure->text.contains(u"\u201c"_s + who + u"\u201d"_s)) << synced.failure->text.toStdString();
    // A session due for its refresh: the refresh token stays here too.
    DesktopAccountSession due = *session;
    due.expiresAt = 0;
    owner.client.setSession(due);
    const AccountReply refreshed = call(owner.client);
    ASSERT_TRUE(refreshed.failure);
    EXPECT_TRUE(refreshed.failure->text.contains(who)) << refreshed.failure->text.toStdString();
    EXPECT_TRUE(owner.client.session()) << "the application signed out on the other user's word";
    EXPECT_EQ(expired.count(), 0);

    // The next link of an application signed out meanwhile.
    OwnersApplication later(port);
    later.link.connect();
    EXPECT_TRUE(waitUntil([&] { return !later.link.connecting(); }));
    EXPECT_TRUE(later.opened.isEmpty()) << later.opened.value(0).toString().toStdString();
    EXPECT_TRUE(later.link.message().contains(who)) << later.link.message().toStdString();

    heard += squatter.readAllStandardOutput();
    EXPECT_FALSE(heard.contains("got")) << "the other user was sent: " << heard.toStdString();
}

// The program in a network namespace of its own, made by `setup` (shell
// commands run there first, `ip` for `$IP`), with `arguments`; its port and
// what it said once it printed its address.
struct NamespacedProgram {
    NamespacedProgram(const QString& ip, const QString& setup, const QStringList& arguments)
    {
        QString script = setup;
        script.replace(u"$IP"_s, ip);
        process.start(u"unshare"_s,
            QStringList { u"-n"_s, u"sh"_s, u"-c"_s, script + u" && exec \"$0\" \"$@\""_s,
                QStringLiteral(KESTRAVIN_ACCOUNT_BINARY) }
                + arguments);
        waitUntil(
            [&] {
                output += process.readAllStandardError();
                return output.contains("API ") || process.state() == QProcess::NotRunning;
            },
            120000);
        static const QRegularExpression banner(u"(?:API|forwards to) http://\\S+:(\\d+)(?: web|\\))"_s);
        port = quint16(banner.match(QString::fromUtf8(output)).captured(1).toUInt());
    }
    ~NamespacedProgram()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    // `text` sent from `from` to `to` inside the program's namespace, as
    // exchangeFrom sends it; the service's log is read meanwhile.
    QByteArray exchange(const char* from, const char* to, const QByteArray& text)
    {
        QByteArray reply;
        std::atomic<bool> done = false;
        std::thread there([&] {
            const auto finish = qScopeGuard([&] { done = true; });
            const int network
                = ::open(QFile::encodeName(u"/proc/%1/ns/net"_s.arg(process.processId())).constData(), O_RDONLY);
            if (network >= 0 && ::setns(network, CLONE_NEWNET) == 0)
                reply = exchangeFrom(from, to, port, text);
            ::close(network);
        });
        waitUntil(
            [&] {
                output += process.readAllStandardError();
                return done.load();
            },
            120000);
        there.join();
        return reply;
    }

    QProcess process;
    QByteArray output;
    quint16 port = 0;
};

// A stranger on the LAN that takes as its source a link-local address the
// service's computer holds on another link (fe80::b of its second link),
// connecting to the service's LAN link-local address from the service's
// own port (where the kernel, asked for a socket that is not there, would
// answer with the service's listener, of the service's user), and from
// another port: it begins links and tries wrong
// passphrases for the owner's e-mail. None of it is this computer's: no
// row of this computer, and the owner's later link and sign-in from this
// computer are given. This fails when an address of this computer, compared
// without its interface, or a listener found for the peer, makes the
// stranger this computer (and from the service's port, its user): its rows
// fill the owner's, whose link gets 429.
void lanPeerFromAnotherLinksLinkLocalAddress(const QString& data)
{
    const OtherComputers others;
    if (!others.up)
        GTEST_SKIP() << "network namespaces take root, ip, unshare and nsenter";
    {
        Program first(data);
        ASSERT_FALSE(linkThroughPage(RawHttp(first.port), first.setupCode()).isEmpty());
    }
    NamespacedProgram program(others.ip,
        u"$IP link set lo up && "_s + others.joining({ u"fe80::a/64 nodad"_s }, { u"fe80::b/64 nodad"_s })
            + u" && $IP link add wb type veth peer name wc && $IP addr add fe80::b/64 dev wb nodad"
              " && $IP link set wb up && $IP link set wc up"_s,
        { u"--listen"_s, u"[::]:0"_s, u"--data"_s, data, u"--insecure-http"_s });
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    EXPECT_FALSE(program.output.contains("sock_diag"))
        << "the service's own listener on [::] was not found: " << program.output.toStdString();

    // From fe80::b on the LAN: `begins` link starts and `guesses` wrong
    // passphrases, each on a connection of its own from port `source` (0:
    // any). Prints the statuses.
    const char* stranger = R"py(
import socket, sys
port, source, begins, guesses = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
link = socket.if_nametoindex("vb")
def send(path, body, kind, extra=""):
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.settimeout(120)
    s.bind(("fe80::b", source, 0, link))
    s.connect(("fe80::a", port, 0, link))
    s.sendall(("POST %s HTTP/1.1\r\nHost: [fe80::a]:%d\r\nContent-Type: %s\r\n%sContent-Length: %d\r\n"
               "Connection: close\r\n\r\n%s" % (path, port, kind, extra, len(body), body)).encode())
    # Read to the end: the service closes first, so that this end keeps
    # no TIME_WAIT and its port can connect again at once.
    reply = b""
    while True:
        more = s.recv(65536)
        if not more:
            break
        reply += more
    s.close()
    return int(reply[9:12] or b"0")
statuses = []
for i in range(begins):
    statuses.append(send("/api/device/begin", "{}", "application/json"))
for i in range(guesses):
    statuses.append(send("/web/login", "email=ana%40example.com&passphrase=wrong" + str(i),
        "application/x-www-form-urlencoded", "Origin: http://[fe80::a]:%d\r\n" % port))
print(" ".join(map(str, statuses)), flush=True)
)py";
    const auto fromTheLan = [&](quint16 source, int begins, int guesses) {
        QProcess peer;
        peer.start(u"nsenter"_s,
            { u"--net=/proc/%1/ns/net"_s.arg(others.holder.processId()), u"/usr/bin/python3"_s, u"-c"_s,
                QString::fromUtf8(stranger), QString::number(program.port), QString::number(source),
                QString::number(begins), QString::number(guesses) });
        EXPECT_TRUE(waitUntil(
            [&] {
                program.output += program.process.readAllStandardError();
                return peer.state() == QProcess::NotRunning;
            },
            180000));
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        return QString::fromUtf8(peer.readAllStandardOutput().trimmed());
    };
    const QString fromItsPort = fromTheLan(program.port, int(AccountStore::pendingLinksPerPrefix), 3);
    EXPECT_TRUE(fromItsPort.startsWith(u"200"_s)) << "the stranger was refused outright: " << fromItsPort.toStdString();
    const QString fromAnother = fromTheLan(0, int(AccountStore::pendingLinksPerPrefix), 3);
    const QString strangersHere = u"state = 'pending' AND prefix LIKE 'this computer%'"_s;
    EXPECT_EQ(linkRows(data, strangersHere), 0)
        << "the stranger's begins counted as this computer's (from its port: " << fromItsPort.toStdString()
        << "; from another: " << fromAnother.toStdString() << ")";

    const Headers form { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin(program.port) } };
    const QByteArray owners
        = program.exchange("::1", "::1", request("POST", "/api/device/begin", program.port, "{}", json));
    EXPECT_EQ(statusOf(owners), 200) << "the owner's later link from this computer: " << owners.toStdString();
    const QByteArray signIn
        = program.exchange("::1", "::1", request("POST", "/web/login", program.port, ownerSignIn, form));
    EXPECT_EQ(statusOf(signIn), 200) << "the owner's sign-in from this computer: " << signIn.left(400).toStdString();
}

// Behind the proxy, in a namespace where the service's computer holds
// fe80::b on a second link and 10.0.0.1 and 2001:db8::1 there: a client the
// proxy names by fe80::b is a LAN's, never this computer (a link-local
// address is this computer's only on its own link, which a header does not
// say), so its ten begins leave the owner's link through the proxy from
// this computer its room; a client named by 10.0.0.1 or 2001:db8::1, this
// computer's own addresses beyond loopback, is this computer. This fails
// when the proxy path compares link-local addresses without their link
// (the stranger fills this computer's rows: the owner's link 429), and when
// it counts loopback alone as this computer.
void proxyNamesThisComputersOtherAddresses(const QString& data)
{
    const OtherComputers others;
    if (!others.up)
        GTEST_SKIP() << "network namespaces take root, ip, unshare and nsenter";
    {
        Program first(data);
        ASSERT_FALSE(linkThroughPage(RawHttp(first.port), first.setupCode()).isEmpty());
    }
    const ProxySetUp proxy(data);
    NamespacedProgram program(others.ip,
        u"$IP link set lo up && $IP link add wb type veth peer name wc && $IP addr add fe80::b/64 dev wb nodad"
        " && $IP addr add 10.0.0.1/24 dev wb && $IP addr add 2001:db8::1/64 dev wb nodad"
        " && $IP link set wb up && $IP link set wc up"_s,
        QStringList { u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, data } + proxy.options);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const auto beginFor = [&](const QByteArray& client) {
        return statusOf(program.exchange("127.0.0.1", "127.0.0.1",
            request("POST", "/api/device/begin", program.port, "{}", proxy.forwarding(client, json))));
    };
    for (int i = 0; i < AccountStore::pendingLinksPerPrefix; ++i)
        EXPECT_EQ(beginFor("fe80::b"), 200) << "the stranger's begin " << i;
    EXPECT_EQ(linkRows(data, u"state = 'pending' AND prefix LIKE 'this computer%'"_s), 0)
        << "a link-local address the proxy named passed for this computer";
    EXPECT_EQ(beginFor("127.0.0.1"), 200) << "the owner's link through the proxy from this computer";
    for (const QByteArray& own : { "10.0.0.1"_ba, "2001:db8::1"_ba }) {
        const qint64 before = linkRows(data, u"prefix = 'this computer'"_s);
        EXPECT_EQ(beginFor(own), 200) << own.toStdString();
        EXPECT_EQ(linkRows(data, u"prefix = 'this computer'"_s), before + 1)
            << own.toStdString() << ", this computer's own address, was not this computer";
    }
}

// One client on the LAN (10.0.0.7) that opens connections to the service
// at 10.0.0.1:`port` as fast as `threads` threads can, each asking for the
// account without a session (a 401 at once), until it is ended; prints
// "flooding" once its first answer came.
const char* lanFloodScript = R"py(
import socket, sys, threading
port, threads = int(sys.argv[1]), int(sys.argv[2])
started = threading.Event()
def flood():
    while True:
        try:
            s = socket.create_connection(("10.0.0.1", port), timeout=30, source_address=("10.0.0.7", 0))
            s.sendall(b"GET /api/bootstrap HTTP/1.1\r\nHost: 10.0.0.1\r\nConnection: close\r\n\r\n")
            while s.recv(65536):
                pass
            s.close()
            started.set()
        except OSError:
            pass
for i in range(threads):
    threading.Thread(target=flood, daemon=True).start()
started.wait()
print("flooding", flush=True)
threading.Event().wait()
)py";

// The owner's request time on a computer with `links` more network links
// (veth pairs, both ends up) while a LAN client floods the service with
// connections: the middle of 60 requests from this computer's loopback.
double ownersTimeUnderALanFlood(const QString& data, int links)
{
    const OtherComputers others;
    if (!others.up)
        return -1;
    QTemporaryFile batch;
    if (!batch.open())
        return -1;
    for (int i = 0; i < links; ++i)
        batch.write(u"link add m%1 type veth peer name n%1\nlink set m%1 up\nlink set n%1 up\n"_s.arg(i).toUtf8());
    batch.flush();
    NamespacedProgram program(others.ip,
        u"$IP link set lo up && "_s + others.joining({ u"10.0.0.1/24"_s }, { u"10.0.0.7/24"_s })
            + (links ? u" && $IP -batch "_s + batch.fileName() : QString()),
        { u"--listen"_s, u"0.0.0.0:0"_s, u"--data"_s, data, u"--insecure-http"_s });
    EXPECT_NE(program.port, 0) << program.output.toStdString();
    if (program.port == 0)
        return -1;
    QProcess flood;
    flood.start(u"nsenter"_s,
        { u"--net=/proc/%1/ns/net"_s.arg(others.holder.processId()), u"/usr/bin/python3"_s, u"-c"_s,
            QString::fromUtf8(lanFloodScript), QString::number(program.port), u"16"_s });
    const auto stop = qScopeGuard([&] {
        flood.kill();
        flood.waitForFinished(5000);
    });
    QByteArray said;
    EXPECT_TRUE(waitUntil(
        [&] {
            said += flood.readAllStandardOutput();
            program.output += program.process.readAllStandardError();
            return said.contains("flooding") || flood.state() == QProcess::NotRunning;
        },
        60000))
        << flood.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains("flooding")) << flood.readAllStandardError().toStdString();
    QList<double> times;
    const QByteArray asked = request("GET", "/api/bootstrap", program.port, {});
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer took;
        took.start();
        const QByteArray reply = program.exchange("127.0.0.1", "127.0.0.1", asked);
        times.append(double(took.nsecsElapsed()) / 1e6);
        EXPECT_EQ(statusOf(reply), 401) << reply.left(200).toStdString();
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// A computer with 500 more network links (a container host) answers the
// owner, while one LAN client floods it with connections, within a small
// factor of the time it takes with none, measured the same way at the same
// time. This fails when the service walks every interface's addresses for
// each connection from elsewhere: each LAN connection then costs the event
// loop a walk of all of them, and the owner waits behind them (30 times
// slower at 500 links).
void ownerUnderALanFloodOnAHostWithManyLinks(const QString& data)
{
    if (!OtherComputers().up)
        GTEST_SKIP() << "network namespaces take root, ip, unshare and nsenter";
    const double one = ownersTimeUnderALanFlood(data + u"-one"_s, 0);
    const double many = ownersTimeUnderALanFlood(data + u"-many"_s, 250);
    ASSERT_GT(one, 0);
    ASSERT_GT(many, 0);
    // The time of a request on the loopback of a namespace, measured beside
    // it, moves with the machine's load; the factor leaves room for that.
    EXPECT_LT(many, 4 * one + 1.0) << "the owner's request under the flood: " << many << " ms with 500 links, " << one
                                   << " ms with one";
    std::fprintf(stderr, "owner's request under a LAN flood: %.2f ms (one link), %.2f ms (500 more)\n", one, many);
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
    { "WrongPassphrasesForTheOwnersEmailFloodedFromElsewhere", strangersFloodTheOwnersEmailFromElsewhere },
    { "ForwardedForFromAnotherLocalUserUnderTheProxySetUp", forwardedForFromAnotherLocalUser },
    { "FiveIPv6NetworksAndASixthThatLinks", ipv6NetworksLeaveRoomForAnotherComputer },
    { "CancelFloodFromSixtyNetworks", cancelledLinksStayBounded },
    { "LostRefreshReplyRetried", lostRefreshReplyRetried },
    { "WrongPassphrasesForTheOwnersEmailFromAnotherLocalUser", anotherLocalUserFloodsTheOwnersEmail },
    { "OneGuessEachFromThirtyFreshNetworks", oneGuessEachFromManyFreshNetworks },
    { "BeginsFromTwoHundredNetworksWithTheOwnersLinkWaiting", beginFloodKeepsTheOwnersWaitingLink },
    { "LocalhostWithAnotherUserOnTheOtherFamily", localhostWithAnotherUserOnTheOtherFamily },
    { "StolenRefreshTokenAfterTheOwnersUse", stolenRefreshTokenAfterTheOwnersUse },
    { "StolenRefreshTokenFromElsewhereBeforeTheOwnersUse", stolenRefreshTokenFromElsewhereBeforeTheOwnersUse },
    { "WrongSetupCodesFromAnotherUserOnTheOwnersLink", anotherUsersWrongSetupCodesOnTheOwnersLink },
    { "ProxySecretOfTheGroupOrAnotherUser", proxySecretOfTheGroupOrAnotherUser },
    { "CancelsOfTheOwnersLinkWithoutItsSecret", cancelsOfTheOwnersLinkWithoutItsSecret },
    { "BeginsFloodedByAnotherLocalUser", anotherLocalUsersBeginFlood },
    { "LaterLinkCancelledByAnotherLocalUser", anotherUserCancelsALaterLink },
    { "PageFileReplacedInAnOpenCacheFolder", anotherUserReplacesThePageFileInAnOpenCacheFolder },
    { "LocalhostWhereTheHostsFileLeavesOutIPv6", localhostWhereTheHostsFileLeavesOutIPv6 },
    { "ApplicationAtLocalhostWithAnotherUserOnIPv6", applicationAtLocalhostWithAnotherUserOnIPv6 },
    { "ApplicationAtLocalhostWithTheServiceOnIPv6Alone", applicationAtLocalhostWithTheServiceOnIPv6Alone },
    { "LaterLinkWithoutARuntimeFolderAfterAStartUnderUmask002",
        [](const QString& data) { laterLinkWithoutARuntimeFolder(data, false); } },
    { "LaterLinkWithoutAnyPrivateFolder", [](const QString& data) { laterLinkWithoutARuntimeFolder(data, true); } },
    { "AnotherUsersBeginsAndVouchBesideTheOwners", anotherUsersBeginsAndVouchBesideTheOwners },
    { "AWaitingLinkBesideACollectedOneOfItsNetwork", aWaitingLinkBesideACollectedOne },
    { "ProxySecretFileOthersMayWrite", proxySecretOthersMayWrite },
    { "BeginsOfAnotherUserThroughThisComputersLanAddress", anotherUserThroughThisComputersLanAddress },
    { "ServiceStoppedUnderAnotherUsersBindLoop",
        [](const QString& data) { serviceStoppedUnderAnotherUsersBindLoop(data, false); } },
    { "ServiceKilledUnderAnotherUsersBindLoop",
        [](const QString& data) { serviceStoppedUnderAnotherUsersBindLoop(data, true); } },
    { "LanPeerFromAnotherLinksLinkLocalAddress", lanPeerFromAnotherLinksLinkLocalAddress },
    { "ProxyNamesThisComputersOtherAddresses", proxyNamesThisComputersOtherAddresses },
    { "OwnerUnderALanFloodOnAHostWithManyLinks", ownerUnderALanFloodOnAHostWithManyLinks },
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
} // namespace kestravin::test
