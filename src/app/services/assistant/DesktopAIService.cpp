/*
 * Runs the assistant's requests for temporary access during a focus and publishes busy, message,
 * decision, access end and apply failure for the interface. A request is for a platform, a blocked
 * site or a single link, is judged by the account's decide endpoint and is then applied on this
 * computer. A platform or site request goes request, sync, afterFirstSync, decide, afterDecision,
 * sync, afterSecondSync, then applySite or applyPlatform. Each step returns early unless its run
 * is still the current operation, and the focus is checked again along the way. A link request
 * goes through the browser extension when sync mode and the extension are both on, and otherwise
 * through the account directly. Grants are confirmed by polling the account's applied grants in
 * waitForGrant, and every callback holds a QPointer so it does nothing once the service is gone.
 */
#include "app/services/assistant/DesktopAIService.h"

#include "app/models/BrowserBridgePolicy.h"
#include "app/models/BrowserShieldPolicy.h"
#include "app/models/Digest.h"
#include "app/models/SiteGrantPolicy.h"
#include "app/models/TimeCopy.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/SharedInstance.h"
#include "app/services/account/DesktopAccountService.h"
#include "contract/LocalTime.h"

#include <QDesktopServices>
#include <QPointer>
#include <QSettings>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

// Settings key for the count of well-formed decide replies; countReply raises it by one.
const QString DesktopAIService::requestCounterKey = u"desktopAIRequests"_s;
const QString DesktopAIService::tiktokRoot = u"tiktok.com"_s;
// App name sent for the `tiktok` platform in place of the bare identifier that other platforms
// send.
const QString DesktopAIService::tiktokAppName = u"TikTok — site inteiro, incluindo login do TikTok Ads"_s;
const QString DesktopAIService::evaluatingMessage = u"Avaliando seu pedido…"_s;
const QString DesktopAIService::extensionEvaluatingMessage = u"Avaliando o link na extensão…"_s;
const QString DesktopAIService::syncModeRefusal = u"No modo sincronizado, peça o link específico."_s;
const QString DesktopAIService::siteNotAppliedMessage
    = u"A Orla aprovou, mas este computador não conseguiu liberar o site agora. Tente de novo em instantes."_s;
const QString DesktopAIService::linkNotAppliedMessage
    = u"A Orla aprovou, mas este computador não liberou o acesso agora. Tente de novo em instantes."_s;
const QString DesktopAIService::platformNotAppliedMessage = u"Não foi possível aplicar a exceção."_s;
// Starts with a space because it is appended after a message that already ends with a period.
const QString DesktopAIService::extensionSentence = u" No navegador com a extensão, peça o link por ela."_s;

namespace {

// Platform, site and link requests all post to this one endpoint.
const QString decidePath = u"/api/decide"_s;

QDateTime fromUnixMs(double ms)
{
    // Fractional milliseconds are floored, so 1500.9 becomes 1500 and an end is never rounded up
    // past the server's value.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(ms)), QTimeZone::utc());
}

double unixMs(const QDateTime& instant)
{
    return double(instant.toMSecsSinceEpoch());
}

// The justification's length in user-perceived characters, and the minutes, within bounds.
bool acceptableRequest(const QString& trimmedReason, int minutes)
{
    // Both bounds are inclusive; a reason exactly minimumReason characters long passes.
    const qsizetype characters = BrowserBridgePolicy::characterCount(trimmedReason);
    return characters >= DesktopAIService::minimumReason && characters <= DesktopAIService::maximumReason
        && minutes >= DesktopAIService::minimumMinutes && minutes <= DesktopAIService::maximumMinutes;
}

QString failureText(const AccountFailure& failure)
{
    // An access failure that came without text falls back to the description of its access error.
    // Any other failure shows its own text, even when that text is empty.
    return failure.text.isEmpty() && failure.kind == AccountFailure::Kind::access ? describe(failure.access)
                                                                                  : failure.text;
}

} // namespace

