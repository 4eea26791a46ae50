// The kestravin-account program itself: its options, its banner, its data and
// the limits it keeps under load.

#include "ProgramFixture.h"
#include "SameRunBound.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

TEST(ProgramTest, AnswersOnThePortItPrintsAndKeepsItsDataInTheFolderGiven)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    EXPECT_FALSE(program.output.contains("TLS"));

    const RawHttp http(program.port);
    EXPECT_EQ(http.send("GET", u"/api/bootstrap"_s).status, 401);
    EXPECT_EQ(http.send("POST", u"/api/device/begin"_s, "{}", { { "Content-Type", "application/json" } }).status, 200);
    EXPECT_TRUE(QFile::exists(dir.filePath(u"data/account.sqlite"_s)));
    EXPECT_TRUE(program.logged("POST /api/device/begin 200"));
}

TEST(ProgramTest, RefusesAnAddressItCannotUse)
{
    QTemporaryDir dir;
    for (const QString& listen : { u"127.0.0.1"_s, u"nowhere:80"_s, u"127.0.0.1:70000"_s }) {
        QProcess program;
        program.start(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), { u"--listen"_s, listen, u"--data"_s, dir.path() });
        ASSERT_TRUE(program.waitForFinished(10000)) << listen.toStdString();
        EXPECT_EQ(program.exitCode(), 2) << listen.toStdString();
        EXPECT_TRUE(program.readAllStandardError().contains("--listen")) << listen.toStdString();
    }
}

// A flood of silent connections from the owner's own address (any local
// process can open them): started with a soft limit of 200 descriptors, the
// program raises it; with 1,500 connections held from 127.0.0.1, past the cap
// of 256 the oldest silent ones are closed to make room, so a real request
// from 127.0.0.1 is answered before any silent one could time out (their
// read time is what a locked-out owner would wait; a busy machine answers
// slowly, never that slowly), and the program does not burn a core meanwhile.
TEST(ProgramTest, AFloodOfSilentConnectionsNeverLocksOutTheOwnersComputer)
{
    // This test's own side of the flood needs the descriptors too.
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 1700)
        GTEST_SKIP() << "the descriptor limit is below 1,700";
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s), 200);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const double cpuBefore = program.cpuSeconds();
    QElapsedTimer sinceCpuBefore;
    sinceCpuBefore.start();

    // Counted from before the first silent connection: the first that could
    // time out does so one read time after its own connect, so an owner who
    // waits for that (the fault) is answered past the bound however long the
    // flood itself took.
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QList<int> silent;
    for (int i = 0; i < 1500; ++i) {
        const int fd = connectFrom("127.0.0.1", program.port);
        ASSERT_GE(fd, 0) << i;
        silent.append(fd);
    }
    const qint64 floodMs = sinceFirst.elapsed();
    const int real = connectFrom("127.0.0.1", program.port);
    ASSERT_GE(real, 0);
    const QByteArray request = "GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(real, request.constData(), size_t(request.size()), 0), request.size());
    const QByteArray reply = readSome(real, hangGuardMs);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 401")) << reply.toStdString();
    const qint64 answeredMs = sinceFirst.elapsed();
    std::printf("the flood took %lld ms; the owner was answered %lld ms after its first connection\n",
        static_cast<long long>(floodMs), static_cast<long long>(answeredMs));
    const qint64 readTimeMs = AccountServer::Limits().readTimeout.count();
    EXPECT_LT(answeredMs, readTimeMs) << "the owner waited for silent connections to time out";
    ::close(real);
    // The oldest were closed to make room; the newest are still held.
    char byte = 0;
    const ssize_t oldest = ::recv(silent.first(), &byte, 1, MSG_DONTWAIT);
    EXPECT_TRUE(oldest == 0 || (oldest < 0 && errno == ECONNRESET)) << "the oldest connection is still open";
    EXPECT_EQ(::recv(silent.last(), &byte, 1, MSG_DONTWAIT), -1) << "the newest connection was closed too";
    EXPECT_TRUE(program.logged("closed"));

    QThread::msleep(1000);
    // Accepting and closing 1,500 connections, and a second of holding 256,
    // take a quarter of a core or less over that time (0.3 s of 2.2 s on
    // quiet cores, 1.1 s of about 4.8 s on two busy ones). A service that
    // spins takes a whole core while it can get one (2.1 s of 2.1 s): the
    // bound is half the time, and a second at least.
    const double spanSeconds = double(sinceCpuBefore.elapsed()) / 1000.0;
    const double cpuFlood = program.cpuSeconds() - cpuBefore;
    EXPECT_LT(cpuFlood, std::max(1.0, spanSeconds / 2))
        << "the service spins while connections are held: " << cpuFlood << " s of CPU in " << spanSeconds << " s";
    const double cpuHeld = program.cpuSeconds();
    QThread::msleep(1000);
    EXPECT_LT(program.cpuSeconds() - cpuHeld, 0.05) << "more than 5 % of a core while the flood is held";
    for (const int fd : silent)
        ::close(fd);
}

// A client that says "Connection: close" gets its reply and the end of the
// connection; one that does not may send its next request on it.
TEST(ProgramTest, ConnectionCloseEndsTheConnectionAfterTheReply)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    for (const bool close : { true, false }) {
        const int fd = connectFrom("127.0.0.1", program.port);
        const QByteArray request = "GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n"_ba
            + (close ? "Connection: close\r\n"_ba : QByteArray()) + "\r\n"_ba;
        ::send(fd, request.constData(), size_t(request.size()), 0);
        EXPECT_TRUE(readSome(fd, 3000).startsWith("HTTP/1.1 401"));
        timeval wait { 0, 500000 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), close ? 0 : -1) << "Connection: close " << close;
        ::close(fd);
    }
}

