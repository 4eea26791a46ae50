#pragma once

#include "AccountRequests.h"
#include "DecideRules.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <stdexcept>

// The account's state in one SQLite file (write-ahead log): the person, the
// linked devices and their sessions, device links in progress, settings with
// their revision, goals, focus sessions, folgas, decisions and grants. Every
// change runs in one transaction, so a failure leaves nothing half written.
// Tokens and link secrets are kept only as SHA-256 digests, the passphrase
// only as an Argon2id hash (libsodium, moderate limits).
// Instants are Unix milliseconds from the caller's clock.
namespace kestravin {

class AccountStore {
public:
    // Lifetimes and amounts of the account.
    static constexpr qint64 accessLifetimeMs = 60 * 60 * 1000;
    static constexpr qint64 refreshLifetimeMs = 90LL * 24 * 60 * 60 * 1000;
    static constexpr qint64 linkLifetimeMs = 10 * 60 * 1000;
    // Links begun in the last 20 minutes (their life and the ten minutes a
    // link is kept after it, whatever became of it: waiting, cancelled,
    // collected); past it no link begins. One network (an address prefix)
    // may hold `pendingLinksPerPrefix` of them, and the networks of other
    // computers together all but `roomForThisComputer`, which stay for the
    // computer the service runs on, where the service's own user goes first
    // (held by its own `pendingLinksPerPrefix` alone); when that share is
    // full, the network holding the most gives up a row to one that holds
    // fewer, one that waits for nothing first. A link
    // begun with the setup code or by a linked computer is the owner's and
    // is bounded only by twice `pendingLinksMaximum` in all.
    static constexpr int pendingLinksMaximum = 50;
    static constexpr int pendingLinksPerPrefix = 10;
    static constexpr int roomForThisComputer = 10;
    // How long the account page tells of a session ended for a reused
    // refresh token.
    static constexpr qint64 reuseNoticeMs = 30LL * 24 * 60 * 60 * 1000;
    static constexpr qint64 folgaMinutes = 15;
    static constexpr qint64 refreshReplayMs = 60 * 1000;
    static constexpr int refreshDigestsKept = 16;

    // A failed statement; the transaction around it rolls back.
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Session {
        QString accessToken;
        QString refreshToken;
        qint64 expiresAt = 0;
        QJsonObject toJson() const;
    };

    struct Caller {
        qint64 sessionId = 0;
        qint64 deviceId = 0;
    };

    // `code` empty: too many links wait already, from everywhere or (with
    // `prefixFull`) from the network of the one who asked.
    // `pageKey`: for a link begun with the setup code, the key that opens its
    // page without the code (the application hands it to the browser).
    struct LinkStart {
        QString code;
        QString secret;
        QString pageKey;
        qint64 expiresAt = 0;
        bool prefixFull = false;
    };

    // A link that waits for its confirmation page.
    struct PendingLink {
        QString code;
        QString formToken;
        qint64 expiresAt = 0;
        // Begun with the setup code: it may create the account (or choose
        // the first passphrase) without the code on its page, when the page
        // was opened with its key.
        bool mayCreate = false;
        QString pageKeyDigest;
    };

    struct PollResult {
        enum class Status { unknown, pending, expired, cancelled, connected };
        Status status = Status::unknown;
        std::optional<Session> session;
    };

    // How a confirmation ended. `detailsNeeded`: the form misses or breaks a
    // rule for the name, e-mail or passphrase (the problem says which);
    // `wrongPassphrase`: the e-mail and passphrase are not the account's;
    // `passphraseOnlyHere`: the account has no passphrase yet, and one may be
    // chosen only from this computer; `setupCodeNeeded`: creating the account
    // or choosing its first passphrase takes the setup code, and the form's
    // is missing or wrong.
    enum class ConfirmResult {
        confirmed,
        cancelled,
        unknown,
        badToken,
        detailsNeeded,
        wrongPassphrase,
        passphraseOnlyHere,
        setupCodeNeeded
    };
    struct Confirmation {
        ConfirmResult result = ConfirmResult::unknown;
        QString problem;
    };

    struct Device {
        qint64 id = 0;
        QString label;
        qint64 linkedAt = 0;
        qint64 lastSeen = 0;
    };

    // A session ended because a refresh token it had replaced came back.
    struct ReuseEnding {
        QString deviceLabel;
        qint64 at = 0;
    };

    struct Person {
        QString id;
        QString name;
        QString email;
        bool hasPassphrase = false;
    };