// One platform or site request, from its start to its clean-up.
struct DesktopAIService::PlatformRequest {
    // Identifies the run to isCurrent; it is also sent uppercase and without braces as the request
    // id that an allow must echo.
    QUuid id;
    QString platform;
    std::optional<QString> site;
    QString reason;
    int minutes = 0;
    // Focus context captured after the first sync; later checks compare its id against a fresh
    // context to detect a changed focus or configuration.
    FocusContext first;
    QString accountFocusId;
    // The earlier of the local focus end and the account's, in Unix ms; an allow's expiry must not
    // pass it.
    double focusEnd = 0;
    // When the decide request went out. It is the lower bound for the current time and the base of
    // the minutes cap.
    QDateTime sent;
    DesktopAccessReply reply;
    // The earlier of the reply's expiry and sent plus the minutes asked; this is the end shown to
    // the person.
    QDateTime grantEnd;
};

// One direct link request.
struct DesktopAIService::LinkRequestRun {
    BrowserBridgePolicy::Target target;
    QString reason;
    int minutes = 0;
    QString focusId;
    QDateTime start;
    // Unix ms taken from the reply; a grant must last at least this long to count as applied.
    double grantExpiresAt = 0;
};

// The platform selection starts on `youtube`.
DesktopAIService::DesktopAIService(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)), m_selectedPlatform(u"youtube"_s)
{
}

DesktopAIService::~DesktopAIService()
{
    // Cancels a link request that is still pending on the extension.
    if (m_extensionWait)
        m_extensionWait->cancel();
}

DesktopAIService& DesktopAIService::shared()
{
    return SharedInstance<DesktopAIService>::get();
}

// Published state --------------------------------------------------------

void DesktopAIService::setBusy(bool busy)
{
    // Like every setter below, it emits its own signal and then stateChanged, and only on a real
    // change, so setting an equal value emits nothing.
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
        Q_EMIT stateChanged();
    }
}

void DesktopAIService::setMessage(const QString& message)
{
    if (m_message != message) {
        m_message = message;
        Q_EMIT messageChanged();
        Q_EMIT stateChanged();
    }
}

void DesktopAIService::setDecision(const std::optional<QString>& decision)
{
    if (m_decision != decision) {
        m_decision = decision;
        Q_EMIT decisionChanged();
        Q_EMIT stateChanged();
    }
}

void DesktopAIService::setAccessUntil(const std::optional<QDateTime>& until)
{
    if (m_accessUntil != until) {
        m_accessUntil = until;
        Q_EMIT accessUntilChanged();
        Q_EMIT stateChanged();
    }
}

void DesktopAIService::setApplyFailed(bool failed)
{
    if (m_applyFailed != failed) {
        m_applyFailed = failed;
        Q_EMIT applyFailedChanged();
        Q_EMIT stateChanged();
    }
}

void DesktopAIService::setSelectedPlatform(const QString& platform)
{
    if (m_selectedPlatform != platform) {
        m_selectedPlatform = platform;
        Q_EMIT selectedPlatformChanged();
        Q_EMIT stateChanged();
    }
}

void DesktopAIService::setPrefilledURL(const std::optional<QString>& url)
{
    if (m_prefilledURL != url) {
        m_prefilledURL = url;
        Q_EMIT prefilledURLChanged();
        Q_EMIT stateChanged();
    }
}

void DesktopAIService::startOver()
{
    // Ignored while a request runs, so that request's state cannot be wiped under it; the selected
    // platform is kept.
    if (m_busy)
        return;
    setPrefilledURL(std::nullopt);
    setMessage(QString());
    setDecision(std::nullopt);
    setAccessUntil(std::nullopt);
    setApplyFailed(false);
}

QDateTime DesktopAIService::now() const
{
    return m_environment.clock->now();
}

double DesktopAIService::nowMs() const
{
    return unixMs(now());
}

QString DesktopAIService::timeOfDay(const QDateTime& instant) const
{
    // The injected zone wins; without one the system zone is used, the same choice context()
    // makes.
    const QTimeZone zone = m_environment.timeZone ? m_environment.timeZone() : LocalTime::systemZone();
    return TimeCopy::untilTime(instant, now(), zone);
}

int DesktopAIService::requestCount() const
{
    // Without settings storage the count reads 0 and countReply stores nothing.
    return m_environment.defaults ? m_environment.defaults->value(requestCounterKey, 0).toInt() : 0;
}