// Computers behind one address (a school's or an office's network behind
// its router) each keep their connection open between requests, as the
// application's network access does. Up to 256 from one address stay open
// and answer their next request on it; past that, the oldest that waits for
// no answer is closed to make room for the next, and only it. A smaller cap
// would close connections these computers are about to use.
TEST(ProgramTest, ComputersBehindOneAddressKeepTheirConnectionsUpToTheCap)
{
    constexpr int perAddress = 256;
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2 * perAddress + 64)
        GTEST_SKIP() << "the descriptor limit is below " << 2 * perAddress + 64;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    // One request on `fd`, kept alive; its whole reply (empty when the
    // connection was closed).
    const auto ask = [](int fd) {
        const QByteArray request = "GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QByteArray reply;
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            return reply;
        static const QRegularExpression length(
            u"\r\nContent-Length: *([0-9]+)"_s, QRegularExpression::CaseInsensitiveOption);
        for (QByteArray got = readSome(fd, hangGuardMs); !got.isEmpty(); got = readSome(fd, hangGuardMs)) {
            reply += got;
            const qsizetype head = reply.indexOf("\r\n\r\n");
            const auto match = length.match(QString::fromLatin1(reply.left(head)));
            if (head >= 0 && reply.size() >= head + 4 + match.captured(1).toLongLong())
                break;
        }
        return reply;
    };
    QList<int> computers;
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : std::as_const(computers))
            ::close(fd);
    });
    for (int i = 0; i < perAddress; ++i) {
        const int fd = connectFrom("127.0.0.1", program.port);
        ASSERT_GE(fd, 0) << i;
        computers.append(fd);
        ASSERT_TRUE(ask(fd).startsWith("HTTP/1.1 401")) << "computer " << i;
    }
    int closed = 0;
    for (const int fd : std::as_const(computers))
        closed += ask(fd).startsWith("HTTP/1.1 401") ? 0 : 1;
    EXPECT_EQ(closed, 0) << "of " << perAddress << " kept connections from one address, " << closed
                         << " were closed before their next request";

    const int next = connectFrom("127.0.0.1", program.port);
    ASSERT_GE(next, 0);
    computers.append(next);
    EXPECT_TRUE(ask(next).startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(ask(computers.first()).isEmpty()) << "the oldest connection was not closed past the cap";
    EXPECT_TRUE(ask(computers.at(1)).startsWith("HTTP/1.1 401")) << "more than the oldest was closed";
}

// A computer on a slow connection (a phone's, a crowded network's) whose
// request takes seconds to arrive whole is answered, not timed out: the
// request has until 10 s after its first byte. Here the request arrives in
// pieces over 4 s; a read time shorter than that answers 408.
TEST(ProgramTest, ASlowConnectionsRequestIsAnsweredOnceWhole)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const int fd = connectFrom("127.0.0.1", program.port);
    ASSERT_GE(fd, 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    const QByteArray request = "GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    constexpr qint64 spreadMs = 4000;
    QElapsedTimer sending;
    sending.start();
    qsizetype sent = 0;
    while (sent < request.size()) {
        // One byte each 200 ms until the spread has passed, then the rest.
        const qsizetype piece = sending.elapsed() < spreadMs ? 1 : request.size() - sent;
        ASSERT_EQ(::send(fd, request.constData() + sent, size_t(piece), MSG_NOSIGNAL), piece)
            << "closed after " << sending.elapsed() << " ms";
        sent += piece;
        if (sent < request.size())
            test::spin(200);
    }
    const qint64 tookMs = sending.elapsed();
    QByteArray reply;
    for (QByteArray got = readSome(fd, test::hangGuardMs); !got.isEmpty(); got = readSome(fd, 1000))
        reply += got;
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 401")) << "after " << tookMs << " ms: " << reply.left(200).toStdString();
}

// Requests whose framing or type the service cannot trust, each with its
// answer; and an address handed out for a Host that names no port.
TEST(ProgramTest, BodiesOfTheWrongTypeAndUnreadableLengthsAreRefused)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const QByteArray poll = R"({"secret":"abc"})";
    const QByteArray length = QByteArray::number(poll.size());
    const struct {
        const char* name;
        QByteArray request;
        const char* status;
    } cases[] = {
        { "no type", "POST /api/device/poll HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n" + poll, "415" },
        { "form type",
            "POST /api/device/poll HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: "
                + length + "\r\n\r\n" + poll,
            "415" },
        { "text type",
            "PUT /api/settings HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: " + length + "\r\n\r\n" + poll,
            "415" },
        { "json with charset",
            "POST /api/device/poll HTTP/1.1\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: "
                + length + "\r\n\r\n" + poll,
            "404" },
        { "negative length",
            "POST /api/device/poll HTTP/1.1\r\nContent-Type: application/json\r\n"
            "Content-Length: -5\r\n\r\n"
                + poll,
            "400" },
        { "letters",
            "POST /api/device/poll HTTP/1.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 1x\r\n\r\n"
                + poll,
            "400" },
        { "two lengths",
            "POST /api/device/poll HTTP/1.1\r\nContent-Type: application/json\r\n"
            "Content-Length: "
                + length + "\r\nContent-Length: 3\r\n\r\n" + poll,
            "400" },
        { "empty length",
            "POST /api/device/poll HTTP/1.1\r\nContent-Type: application/json\r\n"
            "Content-Length: \r\n\r\n"
                + poll,
            "400" },
    };
    for (const auto& test : cases) {
        const int fd = connectFrom("127.0.0.1", program.port);
        QByteArray request = test.request;
        request.insert(request.indexOf("\r\n") + 2, "Host: 127.0.0.1:" + QByteArray::number(program.port) + "\r\n");
        ::send(fd, request.constData(), size_t(request.size()), 0);
        const QByteArray reply = readSome(fd, 3000);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 "_ba + test.status)) << test.name << ": " << reply.toStdString();
        ::close(fd);
    }

    const RawHttp http(program.port);
    const HttpReply begun = http.send(
        "POST", u"/api/device/begin"_s, "{}", { { "Content-Type", "application/json" }, { "Host", "127.0.0.1" } });
    EXPECT_TRUE(begun.json()
                    .value(u"webURL"_s)
                    .toString()
                    .startsWith(u"http://127.0.0.1:%1/web/link?code="_s.arg(program.port)))
        << begun.body.toStdString();
}

