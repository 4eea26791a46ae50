#include "AccountServer.h"

#include "AccountPages.h"
#include "AccountReplies.h"
#include "AccountRequests.h"
#include "ClientPrefix.h"
#include "ConnectionGuard.h"
#include "LocalPeer.h"
#include "contract/ZoneName.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrentRun>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AccountReplies;

namespace {

// The methods each path answers; any other path is unknown.
const QHash<QString, QList<Method>>& routes()
{
    static const QHash<QString, QList<Method>> table {
        { u"/api/device/begin"_s, { Method::Post } },
        { u"/api/device/poll"_s, { Method::Post } },
        { u"/api/device/cancel"_s, { Method::Post } },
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
        { u"/web/connect"_s, { Method::Post } },
        { u"/web/passphrase"_s, { Method::Post } },
    };
    return table;
}

// Calls that may come without a session.
bool isOpen(const QString& path)
{
    return path == u"/api/device/begin"_s || path == u"/api/device/poll"_s || path == u"/api/device/cancel"_s
        || path == u"/api/auth/refresh"_s || path.startsWith(u"/web"_s);
}

// Compares digests, so that the time taken says nothing of the secret.
bool sameSecret(const QByteArray& given, const QByteArray& secret)
{
    return QCryptographicHash::hash(given, QCryptographicHash::Sha256)
        == QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
}

} // namespace

AccountServer::AccountServer(AccountStore& store, std::function<qint64()> now, bool loopbackOnly, QObject* parent)
    : HttpServerBase(parent), m_store(store), m_now(std::move(now)), m_loopbackOnly(loopbackOnly)
{
    m_hashing.setMaxThreadCount(1);
}

AccountServer::~AccountServer() = default;

bool AccountServer::listenOn(
    const QHostAddress& address, quint16 port, QString* error, QAbstractSocket::SocketError* failure)
{
    auto* listener = new ConnectionGuard(m_limits, m_transport.tls, this);
    if (!listener->listen(address, port)) {
        if (error)
            *error = listener->errorString();
        if (failure)
            *failure = listener->serverError();
        delete listener;
        return false;
    }
    serve(listener);
    m_guards.append(listener);
    m_listening.append(address);
    return true;
}

QList<QHostAddress> AccountServer::localhostAddresses()
{
    // Not what the hosts file says: browsers take `localhost` for 127.0.0.1
    // and ::1 themselves and try ::1 first, whether the file names ::1 or
    // not, so the service holds both or does not hold the name.
    return { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6) };
}

