// The account service kestravin-account:
//  - BM_Bootstrap: one GET /api/bootstrap of a ~60 KB snapshot over loopback,
//    server and client in this process (median over the repetitions);
//  - --load[=SECONDS]: the real program with --devices=N simulated computers
//    (200 unless told) that each download the snapshot every 10 s, while
//    --idle=N silent connections are held open (none unless told), then left
//    alone for 10 s: prints the latency percentiles, errors, resident memory,
//    and CPU time under the load and idle. With --tls the program serves HTTPS
//    with a certificate made by the openssl command, and the computers speak
//    TLS to it (one kept-alive TLS connection each).

#include "AccountServer.h"
#include "AccountStore.h"
#include "BenchSupport.h"
#include "ClientPrefix.h"

#include "app/models/AccountRecords.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

int g_loadSeconds = 0;
int g_devices = 200;
// Silent connections held open against the service during the load.
int g_idle = 0;
bool g_tls = false;

// Links one computer straight through the store, as the pages would: a link
// begun at `at`, its form answered and its session collected. Empty, with
// `failure` saying which step the store refused, when one was: every later
// step would read the refused one's empty result.
std::optional<AccountStore::Session> linkDevice(AccountStore& store, qint64 at, QString* failure)
{
    const AccountStore::LinkStart start = store.beginLink(at, ClientPrefix::thisComputer(), true);
    if (start.code.isEmpty()) {
        *failure = u"the store began no link: too many links were begun in the last %1 minutes"_s.arg(
            2 * AccountStore::linkLifetimeMs / 60000);
        return std::nullopt;
    }
    const auto pending = store.pendingLink(start.code, at);
    if (!pending) {
        *failure = u"the link begun waits for no page"_s;
        return std::nullopt;
    }
    AccountRequests::LinkForm form;
    form.code = start.code;
    form.token = pending->formToken;
    form.name = u"Ana"_s;
    form.email = u"ana@example.com"_s;
    form.passphrase = form.passphraseAgain = u"correct horse battery"_s;
    // The first link creates the account, with the store's setup code.
    form.setup = store.setupCode();
    const AccountStore::Confirmation confirmation = store.answerLink(form, at, true);
    if (confirmation.result != AccountStore::ConfirmResult::confirmed) {
        *failure = u"the link's form was refused (%1) %2"_s.arg(int(confirmation.result)).arg(confirmation.problem);
        return std::nullopt;
    }
    const AccountStore::PollResult polled = store.poll(start.secret, at, u"America/Sao_Paulo"_s);
    if (polled.status != AccountStore::PollResult::Status::connected || !polled.session) {
        *failure = u"the confirmed link handed out no session (status %1)"_s.arg(int(polled.status));
        return std::nullopt;
    }
    return polled.session;
}

// `count` computers linked as the service allows, each with a session fresh
// at `now`. The store counts every link begun in the last twice
// `linkLifetimeMs` (its life and the ten minutes it is kept after), and even
// the owner's are bounded by twice `pendingLinksMaximum` in that time: so the
// computers link one after the other, spaced so that no more are ever
// counted, the last at `now`. Each then refreshes its session at `now`, as an
// application does, so that its access token holds the full hour from the
// start of the load however long ago it linked. Empty, with `failure`, when
// a step was refused.
std::optional<QList<AccountStore::Session>> linkComputers(AccountStore& store, int count, qint64 now, QString* failure)
{
    constexpr qint64 countedMs = 2 * AccountStore::linkLifetimeMs;
    constexpr qint64 spacingMs = countedMs / (2 * AccountStore::pendingLinksMaximum - 1) + 1;
    QList<AccountStore::Session> sessions;
    for (int i = 0; i < count; ++i) {
        const auto linked = linkDevice(store, now - qint64(count - 1 - i) * spacingMs, failure);
        if (!linked) {
            *failure = u"computer %1 of %2: %3"_s.arg(i + 1).arg(count).arg(*failure);
            return std::nullopt;
        }
        const auto fresh = store.refresh(linked->refreshToken, now);
        if (!fresh) {
            *failure = u"computer %1 of %2: its session was not refreshed"_s.arg(i + 1).arg(count);
            return std::nullopt;
        }
        sessions.append(*fresh);
    }
    return sessions;
}

// Settings whose snapshot comes to about 60 KB; false when the store did
// not keep them.
bool fillSettings(AccountStore& store)
{
    AccountRequests::SettingsUpdate update;
    update.settings.onboarded = true;
    update.settings.enabled = true;
    update.settings.timezone = u"America/Sao_Paulo"_s;
    update.settings.schedule = { BrowserScheduleSlot { { 1, 2, 3, 4, 5 }, u"09:00"_s, u"17:00"_s } };
    QStringList sites;
    for (int i = 0; i < 2520; ++i)
        sites.append(u"site-%1.example.com"_s.arg(i));
    update.settings.sites = sites;
    return store.saveSettings(update, 0, QTimeZone::utc()).first == AccountStore::SaveResult::saved;
}

