// The first link's page file through the real programs: the real application
// on a desktop of the test's own (a session bus, the accessibility bus, Xvfb
// with openbox), the real account service on a free loopback port, and an
// xdg-open of the test's that writes down what it was asked to open. The
// application is driven over AT-SPI, as a screen-reader user would press
// "Entrar ou criar conta" on the welcome.
//
// The page file holds the link's page key, which stands for the setup code:
// it must not outlive the application (quit over D-Bus, SIGTERM; a run killed
// outright leaves it to the next start), nor may its link still be confirmed
// at the service once the application has ended, must not go where the link code
// reaches a command line when the session names no runtime folder, and
// nothing goes to `localhost`, which may be another user's listener: the
// application names the literal address to write instead. Nothing goes to
// another user who took the service's address after it stopped either, and
// that user's answers do not sign the application out.
#include "AccessibleSession.h"
#include "AtspiWalker.h"
#include "EndToEndProcesses.h"
#include "EventLoop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::AccessibleSession;
using test::AtspiWalker;
using test::dieWithTheTest;
using test::startUnlockedKeyring;
using test::waitUntil;

// Waits are event-driven; these only bound them, for a sanitized start on a
// busy two-core machine.
constexpr int startMs = 180000;
constexpr int stepMs = 60000;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, stepMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The account service on a free loopback port with a data folder of its own;
// the account is not created yet, so it keeps a setup code.
class AccountService {
public:
    // `port` 0: a free one; else the port it held before a stop.
    bool start(QString* error, int port = 0)
    {
        m_log.clear();
        m_process.setProgram(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY));
        m_process.setArguments({ u"--listen"_s, u"127.0.0.1:%1"_s.arg(port), u"--data"_s, m_data.path() });
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        dieWithTheTest(m_process);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += m_process.readAll(); });
        m_process.start();
        static const QRegularExpression ready(uR"(API http://127\.0\.0\.1:(\d+) )"_s);
        QRegularExpressionMatch match;
        waitUntil(
            [&] {
                match = ready.match(QString::fromUtf8(m_log));
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            stepMs);
        if (!match.hasMatch()) {
            *error = u"the account service did not start: "_s + QString::fromUtf8(m_log);
            return false;
        }
        m_port = match.captured(1).toInt();
        return true;
    }
    ~AccountService() { endProcess(m_process); }

    // SIGTERM, as a stop of its unit sends, or SIGKILL; whether it ended.
    bool stop(bool kill)
    {
        if (kill) {
            m_process.kill();
            m_process.waitForFinished(stepMs);
        }
        endProcess(m_process);
        return m_process.state() == QProcess::NotRunning;
    }
    const QByteArray& log() const { return m_log; }
    int port() const { return m_port; }
    QString setupCode() const { return QString::fromLatin1(readFile(m_data.filePath(u"setup-code"_s)).trimmed()); }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_log;
    int m_port = 0;
};

// A loopback relay in front of the service that keeps what the service
// answered: the application's poll secret lives only in its memory and in
// the start's reply.
class Relay : public QTcpServer {
public:
    explicit Relay(int target) : m_target(quint16(target)) { listen(QHostAddress::LocalHost, 0); }

