/*
 * The account service's public face: it hands sync and upload state to an AccountSyncEngine and
 * keeps the rest itself. That rest is the wiring to the device link and account client, the
 * periodic sync started after the session loads, the retrying of a renewed session the keyring
 * failed to keep, and the account operations (focus, folga, missions). Each operation reply is
 * checked against the session epoch taken when its request began, so a reply that lands after
 * sign-out or a relink changes nothing. `start` does nothing until `attach` has supplied a client,
 * and the snapshot is shared with the engine through `setSnapshot` and `snapshotChanged`.
 */
#include "app/services/account/DesktopAccountService.h"

#include "app/services/account/AccountSyncEngine.h"

#include "app/models/DesktopAccountPolicy.h"
#include "app/models/InternetDateTime.h"
#include "app/models/SiteGrantPolicy.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/SharedInstance.h"
#include "app/services/account/SessionStore.h"
#include "app/services/analytics/ProductAnalytics.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"
#include "app/services/daemon/HelperConnection.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QPointer>
#include <QSettings>
#include <QTimeZone>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kestravin {

const QString DesktopAccountService::syncedMessage = u"Conta conectada. Horários sincronizados."_s;
const QString DesktopAccountService::notOnboardedMessage = u"Escolha seus horários no navegador."_s;
const QString DesktopAccountService::noSitesMessage = u"Escolha pelo menos um site para bloquear."_s;
const QString DesktopAccountService::conflictMessage
    = u"Esta agenda mudou em outro dispositivo. Mostramos a versão mais recente."_s;
const QString DesktopAccountService::folgaOfflineMessage
    = u"Não foi possível usar a folga sem conexão. O bloqueio foi mantido."_s;
const QString DesktopAccountService::relinkMessage
    = u"Conecte este computador de novo: da última vez, o chaveiro do sistema não guardou a sessão renovada da "
      u"conta, e a que ficou nele já não vale. Confira se o chaveiro está aberto e desbloqueado."_s;
const QString DesktopAccountService::sessionNotKeptKey = u"kestravinSessionNotKept"_s;

QString DesktopAccountService::settingsRefusedMessage(const QString& reason, const QString& advice)
{
    return u"Os ajustes da sua conta não puderam ser usados neste computador: %1. %2"_s.arg(reason, advice);
}

QString DesktopAccountService::sessionNotKeptMessage(const QString& keyringError)
{
    return u"O chaveiro do sistema não guardou a sessão renovada da conta. A conta segue conectada enquanto o "
           u"Kestravin estiver aberto; abra ou desbloqueie o chaveiro para que ela continue depois. (%1)"_s.arg(
               keyringError);
}

// The engine is given m_collaborators while it is still empty; it reads them when used, so what
// attach stores later is what it sees.
DesktopAccountService::DesktopAccountService(QObject* parent)
    : QObject(parent), m_sync(new AccountSyncEngine(*this, m_collaborators))
{
}

void DesktopAccountService::attach(Collaborators collaborators)
{
    m_collaborators = std::move(collaborators);
    if (m_collaborators.link) {
        QObject::connect(m_collaborators.link, &DeviceLink::stateChanged, this, &DesktopAccountService::stateChanged);
        // A fresh link: the engine takes the account's settings first, the reasons to relink are
        // forgotten, and only then does a sync round start.
        QObject::connect(m_collaborators.link, &DeviceLink::linked, this, [this] {
            m_sync->linked();
            m_relinkReason.reset();
            m_sessionNotKept.reset();
            if (m_collaborators.defaults)
                m_collaborators.defaults->remove(sessionNotKeptKey);
            syncNow();
        });
        // Runs before any handler added later by disconnect(done), so those see the account state
        // already cleared when they run.
        QObject::connect(m_collaborators.link, &DeviceLink::signedOut, this, [this] {
            // Signed out on purpose: nothing is left to explain at the next start.
            m_relinkReason.reset();
            if (m_collaborators.defaults)
                m_collaborators.defaults->remove(sessionNotKeptKey);
            clearAccountState();
            Q_EMIT signedOut();
        });
    }
    if (m_collaborators.client) {
        // An expired session clears state like a sign-out, but keeps m_relinkReason and the stored
        // key, so the next start can still explain why.
        QObject::connect(
            m_collaborators.client, &AccountClient::sessionExpired, this, &DesktopAccountService::clearAccountState);
        QObject::connect(
            m_collaborators.client, &AccountClient::sessionNotKept, this, &DesktopAccountService::sessionNotKept);
    }
}

