/*
 * Builds the account failures with the sentences shown to the user, loads the stored session and
 * sends every call to the account API. An authenticated call runs request, then send, then raw,
 * and a 401 on the first try goes through refreshThenSend to send again. Concurrent refreshes
 * share one POST to /api/auth/refresh, and finishRefresh answers all of their waiters. Each
 * callback checks the epoch and the session it started under, so a result that outlives a sign-in
 * or sign-out ends as sessionChanged. Answers known at once still go through the event loop, like
 * network results.
 */
#include "app/services/account/AccountClient.h"

#include "app/platform/Clock.h"
#include "contract/LocalTime.h"
#include "contract/ZoneName.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSettings>
#include <QTimeZone>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcClient, "com.kestravin.app.Account")

// Keeps no cookie: every call stands on its own headers.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Returning false stores no cookie from any reply, and the empty list below sends none, so a
    // call carries only the headers raw sets.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

// Queues the work with zero delay, so the caller's callback runs after the call that started it
// has returned. If `context` is destroyed first, the queued work is dropped.
void later(QObject* context, std::function<void()> work)
{
    QTimer::singleShot(0, context, std::move(work));
}

} // namespace

const QString AccountClient::unreachableText = u"O serviço da conta não respondeu. Tente de novo em instantes."_s;
const QString AccountClient::tooLargeText
    = u"O serviço da conta respondeu com dados demais, e a resposta foi recusada."_s;

AccountFailure AccountFailure::accessError(DesktopAccessError error)
{
    AccountFailure failure;
    failure.kind = Kind::access;
    failure.access = error;
    failure.text = describe(error);
    return failure;
}

// Every failure is an unavailable access error, but the sentence depends on the path.
// "/api/decide?x" keeps the sentence from describe. "/api/focus" gets unreachableText, or
// tooLargeText when the reply passed the cap.
AccountFailure AccountFailure::noReply(const QString& path, bool tooLarge)
{
    AccountFailure failure = accessError(DesktopAccessError::unavailable);
    if (!path.startsWith(u"/api/decide"_s))
        failure.text = tooLarge ? AccountClient::tooLargeText : AccountClient::unreachableText;
    return failure;
}

AccountFailure AccountFailure::noSession(const QString& path)
{
    AccountFailure failure = accessError(DesktopAccessError::configuration);
    static const QList<std::pair<QString, QString>> actions {
        { u"/api/folga/history"_s, u"ver o extrato"_s },
        { u"/api/folga/earn"_s, u"ganhar folgas"_s },
        { u"/api/folga"_s, u"usar uma folga"_s },
        { u"/api/missions"_s, u"salvar suas metas"_s },
        { u"/api/focus"_s, u"registrar o foco nela"_s },
        { u"/api/bootstrap"_s, u"sincronizar seus horários"_s },
        { u"/api/settings"_s, u"sincronizar seus horários"_s },
    };
    // The assistant's call keeps the configuration sentence from describe.
    if (path.startsWith(u"/api/decide"_s))
        return failure;
    failure.text = u"Conecte sua conta."_s;
    for (const auto& [prefix, action] : actions) {
        // A prefix matches only as the whole path or followed by a query. "/api/folga?dia=1" reads
        // "Conecte sua conta para usar uma folga.", while "/api/folga/other" matches nothing and
        // keeps "Conecte sua conta.".
        if (path == prefix || path.startsWith(prefix + u'?')) {
            failure.text = u"Conecte sua conta para %1."_s.arg(action);
            break;
        }
    }
    return failure;
}

AccountFailure AccountFailure::notConfigured(const QString& refusal)
{
    AccountFailure failure = accessError(DesktopAccessError::configuration);
    // An empty refusal keeps the configuration sentence from describe.
    if (!refusal.isEmpty())
        failure.text = refusal;
    return failure;
}

AccountFailure AccountFailure::httpError(int status, const QByteArray& body)
{
    AccountFailure failure;
    failure.kind = Kind::http;
    failure.status = status;
    // A refusal without a readable body is still a refusal with its status,
    // so that 401 and 409 reach their handling whatever the body says.
    if (const auto reply = AccountJson::decode<AccountErrorReply>(body)) {
        failure.text = reply->error;
        failure.code = reply->code;
    } else {
        // With no decodable body, `code` stays empty and only the status tells callers why.
        failure.text = u"O serviço da conta não atendeu o pedido. Tente de novo em instantes."_s;
    }
    return failure;
}

