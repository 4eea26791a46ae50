// The account's sync and upload engine: the download-and-apply rounds (the
// account's settings into the configuration, its grants into the daemon) and
// the upload of local edits after their short wait.
#include "app/services/account/AccountSyncEngine.h"

#include "app/models/DesktopAccountPolicy.h"
#include "app/models/SiteGrantPolicy.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/services/analytics/ProductAnalytics.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"
#include "app/services/daemon/HelperConnection.h"

#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcSync, "com.kestravin.app.Account")

} // namespace

AccountSyncEngine::AccountSyncEngine(
    DesktopAccountService& account, const DesktopAccountService::Collaborators& collaborators)
    : QObject(&account), m_account(account), m_collaborators(&collaborators)
{
}

AccountSyncEngine::Round AccountSyncEngine::round() const
{
    return { m_collaborators->client ? m_collaborators->client->epoch() : 0, m_localEpoch };
}

bool AccountSyncEngine::sameSession(const Round& round) const
{
    return m_collaborators->client && m_collaborators->client->epoch() == round.epoch
        && m_collaborators->client->session().has_value();
}

bool AccountSyncEngine::stillCurrent(const Round& round) const
{
    return sameSession(round) && m_localEpoch == round.localEpoch && !m_savePending && !m_saving && !m_saveQueued;
}

void AccountSyncEngine::setMessage(const QString& message)
{
    if (m_collaborators->link)
        m_collaborators->link->setMessage(message);
}

void AccountSyncEngine::setSaveState(AccountSaveState state)
{
    if (m_saveState != state) {
        m_saveState = std::move(state);
        Q_EMIT m_account.stateChanged();
    }
}

bool AccountSyncEngine::scheduleSynced() const
{
    if (!m_account.snapshot())
        return !m_appliedRevision.has_value();
    return m_appliedRevision == m_account.snapshot()->revision;
}

void AccountSyncEngine::linked()
{
    m_appliedRevision.reset();
    // A new link takes the account's settings as it always did.
    setStanding(std::nullopt, false);
}

void AccountSyncEngine::clear()
{
    m_appliedRevision.reset();
    cancelPendingSave();
    m_saveQueued = false;
    // Without an account nothing waits to go up to one; the local settings
    // stay as they are.
    setStanding(std::nullopt, false);
    cancelRetry();
    m_retryDelay = DesktopAccountService::firstRetryDelay;
    setSaveState(AccountSaveState::idle());
}

void AccountSyncEngine::sendBeforeQuit()
{
    if (m_account.session() && unsentEdit() && !holdsDefaultsInPlaceOfSettings() && !m_uploadRefused) {
        // The short wait after an edit is cut short: the edit goes now.
        cancelPendingSave();
        cancelRetry();
        if (m_saving)
            m_saveQueued = true;
        else
            flushSave();
    }
}

bool AccountSyncEngine::sending() const
{
    return unsentEdit() && (m_saving || m_syncing || m_saveQueued);
}

void AccountSyncEngine::syncNow()
{
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    if (!m_account.session())
        return;
    m_syncing = true;
    syncOnce([self = QPointer(this)] {
        if (!self)
            return;
        self->m_syncing = false;
        if (std::exchange(self->m_syncAgain, false) && self->m_account.session()) {
            self->syncNow();
            return;
        }
        for (const auto& waiter : std::exchange(self->m_syncWaiters, {}))
            waiter();
    });
}

void AccountSyncEngine::syncNow(std::function<void()> done)
{
    if (!m_syncing && !m_account.session()) {
        done();
        return;
    }
    m_syncWaiters.append(std::move(done));
    syncNow();
}

