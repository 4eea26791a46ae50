#pragma once

#include "app/models/AccountRecords.h"
#include "app/services/account/DesktopAccountService.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace kestravin {

class ConfigurationManager;

// The account service's sync and upload engine. A round downloads the
// account's state and applies it here (its settings into the configuration,
// its grants into the daemon); a local edit goes up after its short wait,
// is sent again with a growing wait after a failure on the way, and stays
// unsent across restarts in the configuration's standing, so that no
// download writes over it meanwhile. Every network result is checked
// against the session's epoch and the local edit counter before it touches
// state. It works through the account service's public face (its session,
// snapshot and signals) and the service's collaborators.
class AccountSyncEngine : public QObject {
    Q_OBJECT
public:
    // `collaborators` are the service's, read when used (the service is
    // attached after it is built).
    AccountSyncEngine(DesktopAccountService& account, const DesktopAccountService::Collaborators& collaborators);

    const AccountSaveState& saveState() const { return m_saveState; }
    const std::optional<qint64>& appliedRevision() const { return m_appliedRevision; }
    const QList<AccountGrant>& appliedGrants() const { return m_appliedGrants; }
    bool scheduleSynced() const;
    bool syncing() const { return m_syncing; }
    bool uploading() const { return m_saving; }

    // The one guarded entry of a sync: a round while one runs only asks for
    // one more round after it; `done` runs once no round runs any more.
    void syncNow();
    void syncNow(std::function<void()> done);
    // One download-and-apply round, without the guard.
    void syncOnce(std::function<void()> done);

    void localEditChanged();
    bool holdsDefaultsInPlaceOfSettings() const;
    void flushSave();
    bool unsentEdit() const;
    void finishOnboarding(std::function<void()> done);

    // This computer was linked anew: the account's settings are taken.
    void linked();
    // The account is gone (signed out, expired): nothing waits to go up.
    void clear();
    // The application quits: an unsent edit goes now.
    void sendBeforeQuit();
    // An unsent edit is on its way.
    bool sending() const;

private:
    struct Round {
        quint64 epoch = 0;
        quint64 localEpoch = 0;
    };
    Round round() const;
    // The one check after every wait: same session, no local edit, no upload
    // pending, running or queued.
    bool stillCurrent(const Round& round) const;
    bool sameSession(const Round& round) const;

    void setMessage(const QString& message);
    void setSaveState(AccountSaveState state);
    void cancelPendingSave();
    // Writes the snapshot's settings locally; the sentence of the failure, if any.
    std::optional<QString> apply(const DesktopAccountSnapshot& snapshot);
    // Hands the grants of the account's running focus to the daemon.
    void applyGrants(const DesktopAccountSnapshot& snapshot, std::function<void()> done);
    void save(BrowserSettings settings, qint64 revision, std::function<void(std::optional<AccountFailure>)> done);
    ConfigurationManager* configurationManager() const;
    // Records beside config.json where the local settings stand against the account.
    void setStanding(std::optional<qint64> revision, bool unsentEdit);
    void noteUnsentEdit();
    // A failure after which the same upload may succeed later.
    static bool retryable(const AccountFailure& failure);
    void retryUploadLater(bool unreachable);
    void cancelRetry();

    DesktopAccountService& m_account;
    const DesktopAccountService::Collaborators* m_collaborators;
    AccountSaveState m_saveState;
    std::optional<qint64> m_appliedRevision;
    QList<AccountGrant> m_appliedGrants;
    bool m_grantsReconciled = false;
    bool m_syncing = false;
    bool m_syncAgain = false;
    QList<std::function<void()>> m_syncWaiters;
    quint64 m_localEpoch = 0;
    quint64 m_saveGeneration = 0;
    bool m_savePending = false;
    bool m_saving = false;
    bool m_saveQueued = false;
    std::chrono::milliseconds m_retryDelay = DesktopAccountService::firstRetryDelay;
    quint64 m_retryGeneration = 0;
    bool m_retryWaiting = false;
    // The last upload failed because the service could not be reached: it
    // goes again as soon as a download gets through.
    bool m_unreachable = false;
    // The service refused the upload for what it holds: only a new edit
    // sends it again.
    bool m_uploadRefused = false;
};

} // namespace kestravin
