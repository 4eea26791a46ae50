#include "AccountServer.h"

#include "AccountPages.h"
#include "AccountRequests.h"
#include "app/models/DesktopAccountPolicy.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrentRun>

#include <algorithm>
#include <array>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcServer, "com.kestravin.account", QtInfoMsg)

using Method = QHttpServerRequest::Method;
using Reply = AccountServer::Reply;

QByteArray methodName(Method method)
{
    switch (method) {
    case Method::Get:
        return "GET"_ba;
    case Method::Put:
        return "PUT"_ba;
    case Method::Delete:
        return "DELETE"_ba;
    case Method::Post:
        return "POST"_ba;
    case Method::Head:
        return "HEAD"_ba;
    case Method::Options:
        return "OPTIONS"_ba;
    case Method::Patch:
        return "PATCH"_ba;
    default:
        return "OTHER"_ba;
    }
}

Reply json(const QJsonObject& object, int status = 200)
{
    return { status, QJsonDocument(object).toJson(QJsonDocument::Compact), false, {}, {}, 0, {} };
}

Reply failure(int status, const QString& text, const QString& code = {})
{
    QJsonObject body { { u"error"_s, text } };
    if (!code.isEmpty())
        body.insert(u"code"_s, code);
    return json(body, status);
}

Reply page(const QByteArray& html, int status = 200)
{
    return { status, html, true, {}, {}, 0, {} };
}

Reply badInput(const QString& detail)
{
    qCInfo(lcServer).noquote() << "AccountServer: refused body:" << detail;
    return failure(400, u"O pedido veio num formato inesperado."_s);
}

const QString listTooLarge = u"Lista grande demais para a conta. Remova alguns sites ou apps e tente de novo."_s;

const QString signedOut = u"Sessão expirada. Conecte sua conta de novo."_s;

// The methods each path answers; any other path is unknown.
const QHash<QString, QList<Method>>& routes()
{
    static const QHash<QString, QList<Method>> table {
        { u"/api/device/begin"_s, { Method::Post } },
        { u"/api/device/poll"_s, { Method::Post } },
        { u"/api/auth/refresh"_s, { Method::Post } },
        { u"/api/auth/logout"_s, { Method::Post } },
        { u"/api/bootstrap"_s, { Method::Get } },
        { u"/api/settings"_s, { Method::Put } },
        { u"/api/focus"_s, { Method::Post, Method::Delete } },
        { u"/api/folga"_s, { Method::Post } },
        { u"/api/folga/earn"_s, { Method::Post } },
        { u"/api/folga/history"_s, { Method::Get } },
        { u"/api/missions"_s, { Method::Put } },
        { u"/api/decide"_s, { Method::Post } },
        { u"/web"_s, { Method::Get } },
        { u"/web/"_s, { Method::Get } },
        { u"/web/link"_s, { Method::Get, Method::Post } },
        { u"/web/login"_s, { Method::Post } },
        { u"/web/logout"_s, { Method::Post } },
        { u"/web/disconnect"_s, { Method::Post } },
        { u"/web/passphrase"_s, { Method::Post } },
    };
    return table;
}

// Calls that may come without a session.
bool isOpen(const QString& path)
{
    return path == u"/api/device/begin"_s || path == u"/api/device/poll"_s || path == u"/api/auth/refresh"_s
        || path.startsWith(u"/web"_s);
}

// A body that is not empty must at least be a JSON object.
bool emptyOrObject(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        return true;
    QJsonParseError error {};
    return QJsonDocument::fromJson(body, &error).isObject() && error.error == QJsonParseError::NoError;
}

// Writes a short JSON refusal and closes the connection once it is sent.
void refuseConnection(QTcpSocket* socket, const QByteArray& status, const QString& text, const QByteArray& extra = {})
{
    socket->readAll();
    const QByteArray body = QJsonDocument(QJsonObject { { u"error"_s, text } }).toJson(QJsonDocument::Compact);
    socket->write("HTTP/1.1 "_ba + status + "\r\nContent-Type: application/json\r\nContent-Length: "_ba
        + QByteArray::number(body.size()) + "\r\n"_ba + extra + "Connection: close\r\n\r\n"_ba + body);
    socket->disconnectFromHost();
}

// A declared body length must be plain decimal digits; several must agree.
bool lengthsReadable(const QByteArray& head)
{
    std::optional<qint64> length;
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().compare("Content-Length"_ba, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        bool ok = !value.isEmpty()
            && std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; });
        const qint64 number = ok ? value.toLongLong(&ok) : 0;
        if (!ok || (length && *length != number))
            return false;
        length = number;
    }
    return true;
}

