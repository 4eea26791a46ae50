// A blocked app's activation -> the covering panel asked to show, through the
// GNOME Shell extension and through the KWin script, each on its headless
// shell under Wayland with the real app blocker: 20 activations of a blocked
// native Wayland app (brought back by the shell from the minimized state),
// each after an allowed app was in front. Prints the median and the worst.
//
//   build/test/bench/shell_door_panel_bench
//
// Needs the test build (its fixtures); skips a shell that is not installed.
#include "BenchSupport.h"
#include "app/platform/linux/gnome/GnomeShellWorkspace.h"
#include "app/platform/linux/kde/KWinScriptWorkspace.h"
#include "app/services/appblocker/AppBlocker.h"

#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;
using kestravin::test::waitUntil;

namespace {

// Even, for the median of the middle two.
const int rounds = kestravin::bench::full(20, 2);

// Both the round's start and the panel's timestamps come from this clock, so their difference is a
// latency that wall-clock changes do not affect.
qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Inputs that always block and name only org.test.Blocked, with no session end and no scheduled
// deactivation, so blocking stays on for every round.
class Inputs : public AppBlockerInputs {
public:
    bool isBlocking() const override { return true; }
    bool browserSyncEnabled() const override { return false; }
    bool browserFocusEnabled() const override { return false; }
    QList<BlockedApp> blockedApps() const override { return { { u"org.test.Blocked"_s, u"Blocked"_s } }; }
    std::optional<QDateTime> sessionEndTime() const override { return std::nullopt; }
    std::optional<QDateTime> scheduleNextDeactivation() const override { return std::nullopt; }
};

// The panel records when each show is asked for and does nothing else, so a round ends at the
// request to show, not at a painted panel.
class Panel : public AppBlockPanel {
public:
    std::vector<qint64> shownAt;
    void show(const Content&) override { shownAt.push_back(monotonicNs()); }
    void hide() override { }
    void showFolgaFailure(const QString&) override { }
};

// False when the run failed; a shell that is not installed is skipped.
bool run(HeadlessDesktop::Shell shell, const char* name)
{
    // A shell whose program is not found on the search path counts as a success, so main can still
    // exit with 0.
    if (QStandardPaths::findExecutable(HeadlessDesktop::programOf(shell)).isEmpty()) {
        std::printf("%s: not installed, skipped\n", name);
        return true;
    }
    HeadlessDesktop desktop;
    HeadlessDesktop::Options options;
    options.shell = shell;
    if (shell == HeadlessDesktop::Shell::Gnome) {
        // Only GNOME gets the extension folder; KWin is given the scripts folder when its
        // workspace is built.
        options.extensionDir = HeadlessDesktop::kestravinExtensionDir();
    }
    options.desktopEntries = { { u"org.test.Blocked"_s, u"Name=Blocked\nExec=/bin/true"_s },
        { u"org.test.Allowed"_s, u"Name=Allowed\nExec=/bin/true"_s } };
    QString error;
    if (!desktop.start(options, &error)) {
        std::printf("%s: %s\n", name, qPrintable(error));
        return false;
    }
    // Each shell gets its own named connection, which is closed by name at the end of the run.
    const QString connection = u"bench-"_s + QString::fromLatin1(name);
    QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), connection);
    const DesktopEntryIndex entries({ desktop.home() + u"/.local/share/applications"_s });
    QTemporaryDir scripts;
    // Owner read, write and enter, plus read and enter for others, so a process running as another
    // user can list this folder and open files in it.
    QFile::setPermissions(scripts.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    std::unique_ptr<Workspace> workspace;
    if (shell == HeadlessDesktop::Shell::Gnome) {
        // The extension serves the connection that holds the application's name.
        bus.registerService(GnomeShellWindows::clientName.toString());
        workspace = std::make_unique<GnomeShellWorkspace>(bus, entries, u"com.kestravin.app"_s);
    } else {
        workspace = std::make_unique<KWinScriptWorkspace>(bus, entries, u"com.kestravin.app"_s, scripts.path());
    }
    waitUntil([&] { return workspace->isAvailable(); }, 5000);
    Inputs inputs;
    Panel panel;
    AppBlocker blocker(*workspace, inputs, panel, u"com.kestravin.app"_s,
        { [](const QString& id, const QString& own) { return id == own; },
            [](const QString&, const QMap<QString, QString>&) {}, {}, [] {}, {}, {} });
    blocker.start();

    std::optional<RunningApp> blocked;
    std::optional<RunningApp> allowed;
    // The handler keeps the latest RunningApp seen for each test app; these are what the rounds
    // later pass to activate().
    QObject::connect(
        workspace.get(), &FrontAppSource::applicationActivated, workspace.get(), [&](const RunningApp& app) {
            if (app.desktopFileId == u"org.test.Blocked"_s) {
                blocked = app;
            } else if (app.desktopFileId == u"org.test.Allowed"_s) {
                allowed = app;
            }
        });
    SessionClient blockedClient;
    SessionClient allowedClient;
    // The blocked client starts first and must be seen and draw a panel, then the allowed client
    // must be seen; any start failure or timeout ends the run with false.
    if (!blockedClient.start(desktop, SessionClient::Kind::Wayland, u"org.test.Blocked"_s, u"Blocked"_s, &error)
        || !waitUntil([&] { return blocked && !panel.shownAt.empty(); }, 5000)
        || !allowedClient.start(desktop, SessionClient::Kind::Wayland, u"org.test.Allowed"_s, u"Allowed"_s, &error)
        || !waitUntil([&] { return allowed.has_value(); }, 5000)) {
        std::printf("%s: the clients did not come up %s\n", name, qPrintable(error));
        return false;
    }
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        // Every round first brings the allowed app to the front, so each timed activation of the
        // blocked app comes from another app.
        workspace->activate(*allowed);
        if (!waitUntil([&] { return workspace->isActive(*allowed); }, 3000)) {
            std::printf("%s: the allowed app did not come to the front\n", name);
            return false;
        }
        // A 300 ms pause outside the timed span, after the allowed app is confirmed in front.
        kestravin::test::spin(300);
        // Counting the shows before the activation makes only a new show end the wait, not one
        // left from earlier.
        const size_t before = panel.shownAt.size();
        const qint64 start = monotonicNs();
        workspace->activate(*blocked);
        if (!waitUntil([&] { return panel.shownAt.size() > before; }, 3000)) {
            std::printf("%s: no panel in round %d\n", name, i + 1);
            return false;
        }
        // The newest show's timestamp less the round's start, converted from nanoseconds to
        // milliseconds.
        ms.push_back(double(panel.shownAt.back() - start) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With 20 sorted rounds the median is the mean of ms[9] and ms[10], and the worst is the last
    // element.
    std::printf("%s: activation -> panel over %d rounds: median %.1f ms, worst %.1f ms\n", name, rounds,
        (ms[rounds / 2 - 1] + ms[rounds / 2]) / 2, ms.back());
    // The blocker stops and the workspace is destroyed before the named connection they use is
    // closed.
    blocker.stop();
    workspace.reset();
    QDBusConnection::disconnectFromBus(connection);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The shells run one after the other, each on its own headless desktop; the exit code is 1 if
    // either run failed.
    const bool gnome = run(HeadlessDesktop::Shell::Gnome, "GNOME Shell 43 (extension)");
    const bool kwin = run(HeadlessDesktop::Shell::KWin, "KWin 5.27 (script)");
    return gnome && kwin ? 0 : 1;
}
