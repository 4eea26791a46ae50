// The browser shield's desktop where only the front app is told (Wayland):
// the front app over a scripted front-app source and window control, and the
// process found by its executable among this user's processes.
#include "app/platform/linux/FrontAppBrowserWindows.h"
#include "support/FakeWorkspace.h"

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

using test::FakeWorkspace;

// An app `desktop` runs.
RunningApp app(FakeWorkspace& desktop, quint64 id, const QString& identity, qint64 pid = 0)
{
    RunningApp made = desktop.add(id, identity);
    made.pid = pid;
    desktop.apps.last() = made;
    return made;
}

TEST(FrontAppBrowserWindowsTest, TheFrontAppStandsForItsWindowsAndNothingIsPlaced)
{
    // sway: the front app alone, activation and closing, no minimised state.
    FakeWorkspace desktop;
    desktop.reaches = FrontAppSource::Reach::WaylandApps;
    desktop.announces = {};
    desktop.actions = WindowControl::Action::Activate | WindowControl::Action::Close;
    QList<RunningApp> asked;
    FrontAppBrowserWindows windows(desktop, desktop, { u"com.kestravin.app"_s, [&asked](const RunningApp& a) {
                                                          asked.append(a);
                                                          return qint64(::getppid());
                                                      } });
    QSignalSpy activations(&windows, &BrowserWindows::applicationActivated);
    EXPECT_FALSE(windows.placesWindows());
    EXPECT_EQ(windows.frontmost(), std::nullopt);
    EXPECT_EQ(windows.activeWindow(), std::nullopt);

    // A browser the compositor names without its process: found by the
    // lookup, once per run.
    const RunningApp chromium = app(desktop, 7, u"chromium"_s);
    desktop.bringToFront(chromium);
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
    desktop.bringToFront(app(desktop, 8, u"firefox-esr"_s, 5151));
    EXPECT_EQ(windows.frontmost()->pid, 5151);
    desktop.bringToFront(app(desktop, 9, u"com.kestravin.app"_s));
    EXPECT_EQ(windows.frontmost()->pid, qint64(::getpid()));
    EXPECT_EQ(asked.size(), 1);

    // Activation where the compositor allows it; hiding is not offered (sway).
    windows.activateWindow(WindowRef::toplevel(7));
    windows.hide(chromium);
    EXPECT_EQ(desktop.activations, QList<quint64> { 7 });
    EXPECT_TRUE(desktop.hides.isEmpty());

    // The run gone: its window is gone, and the shield's panel with it.
    desktop.endUnannounced(chromium);
    EXPECT_EQ(windows.windowInfo(WindowRef::toplevel(7)), std::nullopt);
    desktop.available = false;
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