    // The poll secret of the last link the service began.
    QString lastSecret() const
    {
        static const QRegularExpression secret(uR"re("secret"\s*:\s*"([^"]+)")re"_s);
        QString last;
        for (auto it = secret.globalMatch(QString::fromUtf8(m_answered)); it.hasNext();)
            last = it.next().captured(1);
        return last;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        auto* service = new QTcpSocket(this);
        service->connectToHost(QHostAddress::LocalHost, m_target);
        if (!service->waitForConnected(stepMs)) {
            client->abort();
            return;
        }
        const auto toService = [client, service] { service->write(client->readAll()); };
        QObject::connect(client, &QTcpSocket::readyRead, service, toService);
        QObject::connect(service, &QTcpSocket::readyRead, client, [this, client, service] {
            const QByteArray answer = service->readAll();
            m_answered += answer;
            client->write(answer);
        });
        QObject::connect(client, &QTcpSocket::disconnected, service, &QTcpSocket::disconnectFromHost);
        QObject::connect(service, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        toService();
    }

private:
    quint16 m_target;
    QByteArray m_answered;
};

// Another user of the computer (65534) waiting to take the service's
// loopback address: its socket is made as that user, bound to the address
// as soon as the service lets it go, and it answers 401 to everything, as
// a squatter that wants the refresh token too would. It keeps every byte.
class Squatter : public QTcpServer {
public:
    // Whether the socket could be made as the other user (root only).
    bool prepare()
    {
        if (::geteuid() != 0 || ::seteuid(65534) != 0)
            return false;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool back = ::seteuid(0) == 0;
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        return back && m_fd >= 0;
    }
    // Binds 127.0.0.1:`port` the moment it is free.
    bool take(int port)
    {
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons(quint16(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound
            = waitUntil([&] { return ::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0; }, stepMs);
        if (!bound || ::listen(m_fd, 16) != 0 || !setSocketDescriptor(m_fd))
            return false;
        m_fd = -1;
        return true;
    }
    ~Squatter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int connections = 0;
    QByteArray received;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] {
            received += client->readAll();
            if (received.contains("\r\n\r\n"))
                client->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
        });
    }

private:
    int m_fd = -1;
};

// One request to the service on `port`, and its reply's status and body.
// `origin`: the page's, as a browser sends it with a form.
std::pair<int, QByteArray> post(
    int port, const QByteArray& path, const QByteArray& type, const QByteArray& body, const QByteArray& origin = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(stepMs))
        return { 0, {} };
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    socket.write("POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " + type
        + (origin.isEmpty() ? QByteArray() : "\r\nOrigin: " + origin)
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray reply;
    while (socket.waitForReadyRead(stepMs))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype end = reply.indexOf("\r\n\r\n");
    return { reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0, end < 0 ? QByteArray() : reply.mid(end + 4) };
}

// How the application is started.
struct Start {
    // The session names its runtime folder (XDG_RUNTIME_DIR).
    bool runtimeFolder = true;
    // The service's address as the person gave it: its literal address or
    // the name localhost.
    QString host = u"127.0.0.1"_s;
    // The application reaches the service through the relay.
    bool relayed = false;
};

// One person's desktop and home, and the application on them.
class LinkPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_session.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_account.start(&error)) << error.toStdString();
        ASSERT_FALSE(m_account.setupCode().isEmpty());
        for (const QString& folder : { u"home"_s, u"runtime"_s, u"bin"_s })
            ASSERT_TRUE(QDir(m_root.path()).mkpath(folder));
        ::chmod(QFile::encodeName(path(u"runtime"_s)).constData(), 0700);
        // The desktop's opener writes down each address, one a line.
        QFile opener(path(u"bin/xdg-open"_s));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(u"#!/bin/sh\nprintf '%s\\n' \"$*\" >>'%1'\n"_s.arg(path(u"opened"_s)).toUtf8());
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_walker = std::make_unique<AtspiWalker>(m_session.accessibilityBusAddress());
        QObject::connect(&m_app, &QProcess::readyRead, [this] { m_log += m_app.readAll(); });
    }

    void TearDown() override
    {
        endProcess(m_app);
        endProcess(m_keyring);
        if (HasFailure())
            std::fprintf(stderr, "kestravin's log:\n%s\n", m_log.constData());
    }

    // Starts the application as scripts/run does, with the service's setup
    // code in its environment.
    void startApplication(const Start& start = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home());
        environment.insert(u"XDG_CONFIG_HOME"_s, home() + u"/.config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home() + u"/.local/share"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home() + u"/.cache"_s);
        environment.insert(u"XDG_STATE_HOME"_s, home() + u"/.local/state"_s);
        if (start.runtimeFolder)
            environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        else
            environment.remove(u"XDG_RUNTIME_DIR"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_session.sessionBusAddress());
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
        environment.insert(u"DISPLAY"_s, m_session.displayName());
        environment.remove(u"WAYLAND_DISPLAY"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        environment.insert(u"QT_LOGGING_RULES"_s, u"com.kestravin.*.info=true"_s);
        environment.insert(u"KESTRAVIN_REDUCE_MOTION"_s, u"1"_s);
        if (start.relayed && !m_relay)
            m_relay = std::make_unique<Relay>(m_account.port());
        const QString base
            = u"http://%1:%2"_s.arg(start.host).arg(start.relayed ? m_relay->serverPort() : m_account.port());
        environment.insert(u"KESTRAVIN_API_URL"_s, base);
        environment.insert(u"KESTRAVIN_WEB_URL"_s, base + u"/web"_s);
        environment.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
        environment.insert(u"KESTRAVIN_ACCOUNT_SETUP_CODE"_s, m_account.setupCode());
        environment.insert(u"PATH"_s, path(u"bin"_s) + u':' + environment.value(u"PATH"_s));
        // xcb loads its keymap through libxkbcommon-x11, which strndup()s
        // atom names that X hands over without a terminating NUL.
        environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":intercept_strndup=0"_s);
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        dieWithTheTest(m_app);
        m_app.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
        ASSERT_TRUE(m_app.waitForStarted(stepMs));
        m_walker->follow(m_app.processId());
    }

    // "Entrar ou criar conta" on the welcome, and the address the desktop
    // was asked to open for the link.
    QString beginLink()
    {
        const qsizetype before = opened().size();
        const auto tree = m_walker->windowContaining(u"Entrar ou criar conta"_s, startMs);
        const auto button = AtspiWalker::find(tree, u"Entrar ou criar conta"_s, u"push button"_s);
        if (!button) {
            ADD_FAILURE() << "the welcome did not show" << (m_app.state() == QProcess::Running ? "" : ": it ended");
            return {};
        }
        EXPECT_TRUE(m_walker->doAction(*button, u"Press"_s));
        if (!waitUntil([&] { return opened().size() > before; }, stepMs)) {
            ADD_FAILURE() << "nothing was opened for the link";
            return {};
        }
        return opened().constLast();
    }

    // Ends the application; whether it ended by itself with success.
    bool ended()
    {
        if (!waitUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepMs)) {
            m_app.kill();
            m_app.waitForFinished(5000);
            return false;
        }
        return m_app.exitStatus() == QProcess::NormalExit && m_app.exitCode() == 0;
    }

    // A keyring of this desktop's own, unlocked, to keep a linked session in.
    bool startKeyring()
    {
        startUnlockedKeyring(m_keyring, m_session.sessionBusAddress(), home(), path(u"runtime"_s));
        QDBusConnection bus = QDBusConnection::connectToBus(m_session.sessionBusAddress(), u"link-page-keyring"_s);
        const bool up = waitUntil(
            [&] { return bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s).value(); }, stepMs);
        QDBusConnection::disconnectFromBus(u"link-page-keyring"_s);
        return up;
    }

    QStringList opened() const
    {
        return QString::fromLocal8Bit(readFile(path(u"opened"_s))).split(u'\n', Qt::SkipEmptyParts);
    }
    QString home() const { return path(u"home"_s); }
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    QTemporaryDir m_root;
    AccessibleSession m_session;
    AccountService m_account;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<AtspiWalker> m_walker;
    QProcess m_app;
    QProcess m_keyring;
    QByteArray m_log;
};