using Headers = QList<std::pair<QByteArray, QByteArray>>;

Headers pageHeaders(const Reply& reply)
{
    // "same-origin", not "no-referrer": under "no-referrer" a browser posts
    // the page's own form with "Origin: null", which the cross-site check of
    // linkForm must refuse.
    Headers headers { { "Content-Type"_ba, "text/html; charset=utf-8"_ba }, { "Cache-Control"_ba, "no-store"_ba },
        { "Content-Security-Policy"_ba,
            "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"_ba },
        { "X-Frame-Options"_ba, "DENY"_ba }, { "X-Content-Type-Options"_ba, "nosniff"_ba },
        { "Referrer-Policy"_ba, "same-origin"_ba }, { "Content-Length"_ba, QByteArray::number(reply.body.size()) } };
    if (!reply.cookie.isEmpty())
        headers.append({ "Set-Cookie"_ba, reply.cookie });
    if (reply.retryAfter > 0)
        headers.append({ "Retry-After"_ba, QByteArray::number(reply.retryAfter) });
    return headers;
}

// A reply written straight to its connection, for an answer given after the
// HTTP server has moved on from the request; the connection ends after it.
QByteArray closingReply(const Reply& reply)
{
    static const QHash<int, QByteArray> reasons { { 200, "OK"_ba }, { 400, "Bad Request"_ba },
        { 401, "Unauthorized"_ba }, { 403, "Forbidden"_ba }, { 404, "Not Found"_ba }, { 429, "Too Many Requests"_ba },
        { 500, "Internal Server Error"_ba } };
    const Headers headers = reply.html
        ? pageHeaders(reply)
        : Headers { { "Content-Type"_ba, "application/json"_ba }, { "Cache-Control"_ba, "no-store"_ba },
              { "Content-Length"_ba, QByteArray::number(reply.body.size()) } };
    QByteArray out = "HTTP/1.1 "_ba + QByteArray::number(reply.status) + ' ' + reasons.value(reply.status) + "\r\n"_ba;
    for (const auto& [name, value] : headers)
        out += name + ": "_ba + value + "\r\n"_ba;
    return out + "Connection: close\r\n\r\n"_ba + reply.body;
}

AccountPages::LinkPage::Ask askFor(const std::optional<AccountStore::Person>& person)
{
    using Ask = AccountPages::LinkPage::Ask;
    if (!person)
        return Ask::create;
    return person->hasPassphrase ? Ask::signIn : Ask::choosePassphrase;
}

} // namespace

// Accepts the connections of the account server and keeps them within the
// limits: caps per client address and in total, a time for each request to
// arrive whole and for a kept-alive connection to stay silent, and a bound on
// what a connection may send before it is answered (413 past it, before Qt
// HTTP Server has buffered it all). A refused connection is closed at once,
// so a flood costs a descriptor for a moment and never a busy loop.
class ConnectionGuard final : public QTcpServer {
public:
    ConnectionGuard(const AccountServer::Limits& limits, QObject* parent) : QTcpServer(parent), m_limits(limits)
    {
        // Out of descriptors the listening socket stays readable; pausing
        // for a moment keeps the service from spinning until some close.
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            qCWarning(lcServer).noquote() << "AccountServer: cannot accept connections:" << error << errorString();
            pauseAccepting();
            QTimer::singleShot(250, this, [this] { resumeAccepting(); });
        });
    }

    // The request on `socket` has arrived whole and waits for a passphrase
    // check: it no longer counts against the read time, and the connection
    // answers nothing else until the reply.
    void waiting(QTcpSocket* socket)
    {
        const auto state = m_states.find(socket);
        if (state == m_states.end())
            return;
        state->waiting = true;
        state->timer->stop();
    }
    bool isWaiting(QTcpSocket* socket) const { return m_states.value(socket).waiting; }

    // A reply went out on `socket`: it waits for its next request.
    void answered(QTcpSocket* socket)
    {
        const auto state = m_states.find(socket);
        if (state == m_states.end())
            return;
        state->unanswered = 0;
        state->reading = false;
        state->waiting = false;
        state->idle = true;
        state->headDone = false;
        state->head.clear();
        state->timer->start(m_limits.idleTimeout);
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const QString address = socket->peerAddress().toString();
        if (m_states.size() >= m_limits.total || m_perAddress.value(address) >= m_limits.perAddress) {
            qCInfo(lcServer).noquote() << "AccountServer: too many connections"
                                       << (m_states.size() >= m_limits.total ? u"in total"_s : u"from "_s + address)
                                       << "; refused (503)";
            refuseConnection(socket, "503 Service Unavailable"_ba,
                u"O serviço está ocupado. Tente de novo em instantes."_s, "Retry-After: 5\r\n"_ba);
            return;
        }
        // Replies go out whole at once: without this, the last small segment of
        // a reply can wait for the client's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

        State& state = m_states[socket];
        state.address = address;
        ++m_perAddress[address];
        m_peak = std::max(m_peak, m_states.size());
        state.timer = new QTimer(socket);
        state.timer->setSingleShot(true);
        // Nothing sent yet counts as a request that has not arrived.
        state.timer->start(m_limits.readTimeout);
        connect(state.timer, &QTimer::timeout, socket, [this, socket] {
            const auto found = m_states.find(socket);
            if (found == m_states.end())
                return;
            if (!found->idle) {
                qCInfo(lcServer).noquote() << "AccountServer: a request did not arrive in time; closed (408)";
                refuseConnection(socket, "408 Request Timeout"_ba, u"O pedido demorou demais para chegar."_s);
            } else {
                socket->disconnectFromHost();
            }
            // A peer that never reads its answer does not hold the slot.
            QTimer::singleShot(m_limits.readTimeout, socket, [socket] { socket->abort(); });
        });
        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        // Connected before the HTTP server's own handler, so it runs first.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { arrived(socket); });
        addPendingConnection(socket);
    }

