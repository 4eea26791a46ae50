// The kestravin-account program as other computers reach it: over HTTPS with
// its own certificate, behind a TLS-terminating proxy, never in plain http off
// loopback unless told; and zone names that are paths refused at once.

#include "ProgramFixture.h"
#include "SameRunBound.h"
#include "TestCertificate.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

const QList<std::pair<QByteArray, QByteArray>> json { { "Content-Type", "application/json" } };

// A reverse proxy of a few lines: it ends TLS with the test's certificate on a
// loopback port it prints, reads the port of the service from its input, and
// forwards each connection there, adding the address it "took the request
// from" (the third argument) to X-Forwarded-For as proxies do.
constexpr const char* proxyScript = R"(
import socket, ssl, sys, threading
cert, key, client = sys.argv[1:4]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
backend = int(sys.stdin.readline())
def pipe(source, target):
    try:
        while data := source.recv(65536):
            target.sendall(data)
    except OSError:
        pass
    for end in (source, target):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def serve(raw):
    try:
        tls = context.wrap_socket(raw, server_side=True)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = tls.recv(65536)
            if not chunk:
                return
            head += chunk
        top, rest = head.split(b"\r\n\r\n", 1)
        lines = top.split(b"\r\n")
        for i, line in enumerate(lines):
            if line.lower().startswith(b"x-forwarded-for:"):
                lines[i] = line + b", " + client.encode()
                break
        else:
            lines.append(b"X-Forwarded-For: " + client.encode())
        upstream = socket.create_connection(("127.0.0.1", backend))
        upstream.sendall(b"\r\n".join(lines) + b"\r\n\r\n" + rest)
        threading.Thread(target=pipe, args=(upstream, tls), daemon=True).start()
        pipe(tls, upstream)
    except (OSError, ssl.SSLError):
        pass
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
)";

struct Proxy {
    Proxy(const TestCertificate& certificate, const QString& client)
    {
        process.start(u"python3"_s,
            { u"-c"_s, QString::fromUtf8(proxyScript), certificate.certificateFile, certificate.keyFile, client });
        // The interpreter may take a while to start on a busy machine.
        waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 30000);
        port = quint16(process.readLine().trimmed().toUInt());
    }
    ~Proxy()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    void forwardTo(quint16 service)
    {
        process.write(QByteArray::number(service) + '\n');
        process.waitForBytesWritten(2000);
    }

    QProcess process;
    quint16 port = 0;
};

// Skips the test where openssl or python3 is missing; else the certificate.
std::optional<TestCertificate> certificateIn(const QTemporaryDir& dir)
{
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
        return std::nullopt;
    return makeTestCertificate(dir.path());
}