DesktopAccountService& DesktopAccountService::shared()
{
    return SharedInstance<DesktopAccountService>::get();
}

void DesktopAccountService::setSnapshot(std::optional<DesktopAccountSnapshot> snapshot)
{
    // Only a real change is announced: setting an equal snapshot emits nothing.
    if (m_snapshot != snapshot) {
        m_snapshot = std::move(snapshot);
        Q_EMIT snapshotChanged();
    }
}

std::optional<DesktopAccountSession> DesktopAccountService::session() const
{
    // With no client there is never a session, and so no account operation can start.
    return m_collaborators.client ? m_collaborators.client->session() : std::nullopt;
}

SessionLookup DesktopAccountService::sessionLookup() const
{
    // With no client, the lookup reports loaded, so no caller waits on a keyring answer that will
    // never come.
    return m_collaborators.client ? m_collaborators.client->sessionLookup() : SessionLookup::loaded;
}

std::optional<QString> DesktopAccountService::connectError() const
{
    // The link's own error wins. With a session present, no relink reason is shown. The stored
    // relink reason shows only when there is neither an error nor a session.
    const auto error = m_collaborators.link ? m_collaborators.link->connectError() : std::nullopt;
    if (error || session())
        return error;
    return m_relinkReason;
}

bool DesktopAccountService::scheduleSynced() const
{
    return m_sync->scheduleSynced();
}

const AccountSaveState& DesktopAccountService::saveState() const
{
    return m_sync->saveState();
}

const std::optional<qint64>& DesktopAccountService::appliedRevision() const
{
    return m_sync->appliedRevision();
}

const QList<AccountGrant>& DesktopAccountService::appliedGrants() const
{
    return m_sync->appliedGrants();
}

bool DesktopAccountService::syncing() const
{
    return m_sync->syncing();
}

bool DesktopAccountService::uploading() const
{
    return m_sync->uploading();
}

void DesktopAccountService::syncNow()
{
    m_sync->syncNow();
}

void DesktopAccountService::syncNow(std::function<void()> done)
{
    m_sync->syncNow(std::move(done));
}

void DesktopAccountService::syncOnce(std::function<void()> done)
{
    m_sync->syncOnce(std::move(done));
}

void DesktopAccountService::localEditChanged()
{
    m_sync->localEditChanged();
}

bool DesktopAccountService::holdsDefaultsInPlaceOfSettings() const
{
    return m_sync->holdsDefaultsInPlaceOfSettings();
}

void DesktopAccountService::flushSave()
{
    m_sync->flushSave();
}

bool DesktopAccountService::unsentEdit() const
{
    return m_sync->unsentEdit();
}

void DesktopAccountService::finishOnboarding(std::function<void()> done)
{
    m_sync->finishOnboarding(std::move(done));
}

bool DesktopAccountService::focusRuns(const std::optional<DesktopAccountSnapshot>& snapshot, double nowMs)
{
    // A focus without an end counts as ending at 0, so it never runs. With endsAt 1000, now 999
    // gives true and now 1000 gives false.
    return snapshot && snapshot->focus.enabled && nowMs < snapshot->focus.endsAt.value_or(0.0);
}

bool DesktopAccountService::accountFocusRuns(const QDateTime& now) const
{
    return focusRuns(m_snapshot, double(now.toMSecsSinceEpoch()));
}

quint64 DesktopAccountService::sessionEpoch() const
{
    // Epoch 0 without a client. sameSession still fails then, because it needs a client.
    return m_collaborators.client ? m_collaborators.client->epoch() : 0;
}

bool DesktopAccountService::sameSession(quint64 epoch) const
{
    // A matching epoch is not enough: the session must also still exist, so a reply to a request
    // begun before a sign-out is refused.
    return m_collaborators.client && m_collaborators.client->epoch() == epoch
        && m_collaborators.client->session().has_value();
}

bool DesktopAccountService::openAccountPage(const QUrl& url, const std::function<void(const QUrl&)>& open)
{
    // Returns false and opens nothing when there is no opener, or when the environment reports a
    // listener problem for the url. In that case the problem's text goes to the link's message.
    if (!open)
        return false;
    if (m_collaborators.client) {
        if (const auto unproven = m_collaborators.client->environment().listenerProblem(url)) {
            setMessage(unproven->text);
            return false;
        }
    }
    open(url);
    return true;
}

void DesktopAccountService::setMessage(const QString& message)
{
    if (m_collaborators.link)
        m_collaborators.link->setMessage(message);
}