private:
    struct State {
        QString address;
        QTimer* timer = nullptr;
        qint64 unanswered = 0;
        // A request has started and is not answered yet.
        bool reading = false;
        // Answered, and waiting for the next request.
        bool idle = false;
        // Waiting for a passphrase check before its reply.
        bool waiting = false;
        bool headDone = false;
        // The request is an upload of settings.
        bool settings = false;
        QByteArray head;
    };

    void arrived(QTcpSocket* socket)
    {
        const auto found = m_states.find(socket);
        if (found == m_states.end()) {
            socket->readAll();
            return;
        }
        State& state = *found;
        const qint64 available = socket->bytesAvailable();
        if (!state.reading) {
            // The whole request, head and body, must arrive within the read
            // time of its first byte, however slowly it trickles.
            state.reading = true;
            state.idle = false;
            state.timer->start(m_limits.readTimeout);
        }
        state.unanswered += available;
        if (state.unanswered > AccountServer::maximumUnanswered) {
            qCInfo(lcServer).noquote() << "AccountServer: a connection sent more than a request may hold; closed (413)";
            refuseConnection(
                socket, "413 Payload Too Large"_ba, state.settings ? listTooLarge : u"O pedido é grande demais."_s);
            return;
        }
        if (!state.headDone) {
            state.head += socket->peek(available);
            const qsizetype end = state.head.indexOf("\r\n\r\n"_ba);
            if (end < 0)
                return;
            state.headDone = true;
            state.settings = state.head.startsWith("PUT /api/settings "_ba);
            const bool readable = lengthsReadable(state.head.left(end));
            state.head.clear();
            if (!readable) {
                qCInfo(lcServer).noquote() << "AccountServer: unreadable Content-Length; closed (400)";
                refuseConnection(socket, "400 Bad Request"_ba, u"O pedido veio num formato inesperado."_s);
            }
        }
    }

    void forget(QTcpSocket* socket)
    {
        const auto found = m_states.find(socket);
        if (found == m_states.end())
            return;
        if (--m_perAddress[found->address] <= 0)
            m_perAddress.remove(found->address);
        m_states.erase(found);
#ifdef __GLIBC__
        // After a flood the freed buffers go back to the system.
        if (m_states.isEmpty() && std::exchange(m_peak, 0) > 64)
            malloc_trim(0);
#endif
    }

    AccountServer::Limits m_limits;
    QHash<QTcpSocket*, State> m_states;
    QHash<QString, int> m_perAddress;
    qsizetype m_peak = 0;
};

AccountServer::AccountServer(AccountStore& store, std::function<qint64()> now, bool loopbackOnly, QObject* parent)
    : QAbstractHttpServer(parent), m_store(store), m_now(std::move(now)), m_loopbackOnly(loopbackOnly)
{
    m_hashing.setMaxThreadCount(1);
}

AccountServer::~AccountServer() = default;

bool AccountServer::listenOn(const QHostAddress& address, quint16 port, QString* error)
{
    auto* listener = new ConnectionGuard(m_limits, this);
    if (!listener->listen(address, port)) {
        if (error)
            *error = listener->errorString();
        delete listener;
        return false;
    }
    bind(listener);
    m_guard = listener;
    return true;
}

quint16 AccountServer::port() const
{
    const QList<QTcpServer*> listeners = servers();
    return listeners.isEmpty() ? 0 : listeners.first()->serverPort();
}

