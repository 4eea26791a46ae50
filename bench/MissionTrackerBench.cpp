// One tick of the goal tracker on a real X server (Xvfb with openbox): the
// active window through the X11 workspace, the idle time through the
// screensaver extension, today's lines. Sixty ticks are ten minutes of
// tracking; `--benchmark_counters_tabular=true` shows the CPU per tick.
#include "BenchSupport.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/linux/x11/X11ActivityProbe.h"
#include "app/platform/linux/x11/X11Workspace.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/MissionTracker.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

using kestravin::bench::processCpuSeconds;

namespace {

void missionTrackerTick(benchmark::State& state)
{
    using namespace kestravin;
    test::XDisplay display;
    QString error;
    // When the X server cannot be started, the benchmark is skipped with the reason the display
    // reported, before any window, file or service is made.
    if (!display.start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    QTemporaryDir data;
    const QString apps = data.filePath(u"applications"_s);
    QDir().mkpath(apps);
    // The entry's StartupWMClass is the same ReaderWindow class the test client is launched with
    // below, which gives the workspace a window it can match to this desktop entry.
    test::writeDesktopEntry(apps, u"org.example.Reader"_s, u"Name=Leitor\nStartupWMClass=ReaderWindow\n"_s);
    test::XTestClients clients;
    clients.launch(display.name(), { u"--class"_s, u"reader,ReaderWindow"_s });
    X11Workspace workspace(DesktopEntryIndex({ apps }), X11Workspace::Options { display.name(), {} });
    X11ActivityProbe probe(workspace, display.name());
    DesktopAccountService account;
    AccountFolga folga;
    DesktopAccountSnapshot snapshot({}, folga);
    snapshot.missions = QList<AccountMission> { { u"app"_s, 600 }, { u"focus"_s, 60 } };
    account.setSnapshot(snapshot);
    QSettings settings(data.filePath(u"defaults.ini"_s), QSettings::IniFormat);
    // The last service is a callback that ignores the mission and never calls its completion
    // handler, so nothing the tracker reports leaves the benchmark.
    MissionTracker tracker(
        { &account, &probe, &Clock::system(), &Scheduler::system(), &settings, QTimeZone::systemTimeZone(),
            [](const AccountMission&, std::function<void(std::optional<AccountFailure>)>) {} });
    tracker.setAppIDs({ u"org.example.reader"_s });
    tracker.start();
    // One pass of the event loop after start() lets work queued by starting run before the CPU
    // baseline is taken.
    QCoreApplication::processEvents();

    // The baseline is read after all setup, so only the ticks and their event processing are
    // charged to the counter.
    const double before = processCpuSeconds();
    qint64 ticks = 0;
    for (auto _ : state) {
        tracker.tick();
        QCoreApplication::processEvents();
        ++ticks;
    }
    // CPU seconds per tick times sixty ticks, in milliseconds; for example 0.3 s over 1000 ticks
    // gives 0.0003 × 60 × 1000 = 18 ms per ten minutes.
    state.counters["cpu_ms_per_10min"] = (processCpuSeconds() - before) / double(ticks) * 60 * 1000;
}
BENCHMARK(missionTrackerTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
