// From the activation call to the daemon's verified reply, over a private
// system bus with the real daemon binary writing a temporary hosts file.

#include "app/platform/Scheduler.h"
#include "app/services/daemon/HelperConnection.h"

#include "HelperDaemonProcess.h"
#include "PrivateSystemBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

using kestravin::HelperConnection;

// Built once, in order: the private bus, a hosts file holding only a localhost line, the daemon on
// that bus and file, then the client. If the bus fails, `error` is set and the rest is left null;
// if the daemon fails, `error` is set but the client is still built.
struct Daemon {
    Daemon()
    {
        if (!bus.start()) {
            error = bus.errorString();
            return;
        }
        QFile hosts(dir.filePath(u"hosts"_s));
        if (hosts.open(QIODevice::WriteOnly)) {
            hosts.write("127.0.0.1 localhost\n");
        }
        hosts.close();
        process = std::make_unique<kestravin::test::HelperDaemonProcess>(
            bus.address(), dir.filePath(u"hosts"_s), dir.filePath(u"helper-config.json"_s));
        if (!process->start()) {
            error = process->errorString();
        }
        // Every named connection the client opens goes to the private bus's address, not to the
        // real system bus.
        const QString address = bus.address();
        client = std::make_unique<HelperConnection>(
            [address](const QString& name) { return QDBusConnection::connectToBus(address, name); },
            kestravin::Scheduler::system());
    }

    // One call, waited for in the event loop.
    bool call(const std::function<void(HelperConnection::Completion)>& send)
    {
        // The completion records ok and ignores the message; the loop then sleeps in processEvents
        // until the reply's events arrive, with no time limit.
        bool done = false;
        bool success = false;
        send([&](bool ok, QString) {
            done = true;
            success = ok;
        });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return success;
    }

    QTemporaryDir dir;
    kestravin::test::PrivateSystemBus bus;
    std::unique_ptr<kestravin::test::HelperDaemonProcess> process;
    std::unique_ptr<HelperConnection> client;
    QString error;
};

Daemon& daemon()
{
    // A function-local static: the bus and the daemon start on first use and are shared by every
    // benchmark and argument below.
    static Daemon instance;
    return instance;
}

QStringList hosts(int count)
{
    // count hosts, site0.example to site{count-1}.example; zero gives an empty list.
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << u"site%1.example"_s.arg(i);
    }
    return list;
}

void activateBlocking(benchmark::State& state)
{
    Daemon& d = daemon();
    if (!d.error.isEmpty()) {
        state.SkipWithError(d.error.toUtf8().constData());
        return;
    }
    const QStringList sites = hosts(int(state.range(0)));
    // Each timed iteration is two round trips, activate then deactivate, and any failure stops the
    // benchmark.
    for (auto _ : state) {
        // Alternate two lists so that every call really rewrites the section.
        if (!d.call([&](auto done) { d.client->activateBlocking(sites, done); })
            || !d.call([&](auto done) { d.client->deactivateBlocking(done); })) {
            state.SkipWithError("activation failed");
            return;
        }
    }
    state.SetLabel("activate + deactivate round trip");
}

void activateBlockingUntil(benchmark::State& state)
{
    Daemon& d = daemon();
    if (!d.error.isEmpty()) {
        state.SkipWithError(d.error.toUtf8().constData());
        return;
    }
    const QStringList sites = hosts(int(state.range(0)));
    // One host more than `sites`, so with `flip` toggling the call alternates 50 and 51 hosts (or
    // 1000 and 1001) and each call changes the file.
    const QStringList other = hosts(int(state.range(0)) + 1);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // An end one hour past the current wall time, taken fresh on each call.
        const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(3600);
        if (!d.call([&](auto done) { d.client->activateBlockingUntil(flip ? sites : other, end, done); })) {
            state.SkipWithError("activation failed");
            return;
        }
    }
    // Leaves the shared daemon deactivated after the loop; the result is not checked.
    d.call([&](auto done) { d.client->deactivateBlocking(done); });
}

// Real time, since the work is done in the daemon's process and on the bus, which this process's
// CPU time would not count.
BENCHMARK(activateBlocking)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(activateBlockingUntil)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Needed for the event loop that call() runs while waiting for replies.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
