// The real application during a focus, on sway (headless) and on X11 (Xvfb
// with openbox) side by side: how long a blocked app that comes to the front
// stays uncovered (its activation to the panel holding the focus), median and
// worst of 20, and the application's CPU while an allowed app is in front.
//
//   app_cover_bench [--rounds 20] [--idle-seconds 60]
//
// KESTRAVIN_BENCH_APP names another `kestravin` to run (a release build); by
// default it is the one built beside this program.
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/linux/x11/X11Workspace.h"
#include "support/EventLoop.h"
#include "support/HelperDaemonProcess.h"
#include "support/PrivateSystemBus.h"
#include "support/SameRunBound.h"
#include "support/SwaySession.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"
#include "support/ZoneNearNoon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <grp.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using kestravin::test::waitUntil;

namespace {

QString applicationProgram()
{
    const QString chosen = qEnvironmentVariable("KESTRAVIN_BENCH_APP");
    return chosen.isEmpty() ? QStringLiteral(KESTRAVIN_APP_BINARY) : chosen;
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The daemon on a private bus with a temporary hosts file, and a home whose
// focus lasts all day with Chat blocked and Notes allowed.
struct Rig {
    Rig(uint uid, uint callerGid) : bus({ uid }), gid(callerGid) { }

    bool start(const QString& home)
    {
        if (!bus.start()) {
            return false;
        }
        writeAll(dir.filePath(u"hosts"_s), "127.0.0.1 localhost\n");
        daemon = std::make_unique<test::HelperDaemonProcess>(
            bus.address(), dir.filePath(u"hosts"_s), dir.filePath(u"helper.json"_s));
        daemon->setEnvironmentVariable(u"TZ"_s, zone);
        if (const group* entry = ::getgrgid(gid)) {
            daemon->setExtraArguments({ u"--caller-group"_s, QString::fromLocal8Bit(entry->gr_name) });
        }
        Configuration configuration = Configuration::defaultConfig();
        configuration.blockedSites = { u"example.com"_s };
        configuration.blockedApps = { BlockedApp(u"org.kestravin.bench.Chat"_s, u"Chat"_s) };
        configuration.schedule = WeekSchedule::schedule(WeekSchedule::Week(7, { MinuteRange { 0, 1440 } }));
        configuration.enabled = true;
        const QString apps = home + u"/.local/share/applications"_s;
        QDir().mkpath(apps);
        return daemon->start() && writeAll(home + u"/.local/share/Kestravin/config.json"_s, configuration.toJsonBytes())
            && writeAll(
                home + u"/.config/Kestravin/Kestravin.conf"_s, "[General]\nkestravin.onboardingCompleted=true\n")
            && test::writeDesktopEntry(apps, u"org.kestravin.bench.Chat"_s, u"Name=Chat\nStartupWMClass=BenchChat\n"_s)
            && test::writeDesktopEntry(
                apps, u"org.kestravin.bench.Notes"_s, u"Name=Notes\nStartupWMClass=BenchNotes\n"_s);
    }

    QProcessEnvironment environment(QProcessEnvironment env, const QString& home) const
    {
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, bus.address());
        env.insert(u"TZ"_s, zone);
        env.insert(u"HOME"_s, home);
        env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
        env.insert(u"XDG_STATE_HOME"_s, home + u"/.local/state"_s);
        env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
        env.insert(u"KESTRAVIN_API_URL"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"KESTRAVIN_WEB_URL"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":intercept_strndup=0:detect_leaks=0"_s);
        return env;
    }

    bool sitesBlocked() const
    {
        QFile hosts(dir.filePath(u"hosts"_s));
        return hosts.open(QIODevice::ReadOnly) && hosts.readAll().contains("example.com");
    }

    QTemporaryDir dir;
    test::PrivateSystemBus bus;
    uint gid;
    std::unique_ptr<test::HelperDaemonProcess> daemon;
    // The daemon's and the application's zone, one in which it is noon now:
    // hours of a whole day end at 23:59, and a run in the machine's last
    // minute of the day would find no focus.
    QString zone = QString::fromLatin1(test::zoneNearNoonId());
};

// User and system CPU seconds of a process.
double cpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

struct Figures {
    QList<qint64> coverMs;
    double cpuPercent = -1;
    QString failure;
};

// False when the run failed.
bool summarise(const char* desktop, Figures figures)
{
    if (!figures.failure.isEmpty()) {
        std::printf("%-8s failed: %s\n", desktop, qPrintable(figures.failure));
        return false;
    }
    std::sort(figures.coverMs.begin(), figures.coverMs.end());
    const qint64 median = figures.coverMs.isEmpty() ? -1 : figures.coverMs.at(figures.coverMs.size() / 2);
    const qint64 worst = figures.coverMs.isEmpty() ? -1 : figures.coverMs.last();
    std::printf("%-8s activation -> panel: median %lld ms, worst %lld ms (%lld rounds); CPU with an allowed app in "
                "front: %.3f %% of a core\n",
        desktop, static_cast<long long>(median), static_cast<long long>(worst),
        static_cast<long long>(figures.coverMs.size()), figures.cpuPercent);
    return true;
}

// `bringToFront(blocked)` brings an app forward; `covered()` says whether the
// panel holds the focus.
Figures measure(qint64 pid, int rounds, int idleSeconds, const std::function<bool(bool blocked)>& bringToFront,
    const std::function<bool()>& covered)
{
    Figures figures;
    // The baseline: how long this desktop, on this machine now, takes to
    // bring an allowed app forward and let it keep the focus, the slowest of
    // the rounds so far. The panel must cover a blocked app within 5 s and
    // three times that (a busy machine slows the desktop's own steps alike).
    qint64 frontNs = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer front;
        front.start();
        if (!bringToFront(false) || !waitUntil([&] { return !covered(); }, test::hangGuardMs)) {
            figures.failure = u"the allowed app did not come to the front"_s;
            return figures;
        }
        frontNs = std::max(frontNs, front.nsecsElapsed());
        test::spin(200);
        const qint64 boundMs = 5000 + test::likeBaselineNs(frontNs, 3) / 1000000;
        QElapsedTimer timer;
        timer.start();
        if (!bringToFront(true) || !waitUntil(covered, int(boundMs))) {
            figures.failure
                = u"the blocked app was not covered within %1 ms (an allowed app came forward in %2 ms)"_s.arg(boundMs)
                      .arg(frontNs / 1000000);
            return figures;
        }
        figures.coverMs.append(timer.elapsed());
    }
    bringToFront(false);
    test::spin(1000);
    const double before = cpuSeconds(pid);
    QThread::sleep(idleSeconds);
    figures.cpuPercent = 100.0 * (cpuSeconds(pid) - before) / idleSeconds;
    return figures;
}

