/*
 * Runs the daemon's service. The constructor fills every unset option with a system default,
 * removes leftover temporary files, loads the stored schedule and manual block, and then starts
 * the poll timer if asked to. Each D-Bus call takes the recursive state lock, checks the request
 * against HostLimits, changes the in-memory configuration or manual block, saves it through the
 * config store, and then reads the hosts file to confirm the result. Work on the hosts section
 * goes to HostsFileWriter, the schedule check to HelperScheduleCheck and access grants to
 * HelperAccessCalls, and all three read and change the state held here.
 */
#include "HelperService.h"

#include "AtomicFile.h"
#include "HostLimits.h"
#include "contract/HostsSection.h"
#include "contract/LocalTime.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

using Locker = QMutexLocker<QRecursiveMutex>;

Instant systemNow()
{
    using namespace std::chrono;
    // Takes whole microseconds since the epoch and divides them by 1e6 to get fractional seconds,
    // so 2'500'000 µs becomes 2.5 s.
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Instant::fromUnixSeconds(static_cast<double>(micros) / 1e6);
}

void printLine(const QString& line)
{
    // The line feed is added here and stdout is flushed after each line, so a line appears at once
    // even when stdout is a buffered pipe.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Each host once, in the order of its first mention.
QStringList withoutRepeats(const QStringList& list)
{
    QStringList out;
    out.reserve(list.size());
    QSet<QString> seen;
    seen.reserve(list.size());
    for (const QString& host : list) {
        if (!seen.contains(host)) {
            seen.insert(host);
            out.append(host);
        }
    }
    // When nothing was dropped, the input list itself is returned rather than the copy. For
    // example, {a, b, a} gives {a, b}, while {a, b} comes back unchanged.
    return out.size() == list.size() ? list : out;
}

// A stored list above the cap can only come from an older daemon: keep what
// fits rather than lose the whole configuration.
QStringList withinStoredCap(QStringList list, const std::function<void(const QString&)>& log)
{
    // Only the host count is capped here, not the byte total, and the first maximumHosts entries
    // are kept in their stored order.
    if (list.size() > HostLimits::maximumHosts) {
        log(u"Stored list holds %1 sites; kept the first %2"_s.arg(list.size()).arg(HostLimits::maximumHosts));
        list.resize(HostLimits::maximumHosts);
    }
    return list;
}

} // namespace

// m_hosts gets callbacks that capture this. They route its lines through log() and its section
// changes to the blockingChanged signal. m_followSystemZone is true exactly when no zone was
// passed in.
HelperService::HelperService(Options options)
    : m_currentDate(std::move(options.currentDate)),
      m_log(std::move(options.log)),
      m_hosts(std::move(options.hostsPath),
          { std::move(options.dnsFlush), [this](const QString& line) { log(line); },
              [this](bool present) { Q_EMIT blockingChanged(present); } }),
      m_store(std::move(options.configPath)),
      m_ticker(std::move(options.ticker)),
      m_timeZone(options.timeZone.value_or(QTimeZone())),
      m_followSystemZone(!options.timeZone),
      m_exitProcess(std::move(options.exitProcess))
{
    if (!m_currentDate)
        m_currentDate = systemNow;
    if (!m_log)
        m_log = printLine;
    if (!m_ticker)
        m_ticker = std::make_unique<QTimerTicker>();
    if (!m_exitProcess)
        m_exitProcess = [](int code) { QCoreApplication::exit(code); };
    // A followed zone is looked up once here. An invalid zone, whether passed in or looked up,
    // falls back to UTC just below.
    if (m_followSystemZone)
        m_timeZone = currentSystemZone();
    if (!m_timeZone.isValid())
        m_timeZone = QTimeZone::utc();
    // A daemon killed while writing leaves its temporary copy behind; nothing
    // else removes them, so each start does, before its first write.
    const int leftovers = AtomicFile::removeLeftovers(m_hosts.path()) + AtomicFile::removeLeftovers(m_store.path());
    if (leftovers > 0)
        log(u"Removed %1 leftover temporary files"_s.arg(leftovers));
    // The stored state is loaded before the timer starts, so the first full check already sees the
    // saved schedule and manual block.
    loadConfiguration();
    // With monitor false, the configuration is still loaded, but no timer runs and no check
    // happens until startScheduleMonitoring is called.
    if (options.monitor)
        startScheduleMonitoring();
}

