// The application shell's costs on a private session bus with a tray watcher
// of our own:
//  - ColdStartToTrayRegistered: from starting the built `kestravin` to its
//    StatusNotifierItem registering with the watcher;
//  - IdleProcess: the started application left alone for --idle seconds
//    (default 60): CPU share of one core and resident memory;
//  - CountdownTicks: the tray item with a running countdown (the 1 s title
//    timer sending its label) in this process for the same time.

#include "BenchSupport.h"
#include "app/models/TimeCopy.h"
#include "app/platform/Scheduler.h"
#include "app/shell/MenuBarController.h"
#include "app/shell/PopoverWindow.h"

#include "PrivateBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

using kestravin::bench::processCpuSeconds;
using kestravin::bench::runLoopFor;
using kestravin::bench::spinUntil;

namespace {

// Length of the idle window in seconds, used by both IdleProcess and CountdownTicks; main replaces
// the default of 60 with N when it is given --idle=N.
int g_idleSeconds = 60;

// Answers as org.kde.StatusNotifierWatcher on the private bus and counts each
// RegisterStatusNotifierItem call made to it. The benchmarks read the count before they start the
// application and wait until it goes higher, so registrations left over from earlier iterations
// are not counted.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    int registrations = 0;

public Q_SLOTS:
    // Exported through ExportAllSlots; the registered item's name is ignored, since only the count
    // is read.
    void RegisterStatusNotifierItem(const QString&) { ++registrations; }
};

// The members are built in the order they are declared (bus, connection, watcher) before this body
// runs. Because of that, the bus already exists when it is connected under the name "watcher". The
// connection starts as an unconnected placeholder and is replaced here.
struct Session {
    Session()
    {
        connection = bus.connect(u"watcher"_s);
        // Exports the watcher at the path and under the service name that the application's tray
        // item looks for, so its registration arrives at this process.
        connection.registerObject(u"/StatusNotifierWatcher"_s, &watcher, QDBusConnection::ExportAllSlots);
        connection.registerService(u"org.kde.StatusNotifierWatcher"_s);
    }
    kestravin::test::PrivateBus bus { kestravin::test::PrivateBus::Type::session };
    QDBusConnection connection { QString() };
    Watcher watcher;
};

// A function-local static, built on the first call from inside a benchmark, which is after main
// has created QApplication. All benchmarks and all started processes then share this one bus and
// watcher.
Session& session()
{
    static Session instance;
    return instance;
}

// Starts the application with a fresh HOME and fresh XDG folders inside the temporary folder, so
// it finds no saved state. It uses the private session bus and the offscreen platform, with no
// DISPLAY. Stderr is forwarded and stdout is discarded. The function returns without waiting for
// the process to start.
std::unique_ptr<QProcess> startApplication(QTemporaryDir& home)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, session().bus.address());
    // Points the system bus at a socket path under the temporary home that this code never
    // creates, so the application cannot reach the host's system bus.
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + home.filePath(u"no-system-bus"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"DISPLAY"_s);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
    return process;
}

// Sends SIGTERM and allows 10 s; if the process is still running, sends SIGKILL and waits again
// with QProcess's default timeout.
void stopApplication(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// utime + stime of a process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    // Returns -1 when the file cannot be opened, for example after the process has exited.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    // The command name sits inside parentheses and may contain spaces, so parsing starts two bytes
    // after the last ')'. Index 0 is then field 3 (state), which puts utime and stime, fields 14
    // and 15, at indexes 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

double residentMegabytes(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // Reads the first number after "VmRSS:", which is in kB, and divides it by 1024; for
            // example, 20480 kB gives 20.0. Returns -1 when there is no such line.
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

// Each iteration times one fresh start, from just before QProcess::start until the watcher's count
// rises. The time taken by stopApplication is not counted, because SetIterationTime is called
// before it.
void ColdStartToTrayRegistered(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        const int before = session().watcher.registrations;
        QElapsedTimer clock;
        clock.start();
        auto process = startApplication(home);
        if (!spinUntil([&] { return session().watcher.registrations > before; }, 30000)) {
            // On a timeout the benchmark is marked as failed, and the process is still stopped
            // before returning so it does not outlive the run.
            state.SkipWithError("the application did not register its tray item");
            stopApplication(*process);
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stopApplication(*process);
    }
}
BENCHMARK(ColdStartToTrayRegistered)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kestravin::bench::full(10));

void IdleProcess(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        const int before = session().watcher.registrations;
        auto process = startApplication(home);
        // The result of the wait is ignored here; if no registration arrives, the measurement
        // continues anyway.
        spinUntil([&] { return session().watcher.registrations > before; }, 30000);
        runLoopFor(kestravin::bench::full(3000, 500)); // let the start-up settle
        const qint64 pid = process->processId();
        const qint64 startTicks = cpuTicks(pid);
        QElapsedTimer clock;
        clock.start();
        runLoopFor(g_idleSeconds * 1000);
        const double seconds = clock.elapsed() / 1000.0;
        // Converts ticks to seconds with the system tick rate. For example, 30 ticks at 100 per
        // second give 0.3 s; over 60 s this is reported as 0.5%, a share of one core.
        const double cpuSeconds = double(cpuTicks(pid) - startTicks) / double(sysconf(_SC_CLK_TCK));
        state.counters["cpu_percent"] = 100.0 * cpuSeconds / seconds;
        state.counters["rss_mb"] = residentMegabytes(pid);
        state.SetIterationTime(seconds);
        stopApplication(*process);
    }
}
BENCHMARK(IdleProcess)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// Runs the menu bar inside this process rather than in a child, so processCpuSeconds covers the
// tray item's work and this loop together. The fourth input returns a countdown from 25 minutes
// minus the elapsed whole seconds; after 90 s it is countdown(1410). The text-width callback
// estimates 7 units per character.
void CountdownTicks(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer focus;
        focus.start();
        kestravin::MenuBarInputs inputs {
            [] { return true; },
            [] { return false; },
            [] { return false; },
            [&] { return kestravin::TimeCopy::countdown(25 * 60 - focus.elapsed() / 1000); },
            [] { return true; },
            [] { return true; },
            [] { return true; },
        };
        kestravin::MenuBarController menuBar(session().bus.connect(u"app"_s), std::move(inputs),
            kestravin::Scheduler::system(), kestravin::Clock::system(),
            [](const QString& text) { return text.size() * 7.0; });
        menuBar.popover().setContent(new QLabel(u"Foco ativo"_s));
        menuBar.setupMenuBar();
        // One second of warm-up passes before the CPU sample is taken, so setup is not counted in
        // the window.
        runLoopFor(1000);
        const double startCpu = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        runLoopFor(g_idleSeconds * 1000);
        const double seconds = clock.elapsed() / 1000.0;
        state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - startCpu) / seconds;
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(CountdownTicks)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Google Benchmark does not know this flag, so it is read here.
        if (argument.startsWith("--idle=")) {
            g_idleSeconds = argument.mid(7).toInt();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "ShellStartBench.moc"