// Settings the application itself would refuse are refused on upload with
// the reason, and so is a list whose snapshot no client could read; nothing
// of either is stored.
TEST(ProgramTest, SettingsTheApplicationRefusesAreNotStored)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QString token = linkThroughPage(http, program.setupCode());
    ASSERT_FALSE(token.isEmpty());
    const QList<std::pair<QByteArray, QByteArray>> headers { { "Content-Type", "application/json" },
        { "Authorization", "Bearer " + token.toUtf8() } };
    const auto put = [&](const BrowserSettings& settings, qint64 revision) {
        return http.send("PUT", u"/api/settings"_s, AccountBodies::settingsUpdate({ settings, revision }), headers);
    };
    const auto revision
        = [&] { return http.send("GET", u"/api/bootstrap"_s, {}, headers).json().value(u"revision"_s).toInteger(-1); };

    BrowserSettings good;
    good.onboarded = true;
    good.enabled = true;
    good.timezone = u"America/Sao_Paulo"_s;
    good.platforms = { u"youtube"_s };
    good.schedule = { BrowserScheduleSlot { { 1, 2, 3, 4, 5 }, u"9:5"_s, u"17:00"_s } };
    good.sites = QStringList { u"example.com"_s };

    const BrowserScheduleSlot slot { { 1 }, u"09:00"_s, u"10:00"_s };
    const struct {
        const char* name;
        std::function<void(BrowserSettings&)> change;
        const char* reason;
    } cases[] = {
        { "across midnight",
            [](BrowserSettings& s) { s.schedule[0].start = u"22:00"_s, s.schedule[0].end = u"06:00"_s; },
            "a faixa 22h–6h passa da meia-noite" },
        { "hour 24", [](BrowserSettings& s) { s.schedule[0].end = u"24:00"_s; }, "24:00" },
        { "empty range", [](BrowserSettings& s) { s.schedule[0].end = u"09:05"_s; }, "9h05–9h05" },
        { "day 9",
            [](BrowserSettings& s) {
                s.schedule[0].days = { 1, 9 };
            },
            "dia 9" },
        { "negative day", [](BrowserSettings& s) { s.schedule[0].days = { -1 }; }, "dia -1" },
        { "unknown platform", [](BrowserSettings& s) { s.platforms = { u"tiktok"_s }; }, "tiktok" },
        { "unknown zone", [](BrowserSettings& s) { s.timezone = u"Mars/Base"_s; }, "Mars/Base" },
        { "57 slots", [&](BrowserSettings& s) { s.schedule = QList<BrowserScheduleSlot>(57, slot); }, "57" },
    };
    for (const auto& test : cases) {
        BrowserSettings settings = good;
        test.change(settings);
        const HttpReply reply = put(settings, 0);
        EXPECT_EQ(reply.status, 400) << test.name;
        EXPECT_TRUE(reply.error().contains(QString::fromUtf8(test.reason)))
            << test.name << ": " << reply.error().toStdString();
    }
    EXPECT_EQ(revision(), 0);

    // A body that fits while the snapshot built from it would not, and a
    // body that does not fit itself.
    BrowserSettings huge = good;
    huge.sites = QStringList();
    qsizetype size = AccountBodies::settingsUpdate({ huge, 0 }).size();
    while (size < AccountServer::maximumBody - 40) {
        huge.sites->append(u"site-%1.example.com"_s.arg(huge.sites->size()));
        size += huge.sites->last().size() + 3;
    }
    ASSERT_LE(AccountBodies::settingsUpdate({ huge, 0 }).size(), AccountServer::maximumBody);
    for (const int more : { 0, 1000 }) {
        for (int i = 0; i < more; ++i)
            huge.sites->append(u"more-%1.example.com"_s.arg(i));
        const HttpReply tooLarge = put(huge, 0);
        EXPECT_EQ(tooLarge.status, 413) << more;
        EXPECT_TRUE(tooLarge.error().contains(u"grande demais para a conta"_s)) << tooLarge.error().toStdString();
    }
    EXPECT_EQ(revision(), 0);

    BrowserSettings full = good;
    full.schedule = QList<BrowserScheduleSlot>(56, slot);
    EXPECT_EQ(put(full, 0).status, 200);
    EXPECT_EQ(revision(), 1);
}

// Runs `program` over `data` until it answers (then stops it) or exits.
// Run by root, the program runs as "nobody", so that modes hold for it.
struct ProgramRun {
    bool answered = false;
    int exitCode = -1;
    QByteArray output;
};
ProgramRun runOver(const QString& program, const QString& data, const QProcessEnvironment& environment,
    const QStringList& options = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    });
    process.start(program, QStringList { u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, data } + options);
    ProgramRun run;
    waitUntil(
        [&] {
            run.output += process.readAllStandardError();
            return run.output.contains("API http") || process.state() == QProcess::NotRunning;
        },
        10000);
    run.answered = run.output.contains("API http");
    if (run.answered)
        process.terminate();
    process.waitForFinished(5000);
    run.output += process.readAllStandardError();
    run.exitCode = process.exitCode();
    return run;
}