HelperService::HelperService() : HelperService(Options())
{
}

HelperService::~HelperService()
{
    // The ticker's callback captures this and calls into m_schedule, which is destroyed before
    // m_ticker. Stopping the ticker here keeps any poll from reaching a destroyed member.
    m_ticker->stop();
}

QStringList HelperService::blockLoopbackAddresses()
{
    return HostsFileWriter::loopbackAddresses();
}

void HelperService::log(const QString& line) const
{
    // Every line gets the same prefix before it reaches the sink, which is stdout unless one was
    // injected.
    m_log(u"HelperService: "_s + line);
}

QTimeZone HelperService::currentSystemZone()
{
    return LocalTime::systemZone();
}

// ---- Hosts-file section --------------------------------------------------------

QByteArray HelperService::makeBlockEntries(const QStringList& sites) const
{
    return m_hosts.makeBlockEntries(sites);
}

void HelperService::performActivateBlocking(const QStringList& requested)
{
    m_hosts.writeCheckedSection(requested);
}

void HelperService::performDeactivateBlocking()
{
    m_hosts.removeSection();
}

QStringList HelperService::getBlockedSitesFromHosts() const
{
    return m_hosts.blockedSites();
}

std::optional<QString> HelperService::blockedSite(QByteArrayView line) const
{
    return m_hosts.blockedSite(line);
}

bool HelperService::isSectionPresent() const
{
    return m_hosts.isSectionPresent();
}

void HelperService::flushDNSCache()
{
    m_hosts.flushDNSCache();
}

// ---- Configuration store --------------------------------------------------------

void HelperService::loadConfiguration()
{
    // read() gives nothing when the file is missing or cannot be decoded. In that case the service
    // starts with neither a configuration nor a manual block.
    const std::optional<HelperConfigStore::Contents> contents = m_store.read();
    if (!contents) {
        log(u"No config found or failed to decode"_s);
        return;
    }
    std::optional<HelperScheduleConfig> config = contents->config;
    const auto logLine = [this](const QString& line) { log(line); };
    if (config) {
        // Stored hosts go through the same check as incoming ones and are then capped. Unlike the
        // manual list, the scheduled list is not deduplicated.
        config->blockedSites = withinStoredCap(checkedHosts(config->blockedSites), logLine);
        m_currentConfig = config;
        log(u"Loaded config with %1 sites"_s.arg(config->blockedSites.size()));
    } else {
        log(u"No config found or failed to decode"_s);
    }

    if (contents->manualBlock) {
        const QStringList list = withinStoredCap(withoutRepeats(checkedHosts(contents->manualBlock->sites)), logLine);
        // A manual list that is empty after checking is not loaded at all.
        if (!list.isEmpty()) {
            m_manualBlock = ManualBlock { list, contents->manualBlock->endsAt };
            // Records whether the file held only a manual block. When that block is gone,
            // saveConfiguration removes the file instead of leaving a stale block in it.
            m_store.setManualOnly(!config);
            log(u"Loaded manual block with %1 sites"_s.arg(list.size()));
        }
    }
}

bool HelperService::writeConfigurationFile(
    const std::optional<HelperScheduleConfig>& config, bool createFolder, QString* error)
{
    // After an uninstall, every write is refused so the removed file cannot be recreated. error
    // must be non-null because it is written without a check.
    if (m_uninstalled) {
        *error = u"the daemon is being uninstalled"_s;
        return false;
    }
    return m_store.write(config, m_manualBlock, createFolder, error);
}

