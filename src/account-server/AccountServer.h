#pragma once

#include "AccountStore.h"
#include "HttpServerBase.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;

namespace kestravin {

class ConnectionGuard;

// The account HTTP API and its web pages over Qt HTTP Server. Success is
// exactly 200; every refusal is {"error": "..."} (or a page, under the web
// base) with its status: 400 bad input, 401 no valid session or a wrong
// e-mail or passphrase, 403 a form that did not come from a page here,
// 404 unknown path or link code, 405 wrong method, 408 a request not whole
// in time, 409 a conflict with the stored state, 413 a body over the limit,
// 415 a body that is not JSON, 429 too many failed sign-ins (Retry-After),
// 503 too many connections (Retry-After), 500 a storage failure. The
// account page signs in with the e-mail and passphrase and keeps an
// HttpOnly, SameSite=Strict cookie; passphrase checks run on a thread of
// their own. One log line per request: method, path, status, time.
// The API lives under "/api", the web pages under "/web".
class AccountServer final : public HttpServerBase {
    Q_OBJECT

public:
    static constexpr qsizetype maximumBody = 64000;
    // What a connection may send without being answered: a body at the limit
    // and generous headers. Past it the connection gets 413 and is closed
    // before the rest arrives, so no client can make the service hold more.
    static constexpr qint64 maximumUnanswered = maximumBody + 64 * 1024;

    // `now` gives Unix milliseconds. With `loopbackOnly`, requests must name
    // a loopback host, so that no other site's address can be pointed here.
    AccountServer(
        AccountStore& store, std::function<qint64()> now, bool loopbackOnly = true, QObject* parent = nullptr);
    ~AccountServer() override;

    // What connections may hold. A connection past a cap is answered 503 and
    // closed at once; a request that is not whole within `readTimeout` of its
    // first byte gets 408; a kept-alive connection silent for `idleTimeout`
    // is closed.
    struct Limits {
        int perAddress = 256;
        int total = 4096;
        std::chrono::milliseconds readTimeout { 10000 };
        std::chrono::milliseconds idleTimeout { 30000 };
    };
    // Takes effect for the listeners opened after it.
    void setLimits(const Limits& limits) { m_limits = limits; }

    // How browsers and computers reach the service. With `tls`, the
    // listeners opened after it speak HTTPS with its certificate and key.
    // With `publicUrl` (https://host[:port]), a reverse proxy on this
    // computer ends TLS there and forwards here: the pages, the addresses
    // handed out and the Host check use that address. Either way the account
    // page's cookie is Secure, under the __Host- prefix, and every reply
    // says Strict-Transport-Security. The client address is the last entry
    // of X-Forwarded-For only when the connection comes from one of
    // `trustedProxies` (address, prefix length) and, with a `proxySecret`,
    // carries it in `proxySecretHeader`; from anyone else the header is
    // ignored. Other users of this computer connect from loopback as the
    // proxy does: only the secret tells the proxy from them. A request of
    // the proxy that names no client is nobody's network, not this
    // computer's.
    struct Transport {
        std::optional<QSslConfiguration> tls;
        QUrl publicUrl;
        QList<std::pair<QHostAddress, int>> trustedProxies;
        QByteArray proxySecret;
    };
    static constexpr const char* proxySecretHeader = "X-Kestravin-Proxy-Secret";
    void setTransport(const Transport& transport) { m_transport = transport; }
    // Browsers reach the pages over https.
    bool secure() const { return m_transport.tls.has_value() || !m_transport.publicUrl.isEmpty(); }

    struct Reply;
    // A reply that waits for a passphrase check: the check runs on the
    // hashing thread, then `answer` gives the reply on the server's thread.
    // The check waits `delayMs` first (a back-off after failed attempts);
    // `bucket` counts it as waiting until its answer. Checks then take their
    // turn on the hashing thread by the failures of their `network`: fewest
    // first, so that a network nobody failed from is not queued behind one
    // that floods.
    struct Deferred {
        AccountStore::PassphraseCheck check;
        std::function<Reply(const AccountStore::PassphraseCheck&)> answer;
        QString bucket;
        qint64 delayMs = 0;
        QString network;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        bool html = false;
        QByteArray allow;
        // A Set-Cookie value, and the seconds of a Retry-After.
        QByteArray cookie;
        int retryAfter = 0;
        // Set instead of the above when the reply waits for a check.
        std::shared_ptr<Deferred> deferred;
    };