QFileDevice::Permissions mode(int bits)
{
    QFileDevice::Permissions permissions;
    const std::pair<int, QFileDevice::Permission> table[] = { { 0400, QFileDevice::ReadOwner },
        { 0200, QFileDevice::WriteOwner }, { 0100, QFileDevice::ExeOwner }, { 0040, QFileDevice::ReadGroup },
        { 0010, QFileDevice::ExeGroup }, { 0004, QFileDevice::ReadOther }, { 0001, QFileDevice::ExeOther } };
    for (const auto& [bit, permission] : table) {
        if (bits & bit)
            permissions |= permission;
    }
    return permissions;
}

// A data folder or database the program cannot write stops it at start with
// the reason; a folder it makes is private, one of the person's that is not
// stops it unless the person says it is so on purpose, and the database files
// are the person's alone whatever their mode was.
TEST(ProgramTest, StartsOnlyOverPrivateDataItCanWrite)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    ASSERT_TRUE(QDir().mkpath(home));
    QString program = QStringLiteral(KESTRAVIN_ACCOUNT_BINARY);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (::geteuid() == 0) {
        QFile::setPermissions(dir.path(), mode(0755));
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
        // The build tree may lie in a folder only root can enter (a private
        // temporary folder): "nobody" runs a copy of the program, and reads
        // a copy of the leak suppressions, from the test's own folder.
        program = dir.filePath(u"kestravin-account"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY), program));
        QFile::setPermissions(program, mode(0755));
        static const QRegularExpression suppressions(u"suppressions=([^:]+)"_s);
        const QString leakOptions = environment.value(u"LSAN_OPTIONS"_s);
        if (const auto match = suppressions.match(leakOptions); match.hasMatch()) {
            const QString copy = dir.filePath(u"lsan.supp"_s);
            ASSERT_TRUE(QFile::copy(match.captured(1), copy));
            QFile::setPermissions(copy, mode(0644));
            environment.insert(u"LSAN_OPTIONS"_s, QString(leakOptions).replace(match.captured(1), copy));
        }
    }
    const auto folderMode = [](const QString& path) {
        struct stat info { };
        ::stat(QFile::encodeName(path).constData(), &info);
        return int(info.st_mode & 07777);
    };
    const auto prepare = [&](const QString& name, int bits) {
        const QString path = home + u'/' + name;
        QDir().mkpath(path);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        QFile::setPermissions(path, mode(bits));
        return path;
    };

    const ProgramRun made = runOver(program, home + u"/made"_s, environment);
    EXPECT_TRUE(made.answered) << made.output.toStdString();
    EXPECT_EQ(folderMode(home + u"/made"_s), 0700);
    EXPECT_FALSE(made.output.contains("has mode"));
    // The database and whatever of its -wal and -shm files is left.
    for (const QString& file : QDir(home + u"/made"_s).entryList(QDir::Files))
        EXPECT_EQ(folderMode(home + u"/made/"_s + file), 0600) << file.toStdString();

    const QString open = prepare(u"open"_s, 0755);
    const ProgramRun refused = runOver(program, open, environment);
    EXPECT_FALSE(refused.answered);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.contains("has mode 0755")) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("--allow-shared-data-dir")) << refused.output.toStdString();
    const ProgramRun shared = runOver(program, open, environment, { u"--allow-shared-data-dir"_s });
    EXPECT_TRUE(shared.answered) << shared.output.toStdString();
    EXPECT_EQ(folderMode(open), 0755);
    EXPECT_EQ(folderMode(open + u"/account.sqlite"_s), 0600);
    // A database left readable by others from before is made private.
    QFile::setPermissions(open + u"/account.sqlite"_s, mode(0644));
    EXPECT_TRUE(runOver(program, open, environment, { u"--allow-shared-data-dir"_s }).answered);
    EXPECT_EQ(folderMode(open + u"/account.sqlite"_s), 0600);

    const ProgramRun readOnlyFolder = runOver(program, prepare(u"locked"_s, 0500), environment);
    EXPECT_FALSE(readOnlyFolder.answered);
    EXPECT_EQ(readOnlyFolder.exitCode, 1);
    EXPECT_TRUE(readOnlyFolder.output.contains("is read-only")) << readOnlyFolder.output.toStdString();

    const QString database = home + u"/made/account.sqlite"_s;
    QFile::setPermissions(database, mode(0400));
    const ProgramRun readOnlyDatabase = runOver(program, home + u"/made"_s, environment);
    EXPECT_FALSE(readOnlyDatabase.answered);
    EXPECT_EQ(readOnlyDatabase.exitCode, 1);
    EXPECT_TRUE(readOnlyDatabase.output.contains("account.sqlite is read-only"))
        << readOnlyDatabase.output.toStdString();
}

