// One activateBlocking in the daemon's own process, as the application sends
// it: the real daemon binary on a private system bus, writing a hosts file in
// a temporary folder, side by side with a plain write+fsync+rename of the
// same bytes in the same folder.
//
// Each round sends, one after the other: the activation; the same hosts to a
// method the daemon does not have (so the bus carries them and the daemon
// receives and decodes them, then answers with an error); the same hosts to a
// name nobody owns (the bus answers alone); the plain replacement; and a
// deactivation, so that every activation starts from the same file. The
// figures are medians over the rounds:
//   daemon_ms        activation less the missing method: what the daemon does
//                    once the call is decoded (check, section, safe write,
//                    read-back, configuration, flush, reply);
//   after_bus_ms     activation less the bus alone: the above plus receiving
//                    and decoding the list;
//   plain_ms         write+fsync+rename of the activated file's bytes;
//   ratio            daemon_ms / plain_ms (ratio_after_bus likewise).
// The second argument stores a schedule (switched off, so it blocks nothing)
// with as many other hosts before the rounds.
//
// KESTRAVIN_BENCH_HELPER names another daemon binary to measure (an older
// build, for a before-and-after on the same machine and bus).

#include "BenchSupport.h"
#include "HelperDaemonProcess.h"
#include "PrivateSystemBus.h"

#include "contract/HelperScheduleConfig.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

const QString service = u"com.kestravin.helper"_s;
const QString path = u"/com/kestravin/helper"_s;
const QString interface = u"com.kestravin.Helper"_s;

struct Daemon {
    explicit Daemon(qsizetype storedHosts)
    {
        if (!bus.start()) {
            error = bus.errorString();
            return;
        }
        hostsPath = dir.filePath(u"hosts"_s);
        QFile hosts(hostsPath);
        if (hosts.open(QIODevice::WriteOnly))
            hosts.write("127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n");
        hosts.close();
        process = std::make_unique<test::HelperDaemonProcess>(
            bus.address(), hostsPath, dir.filePath(u"helper-config.json"_s));
        if (const QByteArray other = qgetenv("KESTRAVIN_BENCH_HELPER"); !other.isEmpty())
            process->setProgram(QFile::decodeName(other));
        if (!process->start()) {
            error = process->errorString();
            return;
        }
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), name));
        if (storedHosts > 0) {
            QStringList sites;
            for (qsizetype i = 0; i < storedHosts; ++i)
                sites << u"stored%1.example"_s.arg(i, 5, 10, QChar(u'0'));
            const HelperScheduleConfig config({}, false, sites);
            const QDBusMessage reply = call(u"updateSchedule"_s, { config.toJsonBytes(), sites });
            if (reply.arguments().value(0).toBool() != true)
                error = u"updateSchedule failed: "_s + reply.arguments().value(1).toString() + reply.errorMessage();
        }
    }
    ~Daemon()
    {
        connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }

    QDBusMessage call(const QString& method, const QVariantList& arguments, const QString& to = service)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(to, path, interface, method);
        message.setArguments(arguments);
        return connection->call(message, QDBus::Block, 20000);
    }

    QTemporaryDir dir;
    test::PrivateSystemBus bus;
    std::unique_ptr<test::HelperDaemonProcess> process;
    const QString name = u"bench-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<QDBusConnection> connection;
    QString hostsPath;
    QString error;
};

// The floor: the same bytes with a plain write, fsync and rename.
void plainReplace(const QString& target, const QByteArray& bytes)
{
    const QByteArray to = QFile::encodeName(target);
    const QByteArray temp = to + ".plain";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
        std::abort();
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.constData(), to.constData());
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void activation(benchmark::State& state)
{
    Daemon daemon(state.range(1));
    if (!daemon.error.isEmpty()) {
        state.SkipWithError(daemon.error.toUtf8().constData());
        return;
    }
    QStringList sites;
    for (qsizetype i = 0; i < state.range(0); ++i)
        sites << u"site%1.example"_s.arg(i + 1, 5, 10, QChar(u'0'));
    const QVariantList arguments { sites };
    const QString plainPath = daemon.dir.filePath(u"plain"_s);
    std::vector<double> activated;
    std::vector<double> missing;
    std::vector<double> busAlone;
    std::vector<double> plain;
    QByteArray bytes;
    for (auto _ : state) {
        bool ok = false;
        activated.push_back(
            millisecondsOf([&] { ok = daemon.call(u"activateBlocking"_s, arguments).arguments().value(0).toBool(); }));
        if (!ok) {
            state.SkipWithError("activation failed");
            return;
        }
        state.SetIterationTime(activated.back() / 1e3);
        missing.push_back(millisecondsOf([&] { daemon.call(u"activateBlockingNowhere"_s, arguments); }));
        busAlone.push_back(
            millisecondsOf([&] { daemon.call(u"activateBlocking"_s, arguments, u"com.kestravin.nobody"_s); }));
        QFile file(daemon.hostsPath);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        bytes = file.readAll();
        plain.push_back(millisecondsOf([&] { plainReplace(plainPath, bytes); }));
        if (!daemon.call(u"deactivateBlocking"_s, {}).arguments().value(0).toBool()) {
            state.SkipWithError("deactivation failed");
            return;
        }
    }
    const double daemonMs = median(activated) - median(missing);
    const double afterBusMs = median(activated) - median(busAlone);
    const double plainMs = median(plain);
    state.counters["activation_ms"] = median(activated);
    state.counters["missing_method_ms"] = median(missing);
    state.counters["bus_alone_ms"] = median(busAlone);
    state.counters["daemon_ms"] = daemonMs;
    state.counters["after_bus_ms"] = afterBusMs;
    state.counters["plain_ms"] = plainMs;
    state.counters["ratio"] = daemonMs / plainMs;
    state.counters["ratio_after_bus"] = afterBusMs / plainMs;
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(activation)
    ->Args({ 1000, 0 })
    ->Args({ 10000, 0 })
    ->Args({ 10000, 50 })
    ->Args({ 10000, 10000 })
    ->ArgNames({ "hosts", "stored" })
    ->Iterations(bench::full(100, 2))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