Reply AccountServer::guarded(const std::function<Reply()>& route)
{
    try {
        return route();
    } catch (const AccountStore::Failure& error) {
        qCWarning(lcServer).noquote() << "AccountServer: storage failed:" << QString::fromStdString(error.what());
        return failure(500, u"O serviço da conta falhou. Tente de novo em instantes."_s);
    }
}

bool AccountServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // A request sent behind one that waits for its check is not answered:
    // the connection ends after that check's reply.
    if (m_guard && m_guard->isWaiting(socket))
        return true;
    QElapsedTimer timer;
    timer.start();
    m_peer = socket->peerAddress();
    const Reply reply = guarded([&] { return route(request); });
    if (reply.deferred) {
        answerLater(request, socket, *reply.deferred);
        return true;
    }
    send(request, socket, reply);
    if (m_guard)
        m_guard->answered(socket);
    // The path only: queries may carry a link code.
    qCInfo(lcServer).noquote() << u"AccountServer: %1 %2 %3 %4 ms"_s.arg(
        QString::fromLatin1(methodName(request.method())), request.url().path(), QString::number(reply.status),
        QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 2));
    return true;
}

void AccountServer::answerLater(const QHttpServerRequest& request, QTcpSocket* socket, Deferred deferred)
{
    // Qt HTTP Server keeps the request only while it is handled: what the
    // reply and its log line need is taken now.
    const QString line = QString::fromLatin1(methodName(request.method())) + u' ' + request.url().path();
    const QHostAddress peer = m_peer;
    const QString address = peer.toString();
    ++m_checking[address];
    ++m_allChecking;
    if (m_guard)
        m_guard->waiting(socket);
    QElapsedTimer timer;
    timer.start();

    using Check = AccountStore::PassphraseCheck;
    auto* watcher = new QFutureWatcher<Check>(this);
    connect(watcher, &QFutureWatcher<Check>::finished, this,
        [this, watcher, timer, line, peer, address, connection = QPointer<QTcpSocket>(socket),
            answer = std::move(deferred.answer)] {
            watcher->deleteLater();
            if (--m_checking[address] <= 0)
                m_checking.remove(address);
            --m_allChecking;
            // The answer counts even when the browser has gone meanwhile.
            m_peer = peer;
            const Reply reply = guarded([&] { return answer(watcher->result()); });
            if (connection && connection->state() == QAbstractSocket::ConnectedState) {
                connection->write(closingReply(reply));
                if (m_guard)
                    m_guard->answered(connection);
                connection->disconnectFromHost();
            }
            qCInfo(lcServer).noquote() << u"AccountServer: %1 %2 %3 ms"_s.arg(
                line, QString::number(reply.status), QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 2));
        });
    watcher->setFuture(QtConcurrent::run(&m_hashing, [check = std::move(deferred.check)]() mutable {
        check.run();
        return check;
    }));
}

void AccountServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    send(request, socket, failure(404, u"Não encontrado."_s));
    if (m_guard)
        m_guard->answered(socket);
}

void AccountServer::send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = QHttpServerResponder::StatusCode(reply.status);
    if (reply.html) {
        responder.writeStatusLine(status);
        for (const auto& [name, value] : pageHeaders(reply))
            responder.writeHeader(name, value);
        responder.writeBody(reply.body);
    } else if (reply.retryAfter > 0) {
        responder.writeStatusLine(status);
        const Headers headers { { "Content-Type"_ba, "application/json"_ba }, { "Cache-Control"_ba, "no-store"_ba },
            { "Retry-After"_ba, QByteArray::number(reply.retryAfter) },
            { "Content-Length"_ba, QByteArray::number(reply.body.size()) } };
        for (const auto& [name, value] : headers)
            responder.writeHeader(name, value);
        responder.writeBody(reply.body);
    } else if (!reply.allow.isEmpty()) {
        responder.write(reply.body,
            { { "Content-Type"_ba, "application/json"_ba }, { "Cache-Control"_ba, "no-store"_ba },
                { "Allow"_ba, reply.allow } },
            status);
    } else {
        responder.write(reply.body,
            { { "Content-Type"_ba, "application/json"_ba }, { "Cache-Control"_ba, "no-store"_ba } }, status);
    }
    // A client that asked to close gets the reply and then the end of the
    // connection, written out first.
    const QList<QByteArray> connection = request.value("Connection"_ba).toLower().split(',');
    if (std::any_of(
            connection.cbegin(), connection.cend(), [](const QByteArray& token) { return token.trimmed() == "close"; }))
        socket->disconnectFromHost();
}