void DesktopAIService::countReply()
{
    if (m_environment.defaults)
        m_environment.defaults->setValue(requestCounterKey, requestCount() + 1);
}

// Focus context ------------------------------------------------------------

std::variant<DesktopAIService::FocusContext, DesktopAccessError> DesktopAIService::context() const
{
    // Prefers the account's focus when the schedule is synced and that focus is enabled,
    // identified and still ahead; its id and end are then used as they are. Otherwise it falls
    // back to the local schedule. That fails with sessionChanged when the configuration is
    // disabled, overridden by hand, inactive now, or has no future end.
    const Configuration configuration = m_environment.configuration();
    const QDateTime current = now();
    const DesktopAccountService* account = m_environment.account;
    if (account && account->scheduleSynced() && account->snapshot()) {
        const AccountFocus& focus = account->snapshot()->focus;
        // endsAt is in Unix ms; a focus ending exactly now counts as over.
        if (focus.enabled && focus.id && focus.endsAt && unixMs(current) < *focus.endsAt)
            return FocusContext { *focus.id, fromUnixMs(*focus.endsAt), configuration.helperScheduleConfig() };
    }
    const QTimeZone zone = m_environment.timeZone ? m_environment.timeZone() : LocalTime::systemZone();
    if (!configuration.enabled || (m_environment.manualOverride && m_environment.manualOverride())
        || !configuration.schedule.isActiveNow(current, zone))
        return DesktopAccessError::sessionChanged;
    const std::optional<QDateTime> end = configuration.schedule.nextDeactivation(current, zone);
    // An end at or before now would leave an empty window, so it is treated as no session.
    if (!end || *end <= current)
        return DesktopAccessError::sessionChanged;
    // The identifier changes with the focus end and with any part of the
    // configuration, so a request can tell that either moved while it waited.
    const QString digest = hexDigest(configuration.toJsonBytes(QJsonDocument::Compact)).left(32);
    // For example, an end at 1000 s since epoch gives mac-1000- followed by the first 32 hex
    // characters of the configuration digest.
    return FocusContext { u"mac-%1-%2"_s.arg(end->toSecsSinceEpoch()).arg(digest), *end,
        configuration.helperScheduleConfig() };
}

// Platform and site requests -------------------------------------------------

void DesktopAIService::request(const QString& platform, const QString& reason, int minutes)
{
    // A second request while one runs is dropped, not queued.
    if (m_busy)
        return;
    const QStringList blocked = m_environment.configuration().blockedSites;
    std::optional<QString> site;
    // The `tiktok` platform becomes a site request only with an account session and its root on
    // the block list; otherwise it stays an app request.
    if (platform == u"tiktok"_s) {
        if (m_environment.account && m_environment.account->session() && blocked.contains(tiktokRoot))
            site = tiktokRoot;
    } else if (platform != u"youtube"_s && platform != u"x"_s && SiteGrantPolicy::roots(blocked).contains(platform)) {
        site = platform;
    }

    // In sync mode only sites and `tiktok` are asked here. Anything else, such as `youtube` or
    // `x`, is refused before busy is set, so no operation starts.
    if (m_environment.browserSyncEnabled && m_environment.browserSyncEnabled() && platform != u"tiktok"_s && !site) {
        // Nothing was asked: no earlier question may stay on screen above this.
        setDecision(std::nullopt);
        setMessage(syncModeRefusal);
        return;
    }

    auto run = std::make_shared<PlatformRequest>();
    run->id = QUuid::createUuid();
    run->platform = platform;
    run->site = site;
    run->reason = reason.trimmed();
    run->minutes = minutes;
    // Becoming the current operation makes every older run's pending callbacks stop at isCurrent.
    m_operation = run->id;
    setBusy(true);
    setMessage(evaluatingMessage);
    setDecision(std::nullopt);
    // A failure of an earlier request must not headline this one.
    setApplyFailed(false);

    // These checks come after busy is set, so fail() shows the reason and finish() clears busy
    // again.
    if (!m_environment.supportsTemporaryAccess || !m_environment.supportsTemporaryAccess()) {
        fail(run, describe(DesktopAccessError::helperUpdate));
        return;
    }
    // A platform other than `tiktok` without a site was not on the block list, so it counts as
    // invalid.
    if (!acceptableRequest(run->reason, minutes) || (platform != u"tiktok"_s && !site)) {
        fail(run, describe(DesktopAccessError::invalidRequest));
        return;
    }
    if (!m_environment.account) {
        fail(run, describe(DesktopAccessError::configuration));
        return;
    }
    // Syncs first so the focus and session read in afterFirstSync are fresh.
    m_environment.account->syncNow([self = QPointer(this), run] {
        if (self)
            self->afterFirstSync(run);
    });
}

