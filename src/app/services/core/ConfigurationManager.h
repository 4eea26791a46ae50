#pragma once

#include "app/models/Configuration.h"
#include "app/models/SiteCatalogEntry.h"
#include "app/models/WeekSchedule.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/services/core/AccountFocusProbe.h"
#include "contract/LocalTime.h"

#include <QObject>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace kestravin {

class BlockingService;
class ScheduleManager;

// Owns the user's Configuration while the application runs: loads
// config.json at start, publishes it, saves it atomically (pretty, sorted
// keys), re-applies an active block after the site list changed, and keeps
// the rule that during a focus sites and apps may be added but not removed.
class ConfigurationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lockNotice READ lockNotice NOTIFY lockNoticeChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
public:
    static const QString lockedNoticeText;
    static constexpr std::chrono::milliseconds refreshDelay { 600 };
    static constexpr std::chrono::milliseconds noticeDuration { 4000 };

    ConfigurationManager(QString dataFolder, BlockingService& blocking, const AccountFocusProbe& account, Clock& clock,
        Scheduler& scheduler, ZoneSource timeZone = {}, QObject* parent = nullptr);

    static ConfigurationManager& shared();
    static QString defaultDataFolder();

    // The removal lock also asks the schedule manager whether a manual
    // session runs; the two are created together.
    void setScheduleManager(ScheduleManager* scheduleManager) { m_scheduleManager = scheduleManager; }

    const Configuration& configuration() const { return m_configuration; }
    // Publishes the new value; the caller saves it.
    void setConfiguration(const Configuration& configuration);
    bool isFreshInstall() const { return m_isFreshInstall; }
    // The start-up clears it once it has seeded a fresh install, so that the
    // seeding runs at most once per process.
    void setFreshInstall(bool fresh) { m_isFreshInstall = fresh; }
    QString configPath() const { return m_configPath; }
    // Why config.json could not be read at start and how to mend it, as the
    // person reads it; empty when it could. While set, the file is never
    // overwritten, the defaults in memory are not the person's settings (no
    // schedule or block is handed to the daemon from them, nothing is
    // uploaded) and every edit is refused with this sentence.
    QString loadError() const { return m_loadError; }
    // What the person is told at start and on the settings window about the
    // settings file: the load error, or where an undecodable file was kept.
    QString startupNotice() const;
    // Where the config.json that could not be decoded at start was kept,
    // byte for byte, before the defaults took its place; empty otherwise.
    QString keptAsidePath() const { return m_keptAsidePath; }
    // The name `configPath` is kept aside under when it is set aside at
    // `at`: the UTC time to the second after ".corrupt-".
    static QString keptAsidePath(const QString& configPath, const QDateTime& at);
    // The settings are the defaults that replaced an undecodable file, at
    // this start or an earlier one, and the account's settings have not been
    // applied since: they are not the person's and are never uploaded as an
    // edit. A marker beside config.json keeps this across restarts.
    bool defaultsStandIn() const { return m_defaultsStandIn; }
    // The account's settings are in: the marker goes.
    void accountSettingsApplied();

    // Where config.json stands against the linked account: the account
    // revision it was made on, and whether it holds an edit of this computer
    // that has not reached the account yet. Kept in a file beside config.json
    // so that an edit made offline, or just before a quit, is neither lost
    // nor written over by an older download after a restart.
    struct AccountStanding {
        std::optional<qint64> revision;
        bool unsentEdit = false;
        bool operator==(const AccountStanding&) const = default;
    };
    const AccountStanding& accountStanding() const { return m_accountStanding; }
    // Writes the file (removes it for an empty standing); false when that failed.
    bool setAccountStanding(const AccountStanding& standing);
    QString accountStandingPath() const { return m_configPath + QStringLiteral(".account-sync"); }
    // The sentence that tells the person so, then on its own line the file.
    static QString keptAsideNotice(const QString& path);
    // Why a file that exists could not be read and how to mend it, then on
    // its own line the command that mends it or the file to act on.
    enum class ReadFailure { folder, permission, io, moveAside };
    static QString unreadableNotice(const QString& path, ReadFailure failure, const QString& detail = {});
    // One of the two notices taken apart: the sentences, and the path or the
    // shell command of its last line.
    struct NoticeParts {
        QString message;
        QString detail;
        bool detailIsCommand = false;
    };
    static NoticeParts noticeParts(const QString& notice);

    void saveConfiguration();
    void refreshBlockingIfActive();
    void refreshBlockingSoon();
    bool removalsLocked() const;
    void noteLocked();
    // Shows `notice` where a refused removal shows its notice, for as long.
    void noteRefused(const QString& notice);
    QString lockNotice() const { return m_lockNotice; }

    void removeSites(const QStringList& domains);
    void addSites(const QStringList& domains);
    void setBlocked(const SiteCatalogEntry& entry, bool blocked);
    void setBlocked(const BlockedApp& app, bool blocked);
    void resetSitesToDefaults();
    void setWeek(const WeekSchedule::Week& week);

Q_SIGNALS:
    void configurationChanged();
    void lockNoticeChanged();
    void loadErrorChanged();

private:
    void load();
    void loadAccountStanding();
    // Refuses an edit while the file could not be read; true when refused.
    bool refusedUnreadable();
    void failLoad(ReadFailure failure, const QString& detail);
    void setLockNotice(const QString& notice);

    BlockingService& m_blocking;
    const AccountFocusProbe& m_account;
    ScheduleManager* m_scheduleManager = nullptr;
    Clock& m_clock;
    Scheduler& m_scheduler;
    ZoneSource m_timeZone;

    Configuration m_configuration;
    bool m_isFreshInstall = false;
    QString m_dataFolder;
    QString m_configPath;
    QString m_loadError;
    QString m_keptAsidePath;
    QString m_standInMarkerPath;
    bool m_defaultsStandIn = false;
    AccountStanding m_accountStanding;
    std::unique_ptr<Timer> m_refreshWork;
    QString m_lockNotice;
    int m_noticeGeneration = 0;
};

} // namespace kestravin
