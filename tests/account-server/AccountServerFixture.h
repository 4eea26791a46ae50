#pragma once

#include "AccountServer.h"
#include "AccountStore.h"

#include "EventLoop.h"
#include "app/models/AccountJson.h"
#include "app/models/AccountRecords.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestravin::test {

// One HTTP exchange as it went over the wire.
struct HttpReply {
    int status = 0;
    QByteArray head;
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString error() const { return json().value(QStringLiteral("error")).toString(); }
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Sends raw HTTP/1.1 requests, so that a test controls every header; with
// `trusted` certificates, over TLS to a server that shows one of them.
class RawHttp {
public:
    explicit RawHttp(quint16 port, QList<QSslCertificate> trusted = {})
        : m_port(port), m_trusted(std::move(trusted)) { }
    quint16 port() const { return m_port; }

    // Writes the request and returns the socket; `finish` reads the reply.
    QTcpSocket* start(const QByteArray& method, const QString& path, const QByteArray& body = {},
        const QList<std::pair<QByteArray, QByteArray>>& headers = {}) const
    {
        QTcpSocket* socket = nullptr;
        if (m_trusted.isEmpty()) {
            socket = new QTcpSocket;
            socket->connectToHost(QHostAddress::LocalHost, m_port);
        } else {
            auto* secure = new QSslSocket;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(m_trusted);
            secure->setSslConfiguration(tls);
            // What is written now goes out once the handshake is done.
            secure->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
            socket = secure;
        }
        QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\n";
        bool hasHost = false;
        for (const auto& [name, value] : headers) {
            request += name + ": " + value + "\r\n";
            hasHost = hasHost || name.compare("Host", Qt::CaseInsensitive) == 0;
        }
        if (!hasHost)
            request += "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(request + body);
        return socket;
    }

    // Reads one reply: the head, then as many body bytes as it announced.
    static HttpReply finish(QTcpSocket* socket)
    {
        QByteArray raw;
        HttpReply reply;
        const auto complete = [&] {
            const qsizetype split = raw.indexOf("\r\n\r\n");
            if (split < 0)
                return false;
            reply.head = raw.left(split);
            const QByteArray length = reply.header("Content-Length");
            return length.isEmpty() ? socket->state() == QAbstractSocket::UnconnectedState
                                    : raw.size() - split - 4 >= length.toLongLong();
        };
        waitUntil(
            [&] {
                raw += socket->readAll();
                return complete() || socket->state() == QAbstractSocket::UnconnectedState;
            },
            30000); // a passphrase hash on a busy machine takes seconds
        raw += socket->readAll();
        delete socket;
        const qsizetype split = raw.indexOf("\r\n\r\n");
        reply.head = raw.left(split);
        reply.body = split < 0 ? QByteArray() : raw.mid(split + 4);
        const QList<QByteArray> status = reply.head.left(reply.head.indexOf("\r\n")).split(' ');
        reply.status = status.size() > 1 ? status[1].toInt() : 0;
        return reply;
    }

    HttpReply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
        const QList<std::pair<QByteArray, QByteArray>>& headers = {}) const
    {
        return finish(start(method, path, body, headers));
    }

private:
    quint16 m_port = 0;
    QList<QSslCertificate> m_trusted;
};

// A runtime folder of this user's own (0700), as the session has one, for
// as long as the object lives; the one before comes back after.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() : m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), m_former(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder.path()));
    }
    ~PrivateRuntimeFolder()
    {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_former);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    QString path() const { return m_folder.path(); }

private:
    bool m_had;
    QByteArray m_former;
    QTemporaryDir m_folder;
};

