/*
 * Loads, keeps and saves the user's configuration file in the data folder, and guards edits
 * against two conditions: a file that could not be read at start, which refuses every edit and
 * blocks every save, and a running focus, which refuses removals only. The constructor runs load
 * once; a file that does not decode is renamed aside and replaced by defaults, with a marker file
 * saying the defaults stand in until accountSettingsApplied. Edits copy the configuration, change
 * the copy, pass it to setConfiguration, then save; site edits also schedule a re-send of the list
 * to BlockingService. A small account-standing file is read and written alongside.
 */
#include "app/services/core/ConfigurationManager.h"

#include "app/models/AppBlockPolicy.h"
#include "app/models/SiteCatalog.h"
#include "app/platform/PrivateFolder.h"
#include "app/platform/SharedInstance.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ScheduleManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcConfiguration, "com.kestravin.app.ConfigurationManager")

} // namespace

// Shown by noteLocked whenever a removal is refused because removalsLocked holds.
const QString ConfigurationManager::lockedNoticeText
    = u"Durante o foco, dá para acrescentar, não tirar. Mude depois que ele terminar."_s;

ConfigurationManager::ConfigurationManager(QString dataFolder, BlockingService& blocking,
    const AccountFocusProbe& account, Clock& clock, Scheduler& scheduler, ZoneSource timeZone, QObject* parent)
    : QObject(parent),
      m_blocking(blocking),
      m_account(account),
      m_clock(clock),
      m_scheduler(scheduler),
      m_timeZone(std::move(timeZone)),
      m_dataFolder(std::move(dataFolder))
{
    // Loading here means the file's state (fresh, decoded, kept aside or unreadable) is settled
    // before any caller can edit.
    load();
}

ConfigurationManager& ConfigurationManager::shared()
{
    return SharedInstance<ConfigurationManager>::get();
}

QString ConfigurationManager::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Kestravin"_s;
}