AccountFailure AccountFailure::decodeError(const QString& detail)
{
    // The detail goes only to the log; the user sees the fixed sentence.
    qCWarning(lcClient) << "account reply does not read:" << detail;
    AccountFailure failure;
    failure.kind = Kind::decode;
    failure.text = u"A resposta do serviço da conta veio num formato inesperado."_s;
    return failure;
}

AccountClient::AccountClient(
    AccountEnvironment environment, SessionStore& store, Clock& clock, QSettings& defaults, QObject* parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_store(store),
      m_clock(clock),
      m_defaults(defaults),
      m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new NoCookies(m_network));
    // A 3xx reply is not followed. It arrives with its own status and so fails as an HTTP error in
    // raw.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network->setTransferTimeout(int(timeout.count()));
}

AccountClient::~AccountClient() = default;

void AccountClient::setSession(std::optional<DesktopAccountSession> session)
{
    m_session = std::move(session);
    // Marking the lookup as loaded makes a keyring read that is still in flight keep this session
    // instead of overwriting it.
    m_keychainLoaded = true;
    m_keyringUnavailable = false;
}

SessionLookup AccountClient::sessionLookup() const
{
    // Stays pending until a read answers, and reports unavailable only after a read found the
    // keyring locked or missing.
    if (m_keychainLoaded)
        return SessionLookup::loaded;
    return m_keyringUnavailable ? SessionLookup::unavailable : SessionLookup::pending;
}

void AccountClient::loadSession(std::function<void()> done)
{
    if (m_keychainLoaded) {
        later(this, std::move(done));
        return;
    }
    // Every caller waits on the same read; only the first caller starts it.
    m_loadWaiters.push_back(std::move(done));
    if (m_loading)
        return;
    m_loading = true;
    const quint64 epoch = m_epoch;
    // The guard covers a client destroyed before the store answers.
    m_store.read([self = QPointer(this), epoch](SessionRead stored) {
        if (!self)
            return;
        self->m_loading = false;
        // A sign-in or sign-out meanwhile decided the session already.
        const bool decided = self->m_keychainLoaded || epoch != self->m_epoch;
        if (!decided && stored.unavailable) {
            // Locked or missing keyring: the next load asks again.
            self->m_keyringUnavailable = true;
        } else {
            if (!decided)
                self->m_session = std::move(stored.session);
            self->m_keychainLoaded = true;
            self->m_keyringUnavailable = false;
        }
        // The list is taken out before the waiters run. A waiter that calls loadSession again then
        // starts a fresh read instead of joining a finished one.
        auto waiters = std::exchange(self->m_loadWaiters, {});
        for (auto& waiter : waiters)
            waiter();
    });
}