void DesktopAccountService::start()
{
    if (!m_collaborators.client)
        return;
    // An earlier run could not keep its renewed session: should this start
    // end up without one, the person learns why.
    if (!m_timer && m_collaborators.defaults && m_collaborators.defaults->contains(sessionNotKeptKey))
        m_relinkReason = relinkMessage;
    // The timer is made once; a later start only loads the session again. On each tick, a keychain
    // that has not loaded yet is loaded before syncing.
    if (!m_timer) {
        m_timer = m_collaborators.scheduler->startTimer(syncInterval, true, [this] {
            if (m_collaborators.client->keychainLoaded())
                syncNow();
            else
                loadSessionThenSync();
        });
    }
    loadSessionThenSync();
}

void DesktopAccountService::loadSessionThenSync()
{
    // The guard drops the callback if the service is gone. stateChanged comes after syncNow has
    // started, so the gate sees the keyring's answer.
    m_collaborators.client->loadSession([self = QPointer(this)] {
        if (!self)
            return;
        self->syncNow();
        // The launch gate waits for the keyring's answer.
        Q_EMIT self->stateChanged();
    });
}

void DesktopAccountService::connect()
{
    if (m_collaborators.link)
        m_collaborators.link->connect();
}

void DesktopAccountService::cancelConnect()
{
    if (m_collaborators.link)
        m_collaborators.link->cancel();
}

void DesktopAccountService::disconnect()
{
    disconnect({});
}

void DesktopAccountService::disconnect(std::function<void()> done)
{
    // Without a link there is nothing to sign out of, and done runs at once.
    if (!m_collaborators.link) {
        if (done)
            done();
        return;
    }
    if (done) {
        // Connected after the service's own handler, so it runs once the
        // account state is cleared.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(m_collaborators.link, &DeviceLink::signedOut, this, [once, done = std::move(done)] {
            QObject::disconnect(*once);
            done();
        });
    }
    m_collaborators.link->disconnect();
}

void DesktopAccountService::clearAccountState()
{
    setSnapshot(std::nullopt);
    m_sync->clear();
    m_sessionNotKept.reset();
    // Bumping the generation cancels a scheduled keep retry. It also makes a keyring save already
    // in flight ignore its result.
    ++m_keepGeneration;
    Q_EMIT stateChanged();
}

void DesktopAccountService::sessionNotKept(const QString& error)
{
    m_sessionNotKept = error;
    // Remembered for the next start: the keyring's session is already
    // retired by the service, so that start must link again, and says why.
    if (m_collaborators.defaults) {
        // sync() writes the key at once, so it survives even if the process ends before the
        // settings would be written.
        m_collaborators.defaults->setValue(sessionNotKeptKey, error);
        m_collaborators.defaults->sync();
    }
    // The notice is emitted at most once for the service's lifetime. Later failures only update
    // m_sessionNotKept.
    if (!std::exchange(m_sessionNotKeptTold, true))
        Q_EMIT notice(sessionNotKeptMessage(error));
    keepSessionLater();
}

void DesktopAccountService::keepSessionLater()
{
    // The wait doubles with each failure, up to lastRetryDelay. Starting from firstRetryDelay d,
    // the waits are d, 2d, 4d and so on until the cap.
    const auto delay = m_keepDelay;
    m_keepDelay = std::min(m_keepDelay * 2, lastRetryDelay);
    // Only the newest scheduled retry acts; an older timer sees a different generation and does
    // nothing.
    const quint64 generation = ++m_keepGeneration;
    m_collaborators.scheduler->runLater(delay, this, [this, generation] {
        if (generation == m_keepGeneration)
            keepSession();
    });
}

void DesktopAccountService::keepSession(std::function<void()> done)
{
    const auto session = this->session();
    // Nothing to keep, no session, a save already in flight, or no client: done runs at once, and
    // nothing is written.
    if (!m_sessionNotKept || !session || m_keeping || !m_collaborators.client) {
        if (done)
            done();
        return;
    }
    m_keeping = true;
    const quint64 generation = m_keepGeneration;
    m_collaborators.client->store().save(
        *session, [self = QPointer(this), generation, done = std::move(done)](std::optional<QString> error) {
            if (!self)
                return;
            self->m_keeping = false;
            // A result from before clearAccountState or a newer success is dropped, but m_keeping
            // is still reset and done still runs.
            if (generation == self->m_keepGeneration) {
                if (error) {
                    self->m_sessionNotKept = *error;
                    self->keepSessionLater();
                } else {
                    self->m_sessionNotKept.reset();
                    self->m_relinkReason.reset();
                    // Success resets the backoff and bumps the generation, so a retry scheduled
                    // meanwhile lapses. Removing the key means the next start needs no relink.
                    self->m_keepDelay = firstRetryDelay;
                    ++self->m_keepGeneration;
                    if (self->m_collaborators.defaults) {
                        self->m_collaborators.defaults->remove(sessionNotKeptKey);
                        self->m_collaborators.defaults->sync();
                    }
                }
            }
            if (done)
                done();
        });
}

