/*
 * Connects a subclass's `handle` and `handleMissing` to Qt HTTP Server on both sides of Qt 6.8.
 * HttpListener records each accepted socket under its peer address and port. For each request,
 * HttpServerBase builds an HttpExchange that pairs the responder with that socket and passes it to
 * the subclass. Before 6.8, Qt supplies the socket and the exchange owns a fresh responder. From
 * 6.8 on, the socket is looked up through the listeners by the request's remote address and port,
 * and the exchange points at Qt's responder, which is kept past the handler while its socket is
 * still closing.
 */
#include "HttpServerBase.h"

#include <QHttpServerRequest>
#include <QTcpSocket>

#include <limits>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif
#if QT_VERSION >= QT_VERSION_CHECK(6, 11, 0)
#include <QHttpServerConfiguration>
#endif

using namespace Qt::StringLiterals;

namespace kestravin {

HttpListener::HttpListener(QObject* parent) : QTcpServer(parent)
{
}

QTcpSocket* HttpListener::nextPendingConnection()
{
    QTcpSocket* socket = QTcpServer::nextPendingConnection();
    if (!socket)
        return nullptr;
    // QHash::insert replaces any earlier entry, so a newer connection from the same address and
    // port takes over the key.
    const std::pair key { socket->peerAddress(), socket->peerPort() };
    m_connections.insert(key, socket);
    // A peer may come back from the same port while the old socket still
    // waits for its deletion: only the socket's own entry goes with it.
    connect(socket, &QObject::destroyed, this, [this, key, socket] {
        const auto found = m_connections.constFind(key);
        if (found != m_connections.cend() && found.value() == socket)
            m_connections.erase(found);
    });
    return socket;
}

QTcpSocket* HttpListener::connectionFrom(const QHostAddress& peer, quint16 port) const
{
    // A missing key yields a default-constructed pointer, which is null.
    return m_connections.value({ peer, port });
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)

HttpExchange::HttpExchange(QTcpSocket* socket, QHttpServerResponder responder)
    : m_responder(std::move(responder)), m_socket(socket)
{
}

void HttpExchange::reply(int status, const HttpHeaderList& headers, const QByteArray& body)
{
    m_responder->writeStatusLine(QHttpServerResponder::StatusCode(status));
    for (const auto& [name, value] : headers) {
        // The comparison ignores case, so "content-length" in `headers` is dropped too and only
        // the length computed from the body goes out.
        if (name.compare("Content-Length"_ba, Qt::CaseInsensitive) != 0)
            m_responder->writeHeader(name, value);
    }
    m_responder->writeHeader("Content-Length"_ba, QByteArray::number(body.size()));
    m_responder->writeBody(body);
}

QHttpServerResponder HttpExchange::takeResponder()
{
    // Resetting the optional leaves the exchange with no responder, so nothing further is written
    // through it.
    QHttpServerResponder responder = std::move(*m_responder);
    m_responder.reset();
    return responder;
}

#else

HttpExchange::HttpExchange(QTcpSocket* socket, QHttpServerResponder& responder)
    : m_responder(&responder), m_socket(socket)
{
}

void HttpExchange::reply(int status, const HttpHeaderList& headers, const QByteArray& body)
{
    QHttpHeaders fields;
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Length"_ba, Qt::CaseInsensitive) != 0)
            fields.append(name, value);
    }
    // Qt writes the Content-Length.
    m_responder->write(body, fields, QHttpServerResponder::StatusCode(status));
}

QHttpServerResponder HttpExchange::takeResponder()
{
    Q_ASSERT(m_responder);
    // The null pointer this leaves marks the responder as taken, which holdWhileClosing checks
    // before keeping it.
    return std::move(*std::exchange(m_responder, nullptr));
}

#endif

HttpServerBase::HttpServerBase(QObject* parent) : QAbstractHttpServer(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 11, 0)
    // Qt HTTP Server 6.11 refuses a body it is told is over 32 MiB itself,
    // with a bare 413, before a server here has seen the request. The limits
    // are the servers' own (the account service's connection guard answers
    // past its limit in its own words), as with earlier versions.
    QHttpServerConfiguration limits = configuration();
    // Raising Qt's own limit to the largest value means a body is refused only by the servers' own
    // checks.
    limits.setMaximumBodySize(std::numeric_limits<qint64>::max());
    setConfiguration(limits);
#endif
}

void HttpServerBase::serve(HttpListener* listener)
{
    // The listener goes into a QPointer list, so connectionOf skips it once it has been destroyed.
    bind(listener);
    m_listeners.append(listener);
}

quint16 HttpServerBase::openListener(const QHostAddress& address, quint16 port)
{
    auto* listener = new HttpListener(this);
    // On failure the listener is deleted and 0 is returned. On success, serverPort gives the port
    // the system picked when 0 was asked for.
    if (!listener->listen(address, port)) {
        delete listener;
        return 0;
    }
    serve(listener);
    return listener->serverPort();
}

HttpHeaderList HttpServerBase::headerList(const QHttpServerRequest& request)
{
    HttpHeaderList list;
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    for (const auto& [name, value] : request.headers())
        list.append({ name, value });
#else
    const QHttpHeaders& headers = request.headers();
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QLatin1StringView name = headers.nameAt(i);
        // The name is copied into a QByteArray because the view it comes from is owned by the
        // request's headers.
        list.append({ QByteArray(name.data(), name.size()), headers.valueAt(i).toByteArray() });
    }
#endif
    return list;
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)

bool HttpServerBase::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    HttpExchange exchange(socket, makeResponder(request, socket));
    return handle(request, exchange);
}

void HttpServerBase::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    HttpExchange exchange(socket, makeResponder(request, socket));
    handleMissing(request, exchange);
}

#else

bool HttpServerBase::handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    // The socket is null when no listener recorded this peer; the handler then sees a null
    // socket().
    HttpExchange exchange(connectionOf(request), responder);
    const bool handled = handle(request, exchange);
    holdWhileClosing(exchange);
    return handled;
}

void HttpServerBase::missingHandler(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    HttpExchange exchange(connectionOf(request), responder);
    handleMissing(request, exchange);
    holdWhileClosing(exchange);
}

void HttpServerBase::holdWhileClosing(HttpExchange& exchange)
{
    QTcpSocket* socket = exchange.socket();
    // Only a responder the handler did not take, on a socket it has begun to close, is kept.
    if (!exchange.m_responder || !socket || socket->state() != QAbstractSocket::ClosingState)
        return;
    // One entry per socket: assigning to the same socket again replaces, and so releases, the
    // earlier responder.
    m_closing[socket] = std::make_unique<QHttpServerResponder>(exchange.takeResponder());
    // Qt's own handler of `disconnected` runs first and leaves the
    // connection alone while its responder lives; letting it go then has Qt
    // delete the connection.
    connect(
        socket, &QAbstractSocket::disconnected, this, [this, socket] { m_closing.erase(socket); },
        Qt::SingleShotConnection);
}

QTcpSocket* HttpServerBase::connectionOf(const QHttpServerRequest& request) const
{
    // Listeners are searched in the order they were served, and the first one that knows the peer
    // wins.
    for (const QPointer<HttpListener>& listener : m_listeners) {
        if (QTcpSocket* socket
            = listener ? listener->connectionFrom(request.remoteAddress(), request.remotePort()) : nullptr)
            return socket;
    }
    return nullptr;
}

#endif

} // namespace kestravin