// Who may confirm a link: the attacks as a table, each answered as the
// person's account needs, then the attempt limits, then the account page.
TEST(ProgramTest, OnlyThePersonConfirmsALinkOrOpensTheAccountPage)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(program.port);
    const QList<std::pair<QByteArray, QByteArray>> json { { "Content-Type", "application/json" } };
    struct Link {
        QString code;
        QByteArray token;
        QByteArray secret;
    };
    const auto begin = [&] {
        const QJsonObject begun = http.send("POST", u"/api/device/begin"_s, "{}", json).json();
        const HttpReply page = http.send("GET", u"/web/link?code="_s + begun.value(u"code"_s).toString());
        const auto token
            = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page.body));
        return Link { begun.value(u"code"_s).toString(), token.captured(1).toUtf8(),
            begun.value(u"secret"_s).toString().toUtf8() };
    };
    const auto post
        = [&](const Link& link, const QByteArray& fields, QList<std::pair<QByteArray, QByteArray>> headers) {
              headers.emplaceBack("Content-Type", "application/x-www-form-urlencoded");
              return http.send("POST", u"/web/link"_s,
                  "code=" + link.code.toUtf8() + "&token=" + link.token + "&action=confirm" + fields, headers);
          };
    const auto status = [&](const Link& link) {
        return http.send("POST", u"/api/device/poll"_s, R"({"secret":")" + link.secret + R"("})", json)
            .json()
            .value(u"status"_s)
            .toString();
    };
    const QList<std::pair<QByteArray, QByteArray>> fromPage { { "Origin", own } };

    // Creating the account asks for everything, the passphrase twice, and
    // the setup code.
    const QByteArray setup = "&setup=" + program.setupCode();
    ASSERT_NE(setup, "&setup=");
    const Link first = begin();
    const struct {
        const char* name;
        QByteArray fields;
        const char* problem;
    } creation[] = {
        { "no e-mail", "&name=Ana&passphrase=correct%20horse%20battery&passphrase2=correct%20horse%20battery",
            "e-mail válido" },
        { "short passphrase", "&name=Ana&email=ana%40example.com&passphrase=short&passphrase2=short",
            "ao menos 10 caracteres" },
        { "typed differently",
            "&name=Ana&email=ana%40example.com&passphrase=correct%20horse%20battery&passphrase2=correct%20horse",
            "não são iguais" },
    };
    for (const auto& test : creation) {
        const HttpReply reply = post(first, test.fields + setup, fromPage);
        EXPECT_EQ(reply.status, 400) << test.name;
        EXPECT_TRUE(reply.body.contains(test.problem)) << test.name;
    }
    EXPECT_EQ(post(first, personFields + setup, fromPage).status, 200);
    EXPECT_EQ(status(first), u"connected"_s);

    // Every later link needs the account's e-mail and passphrase, from a page here.
    const Link second = begin();
    EXPECT_TRUE(http.send("GET", u"/web/link?code="_s + second.code).body.contains("id=\"passphrase\""));
    const struct {
        const char* name;
        QByteArray fields;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int status;
    } attacks[] = {
        { "no Origin or Referer", personFields, {}, 403 },
        { "another site", personFields, { { "Origin", "http://evil.example" } }, 403 },
        { "another site's Referer", personFields, { { "Referer", "http://evil.example/web/link" } }, 403 },
        { "no passphrase", "&email=ana%40example.com", fromPage, 401 },
        { "wrong passphrase", "&email=ana%40example.com&passphrase=incorrect%20horse", fromPage, 401 },
        { "another e-mail", "&email=eve%40example.com&passphrase=correct%20horse%20battery", fromPage, 401 },
    };
    for (const auto& test : attacks) {
        EXPECT_EQ(post(second, test.fields, test.headers).status, test.status) << test.name;
        EXPECT_EQ(status(second), u"pending"_s) << test.name;
    }
    EXPECT_EQ(post(second, "&email=ANA%40example.com&passphrase=correct%20horse%20battery",
                  { { "Referer", own + "/web/link?code=" + second.code.toUtf8() } })
                  .status,
        200);
    EXPECT_EQ(status(second), u"connected"_s);

    // Three wrong passphrases above, two more: from then on each check of
    // the account's e-mail waits a back-off, and the person's right
    // passphrase still passes.
    const Link third = begin();
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(post(third, "&email=ana%40example.com&passphrase=guess%20number%20" + QByteArray::number(i), fromPage)
                      .status,
            401);
        if (i == 2) {
            EXPECT_GE(waited.elapsed(), 1000) << "no back-off after five failures";
        }
    }
    EXPECT_EQ(post(third, personFields, fromPage).status, 200);
    EXPECT_EQ(status(third), u"connected"_s);
    EXPECT_FALSE(program.output.contains("correct horse")) << "a passphrase in the log";
    EXPECT_FALSE(program.output.contains("guess number"));
}

// Wrong passphrases on one link code are bounded whatever address they come
// from, and another link is still answered.
TEST(ProgramTest, AttemptsOnOneLinkCodeAreBoundedFromAnyAddress)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    const QByteArray own = "127.0.0.1:" + QByteArray::number(program.port);
    const auto begin = [&] {
        const QString code = http.send("POST", u"/api/device/begin"_s, "{}", { { "Content-Type", "application/json" } })
                                 .json()
                                 .value(u"code"_s)
                                 .toString();
        const HttpReply page = http.send("GET", u"/web/link?code="_s + code);
        const auto token
            = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page.body));
        return "code=" + code.toUtf8() + "&token=" + token.captured(1).toUtf8() + "&action=confirm";
    };
    // The reply waits for a passphrase check: a second or more.
    const auto confirmFrom = [&](const char* from, const QByteArray& link, const QByteArray& typed) {
        const QByteArray body = link + "&email=ana%40example.com&passphrase=" + typed;
        const int fd = connectFrom(from, program.port);
        const QByteArray request = "POST /web/link HTTP/1.1\r\nHost: " + own + "\r\nOrigin: http://" + own
            + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, request.constData(), size_t(request.size()), 0);
        const QByteArray reply = readSome(fd, hangGuardMs);
        ::close(fd);
        return reply.left(12);
    };
    const QByteArray guessed = begin();
    const char* addresses[] = { "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6" };
    static_assert(std::size(addresses) == AccountServer::attemptsPerCode);
    QElapsedTimer sinceFirstFailure;
    for (const char* from : addresses) {
        EXPECT_EQ(confirmFrom(from, guessed, "guess%20from%20" + QByteArray(from)), "HTTP/1.1 401") << from;
        if (!sinceFirstFailure.isValid())
            sinceFirstFailure.start();
    }
    // The failures count for a minute from each. A machine so loaded that
    // five checks took half of it may have let the first one go by the time
    // the next post arrives, and then the right passphrase rightly passes.
    const qint64 tookMs = sinceFirstFailure.elapsed();
    const QByteArray sixth = confirmFrom("127.0.0.7", guessed, "correct%20horse%20battery");
    if (tookMs < AccountServer::attemptWindowMs / 2)
        EXPECT_EQ(sixth, "HTTP/1.1 429");
    else
        EXPECT_TRUE(sixth == "HTTP/1.1 429" || sixth == "HTTP/1.1 200") << "five checks took " << tookMs << " ms";
    EXPECT_EQ(confirmFrom("127.0.0.8", begin(), "not%20it%20either"), "HTTP/1.1 401");
}