void DesktopAIService::afterFirstSync(std::shared_ptr<PlatformRequest> run)
{
    if (!isCurrent(run->id))
        return;
    const auto context = this->context();
    if (const auto* error = std::get_if<DesktopAccessError>(&context)) {
        fail(run, describe(*error));
        return;
    }
    run->first = std::get<FocusContext>(context);

    const DesktopAccountService& account = *m_environment.account;
    const auto& snapshot = account.snapshot();
    // context() can fall back to the local schedule, but the decide call needs the account's own
    // focus id and end.
    if (!account.session() || !snapshot || !snapshot->focus.enabled || !snapshot->focus.id || !snapshot->focus.endsAt) {
        fail(run, describe(DesktopAccessError::configuration));
        return;
    }
    run->accountFocusId = *snapshot->focus.id;
    // For example, a local end of 3,600,000 ms and an account end of 3,000,000 give 3,000,000.
    run->focusEnd = std::min(unixMs(run->first.end), *snapshot->focus.endsAt);

    DesktopAccessRequest body;
    body.mode = run->site ? u"site"_s : u"app"_s;
    body.site = run->site;
    body.reason = run->reason;
    body.minutes = run->minutes;
    body.appId = run->platform;
    body.appName = run->platform == u"tiktok"_s ? tiktokAppName : run->platform;
    body.focusId = run->accountFocusId;
    // The reply's requestId is compared against this same uppercase, braceless form.
    body.requestId = run->id.toString(QUuid::WithoutBraces).toUpper();
    body.focusEnd = run->focusEnd;
    // Captured just before the call, so the minutes cap below is measured from when the request
    // went out.
    run->sent = now();
    m_environment.account->request(
        decidePath, QByteArray(), body.toJsonBytes(), [self = QPointer(this), run](AccountReply reply) {
            if (self)
                self->afterDecision(run, std::move(reply));
        });
}

void DesktopAIService::afterDecision(std::shared_ptr<PlatformRequest> run, AccountReply reply)
{
    // A newer request has taken over, so this reply is ignored.
    if (!isCurrent(run->id))
        return;
    if (reply.failure) {
        fail(run, failureText(*reply.failure));
        return;
    }
    const auto context = this->context();
    if (const auto* error = std::get_if<DesktopAccessError>(&context)) {
        fail(run, describe(*error));
        return;
    }
    // The context id changes when the focus end or the configuration moved while the decide call
    // was out; the answer then no longer fits.
    if (std::get<FocusContext>(context).id != run->first.id) {
        fail(run, describe(DesktopAccessError::sessionChanged));
        return;
    }
    // Syncs again before the body is read, so the snapshot check in afterSecondSync sees the
    // account as it is now; the body is carried along undecoded.
    m_environment.account->syncNow([self = QPointer(this), run, body = reply.body] {
        if (self)
            self->afterSecondSync(run, body);
    });
}