ConnectionGuard* AccountServer::guardOf(QTcpSocket* socket) const
{
    for (ConnectionGuard* guard : m_guards) {
        if (socket && guard->holds(socket))
            return guard;
    }
    return nullptr;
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

bool AccountServer::handle(const QHttpServerRequest& request, HttpExchange& exchange)
{
    QTcpSocket* socket = exchange.socket();
    ConnectionGuard* guard = guardOf(socket);
    // A request sent behind one that waits for its check is not answered:
    // the connection ends after that check's reply.
    if (guard && guard->isWaiting(socket))
        return true;
    QElapsedTimer timer;
    timer.start();
    m_peer = clientOf(request, socket);
    const Reply reply = guarded([&] { return route(request); });
    if (reply.deferred) {
        answerLater(request, socket, *reply.deferred);
        return true;
    }
    send(request, exchange, reply);
    if (guard)
        guard->answered(socket);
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
    const Client peer = m_peer;
    const QString bucket = deferred.bucket;
    const QString network = deferred.network;
    const bool ownerProven = proven(peer);
    ++m_checking[bucket];
    if (ConnectionGuard* guard = guardOf(socket))
        guard->waiting(socket);
    QElapsedTimer timer;
    timer.start();

    using Check = AccountStore::PassphraseCheck;
    auto* watcher = new QFutureWatcher<Check>(this);
    connect(watcher, &QFutureWatcher<Check>::finished, this,
        [this, watcher, timer, line, peer, bucket, network, connection = QPointer<QTcpSocket>(socket),
            answer = std::move(deferred.answer)] {
            watcher->deleteLater();
            m_hashBusy = false;
            if (--m_checking[bucket] <= 0)
                m_checking.remove(bucket);
            // The owner's passphrase came from there: its next checks from
            // there have a turn of their own.
            if (watcher->result().matches)
                m_signedInFrom.insert(network, m_now());
            // The answer counts even when the browser has gone meanwhile.
            m_peer = peer;
            const Reply reply = guarded([&] { return answer(watcher->result()); });
            if (connection && connection->state() == QAbstractSocket::ConnectedState) {
                connection->write(closingReply(reply, secure()));
                if (ConnectionGuard* guard = guardOf(connection))
                    guard->answered(connection);
                connection->disconnectFromHost();
            }
            qCInfo(lcServer).noquote() << u"AccountServer: %1 %2 %3 ms"_s.arg(
                line, QString::number(reply.status), QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 2));
            hashNext();
        });
    // After failed attempts the check first waits its back-off; the
    // connection meanwhile answers nothing else. Then it takes its turn.
    QTimer::singleShot(std::chrono::milliseconds(deferred.delayMs), watcher,
        [this, watcher, network, ownerProven, check = std::move(deferred.check)]() mutable {
            m_ready.append({ network, ownerProven, m_readyCount++, [this, watcher, check = std::move(check)]() mutable {
                                watcher->setFuture(QtConcurrent::run(&m_hashing, [check = std::move(check)]() mutable {
                                    check.run();
                                    return check;
                                }));
                            } });
            hashNext();
        });
}

bool AccountServer::proven(const Client& client)
{
    const qint64 now = m_now();
    m_signedInFrom.removeIf([now](const auto& entry) { return entry.value() <= now - signedInTurnMs; });
    return client.ownUser || m_signedInFrom.contains(client.turn());
}

void AccountServer::hashNext()
{
    if (m_hashBusy || m_ready.isEmpty())
        return;
    const qint64 now = m_now();
    m_checksBegun.removeIf([now](const auto& entry) {
        entry.value().removeIf([now](qint64 at) { return at <= now - attemptWindowMs; });
        return entry.value().isEmpty();
    });
    // The networks the owner proved itself from go first. Then the network
    // that began the fewest checks in the last minute and has the fewest
    // waiting: a network that only just came does not go ahead of one that
    // has had its turn, and one that floods goes last. Among equals, the
    // check that came first.
    const auto turn = [this](const Ready& ready) {
        const qsizetype queued = std::count_if(
            m_ready.cbegin(), m_ready.cend(), [&](const Ready& other) { return other.network == ready.network; });
        return std::tuple { !ready.proven, m_checksBegun.value(ready.network).size() + queued, ready.order };
    };
    qsizetype next = 0;
    for (qsizetype i = 1; i < m_ready.size(); ++i) {
        if (turn(m_ready.at(i)) < turn(m_ready.at(next)))
            next = i;
    }
    const Ready ready = m_ready.takeAt(next);
    m_checksBegun[ready.network].append(now);
    m_hashBusy = true;
    ready.start();
}

void AccountServer::handleMissing(const QHttpServerRequest& request, HttpExchange& exchange)
{
    send(request, exchange, failure(404, u"Não encontrado."_s));
    if (ConnectionGuard* guard = guardOf(exchange.socket()))
        guard->answered(exchange.socket());
}

void AccountServer::send(const QHttpServerRequest& request, HttpExchange& exchange, const Reply& reply)
{
    Headers headers = reply.html
        ? pageHeaders(reply)
        : Headers { { "Content-Type"_ba, "application/json"_ba }, { "Cache-Control"_ba, "no-store"_ba },
              { "Content-Length"_ba, QByteArray::number(reply.body.size()) } };
    if (!reply.html && reply.retryAfter > 0)
        headers.append({ "Retry-After"_ba, QByteArray::number(reply.retryAfter) });
    if (!reply.allow.isEmpty())
        headers.append({ "Allow"_ba, reply.allow });
    if (secure())
        headers.append(strictTransport());
    exchange.reply(reply.status, headers, reply.body);
    // A client that asked to close gets the reply and then the end of the
    // connection, written out first.
    const QList<QByteArray> connection = request.value("Connection"_ba).toLower().split(',');
    if (std::any_of(
            connection.cbegin(), connection.cend(), [](const QByteArray& token) { return token.trimmed() == "close"; })
        && exchange.socket())
        exchange.socket()->disconnectFromHost();
}