void AccountClient::raw(const QString& path, const QByteArray& method, std::optional<QByteArray> body,
    std::optional<QString> token, Done done)
{
    if (!m_environment.isConfigured()) {
        later(this, [done = std::move(done), refusal = m_environment.refusal()] {
            done({ AccountFailure::notConfigured(refusal), {} });
        });
        return;
    }
    // A loopback address is the service's only while it listens there: the
    // kernel names who does, and nothing goes to anyone else. The service
    // may come back: the failure is one to retry, and with nobody there it
    // reads as any unreachable service does.
    if (const auto unproven = m_environment.listenerProblem(m_environment.apiBase())) {
        qCInfo(lcClient) << "account request not sent:" << unproven->text;
        AccountFailure failure = AccountFailure::noReply(path, false);
        // When the address has a holder, its own text replaces the generic unreachable sentence.
        if (unproven->holder)
            failure.text = unproven->text;
        later(this, [done = std::move(done), failure] { done({ failure, {} }); });
        return;
    }
    QNetworkRequest request(m_environment.apiUrl(path));
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The reply is never served from or saved to the HTTP cache, and cookies are neither sent nor
    // kept.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json"_ba);
    if (token)
        request.setRawHeader("Authorization"_ba, "Bearer "_ba + token->toUtf8());
    // Read per request: the zone may have changed since the last one. A zone
    // that is no database name (TZ set to a rule such as "EST5EDT,M3.2.0,
    // M11.1.0") is not sent: the service would refuse every request, and
    // without it the account's own zone is used.
    const QByteArray zone = LocalTime::systemZone().id();
    if (ZoneName::isWellFormed(QString::fromLatin1(zone)))
        request.setRawHeader("X-Timezone"_ba, zone);

    // An empty method with a body sends POST, and an empty method without one sends GET. Any other
    // method, such as "DELETE", is sent as given.
    const QByteArray verb = !method.isEmpty() ? method : (body ? "POST"_ba : "GET"_ba);
    QNetworkReply* reply = m_network->sendCustomRequest(request, verb, body.value_or(QByteArray()));

    // The cap holds while the body streams in: a declared or received size
    // past it ends the transfer there.
    auto tooLarge = std::make_shared<bool>(false);
    const auto refuseIfTooLarge = [reply, tooLarge] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared Content-Length of 70000 aborts as soon as the headers arrive. Without a
        // declared length, the check waits until the buffered bytes pass 64000.
        if ((declared.isValid() && declared.toLongLong() > maximumBody) || reply->bytesAvailable() > maximumBody) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, refuseIfTooLarge);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, refuseIfTooLarge);
    QObject::connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, path, done = std::move(done)] {
        // Deleted later because this handler runs inside the reply's own signal.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt marks 4xx and 5xx replies as errors, but their status and body
        // are there; only a missing status means no HTTP reply at all.
        if (*tooLarge || !status.isValid()) {
            if (!*tooLarge)
                qCInfo(lcClient) << "account request failed:" << reply->errorString();
            done({ AccountFailure::noReply(path, *tooLarge), {} });
            return;
        }
        QByteArray bytes = reply->readAll();
        // The last chunk can come with finished and skip the readyRead check, so the full body is
        // measured here.
        if (bytes.size() > maximumBody) {
            done({ AccountFailure::noReply(path, true), {} });
            return;
        }
        // Only 200 counts as success; 201, 204 and any 3xx become HTTP errors.
        if (status.toInt() != 200) {
            done({ AccountFailure::httpError(status.toInt(), bytes), {} });
            return;
        }
        done({ std::nullopt, std::move(bytes) });
    });
}

void AccountClient::request(const QString& path, const QByteArray& method, std::optional<QByteArray> body, Done done)
{
    if (!m_session) {
        later(this, [done = std::move(done), path] { done({ AccountFailure::noSession(path), {} }); });
        return;
    }
    const quint64 epoch = m_epoch;
    const double nowMs = double(m_clock.now().toMSecsSinceEpoch());
    // expiresAt is in milliseconds since the epoch. With expiresAt = now + 20000, the sum now +
    // 30000 is past it, so the token is renewed before sending.
    if (nowMs + refreshMarginMs < m_session->expiresAt) {
        send(path, method, std::move(body), epoch, false, std::move(done));
        return;
    }
    refreshThenSend(path, method, std::move(body), epoch, false, std::move(done));
}

void AccountClient::refreshThenSend(const QString& path, const QByteArray& method, std::optional<QByteArray> body,
    quint64 epoch, bool retried, Done done)
{
    refreshed([this, path, method, body = std::move(body), epoch, retried, done = std::move(done)](
                  std::optional<AccountFailure> failure) mutable {
        if (failure) {
            // The session went before it could be renewed: say what the call was for.
            if (failure->isAccess(DesktopAccessError::configuration) && !m_session)
                failure = AccountFailure::noSession(path);
            done({ std::move(failure), {} });
            return;
        }
        // A refresh that succeeded for a newer sign-in must not send under this call's epoch.
        if (!stillCurrent(epoch)) {
            done({ AccountFailure::accessError(DesktopAccessError::sessionChanged), {} });
            return;
        }
        send(path, method, std::move(body), epoch, retried, std::move(done));
    });
}

