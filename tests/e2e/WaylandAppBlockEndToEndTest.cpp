// The real `kestravin` in a headless sway session during a focus, with the
// real daemon on a private system bus: blocked apps, native and XWayland, are
// covered within a second of coming to the front and again each time they
// return; an allowed app is left alone. With an X display at hand the
// application runs Qt on xcb (XWayland) and still covers the whole output.
// And on weston, which offers none of this, it starts, blocks sites and says
// what is missing.
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "contract/HelperConstants.h"
#include "support/EventLoop.h"
#include "support/HelperDaemonProcess.h"
#include "support/PrivateSystemBus.h"
#include "support/SwaySession.h"
#include "support/XTestClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using kestravin::test::SwaySession;
using kestravin::testing::HelperDaemonProcess;
using kestravin::testing::PrivateSystemBus;
using kestravin::testing::waitUntil;

namespace kestravin {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The daemon with a temporary hosts file, and a home in which a person chose
// blocked apps and sites for a focus that lasts all day; the application is
// started as the desktop session's user.
class Rig {
public:
    Rig(uint uid, uint gid) : bus({ uid }), callerGid(gid) { }

    bool start(QString* error)
    {
        if (!bus.start()) {
            *error = bus.errorString();
            return false;
        }
        writeAll(hostsPath(), "127.0.0.1 localhost\n");
        daemon = std::make_unique<HelperDaemonProcess>(bus.address(), hostsPath(), dir.filePath(u"helper.json"_s));
        daemon->setEnvironmentVariable(u"TZ"_s, u"UTC"_s);
        // The session's user is admitted as a member of its own group, as a
        // person is through the package's group.
        if (const group* entry = ::getgrgid(callerGid)) {
            daemon->setExtraArguments({ u"--caller-group"_s, QString::fromLocal8Bit(entry->gr_name) });
        }
        if (!daemon->start()) {
            *error = daemon->errorString();
            return false;
        }
        return true;
    }

    // Writes the person's choices into `home`.
    static bool prepareHome(const QString& home)
    {
        Configuration configuration = Configuration::defaultConfig();
        configuration.blockedSites = { u"example.com"_s };
        configuration.blockedApps = { BlockedApp(u"org.kestravin.test.Chat"_s, u"Bate-papo"_s),
            BlockedApp(u"org.kestravin.test.Legacy"_s, u"Antigo"_s) };
        configuration.schedule = WeekSchedule::schedule(WeekSchedule::Week(7, { MinuteRange { 0, 1440 } }));
        configuration.enabled = true;
        const QString apps = home + u"/.local/share/applications"_s;
        QDir().mkpath(apps);
        return writeAll(home + u"/.local/share/Kestravin/config.json"_s, configuration.toJsonBytes())
            && writeAll(
                home + u"/.config/Kestravin/Kestravin.conf"_s, "[General]\nkestravin.onboardingCompleted=true\n")
            && test::writeDesktopEntry(apps, u"org.kestravin.test.Chat"_s, u"Name=Bate-papo\n"_s)
            && test::writeDesktopEntry(apps, u"org.kestravin.test.Legacy"_s, u"Name=Antigo\nStartupWMClass=Legacy\n"_s)
            && test::writeDesktopEntry(apps, u"org.kestravin.test.Notes"_s, u"Name=Notas\n"_s);
    }

    QProcessEnvironment applicationEnvironment(QProcessEnvironment environment) const
    {
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, bus.address());
        environment.insert(u"TZ"_s, u"UTC"_s);
        // No account service and no analytics: nothing leaves the machine.
        environment.insert(u"KESTRAVIN_API_URL"_s, u"http://127.0.0.1:9"_s);
        environment.insert(u"KESTRAVIN_WEB_URL"_s, u"http://127.0.0.1:9"_s);
        environment.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
        environment.insert(u"QT_LOGGING_RULES"_s, u"com.kestravin.*.info=true"_s);
        // Qt's xcb platform loads the keymap through libxkbcommon-x11, whose
        // strndup() of unterminated atom names ASan's check reads past.
        environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":intercept_strndup=0"_s);
        return environment;
    }

    QString hostsPath() const { return dir.filePath(u"hosts"_s); }
    bool sitesBlocked() const { return readAll(hostsPath()).contains("example.com"); }

    QTemporaryDir dir;
    PrivateSystemBus bus;
    std::unique_ptr<HelperDaemonProcess> daemon;
    uint callerGid;
};