void AccountSyncEngine::syncOnce(std::function<void()> done)
{
    if (!m_account.session()) {
        done();
        return;
    }
    const Round started = round();
    m_collaborators->client->request(u"/api/bootstrap"_s, "GET"_ba, std::nullopt,
        [self = QPointer(this), started, done = std::move(done)](AccountReply reply) {
            if (!self)
                return;
            // A sign-in or sign-out meanwhile: this round has nothing to say.
            if (!self->sameSession(started)) {
                done();
                return;
            }
            AccountFailure failed;
            const auto snapshot = reply.failure ? std::nullopt : reply.decode<DesktopAccountSnapshot>(failed);
            if (!snapshot) {
                const QString text = reply.failure ? reply.failure->text : failed.text;
                self->setMessage(text);
                // An edit made offline since the start has nothing to go
                // up against yet: the person sees that it has not gone.
                if (!self->m_account.snapshot() && self->unsentEdit() && !self->m_savePending && !self->m_saving)
                    self->setSaveState(AccountSaveState::failed(text));
                done();
                return;
            }
            if (!self->stillCurrent(started)) {
                done();
                return;
            }
            self->m_account.setSnapshot(*snapshot);
            ProductAnalytics::linkAccount();
            if (self->unsentEdit()) {
                // This computer's edit is newer than any download: it is
                // never written over, and goes up on the revision it was
                // made on. A service that answers again takes it at once;
                // after a failure at the service it waits for its turn.
                if (!snapshot->settings.onboarded) {
                    // Before onboarding, edits stay on this computer.
                    self->setStanding(self->configurationManager()->accountStanding().revision, false);
                    self->setMessage(DesktopAccountService::notOnboardedMessage);
                } else if (!self->m_uploadRefused && (!self->m_retryWaiting || self->m_unreachable)) {
                    self->cancelRetry();
                    self->flushSave();
                }
                self->applyGrants(*snapshot, std::move(done));
                return;
            }
            if (!snapshot->settings.onboarded) {
                self->setMessage(DesktopAccountService::notOnboardedMessage);
            } else if (self->m_appliedRevision == snapshot->revision) {
                self->setMessage(DesktopAccountService::syncedMessage);
            } else if (const auto error = self->apply(*snapshot)) {
                self->setMessage(*error);
                done();
                return;
            } else {
                self->setMessage(DesktopAccountService::syncedMessage);
            }
            self->applyGrants(*snapshot, std::move(done));
        });
}

std::optional<QString> AccountSyncEngine::apply(const DesktopAccountSnapshot& snapshot)
{
    ConfigurationManager* configuration = m_collaborators->configuration ? m_collaborators->configuration() : nullptr;
    if (!configuration)
        return describe(DesktopAccessError::configuration);
    if (!configuration->loadError().isEmpty())
        return configuration->loadError();
    const auto received = DesktopAccountPolicy::configuration(snapshot.settings, configuration->configuration());
    if (!received.configuration) {
        qCWarning(lcSync) << "account settings refused:" << received.reason;
        return DesktopAccountService::settingsRefusedMessage(received.reason, received.advice);
    }
    configuration->setConfiguration(*received.configuration);
    configuration->saveConfiguration();
    configuration->accountSettingsApplied();
    // A block in force keeps its schedule until it ends, as every other
    // schedule change does: the schedule manager alone decides when the
    // daemon gets it.
    BlockingService* blocking = m_collaborators->blocking ? m_collaborators->blocking() : nullptr;
    ScheduleManager* schedule = m_collaborators->schedule ? m_collaborators->schedule() : nullptr;
    if (schedule) {
        schedule->requestScheduleSync(configuration->configuration());
    } else if (blocking && !blocking->isBlocking()) {
        blocking->syncScheduleToHelper(configuration->configuration());
    }
    m_appliedRevision = snapshot.revision;
    setStanding(snapshot.revision, false);
    Q_EMIT m_account.stateChanged();
    return std::nullopt;
}