void ConfigurationManager::load()
{
    PrivateFolder::make(m_dataFolder);
    m_configPath = m_dataFolder + u"/config.json"_s;
    m_standInMarkerPath = m_configPath + u".defaults-stand-in"_s;
    // A marker left by an earlier run keeps the defaults flagged as standing in across restarts,
    // until accountSettingsApplied deletes it.
    m_defaultsStandIn = QFile::exists(m_standInMarkerPath);
    // Defaults are set before any early return, so a missing, unreadable or undecodable file still
    // leaves a usable configuration in memory.
    m_configuration = Configuration::defaultConfig();
    loadAccountStanding();

    QFile file(m_configPath);
    if (!file.exists()) {
        // A fresh install writes the defaults at once, so the next start finds a file.
        m_isFreshInstall = true;
        saveConfiguration();
        return;
    }
    // Unreadable is not empty: the user's file stays as it is, and nothing
    // is saved over it while the application runs.
    if (QFileInfo(m_configPath).isDir()) {
        failLoad(ReadFailure::folder, u"is a folder"_s);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // When the file cannot be opened, QFileInfo decides the kind: readable means a disk error,
        // otherwise a permission failure, which gets the chown/chmod command in the notice.
        failLoad(QFileInfo(m_configPath).isReadable() ? ReadFailure::io : ReadFailure::permission, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // A read that ends in an error stops here as an unreadable file, so partial bytes are never
    // decoded and then moved aside as damaged.
    if (file.error() != QFileDevice::NoError) {
        failLoad(ReadFailure::io, file.errorString());
        return;
    }
    file.close();
    QString error;
    if (auto decoded = Configuration::fromJsonBytes(bytes, &error)) {
        m_configuration = *decoded;
        return;
    }
    // A file that does not decode is kept aside for the user before the
    // defaults take its place.
    const QString aside = keptAsidePath(m_configPath, m_clock.now());
    qCInfo(lcConfiguration).noquote() << u"Configuration could not be decoded ("_s + error + u"), moved to: "_s + aside;
    // If the rename fails, loading fails instead, because saving the defaults would write over the
    // only copy of the damaged file.
    if (!QFile::rename(m_configPath, aside)) {
        failLoad(ReadFailure::moveAside, u"could not be moved aside"_s);
        return;
    }
    m_keptAsidePath = aside;
    m_defaultsStandIn = true;
    QFile marker(m_standInMarkerPath);
    // A failed marker write is only logged: the defaults still stand in for this run, but a later
    // start cannot tell.
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(aside.toUtf8() + '\n') < 0)
        qCInfo(lcConfiguration).noquote() << u"Failed to mark the defaults as standing in: "_s + marker.errorString();
    // Saving comes after the rename, so the defaults never replace a file that was not set aside.
    saveConfiguration();
}

void ConfigurationManager::failLoad(ReadFailure failure, const QString& detail)
{
    qCInfo(lcConfiguration).noquote() << u"Failed to read configuration: "_s + detail;
    // Only disk errors carry the system's error text into the notice; the other kinds have fixed
    // wording.
    m_loadError = unreadableNotice(m_configPath, failure, failure == ReadFailure::io ? detail : QString());
}

// Builds a two-part notice: a sentence naming the remedy, then after a newline the file path, or
// for a permission failure a shell command with the path filled into both places.
QString ConfigurationManager::unreadableNotice(const QString& path, ReadFailure failure, const QString& detail)
{
    QString mend;
    QString line = path;
    switch (failure) {
    case ReadFailure::folder:
        mend = u"Há uma pasta no lugar do arquivo: mova essa pasta para outro lugar"_s;
        break;
    case ReadFailure::permission:
        mend = u"Sua conta não tem permissão para ler esse arquivo: rode no terminal o comando abaixo"_s;
        line = u"sudo chown \"$USER\" \"%1\" && chmod u+rw \"%1\""_s.arg(path);
        break;
    case ReadFailure::io:
        mend = u"O disco respondeu com um erro (%1): verifique o disco"_s.arg(detail);
        break;
    case ReadFailure::moveAside:
        mend = u"O arquivo está danificado e não pôde ser guardado à parte: mova-o para outro lugar"_s;
        break;
    }
    return u"Não deu para ler o arquivo de ajustes. Enquanto ele não puder ser lido, os horários automáticos ficam "
           u"parados e "
           u"nenhuma mudança é guardada. %1 e abra o Kestravin de novo.\n%2"_s.arg(mend, line);
}

ConfigurationManager::NoticeParts ConfigurationManager::noticeParts(const QString& notice)
{
    // Example: "text\nsudo chown ..." gives the first line, the command, and true because the
    // detail starts with "sudo "; a notice with no newline is all first line with empty detail.
    const qsizetype end = notice.indexOf(u'\n');
    if (end < 0) {
        return { notice, {}, false };
    }
    const QString detail = notice.mid(end + 1);
    return { notice.left(end), detail, detail.startsWith(u"sudo "_s) };
}

QString ConfigurationManager::startupNotice() const
{
    // A load error outranks the kept-aside notice; with neither, the result is a null string.
    if (!m_loadError.isEmpty())
        return m_loadError;
    return m_keptAsidePath.isEmpty() ? QString() : keptAsideNotice(m_keptAsidePath);
}

// Each edit calls this first; with a load error it logs, shows the error as a timed notice and
// tells the caller to stop.
bool ConfigurationManager::refusedUnreadable()
{
    if (m_loadError.isEmpty())
        return false;
    qCInfo(lcConfiguration).noquote() << u"Edit refused: the configuration could not be read at start"_s;
    noteRefused(m_loadError);
    return true;
}

void ConfigurationManager::accountSettingsApplied()
{
    m_defaultsStandIn = false;
    if (QFile::exists(m_standInMarkerPath) && !QFile::remove(m_standInMarkerPath))
        qCInfo(lcConfiguration).noquote() << u"Failed to remove "_s + m_standInMarkerPath;
}

void ConfigurationManager::loadAccountStanding()
{
    QFile file(accountStandingPath());
    if (!file.exists())
        return;
    // A file that cannot be opened or holds invalid JSON gives an empty object here.
    const QJsonObject object
        = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    const QJsonValue revision = object.value(u"revision"_s);
    // toInteger(-1) rejects non-integral numbers: a stored 2.5 becomes -1 and fails the check,
    // leaving the revision as it was.
    if (revision.isDouble() && revision.toInteger(-1) >= 0)
        m_accountStanding.revision = revision.toInteger();
    // A file that does not read says that something may be unsent: a
    // download must not write over it before an upload was tried.
    m_accountStanding.unsentEdit = object.isEmpty() || object.value(u"unsentEdit"_s).toBool();
}

bool ConfigurationManager::setAccountStanding(const AccountStanding& standing)
{
    // An unchanged standing writes nothing and counts as success.
    if (standing == m_accountStanding)
        return true;
    m_accountStanding = standing;
    const QString path = accountStandingPath();
    // A standing with no revision and no unsent edit is kept as no file at all, which
    // loadAccountStanding skips on the next start.
    if (!standing.revision && !standing.unsentEdit) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            qCInfo(lcConfiguration).noquote() << u"Failed to remove "_s + path;
            return false;
        }
        return true;
    }
    QJsonObject object { { u"unsentEdit"_s, standing.unsentEdit } };
    // No revision is written as JSON null, which the isDouble check in loadAccountStanding
    // ignores.
    object.insert(u"revision"_s, standing.revision ? QJsonValue(*standing.revision) : QJsonValue());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCInfo(lcConfiguration).noquote() << u"Failed to save "_s + path + u": "_s + file.errorString();
        return false;
    }
    return true;
}