bool HelperService::saveConfiguration()
{
    if (m_uninstalled)
        return false;
    // With nothing to store, the file is deleted only if it carried a manual block alone. In that
    // case the call counts as a successful save.
    if (!m_currentConfig && !m_manualBlock) {
        // A file that only carried a finished manual block must not bring it back.
        if (m_store.manualOnly())
            m_store.remove();
        m_configurationUnsaved = false;
        return true;
    }
    QString error;
    // The folder is created when missing. The flag records a failed write so that activateBlocking
    // and deactivateBlocking save again even when their own change would not call for it.
    m_configurationUnsaved = !writeConfigurationFile(m_currentConfig, true, &error);
    if (m_configurationUnsaved) {
        log(u"Failed to save config: "_s + error);
        return false;
    }
    log(u"Config saved"_s);
    return true;
}

std::optional<HelperScheduleConfig> HelperService::decodeExpected(const QByteArray& data) const
{
    // The decoded hosts go through the same check the loaded configuration's hosts went through.
    std::optional<HelperScheduleConfig> expected = HelperScheduleConfig::fromJsonBytes(data);
    if (expected)
        expected->blockedSites = checkedHosts(expected->blockedSites);
    return expected;
}

// ---- Schedule ----------------------------------------------------------------------

void HelperService::startScheduleMonitoring()
{
    // The timer is set up on the thread this object lives in. From any other thread the call is
    // queued and runs only once that thread's event loop handles it.
    if (QThread::currentThread() == thread())
        setupTimer();
    else
        QMetaObject::invokeMethod(this, &HelperService::setupTimer, Qt::QueuedConnection);
}

void HelperService::setupTimer()
{
    // Stopping first means a second call restarts the ticker instead of adding a second one. The
    // full check right after it runs at once rather than one interval later.
    m_ticker->stop();
    m_ticker->start(pollInterval, [this] { pollSchedule(); });
    checkSchedule();
    log(u"Schedule timer started"_s);
}

void HelperService::pollSchedule()
{
    // The mutex is recursive, so a call that already holds it can reach pollSchedule or
    // checkSchedule without deadlocking, as updateSchedule does with checkSchedule.
    Locker locker(&m_stateLock);
    m_schedule.poll();
}

void HelperService::checkSchedule()
{
    Locker locker(&m_stateLock);
    m_schedule.check();
}

std::optional<HelperTimeRange> HelperService::activeRange(
    const HelperScheduleConfig& config, const LocalTime::WallClock& wall)
{
    return HelperScheduleCheck::activeRange(config, wall);
}

bool HelperService::isWithinSchedule(const HelperScheduleConfig& config) const
{
    return m_schedule.isWithinSchedule(config);
}

std::optional<Instant> HelperService::scheduledEnd(const HelperScheduleConfig& config, Instant current) const
{
    return m_schedule.scheduledEnd(config, current);
}

QString HelperService::dayKeyFromWeekday(int weekday)
{
    return HelperScheduleCheck::dayKeyFromWeekday(weekday);
}

// ---- Calls ------------------------------------------------------------------------

bool HelperService::clearAccessState()
{
    // Nothing changes, and false is returned, when there is no configuration or neither a timed
    // access nor a per-site grant is open. Callers use the result to decide whether to save.
    if (!m_currentConfig || (!m_currentConfig->temporaryAccess && !m_currentConfig->siteAccess))
        return false;
    m_currentConfig->temporaryAccess.reset();
    m_currentConfig->siteAccess.reset();
    return true;
}