void DesktopAccountService::settleBeforeQuit(std::chrono::milliseconds limit)
{
    // A link under way ends with the process: its page file goes, the
    // service is told so that its code confirms nothing more, and no later
    // start collects it.
    DeviceLink* link = m_collaborators.link;
    if (link)
        link->cancel();
    // Started before the wait, so the keyring save counts as busy and gets its chance within the
    // limit.
    if (m_sessionNotKept)
        keepSession();
    m_sync->sendBeforeQuit();
    // The wait covers three things: a keyring save in flight, an upload the engine is sending, and
    // a link that is still settling.
    const auto busy = [this, link] { return m_keeping || m_sync->sending() || (link && link->settling()); };
    if (!busy())
        return;
    // The process is on its way out: the wait is bounded in real time.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!busy())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // Polls every 20 ms until nothing is busy. The single shot ends the loop after `limit` either
    // way.
    poll.start(20);
    loop.exec();
}

void DesktopAccountService::startFocusFromMenu(qint64 minutes)
{
    // The old error is cleared and announced before sending, so the menu drops it even when there
    // is no client and nothing is sent.
    m_focusError.reset();
    Q_EMIT stateChanged();
    if (!m_collaborators.client)
        return;
    const quint64 started = sessionEpoch();
    m_collaborators.client->request(u"/api/focus"_s, "POST"_ba, AccountBodies::focusStart(minutes),
        [self = QPointer(this), started](AccountReply reply) {
            if (!self || !self->sameSession(started))
                return;
            if (reply.failure) {
                self->m_focusError = reply.failure->text;
                self->setMessage(reply.failure->text);
                Q_EMIT self->stateChanged();
                return;
            }
            // Success does not patch the snapshot: the next sync round brings the running focus.
            self->syncNow();
        });
}

void DesktopAccountService::startFocus(qint64 minutes, Finished done)
{
    // Only the failure, or none, is passed on. Neither the snapshot nor a sync is touched here.
    operation(u"/api/focus"_s, "POST"_ba, AccountBodies::focusStart(minutes), std::move(done),
        [](AccountReply reply, Finished finish) { finish(reply.failure); });
}

void DesktopAccountService::useFolga(Finished done)
{
    operation(u"/api/folga"_s, "POST"_ba, AccountBodies::empty(), std::move(done),
        [this](AccountReply reply, Finished finish) {
            if (reply.failure) {
                // A conflict asks for a sync so the newer folga state arrives, and the failure is
                // still reported.
                if (reply.failure->isHttp(409))
                    syncNow();
                if (reply.failure->isAccess(DesktopAccessError::unavailable)) {
                    // An unreachable service keeps its failure kind but gets the folga-specific
                    // sentence saying the block stayed on.
                    AccountFailure offline = *reply.failure;
                    offline.text = folgaOfflineMessage;
                    finish(offline);
                    return;
                }
                finish(reply.failure);
                return;
            }
            AccountFailure failed;
            const auto used = reply.decode<FolgaUseReply>(failed);
            if (!used) {
                finish(failed);
                return;
            }
            if (m_snapshot) {
                DesktopAccountSnapshot snapshot = *m_snapshot;
                snapshot.folga = used->folga;
                snapshot.focus = used->focus;
                // pausedUntil moves only when the active folga's end parses. Otherwise the
                // previous pause end stays in the copied snapshot.
                if (used->folga.active) {
                    if (const auto end = InternetDateTime::parse(used->folga.active->endsAt))
                        snapshot.pausedUntil = double(end->toMSecsSinceEpoch());
                }
                setSnapshot(snapshot);
            }
            // The snapshot is patched first, so the UI updates at once. The sync that follows then
            // brings the rest of the account's state.
            syncNow();
            finish(std::nullopt);
        });
}

} // namespace kestravin