QUrl AccountServer::ownUrl(const QHttpServerRequest& request) const
{
    QUrl url = request.url();
    url.setScheme(u"http"_s);
    // A Host header without a port: the port this request came in on.
    if (url.port() <= 0)
        url.setPort(port());
    return url;
}

bool AccountServer::hostAllowed(const QHttpServerRequest& request) const
{
    if (!m_loopbackOnly)
        return true;
    const QString host = request.url().host().toLower();
    return host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s;
}

QTimeZone AccountServer::zoneOf(const QHttpServerRequest& request)
{
    // The caller's own zone first; the account's only when the caller sends none.
    QByteArray id = request.value("X-Timezone"_ba);
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id))
        id = m_store.settingsTimezone().toUtf8();
    return !id.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id) ? QTimeZone(id) : QTimeZone::utc();
}

Reply AccountServer::route(const QHttpServerRequest& request)
{
    const QString path = request.url().path();
    if (request.body().size() > maximumBody)
        return failure(413, path == u"/api/settings"_s ? listTooLarge : u"O pedido é grande demais."_s);
    const auto allowed = routes().constFind(path);
    if (allowed == routes().cend())
        return path.startsWith(u"/web"_s) ? page(AccountPages::notFound(), 404) : failure(404, u"Não encontrado."_s);
    if (!allowed->contains(request.method())) {
        Reply reply = failure(405, u"Método não permitido."_s);
        QByteArrayList names;
        for (Method method : *allowed)
            names.append(methodName(method));
        reply.allow = names.join(", "_ba);
        return reply;
    }
    if (!hostAllowed(request))
        return failure(400, u"Endereço desconhecido."_s);

    if (path == u"/web/link"_s)
        return request.method() == Method::Get ? linkPage(request) : linkForm(request);
    if (path == u"/web/login"_s)
        return webSignIn(request);
    if (path == u"/web/logout"_s)
        return webSignOut(request);
    if (path == u"/web/disconnect"_s)
        return webDisconnect(request);
    if (path == u"/web/passphrase"_s)
        return webPassphrase(request);
    if (path.startsWith(u"/web"_s))
        return accountPage(request);
    return api(path, request);
}

