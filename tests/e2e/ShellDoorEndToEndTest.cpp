// The real `kestravin` on headless GNOME Shell and KWin under Wayland
// during a focus, with the real daemon on a private system bus, through
// Kestravin's own doors into the shells (the extension, the KWin script):
// blocked apps, native and XWayland, are hidden and covered by the panel
// within a second of coming to the front; an allowed app is left alone. And on
// GNOME without the extension, the XWayland app is still hidden and the log
// says what is missing.
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "app/platform/linux/kde/KWinScriptClient.h"
#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"
#include "support/HelperDaemonProcess.h"
#include "support/PrivateSystemBus.h"
#include "support/RequiredProgram.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>

#include <ctime>

using namespace Qt::StringLiterals;
using kestravin::test::DesktopClient;
using kestravin::test::HeadlessDesktop;
using kestravin::testing::HelperDaemonProcess;
using kestravin::testing::PrivateSystemBus;
using kestravin::testing::waitUntil;

namespace kestravin {
namespace {

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A person's choices: two blocked apps and a site, a focus all day long.
HeadlessDesktop::Options desktopOptions(HeadlessDesktop::Shell shell, bool extension)
{
    Configuration configuration = Configuration::defaultConfig();
    configuration.blockedSites = { u"example.com"_s };
    configuration.blockedApps
        = { BlockedApp(u"org.test.Chat"_s, u"Bate-papo"_s), BlockedApp(u"org.test.Legacy"_s, u"Antigo"_s) };
    configuration.schedule = WeekSchedule::schedule(WeekSchedule::Week(7, { MinuteRange { 0, 1440 } }));
    configuration.enabled = true;
    HeadlessDesktop::Options options;
    options.shell = shell;
    if (extension) {
        options.extensionDir = HeadlessDesktop::kestravinExtensionDir();
    }
    options.desktopEntries = {
        { u"org.test.Chat"_s, u"Name=Bate-papo\nExec=/bin/true"_s },
        { u"org.test.Legacy"_s, u"Name=Antigo\nExec=/bin/true\nStartupWMClass=org.test.Legacy"_s },
        { u"org.test.Notes"_s, u"Name=Notas\nExec=/bin/true"_s },
    };
    options.files = {
        { u".local/share/Kestravin/config.json"_s, configuration.toJsonBytes() },
        { u".config/Kestravin/Kestravin.conf"_s, "[General]\nkestravin.onboardingCompleted=true\n" },
    };
    return options;
}

// The title of the window that has the focus, as GNOME Shell tells the
// desktop portal (whose name `bus` holds); empty when none of the windows it
// lists has it.
QString focusedTitle(const QDBusConnection& bus)
{
    const QDBusMessage reply
        = bus.call(QDBusMessage::createMethodCall(u"org.gnome.Shell"_s, u"/org/gnome/Shell/Introspect"_s,
                       u"org.gnome.Shell.Introspect"_s, u"GetWindows"_s),
            QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    QMap<qulonglong, QVariantMap> windows;
    reply.arguments().constFirst().value<QDBusArgument>() >> windows;
    for (const QVariantMap& window : std::as_const(windows)) {
        if (window.value(u"has-focus"_s).toBool()) {
            return window.value(u"title"_s).toString();
        }
    }
    return {};
}

class ShellDoorEndToEnd : public ::testing::Test {
protected:
    HeadlessDesktop desktop;
    QTemporaryDir dir;
    std::unique_ptr<PrivateSystemBus> systemBus;
    std::unique_ptr<HelperDaemonProcess> daemon;
    QProcess app;
    QByteArray log;

    void startAll(HeadlessDesktop::Shell shell, bool extension)
    {
        KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(shell), HeadlessDesktop::packageOf(shell));
        QString error;
        ASSERT_TRUE(desktop.start(desktopOptions(shell, extension), &error)) << error.toStdString();
        systemBus = std::make_unique<PrivateSystemBus>(QList<uint> { desktop.uid() });
        ASSERT_TRUE(systemBus->start()) << systemBus->errorString().toStdString();
        QFile hosts(hostsPath());
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write("127.0.0.1 localhost\n");
        hosts.close();
        daemon
            = std::make_unique<HelperDaemonProcess>(systemBus->address(), hostsPath(), dir.filePath(u"helper.json"_s));
        daemon->setEnvironmentVariable(u"TZ"_s, u"UTC"_s);
        // The session's user is admitted as a member of its own group, as a
        // person is through the package's group.
        if (const passwd* user = ::getpwuid(desktop.uid())) {
            if (const group* entry = ::getgrgid(user->pw_gid)) {
                daemon->setExtraArguments({ u"--caller-group"_s, QString::fromLocal8Bit(entry->gr_name) });
            }
        }
        ASSERT_TRUE(daemon->start()) << daemon->errorString().toStdString();

        QProcessEnvironment env = desktop.environment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, systemBus->address());
        env.insert(u"TZ"_s, u"UTC"_s);
        // No account service and no analytics: nothing leaves the machine.
        env.insert(u"KESTRAVIN_API_URL"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"KESTRAVIN_WEB_URL"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"com.kestravin.*.info=true"_s);
        // Qt's xcb platform loads the keymap through libxkbcommon-x11, whose
        // strndup() of unterminated atom names ASan's check reads past.
        env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":intercept_strndup=0"_s);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setProgram(QStringLiteral(KESTRAVIN_APP_BINARY));
        desktop.runAsSessionUser(app, env);
        app.start();
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(5000)) {
                app.kill();
                app.waitForFinished(3000);
            }
        }
        log += app.readAll();
        if (HasFailure()) {
            std::fprintf(stderr, "kestravin's log:\n%s\n", log.constData());
        }
    }

    bool logSays(const QByteArray& text)
    {
        log += app.readAll();
        return log.contains(text);
    }

    QString hostsPath() const { return dir.filePath(u"hosts"_s); }
    bool sitesBlocked() const
    {
        QFile file(hostsPath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("example.com");
    }
};