void DesktopAIService::afterSecondSync(std::shared_ptr<PlatformRequest> run, QByteArray body)
{
    if (!isCurrent(run->id))
        return;
    const auto& snapshot = m_environment.account->snapshot();
    // The account's focus must still be the one the request was sent for, and still enabled.
    if (!snapshot || !snapshot->focus.id || *snapshot->focus.id != run->accountFocusId || !snapshot->focus.enabled) {
        fail(run, describe(DesktopAccessError::sessionChanged));
        return;
    }
    QString error;
    const auto reply = AccountJson::decode<DesktopAccessReply>(body, &error);
    if (!reply) {
        fail(run, AccountFailure::decodeError(error).text);
        return;
    }
    if (!isValidReply(reply->decision, reply->reason)) {
        fail(run, describe(DesktopAccessError::invalidApproval));
        return;
    }
    // Only a well-formed reply counts toward requestCount, whether it allows or denies.
    countReply();
    run->reply = *reply;
    // Shown before the allow is checked; a failed check below replaces both through fail().
    setDecision(reply->decision);
    setMessage(reply->reason);
    if (reply->decision != u"allow"_s) {
        finish(run);
        return;
    }

    // The allow must answer this very request, within this focus and within
    // what was asked for; otherwise nothing is applied.
    const double current = nowMs();
    const double sentMs = unixMs(run->sent);
    const bool matches = reply->requestId == run->id.toString(QUuid::WithoutBraces).toUpper()
        && reply->focusId == run->accountFocusId && reply->appId == run->platform && reply->expiresAt;
    const double expiresAt = reply->expiresAt.value_or(0);
    // For example, sent at 1,000,000 ms for 15 minutes, the expiry may be at most 1,900,000 plus
    // expirySlackMs. It must also be no later than focusEnd and still ahead of now. A clock
    // reading earlier than sent fails as well.
    const bool bounded = matches && std::isfinite(expiresAt) && std::isfinite(run->focusEnd) && current < run->focusEnd
        && current < expiresAt && expiresAt <= run->focusEnd
        && expiresAt <= sentMs + double(run->minutes) * 60000 + expirySlackMs && current >= sentMs;
    if (!bounded) {
        fail(run, describe(DesktopAccessError::invalidApproval));
        return;
    }
    // The slack only widens acceptance; the shown end is still capped at exactly sent plus the
    // minutes asked.
    run->grantEnd = std::min(fromUnixMs(expiresAt), run->sent.addSecs(qint64(run->minutes) * 60));

    // Checked again right before applying, since the local focus or configuration may have changed
    // during the second sync.
    const auto context = this->context();
    if (const auto* contextError = std::get_if<DesktopAccessError>(&context)) {
        fail(run, describe(*contextError));
        return;
    }
    if (std::get<FocusContext>(context).id != run->first.id) {
        fail(run, describe(DesktopAccessError::sessionChanged));
        return;
    }
    if (run->site)
        applySite(run);
    else
        applyPlatform(run);
}

void DesktopAIService::applySite(std::shared_ptr<PlatformRequest> run)
{
    // Freed means applied to the daemon for this focus until at least the
    // allowed end: a stale grant of the same site, or one of another focus,
    // frees nothing now.
    const auto granted = [self = QPointer(this), run] {
        if (!self)
            return false;
        const QList<AccountGrant>& applied = self->m_environment.account->appliedGrants();
        return std::any_of(applied.cbegin(), applied.cend(), [&run](const AccountGrant& grant) {
            // Matches the exact site and focus; an expiry at or past the reply's means the grant
            // lasts as long as was approved.
            return grant.site == *run->site && grant.focusId == run->accountFocusId
                && grant.expiresAt >= *run->reply.expiresAt;
        });
    };
    waitForGrant(granted, [self = QPointer(this), run](bool freed) {
        if (!self || !self->isCurrent(run->id))
            return;
        if (freed) {
            self->setAccessUntil(run->grantEnd);
            self->setMessage(run->reply.reason + u' ' + *run->site + u" está liberado até "_s
                + self->timeOfDay(run->grantEnd) + u'.');
        } else {
            // The decision is cleared so the screen shows no approval for access that was not
            // given.
            self->setDecision(std::nullopt);
            self->setApplyFailed(true);
            self->setMessage(siteNotAppliedMessage);
        }
        self->finish(run);
    });
}