class WaylandAppBlockEndToEnd : public ::testing::Test {
protected:
    SwaySession session;
    std::unique_ptr<Rig> rig;
    QProcess app;
    QByteArray log;

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(session.start(&error)) << error.toStdString();
        rig = std::make_unique<Rig>(session.uid(), session.uid());
        ASSERT_TRUE(rig->start(&error)) << error.toStdString();
        ASSERT_TRUE(Rig::prepareHome(session.homeDir()));
        ASSERT_TRUE(session.giveToSession(session.homeDir()));
        app.setProcessChannelMode(QProcess::MergedChannels);
        session.start(
            app, QStringLiteral(KESTRAVIN_APP_BINARY), {}, rig->applicationEnvironment(session.environment()));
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

    // The application's full-screen window holds the focus and `isApp`'s
    // view is not visible.
    bool covered(const std::function<bool(const QJsonObject&)>& isApp) const
    {
        const QJsonObject tree = session.tree();
        const auto focused = SwaySession::focusedView(tree);
        const auto blocked = SwaySession::findView(tree, isApp);
        return focused && qint64(focused->value(u"pid"_s).toDouble()) == app.processId()
            && focused->value(u"fullscreen_mode"_s).toInt() != 0 && blocked && !blocked->value(u"visible"_s).toBool();
    }
};

TEST_F(WaylandAppBlockEndToEnd, BlockedNativeAndXWaylandAppsAreCoveredAndAnAllowedOneIsNot)
{
    // With DISPLAY and WAYLAND_DISPLAY both set, Qt runs on xcb.
    ASSERT_TRUE(waitUntil([&] { return logSays("Qt platform xcb"); }, 15000)) << log.constData();
    ASSERT_TRUE(waitUntil([&] { return logSays("front app from wlroots"); }, 15000));
    // The focus runs: the daemon blocks the sites.
    ASSERT_TRUE(waitUntil([&] { return rig->sitesBlocked(); }, 20000));

    QString error;
    const auto notes = session.launchWaylandClient(u"org.kestravin.test.Notes"_s, u"Notas"_s, &error);
    ASSERT_TRUE(notes) << error.toStdString();
    const auto isNotes = [](const QJsonObject& v) { return SwaySession::hasAppId(v, u"org.kestravin.test.Notes"_s); };
    ASSERT_TRUE(
        session.waitForTree([&](const QJsonObject& tree) { return SwaySession::findView(tree, isNotes).has_value(); }));
    ASSERT_TRUE(session.command(u"[app_id=\"org.kestravin.test.Notes\"] focus"_s));
    // An allowed app in front: no panel.
    testing::spin(800);
    const auto front = SwaySession::focusedView(session.tree());
    ASSERT_TRUE(front && isNotes(*front));

    struct Case {
        const char* name;
        bool native;
    };
    for (const Case c : { Case { "native", true }, Case { "XWayland", false } }) {
        SCOPED_TRACE(c.name);
        const auto isApp = [&](const QJsonObject& v) {
            return c.native ? SwaySession::hasAppId(v, u"org.kestravin.test.Chat"_s)
                            : SwaySession::hasX11Class(v, u"Legacy"_s);
        };
        const QString criteria = c.native ? u"[app_id=\"org.kestravin.test.Chat\"]"_s : u"[class=\"Legacy\"]"_s;
        std::unique_ptr<QProcess> nativeApp;
        test::XTestClient x11App;
        if (c.native) {
            nativeApp = session.launchWaylandClient(u"org.kestravin.test.Chat"_s, u"Conversa"_s, &error);
            ASSERT_TRUE(nativeApp) << error.toStdString();
        } else {
            ASSERT_TRUE(x11App.start(session.xDisplay(), { u"--class"_s, u"legacy,Legacy"_s }, &error))
                << error.toStdString();
        }
        // The first cover also builds the panel's window (slow under the
        // sanitizers); a return to the front is the 1 s case.
        QElapsedTimer sinceShown;
        sinceShown.start();
        ASSERT_TRUE(waitUntil([&] { return covered(isApp); }, 5000));
        EXPECT_LT(sinceShown.elapsed(), 2000);

        // Back to the allowed app, then the blocked one again: covered again.
        ASSERT_TRUE(session.command(u"[app_id=\"org.kestravin.test.Notes\"] focus"_s));
        ASSERT_TRUE(session.waitForTree([&](const QJsonObject& tree) {
            const auto view = SwaySession::focusedView(tree);
            return view && isNotes(*view);
        }));
        ASSERT_TRUE(session.command(criteria + u" focus"_s));
        QElapsedTimer sinceFocus;
        sinceFocus.start();
        ASSERT_TRUE(waitUntil([&] { return covered(isApp); }, 5000));
        EXPECT_LT(sinceFocus.elapsed(), 1000);

        if (nativeApp) {
            nativeApp->kill();
            nativeApp->waitForFinished(3000);
        }
        x11App.kill();
        ASSERT_TRUE(session.waitForTree([&](const QJsonObject& tree) { return !SwaySession::findView(tree, isApp); }));
    }
    EXPECT_EQ(app.state(), QProcess::Running);
}

