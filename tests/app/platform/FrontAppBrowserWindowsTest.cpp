// The browser shield's desktop where only the front app is told (Wayland):
// the front app over a scripted front-app source and window control, and the
// process found by its executable among this user's processes.
#include "app/platform/linux/FrontAppBrowserWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

class ScriptedSource final : public FrontAppSource {
public:
    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : u"no front-app source"_s; }
    Reaches reach() const override { return Reach::WaylandApps; }
    Events events() const override { return {}; }
    QList<RunningApp> runningApplications() const override { return {}; }
    AppInFront front() const override { return inFront; }
    bool isTerminated(const RunningApp& app) const override { return terminated.contains(app.id); }

    void bringToFront(const RunningApp& app)
    {
        inFront = AppInFront::known(app);
        Q_EMIT applicationActivated(app);
    }

    bool available = true;
    AppInFront inFront;
    QSet<quint64> terminated;
};

class ScriptedControl final : public WindowControl {
public:
    Actions capabilities(const RunningApp&) const override { return can; }
    void hide(const RunningApp& app) override { hidden.append(app.id); }
    void unhide(const RunningApp&) override { }
    void close(const RunningApp&) override { }
    void activate(const RunningApp& app) override { activated.append(app.id); }
    bool isHidden(const RunningApp&) const override { return false; }

    // sway: activation and closing, no minimised state.
    Actions can = Action::Activate | Action::Close;
    QList<quint64> hidden, activated;
};

RunningApp app(quint64 id, const QString& identity, qint64 pid = 0)
{
    RunningApp made;
    made.id = id;
    made.desktopFileId = identity;
    made.pid = pid;
    return made;
}

TEST(FrontAppBrowserWindowsTest, TheFrontAppStandsForItsWindowsAndNothingIsPlaced)
{
    ScriptedSource source;
    ScriptedControl control;
    QList<RunningApp> asked;
    FrontAppBrowserWindows windows(source, control, { u"com.kestravin.app"_s, [&asked](const RunningApp& a) {
                                                         asked.append(a);
                                                         return qint64(::getppid());
                                                     } });
    QSignalSpy activations(&windows, &BrowserWindows::applicationActivated);
    EXPECT_FALSE(windows.placesWindows());
    EXPECT_EQ(windows.frontmost(), std::nullopt);
    EXPECT_EQ(windows.activeWindow(), std::nullopt);

    // A browser the compositor names without its process: found by the
    // lookup, once per run.
    source.bringToFront(app(7, u"chromium"_s));
    ASSERT_EQ(activations.size(), 1);
    const auto front = activations.at(0).at(0).value<FrontApp>();
    EXPECT_EQ(front.pid, qint64(::getppid()));
    EXPECT_EQ(front.identity, u"chromium"_s);
    const auto active = windows.activeWindow();
    ASSERT_EQ(active, WindowRef::toplevel(7));
    const auto info = windows.windowInfo(*active);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->pid, qint64(::getppid()));
    EXPECT_EQ(info->frame, std::nullopt);
    EXPECT_EQ(windows.windowOf(::getppid(), QRect(0, 0, 800, 600)), WindowRef::toplevel(7));
    EXPECT_EQ(windows.windowInfo(WindowRef::x11(7)), std::nullopt) << "an X11 number is not a toplevel";

    // A process the source names is taken as it is; this application's own
    // panel in front is this process.
    source.bringToFront(app(8, u"firefox-esr"_s, 5151));
    EXPECT_EQ(windows.frontmost()->pid, 5151);
    source.bringToFront(app(9, u"com.kestravin.app"_s));
    EXPECT_EQ(windows.frontmost()->pid, qint64(::getpid()));
    EXPECT_EQ(asked.size(), 1);

    // Activation where the compositor allows it; hiding is not offered (sway).
    windows.activateWindow(WindowRef::toplevel(7));
    windows.hide(app(7, u"chromium"_s));
    EXPECT_EQ(control.activated, QList<quint64> { 7 });
    EXPECT_TRUE(control.hidden.isEmpty());

    // The run gone: its window is gone, and the shield's panel with it.
    source.terminated.insert(7);
    EXPECT_EQ(windows.windowInfo(WindowRef::toplevel(7)), std::nullopt);
    source.available = false;
    EXPECT_FALSE(windows.isAvailable());
    EXPECT_FALSE(windows.unavailableReason().isEmpty());
}

// The first process of an executable's line, among this user's processes:
// a copy of `sleep` under a name of its own started here (its parent runs
// another executable).
TEST(FrontAppBrowserWindowsTest, AProcessIsFoundByItsExecutable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = u"kestravin-probe-%1"_s.arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(u"sleep"_s), dir.filePath(name)));
    QFile(dir.filePath(name)).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QProcess sleeper;
    sleeper.start(dir.filePath(name), { u"30"_s });
    ASSERT_TRUE(sleeper.waitForStarted(5000));
    EXPECT_EQ(FrontAppBrowserWindows::processNamed(name), sleeper.processId());
    EXPECT_EQ(FrontAppBrowserWindows::processNamed(u"no-such-executable-here"_s), 0);
    EXPECT_EQ(FrontAppBrowserWindows::processNamed(QString()), 0);
    sleeper.kill();
    sleeper.waitForFinished(5000);
}

} // namespace
} // namespace kestravin
