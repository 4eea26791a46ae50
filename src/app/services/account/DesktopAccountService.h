#pragma once

#include "app/models/AccountRecords.h"
#include "app/platform/Scheduler.h"
#include "app/services/account/AccountClient.h"
#include "app/services/account/DeviceLink.h"
#include "app/services/core/AccountFocusProbe.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QSettings;

namespace kestravin {

class AccountSyncEngine;
class BlockingService;
class Clock;
class ConfigurationManager;
class HelperConnection;
class ScheduleManager;
class Scheduler;

// The account service: the session, the device link, the account state and
// the account's focus and folgas; the sync that keeps this computer's sites
// and hours in step with the account is its `AccountSyncEngine`. Everything runs on the GUI thread; network results are
// checked against the epoch and the local edit counter before they touch state.
class DesktopAccountService : public QObject, public AccountFocusProbe {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds syncInterval { 10000 };
    static constexpr std::chrono::milliseconds saveDelay { 800 };
    // The waits before an upload that failed on the way or at the service is
    // sent again: the first, doubled after each failure up to the last.
    static constexpr std::chrono::milliseconds firstRetryDelay { 2000 };
    static constexpr std::chrono::milliseconds lastRetryDelay { 300000 };
    // How long a quit waits for an unsent edit to reach the account.
    static constexpr std::chrono::milliseconds quitWait { 2000 };
    static const QString syncedMessage;
    static const QString notOnboardedMessage;
    static const QString noSitesMessage;
    static const QString conflictMessage;
    static const QString folgaOfflineMessage;
    // The account's settings this computer cannot use: why (as the policy
    // words it) and what the person can do.
    static QString settingsRefusedMessage(const QString& reason, const QString& advice);
    // What the person is told when the keyring did not keep a renewed
    // session, and at the next start when it never could.
    static QString sessionNotKeptMessage(const QString& keyringError);
    static const QString relinkMessage;
    // The key of the defaults that remembers, until the next start, that the
    // session in the keyring is older than the one the account holds.
    static const QString sessionNotKeptKey;

    // What the service works with. The services of the blocking side are
    // reached through functions because they know this service themselves.
    struct Collaborators {
        AccountClient* client = nullptr;
        DeviceLink* link = nullptr;
        std::function<ConfigurationManager*()> configuration;
        std::function<BlockingService*()> blocking;
        std::function<ScheduleManager*()> schedule;
        std::function<HelperConnection*()> helper;
        Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
        std::function<QString()> systemTimeZone;
        // The application's defaults, where a session the keyring did not
        // keep is remembered for the next start; none keeps nothing.
        QSettings* defaults = nullptr;
    };

    // Without collaborators the service stays signed out and holds only what
    // setSnapshot gives it.
    explicit DesktopAccountService(QObject* parent = nullptr);
    void attach(Collaborators collaborators);

    static DesktopAccountService& shared();

    const std::optional<DesktopAccountSnapshot>& snapshot() const { return m_snapshot; }
    void setSnapshot(std::optional<DesktopAccountSnapshot> snapshot);
    std::optional<DesktopAccountSession> session() const;
    // Whether the stored session has been looked up, so that no session
    // really means none; without a keyring answer it is still open.
    SessionLookup sessionLookup() const;

    bool connecting() const { return m_collaborators.link && m_collaborators.link->connecting(); }
    QString code() const { return m_collaborators.link ? m_collaborators.link->code() : QString(); }
    QString message() const { return m_collaborators.link ? m_collaborators.link->message() : QString(); }
    // The last failed link; without a session, also why this computer must
    // be linked again when the keyring lost its session at an earlier run.
    std::optional<QString> connectError() const;
    const std::optional<QString>& focusError() const { return m_focusError; }
    const AccountSaveState& saveState() const;
    const std::optional<qint64>& appliedRevision() const;
    // The account grants the daemon applies now; empty while no focus runs.
    const QList<AccountGrant>& appliedGrants() const;
    // A snapshot is present and its revision is the one written locally; with
    // no snapshot, true only while nothing was applied.
    bool scheduleSynced() const;
    // A round or an upload is in flight.
    bool syncing() const;
    bool uploading() const;

    // Whether the account's focus runs at `nowMs` (milliseconds since 1970).
    static bool focusRuns(const std::optional<DesktopAccountSnapshot>& snapshot, double nowMs);
    // The same for the snapshot held now.
    bool accountFocusRuns(const QDateTime& now) const override;

    // Reads the stored session once, starts the 10 s sync (once, however
    // often it is called) and syncs now. While the keyring does not answer,
    // every tick of the sync asks it again.
    void start();
    // The one guarded entry of a sync: a round while one runs only asks for
    // one more round after it.
    void syncNow();
    // The same, with `done` run once no pass runs any more (at once without
    // a session).
    void syncNow(std::function<void()> done);
    // One download-and-apply round, without the guard.
    void syncOnce(std::function<void()> done);