// Weston offers no toplevel list and no X display: the application starts on
// Qt's wayland platform, blocks sites, says that nothing tells it the app in
// front, and keeps running.
TEST(WestonEndToEnd, StartsBlocksSitesAndSaysWhatIsMissing)
{
    QTemporaryDir base;
    const QString runtime = base.filePath(u"runtime"_s);
    const QString home = base.filePath(u"home"_s);
    ASSERT_TRUE(QDir().mkpath(runtime) && QDir().mkpath(home));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : { u"DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"WAYLAND_DISPLAY"_s }) {
        environment.remove(name);
    }
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    QProcess weston;
    weston.setProcessEnvironment(environment);
    weston.setProcessChannelMode(QProcess::MergedChannels);
    weston.start(
        u"weston"_s, { u"--backend=headless-backend.so"_s, u"--socket=kestravin-weston"_s, u"--idle-time=0"_s });
    ASSERT_TRUE(weston.waitForStarted(5000));
    const QString socket = runtime + u"/kestravin-weston"_s;
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 10000)) << weston.readAll().constData();

    Rig rig(::geteuid(), ::getegid());
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    ASSERT_TRUE(Rig::prepareHome(home));
    environment.insert(u"WAYLAND_DISPLAY"_s, socket);
    environment.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    environment.insert(u"XDG_STATE_HOME"_s, home + u"/.local/state"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    QProcess app;
    app.setProcessEnvironment(rig.applicationEnvironment(environment));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QByteArray log;
    const auto says = [&](const QByteArray& text) {
        log += app.readAll();
        return log.contains(text);
    };
    EXPECT_TRUE(waitUntil([&] { return says("Qt platform wayland"); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return says("nothing tells which app is in front"); }, 15000));
    EXPECT_TRUE(says("zwlr_foreign_toplevel_manager_v1")) << "names what the compositor lacks";
    EXPECT_TRUE(waitUntil([&] { return rig.sitesBlocked(); }, 20000));
    testing::spin(1000);
    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
    log += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "kestravin's log:\n%s\n", log.constData());
    }
    weston.terminate();
    weston.waitForFinished(5000);
}

} // namespace
} // namespace kestravin