HelperReply HelperService::activateBlocking(const QStringList& requested)
{
    Locker locker(&m_stateLock);
    log(u"activateBlocking called with %1 sites"_s.arg(requested.size()));
    // One pass over the list gives its size, the hosts that pass and their bytes.
    const HostsFileWriter::Checked checked = m_hosts.check(requested);
    // The count is taken from the raw request, while the characters come from the hosts that
    // passed the check.
    if (const std::optional<QString> refused = HostLimits::callError(requested.size(), checked.characters)) {
        log(u"activateBlocking refused: "_s + *refused);
        return HelperReply::failure(*refused);
    }
    m_hosts.logIgnored(checked);
    const QStringList& sites = checked.sites;
    // A manual block counts here only if the new list is non-empty and its end is still ahead. An
    // expired block is ignored but not cleared.
    const bool manualRuns = !sites.isEmpty() && m_manualBlock && m_manualBlock->endsAt > now();
    if (manualRuns) {
        // The section takes both lists: together they stay within the bound
        // each list has on its own.
        if (const std::optional<QString> refused = HostLimits::sectionError(sites, m_manualBlock->sites)) {
            log(u"activateBlocking refused: "_s + *refused);
            return HelperReply::failure(*refused);
        }
    }
    // The section is about to change, so the stamp of the last confirmed state no longer describes
    // the file.
    m_enforcedStamp.reset();
    // The stored state changes only when an open access closes; otherwise
    // the file already holds it (unless its last save failed).
    if (clearAccessState() || m_configurationUnsaved)
        saveConfiguration();
    // While a manual block runs, the section receives the union of both lists. Otherwise the bytes
    // prepared during the check are written as they are.
    const bool wrote = manualRuns ? m_hosts.writeSection(HelperScheduleCheck::unite(sites, m_manualBlock->sites))
                                  : m_hosts.writeSection(sites, checked.bytes);

    bool ok = false;
    // For an empty list, success means only that a section is present afterwards.
    if (sites.isEmpty()) {
        ok = isSectionPresent();
    } else {
        // Reading back exactly the bytes just written proves every host is
        // there; anything else gets the full look.
        const QByteArray* text = wrote ? m_hosts.read() : nullptr;
        // If the write failed or the file could not be read, text is null and the full
        // sectionHolds look decides the result.
        ok = (text && *text == m_hosts.lastWritten()) || m_hosts.sectionHolds(sites, false);
    }
    log(u"activateBlocking result: "_s + boolText(ok));
    return ok ? HelperReply::ok() : HelperReply::failure(u"Failed to verify blocking was applied"_s);
}

HelperReply HelperService::activateBlockingUntil(const QStringList& requested, double endsAt)
{
    Locker locker(&m_stateLock);
    log(u"activateBlockingUntil called with %1 sites"_s.arg(requested.size()));
    const Instant end = Instant::fromUnixSeconds(endsAt);
    // An end that is NaN, infinite, now or already past is refused.
    if (!end.isFinite() || end <= now()) {
        log(u"activateBlockingUntil refused: the end is not in the future"_s);
        return HelperReply::failure(u"The block's end is not in the future"_s);
    }
    // For example, with now at t, an end at t + 90000 s is refused, while one at t + 86400 s
    // passes.
    if (end > now().addSeconds(longestManualBlock)) {
        log(u"activateBlockingUntil refused: the end is more than 24 hours ahead"_s);
        return HelperReply::failure(u"The block's end is more than 24 hours ahead"_s);
    }
    if (const std::optional<QString> refused = HostLimits::callError(requested)) {
        log(u"activateBlockingUntil refused: "_s + *refused);
        return HelperReply::failure(*refused);
    }
    // The count and byte bounds above apply to the raw request. The stored list is the checked
    // hosts with repeats removed.
    const QStringList sites = withoutRepeats(checkedHosts(requested));
    // The file will carry both lists, so their union, with each host counted once, must fit the
    // stored bounds.
    if (const std::optional<QString> refused
        = HostLimits::storedError(m_currentConfig ? m_currentConfig->blockedSites : QStringList(), sites)) {
        log(u"activateBlockingUntil refused: "_s + *refused);
        return HelperReply::failure(*refused);
    }
    // When no host passes the check, nothing is stored, and the result is only whether a section
    // is present.
    if (sites.isEmpty()) {
        log(u"No sites to block"_s);
        const bool ok = isSectionPresent();
        log(u"activateBlockingUntil result: "_s + boolText(ok));
        return ok ? HelperReply::ok() : HelperReply::failure(u"Failed to verify blocking was applied"_s);
    }
    // The end must survive a restart, or the block would silently lose it:
    // nothing changes unless the file takes it.
    std::optional<HelperScheduleConfig> next = m_currentConfig;
    if (next) {
        next->temporaryAccess.reset();
        next->siteAccess.reset();
    }
    const std::optional<ManualBlock> previous = m_manualBlock;
    // The new block replaces any earlier manual block entirely, so its sites are not merged with
    // the old ones. The previous block is kept so it can be restored if the write fails.
    m_manualBlock = ManualBlock { sites, end };
    QString error;
    if (!writeConfigurationFile(next, true, &error)) {
        m_manualBlock = previous;
        log(u"Failed to save config: "_s + error);
        log(u"activateBlockingUntil result: false"_s);
        return HelperReply::failure(u"Failed to store the block's end: "_s + error);
    }
    log(u"Config saved"_s);
    // Memory takes the staged configuration only after the file has it, so both hold the same
    // state.
    m_currentConfig = std::move(next);
    // This method does not write the hosts file itself. The schedule check that runs here applies
    // the block before sectionHolds confirms it.
    checkSchedule();

    const bool ok = m_hosts.sectionHolds(sites, false);
    log(u"activateBlockingUntil result: "_s + boolText(ok));
    return ok ? HelperReply::ok() : HelperReply::failure(u"Failed to verify blocking was applied"_s);
}

