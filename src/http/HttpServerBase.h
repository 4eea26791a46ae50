#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QHttpServerRequest;
class QTcpSocket;

namespace kestravin {

using HttpHeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A listening socket for HttpServerBase. It remembers the connections it
// hands to the HTTP server by their peer, so that a request, which names its
// peer, finds its connection again.
class HttpListener : public QTcpServer {
public:
    explicit HttpListener(QObject* parent = nullptr);

    QTcpSocket* nextPendingConnection() override;
    // The connection from `peer`:`port`, or null when there is none.
    QTcpSocket* connectionFrom(const QHostAddress& peer, quint16 port) const;

private:
    QHash<std::pair<QHostAddress, quint16>, QTcpSocket*> m_connections;
};

// One request's connection and its answer.
class HttpExchange {
public:
    // The connection the request came in on; null when it is gone.
    QTcpSocket* socket() const { return m_socket; }
    // Answers with `status`, `headers` and `body`. The Content-Length is
    // written from the body; one in `headers` is left out.
    void reply(int status, const HttpHeaderList& headers, const QByteArray& body);
    // The responder, for an answer given after the handler returns.
    QHttpServerResponder takeResponder();

private:
    friend class HttpServerBase;
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    HttpExchange(QTcpSocket* socket, QHttpServerResponder responder);
    std::optional<QHttpServerResponder> m_responder;
#else
    HttpExchange(QTcpSocket* socket, QHttpServerResponder& responder);
    // Null once taken.
    QHttpServerResponder* m_responder;
#endif
    QTcpSocket* m_socket;
};

// The base of our HTTP servers. Qt HTTP Server before 6.8 gives a handler
// the connection's socket and a responder on request; from 6.8 on it gives
// a responder alone. Servers here answer `handle` with both, on either.
class HttpServerBase : public QAbstractHttpServer {
public:
    explicit HttpServerBase(QObject* parent = nullptr);

    // Serves the connections of `listener`, which listens already; the
    // server takes it over.
    void serve(HttpListener* listener);
    // Listens on `address` and `port` (0 picks a free one); the port, or 0
    // when it cannot.
    quint16 openListener(const QHostAddress& address, quint16 port = 0);

    // The request's header fields in their order (Qt 6.8 on gives the names in
    // lower case).
    static HttpHeaderList headerList(const QHttpServerRequest& request);

protected:
    // Answers `request` (false: nothing here answers it, and
    // `handleMissing` is called).
    virtual bool handle(const QHttpServerRequest& request, HttpExchange& exchange) = 0;
    virtual void handleMissing(const QHttpServerRequest& request, HttpExchange& exchange) = 0;

private:
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) final;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) final;
#else
    bool handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) final;
    void missingHandler(const QHttpServerRequest& request, QHttpServerResponder& responder) final;
    QTcpSocket* connectionOf(const QHttpServerRequest& request) const;
    // Keeps the exchange's responder while its connection, ended by the
    // handler, still writes out.
    void holdWhileClosing(HttpExchange& exchange);

    // Qt HTTP Server 6.8 deletes a connection, with what it has not written
    // yet, as soon as its responder is gone and the socket is no longer
    // connected. A handler that answers and then ends the connection leaves
    // it closing with the answer still buffered: its responder is kept here
    // until the socket has written everything and closed.
    std::map<QTcpSocket*, std::unique_ptr<QHttpServerResponder>> m_closing;
#endif

    // The listeners served, children of the server.
    QList<QPointer<HttpListener>> m_listeners;
};

} // namespace kestravin