QUrl AccountServer::ownUrl(const QHttpServerRequest& request) const
{
    QUrl url = request.url();
    const QUrl& published = m_transport.publicUrl;
    if (!published.isEmpty()) {
        url.setScheme(published.scheme());
        url.setHost(published.host());
        url.setPort(published.port());
        return url;
    }
    url.setScheme(m_transport.tls ? u"https"_s : u"http"_s);
    // A Host header without a port: the port this request came in on.
    if (url.port() <= 0)
        url.setPort(port());
    // A name or address of this computer that the service does not hold
    // could lead to whoever holds it: the address the connection reached
    // instead.
    const QHostAddress named(url.host());
    const bool loopbackName
        = url.host().compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || (!named.isNull() && named.isLoopback());
    if (loopbackName && !holds(url.host()) && !m_peer.reached.isNull())
        url.setHost(m_peer.reached.toString());
    return url;
}

bool AccountServer::holds(const QString& host) const
{
    // An IPv4-mapped address as its IPv4 one; nothing else converts (Qt's
    // tolerant comparison takes ::1 for 127.0.0.1, which another user may
    // hold while the service holds the other).
    const auto plain = [](const QHostAddress& address) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        return mapped ? QHostAddress(v4) : address;
    };
    const auto heard = [&](const QHostAddress& given) {
        const QHostAddress address = plain(given);
        return std::any_of(m_listening.cbegin(), m_listening.cend(), [&](const QHostAddress& listening) {
            if (listening == QHostAddress::Any)
                return true;
            if (listening == QHostAddress::AnyIPv4)
                return address.protocol() == QAbstractSocket::IPv4Protocol;
            if (listening == QHostAddress::AnyIPv6)
                return address.protocol() == QAbstractSocket::IPv6Protocol;
            return plain(listening).isEqual(address, QHostAddress::StrictConversion);
        });
    };
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) {
        const QList<QHostAddress> all = localhostAddresses();
        return !all.isEmpty() && std::all_of(all.cbegin(), all.cend(), heard);
    }
    const QHostAddress address(host);
    return !address.isNull() && heard(address);
}

bool AccountServer::hostAllowed(const QHttpServerRequest& request) const
{
    const QString host = request.url().host().toLower();
    const bool loopbackName = host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s;
    // Behind a proxy: the public name, or this computer's own for a proxy
    // that forwards with its own Host.
    if (!m_transport.publicUrl.isEmpty())
        return loopbackName || host == m_transport.publicUrl.host().toLower();
    return !m_loopbackOnly || loopbackName;
}

QString AccountServer::Client::name() const
{
    return address.isNull() ? network : address.toString();
}