// The link code of a page file (its form's hidden field).
QString codeOf(const QString& pageFile)
{
    static const QRegularExpression code(uR"re(name="code" value="([^"]+)")re"_s);
    return code.match(QString::fromUtf8(readFile(pageFile))).captured(1);
}

// The page file's hidden field `name`.
QByteArray fieldOf(const QByteArray& page, const QString& name)
{
    const QRegularExpression field(uR"re(name="%1" value="([^"]+)")re"_s.arg(name));
    return field.match(QString::fromUtf8(page)).captured(1).toUtf8();
}

// The page file of a link waiting when the application ends goes with it,
// and its link is cancelled at the service: "Sair" and Quit over D-Bus end
// the event loop as SIGTERM does, and the stop steps cancel the link. Its
// code then confirms nothing, even with the key the page file held, and its
// poll says it was cancelled. A run killed outright cannot: the next start
// removes what it left, and the link waits at the service until it expires.
TEST_F(LinkPageTest, ThePageFileGoesWithTheApplication)
{
    enum class Ending { quitOverDBus, sigterm, sigkill };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        { "Quit over D-Bus", Ending::quitOverDBus },
        { "SIGTERM", Ending::sigterm },
        { "SIGKILL, then the next start", Ending::sigkill },
    };
    QDBusConnection bus = QDBusConnection::connectToBus(m_session.sessionBusAddress(), u"link-page-test"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startApplication({ .relayed = true });
        const QUrl page(beginLink());
        ASSERT_TRUE(page.isLocalFile()) << page.toString().toStdString();
        const QString file = page.toLocalFile();
        ASSERT_TRUE(file.startsWith(path(u"runtime/kestravin/link-"_s))) << file.toStdString();
        ASSERT_TRUE(QFile::exists(file));
        // What the page file posts, and the poll the application makes,
        // straight to the service once the application has ended.
        const QByteArray pageFile = readFile(file);
        const QByteArray opening = "code=" + fieldOf(pageFile, u"code"_s) + "&key=" + fieldOf(pageFile, u"key"_s)
            + "&action=open&install=" + fieldOf(pageFile, u"install"_s);
        const QByteArray polling = R"({"secret":")" + m_relay->lastSecret().toUtf8() + R"("})";
        ASSERT_FALSE(m_relay->lastSecret().isEmpty());
        const auto expectCancelled = [&] {
            const auto opened = post(m_account.port(), "/web/link", "application/x-www-form-urlencoded", opening);
            EXPECT_EQ(opened.first, 404) << "the ended application's link still opens: " << opened.second.toStdString();
            EXPECT_TRUE(opened.second.contains("vale mais")) << opened.second.toStdString();
            const auto polled = post(m_account.port(), "/api/device/poll", "application/json", polling);
            EXPECT_EQ(polled.first, 410) << "the ended application's link still waits: " << polled.second.toStdString();
        };
        switch (c.ending) {
        case Ending::quitOverDBus:
            bus.send(QDBusMessage::createMethodCall(
                u"com.kestravin.app"_s, u"/com/kestravin/app"_s, u"com.kestravin.App"_s, u"Quit"_s));
            EXPECT_TRUE(ended());
            EXPECT_FALSE(QFile::exists(file)) << "the page file outlived the application";
            expectCancelled();
            break;
        case Ending::sigterm:
            m_app.terminate();
            EXPECT_TRUE(ended());
            EXPECT_FALSE(QFile::exists(file)) << "the page file outlived the application";
            expectCancelled();
            break;
        case Ending::sigkill:
            m_app.kill();
            ASSERT_TRUE(m_app.waitForFinished(stepMs));
            EXPECT_TRUE(QFile::exists(file));
            EXPECT_TRUE(
                post(m_account.port(), "/api/device/poll", "application/json", polling).second.contains(R"("pending")"))
                << "a killed run's link waits until it expires";
            startApplication();
            EXPECT_TRUE(waitUntil([&] { return !QFile::exists(file); }, startMs))
                << "the next start left the killed run's page file";
            EXPECT_TRUE(waitUntil([&] { return m_log.contains("removed 1 page file(s)"); }, stepMs));
            m_app.terminate();
            EXPECT_TRUE(ended());
            break;
        }
        EXPECT_TRUE(QDir(path(u"runtime/kestravin"_s)).entryList(QDir::Files).isEmpty());
    }
    QDBusConnection::disconnectFromBus(u"link-page-test"_s);
}

// Without a runtime folder the page file goes in a private folder of the
// home's cache: the link code is in no address, so on no command line.
TEST_F(LinkPageTest, WithoutARuntimeFolderThePageFileIsInAPrivateFolderOfTheHome)
{
    startApplication({ .runtimeFolder = false });
    const QUrl page(beginLink());
    ASSERT_TRUE(page.isLocalFile()) << page.toString().toStdString();
    const QString folder = home() + u"/.cache/Kestravin/link-pages"_s;
    EXPECT_TRUE(page.toLocalFile().startsWith(folder + u"/link-"_s)) << page.toString().toStdString();
    struct stat info { };
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    const QString code = codeOf(page.toLocalFile());
    ASSERT_FALSE(code.isEmpty());
    for (const QString& line : opened())
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
    m_app.terminate();
    EXPECT_TRUE(ended());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

// `localhost` may resolve to the address family the service does not hold,
// where any user of the computer may listen: the application given
// http://localhost sends nothing and opens nothing, and says which literal
// address to write, as the service prints it: the one where the kernel shows
// the service listening, 127.0.0.1, and not [::1], where nobody is.
TEST_F(LinkPageTest, AtLocalhostTheApplicationSaysWhichAddressToWrite)
{
    startApplication({ .host = u"localhost"_s });
    const auto tree = m_walker->windowContaining(u"Entrar ou criar conta"_s, startMs);
    const auto button = AtspiWalker::find(tree, u"Entrar ou criar conta"_s, u"push button"_s);
    ASSERT_TRUE(button) << "the welcome did not show" << (m_app.state() == QProcess::Running ? "" : ": it ended");
    EXPECT_TRUE(m_walker->doAction(*button, u"Press"_s));
    const QString port = QString::number(m_account.port());
    QString said;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const test::AtspiNode& node : m_walker->windowContaining(u"Entrar ou criar conta"_s, stepMs)) {
                if (node.name.contains(u"http://127.0.0.1:"_s + port)
                    || node.description.contains(u"http://127.0.0.1:"_s + port))
                    said = node.name + node.description;
            }
            return !said.isEmpty();
        },
        stepMs))
        << "the welcome did not say which address to write";
    EXPECT_FALSE(said.contains(u"[::1]"_s)) << said.toStdString();
    EXPECT_TRUE(opened().isEmpty()) << opened().join(u' ').toStdString();
}