    enum class SaveResult { saved, stale, tooLarge };

    enum class FolgaResult { done, noneAvailable, alreadyActive, alreadyEarned, unknownMission };

    // The outcome of a decide request: a reply, or a refusal of the request.
    struct DecideOutcome {
        std::optional<QJsonObject> reply;
        int status = 200;
        QString error;
    };

    // The work of one passphrase hash: libsodium's moderate limits, or its
    // least, for tests that link many computers.
    struct PassphraseCost {
        quint64 operations = 0;
        size_t memory = 0;
        static PassphraseCost moderate();
        static PassphraseCost least();
    };

    // The slow part of a sign-in or a confirmation: the passphrase checked
    // against the account's hash, or hashed to be kept. It reads no database,
    // so it may run on another thread than the store's.
    struct PassphraseCheck {
        QString passphrase;
        // The account's hash at the time; empty: hash the passphrase instead.
        QString stored;
        PassphraseCost cost;
        bool matches = false;
        // Empty when the passphrase was not hashed, or hashing failed.
        QString hash;
        // A passphrase to take the place of `passphrase`: hashed into `hash`
        // once `passphrase` matches.
        QString replacement;
        void run();
    };

    explicit AccountStore(QString connectionName = QStringLiteral("kestravin-account"));
    void setPassphraseCost(PassphraseCost cost) { m_passphraseCost = cost; }
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Opens (creating when needed) the database file, and purges what has
    // expired. While the account has no owner yet, or no passphrase, it also
    // makes the setup code and writes it beside the database, in the file
    // "setup-code" (0600).
    bool open(const QString& path, QString* error);

    // The one-time code that creating the account, or choosing the first
    // passphrase of an account from before passphrases, takes; empty once
    // it has been used (or when the account needs none).
    const QString& setupCode() const { return m_setupCode; }
    // Whether the account needs the setup code and `given` is not it.
    bool setupCodeRefused(const QString& given);
    // Whether the account needs the setup code and `given` is it.
    bool setupCodeMatches(const QString& given);
    QString setupCodeFile() const;

    // Removes expired links, sessions that have ended, and devices left
    // without a session.
    void purge(qint64 now);

    // Sessions. A refresh token works once: the session keeps the digests of
    // the last `refreshDigestsKept` it replaced, and a second use of any of
    // them ends the session. Only the token replaced last, used again within
    // `refreshReplayMs` from the same `network` (ClientPrefix) while nothing
    // has used the pair that replaced it (no call with its access token, no
    // refresh with its refresh token), is a reply that was lost: it gets the
    // same new pair again. Once the pair is in use, or from elsewhere, it is
    // a copy like any other.
    std::optional<Caller> authenticate(const QString& accessToken, qint64 now);
    std::optional<Session> refresh(const QString& refreshToken, qint64 now, const QString& network = {});
    void revoke(qint64 sessionId);
    // Ends the sessions of one linked computer; false when it had none.
    bool disconnectDevice(qint64 deviceId, qint64 now);
    // Ends every computer's session, and cancels every link not yet
    // collected, so that none outlives the reset.
    void disconnectAll();
    // The check of the current passphrase, with `replacement` to be hashed.
    PassphraseCheck passphraseChange(const QString& current, const QString& replacement);
    // Keeps the new passphrase of `check` (which has run and matched against
    // the hash the account still has), ends every computer's session and
    // cancels every link not yet collected.
    bool changePassphrase(const PassphraseCheck& check);

    // Device link.
    // `prefix`: the network of the one who asks (ClientPrefix; on this
    // computer, each user is one: thisComputerUser). `owner`: the
    // request proved to be the owner's (the setup code, a linked computer),
    // so no bound of strangers applies; `mayCreate`: it gave the setup code.
    LinkStart beginLink(qint64 now, const QString& prefix, bool owner = false, bool mayCreate = false);
    PollResult poll(const QString& secret, qint64 now, const QString& timezone);
    // Cancels the link of `secret` that has not handed out its session yet,
    // waiting, confirmed, expired or cancelled already: its code confirms
    // nothing more and its poll answers `cancelled`. The row stays and
    // counts until it is purged. False when the secret names no such link.
    bool cancelLink(const QString& secret);
    std::optional<PendingLink> pendingLink(const QString& code, qint64 now);
    // Whether `token` is the form token of `link`, compared in constant time.
    static bool formTokenMatches(const PendingLink& link, const QString& token);
    // Whether `key` is the page key of `link`, which was begun with the
    // setup code: the page opened with it needs no setup code.
    static bool pageKeyMatches(const PendingLink& link, const QString& key);
    // What checking `passphrase` against the account takes, as it stands now.
    PassphraseCheck passphraseCheck(const QString& passphrase);
    // `local`: the form came from this computer (a loopback address).
    // `check` has run for the form's passphrase; a check made for another
    // state of the account than the present one is refused.
    Confirmation answerLink(
        const AccountRequests::LinkForm& form, qint64 now, bool local, const PassphraseCheck& check);
    // The same, with the check run here.
    Confirmation answerLink(const AccountRequests::LinkForm& form, qint64 now, bool local);
    // Whether `email` and the passphrase of `check`, which has run, are the
    // account's.
    bool signIn(const QString& email, const PassphraseCheck& check);