Figures onSway(int rounds, int idleSeconds)
{
    test::SwaySession session;
    QString error;
    if (!session.start(&error)) {
        return { {}, -1, error };
    }
    Rig rig(session.uid(), session.uid());
    if (!rig.start(session.home()) || !session.giveToSession(session.home())) {
        return { {}, -1, u"no daemon"_s };
    }
    QProcess app;
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    session.startAsSessionUser(app, applicationProgram(), {}, rig.environment(session.environment(), session.home()));
    if (!waitUntil([&] { return rig.sitesBlocked(); }, 30000)) {
        return { {}, -1, u"the focus did not start"_s };
    }
    const auto notes = session.launchWaylandClient(u"org.kestravin.bench.Notes"_s, u"Notes"_s, &error);
    const auto chat = session.launchWaylandClient(u"org.kestravin.bench.Chat"_s, u"Chat"_s, &error);
    if (!notes || !chat) {
        return { {}, -1, error };
    }
    const auto covered = [&] {
        const auto view = test::SwaySession::focusedView(session.tree());
        return view && qint64(view->value(u"pid"_s).toDouble()) == app.processId();
    };
    return measure(
        app.processId(), rounds, idleSeconds,
        [&](bool blocked) {
            return session.command(blocked ? u"[app_id=\"org.kestravin.bench.Chat\"] focus"_s
                                           : u"[app_id=\"org.kestravin.bench.Notes\"] focus"_s);
        },
        covered);
}

Figures onX11(int rounds, int idleSeconds)
{
    test::XDisplay display;
    QString error;
    if (!display.start(&error)) {
        return { {}, -1, error };
    }
    QTemporaryDir home;
    Rig rig(::geteuid(), ::getegid());
    if (!rig.start(home.path())) {
        return { {}, -1, u"no daemon"_s };
    }
    QProcessEnvironment environment = display.environment();
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.insert(u"XDG_SESSION_TYPE"_s, u"x11"_s);
    QProcess app;
    app.setProcessEnvironment(rig.environment(environment, home.path()));
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    app.start(applicationProgram(), {});
    if (!waitUntil([&] { return rig.sitesBlocked(); }, 30000)) {
        return { {}, -1, u"the focus did not start"_s };
    }
    test::XTestClient notes, chat;
    if (!notes.start(display.name(), { u"--class"_s, u"notes,BenchNotes"_s }, &error)
        || !chat.start(display.name(), { u"--class"_s, u"chat,BenchChat"_s }, &error)) {
        return { {}, -1, error };
    }
    X11Workspace workspace(DesktopEntryIndex(QStringList {}), X11Workspace::Options { display.name(), {}, false });
    const auto covered = [&] {
        const auto active = workspace.activeWindow();
        const auto window = active ? workspace.clientWindow(*active) : std::nullopt;
        return window && qint64(window->pid) == app.processId();
    };
    return measure(
        app.processId(), rounds, idleSeconds,
        [&](bool blocked) {
            workspace.activateWindow(blocked ? chat.window() : notes.window());
            return true;
        },
        covered);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const QString& name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const int rounds = option(u"--rounds"_s, 20);
    const int idleSeconds = option(u"--idle-seconds"_s, 60);
    const bool sway = summarise("sway", onSway(rounds, idleSeconds));
    const bool x11 = summarise("X11", onX11(rounds, idleSeconds));
    return sway && x11 ? 0 : 1;
}