void AccountClient::send(const QString& path, const QByteArray& method, std::optional<QByteArray> body, quint64 epoch,
    bool retried, Done done)
{
    // m_session is set here, because both callers checked it before calling: request directly,
    // refreshThenSend through stillCurrent.
    raw(path, method, body, m_session->accessToken,
        [this, path, method, body, epoch, retried, done = std::move(done)](AccountReply reply) mutable {
            if (!stillCurrent(epoch)) {
                done({ AccountFailure::accessError(DesktopAccessError::sessionChanged), {} });
                return;
            }
            // Only the first 401 refreshes and retries. The retry carries retried = true, so a
            // second 401 goes back to the caller.
            if (retried || !reply.failure || !reply.failure->isHttp(401)) {
                done(std::move(reply));
                return;
            }
            refreshThenSend(path, method, std::move(body), epoch, true, std::move(done));
        });
}

void AccountClient::refreshed(RefreshDone done)
{
    // Every caller joins the waiters, and only the first one sends the refresh request.
    m_refreshWaiters.push_back(std::move(done));
    if (m_refreshing)
        return;
    if (!m_session) {
        later(this, [this] { finishRefresh(AccountFailure::accessError(DesktopAccessError::configuration)); });
        // Set before the queued failure runs, so callers that arrive meanwhile join it instead of
        // queueing a second one.
        m_refreshing = true;
        return;
    }
    m_refreshing = true;
    const quint64 epoch = m_epoch;
    const QString refreshToken = m_session->refreshToken;
    raw(u"/api/auth/refresh"_s, "POST"_ba, AccountBodies::refresh(refreshToken), std::nullopt,
        [this, epoch, refreshToken](AccountReply reply) {
            // The refresh only counts if the epoch and refresh token are still the ones it was
            // sent with.
            const bool unchanged = epoch == m_epoch && m_session && m_session->refreshToken == refreshToken;
            if (reply.failure) {
                // Only the service's refusal ends the session: a listener
                // that took the address since the request left proves
                // nothing.
                if (reply.failure->isHttp(401) && unchanged
                    && !m_environment.listenerProblem(m_environment.apiBase())) {
                    qCInfo(lcClient) << "refresh refused; signing out";
                    // Forgetting renews the epoch, so every call in flight ends as sessionChanged.
                    forgetSession();
                    Q_EMIT sessionExpired();
                }
                finishRefresh(std::move(reply.failure));
                return;
            }
            AccountFailure failed;
            auto session = reply.decode<DesktopAccountSession>(failed);
            if (!session) {
                finishRefresh(failed);
                return;
            }
            // A renewed session for a sign-in that has since changed is discarded.
            if (!unchanged) {
                finishRefresh(AccountFailure::accessError(DesktopAccessError::sessionChanged));
                return;
            }
            // The new session is used from memory at once. A failed save only raises
            // sessionNotKept and does not undo it.
            m_session = *session;
            m_store.save(*session, [self = QPointer(this)](std::optional<QString> error) {
                if (!error)
                    return;
                qCWarning(lcClient) << "refreshed session not kept:" << *error;
                if (self)
                    Q_EMIT self->sessionNotKept(*error);
            });
            finishRefresh(std::nullopt);
        });
}

void AccountClient::finishRefresh(std::optional<AccountFailure> failure)
{
    // Cleared before the waiters run, so a waiter can start a new refresh of its own.
    m_refreshing = false;
    auto waiters = std::exchange(m_refreshWaiters, {});
    for (auto& waiter : waiters)
        waiter(failure);
}

void AccountClient::forgetSession()
{
    // The epoch is renewed first, so callbacks that check it treat work started under the old
    // session as stale.
    renewEpoch();
    m_session.reset();
    m_keychainLoaded = true;
    m_keyringUnavailable = false;
    // The link keys are removed and synced before the slower keyring removal, whose failure is
    // only logged.
    m_defaults.remove(u"kestravinInstallId"_s);
    m_defaults.remove(u"kestravinLinkedUser"_s);
    m_defaults.sync();
    m_store.remove([](std::optional<QString> error) {
        if (error)
            qCWarning(lcClient) << "stored session not removed:" << *error;
    });
}

} // namespace kestravin