// The hidden fields of a page's form, ready to post.
inline QByteArray hiddenFields(const QByteArray& page)
{
    static const QRegularExpression field(
        QStringLiteral("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">"));
    QByteArray fields;
    for (const auto& match : field.globalMatch(QString::fromUtf8(page))) {
        fields += (fields.isEmpty() ? "" : "&") + match.captured(1).toUtf8() + '='
            + QUrl::toPercentEncoding(match.captured(2));
    }
    return fields;
}

// What the browser shows for `url` as the application opens it: a page of
// the service by its address, or the application's page file, whose form the
// browser sends at once: a post from a file, so with the origin "null", or
// a GET of the page with the form's fields as its query.
inline HttpReply openAsBrowser(const RawHttp& http, const QUrl& url)
{
    if (!url.isLocalFile())
        return http.send("GET", url.path() + u'?' + url.query(QUrl::FullyEncoded));
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    static const QRegularExpression form(QStringLiteral("<form method=\"(post|get)\" action=\"([^\"]+)\""));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(text));
    const QUrl action(match.captured(2));
    if (match.captured(1) == QStringLiteral("get"))
        return http.send("GET", action.path() + u'?' + QString::fromLatin1(hiddenFields(text)));
    return http.send("POST", action.path(), hiddenFields(text),
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", "null" } });
}

// The account server on a loopback port of its own, over a database in a
// temporary folder, with a clock the test moves.
class AccountServerFixture : public ::testing::Test {
protected:
    static constexpr qint64 start = 1781000000000; // a Tuesday, 2026-06-09 UTC

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        // The program hashes with moderate limits; here many links would take long.
        store.setPassphraseCost(AccountStore::PassphraseCost::least());
        ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("account.sqlite")), &error)) << error.toStdString();
        ASSERT_TRUE(server.listenOn(QHostAddress::LocalHost, 0));
        port = server.port();
        http = std::make_unique<RawHttp>(port);
    }

    HttpReply call(const QByteArray& method, const QString& path, const QByteArray& body = {},
        const std::optional<QString>& token = std::nullopt, QList<std::pair<QByteArray, QByteArray>> headers = {}) const
    {
        headers.emplaceBack("Content-Type", "application/json");
        if (token)
            headers.emplaceBack("Authorization", "Bearer " + token->toUtf8());
        return http->send(method, path, body, headers);
    }

    HttpReply call(const QByteArray& method, const char* path, const QByteArray& body = {},
        const std::optional<QString>& token = std::nullopt, QList<std::pair<QByteArray, QByteArray>> headers = {}) const
    {
        return call(method, QString::fromLatin1(path), body, token, std::move(headers));
    }

    HttpReply authed(const QByteArray& method, const QString& path, const QByteArray& body = {}) const
    {
        return call(method, path, body, session.accessToken, { { "X-Timezone", "America/Sao_Paulo" } });
    }

    // Moves the clock and keeps the session alive across the jump, as the
    // client's refresh does.
    void advance(qint64 ms)
    {
        now += ms;
        const auto renewed = AccountJson::decode<DesktopAccountSession>(
            call("POST", "/api/auth/refresh", AccountBodies::refresh(session.refreshToken)).body);
        ASSERT_TRUE(renewed);
        session = *renewed;
    }

    // The confirmation page's form token, read from its HTML.
    static QByteArray formToken(const QByteArray& html)
    {
        const auto match
            = QRegularExpression(QStringLiteral("name=\"token\" value=\"([^\"]+)\"")).match(QString::fromUtf8(html));
        return match.captured(1).toUtf8();
    }

    // The person's e-mail and passphrase, as the confirmation form posts them:
    // they create the account on the first link, with the service's setup
    // code, and sign in on the next.
    static constexpr const char* email = "ana@example.com";
    static constexpr const char* passphrase = "correct horse battery";
    QByteArray personFields(const QByteArray& name = "Ana", const QByteArray& typed = passphrase) const
    {
        const QByteArray encoded = typed.toPercentEncoding();
        return "&name=" + name + "&email=ana%40example.com&passphrase=" + encoded + "&passphrase2=" + encoded
            + "&setup=" + store.setupCode().toLatin1();
    }

    // The headers of a form post from the service's own page.
    QList<std::pair<QByteArray, QByteArray>> formHeaders() const
    {
        return { { "Content-Type", "application/x-www-form-urlencoded" },
            { "Origin", "http://127.0.0.1:" + QByteArray::number(port) } };
    }

    // Posts the confirmation form; `headers` replace the browser's own
    // Origin when they name one.
    HttpReply confirmForm(const DeviceConnection& connection, const QByteArray& action, const QByteArray& name,
        QList<std::pair<QByteArray, QByteArray>> headers = {}, const QByteArray& typed = passphrase) const
    {
        const HttpReply page = http->send("GET", QStringLiteral("/web/link?code=") + connection.code);
        const QByteArray form = "code=" + connection.code.toUtf8() + "&token=" + formToken(page.body)
            + "&action=" + action + personFields(name, typed);
        const bool named = std::any_of(headers.cbegin(), headers.cend(),
            [](const auto& header) { return header.first == "Origin" || header.first == "Referer"; });
        headers.emplaceBack("Content-Type", "application/x-www-form-urlencoded");
        if (!named)
            headers.emplaceBack("Origin", "http://127.0.0.1:" + QByteArray::number(port));
        return http->send("POST", QStringLiteral("/web/link"), form, headers);
    }

    // The account page as the person sees it after signing in there.
    HttpReply accountPage() const
    {
        return http->send("GET", QStringLiteral("/web"), {}, { { "Cookie", webCookie() } });
    }

    // The account page's cookie after signing in there with `typed`.
    QByteArray webCookie(const QByteArray& typed = passphrase) const
    {
        const HttpReply signedIn = http->send("POST", QStringLiteral("/web/login"),
            "email=ana%40example.com&passphrase=" + typed.toPercentEncoding(), formHeaders());
        const QByteArray cookie = signedIn.header("Set-Cookie");
        return cookie.left(cookie.indexOf(';'));
    }

    // A form of the account page, posted from the page with `cookie`.
    HttpReply webPost(const QString& path, const QByteArray& body, const QByteArray& cookie) const
    {
        QList<std::pair<QByteArray, QByteArray>> headers = formHeaders();
        headers.emplaceBack("Cookie", cookie);
        return http->send("POST", path, body, headers);
    }

    DeviceConnection begin() const
    {
        const auto connection = AccountJson::decode<DeviceConnection>(call("POST", "/api/device/begin", "{}").body);
        EXPECT_TRUE(connection.has_value());
        return connection.value_or(DeviceConnection {});
    }

    // Links one more computer the way a person does: begin, confirm on the
    // page, poll.
    DesktopAccountSession link(const QByteArray& name = "Ana+Lima")
    {
        const DeviceConnection connection = begin();
        EXPECT_EQ(confirmForm(connection, "confirm", name).status, 200);
        const HttpReply polled = call("POST", "/api/device/poll", AccountBodies::devicePoll(connection.secret),
            std::nullopt, { { "X-Timezone", "America/Sao_Paulo" } });
        const auto poll = AccountJson::decode<DevicePoll>(polled.body);
        EXPECT_TRUE(poll && poll->session) << polled.body.toStdString();
        return poll && poll->session ? *poll->session : DesktopAccountSession {};
    }

    QTemporaryDir dir;
    AccountStore store;
    qint64 now = start;
    AccountServer server { store, [this] { return now; } };
    std::unique_ptr<RawHttp> http;
    quint16 port = 0;
    DesktopAccountSession session;
};

} // namespace kestravin::test