QString ConfigurationManager::keptAsidePath(const QString& configPath, const QDateTime& at)
{
    return configPath + u".corrupt-"_s + at.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
}

QString ConfigurationManager::keptAsideNotice(const QString& path)
{
    return u"O arquivo de ajustes estava danificado e foi guardado à parte. Os ajustes padrão entraram no lugar; "
           u"com a conta conectada, seus sites e horários voltam na próxima sincronização.\n%1"_s.arg(path);
}

void ConfigurationManager::setConfiguration(const Configuration& configuration)
{
    // Replaces the configuration in memory and emits; saving is left to the caller.
    if (refusedUnreadable())
        return;
    m_configuration = configuration;
    Q_EMIT configurationChanged();
}

void ConfigurationManager::saveConfiguration()
{
    // While the start-up load error stands, the user's unreadable file is never replaced.
    if (!m_loadError.isEmpty()) {
        qCInfo(lcConfiguration).noquote()
            << (u"Failed to save configuration: the file could not be read at start and is left as it is"_s);
        return;
    }
    const QByteArray bytes = m_configuration.toJsonBytes(QJsonDocument::Indented);
    // Empty bytes are taken as a failed encoding rather than written as an empty file.
    if (bytes.isEmpty()) {
        qCInfo(lcConfiguration).noquote() << u"Failed to encode configuration"_s;
        return;
    }
    QSaveFile file(m_configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCInfo(lcConfiguration).noquote() << u"Failed to save configuration: "_s + file.errorString();
        return;
    }
    qCInfo(lcConfiguration).noquote() << u"Configuration saved to: "_s + m_configPath;
}

void ConfigurationManager::refreshBlockingIfActive()
{
    // The list is sent again only while a block already holds; an edit never starts a block by
    // itself.
    if (m_blocking.isBlocking() && m_loadError.isEmpty()) {
        m_blocking.activateBlocking(m_configuration.blockedSites);
    }
}

void ConfigurationManager::refreshBlockingSoon()
{
    // The re-send runs refreshDelay later, after the edit has been saved, not inside the edit
    // call.
    m_refreshWork = m_scheduler.startTimer(refreshDelay, false, [this] { refreshBlockingIfActive(); });
}

bool ConfigurationManager::removalsLocked() const
{
    // Removals are locked when any holds: a schedule session ending in the future, the enabled
    // week schedule active now in the current zone, a focus on the account, or a block in force.
    const QDateTime now = m_clock.now();
    if (m_scheduleManager) {
        const QDateTime sessionEnd = m_scheduleManager->sessionEndTime();
        if (sessionEnd.isValid() && sessionEnd > now) {
            return true;
        }
    }
    if (m_configuration.enabled && m_configuration.schedule.isActiveNow(now, m_timeZone.current())) {
        return true;
    }
    if (m_account.accountFocusRuns(now)) {
        return true;
    }
    return m_blocking.isBlocking();
}