QByteArray get(QNetworkAccessManager& network, const QUrl& url, const QString& token, int* status = nullptr)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization"_ba, "Bearer "_ba + token.toUtf8());
    request.setRawHeader("X-Timezone"_ba, "America/Sao_Paulo"_ba);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

void BM_Bootstrap(benchmark::State& state)
{
    QTemporaryDir dir;
    AccountStore store;
    // Linking is not what is measured here.
    store.setPassphraseCost(AccountStore::PassphraseCost::least());
    QString error;
    if (!store.open(dir.filePath(u"account.sqlite"_s), &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const auto session = linkDevice(store, QDateTime::currentMSecsSinceEpoch(), &error);
    if (!session) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    if (!fillSettings(store)) {
        state.SkipWithError("the store did not keep the settings");
        return;
    }
    AccountServer server(store, [] { return QDateTime::currentMSecsSinceEpoch(); });
    server.listenOn(QHostAddress::LocalHost, 0);
    const QUrl url(u"http://127.0.0.1:%1/api/bootstrap"_s.arg(server.port()));
    QNetworkAccessManager network;
    // Quiet: the per-request log line would measure the terminal.
    QLoggingCategory::setFilterRules(u"com.kestravin.account.info=false"_s);
    qint64 bytes = 0;
    for (auto _ : state) {
        int status = 0;
        const QByteArray body = get(network, url, session->accessToken, &status);
        if (status != 200) {
            state.SkipWithError("bootstrap failed");
            break;
        }
        bytes = body.size();
    }
    state.counters["snapshot_bytes"] = double(bytes);
}
BENCHMARK(BM_Bootstrap)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

struct ProcessUse {
    qint64 rssKb = 0;
    qint64 cpuTicks = 0;
};

ProcessUse use(qint64 pid)
{
    ProcessUse out;
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                out.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        out.cpuTicks = fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime + stime
    }
    return out;
}

// One kept-alive HTTP/1.1 connection that reads a whole 200 reply with a
// Content-Length, reconnecting when the service closed it.
class HttpConnection {
public:
    // With `trusted` certificates, over TLS (QSslSocket in its blocking mode,
    // as this thread has no event loop).
    HttpConnection(const QByteArray& host, quint16 port, const QList<QSslCertificate>& trusted = {})
        : m_host(host), m_port(port), m_trusted(trusted)
    {
    }
    ~HttpConnection() { close(); }

    // Connections opened so far (the first request on each pays the connect
    // and, over TLS, the handshake).
    int opened() const { return m_opened; }

    bool get(const QByteArray& request)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_socket < 0 && !open())
                return false;
            if (sendAll(request)) {
                const int status = readReply();
                if (status > 0)
                    return status == 200;
            }
            close(); // a closed kept-alive connection: once more on a new one
        }
        return false;
    }