namespace kestravin {

void DesktopAccountService::earnFolga(const AccountMission& mission, Finished done)
{
    operation(u"/api/folga/earn"_s, "POST"_ba, AccountBodies::folgaEarn(mission), std::move(done),
        [this](AccountReply reply, Finished finish) {
            AccountFailure failed;
            const auto earned = reply.value<FolgaEarnReply>(failed);
            if (!earned) {
                finish(failed);
                return;
            }
            if (m_snapshot) {
                DesktopAccountSnapshot snapshot = *m_snapshot;
                // Only the folga part of the snapshot changes; no sync follows.
                snapshot.folga = earned->folga;
                setSnapshot(snapshot);
            }
            finish(std::nullopt);
        });
}

void DesktopAccountService::folgaHistory(std::function<void(std::optional<AccountFailure>, QList<FolgaEntry>)> done)
{
    if (!m_collaborators.client) {
        // Without a client, the failure and an empty list go back at once.
        done(AccountFailure::noSession(u"/api/folga/history"_s), {});
        return;
    }
    m_collaborators.client->request(
        u"/api/folga/history"_s, "GET"_ba, std::nullopt, [done = std::move(done)](AccountReply reply) {
            AccountFailure failed;
            const auto history = reply.value<FolgaHistoryReply>(failed);
            if (!history) {
                done(failed, {});
                return;
            }
            done(std::nullopt, history->entries);
        });
}

void DesktopAccountService::saveMissions(const QList<AccountMission>& missions, Finished done)
{
    // One list at a time, in the order given: an editor that went away hands
    // its newest list over while an older one may still be on its way.
    if (m_missionsSaving) {
        m_missionsWaiting.append({ missions, std::move(done) });
        return;
    }
    m_missionsSaving = true;
    // The next waiting list starts only if the service still exists, while done runs either way.
    Finished next = [self = QPointer(this), done = std::move(done)](std::optional<AccountFailure> failure) {
        if (self) {
            self->m_missionsSaving = false;
            if (!self->m_missionsWaiting.isEmpty()) {
                auto [list, after] = self->m_missionsWaiting.takeFirst();
                self->saveMissions(list, std::move(after));
            }
        }
        if (done)
            done(std::move(failure));
    };
    operation(u"/api/missions"_s, "PUT"_ba, AccountBodies::missions(missions), std::move(next),
        [this, missions](AccountReply reply, Finished finish) {
            if (reply.failure) {
                finish(reply.failure);
                return;
            }
            if (m_snapshot) {
                DesktopAccountSnapshot snapshot = *m_snapshot;
                // The snapshot takes the list that was sent, not one read back from the reply.
                snapshot.missions = missions;
                setSnapshot(snapshot);
            }
            finish(std::nullopt);
        });
}

void DesktopAccountService::request(const QString& path, const QByteArray& method, std::optional<QByteArray> body,
    std::function<void(AccountReply)> done)
{
    // Unlike operation, this needs only a client, not a present session. An empty reply carries
    // the noSession failure.
    if (!m_collaborators.client) {
        done({ AccountFailure::noSession(path), {} });
        return;
    }
    const quint64 started = sessionEpoch();
    m_collaborators.client->request(
        path, method, std::move(body), [self = QPointer(this), started, done = std::move(done)](AccountReply reply) {
            if (!self)
                return;
            // A reply from an earlier session is replaced by a sessionChanged failure with an
            // empty reply, so callers never act on it.
            if (!self->sameSession(started)) {
                done({ AccountFailure::accessError(DesktopAccessError::sessionChanged), {} });
                return;
            }
            done(std::move(reply));
        });
}

void DesktopAccountService::operation(const QString& path, const QByteArray& method, const QByteArray& body,
    Finished done, std::function<void(AccountReply, Finished)> handle)
{
    // Without a session there is no account to change: that is what the
    // caller hears, not a session that changed meanwhile.
    if (!m_collaborators.client || !m_collaborators.client->session()) {
        done(AccountFailure::noSession(path));
        return;
    }
    const quint64 started = sessionEpoch();
    m_collaborators.client->request(path, method, body,
        [self = QPointer(this), started, done = std::move(done), handle = std::move(handle)](AccountReply reply) {
            if (!self)
                return;
            if (!self->sameSession(started)) {
                done(AccountFailure::accessError(DesktopAccessError::sessionChanged));
                return;
            }
            // `handle` gets done as its finisher and must call it once on each path; the replies
            // above show it does so after patching the snapshot.
            handle(std::move(reply), done);
        });
}

} // namespace kestravin