void DesktopAIService::applyPlatform(std::shared_ptr<PlatformRequest> run)
{
    // Without a way to grant scheduled access the platform cannot be applied.
    if (!m_environment.grantScheduledAccess) {
        fail(run, platformNotAppliedMessage);
        return;
    }
    // Applied with the configuration captured after the first sync, not with a newer one.
    m_environment.grantScheduledAccess(run->platform, run->grantEnd, run->first.configuration,
        [self = QPointer(this), run](bool success, const QString& message) {
            if (!self || !self->isCurrent(run->id))
                return;
            if (success) {
                self->setAccessUntil(run->grantEnd);
                self->setMessage(run->reply.reason + u" O site inteiro está liberado até "_s
                    + self->timeOfDay(run->grantEnd) + u'.');
            } else {
                self->setDecision(std::nullopt);
                // An empty failure message falls back to the generic one.
                self->setMessage(message.isEmpty() ? platformNotAppliedMessage : message);
            }
            self->finish(run);
        });
}

void DesktopAIService::fail(const std::shared_ptr<PlatformRequest>& run, const QString& text)
{
    // A stale run shows nothing, but still goes to finish, which ignores it too.
    if (isCurrent(run->id)) {
        setDecision(std::nullopt);
        setMessage(text);
    }
    finish(run);
}

void DesktopAIService::finish(const std::shared_ptr<PlatformRequest>& run)
{
    // Only the current run may clear the operation and busy; a stale run must not end its
    // successor.
    if (!isCurrent(run->id))
        return;
    m_operation.reset();
    setBusy(false);
}

void DesktopAIService::waitForGrant(std::function<bool()> granted, std::function<void(bool)> done, int attempt)
{
    // Gives up after grantAttempts rounds and passes the final check's result to done. A grant
    // already applied answers at once, with no sync.
    if (attempt >= grantAttempts || granted()) {
        done(granted());
        return;
    }
    const auto syncThenNext = [self = QPointer(this), granted, done, attempt] {
        if (!self)
            return;
        self->m_environment.account->syncNow([self, granted, done, attempt] {
            if (self)
                self->waitForGrant(granted, done, attempt + 1);
        });
    };
    // The first sync runs at once; each later one waits grantPause first.
    if (attempt == 0)
        syncThenNext();
    else
        m_environment.scheduler->runLater(grantPause, this, syncThenNext);
}

// Link requests ---------------------------------------------------------------

void DesktopAIService::requestURL(const QString& url, const QString& reason, int minutes)
{
    if (m_busy)
        return;
    setBusy(true);
    setDecision(std::nullopt);
    setApplyFailed(false);
    // The extension route needs both sync mode and a connected extension; otherwise the link goes
    // directly through the account.
    const bool throughExtension = m_environment.browserSyncEnabled && m_environment.browserSyncEnabled()
        && m_environment.extensionConnected && m_environment.extensionConnected();
    if (throughExtension) {
        setMessage(extensionEvaluatingMessage);
        requestThroughExtension(url, reason, minutes);
    } else {
        setMessage(evaluatingMessage);
        requestLinkDirect(url, reason, minutes);
    }
}

void DesktopAIService::requestThroughExtension(const QString& url, const QString& reason, int minutes)
{
    // With no extension route, busy is cleared here because no callback will come.
    if (!m_environment.extensionRequest) {
        setDecision(std::nullopt);
        setMessage(describe(DesktopAccessError::browserUnavailable));
        setBusy(false);
        return;
    }
    // Kept so the destructor can cancel it while it waits.
    m_extensionWait = m_environment.extensionRequest(
        url, reason, minutes, [self = QPointer(this), url](DesktopBrowserBridge::LinkOutcome outcome) {
            if (!self)
                return;
            // Cleared first, since the wait is over whichever way it ended.
            self->m_extensionWait.reset();
            if (const auto* failure = std::get_if<BridgeFailure>(&outcome)) {
                self->setDecision(std::nullopt);
                self->setMessage(failure->message);
                // The apply-failed flag follows the failure text. It is set when the text opens
                // the same way as siteNotAppliedMessage and linkNotAppliedMessage.
                self->setApplyFailed(failure->message.startsWith(u"A Orla aprovou"_s));
                self->setBusy(false);
                return;
            }
            self->extensionAnswered(url, std::get<BrowserURLResult>(outcome));
        });
}