void AccountSyncEngine::applyGrants(const DesktopAccountSnapshot& snapshot, std::function<void()> done)
{
    ConfigurationManager* configuration = m_collaborators->configuration ? m_collaborators->configuration() : nullptr;
    HelperConnection* helper = m_collaborators->helper ? m_collaborators->helper() : nullptr;
    // Grants are stated against the daemon's schedule; defaults standing in
    // for an unreadable settings file are not it.
    if (!configuration || !helper || !configuration->loadError().isEmpty()) {
        done();
        return;
    }
    // While a block holds a change back the daemon still enforces the
    // schedule it was handed last: the grants are stated against that one,
    // or the daemon would refuse them until the block ends.
    ScheduleManager* schedule = m_collaborators->schedule ? m_collaborators->schedule() : nullptr;
    const HelperScheduleConfig current = configuration->configuration().helperScheduleConfig();
    const HelperScheduleConfig expected = schedule ? schedule->scheduleInForce(current) : current;
    SiteGrantPolicy::HelperSet set;
    if (snapshot.focus.enabled) {
        set = SiteGrantPolicy::helperSet(snapshot.grants.value_or(QList<AccountGrant>()), snapshot.focus.id,
            expected.blockedSites, m_collaborators->clock->now());
    }
    if (set.grants.isEmpty() && m_appliedGrants.isEmpty() && m_grantsReconciled) {
        done();
        return;
    }
    helper->setSiteAccess(set.grants, expected,
        [self = QPointer(this), applied = set.applied, done = std::move(done)](bool success, const QString& message) {
            if (!self)
                return;
            if (success) {
                self->m_appliedGrants = applied;
                self->m_grantsReconciled = true;
            } else {
                qCWarning(lcSync) << "site grants not applied:" << message;
                self->m_appliedGrants.clear();
                self->m_grantsReconciled = false;
            }
            Q_EMIT self->m_account.stateChanged();
            done();
        });
}

void AccountSyncEngine::cancelPendingSave()
{
    ++m_saveGeneration;
    m_savePending = false;
}

ConfigurationManager* AccountSyncEngine::configurationManager() const
{
    return m_collaborators->configuration ? m_collaborators->configuration() : nullptr;
}

bool AccountSyncEngine::unsentEdit() const
{
    ConfigurationManager* configuration = configurationManager();
    return configuration && configuration->accountStanding().unsentEdit;
}

void AccountSyncEngine::setStanding(std::optional<qint64> revision, bool unsentEdit)
{
    if (ConfigurationManager* configuration = configurationManager())
        configuration->setAccountStanding({ revision, unsentEdit });
}

void AccountSyncEngine::noteUnsentEdit()
{
    ConfigurationManager* configuration = configurationManager();
    if (!configuration || configuration->accountStanding().unsentEdit)
        return; // the first unsent edit named the revision the rest build on
    // The revision the edit was made on: the account's as downloaded in this
    // run, or, offline since the start, the one the local settings stand on.
    const std::optional<qint64> revision = m_account.snapshot() ? std::optional<qint64>(m_account.snapshot()->revision)
                                                                : configuration->accountStanding().revision;
    setStanding(revision, true);
}

bool AccountSyncEngine::retryable(const AccountFailure& failure)
{
    switch (failure.kind) {
    case AccountFailure::Kind::access:
        return failure.access == DesktopAccessError::unavailable;
    case AccountFailure::Kind::decode:
        return true;
    case AccountFailure::Kind::http:
        return failure.status >= 500 || failure.status == 408 || failure.status == 429;
    }
    return false;
}

void AccountSyncEngine::retryUploadLater(bool unreachable)
{
    m_unreachable = unreachable;
    const auto delay = m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, DesktopAccountService::lastRetryDelay);
    const quint64 generation = ++m_retryGeneration;
    m_retryWaiting = true;
    m_collaborators->scheduler->runLater(delay, this, [this, generation] {
        if (generation != m_retryGeneration)
            return;
        m_retryWaiting = false;
        if (unsentEdit() && !m_savePending)
            flushSave();
    });
}

void AccountSyncEngine::cancelRetry()
{
    ++m_retryGeneration;
    m_retryWaiting = false;
}

bool AccountSyncEngine::holdsDefaultsInPlaceOfSettings() const
{
    // The settings file could not be read, or could not be decoded at this
    // start or an earlier one, and the defaults stand in for it: until the
    // account's own settings have been applied here they must not replace
    // the account's sites and hours.
    ConfigurationManager* configuration = configurationManager();
    return configuration
        && (!configuration->loadError().isEmpty() || (configuration->defaultsStandIn() && !m_appliedRevision));
}