// Reading a page is not an attempt: any page the person has open (an image
// whose address is a made-up link code) or any local user can ask for link
// pages without end, and the person's own sign-in is still answered.
TEST(ProgramTest, LinkPagesWithUnknownCodesDoNotLockTheOwnerOut)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(http.send("GET", u"/web/link?code=ZZZZ-%1"_s.arg(i, 4, 10, QChar(u'0'))).status, 404) << i;
    }
    const HttpReply signedIn
        = http.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=correct%20horse%20battery",
            { { "Content-Type", "application/x-www-form-urlencoded" },
                { "Origin", "http://127.0.0.1:" + QByteArray::number(program.port) } });
    EXPECT_EQ(signedIn.status, 200);
    EXPECT_FALSE(signedIn.header("Set-Cookie").isEmpty());
}

// A passphrase check takes the program a second or more: while sign-ins are
// checked, another computer's request is answered at once; and checks sent
// all together count against the attempt limits before any has failed.
TEST(ProgramTest, RequestsAreAnsweredWhilePassphrasesAreChecked)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QString token = linkThroughPage(http, program.setupCode());
    ASSERT_FALSE(token.isEmpty());

    const QByteArray own = "127.0.0.1:" + QByteArray::number(program.port);
    const QByteArray body = "email=ana%40example.com&passphrase=wrong%20horse%20battery";
    const QByteArray signIn = "POST /web/login HTTP/1.1\r\nHost: " + own + "\r\nOrigin: http://" + own
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    QList<int> checked;
    for (int i = 0; i < AccountServer::attemptsBeforeBackoff; ++i) {
        const int fd = connectFrom("127.0.0.3", program.port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, signIn.constData(), size_t(signIn.size()), 0), signIn.size());
        checked.append(fd);
    }
    QThread::msleep(100);
    EXPECT_TRUE(sendFrom("127.0.0.3", program.port, signIn).startsWith("HTTP/1.1 429"));

    const QByteArray bootstrap = sendFrom("127.0.0.4", program.port,
        "GET /api/bootstrap HTTP/1.1\r\nHost: " + own + "\r\nAuthorization: Bearer " + token.toUtf8()
            + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(bootstrap.startsWith("HTTP/1.1 200")) << bootstrap.left(60).constData();
    for (const int fd : checked)
        EXPECT_TRUE(readSome(fd, 1).isEmpty()) << "a sign-in was answered before the other computer";

    for (const int fd : checked) {
        const QByteArray refused = readSome(fd, 30000);
        EXPECT_TRUE(refused.startsWith("HTTP/1.1 401")) << refused.left(60).constData();
        EXPECT_TRUE(refused.contains("Connection: close"));
        ::close(fd);
    }
    EXPECT_TRUE(program.logged("POST /web/login 401"));
}

// The account page asks for the e-mail and passphrase and then keeps a
// cookie only this page gets; "Sair" ends it.
TEST(ProgramTest, TheAccountPageSignsInWithAPrivateCookieAndSignsOut)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    ASSERT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    const QList<std::pair<QByteArray, QByteArray>> form { { "Content-Type", "application/x-www-form-urlencoded" },
        { "Origin", "http://127.0.0.1:" + QByteArray::number(program.port) } };

    const HttpReply anonymous = http.send("GET", u"/web"_s);
    EXPECT_TRUE(anonymous.body.contains("action=\"/web/login\""));
    EXPECT_FALSE(anonymous.body.contains("Ana"));
    EXPECT_EQ(
        http.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=wrong%20horse%20battery", form).status,
        401);
    EXPECT_EQ(http.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=correct%20horse%20battery",
                      { { "Content-Type", "application/x-www-form-urlencoded" } })
                  .status,
        403);

    const HttpReply signedIn
        = http.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=correct%20horse%20battery", form);
    ASSERT_EQ(signedIn.status, 200);
    const QByteArray cookie = signedIn.header("Set-Cookie");
    for (const char* attribute : { "HttpOnly", "SameSite=Strict", "Path=/web" })
        EXPECT_TRUE(cookie.contains(attribute)) << cookie.constData();
    EXPECT_FALSE(cookie.contains("Secure")) << "served over http";
    EXPECT_TRUE(signedIn.header("Strict-Transport-Security").isEmpty());
    // Browsers send the cookies of 127.0.0.1 to all its ports: the name says
    // which port's service it is, and a cookie under another name is not it.
    const QByteArray name = "kestravin_web_" + QByteArray::number(program.port) + "=";
    EXPECT_TRUE(cookie.startsWith(name)) << cookie.constData();
    const QByteArray value = cookie.left(cookie.indexOf(';'));
    const QByteArray elsewhere = "kestravin_web=" + value.mid(name.size());
    EXPECT_FALSE(http.send("GET", u"/web"_s, {}, { { "Cookie", elsewhere } }).body.contains("Ana"));

    const HttpReply account = http.send("GET", u"/web"_s, {}, { { "Cookie", "other=1; " + value } });
    EXPECT_TRUE(account.body.contains("Ana"));
    EXPECT_TRUE(account.body.contains("Sair"));
    QList<std::pair<QByteArray, QByteArray>> out = form;
    out.emplaceBack("Cookie", value);
    EXPECT_TRUE(http.send("POST", u"/web/logout"_s, {}, out).header("Set-Cookie").contains("Max-Age=0"));
    EXPECT_FALSE(http.send("GET", u"/web"_s, {}, { { "Cookie", value } }).body.contains("Ana"));
}