void DesktopAIService::extensionAnswered(const QString& url, const BrowserURLResult& result)
{
    setDecision(result.decision);
    setMessage(result.reason.value_or(QString()));
    const bool allowed = result.decision == u"allow"_s;
    // Only an allow has an end to count down to.
    if (allowed && result.expiresAt)
        setAccessUntil(fromUnixMs(*result.expiresAt));
    // A deny, or an allow for a link that maps to no platform target, ends here with busy cleared
    // and nothing to wait for.
    const auto target = allowed ? BrowserBridgePolicy::target(url) : std::nullopt;
    if (!target) {
        setBusy(false);
        return;
    }
    // The extension's grant reaches this computer through the account's
    // next sync: wait for it as the direct route does before calling it lost.
    const QString key = u"platform:"_s + target->platform;
    const std::optional<double> expiresAt = result.expiresAt;
    const auto granted = [self = QPointer(this), key, expiresAt] {
        // Unlike the direct route, this matches only the platform key and the expiry, not a focus
        // id.
        if (!self || !expiresAt)
            return false;
        const QList<AccountGrant>& applied = self->m_environment.account->appliedGrants();
        return std::any_of(applied.cbegin(), applied.cend(),
            [&](const AccountGrant& grant) { return grant.site == key && grant.expiresAt >= *expiresAt; });
    };
    // With no account to watch or no expiry to match, the grant cannot be confirmed, so it is
    // reported as not applied.
    if (!m_environment.account || !expiresAt) {
        setDecision(std::nullopt);
        setAccessUntil(std::nullopt);
        setApplyFailed(true);
        setMessage(linkNotAppliedMessage);
        setBusy(false);
        return;
    }
    // On success the extension's decision, message and end stay as they were shown.
    waitForGrant(granted, [self = QPointer(this)](bool freed) {
        if (!self)
            return;
        if (!freed) {
            self->setDecision(std::nullopt);
            self->setAccessUntil(std::nullopt);
            self->setApplyFailed(true);
            self->setMessage(linkNotAppliedMessage);
        }
        self->setBusy(false);
    });
}

void DesktopAIService::requestLinkDirect(const QString& url, const QString& reason, int minutes)
{
    if (!m_environment.supportsTemporaryAccess || !m_environment.supportsTemporaryAccess()) {
        endLink(describe(DesktopAccessError::helperUpdate));
        return;
    }
    const auto target = BrowserBridgePolicy::target(url);
    if (!target) {
        endLink(describe(DesktopAccessError::invalidTarget));
        return;
    }
    auto run = std::make_shared<LinkRequestRun>();
    run->target = *target;
    run->reason = reason.trimmed();
    run->minutes = minutes;
    // Checked after the target, so an unusable link is reported before a bad reason or length.
    if (!acceptableRequest(run->reason, minutes)) {
        endLink(describe(DesktopAccessError::invalidRequest));
        return;
    }
    if (!m_environment.account) {
        endLink(describe(DesktopAccessError::configuration));
        return;
    }
    // Syncs first so the session and focus id come from a fresh snapshot.
    m_environment.account->syncNow([self = QPointer(this), run] {
        if (!self)
            return;
        const DesktopAccountService& account = *self->m_environment.account;
        const auto& snapshot = account.snapshot();
        // Unlike the platform route, no focus end is needed here; only the reply's grant end is
        // checked.
        if (!account.session() || !snapshot || !snapshot->focus.enabled || !snapshot->focus.id) {
            self->endLink(describe(DesktopAccessError::configuration));
            return;
        }
        run->focusId = *snapshot->focus.id;
        // The base of the minutes cap applied in linkGranted.
        run->start = self->now();
        const LinkRequest body { run->target.url, run->reason, run->minutes, run->focusId };
        self->m_environment.account->request(
            decidePath, QByteArray(), body.toJsonBytes(), [self, run](AccountReply reply) {
                if (self)
                    self->linkDecided(run, std::move(reply));
            });
    });
}