    // Refused sign-in attempts (wrong passphrases or setup codes in a form
    // that carries a real link's code and token, a wrong passphrase on the
    // account page) count in a minute per e-mail (the account's, or any
    // other) and network of the client (ClientPrefix), per network and per
    // link code. Past `attemptsBeforeBackoff` for the e-mail from that
    // network, or for the network, each check for that e-mail from that
    // network waits a back-off, doubling from a second up to
    // `longestBackoffMs` after the last failure, and only
    // `checksWaitingPerNetwork` may wait at once (more answer 429). The
    // checks then run one at a time: first those of the networks the owner
    // proved itself from (a right passphrase in the last `signedInTurnMs`,
    // or the service's own user on this computer), then those of the
    // networks that began the fewest checks in the last minute and have the
    // fewest waiting: strangers slow their own guesses down, and the owner's
    // right passphrase waits for no more than the check that runs. On this
    // computer each user is a network of its own
    // (ClientPrefix::thisComputerUser), so another user of it neither spends
    // the owner's attempts nor holds its place.
    // A link code takes `attemptsPerCode` from each network, then answers
    // that network 429 until the oldest leaves the minute: a stranger who
    // knows the code cannot spend the owner's attempts on it. Reading a page never counts, nor does a post with an
    // unknown code or a wrong token, refused before any passphrase is hashed.
    // A signed-in account page counts its own failures only, as many.
    static constexpr int attemptsBeforeBackoff = 5;
    static constexpr int attemptsPerCode = 5;
    static constexpr qint64 attemptWindowMs = 60 * 1000;
    static constexpr qint64 longestBackoffMs = 15 * 1000;
    static constexpr int checksWaitingPerNetwork = 2;
    static constexpr qint64 signedInTurnMs = 30LL * 24 * 60 * 60 * 1000;
    // Links one network may begin in a minute, unless the owner asks (the
    // setup code, or a linked computer's token).
    static constexpr int linksPerPrefix = 10;
    // How long the account page's sign-in lasts.
    static constexpr qint64 webSessionMs = 8 * 60 * 60 * 1000;

    // Listens on `address` (port 0 picks a free one); false when it cannot,
    // with the socket's error in `failure`.
    bool listenOn(const QHostAddress& address, quint16 port, QString* error = nullptr,
        QAbstractSocket::SocketError* failure = nullptr);
    quint16 port() const;
    // The addresses `localhost` stands for: 127.0.0.1 and ::1, as browsers
    // take it whatever the hosts file says.
    static QList<QHostAddress> localhostAddresses();

private:
    bool handle(const QHttpServerRequest& request, HttpExchange& exchange) override;
    void handleMissing(const QHttpServerRequest& request, HttpExchange& exchange) override;
    void send(const QHttpServerRequest& request, HttpExchange& exchange, const Reply& reply);
    // Runs the check of `deferred` off the event loop and answers `socket`
    // once it is done; the connection is closed after that answer.
    void answerLater(const QHttpServerRequest& request, QTcpSocket* socket, Deferred deferred);
    // `route`, or what a failure of the storage gives.
    Reply guarded(const std::function<Reply()>& route);