class ShellDoorCovering : public ShellDoorEndToEnd, public ::testing::WithParamInterface<HeadlessDesktop::Shell> { };

TEST_P(ShellDoorCovering, BlockedNativeAndXWaylandAppsAreHiddenAndCoveredAndAnAllowedOneIsNot)
{
    const bool gnome = GetParam() == HeadlessDesktop::Shell::Gnome;
    startAll(GetParam(), true);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(waitUntil(
        [&] { return logSays(gnome ? "front app from GNOME Shell extension" : "front app from KWin script"); }, 20000))
        << log.constData();
    ASSERT_TRUE(waitUntil([&] { return sitesBlocked(); }, 20000));
    // The goal apps' idle time from the compositor, not XWayland's screen
    // saver.
    EXPECT_TRUE(waitUntil(
        [&] { return logSays(gnome ? "idle time from Mutter's idle monitor" : "idle time from ext-idle-notify-v1"); },
        20000))
        << log.constData();

    // The test watches the window in front on its own: on GNOME as the
    // desktop portal does (the extension serves the application alone), on
    // KWin through a script client of its own.
    const QString connection = u"e2e-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connection); });
    QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), connection);
    QTemporaryDir scripts;
    QFile::setPermissions(scripts.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    std::unique_ptr<KWinScriptClient> kwin;
    QString error;
    if (gnome) {
        ASSERT_TRUE(bus.registerService(u"org.freedesktop.impl.portal.desktop.gnome"_s));
    } else {
        kwin = std::make_unique<KWinScriptClient>(bus, scripts.path());
        ASSERT_TRUE(kwin->start(&error)) << error.toStdString();
    }
    // Whether the window of `pid`, titled `title`, is in front.
    const auto inFront = [&](qint64 pid, const QString& title) {
        return gnome ? focusedTitle(bus) == title : kwin->frontWindow().pid == pid;
    };
    const auto front
        = [&] { return gnome ? focusedTitle(bus).toStdString() : std::to_string(kwin->frontWindow().pid); };

    // An allowed app in front: left alone. On GNOME an XWayland one, which
    // the test can bring back to the front as a taskbar would.
    DesktopClient notes;
    ASSERT_TRUE(notes.start(desktop, gnome ? DesktopClient::Kind::X11 : DesktopClient::Kind::Wayland,
        u"org.test.Notes"_s, u"Notas"_s, &error))
        << error.toStdString();
    const auto activate = [&](const DesktopClient& client) {
        QProcess xdotool;
        xdotool.setProgram(u"xdotool"_s);
        xdotool.setArguments({ u"windowactivate"_s, QString::number(client.xWindow()) });
        desktop.runAsSessionUser(xdotool, desktop.environment());
        xdotool.start();
        return xdotool.waitForFinished(5000);
    };
    if (gnome) {
        activate(notes);
    }
    ASSERT_TRUE(waitUntil([&] { return inFront(notes.pid(), u"Notas"_s); }, 5000)) << front();
    testing::spin(1000);
    EXPECT_TRUE(inFront(notes.pid(), u"Notas"_s)) << front();
    const QString notesOnKWin = gnome ? QString() : kwin->frontWindow().id;
    // Back to the allowed app, as the panel's "Voltar ao foco" does.
    const auto backToNotes = [&] {
        if (gnome) {
            activate(notes);
        } else {
            kwin->activate(notesOnKWin);
        }
        return waitUntil([&] { return inFront(notes.pid(), u"Notas"_s); }, 5000);
    };

    struct Case {
        const char* name;
        DesktopClient::Kind kind;
        QString appId;
    };
    const Case cases[] = { { "native", DesktopClient::Kind::Wayland, u"org.test.Chat"_s },
        { "XWayland", DesktopClient::Kind::X11, u"org.test.Legacy"_s } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window behind the panel would not come to the front.
        ASSERT_TRUE(backToNotes());
        DesktopClient blocked;
        ASSERT_TRUE(blocked.start(desktop, c.kind, c.appId, c.appId, &error)) << error.toStdString();
        qint64 cameToFront = blocked.mappedAt();
        if (c.kind == DesktopClient::Kind::X11) {
            // The shells keep a new X11 window without a user time from
            // taking the focus from one the person used: bring it forward as
            // a taskbar would.
            cameToFront = monotonicNs();
            ASSERT_TRUE(activate(blocked));
        }
        // The panel, a window of the application, takes the front. The first
        // cover also builds the panel's window (slow under the sanitizers).
        // GNOME's list leaves out windows kept off the taskbar, as the panel
        // is: there the front has left both apps.
        const auto covered = [&] {
            if (!gnome) {
                return kwin->frontWindow().pid == app.processId();
            }
            const QString title = focusedTitle(bus);
            return title != u"Notas"_s && title != c.appId;
        };
        ASSERT_TRUE(waitUntil(covered, 5000)) << "in front: " << front() << ", the blocked app: " << blocked.pid()
                                              << ", the allowed one: " << notes.pid();
        EXPECT_LT(monotonicNs() - cameToFront, 1'000'000'000LL);
        if (c.kind == DesktopClient::Kind::X11) {
            // Minimized too, which XWayland shows as WM_STATE Iconic.
            EXPECT_TRUE(waitUntil([&] { return blocked.isIconic(); }, 2000));
        }
        // It stays covered.
        testing::spin(800);
        EXPECT_FALSE(inFront(blocked.pid(), c.appId)) << front();
    }
    EXPECT_EQ(app.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellDoorCovering,
    ::testing::Values(HeadlessDesktop::Shell::Gnome, HeadlessDesktop::Shell::KWin),
    [](const ::testing::TestParamInfo<HeadlessDesktop::Shell>& shell) {
        return shell.param == HeadlessDesktop::Shell::Gnome ? std::string("GnomeShell") : std::string("KWin");
    });

TEST_F(ShellDoorEndToEnd, OnGnomeWithoutTheExtensionTheXWaylandAppIsStillHiddenAndTheLogSaysWhatIsMissing)
{
    startAll(HeadlessDesktop::Shell::Gnome, false);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return logSays("front app from X11"); }, 20000)) << log.constData();
    EXPECT_TRUE(logSays("GNOME Shell extension shut"));
    ASSERT_TRUE(waitUntil([&] { return sitesBlocked(); }, 20000));
    DesktopClient blocked;
    QString error;
    ASSERT_TRUE(blocked.start(desktop, DesktopClient::Kind::X11, u"org.test.Legacy"_s, u"Antigo"_s, &error))
        << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return blocked.isIconic(); }, 5000));
    EXPECT_EQ(app.state(), QProcess::Running);
}

} // namespace
} // namespace kestravin