Reply AccountServer::api(const QString& path, const QHttpServerRequest& request)
{
    const qint64 now = m_now();
    const QByteArray& body = request.body();
    QString error;

    // Every body the API reads is JSON and must say so.
    if (!body.isEmpty()) {
        const QByteArray type = request.value("Content-Type"_ba).split(';').front().trimmed().toLower();
        if (type != "application/json"_ba)
            return failure(415, u"O pedido precisa vir em JSON (Content-Type: application/json)."_s);
    }

    std::optional<AccountStore::Caller> caller;
    if (!isOpen(path)) {
        const QByteArray header = request.value("Authorization"_ba);
        if (header.startsWith("Bearer "_ba))
            caller = m_store.authenticate(QString::fromLatin1(header.mid(7)), now);
        if (!caller)
            return failure(401, signedOut);
    }

    if (path == u"/api/device/begin"_s) {
        if (!emptyOrObject(body))
            return badInput(u"begin body is not an object"_s);
        if (auto refusal = linkBeginLimited())
            return *refusal;
        const AccountStore::LinkStart start = m_store.beginLink(now);
        if (start.code.isEmpty()) {
            qCInfo(lcServer).noquote() << "AccountServer: link refused: too many links wait for their page";
            Reply reply = failure(429, u"Muitas conexões em andamento. Tente de novo em alguns minutos."_s);
            reply.retryAfter = 60;
            return reply;
        }
        QUrl web = ownUrl(request);
        web.setPath(u"/web/link"_s);
        web.setQuery(u"code="_s + start.code);
        web.setUserInfo({});
        web.setFragment({});
        return json({ { u"code"_s, start.code }, { u"secret"_s, start.secret },
            { u"expiresAt"_s, double(start.expiresAt) }, { u"webURL"_s, web.toString(QUrl::FullyEncoded) } });
    }
    if (path == u"/api/device/poll"_s) {
        const auto poll = AccountRequests::poll(body, &error);
        if (!poll)
            return badInput(error);
        const auto result = m_store.poll(poll->secret, now, QString::fromUtf8(request.value("X-Timezone"_ba)));
        using Status = AccountStore::PollResult::Status;
        switch (result.status) {
        case Status::unknown:
            return failure(404, u"Código desconhecido. Peça um novo código."_s);
        case Status::cancelled:
            return failure(410, u"A conexão foi cancelada no navegador."_s);
        case Status::pending:
            return json({ { u"status"_s, u"pending"_s } });
        case Status::expired:
            return json({ { u"status"_s, u"expired"_s } });
        case Status::connected:
            return json({ { u"status"_s, u"connected"_s }, { u"session"_s, result.session->toJson() } });
        }
    }
    if (path == u"/api/auth/refresh"_s) {
        const auto refresh = AccountRequests::refresh(body, &error);
        if (!refresh)
            return badInput(error);
        const auto session = m_store.refresh(refresh->refreshToken, now);
        if (!session)
            return failure(401, signedOut);
        return json(session->toJson());
    }
    if (path == u"/api/auth/logout"_s) {
        m_store.revoke(caller->sessionId);
        return json({});
    }
    if (path == u"/api/bootstrap"_s)
        return { 200, m_store.bootstrap(now, zoneOf(request)), false, {}, {}, 0, {} };
    if (path == u"/api/settings"_s) {
        const auto update = AccountRequests::settingsUpdate(body, &error);
        if (!update)
            return badInput(error);
        if (const auto problem = DesktopAccountPolicy::uploadProblem(update->settings)) {
            qCInfo(lcServer).noquote() << "AccountServer: settings refused:" << *problem;
            return failure(400, u"A agenda não foi guardada: %1."_s.arg(*problem));
        }
        const auto [result, revision] = m_store.saveSettings(*update, now, zoneOf(request));
        if (result == AccountStore::SaveResult::tooLarge)
            return failure(413, listTooLarge);
        if (result == AccountStore::SaveResult::stale)
            return failure(409, u"Esta agenda mudou em outro dispositivo."_s, u"stale_revision"_s);
        return json({ { u"revision"_s, revision } });
    }
    if (path == u"/api/focus"_s) {
        if (request.method() == Method::Delete)
            return json({ { u"focus"_s, m_store.stopFocus(now) } });
        const auto start = AccountRequests::focusStart(body, &error);
        if (!start)
            return badInput(error);
        return json({ { u"focus"_s, m_store.startFocus(start->minutes, now) } });
    }
    if (path == u"/api/folga"_s) {
        if (!emptyOrObject(body))
            return badInput(u"folga body is not an object"_s);
        const auto [result, reply] = m_store.useFolga(now, zoneOf(request));
        if (result == AccountStore::FolgaResult::alreadyActive)
            return failure(409, u"Uma folga já está em uso."_s);
        if (result == AccountStore::FolgaResult::noneAvailable)
            return failure(409, u"Nenhuma folga disponível."_s);
        return json(reply);
    }
    if (path == u"/api/folga/earn"_s) {
        const auto earn = AccountRequests::folgaEarn(body, &error);
        if (!earn)
            return badInput(error);
        const auto [result, reply] = m_store.earnFolga(earn->mission, now, zoneOf(request));
        if (result == AccountStore::FolgaResult::unknownMission)
            return failure(409, u"Esta meta não está entre as suas."_s);
        if (result == AccountStore::FolgaResult::alreadyEarned)
            return failure(409, u"Esta meta já rendeu uma folga hoje."_s);
        return json(reply);
    }
    if (path == u"/api/folga/history"_s)
        return json({ { u"entries"_s, m_store.folgaHistory(now) } });
    if (path == u"/api/missions"_s) {
        const auto missions = AccountRequests::missions(body, &error);
        if (!missions)
            return badInput(error);
        m_store.saveMissions(missions->missions);
        return json({});
    }
    if (path == u"/api/decide"_s) {
        const auto decide = AccountRequests::decide(body, &error);
        if (!decide)
            return badInput(error);
        const auto outcome = m_store.decide(*decide, now);
        if (!outcome.reply)
            return failure(outcome.status, outcome.error);
        return json(*outcome.reply);
    }
    return failure(404, u"Não encontrado."_s);
}

std::optional<Reply> AccountServer::limited(const QString& code)
{
    const qint64 now = m_now();
    const auto prune
        = [now](QList<qint64>& times) { times.removeIf([now](qint64 at) { return at <= now - attemptWindowMs; }); };
    prune(m_allFailures);
    // Every address's failures older than the minute go, not only this one's,
    // so that the table holds no more than the last minute's.
    for (auto* table : { &m_failures, &m_codeFailures }) {
        table->removeIf([&](const auto& entry) {
            prune(entry.value());
            return entry.value().isEmpty();
        });
    }
    const QString address = m_peer.toString();
    const QList<qint64> own = m_failures.value(address);
    const QList<qint64> onCode = code.isEmpty() ? QList<qint64>() : m_codeFailures.value(code.toUpper());
    // A check still being worked out counts as a failure until its answer,
    // so that attempts sent all at once cannot pass the limits together.
    const QList<qint64>* full = nullptr;
    if (own.size() + m_checking.value(address) >= attemptsPerAddress)
        full = &own;
    else if (onCode.size() >= attemptsPerCode)
        full = &onCode;
    else if (m_allFailures.size() + m_allChecking >= attemptsInTotal)
        full = &m_allFailures;
    if (!full)
        return std::nullopt;
    const int seconds
        = full->isEmpty() ? 1 : int(std::max<qint64>(1, (full->front() + attemptWindowMs - now + 999) / 1000));
    qCInfo(lcServer).noquote() << u"AccountServer: sign-in attempts from %1 refused for %2 s (too many)"_s.arg(
        address, QString::number(seconds));
    Reply reply = page(AccountPages::tooManyAttempts(seconds), 429);
    reply.retryAfter = seconds;
    return reply;
}