    Reply route(const QHttpServerRequest& request);
    // The API: its body and caller checked, then the routes of each
    // concern, which answer nullopt for a path that is not theirs.
    Reply api(const QString& path, const QHttpServerRequest& request);
    std::optional<Reply> sessionApi(
        const QString& path, const QHttpServerRequest& request, const std::optional<AccountStore::Caller>& caller);
    std::optional<Reply> settingsApi(const QString& path, const QHttpServerRequest& request);
    Reply linkPage(const QHttpServerRequest& request);
    Reply linkForm(const QHttpServerRequest& request);
    // The confirmation page opened by the application's page file with the
    // link's key.
    Reply openedLinkPage(const AccountRequests::LinkForm& form);
    Reply accountPage(const QHttpServerRequest& request);
    Reply webSignIn(const QHttpServerRequest& request);
    Reply webSignOut(const QHttpServerRequest& request);
    // The account page's controls of the linked computers and the passphrase.
    Reply webDisconnect(const QHttpServerRequest& request);
    Reply webPassphrase(const QHttpServerRequest& request);
    // The signed-in page vouches for its own network (on this computer, its
    // own user): the next link begun from there within a link's life is the
    // owner's.
    Reply webConnect(const QHttpServerRequest& request);
    // Whether the signed-in page vouched for this client's network; the
    // word is spent.
    bool vouchedFor();
    Reply webPassphraseChanged(
        const AccountStore::PassphraseCheck& check, const QString& session, const QTimeZone& zone);
    Reply accountView(const QTimeZone& zone, const QString& notice = {}, const QString& problem = {}, int status = 200);
    // 429 when this client has begun too many links in the last minute.
    std::optional<Reply> linkBeginLimited();
    Reply webSignedIn(const QString& email, const AccountStore::PassphraseCheck& check, const QTimeZone& zone);
    Reply linkAnswer(const AccountRequests::LinkForm& form, const AccountStore::Confirmation& answer);
    // The reply of `request` to begin a link.
    Reply beginLink(const QHttpServerRequest& request);
    // A reply given by `answer` once `check` has run, after the back-off of
    // `bucket` (a refusal instead when too many checks of it wait).
    Reply later(AccountStore::PassphraseCheck check, std::function<Reply(const AccountStore::PassphraseCheck&)> answer,
        const QString& bucket);
    // A form post from a page of this service, as its browser names it.
    bool sameOrigin(const QHttpServerRequest& request) const;
    // What the failures of attempts are counted by: the e-mail a sign-in
    // names (the account's or any other), a signed-in page, a link code, a
    // network.
    QString emailBucket(const QString& email);
    static QString sessionBucket(const QString& webSession);
    // The failures of `key` in the last minute (older ones are dropped).
    const QList<qint64>& recentFailures(const QString& key);
    // 429 when the link `code` has been failed too often in the last minute
    // from this client's network.
    std::optional<Reply> codeLimited(const QString& code);
    QString codeBucket(const QString& code) const;
    void failedAttempt(const QString& what, const QString& bucket, const QString& code = {});
    static Reply tooManyAttempts(qint64 waitMs);
    QString webSession(const QHttpServerRequest& request);
    QTimeZone zoneOf(const QHttpServerRequest& request);
    bool hostAllowed(const QHttpServerRequest& request) const;
    // The address this request reached, as the client named it (or the
    // public address, behind a proxy). A loopback name or address the
    // service does not hold on its port (`localhost` while another user
    // could hold its other family) gives way to the address the
    // connection reached, so that what is handed out leads here.
    QUrl ownUrl(const QHttpServerRequest& request) const;
    // Whether the service listens on `host` (an address, or `localhost`
    // with every address it stands for).
    bool holds(const QString& host) const;
    // The client of a request: the connection's peer, or behind a proxy the
    // address the proxy on this computer says it forwards for; its network
    // (ClientPrefix::of) and its wider one (ClientPrefix::wide). On this
    // computer, straight from any of its addresses (loopback or not), the
    // user the kernel names for the connection: sign-ins, links and the
    // account page's word count per user there (`turn`).
    struct Client {
        QHostAddress address;
        QString network;
        QString wideNetwork;
        bool local = false;
        // The service's own user on this computer.
        bool ownUser = false;
        // The address the connection reached.
        QHostAddress reached;
        QString name() const;
        // What the hashing queue orders by: the user on this computer, the
        // wider network elsewhere.
        QString turn() const { return local ? network : wideNetwork; }
    };
    Client clientOf(const QHttpServerRequest& request, QTcpSocket* socket) const;
    ConnectionGuard* guardOf(QTcpSocket* socket) const;
    // Starts the waiting check that goes first, unless one runs.
    void hashNext();
    // Whether the owner proved itself from `client`'s network: the
    // service's own user here, or a right passphrase from there lately.
    bool proven(const Client& client);
    // The account page's cookie: "__Host-" over https, else named after the
    // port, since browsers send a cookie of 127.0.0.1 to all its ports.
    QByteArray cookieName() const;
    QByteArray cookie(const QByteArray& value, qint64 maxAgeSeconds) const;

    Limits m_limits;
    Transport m_transport;
    QList<ConnectionGuard*> m_guards;
    QList<QHostAddress> m_listening;
    // The client of the request being answered.
    Client m_peer;
    // Failed attempts in the last minute, by what they count against.
    QHash<QString, QList<qint64>> m_failures;
    // Links begun in the last minute, by network.
    QHash<QString, QList<qint64>> m_linkBegins;
    // Passphrase checks waiting or running, by bucket.
    QHash<QString, int> m_checking;
    // Checks past their back-off that wait for the hashing thread: their
    // network, whether the owner proved itself there, the order they came
    // in, what starts them.
    struct Ready {
        QString network;
        bool proven = false;
        quint64 order = 0;
        std::function<void()> start;
    };
    // Checks begun in the last minute, by network (as Client::turn).
    QHash<QString, QList<qint64>> m_checksBegun;
    // When a right passphrase last came from each network (Client::turn).
    QHash<QString, qint64> m_signedInFrom;
    QList<Ready> m_ready;
    quint64 m_readyCount = 0;
    bool m_hashBusy = false;
    // The networks a signed-in page vouched for, with the word's end.
    QHash<QString, qint64> m_vouched;
    // Digests of the account page's sign-in cookies, with their ends.
    QHash<QString, qint64> m_webSessions;
    AccountStore& m_store;
    std::function<qint64()> m_now;
    bool m_loopbackOnly = true;
    // Argon2id takes a second and a quarter of a gigabyte: one at a time, on
    // a thread of its own, so that the event loop keeps answering. Declared
    // last, it goes first, waiting for a check that runs.
    QThreadPool m_hashing;
};

} // namespace kestravin