// An account kept before passphrases existed chooses one at its next link,
// on this computer, and the page says why.
TEST(ProgramTest, AnAccountFromBeforePassphrasesChoosesOneAtItsNextLink)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    ASSERT_NO_FATAL_FAILURE(writeAccountFromBeforePassphrases(data));

    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    EXPECT_TRUE(http.send("GET", u"/web"_s).body.contains("ainda não tem senha"));
    const QJsonObject begun
        = http.send("POST", u"/api/device/begin"_s, "{}", { { "Content-Type", "application/json" } }).json();
    const HttpReply page = http.send("GET", u"/web/link?code="_s + begun.value(u"code"_s).toString());
    EXPECT_TRUE(page.body.contains("criada antes de existirem senhas"));
    EXPECT_TRUE(page.body.contains("id=\"passphrase2\""));
    EXPECT_FALSE(linkThroughPage(http, program.setupCode()).isEmpty());
    EXPECT_EQ(http.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=correct%20horse%20battery",
                      { { "Content-Type", "application/x-www-form-urlencoded" },
                          { "Origin", "http://127.0.0.1:" + QByteArray::number(program.port) } })
                  .status,
        200);
}

// A database written before every replaced refresh token was kept, and
// before links knew their network: it opens with its sessions and links, and
// the one replaced token it kept still ends its session when it comes back.
TEST(ProgramTest, ADatabaseFromBeforeKeepsItsSessionsAndLinks)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    ASSERT_NO_FATAL_FAILURE(writeAccountFromBeforePassphrases(data));
    const auto digest = [](const QByteArray& token) {
        return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
    };
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"sessions before"_s);
        db.setDatabaseName(data + u"/account.sqlite"_s);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString& statement :
            { u"CREATE TABLE devices (id INTEGER PRIMARY KEY, label TEXT NOT NULL, linked_at INTEGER NOT NULL,"
              " last_seen INTEGER NOT NULL)"_s,
                u"CREATE TABLE sessions (id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL REFERENCES devices(id),"
                " access_hash TEXT NOT NULL UNIQUE, access_expires INTEGER NOT NULL, refresh_hash TEXT NOT NULL"
                " UNIQUE, refresh_expires INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0,"
                " previous_refresh_hash TEXT)"_s,
                u"CREATE TABLE links (code TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, form_token TEXT"
                " NOT NULL, expires_at INTEGER NOT NULL, state TEXT NOT NULL, install TEXT NOT NULL DEFAULT '')"_s,
                u"INSERT INTO devices VALUES (1, 'Computador 1', 1, 1)"_s,
                u"INSERT INTO sessions VALUES (1, 1, '%1', 9999999999999, '%2', 9999999999999, 0, '%3')"_s.arg(
                    digest("access"), digest("refresh 2"), digest("refresh 1")),
                u"INSERT INTO links VALUES ('ABCD-EFGH', '%1', 'form', 9999999999999, 'pending', '')"_s.arg(
                    digest("link secret")) })
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"sessions before"_s);

    Program program(data);
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QList<std::pair<QByteArray, QByteArray>> json { { "Content-Type", "application/json" } };
    EXPECT_EQ(http.send("GET", u"/api/bootstrap"_s, {}, { { "Authorization", "Bearer access" } }).status, 200);
    EXPECT_EQ(http.send("POST", u"/api/device/poll"_s, R"({"secret":"link secret"})", json).json().value(u"status"_s),
        u"pending"_s);
    EXPECT_EQ(http.send("POST", u"/api/auth/refresh"_s, R"({"refreshToken":"refresh 1"})", json).status, 401);
    EXPECT_EQ(http.send("POST", u"/api/auth/refresh"_s, R"({"refreshToken":"refresh 2"})", json).status, 401)
        << "the replaced token came back and its session goes on";
}