TEST(ProgramTransportTest, ServesHttpsWithItsCertificateAndASecureHostOnlyCookie)
{
    QTemporaryDir dir;
    const auto certificate = certificateIn(dir);
    if (!certificate)
        GTEST_SKIP() << "no openssl command to make a certificate";
    Program program(dir.filePath(u"data"_s),
        { u"--tls-cert"_s, certificate->certificateFile, u"--tls-key"_s, certificate->keyFile });
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    EXPECT_TRUE(program.output.contains("API https://127.0.0.1:")) << program.output.toStdString();

    // The link end to end: the address handed out is https, and the form
    // posted from the page's https origin is the person's.
    const RawHttp https(program.port, certificate->chain);
    const QJsonObject begun = https.send("POST", u"/api/device/begin"_s, "{}", json).json();
    EXPECT_TRUE(
        begun.value(u"webURL"_s).toString().startsWith(u"https://127.0.0.1:%1/web/link?code="_s.arg(program.port)))
        << begun.value(u"webURL"_s).toString().toStdString();
    const QByteArray origin = "https://127.0.0.1:" + QByteArray::number(program.port);
    const QString token = linkThroughPage(https, program.setupCode(), origin);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(
        https.send("GET", u"/api/bootstrap"_s, {}, { { "Authorization", "Bearer " + token.toUtf8() } }).status, 200);

    const HttpReply signedIn
        = https.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=correct%20horse%20battery",
            { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin } });
    ASSERT_EQ(signedIn.status, 200);
    // Browsers come back only over https, to the pages and the API alike.
    EXPECT_EQ(signedIn.header("Strict-Transport-Security"), "max-age=31536000");
    EXPECT_EQ(https.send("GET", u"/api/bootstrap"_s).header("Strict-Transport-Security"), "max-age=31536000");
    const QByteArray cookie = signedIn.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("__Host-kestravin_web=")) << cookie.constData();
    for (const char* attribute : { "Secure", "HttpOnly", "SameSite=Strict", "Path=/;" })
        EXPECT_TRUE(cookie.contains(attribute)) << cookie.constData();
    const QByteArray sent = cookie.left(cookie.indexOf(';'));
    EXPECT_TRUE(https.send("GET", u"/web"_s, {}, { { "Cookie", sent } }).body.contains("Ana"));
    // The page's controls take that cookie: "Desconectar os outros" ends the
    // computer's session.
    const HttpReply others = https.send("POST", u"/web/disconnect"_s, "all=1",
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin }, { "Cookie", sent } });
    EXPECT_EQ(others.status, 200) << others.body.toStdString();
    EXPECT_TRUE(others.body.contains("Todos os outros foram desconectados"));
    EXPECT_EQ(
        https.send("GET", u"/api/bootstrap"_s, {}, { { "Authorization", "Bearer " + token.toUtf8() } }).status, 401);

    // Plain http on the TLS port gets no HTTP answer, and no one is locked
    // out by it.
    EXPECT_EQ(RawHttp(program.port).send("GET", u"/api/bootstrap"_s).status, 0);
    EXPECT_EQ(https.send("GET", u"/api/bootstrap"_s).status, 401);
}

TEST(ProgramTransportTest, BehindATlsProxyThePublicAddressAndTheForwardedClientAreUsed)
{
    QTemporaryDir dir;
    const auto certificate = certificateIn(dir);
    if (!certificate || QStandardPaths::findExecutable(u"python3"_s).isEmpty())
        GTEST_SKIP() << "no openssl or python3 for the proxy";
    Proxy proxy(*certificate, u"198.51.100.7"_s);
    ASSERT_NE(proxy.port, 0) << proxy.process.readAllStandardError().toStdString();
    const QByteArray publicOrigin = "https://account.example:" + QByteArray::number(proxy.port);
    Program program(dir.filePath(u"data"_s), { u"--public-url"_s, QString::fromLatin1(publicOrigin) });
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    EXPECT_TRUE(program.output.contains("API " + publicOrigin + " web " + publicOrigin + "/web"))
        << program.output.toStdString();
    proxy.forwardTo(program.port);

    // Through the proxy, as a browser that reached account.example does.
    const RawHttp https(proxy.port, certificate->chain);
    const QList<std::pair<QByteArray, QByteArray>> named {
        { "Host", "account.example:" + QByteArray::number(proxy.port) }, { "Content-Type", "application/json" }
    };
    const QJsonObject begun = https.send("POST", u"/api/device/begin"_s, "{}", named).json();
    EXPECT_EQ(begun.value(u"webURL"_s).toString(),
        QString::fromLatin1(publicOrigin) + u"/web/link?code="_s + begun.value(u"code"_s).toString());

    struct Case {
        const char* what;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int status;
    };
    const QByteArray form = "code=x&token=y&action=cancel";
    const Case cases[] = {
        { "another site's Host", { { "Host", "evil.example" } }, 400 },
        { "the service's own loopback origin", { { "Origin", "http://127.0.0.1:" + QByteArray::number(program.port) } },
            403 },
        { "the public origin over http", { { "Origin", "http://account.example:" + QByteArray::number(proxy.port) } },
            403 },
        { "the public origin", { { "Origin", publicOrigin } }, 404 }, // read, and the code is unknown
    };
    for (const Case& c : cases) {
        QList<std::pair<QByteArray, QByteArray>> headers = c.headers;
        headers.emplaceBack("Content-Type", "application/x-www-form-urlencoded");
        EXPECT_EQ(https.send("POST", u"/web/link"_s, form, headers).status, c.status) << c.what;
    }

    // The link confirmed through the proxy: the client is the address the
    // proxy names last, not what the client itself claimed before it.
    const QString token = linkThroughPage(https, program.setupCode(), publicOrigin);
    EXPECT_FALSE(token.isEmpty());
    EXPECT_TRUE(program.logged("link confirmed from 198.51.100.7")) << program.output.toStdString();
    const QList<std::pair<QByteArray, QByteArray>> fromPage { { "Content-Type", "application/x-www-form-urlencoded" },
        { "Origin", publicOrigin } };
    // A failed sign-in counts against the same address.
    QList<std::pair<QByteArray, QByteArray>> claiming = fromPage;
    claiming.emplaceBack("X-Forwarded-For", "203.0.113.66");
    EXPECT_EQ(https.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=wrong%20one%20entirely", claiming)
                  .status,
        401);
    EXPECT_TRUE(program.logged("sign-in refused from 198.51.100.7: account page")) << program.output.toStdString();
    EXPECT_FALSE(program.output.contains("203.0.113.66"));

    const HttpReply signedIn
        = https.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=correct%20horse%20battery", fromPage);
    const QByteArray cookie = signedIn.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("__Host-kestravin_web=")) << signedIn.head.toStdString();
    EXPECT_TRUE(cookie.contains("; Secure"));
    // The account page's controls behind the proxy: its cookie and the public
    // origin are the page's own.
    QList<std::pair<QByteArray, QByteArray>> signedInPage = fromPage;
    signedInPage.emplaceBack("Cookie", cookie.left(cookie.indexOf(';')));
    const HttpReply others = https.send("POST", u"/web/disconnect"_s, "all=1", signedInPage);
    EXPECT_EQ(others.status, 200) << others.body.toStdString();
    EXPECT_EQ(
        https.send("GET", u"/api/bootstrap"_s, {}, { { "Authorization", "Bearer " + token.toUtf8() } }).status, 401);
}