void ConfigurationManager::setLockNotice(const QString& notice)
{
    // QString equality treats null and empty as equal, so nullness is compared too, letting a
    // switch between the two still emit.
    if (m_lockNotice != notice || m_lockNotice.isNull() != notice.isNull()) {
        m_lockNotice = notice;
        Q_EMIT lockNoticeChanged();
    }
}

void ConfigurationManager::noteLocked()
{
    noteRefused(lockedNoticeText);
}

void ConfigurationManager::noteRefused(const QString& notice)
{
    setLockNotice(notice);
    // Example: two refusals in quick succession make the generation 1 then 2; the first timer sees
    // 2 and leaves the newer notice, the second clears it.
    const int generation = ++m_noticeGeneration;
    m_scheduler.runLater(noticeDuration, this, [this, generation] {
        if (m_noticeGeneration == generation) {
            setLockNotice(QString());
        }
    });
}

void ConfigurationManager::removeSites(const QStringList& domains)
{
    if (refusedUnreadable())
        return;
    const QStringList& stored = m_configuration.blockedSites;
    // Naming only domains that are not stored removes nothing, so that call passes even while
    // removals are locked.
    const bool touchesStored
        = std::any_of(stored.cbegin(), stored.cend(), [&](const QString& site) { return domains.contains(site); });
    if (touchesStored && removalsLocked()) {
        noteLocked();
        return;
    }
    Configuration changed = m_configuration;
    changed.blockedSites.removeIf([&](const QString& site) { return domains.contains(site); });
    setConfiguration(changed);
    saveConfiguration();
    refreshBlockingSoon();
}

void ConfigurationManager::addSites(const QStringList& domains)
{
    if (refusedUnreadable())
        return;
    QStringList collected;
    for (const QString& domain : domains) {
        // Only new domains are appended; if every domain is already stored, nothing is saved or
        // refreshed. Additions are never locked.
        if (!m_configuration.blockedSites.contains(domain)) {
            collected << domain;
        }
    }
    if (collected.isEmpty()) {
        return;
    }
    Configuration changed = m_configuration;
    changed.blockedSites += collected;
    setConfiguration(changed);
    saveConfiguration();
    refreshBlockingSoon();
}

void ConfigurationManager::setBlocked(const SiteCatalogEntry& entry, bool blocked)
{
    if (refusedUnreadable())
        return;
    // Only unblocking counts as a removal; blocking an entry passes during a focus.
    if (!blocked && removalsLocked()) {
        noteLocked();
        return;
    }
    Configuration changed = m_configuration;
    changed.blockedSites = SiteCatalog::setting(entry, blocked, changed.blockedSites);
    setConfiguration(changed);
    saveConfiguration();
    refreshBlockingSoon();
}

void ConfigurationManager::setBlocked(const BlockedApp& app, bool blocked)
{
    if (refusedUnreadable())
        return;
    if (!blocked && removalsLocked()) {
        noteLocked();
        return;
    }
    Configuration changed = m_configuration;
    // App changes are saved but send nothing to BlockingService.
    changed.blockedApps = AppBlockPolicy::setting(app, blocked, changed.blockedApps);
    setConfiguration(changed);
    saveConfiguration();
}

void ConfigurationManager::resetSitesToDefaults()
{
    if (refusedUnreadable())
        return;
    const QStringList& defaults = Configuration::defaultConfig().blockedSites;
    const QStringList& stored = m_configuration.blockedSites;
    // A reset is checked as a removal only when some stored site is missing from the defaults; a
    // reset that only adds defaults passes during a focus.
    const bool dropsSome
        = std::any_of(stored.cbegin(), stored.cend(), [&](const QString& site) { return !defaults.contains(site); });
    if (dropsSome && removalsLocked()) {
        noteLocked();
        return;
    }
    Configuration changed = m_configuration;
    changed.blockedSites = defaults;
    setConfiguration(changed);
    saveConfiguration();
    refreshBlockingSoon();
}

void ConfigurationManager::setWeek(const WeekSchedule::Week& week)
{
    if (refusedUnreadable())
        return;
    Configuration changed = m_configuration;
    // The week is replaced without the removal lock and without a blocking refresh.
    changed.schedule = WeekSchedule::schedule(week);
    setConfiguration(changed);
    saveConfiguration();
}

} // namespace kestravin