private:
    bool open()
    {
        ++m_opened;
        if (!m_trusted.isEmpty()) {
            m_tls = std::make_unique<QSslSocket>();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setCaCertificates(m_trusted);
            m_tls->setSslConfiguration(configuration);
            m_tls->connectToHostEncrypted(QString::fromLatin1(m_host), m_port);
            if (!m_tls->waitForEncrypted(10000)) {
                close();
                return false;
            }
            m_tls->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_socket = 0;
            return true;
        }
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_socket < 0)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        ::inet_pton(AF_INET, m_host.constData(), &address.sin_addr);
        const int one = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close();
            return false;
        }
        return true;
    }
    void close()
    {
        if (m_tls)
            m_tls.reset();
        else if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        m_buffer.clear();
    }
    bool sendAll(const QByteArray& data)
    {
        if (m_tls) {
            if (m_tls->write(data) != data.size())
                return false;
            while (m_tls->bytesToWrite() > 0) {
                if (!m_tls->waitForBytesWritten(10000))
                    return false;
            }
            return true;
        }
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_socket, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    bool fill()
    {
        if (m_tls) {
            if (m_tls->bytesAvailable() == 0 && !m_tls->waitForReadyRead(10000))
                return false;
            m_buffer.append(m_tls->readAll());
            return true;
        }
        char chunk[65536];
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, n);
        return true;
    }
    // The status of the reply, or 0 when the connection ended first.
    int readReply()
    {
        qsizetype headerEnd = -1;
        while ((headerEnd = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill())
                return 0;
        }
        const QByteArray head = m_buffer.left(headerEnd).toLower();
        const int status = head.mid(9, 3).toInt();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length
            = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        while (m_buffer.size() < headerEnd + 4 + length) {
            if (!fill())
                return 0;
        }
        m_buffer.remove(0, headerEnd + 4 + length);
        return status;
    }

    QByteArray m_host;
    quint16 m_port;
    QList<QSslCertificate> m_trusted;
    std::unique_ptr<QSslSocket> m_tls;
    int m_socket = -1;
    int m_opened = 0;
    QByteArray m_buffer;
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int runLoad()
{
    const int devices = g_devices;
    // A quick run has each computer sync once a second, so that every one
    // of them is heard from within it.
    const int periodMs = bench::full(10000, 1000);
    const int quietMs = bench::full(10000, 500);
    QTemporaryDir dir;
    QList<AccountStore::Session> sessions;
    {
        AccountStore store(u"load-setup"_s);
        store.setPassphraseCost(AccountStore::PassphraseCost::least());
        QString error;
        if (!store.open(dir.filePath(u"account.sqlite"_s), &error)) {
            std::fprintf(stderr, "database: %s\n", qPrintable(error));
            return 1;
        }
        const auto linked = linkComputers(store, devices, QDateTime::currentMSecsSinceEpoch(), &error);
        if (!linked) {
            std::fprintf(stderr, "linking the computers: %s\n", qPrintable(error));
            return 1;
        }
        sessions = *linked;
        if (!fillSettings(store)) {
            std::fprintf(stderr, "the store did not keep the settings\n");
            return 1;
        }
    }

    QStringList options { u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, dir.path() };
    QList<QSslCertificate> trusted;
    if (g_tls) {
        const QString certificate = dir.filePath(u"cert.pem"_s);
        const QString key = dir.filePath(u"key.pem"_s);
        QProcess openssl;
        openssl.start(u"openssl"_s,
            { u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s, key, u"-out"_s, certificate });
        openssl.waitForFinished(30000);
        trusted = QSslCertificate::fromPath(certificate);
        if (trusted.isEmpty()) {
            std::fprintf(stderr, "openssl did not make a certificate\n");
            return 1;
        }
        options += { u"--tls-cert"_s, certificate, u"--tls-key"_s, key };
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), options);
    QByteArray banner;
    QElapsedTimer started;
    started.start();
    static const QRegularExpression apiLine(u"API (https?://[^ ]+)"_s);
    QString base;
    while (base.isEmpty() && started.elapsed() < 10000) {
        server.waitForReadyRead(100);
        banner += server.readAllStandardError();
        base = apiLine.match(QString::fromUtf8(banner)).captured(1);
    }
    if (base.isEmpty()) {
        std::fprintf(stderr, "the service did not start: %s\n", banner.constData());
        return 1;
    }
    // Its per-request log says how long the service itself took.
    QList<double> handling;
    QByteArray log;
    QObject::connect(&server, &QProcess::readyReadStandardError, [&] {
        log += server.readAllStandardError();
        qsizetype end = 0;
        while ((end = log.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = log.left(end).split(' ');
            if (words.size() >= 6 && words.last() == "ms")
                handling.append(words[words.size() - 2].toDouble());
            log.remove(0, end + 1);
        }
    });
    const QUrl url(base + u"/api/bootstrap"_s);

    // Each computer is a thread with its own kept-alive connection, as the
    // application's network stack keeps one; a client of its own per thread
    // keeps the measure about the service, not about one crowded event loop.
    const QByteArray host = url.host().toLatin1();
    const quint16 port = quint16(url.port());
    // Silent connections, 200 from each loopback address from 127.0.0.2 on
    // (the service caps one address at 256); one the service closes (it
    // gives silence 10 s) is opened again at once, so the count holds.
    std::atomic<bool> holding { true };
    std::atomic<long long> reopened { 0 };
    std::thread holder([&] {
        std::vector<int> held(size_t(g_idle), -1);
        const auto open = [&](size_t i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in local {};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + quint32(i / 200));
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
            sockaddr_in remote {};
            remote.sin_family = AF_INET;
            remote.sin_port = htons(port);
            remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        while (holding) {
            for (size_t i = 0; i < held.size() && holding; ++i) {
                char byte = 0;
                if (held[i] >= 0) {
                    const ssize_t got = ::recv(held[i], &byte, 1, MSG_DONTWAIT | MSG_PEEK);
                    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;
                    ::close(held[i]);
                    ++reopened;
                }
                held[i] = open(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (const int fd : held) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    if (g_idle > 0)
        wait(3000);

    std::mutex results;
    QList<double> latencies;
    // The requests sent on a connection already open, and the first on each.
    QList<double> keptAlive;
    QList<double> firsts;
    int errors = 0;
    std::atomic<bool> running { true };
    const ProcessUse start = use(server.processId());
    QElapsedTimer loadTime;
    loadTime.start();
    const auto firstSync = std::chrono::steady_clock::now();
    std::vector<std::thread> computers;
    for (int i = 0; i < devices; ++i) {
        const QByteArray request = "GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: " + host + ':'
            + QByteArray::number(port) + "\r\nAuthorization: Bearer " + sessions[i].accessToken.toUtf8()
            + "\r\nX-Timezone: America/Sao_Paulo\r\n\r\n";
        computers.emplace_back([&, request, i] {
            HttpConnection connection(host, port, trusted);
            // The computers are spread over the period, as real ones would be.
            auto due = firstSync + std::chrono::milliseconds(i * periodMs / devices);
            while (running) {
                std::this_thread::sleep_until(due);
                if (!running)
                    break;
                const auto sent = std::chrono::steady_clock::now();
                const int openedBefore = connection.opened();
                const bool ok = connection.get(request);
                const double ms
                    = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
                {
                    const std::lock_guard lock(results);
                    latencies.append(ms);
                    (connection.opened() == openedBefore ? keptAlive : firsts).append(ms);
                    errors += ok ? 0 : 1;
                }
                due += std::chrono::milliseconds(periodMs);
            }
        });
    }
    wait(g_loadSeconds * 1000);
    running = false;
    for (std::thread& computer : computers)
        computer.join();
    const ProcessUse loadEnd = use(server.processId());
    const double loadSeconds = double(loadTime.elapsed()) / 1000.0;
    wait(1000);
    const ProcessUse loaded = use(server.processId());

    // Idle: no computer for 10 s (the silent connections still held).
    wait(500);
    const ProcessUse before = use(server.processId());
    wait(quietMs);
    const ProcessUse after = use(server.processId());
    holding = false;
    holder.join();
    server.terminate();
    server.waitForFinished(5000);

    std::sort(latencies.begin(), latencies.end());
    std::sort(keptAlive.begin(), keptAlive.end());
    std::sort(firsts.begin(), firsts.end());
    std::sort(handling.begin(), handling.end());
    const auto percentileOf = [](const QList<double>& values, double p) {
        return values.isEmpty() ? 0.0
                                : values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size())))];
    };
    const auto percentile = [&](double p) { return percentileOf(latencies, p); };
    std::printf("%s; devices %d, period %d s, %d s: %lld requests, %d errors\n", g_tls ? "HTTPS" : "plain http",
        devices, periodMs / 1000, g_loadSeconds, static_cast<long long>(latencies.size()), errors);
    std::printf("silent connections held: %d (%lld opened again after the service closed them)\n", g_idle,
        static_cast<long long>(reopened.load()));
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", percentile(0.5), percentile(0.9),
        percentile(0.99), latencies.isEmpty() ? 0.0 : latencies.last());
    std::printf("  on a kept-alive connection: p50 %.2f  p90 %.2f  p99 %.2f (%lld requests)\n",
        percentileOf(keptAlive, 0.5), percentileOf(keptAlive, 0.9), percentileOf(keptAlive, 0.99),
        static_cast<long long>(keptAlive.size()));
    std::printf("  first on a new connection%s: p50 %.2f  p99 %.2f (%lld requests)\n",
        g_tls ? " (with its handshake)" : "", percentileOf(firsts, 0.5), percentileOf(firsts, 0.99),
        static_cast<long long>(firsts.size()));
    std::printf("time in the service ms: p50 %.2f  p99 %.2f (%lld requests)\n", percentileOf(handling, 0.5),
        percentileOf(handling, 0.99), static_cast<long long>(handling.size()));
    std::printf("resident memory after the load: %.1f MB\n", double(loaded.rssKb) / 1024.0);
    std::printf("CPU during the load: %.2f %% of a core\n",
        100.0 * double(loadEnd.cpuTicks - start.cpuTicks) / double(sysconf(_SC_CLK_TCK)) / loadSeconds);
    std::printf("CPU over %.1f s with no client: %lld ticks of %ld per second\n", quietMs / 1000.0,
        static_cast<long long>(after.cpuTicks - before.cpuTicks), sysconf(_SC_CLK_TCK));
    // A load that made no request measured nothing.
    return errors == 0 && !latencies.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--load" || argument.startsWith("--load=")) {
            g_loadSeconds = argument.startsWith("--load=") ? argument.mid(7).toInt() : 60;
            continue;
        }
        if (argument.startsWith("--devices=")) {
            g_devices = std::max(1, argument.mid(10).toInt());
            continue;
        }
        if (argument == "--tls") {
            g_tls = true;
            continue;
        }
        if (argument.startsWith("--idle=")) {
            g_idle = std::max(0, argument.mid(7).toInt());
            continue;
        }
        rest.push_back(argv[i]);
    }
    if (g_loadSeconds > 0)
        return runLoad();
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
