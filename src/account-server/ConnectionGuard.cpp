#include "ConnectionGuard.h"

#include "AccountReplies.h"
#include "ClientPrefix.h"
#include "LocalPeer.h"

#include <QJsonDocument>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AccountReplies;

namespace {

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

} // namespace

ConnectionGuard::ConnectionGuard(
    const AccountServer::Limits& limits, const std::optional<QSslConfiguration>& tls, QObject* parent)
    : HttpListener(parent), m_limits(limits), m_tls(tls)
{
    // A burst of connections waits in the queue rather than being dropped
    // and retried by the clients a second later.
    setListenBacklogSize(1024);
    // Out of descriptors the listening socket stays readable; pausing
    // for a moment keeps the service from spinning until some close.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        qCWarning(lcServer).noquote() << "AccountServer: cannot accept connections:" << error << errorString();
        pauseAccepting();
        QTimer::singleShot(250, this, [this] { resumeAccepting(); });
    });
}

void ConnectionGuard::waiting(QTcpSocket* socket)
{
    const auto state = m_states.find(socket);
    if (state == m_states.end())
        return;
    state->waiting = true;
    state->timer->stop();
}

bool ConnectionGuard::isWaiting(QTcpSocket* socket) const
{
    return m_states.value(socket).waiting;
}

void ConnectionGuard::answered(QTcpSocket* socket)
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

void ConnectionGuard::incomingConnection(qintptr handle)
{
    QSslSocket* secure = m_tls ? new QSslSocket(this) : nullptr;
    QTcpSocket* socket = secure ? secure : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Asked at once, while the client's socket is surely there: the user
    // is the kernel's word, which no header can change. A client of this
    // computer is one whichever of its addresses it came from, and only the
    // kernel's socket at this very connection says it is.
    const LocalPeer::Peer peer
        = LocalPeer::of(socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort());
    // The cap's key: on this computer each user is one, whichever loopback
    // address it takes, so another user's connections close only its own;
    // elsewhere the address, an IPv4 one however its listener spells it.
    QString address;
    if (peer.thisComputer) {
        address = ClientPrefix::thisComputerUser(peer.user);
    } else {
        bool mapped = false;
        const quint32 v4 = socket->peerAddress().toIPv4Address(&mapped);
        address = mapped ? QHostAddress(v4).toString() : socket->peerAddress().toString();
    }
    // At the address's cap, room is made among its own connections, so that
    // a flood from one address closes its own; at the total cap, among all.
    const bool addressFull = m_perAddress.value(address) >= m_limits.perAddress;
    const bool full = addressFull || m_states.size() >= m_limits.total;
    if (full && !makeRoom(addressFull ? address : QString())) {
        qCInfo(lcServer).noquote() << "AccountServer: too many connections"
                                   << (addressFull ? u"from "_s + address : u"in total"_s)
                                   << "waiting for answers; refused (503)";
        // Refused before any handshake: the refusal goes out in clear.
        refuseConnection(socket, "503 Service Unavailable"_ba, u"O serviço está ocupado. Tente de novo em instantes."_s,
            "Retry-After: 5\r\n"_ba);
        return;
    }
    // Replies go out whole at once: without this, the last small segment of
    // a reply can wait for the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    State& state = m_states[socket];
    state.address = address;
    state.thisComputer = peer.thisComputer;
    state.user = peer.user;
    state.arrival = m_nextArrival++;
    m_arrivals.emplace(state.arrival, socket);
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
        // A handshake not done in time: there is no one to answer.
        if (const auto* handshaking = qobject_cast<QSslSocket*>(socket); handshaking && !handshaking->isEncrypted()) {
            socket->abort();
            return;
        }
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
    if (!secure) {
        addPendingConnection(socket);
        return;
    }
    secure->setSslConfiguration(*m_tls);
    connect(secure, &QSslSocket::encrypted, this, [this, secure] { addPendingConnection(secure); });
    // A failed handshake ends the connection; what it was is logged once.
    connect(secure, &QAbstractSocket::errorOccurred, secure, [secure](QAbstractSocket::SocketError error) {
        if (secure->isEncrypted() || error == QAbstractSocket::RemoteHostClosedError)
            return;
        qCInfo(lcServer).noquote() << "AccountServer: TLS handshake failed:" << secure->errorString();
        secure->abort();
    });
    secure->startServerEncryption();
}

bool ConnectionGuard::makeRoom(const QString& address)
{
    // Oldest first; a connection whose request waits for a passphrase check
    // is owed an answer and stays.
    for (const auto& [arrival, socket] : m_arrivals) {
        const auto state = m_states.constFind(socket);
        if (state == m_states.cend() || state->waiting || (!address.isEmpty() && state->address != address))
            continue;
        QTcpSocket* oldest = socket;
        forget(oldest);
        oldest->abort();
        ++m_closedForRoom;
        if (!m_roomLogged.isValid() || m_roomLogged.elapsed() >= 1000) {
            qCInfo(lcServer).noquote() << u"AccountServer: at the connection cap; closed %1 oldest connection(s) "
                                          "without a request waiting for its answer"_s.arg(m_closedForRoom);
            m_closedForRoom = 0;
            m_roomLogged.start();
        }
        return true;
    }
    return false;
}

void ConnectionGuard::arrived(QTcpSocket* socket)
{
    const auto found = m_states.find(socket);
    if (found == m_states.end()) {
        socket->readAll();
        return;
    }
    State& state = *found;
    const qint64 available = socket->bytesAvailable();
    // Qt HTTP Server 6.8 signals readyRead again after every answer, with
    // nothing to read: that is no request arriving.
    if (available <= 0)
        return;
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

void ConnectionGuard::forget(QTcpSocket* socket)
{
    const auto found = m_states.find(socket);
    if (found == m_states.end())
        return;
    if (--m_perAddress[found->address] <= 0)
        m_perAddress.remove(found->address);
    m_arrivals.erase(found->arrival);
    m_states.erase(found);
#ifdef __GLIBC__
    // After a flood the freed buffers go back to the system.
    if (m_states.isEmpty() && std::exchange(m_peak, 0) > 64)
        malloc_trim(0);
#endif
}

} // namespace kestravin
