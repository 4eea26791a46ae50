// The account client against the loopback account API double: one bootstrap
// round trip of a ~60 KB snapshot, and the decode of that snapshot alone.

#include "app/platform/Clock.h"
#include "app/services/account/AccountClient.h"

#include "AccountApiDouble.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

// A snapshot padded with grants to just under 60 KB: the fewest grants that
// bring it to 60 KB less 120 bytes, counted a hundred, then ten, then one at
// a time (measuring the whole snapshot after every grant takes seconds).
void fill(test::AccountApiDouble& api)
{
    const QJsonObject bare = api.snapshot;
    const auto withGrants = [&bare](int count) {
        QJsonArray grants;
        for (int i = 0; i < count; ++i) {
            grants.append(QJsonObject { { u"site"_s, u"site-%1.example.com"_s.arg(i) }, { u"expiresAt"_s, 1.7e12 },
                { u"focusId"_s, u"focus-1"_s } });
        }
        QJsonObject snapshot = bare;
        snapshot.insert(u"grants"_s, grants);
        return snapshot;
    };
    const auto belowTarget = [&](int count) {
        return QJsonDocument(withGrants(count)).toJson(QJsonDocument::Compact).size() < 60000 - 120;
    };
    int count = 0;
    for (const int step : { 100, 10, 1 }) {
        while (belowTarget(count + step))
            count += step;
    }
    api.snapshot = withGrants(count + 1);
}

void BM_BootstrapRoundTrip(benchmark::State& state)
{
    test::AccountApiDouble api;
    fill(api);
    MemorySessionStore store;
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(u"d.ini"_s), QSettings::IniFormat);
    AccountClient client(AccountEnvironment(api.apiBase(), api.webBase()), store, Clock::system(), defaults);
    auto session = DesktopAccountSession::fromJson(api.issueSession());
    client.setSession(*session);
    for (auto _ : state) {
        bool done = false;
        client.request(u"/api/bootstrap"_s, "GET"_ba, std::nullopt, [&](AccountReply reply) {
            AccountFailure failed;
            benchmark::DoNotOptimize(reply.decode<DesktopAccountSnapshot>(failed));
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        api.clearLog();
    }
}
BENCHMARK(BM_BootstrapRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_DecodeSnapshot(benchmark::State& state)
{
    test::AccountApiDouble api;
    fill(api);
    const QByteArray bytes = QJsonDocument(api.snapshot).toJson(QJsonDocument::Compact);
    for (auto _ : state)
        benchmark::DoNotOptimize(AccountJson::decode<DesktopAccountSnapshot>(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeSnapshot)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