// The application linked and syncing with the service on 127.0.0.1; the
// service stops (SIGTERM, as a restart for an upgrade stops it, or SIGKILL,
// as a crash ends it) and another user who waited takes its address. The application sends that user nothing, no
// access token and no refresh token, keeps its session and says who holds
// the address; once the service is back at its address, the next sync goes
// through with the same session.
TEST_F(LinkPageTest, UnderAnotherUsersListenerTheLinkedApplicationSendsNothingAndStaysSignedIn)
{
    if (Squatter probe; !probe.prepare())
        GTEST_SKIP() << "another user's listener needs root (to make a socket as user 65534)";
    ASSERT_TRUE(startKeyring()) << "the keyring did not come up";
    const QByteArray setup = m_account.setupCode().toUtf8();
    startApplication();
    const QUrl page(beginLink());
    ASSERT_TRUE(page.isLocalFile()) << page.toString().toStdString();
    // The person's browser: the page file's form, then the confirmation
    // with the person's fields (the first link makes the account).
    const QByteArray pageFile = readFile(page.toLocalFile());
    const QByteArray code = fieldOf(pageFile, u"code"_s);
    const auto opened = post(m_account.port(), "/web/link", "application/x-www-form-urlencoded",
        "code=" + code + "&key=" + fieldOf(pageFile, u"key"_s)
            + "&action=open&install=" + fieldOf(pageFile, u"install"_s));
    ASSERT_EQ(opened.first, 200) << opened.second.toStdString();
    const QByteArray token = fieldOf(opened.second, u"token"_s);
    ASSERT_FALSE(token.isEmpty()) << opened.second.toStdString();
    const auto confirmed = post(m_account.port(), "/web/link", "application/x-www-form-urlencoded",
        "code=" + code + "&token=" + token + "&key=" + fieldOf(pageFile, u"key"_s)
            + "&install=" + fieldOf(pageFile, u"install"_s) + "&action=confirm&setup=" + setup
            + "&name=Ana&email=ana%40example.com&passphrase=correct%20horse%20battery"
              "&passphrase2=correct%20horse%20battery",
        "http://127.0.0.1:" + QByteArray::number(m_account.port()));
    ASSERT_EQ(confirmed.first, 200) << confirmed.second.toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_account.log().contains("GET /api/bootstrap 200"); }, stepMs))
        << "the linked application did not sync: " << m_account.log().toStdString();

    const int port = m_account.port();
    const QByteArray refused = "Quem atende em http://127.0.0.1:" + QByteArray::number(port);
    for (const bool killed : { false, true }) {
        SCOPED_TRACE(killed ? "SIGKILL" : "SIGTERM");
        Squatter squatter;
        ASSERT_TRUE(squatter.prepare());
        ASSERT_TRUE(m_account.stop(killed));
        ASSERT_TRUE(squatter.take(port)) << "the service's address did not come free";
        const qsizetype mark = m_log.size();
        // The sync runs every 10 s: two of its rounds find the other user
        // there.
        EXPECT_TRUE(waitUntil([&] { return m_log.mid(mark).count(refused) >= 2; }, stepMs))
            << "the application did not say who holds the address";
        EXPECT_EQ(squatter.connections, 0);
        EXPECT_FALSE(squatter.received.contains("Bearer")) << "an access token reached the other user";
        EXPECT_FALSE(squatter.received.contains("refresh")) << "a refresh token reached the other user";
        EXPECT_TRUE(squatter.received.isEmpty()) << squatter.received.toStdString();
        EXPECT_FALSE(m_log.mid(mark).contains("signing out"));

        // The service back at its address: the same session syncs.
        squatter.close();
        QString error;
        ASSERT_TRUE(m_account.start(&error, port)) << error.toStdString();
        EXPECT_TRUE(waitUntil([&] { return m_account.log().contains("GET /api/bootstrap 200"); }, stepMs))
            << "the session did not survive: " << m_account.log().toStdString();
        EXPECT_FALSE(m_account.log().contains("GET /api/bootstrap 401")) << m_account.log().toStdString();
    }
}

