// The first link's page file through the real programs: the real application
// on a desktop of the test's own (a session bus, the accessibility bus, Xvfb
// with openbox), the real account service on a free loopback port, and an
// xdg-open of the test's that writes down what it was asked to open. The
// application is driven over AT-SPI, as a screen-reader user would press
// "Entrar ou criar conta" on the welcome.
//
// The page file holds the link's page key, which stands for the setup code:
// it must not outlive the application (quit over D-Bus, SIGTERM; a run killed
// outright leaves it to the next start), must not go where the link code
// reaches a command line when the session names no runtime folder, and the
// setup code must not go to `localhost`, which may be another user's listener.
#include "AccessibleSession.h"
#include "AtspiWalker.h"
#include "EventLoop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::AccessibleSession;
using test::AtspiWalker;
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

void dieWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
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
    bool start(QString* error)
    {
        m_process.setProgram(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY));
        m_process.setArguments({ u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, m_data.path() });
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

    int port() const { return m_port; }
    QString setupCode() const { return QString::fromLatin1(readFile(m_data.filePath(u"setup-code"_s)).trimmed()); }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_log;
    int m_port = 0;
};

// How the application is started.
struct Start {
    // The session names its runtime folder (XDG_RUNTIME_DIR).
    bool runtimeFolder = true;
    // The service's address as the person gave it: its literal address or
    // the name localhost.
    QString host = u"127.0.0.1"_s;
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
        const QString base = u"http://%1:%2"_s.arg(start.host).arg(m_account.port());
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

    QStringList opened() const
    {
        return QString::fromLocal8Bit(readFile(path(u"opened"_s))).split(u'\n', Qt::SkipEmptyParts);
    }
    QString home() const { return path(u"home"_s); }
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    QTemporaryDir m_root;
    AccessibleSession m_session;
    AccountService m_account;
    std::unique_ptr<AtspiWalker> m_walker;
    QProcess m_app;
    QByteArray m_log;
};

// The link code of a page file (its form's hidden field).
QString codeOf(const QString& pageFile)
{
    static const QRegularExpression code(uR"re(name="code" value="([^"]+)")re"_s);
    return code.match(QString::fromUtf8(readFile(pageFile))).captured(1);
}

// The page file of a link waiting when the application ends goes with it:
// "Sair" and Quit over D-Bus end the event loop as SIGTERM does, and the stop
// steps cancel the link. A run killed outright cannot: the next start removes
// what it left.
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
        startApplication();
        const QUrl page(beginLink());
        ASSERT_TRUE(page.isLocalFile()) << page.toString().toStdString();
        const QString file = page.toLocalFile();
        ASSERT_TRUE(file.startsWith(path(u"runtime/kestravin/link-"_s))) << file.toStdString();
        ASSERT_TRUE(QFile::exists(file));
        switch (c.ending) {
        case Ending::quitOverDBus:
            bus.send(QDBusMessage::createMethodCall(
                u"com.kestravin.app"_s, u"/com/kestravin/app"_s, u"com.kestravin.App"_s, u"Quit"_s));
            EXPECT_TRUE(ended());
            EXPECT_FALSE(QFile::exists(file)) << "the page file outlived the application";
            break;
        case Ending::sigterm:
            m_app.terminate();
            EXPECT_TRUE(ended());
            EXPECT_FALSE(QFile::exists(file)) << "the page file outlived the application";
            break;
        case Ending::sigkill:
            m_app.kill();
            ASSERT_TRUE(m_app.waitForFinished(stepMs));
            EXPECT_TRUE(QFile::exists(file));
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
// where any user of the computer may listen: the setup code does not go
// there. The service, given no code, hands out no page key, and the page opens
// by its address, which asks for the code.
TEST_F(LinkPageTest, TheSetupCodeDoesNotGoToLocalhost)
{
    startApplication({ .host = u"localhost"_s });
    const QString page = beginLink();
    EXPECT_TRUE(page.startsWith(u"http://localhost:%1/web/link?code="_s.arg(m_account.port()))) << page.toStdString();
    EXPECT_FALSE(page.contains(m_account.setupCode()));
    EXPECT_TRUE(QDir(path(u"runtime/kestravin"_s)).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace kestravin