// Where plain http would leave this computer the program does not start; the
// addresses below are not this computer's, so a start that passes the check
// ends at "cannot listen" without ever answering anyone.
TEST(ProgramTransportTest, PlainHttpOffLoopbackIsRefusedAtStartUnlessAsked)
{
    QTemporaryDir dir;
    const auto certificate = certificateIn(dir);
    if (!certificate)
        GTEST_SKIP() << "no openssl command to make a certificate";
    const QString data = dir.filePath(u"data"_s);
    const QStringList tls { u"--tls-cert"_s, certificate->certificateFile, u"--tls-key"_s, certificate->keyFile };
    // Proxy secrets: one every user can read, one too short to keep.
    const auto secretFile = [&](const QString& name, const QByteArray& text, QFileDevice::Permissions mode) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(text);
        file.setPermissions(mode);
        return file.fileName();
    };
    const QString everyones = secretFile(u"everyones"_s, "7c1f0e9a5b2d48c3a6e1f0b9d8c7a6e5",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QString shortOne = secretFile(u"short"_s, "secret", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList behindProxy { u"--public-url"_s, u"https://account.example"_s, u"--trusted-proxy-secret"_s };
    struct Case {
        const char* what;
        QStringList options;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        { "plain http", { u"--listen"_s, u"192.0.2.1:0"_s }, 2, "--tls-cert FILE --tls-key FILE" },
        { "plain http on all addresses", { u"--listen"_s, u"0.0.0.0:0"_s }, 2, "--public-url" },
        { "asked for", { u"--listen"_s, u"192.0.2.1:0"_s, u"--insecure-http"_s }, 1, "cannot listen" },
        { "with TLS", QStringList { u"--listen"_s, u"192.0.2.1:0"_s } + tls, 1, "cannot listen" },
        { "behind a proxy, asked for",
            { u"--listen"_s, u"192.0.2.1:0"_s, u"--public-url"_s, u"https://account.example"_s, u"--insecure-http"_s },
            1, "cross the network in clear" },
        { "a trusted proxy that is no address", { u"--trusted-proxy"_s, u"proxy.example"_s }, 2, "--trusted-proxy" },
        { "a certificate without its key", { u"--tls-cert"_s, certificate->certificateFile }, 2, "go together" },
        { "a key that is not one",
            { u"--tls-cert"_s, certificate->certificateFile, u"--tls-key"_s, certificate->certificateFile }, 2,
            "cannot serve HTTPS" },
        { "a public address in http", { u"--public-url"_s, u"http://account.example"_s }, 2, "--public-url needs" },
        { "a public address with a path", { u"--public-url"_s, u"https://account.example/kestravin"_s }, 2,
            "--public-url needs" },
        { "a proxy secret every user reads", behindProxy + QStringList { everyones }, 2, "readable by other users" },
        { "a proxy secret too short", behindProxy + QStringList { shortOne }, 2, "at least 16 characters" },
        { "a proxy secret without a proxy", { u"--trusted-proxy-secret"_s, shortOne }, 2, "give --public-url" },
    };
    for (const Case& c : cases) {
        QProcess program;
        program.start(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), QStringList { u"--data"_s, data } + c.options);
        ASSERT_TRUE(program.waitForFinished(10000)) << c.what;
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.what;
        const QByteArray said = program.readAllStandardError();
        EXPECT_TRUE(said.contains(c.said)) << c.what << ": " << said.toStdString();
        EXPECT_FALSE(said.contains(" API ")) << c.what;
    }
}