    // The account.
    std::optional<Person> person();
    QList<Device> devices(qint64 now);
    // The sessions ended for a reused refresh token in the last 30 days,
    // newest first.
    QList<ReuseEnding> reuseEndings(qint64 now);
    QByteArray bootstrap(qint64 now, const QTimeZone& zone);
    QString settingsTimezone();
    // The snapshot every client reads may hold this much; settings that would
    // make it larger are not kept (tooLarge), as no client could read them.
    static constexpr qsizetype maximumSnapshot = 64000;
    // Saves on the current revision; `now` and `zone` build the snapshot whose
    // size is checked.
    std::pair<SaveResult, qint64> saveSettings(
        const AccountRequests::SettingsUpdate& update, qint64 now, const QTimeZone& zone);
    void saveMissions(const QList<AccountMission>& missions);

    // Focus. The account's focus runs while a focus started by hand runs and
    // while the settings are enabled and their weekly hours, read in their
    // zone, hold. Stopping ends only the focus started by hand.
    QJsonObject startFocus(qint64 minutes, qint64 now);
    QJsonObject stopFocus(qint64 now);
    QJsonObject focus(qint64 now);

    // Folgas.
    std::pair<FolgaResult, QJsonObject> useFolga(qint64 now, const QTimeZone& zone);
    std::pair<FolgaResult, QJsonObject> earnFolga(const AccountMission& mission, qint64 now, const QTimeZone& zone);
    QJsonArray folgaHistory(qint64 now);

    // Exceptions during a focus.
    DecideOutcome decide(const AccountRequests::Decide& request, qint64 now);

private:
    struct RunningFocus {
        QString id;
        qint64 endsAt = 0;
        // "account" for a focus started by hand, "schedule" for the weekly hours.
        QString source;
    };

    // The account's focus at `now`: a focus started by hand, the occurrence
    // of the weekly hours that holds, or of both the one that ends later.
    std::optional<RunningFocus> runningFocus(qint64 now);
    std::optional<RunningFocus> manualFocus(qint64 now);
    std::optional<RunningFocus> scheduledFocus(qint64 now);
    static std::optional<RunningFocus> laterOf(
        const std::optional<RunningFocus>& manual, const std::optional<RunningFocus>& scheduled);
    static QJsonObject focusJson(const std::optional<RunningFocus>& running);
    QJsonObject folga(qint64 now, const QTimeZone& zone);
    Session issueSession(qint64 deviceId, qint64 now);
    // Runs `work` in one transaction: all of it or nothing.
    void transaction(const std::function<void()>& work);

    // Cancels every link not yet collected, inside a transaction.
    void cancelLinks();
    // Inside beginLink's transaction: takes a link of the network of
    // strangers that holds the most, when it holds more than `held` (one
    // that waits for nothing first, else the oldest); false when none is
    // taken.
    bool evictFor(qint64 held, qint64 now);
    // The setup code is spent: it and its file go.
    void spendSetupCode();

    // The pair each refresh of the last `refreshReplayMs` handed out, by the
    // digest of the token it replaced, for a retry whose reply was lost,
    // from the network that asked; it goes once the pair is used. Kept in
    // memory only: a restart forgets them.
    struct Replay {
        qint64 sessionId = 0;
        Session session;
        qint64 until = 0;
        QString network;
    };
    QHash<QString, Replay> m_replays;

    QString m_connection;
    QSqlDatabase m_db;
    QString m_setupCode;
    QString m_setupFile;
    PassphraseCost m_passphraseCost = PassphraseCost::moderate();
};

} // namespace kestravin
