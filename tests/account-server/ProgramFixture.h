#pragma once

// The kestravin-account program run by the tests, and raw sockets to it.

#include "AccountServerFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestravin::test {

using namespace Qt::StringLiterals;

// The program on a free loopback port over `data`, as scripts/run starts it,
// with `options` added. `softFiles` lowers its soft descriptor limit before it
// starts. `port` is where it answers (behind a proxy, where the proxy sends
// to), 0 when it did not start.
struct Program {
    explicit Program(const QString& data, rlim_t softFiles = 0) : Program(data, QStringList(), softFiles) { }
    Program(const QString& data, const QStringList& options, rlim_t softFiles = 0)
    {
        if (softFiles) {
            process.setChildProcessModifier([softFiles] {
                rlimit files {};
                getrlimit(RLIMIT_NOFILE, &files);
                files.rlim_cur = softFiles;
                setrlimit(RLIMIT_NOFILE, &files);
            });
        }
        process.start(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY),
            QStringList { u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, data } + options);
        // A sanitized build starts slowly on a busy machine.
        waitUntil(
            [&] {
                output += process.readAllStandardError();
                return output.contains("API ") || process.state() == QProcess::NotRunning;
            },
            30000);
        static const QRegularExpression proxied(u"the proxy forwards to http://127\\.0\\.0\\.1:(\\d+)"_s);
        static const QRegularExpression direct(
            u"API https?://127\\.0\\.0\\.1:(\\d+) web https?://127\\.0\\.0\\.1:\\d+/web"_s);
        const QString banner = QString::fromUtf8(output);
        const auto match = proxied.match(banner).hasMatch() ? proxied.match(banner) : direct.match(banner);
        port = quint16(match.captured(1).toUInt());
    }
    ~Program()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    // Waits for `text` in the program's log.
    bool logged(const QByteArray& text)
    {
        return waitUntil([&] {
            output += process.readAllStandardError();
            return output.contains(text);
        });
    }
    // The setup code the program printed for a new account, or empty.
    QByteArray setupCode() const
    {
        static const QRegularExpression printed(u"setup code ([A-Z0-9-]+) "_s);
        const auto match = printed.match(QString::fromUtf8(output));
        return match.captured(1).toLatin1();
    }
    // Seconds of CPU the program has used so far.
    double cpuSeconds() const
    {
        QFile stat(u"/proc/%1/stat"_s.arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }

    QProcess process;
    QByteArray output;
    quint16 port = 0;
};

// A blocking TCP connection from `from` to the program, for floods.
inline int connectFrom(const char* from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    timeval wait { 5, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the program wrote on `fd` within a short wait, without blocking long.
inline QByteArray readSome(int fd, int waitMs)
{
    timeval wait { waitMs / 1000, (waitMs % 1000) * 1000 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? QByteArray(buffer, got) : QByteArray();
}

// One request from the loopback address `from`, and its reply, whose start
// is awaited up to `waitMs` (a passphrase check on a busy machine takes
// seconds).
inline QByteArray sendFrom(const char* from, quint16 port, const QByteArray& request, int waitMs = 3000)
{
    const int fd = connectFrom(from, port);
    ::send(fd, request.constData(), size_t(request.size()), 0);
    QByteArray reply;
    for (QByteArray got = readSome(fd, waitMs); !got.isEmpty(); got = readSome(fd, 300))
        reply += got;
    ::close(fd);
    return reply;
}

// The person's fields on the confirmation form: they create the account on
// the first link (with the setup code) and sign in on the next.
inline const QByteArray personFields
    = "&name=Ana&email=ana%40example.com&passphrase=correct%20horse%20battery&passphrase2=correct%20horse%20battery";

// Links a computer through the confirmation page, as the person does, and
// returns its session. `setup`: the program's setup code, while it has one.
// The page's origin is `origin` (else the plain loopback address of the port).
inline QJsonObject sessionThroughPage(const RawHttp& http, const QByteArray& setup, QByteArray origin = {})
{
    if (origin.isEmpty())
        origin = "http://127.0.0.1:" + QByteArray::number(http.port());
    const QList<std::pair<QByteArray, QByteArray>> json { { "Content-Type", "application/json" } };
    const QJsonObject begun = http.send("POST", u"/api/device/begin"_s, "{}", json).json();
    const QString code = begun.value(u"code"_s).toString();
    const HttpReply page = http.send("GET", u"/web/link?code="_s + code);
    const auto token = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page.body));
    const QByteArray form = "code=" + code.toUtf8() + "&token=" + token.captured(1).toUtf8() + "&action=confirm"
        + personFields + "&setup=" + setup;
    EXPECT_EQ(http.send("POST", u"/web/link"_s, form,
                      { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", origin } })
                  .status,
        200);
    const QByteArray poll = R"({"secret":")" + begun.value(u"secret"_s).toString().toUtf8() + R"("})";
    return http.send("POST", u"/api/device/poll"_s, poll, json).json().value(u"session"_s).toObject();
}

// The access token of a computer linked as sessionThroughPage links it.
inline QString linkThroughPage(const RawHttp& http, const QByteArray& setup, const QByteArray& origin = {})
{
    return sessionThroughPage(http, setup, origin).value(u"accessToken"_s).toString();
}

// A data folder holding an account made before passphrases: no passphrase
// and no e-mail yet.
inline void writeAccountFromBeforePassphrases(const QString& data)
{
    {
        QDir().mkpath(data);
        QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"before"_s);
        db.setDatabaseName(data + u"/account.sqlite"_s);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(
            query.exec(u"CREATE TABLE account (id INTEGER PRIMARY KEY CHECK (id = 1), user_id TEXT NOT NULL,"
                       "name TEXT NOT NULL, email TEXT NOT NULL, settings TEXT NOT NULL, revision INTEGER NOT NULL,"
                       "missions TEXT NOT NULL, created_at INTEGER NOT NULL)"_s));
        ASSERT_TRUE(
            query.exec(u"INSERT INTO account VALUES (1, 'u1', 'Ana', '', '{\"onboarded\":false,\"enabled\":true,"
                       "\"timezone\":\"UTC\",\"platforms\":[],\"schedule\":[]}', 0, '[]', 1)"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"before"_s);
}

} // namespace kestravin::test