AccountServer::Client AccountServer::clientOf(const QHttpServerRequest& request, QTcpSocket* socket) const
{
    QHostAddress peer = request.remoteAddress();
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        peer = QHostAddress(v4);
    QHostAddress reached = socket ? socket->localAddress() : QHostAddress();
    if (const quint32 local = reached.toIPv4Address(&mapped); mapped)
        reached = QHostAddress(local);
    // Any address of this computer is this computer, not the network it
    // is an address on: its other users are not that network's computers.
    const auto client = [&](const QHostAddress& address, bool local) {
        if (local)
            return Client { address, ClientPrefix::thisComputer(), ClientPrefix::thisComputer(), true, false, reached };
        return Client { address, ClientPrefix::of(address), ClientPrefix::wide(address), false, false, reached };
    };
    // Anyone can write the header: only the proxy's own is believed. From
    // loopback, only the secret tells the proxy from another local user.
    const bool proxyAddress = std::any_of(m_transport.trustedProxies.cbegin(), m_transport.trustedProxies.cend(),
        [&](const auto& subnet) { return peer.isInSubnet(subnet); });
    const bool fromProxy = proxyAddress
        && (m_transport.proxySecret.isEmpty() || sameSecret(request.value(proxySecretHeader), m_transport.proxySecret));
    if (!fromProxy) {
        const ConnectionGuard* guard = guardOf(socket);
        // Without the guard (a server that took the socket itself) the
        // kernel is asked here; without a socket, only a loopback peer is
        // this computer.
        const LocalPeer::Peer asked = guard
            ? LocalPeer::Peer { guard->fromThisComputer(socket), guard->userOf(socket) }
            : LocalPeer::of(peer, socket ? socket->peerPort() : 0, socket ? socket->localAddress() : QHostAddress(),
                socket ? socket->localPort() : 0);
        Client direct = client(peer, asked.thisComputer);
        // Each user of this computer is a network of its own for sign-ins.
        if (direct.local) {
            const std::optional<uint> user = asked.user;
            direct.network = ClientPrefix::thisComputerUser(user);
            direct.ownUser = user && *user == ::geteuid();
        }
        return direct;
    }
    // The proxy appends the address it took the request from: the last
    // entry. The ones before it are whatever the client claimed.
    const QByteArray forwarded = request.value("X-Forwarded-For"_ba);
    const QHostAddress named(QString::fromLatin1(forwarded.split(',').last().trimmed()));
    // A client of the proxy from one of this computer's addresses is this
    // computer as a whole: which of its users, only the proxy could ask, so
    // its key ("this computer") is none of the users' that connect directly
    // and its rows and failures are never the owner's direct ones.
    if (!named.isNull())
        return client(named, LocalPeer::ofThisComputer(named));
    // A proxy that names no client forwards someone unknown: never this
    // computer, whose share and rights strangers must not have.
    const QString unnamed = u"unnamed client of the proxy"_s;
    return Client { {}, unnamed, unnamed, false, false, reached };
}

QByteArray AccountServer::cookieName() const
{
    return secure() ? "__Host-kestravin_web"_ba : "kestravin_web_"_ba + QByteArray::number(port());
}

QByteArray AccountServer::cookie(const QByteArray& value, qint64 maxAgeSeconds) const
{
    // The __Host- prefix asks for Secure and Path=/, and no Domain.
    return cookieName() + '=' + value + (secure() ? "; Path=/; Secure"_ba : "; Path=/web"_ba)
        + "; HttpOnly; SameSite=Strict; Max-Age="_ba + QByteArray::number(maxAgeSeconds);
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
    // A zone is checked before anything is made of it: one not spelled as
    // the zone database spells its names is refused; a well-spelled one
    // this computer does not know is replaced by the account's own.
    const QByteArray zone = request.value("X-Timezone"_ba);
    if (!zone.isEmpty() && !ZoneName::isWellFormed(QString::fromLatin1(zone))) {
        qCInfo(lcServer).noquote() << "AccountServer: unknown X-Timezone refused";
        return failure(400, u"Fuso horário desconhecido."_s);
    }

    if (path == u"/web/link"_s)
        return request.method() == Method::Get ? linkPage(request) : linkForm(request);
    if (path == u"/web/login"_s)
        return webSignIn(request);
    if (path == u"/web/logout"_s)
        return webSignOut(request);
    if (path == u"/web/disconnect"_s)
        return webDisconnect(request);
    if (path == u"/web/connect"_s)
        return webConnect(request);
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

    // Every body the API reads is JSON and must say so; so does every start
    // of a link, even an empty one, which a web page cannot send without the
    // browser asking first (and the service does not answer that question).
    if (!body.isEmpty() || path == u"/api/device/begin"_s) {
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

    if (auto reply = sessionApi(path, request, caller))
        return *reply;
    if (auto reply = settingsApi(path, request))
        return *reply;
    return failure(404, u"Não encontrado."_s);
}

} // namespace kestravin