// A zone name that is a path is refused before anything is made of it: on
// every request that names one, in the settings, and at a link's poll; as
// fast as a request with a real zone is answered in this run (a read of
// /dev/ptmx would never end).
TEST(ProgramTransportTest, ZoneNamesThatArePathsAreRefusedAtOnce)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QString token = linkThroughPage(http, program.setupCode());
    ASSERT_FALSE(token.isEmpty());
    const QByteArray bearer = "Bearer " + token.toUtf8();
    const QByteArray ptmx = "../../../../dev/ptmx";
    BrowserSettings zoned;
    zoned.onboarded = true;
    zoned.timezone = QString::fromLatin1(ptmx);
    const QByteArray settings = AccountBodies::settingsUpdate({ zoned, 0 });

    struct Case {
        const char* what;
        QByteArray method;
        QString path;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // What the log says of a body refused as a whole; else the reply
        // names the zone.
        const char* logged = nullptr;
    };
    // Each refusal names the zone, so it is not some other part of the body.
    const Case cases[] = {
        { "X-Timezone of a sync", "GET", u"/api/bootstrap"_s, {},
            { { "Authorization", bearer }, { "X-Timezone", ptmx } } },
        { "X-Timezone of a poll", "POST", u"/api/device/poll"_s, R"({"secret":"x"})",
            { { "Content-Type", "application/json" }, { "X-Timezone", ptmx } } },
        { "X-Timezone of a file name", "GET", u"/api/bootstrap"_s, {},
            { { "Authorization", bearer }, { "X-Timezone", "zone.tab" } } },
        { "the settings' zone", "PUT", u"/api/settings"_s, settings,
            { { "Authorization", bearer }, { "Content-Type", "application/json" } },
            "refused body: key \"timezone\" is not a time zone name" },
    };
    const qint64 realZoneNs = test::fastestRunNs([&] {
        EXPECT_EQ(http.send("GET", u"/api/bootstrap"_s, {},
                          { { "Authorization", bearer }, { "X-Timezone", "America/Sao_Paulo" } })
                      .status,
            200);
    });
    for (const Case& c : cases) {
        HttpReply reply;
        const qint64 tookNs = test::fastestRunNs([&] { reply = http.send(c.method, c.path, c.body, c.headers); });
        EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body.toStdString();
        EXPECT_LT(tookNs, test::likeBaselineNs(realZoneNs)) << c.what << "; a real zone took " << realZoneNs << " ns";
        if (c.logged)
            EXPECT_TRUE(program.logged(c.logged)) << c.what << ": " << program.output.toStdString();
        else
            EXPECT_TRUE(reply.error().contains(u"uso horário"_s)) << c.what << ": " << reply.body.toStdString();
    }
    // A real zone is still read.
    EXPECT_EQ(http.send("GET", u"/api/bootstrap"_s, {},
                      { { "Authorization", bearer }, { "X-Timezone", "America/Sao_Paulo" } })
                  .status,
        200);
}

} // namespace
} // namespace kestravin::test