// A signed-out application's next link, with another user in the stopped
// service's address: nothing reaches that user (not the setup code the
// link would begin with), no page opens where the person would type the
// e-mail and passphrase, and the welcome says who holds the address.
TEST_F(LinkPageTest, UnderAnotherUsersListenerNoLinkBeginsAndNoPageOpens)
{
    Squatter squatter;
    if (!squatter.prepare())
        GTEST_SKIP() << "another user's listener needs root (to make a socket as user 65534)";
    startApplication();
    const auto tree = m_walker->windowContaining(u"Entrar ou criar conta"_s, startMs);
    const auto button = AtspiWalker::find(tree, u"Entrar ou criar conta"_s, u"push button"_s);
    ASSERT_TRUE(button) << "the welcome did not show" << (m_app.state() == QProcess::Running ? "" : ": it ended");
    const int port = m_account.port();
    ASSERT_TRUE(m_account.stop(false));
    ASSERT_TRUE(squatter.take(port)) << "the service's address did not come free";
    EXPECT_TRUE(m_walker->doAction(*button, u"Press"_s));
    const QString portText = QString::number(port);
    QString said;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const test::AtspiNode& node : m_walker->windowContaining(u"Entrar ou criar conta"_s, stepMs)) {
                const QString text = node.name + node.description;
                if (text.contains(u"Quem atende em http://127.0.0.1:"_s + portText))
                    said = text;
            }
            return !said.isEmpty();
        },
        stepMs))
        << "the welcome did not say who holds the address";
    EXPECT_TRUE(opened().isEmpty()) << opened().join(u' ').toStdString();
    EXPECT_EQ(squatter.connections, 0);
    EXPECT_TRUE(squatter.received.isEmpty()) << squatter.received.toStdString();
}

} // namespace
} // namespace kestravin