void AccountSyncEngine::localEditChanged()
{
    Q_EMIT m_account.localEdit();
    if (!m_account.session() || (m_account.snapshot() && !m_account.snapshot()->settings.onboarded))
        return;
    if (holdsDefaultsInPlaceOfSettings()) {
        qCInfo(lcSync) << "local edit kept here: the account's settings have not been applied since the settings "
                          "file was replaced";
        return;
    }
    if (!m_account.snapshot()) {
        // Offline since the start, the edit is kept for the account when the
        // local settings stand on a revision of it. A computer that never
        // had the account's settings (just linked) takes them first.
        ConfigurationManager* configuration = configurationManager();
        if (!configuration || (!configuration->accountStanding().revision && !unsentEdit()))
            return;
    }
    ++m_localEpoch;
    m_uploadRefused = false;
    noteUnsentEdit();
    cancelPendingSave();
    m_savePending = true;
    setSaveState(AccountSaveState::saving());
    const quint64 generation = m_saveGeneration;
    m_collaborators->scheduler->runLater(DesktopAccountService::saveDelay, this, [this, generation] {
        if (generation != m_saveGeneration || !m_savePending)
            return;
        m_savePending = false;
        flushSave();
    });
}

void AccountSyncEngine::flushSave()
{
    if (m_saving) {
        m_saveQueued = true;
        return;
    }
    ConfigurationManager* configuration = configurationManager();
    if (!m_account.session() || !configuration || holdsDefaultsInPlaceOfSettings()) {
        setSaveState(AccountSaveState::idle());
        return;
    }
    if (!m_account.snapshot()) {
        // What the account holds is not known yet: a download comes first,
        // and an unsent edit goes up as soon as it is in.
        if (unsentEdit())
            syncNow();
        else
            setSaveState(AccountSaveState::idle());
        return;
    }
    if (!m_account.snapshot()->settings.onboarded) {
        setSaveState(AccountSaveState::idle());
        return;
    }
    BrowserSettings settings = DesktopAccountPolicy::settings(
        configuration->configuration(), m_account.snapshot()->settings, false, m_collaborators->systemTimeZone());
    if (settings.platforms.isEmpty() && settings.sites.value_or(QStringList()).isEmpty()) {
        setSaveState(AccountSaveState::failed(DesktopAccountService::noSitesMessage));
        return;
    }
    const auto standing = configuration->accountStanding();
    const qint64 revision
        = standing.unsentEdit && standing.revision ? *standing.revision : m_account.snapshot()->revision;
    m_saving = true;
    const Round started = round();
    save(std::move(settings), revision, [self = QPointer(this), started](std::optional<AccountFailure> failure) {
        if (!self)
            return;
        self->m_saving = false;
        // After a sign-out the upload state was reset; a late result stays out of it.
        if (!self->sameSession(started))
            return;
        if (failure) {
            self->setSaveState(AccountSaveState::failed(failure->text));
            const bool again = retryable(*failure);
            // Refused for what it holds: only a new edit sends it again.
            self->m_uploadRefused = !again && !failure->isHttp(409);
            if (again && self->unsentEdit())
                self->retryUploadLater(failure->isAccess(DesktopAccessError::unavailable));
        } else {
            self->m_retryDelay = DesktopAccountService::firstRetryDelay;
            self->m_unreachable = false;
            self->m_uploadRefused = false;
            self->cancelRetry();
            self->setSaveState(self->m_savePending ? AccountSaveState::saving() : AccountSaveState::saved());
        }
        if (std::exchange(self->m_saveQueued, false))
            self->flushSave();
    });
}