void AccountServer::failedAttempt(const QString& what, const QString& code)
{
    const qint64 now = m_now();
    const QString address = m_peer.toString();
    m_failures[address].append(now);
    if (!code.isEmpty())
        m_codeFailures[code.toUpper()].append(now);
    m_allFailures.append(now);
    qCInfo(lcServer).noquote() << u"AccountServer: sign-in refused from %1: %2"_s.arg(address, what);
}

bool AccountServer::sameOrigin(const QHttpServerRequest& request) const
{
    // The browser names the page a form came from: by Origin, or at least
    // by Referer. A post that names neither did not come from a page here.
    QUrl own = ownUrl(request);
    const QString ownOrigin = own.toString(
        QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash | QUrl::RemoveUserInfo);
    const QByteArray site = request.value("Sec-Fetch-Site"_ba);
    if (!site.isEmpty() && site != "same-origin"_ba && site != "none"_ba)
        return false;
    const QByteArray origin = request.value("Origin"_ba);
    if (!origin.isEmpty())
        return QString::fromUtf8(origin) == ownOrigin;
    const QUrl referer(QString::fromUtf8(request.value("Referer"_ba)));
    return referer.isValid() && !referer.isEmpty()
        && referer.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash
               | QUrl::RemoveUserInfo)
        == ownOrigin;
}

QString AccountServer::webSession(const QHttpServerRequest& request)
{
    const qint64 now = m_now();
    m_webSessions.removeIf([now](const auto& entry) { return entry.value() <= now; });
    for (const QByteArray& part : request.value("Cookie"_ba).split(';')) {
        const QByteArray pair = part.trimmed();
        if (!pair.startsWith("kestravin_web="_ba))
            continue;
        const QString digest
            = QString::fromLatin1(QCryptographicHash::hash(pair.mid(14), QCryptographicHash::Sha256).toHex());
        if (m_webSessions.contains(digest))
            return digest;
    }
    return {};
}

Reply AccountServer::accountPage(const QHttpServerRequest& request)
{
    const auto person = m_store.person();
    if (person && !person->hasPassphrase)
        return page(AccountPages::noPassphraseYet());
    if (person && webSession(request).isEmpty())
        return page(AccountPages::signIn());
    return page(AccountPages::account(person, m_store.devices(m_now()), zoneOf(request)));
}

Reply AccountServer::webSignIn(const QHttpServerRequest& request)
{
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    if (auto refusal = limited())
        return *refusal;
    QString error;
    const auto form = AccountRequests::signInForm(request.body(), &error);
    if (!form)
        return page(AccountPages::signIn(u"Escreva o e-mail e a senha."_s), 400);
    const QTimeZone zone = zoneOf(request);
    return later(m_store.passphraseCheck(form->passphrase),
        [this, email = form->email, zone](
            const AccountStore::PassphraseCheck& check) { return webSignedIn(email, check, zone); });
}

Reply AccountServer::webSignedIn(
    const QString& email, const AccountStore::PassphraseCheck& check, const QTimeZone& zone)
{
    if (!m_store.signIn(email, check)) {
        failedAttempt(u"account page, wrong e-mail or passphrase"_s);
        return page(AccountPages::signIn(u"E-mail ou senha não conferem."_s), 401);
    }
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)))
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    m_webSessions.insert(QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex()),
        m_now() + webSessionMs);
    qCInfo(lcServer).noquote() << u"AccountServer: signed in on the account page from %1"_s.arg(m_peer.toString());
    // Served without TLS, so without Secure: a browser would not send a
    // Secure cookie back over http.
    Reply reply = page(AccountPages::account(m_store.person(), m_store.devices(m_now()), zone));
    reply.cookie = "kestravin_web="_ba + token + "; Path=/web; HttpOnly; SameSite=Strict; Max-Age="_ba
        + QByteArray::number(webSessionMs / 1000);
    return reply;
}

