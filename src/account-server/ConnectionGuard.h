#pragma once

#include "AccountServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

namespace kestravin {

// Accepts the connections of the account server and keeps them within the
// limits: caps per client address and in total, a time for each request to
// arrive whole and for a kept-alive connection to stay silent, and a bound on
// what a connection may send before it is answered (413 past it, before Qt
// HTTP Server has buffered it all). A refused connection is closed at once,
// so a flood costs a descriptor for a moment and never a busy loop.
class ConnectionGuard final : public QTcpServer {
public:
    ConnectionGuard(const AccountServer::Limits& limits, QObject* parent);

    // The request on `socket` has arrived whole and waits for a passphrase
    // check: it no longer counts against the read time, and the connection
    // answers nothing else until the reply.
    void waiting(QTcpSocket* socket);
    bool isWaiting(QTcpSocket* socket) const;

    // A reply went out on `socket`: it waits for its next request.
    void answered(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr handle) override;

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

    void arrived(QTcpSocket* socket);
    void forget(QTcpSocket* socket);

    AccountServer::Limits m_limits;
    QHash<QTcpSocket*, State> m_states;
    QHash<QString, int> m_perAddress;
    qsizetype m_peak = 0;
};

} // namespace kestravin