    void connect();
    // Gives up a sign-in that waits for the browser's confirmation.
    void cancelConnect();
    void disconnect();
    // The same, with `done` run once the session is forgotten and the account
    // state cleared (at once without a device link).
    void disconnect(std::function<void()> done);
    // Opens the account's web page `url` with `open`, where the person signs
    // in with the passphrase: a plain http page on a loopback address only
    // while the service's user is seen listening there (as for every request
    // of the client), else nothing opens and the card says who listens.
    // Whether it opened.
    bool openAccountPage(const QUrl& url, const std::function<void(const QUrl&)>& open);

    // After every saved local edit of sites, apps or hours.
    void localEditChanged();
    // The configuration holds the defaults that replaced an unreadable file
    // and the account's settings have not been applied since.
    bool holdsDefaultsInPlaceOfSettings() const;
    void flushSave();
    // An edit of this computer's settings has not reached the account yet;
    // it survives a restart, and no download writes over it meanwhile.
    bool unsentEdit() const;
    // Before the application quits: a link under way is cancelled (its page
    // file removed, and the service told), an unsent edit is sent, and a
    // session the keyring did not keep is offered to it once more, waiting
    // at most `limit` for all of them. What does not make it goes at the
    // next start; a link the service did not hear of expires there.
    void settleBeforeQuit(std::chrono::milliseconds limit = quitWait);
    // Marks the account onboarded with the local settings, then syncs.
    void finishOnboarding(std::function<void()> done = {});

    // One authenticated call of the account API: `done` gets the body of a
    // 200 reply or the failure (no session: configuration; a sign-in or
    // sign-out meanwhile: sessionChanged). An empty `method` posts `body`, or
    // gets without one. Redirects are never followed: a 3xx is a failure
    // carrying its status.
    void request(const QString& path, const QByteArray& method, std::optional<QByteArray> body,
        std::function<void(AccountReply)> done);

    // Starts a focus of `minutes` on the account; failures land in focusError.
    void startFocusFromMenu(qint64 minutes);
    // Starts a focus of `minutes` on the account; `done` gets the failure, if
    // any. Nothing else changes.
    void startFocus(qint64 minutes, std::function<void(std::optional<AccountFailure>)> done);
    using Finished = std::function<void(std::optional<AccountFailure>)>;
    // Uses one folga; `done` gets the failure, if any.
    void useFolga(Finished done);
    // Claims the folga of a mission met today; the new balance replaces the snapshot's.
    void earnFolga(const AccountMission& mission, Finished done);
    // The folga history, oldest first as the account sends it; changes nothing.
    void folgaHistory(std::function<void(std::optional<AccountFailure>, QList<FolgaEntry>)> done);
    // Replaces the account's daily goals; the snapshot takes them on success.
    void saveMissions(const QList<AccountMission>& missions, Finished done);

Q_SIGNALS:
    void snapshotChanged();
    // Every local edit reported through localEditChanged, whether or not it
    // is uploaded.
    void localEdit();
    // Any of the published values other than the snapshot changed.
    void stateChanged();
    // A sentence the person hears once, outside any window: the keyring did
    // not keep the renewed session.
    void notice(const QString& text);
    // The person signed out on purpose (not a session that expired).
    void signedOut();

private:
    void loadSessionThenSync();

    // The client's session epoch now, and whether it is still the same
    // signed-in session.
    quint64 sessionEpoch() const;
    bool sameSession(quint64 epoch) const;

    void setMessage(const QString& message);
    void clearAccountState();
    // One authenticated call of an account operation: `handle` runs only while
    // the session that started it holds; otherwise `done` gets sessionChanged.
    void operation(const QString& path, const QByteArray& method, const QByteArray& body, Finished done,
        std::function<void(AccountReply, Finished)> handle);
    void sessionNotKept(const QString& error);
    void keepSessionLater();
    void keepSession(std::function<void()> done = {});

    Collaborators m_collaborators;
    std::optional<DesktopAccountSnapshot> m_snapshot;
    std::optional<QString> m_focusError;
    std::unique_ptr<class Timer> m_timer;
    // The sync and upload engine, a child of this service.
    AccountSyncEngine* m_sync = nullptr;
    bool m_missionsSaving = false;
    QList<std::pair<QList<AccountMission>, Finished>> m_missionsWaiting;
    // The keyring holds an older session than the one in use.
    std::optional<QString> m_sessionNotKept;
    bool m_sessionNotKeptTold = false;
    std::chrono::milliseconds m_keepDelay = firstRetryDelay;
    quint64 m_keepGeneration = 0;
    bool m_keeping = false;
    // Read at start: an earlier run could not keep its session.
    std::optional<QString> m_relinkReason;
};

} // namespace kestravin