void AccountSyncEngine::save(
    BrowserSettings settings, qint64 revision, std::function<void(std::optional<AccountFailure>)> done)
{
    const SettingsUpdate update { settings, revision };
    const quint64 builtAt = m_localEpoch;
    const Round started = round();
    m_collaborators->client->request(u"/api/settings"_s, "PUT"_ba, AccountBodies::settingsUpdate(update),
        [self = QPointer(this), settings, builtAt, started, done = std::move(done)](AccountReply reply) mutable {
            if (!self)
                return;
            if (!self->sameSession(started)) {
                done(AccountFailure::accessError(DesktopAccessError::sessionChanged));
                return;
            }
            if (reply.failure && reply.failure->isHttp(409)) {
                // The account changed elsewhere since the edit was made: its
                // newer settings win, and the person is told.
                ++self->m_localEpoch;
                self->cancelPendingSave();
                self->cancelRetry();
                self->m_saveQueued = false;
                if (ConfigurationManager* configuration = self->configurationManager())
                    self->setStanding(configuration->accountStanding().revision, false);
                self->m_collaborators->client->request(u"/api/bootstrap"_s, "GET"_ba, std::nullopt,
                    [self, started, done = std::move(done)](AccountReply latest) {
                        if (!self)
                            return;
                        AccountFailure failed;
                        if (self->sameSession(started) && latest.ok()) {
                            if (const auto snapshot = latest.decode<DesktopAccountSnapshot>(failed)) {
                                self->m_account.setSnapshot(*snapshot);
                                if (const auto error = self->apply(*snapshot))
                                    self->setMessage(*error);
                            }
                        }
                        AccountFailure conflict = AccountFailure::httpError(409, {});
                        conflict.text = DesktopAccountService::conflictMessage;
                        done(conflict);
                    });
                return;
            }
            if (reply.failure) {
                done(reply.failure);
                return;
            }
            AccountFailure failed;
            const auto saved = reply.decode<SavedSettings>(failed);
            if (!saved) {
                done(failed);
                return;
            }
            ++self->m_localEpoch;
            // An edit made while this upload ran is still unsent, now on top
            // of what this one put on the account.
            const bool editedSince = builtAt + 1 != self->m_localEpoch;
            self->setStanding(saved->revision, editedSince && self->unsentEdit());
            if (self->m_account.snapshot()) {
                // The account now holds what was sent; unless the person
                // edited again meanwhile, that is also what is written here,
                // so the next round does not write it back.
                DesktopAccountSnapshot snapshot = *self->m_account.snapshot();
                snapshot.settings = settings;
                snapshot.revision = saved->revision;
                if (!editedSince && self->m_appliedRevision)
                    self->m_appliedRevision = saved->revision;
                self->m_account.setSnapshot(snapshot);
            }
            done(std::nullopt);
        });
}

void AccountSyncEngine::finishOnboarding(std::function<void()> done)
{
    const auto finish = [done] {
        if (done)
            done();
    };
    ConfigurationManager* configuration = configurationManager();
    if (!m_account.session() || !configuration || !configuration->loadError().isEmpty()) {
        finish();
        return;
    }
    if (!m_account.snapshot()) {
        // Nothing to start from yet: fetch the account first.
        syncOnce([self = QPointer(this), finish] {
            if (self && self->m_account.snapshot())
                self->finishOnboarding(finish);
            else
                finish();
        });
        return;
    }
    BrowserSettings settings = DesktopAccountPolicy::settings(
        configuration->configuration(), m_account.snapshot()->settings, true, m_collaborators->systemTimeZone());
    setSaveState(AccountSaveState::saving());
    m_saving = true;
    const Round started = round();
    save(std::move(settings), m_account.snapshot()->revision,
        [self = QPointer(this), started, finish](std::optional<AccountFailure> failure) {
            if (!self)
                return;
            self->m_saving = false;
            if (self->sameSession(started))
                self->setSaveState(failure ? AccountSaveState::failed(failure->text) : AccountSaveState::saved());
            // An upload asked for meanwhile waited for this one: it goes
            // now, or every later download would be dropped for good.
            if (std::exchange(self->m_saveQueued, false) && self->sameSession(started))
                self->flushSave();
            self->syncNow();
            finish();
        });
}

} // namespace kestravin