HelperReply HelperService::deactivateBlocking()
{
    Locker locker(&m_stateLock);
    log(u"deactivateBlocking called"_s);
    m_enforcedStamp.reset();
    const bool hadManual = m_manualBlock.has_value();
    // The manual block is dropped before the save, so the saved file no longer carries it.
    m_manualBlock.reset();
    // Saved only when something stored changed (the manual block, an open
    // access) or the last save failed.
    if (clearAccessState() || hadManual || m_configurationUnsaved)
        saveConfiguration();
    // The section is removed after the save. Success needs a file that can be read and holds no
    // start marker.
    performDeactivateBlocking();
    const QByteArray* text = m_hosts.read();
    const bool ok = text && !HostsSection::containsStartMarker(*text);
    log(u"deactivateBlocking result: "_s + boolText(ok));
    return ok ? HelperReply::ok() : HelperReply::failure(u"Failed to verify blocking was removed"_s);
}

bool HelperService::isBlockingActive()
{
    Locker locker(&m_stateLock);
    // Asked every few seconds by every running application: no log line.
    return isSectionPresent();
}

QStringList HelperService::getBlockedSites()
{
    Locker locker(&m_stateLock);
    // The answer comes from the hosts file as it is now, not from the in-memory lists.
    return getBlockedSitesFromHosts();
}