// What another user of this computer gets at the confirmation page of link
// `code`: run as "nobody", it tries to read the setup code, then posts the
// form without the code and with a guessed one. Answers JSON.
QJsonObject asAnotherUser(quint16 port, const QString& code, const QString& setupFile)
{
    static const QString script = uR"py(
import http.client, json, re, sys
port, code, setup_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
out = {}
try:
    open(setup_file).read()
    out["read"] = True
except OSError:
    out["read"] = False
def send(method, path, body=None, headers={}):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    connection.request(method, path, body, headers)
    reply = connection.getresponse()
    return reply.status, reply.read().decode()
status, page = send("GET", "/web/link?code=" + code)
token = re.search(r'name="token" value="([^"]+)"', page).group(1)
out["posts"] = []
for setup in ["", "AAAA-BBBB-CCCC"]:
    body = ("code=%s&token=%s&action=confirm&name=Eve&email=ana%%40example.com"
            "&passphrase=eve%%20passphrase%%201&passphrase2=eve%%20passphrase%%201&setup=%s") % (code, token, setup)
    out["posts"].append(send("POST", "/web/link", body, {"Content-Type": "application/x-www-form-urlencoded",
                                                         "Origin": "http://127.0.0.1:%d" % port})[0])
print(json.dumps(out))
)py"_s;
    QProcess process;
    QProcessEnvironment clean;
    clean.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    clean.insert(u"HOME"_s, u"/"_s);
    process.setProcessEnvironment(clean);
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    process.start(u"/usr/bin/python3"_s, { u"-c"_s, script, QString::number(port), code, setupFile });
    process.waitForFinished(60000);
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

// The owner is whoever can read the service's console or its data folder,
// not whoever reaches its address: another user of this computer can neither
// create the account on a fresh database nor choose the passphrase of an
// account from before passphrases without the setup code, which only the
// owner can read; with it, the owner does both, once.
TEST(ProgramTest, AnotherUserCannotCreateOrClaimTheAccountWithoutTheSetupCode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    for (const bool before : { false, true }) {
        SCOPED_TRACE(before ? "an account from before passphrases" : "a fresh database");
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data"_s);
        if (before) {
            ASSERT_NO_FATAL_FAILURE(writeAccountFromBeforePassphrases(data));
        }
        Program program(data);
        ASSERT_NE(program.port, 0) << program.output.toStdString();
        const RawHttp http(program.port);
        const QString file = data + u"/setup-code"_s;
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray code = written.readAll().trimmed();
        EXPECT_EQ(code, program.setupCode());

        const QJsonObject begun
            = http.send("POST", u"/api/device/begin"_s, "{}", { { "Content-Type", "application/json" } }).json();
        const QJsonObject other = asAnotherUser(program.port, begun.value(u"code"_s).toString(), file);
        EXPECT_EQ(other.value(u"read"_s), QJsonValue(false));
        EXPECT_EQ(other.value(u"posts"_s).toArray(), (QJsonArray { 403, 403 }));
        const QByteArray poll = R"({"secret":")" + begun.value(u"secret"_s).toString().toUtf8() + R"("})";
        EXPECT_EQ(http.send("POST", u"/api/device/poll"_s, poll, { { "Content-Type", "application/json" } })
                      .json()
                      .value(u"status"_s),
            u"pending"_s);
        EXPECT_TRUE(
            http.send("GET", u"/web"_s).body.contains(before ? "ainda não tem senha" : "Ainda não há uma conta"));

        EXPECT_FALSE(linkThroughPage(http, code).isEmpty());
        EXPECT_FALSE(QFile::exists(file)) << "the code is spent";
        EXPECT_TRUE(program.logged("POST /web/link 200"));
    }
}

// A computer disconnected on the account page, or whose refresh token is
// used a second time, is signed out: its next refresh is refused.
TEST(ProgramTest, ADisconnectedComputerAndAReusedRefreshTokenAreSignedOut)
{
    QTemporaryDir dir;
    Program program(dir.filePath(u"data"_s));
    ASSERT_NE(program.port, 0) << program.output.toStdString();
    const RawHttp http(program.port);
    const QList<std::pair<QByteArray, QByteArray>> json { { "Content-Type", "application/json" } };
    const QJsonObject first = sessionThroughPage(http, program.setupCode());
    const QJsonObject second = sessionThroughPage(http, {});
    ASSERT_FALSE(second.value(u"refreshToken"_s).toString().isEmpty());
    const auto refresh = [&](const QJsonObject& session) {
        return http.send("POST", u"/api/auth/refresh"_s,
            R"({"refreshToken":")" + session.value(u"refreshToken"_s).toString().toUtf8() + R"("})", json);
    };

    const QList<std::pair<QByteArray, QByteArray>> form { { "Content-Type", "application/x-www-form-urlencoded" },
        { "Origin", "http://127.0.0.1:" + QByteArray::number(program.port) } };
    const QByteArray cookie
        = http.send("POST", u"/web/login"_s, "email=ana%40example.com&passphrase=correct%20horse%20battery", form)
              .header("Set-Cookie");
    QList<std::pair<QByteArray, QByteArray>> signedIn = form;
    signedIn.emplaceBack("Cookie", cookie.left(cookie.indexOf(';')));
    const HttpReply page = http.send("GET", u"/web"_s, {}, { signedIn.back() });
    const auto firstDevice
        = QRegularExpression(u"name=\"device\" value=\"(\\d+)\""_s).match(QString::fromUtf8(page.body));
    ASSERT_TRUE(firstDevice.hasMatch()) << page.body.toStdString();
    EXPECT_EQ(
        http.send("POST", u"/web/disconnect"_s, "device=" + firstDevice.captured(1).toUtf8(), signedIn).status, 200);
    EXPECT_EQ(refresh(first).status, 401);

    // A token two refreshes old is a copy (the one replaced last may be a
    // retry of a lost reply).
    const QJsonObject renewed = refresh(second).json();
    ASSERT_FALSE(renewed.value(u"refreshToken"_s).toString().isEmpty());
    const QJsonObject again = refresh(renewed).json();
    ASSERT_FALSE(again.value(u"refreshToken"_s).toString().isEmpty());
    EXPECT_EQ(refresh(second).status, 401);
    EXPECT_EQ(refresh(again).status, 401);
    EXPECT_TRUE(program.logged("used a second time"));
}

} // namespace
} // namespace kestravin::test