void DesktopAIService::linkDecided(std::shared_ptr<LinkRequestRun> run, AccountReply reply)
{
    // Link runs have no operation id. While one runs, busy alone keeps another request from
    // starting.
    if (reply.failure) {
        endLink(failureText(*reply.failure));
        return;
    }
    QString error;
    const auto decided = AccountJson::decode<LinkReply>(reply.body, &error);
    if (!decided) {
        endLink(AccountFailure::decodeError(error).text);
        return;
    }
    if (!isValidReply(decided->decision, decided->reason)) {
        endLink(describe(DesktopAccessError::invalidApproval));
        return;
    }
    countReply();
    setDecision(decided->decision);
    setMessage(decided->reason);
    if (decided->decision != u"allow"_s) {
        endLink(std::nullopt);
        return;
    }
    // The grant must end after now, so a missing or past expiry is rejected; the negated
    // comparison also rejects NaN.
    if (!decided->grantExpiresAt || !(nowMs() < *decided->grantExpiresAt)) {
        endLink(describe(DesktopAccessError::invalidApproval));
        return;
    }
    run->grantExpiresAt = *decided->grantExpiresAt;
    // For example, a `youtube` target gives the key platform:youtube.
    const QString key = u"platform:"_s + run->target.platform;
    const auto granted = [self = QPointer(this), run, key] {
        if (!self)
            return false;
        const QList<AccountGrant>& applied = self->m_environment.account->appliedGrants();
        return std::any_of(applied.cbegin(), applied.cend(), [&](const AccountGrant& grant) {
            return grant.site == key && grant.focusId == run->focusId && grant.expiresAt >= run->grantExpiresAt;
        });
    };
    waitForGrant(granted, [self = QPointer(this), run](bool freed) {
        if (!self)
            return;
        if (freed)
            self->linkGranted(run);
        else {
            self->setDecision(std::nullopt);
            self->setApplyFailed(true);
            self->setMessage(linkNotAppliedMessage);
        }
        // With no error this only clears busy, keeping whatever was shown.
        self->endLink(std::nullopt);
    });
}

void DesktopAIService::linkGranted(const std::shared_ptr<LinkRequestRun>& run)
{
    // For example, started at 10:00 for 20 minutes with a grant to 10:30, the access end shows
    // 10:20.
    const QDateTime until = std::min(fromUnixMs(run->grantExpiresAt), run->start.addSecs(qint64(run->minutes) * 60));
    setAccessUntil(until);
    const bool synced = m_environment.browserSyncEnabled && m_environment.browserSyncEnabled();
    // Any target other than `youtube` is named as `x` here.
    const QString platform = run->target.platform == u"youtube"_s ? u"O YouTube"_s : u"O X"_s;
    setMessage(platform + u" abre neste computador até "_s + timeOfDay(until) + u'.'
        + (synced ? extensionSentence : QString()));
    // The link is opened only outside sync mode; in sync mode extensionSentence is appended
    // instead.
    if (!synced && m_environment.openUrl) {
        // Strict parsing rejects a malformed address, which is then not opened.
        const QUrl address(run->target.url, QUrl::StrictMode);
        if (address.isValid())
            m_environment.openUrl(address);
    }
}

void DesktopAIService::endLink(const std::optional<QString>& error)
{
    // With no error the decision and message already shown are kept; either way busy ends.
    if (error) {
        setDecision(std::nullopt);
        setMessage(*error);
    }
    setBusy(false);
}

// Hand-over from a blocked page -------------------------------------------------

DesktopAIService::HandOver DesktopAIService::handOver(
    const QString& host, const QString& address, const QStringList& blockedSites)
{
    HandOver result;
    // A platform known by its host takes precedence over a blocked site; only `youtube` and `x`
    // get a link to prefill.
    result.selection = BrowserShieldPolicy::platform(host);
    if (!result.selection)
        result.selection = SiteGrantPolicy::site(host, blockedSites);
    if (result.selection == u"youtube"_s || result.selection == u"x"_s)
        result.link = address.contains(u"://"_s) ? address : u"https://"_s + address;
    return result;
}

void DesktopAIService::receiveHandOver(const HandOver& handOver, const std::function<void()>& showWindow)
{
    // Each part is optional: with no selection the current platform stays, and with no link the
    // prefilled address is left as it is.
    if (handOver.selection)
        setSelectedPlatform(*handOver.selection);
    if (showWindow)
        showWindow();
    if (handOver.link)
        setPrefilledURL(handOver.link);
}

} // namespace kestravin