HelperReply HelperService::updateSchedule(const QByteArray& scheduleData, const QStringList& sites)
{
    Locker locker(&m_stateLock);
    log(u"updateSchedule called"_s);
    // Oversized data is refused before any decoding.
    if (scheduleData.size() > HostLimits::maximumBytes) {
        const QString refused = u"The schedule takes %1 bytes, more than the %2 allowed"_s.arg(scheduleData.size())
                                    .arg(HostLimits::maximumBytes);
        log(u"updateSchedule refused: "_s + refused);
        return HelperReply::failure(refused);
    }
    if (const std::optional<QString> refused = HostLimits::callError(sites)) {
        log(u"updateSchedule refused: "_s + *refused);
        return HelperReply::failure(*refused);
    }
    QString error;
    std::optional<HelperScheduleConfig> decoded = HelperScheduleConfig::fromJsonBytes(scheduleData, &error);
    if (!decoded) {
        log(u"updateSchedule failed: "_s + error);
        return HelperReply::failure(u"Failed to decode schedule: "_s + error);
    }
    HelperScheduleConfig next = std::move(*decoded);
    // Whatever list the decoded data held, the separately passed sites replace it, after the host
    // check.
    next.blockedSites = checkedHosts(sites);
    const bool manualRuns = m_manualBlock && m_manualBlock->endsAt > now();
    if (const std::optional<QString> refused
        = HostLimits::storedError(next.blockedSites, manualRuns ? m_manualBlock->sites : QStringList())) {
        log(u"updateSchedule refused: "_s + *refused);
        return HelperReply::failure(*refused);
    }
    // The browser generation always comes from the current configuration and never from the
    // caller's data.
    next.lastBrowserGeneration = m_currentConfig ? m_currentConfig->lastBrowserGeneration : std::nullopt;
    // Automatic hours switched off while a timed access is open: give back
    // the hosts it opened, but only to a section that is already there.
    if (m_currentConfig && m_currentConfig->temporaryAccess && !next.enabled && isSectionPresent()) {
        // With no hosts left, the section is removed; otherwise it is rewritten with the new list.
        if (next.blockedSites.isEmpty())
            performDeactivateBlocking();
        else
            performActivateBlocking(next.blockedSites);
    }
    next.temporaryAccess.reset();
    // Browser control and per-site access carry over only when the schedule itself is unchanged.
    // Any other change resets them, and a timed access is closed in every case.
    if (m_currentConfig && m_currentConfig->sameSchedule(next)) {
        next.browserControl = m_currentConfig->browserControl;
        next.siteAccess = m_currentConfig->siteAccess;
        next.siteAccessFocusEnd = m_currentConfig->siteAccessFocusEnd;
    } else {
        next.browserControl.reset();
        next.siteAccess.reset();
        next.siteAccessFocusEnd.reset();
    }
    m_currentConfig = std::move(next);
    // The save's result does not change the reply. A failure only sets m_configurationUnsaved and
    // writes a log line.
    saveConfiguration();
    checkSchedule();
    return HelperReply::ok();
}

HelperReply HelperService::setScheduleEnabled(bool enabled)
{
    Locker locker(&m_stateLock);
    // This call needs a loaded configuration. After the save, the check brings the hosts file in
    // line with the new flag.
    if (!m_currentConfig)
        return HelperReply::failure(u"No configuration loaded"_s);
    m_currentConfig->enabled = enabled;
    saveConfiguration();
    checkSchedule();
    return HelperReply::ok();
}

HelperReply HelperService::updateBrowserControl(const QByteArray& data, const QByteArray& expectedConfiguration)
{
    Locker locker(&m_stateLock);
    // Each access call runs under the same lock as the other calls.
    return m_access.updateBrowserControl(data, expectedConfiguration);
}

HelperReply HelperService::grantScheduledAccess(
    const QString& platform, double expiresAt, const QByteArray& expectedConfiguration)
{
    Locker locker(&m_stateLock);
    return m_access.grantScheduledAccess(platform, expiresAt, expectedConfiguration);
}

HelperReply HelperService::setSiteAccess(const QByteArray& data, const QByteArray& expectedConfiguration)
{
    Locker locker(&m_stateLock);
    return m_access.setSiteAccess(data, expectedConfiguration);
}

QString HelperService::getHelperVersion() const
{
    return HelperConstants::helperVersion;
}

HelperReply HelperService::uninstallHelper()
{
    // Under the lock and with the timer stopped, nothing can write the section
    // or the file back before the process ends.
    Locker locker(&m_stateLock);
    // The ticker is stopped before anything else, so no poll can rewrite the section after it is
    // removed. m_uninstalled then makes every later save refuse.
    m_ticker->stop();
    performDeactivateBlocking();
    m_manualBlock.reset();
    m_uninstalled = true;
    m_store.remove();
    // The exit runs from the event loop 500 ms later rather than inside this call, which lets the
    // call return its reply first.
    QTimer::singleShot(500, this, [this] { m_exitProcess(0); });
    return HelperReply::ok();
}

} // namespace kestravin
