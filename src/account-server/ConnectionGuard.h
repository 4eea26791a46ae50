#pragma once

#include "AccountServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSslConfiguration>
#include <QString>

#include <map>
#include <optional>

class QTcpSocket;
class QTimer;

namespace kestravin {

// Accepts the connections of the account server and keeps them within the
// limits: caps per client address and in total, a time for each request to
// arrive whole and for a kept-alive connection to stay silent, and a bound on
// what a connection may send before it is answered (413 past it, before Qt
// HTTP Server has buffered it all). A refused connection is closed at once,
// so a flood costs a descriptor for a moment and never a busy loop. At a
// cap, the oldest connection that has no request waiting for its answer (a
// silent one, one still sending, or a kept-alive one between requests) is
// closed to make room; only when every one waits for an answer is the new one
// refused. With `tls` every connection speaks TLS, and reaches the HTTP server
// once its handshake is done, within the read time.
class ConnectionGuard final : public HttpListener {
public:
    ConnectionGuard(const AccountServer::Limits& limits, const std::optional<QSslConfiguration>& tls, QObject* parent);

    // The request on `socket` has arrived whole and waits for a passphrase
    // check: it no longer counts against the read time, and the connection
    // answers nothing else until the reply.
    void waiting(QTcpSocket* socket);
    bool isWaiting(QTcpSocket* socket) const;

    // A reply went out on `socket`: it waits for its next request.
    void answered(QTcpSocket* socket);

    // Whether `socket` is one of this listener's connections.
    bool holds(QTcpSocket* socket) const { return m_states.contains(socket); }
    // Whether the connection came from an address of this computer
    // (loopback or not), and so from one of its users.
    bool fromThisComputer(QTcpSocket* socket) const { return m_states.value(socket).thisComputer; }
    // The user of this computer behind such a connection, as the kernel
    // named it when the connection came in; nullopt for another computer's,
    // or when the kernel did not say.
    std::optional<uint> userOf(QTcpSocket* socket) const { return m_states.value(socket).user; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct State {
        QString address;
        // The order of arrival, the key of m_arrivals.
        quint64 arrival = 0;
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
        bool thisComputer = false;
        std::optional<uint> user;
    };

    void arrived(QTcpSocket* socket);
    void forget(QTcpSocket* socket);
    // Closes the oldest connection (from `address`, or from anywhere when it
    // is empty) that no answer is owed on; false when there is none.
    bool makeRoom(const QString& address);

    AccountServer::Limits m_limits;
    std::optional<QSslConfiguration> m_tls;
    QHash<QTcpSocket*, State> m_states;
    std::map<quint64, QTcpSocket*> m_arrivals;
    quint64 m_nextArrival = 0;
    // Connections closed to make room since the last log line about them.
    int m_closedForRoom = 0;
    QElapsedTimer m_roomLogged;
    QHash<QString, int> m_perAddress;
    qsizetype m_peak = 0;
};

} // namespace kestravin