Reply AccountServer::webSignOut(const QHttpServerRequest& request)
{
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    const QString session = webSession(request);
    if (!session.isEmpty())
        m_webSessions.remove(session);
    Reply reply = page(AccountPages::signIn());
    reply.cookie = "kestravin_web=; Path=/web; HttpOnly; SameSite=Strict; Max-Age=0"_ba;
    return reply;
}

Reply AccountServer::linkPage(const QHttpServerRequest& request)
{
    // Reading the page changes nothing: an unknown code is not a failed
    // sign-in, so no page elsewhere can spend the owner's attempts.
    const QUrlQuery query = request.query();
    const auto link = m_store.pendingLink(query.queryItemValue(u"code"_s), m_now());
    if (!link)
        return page(AccountPages::unknownCode(), 404);
    AccountPages::LinkPage content;
    content.code = link->code;
    content.formToken = link->formToken;
    content.install = query.queryItemValue(u"install"_s, QUrl::FullyDecoded).left(AccountRequests::identifierMaximum);
    content.ask = askFor(m_store.person());
    if (content.ask != AccountPages::LinkPage::Ask::signIn)
        content.setup = query.queryItemValue(u"setup"_s, QUrl::FullyDecoded).left(AccountRequests::identifierMaximum);
    return page(AccountPages::confirmation(content));
}

Reply AccountServer::linkForm(const QHttpServerRequest& request)
{
    // A form posted from another site is refused before it is read.
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    QString error;
    const auto form = AccountRequests::linkForm(request.body(), &error);
    if (!form)
        return page(AccountPages::refused(), 400);
    if (auto refusal = limited(form->code))
        return *refusal;
    const bool local = m_peer.isLoopback();
    // Without the setup code the answer needs no passphrase hashed.
    if (form->action == AccountRequests::LinkForm::Action::cancel || m_store.setupCodeRefused(form->setup))
        return linkAnswer(*form, m_store.answerLink(*form, m_now(), local, m_store.passphraseCheck({})));
    return later(m_store.passphraseCheck(form->passphrase),
        [this, form = *form, local](const AccountStore::PassphraseCheck& check) {
            return linkAnswer(form, m_store.answerLink(form, m_now(), local, check));
        });
}

Reply AccountServer::later(
    AccountStore::PassphraseCheck check, std::function<Reply(const AccountStore::PassphraseCheck&)> answer)
{
    Reply reply;
    reply.deferred = std::make_shared<Deferred>(Deferred { std::move(check), std::move(answer) });
    return reply;
}

Reply AccountServer::linkAnswer(const AccountRequests::LinkForm& form, const AccountStore::Confirmation& answer)
{
    using Result = AccountStore::ConfirmResult;
    const auto again = [&](const QString& problem, int status) {
        const auto link = m_store.pendingLink(form.code, m_now());
        if (!link)
            return page(AccountPages::unknownCode(), 404);
        AccountPages::LinkPage content { link->code, link->formToken, form.install, askFor(m_store.person()), problem,
            form.setup.left(64) };
        return page(AccountPages::confirmation(content), status);
    };
    switch (answer.result) {
    case Result::confirmed:
        qCInfo(lcServer).noquote() << u"AccountServer: link confirmed from %1"_s.arg(m_peer.toString());
        return page(AccountPages::confirmed());
    case Result::cancelled:
        return page(AccountPages::cancelled());
    // A post without its page's token proves nothing and costs nothing:
    // only the attempts made through a real page count.
    case Result::unknown:
        return page(AccountPages::unknownCode(), 404);
    case Result::badToken:
        return page(AccountPages::refused(), 403);
    case Result::detailsNeeded:
        return again(answer.problem, 400);
    case Result::wrongPassphrase:
        failedAttempt(u"link confirmation, wrong e-mail or passphrase"_s, form.code);
        return again(u"E-mail ou senha não conferem."_s, 401);
    case Result::passphraseOnlyHere:
        qCInfo(lcServer).noquote() << u"AccountServer: link from %1 refused: the account has no passphrase yet"_s.arg(
            m_peer.toString());
        return again(u"Esta conta ainda não tem senha. Escolha uma no computador onde o serviço da conta roda."_s, 403);
    case Result::setupCodeNeeded:
        failedAttempt(u"link confirmation, wrong setup code"_s, form.code);
        return again(u"O código de configuração não confere. Ele aparece no terminal do serviço da conta e no "_s
                     u"arquivo setup-code da pasta de dados dele."_s,
            403);
    }
    return page(AccountPages::refused(), 400);
}

} // namespace kestravin
