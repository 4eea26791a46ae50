/*
 * Decides which hosts belong in the blocking section and writes them. `poll` runs each second and
 * calls `check` only when a full check is due. `check` ends manual blocks, timed accesses and site
 * grants that no longer hold and saves the configuration. `wantedSites` then joins the schedule or
 * browser control with the manual block, and `enforce` makes the file match. `m_enforcedStamp`,
 * the file's stamp after a successful enforce, lets `poll` skip work during a manual focus while
 * the file is unchanged; `hostsMatchEnforcedState` reuses `wantedSites` to verify without writing.
 */
#include "HelperScheduleCheck.h"

#include "HelperService.h"
#include "contract/HostsSection.h"
#include "contract/WeeklyHours.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace kestravin {

QStringList HelperScheduleCheck::unite(const QStringList& first, const QStringList& second)
{
    // `second` holds each host once (a manual block's list is made so when it
    // is taken), so with nothing in `first` it is the answer as it stands: the
    // full check of a manual focus then builds no set of its hosts.
    if (first.isEmpty())
        return second;
    QStringList out = first;
    QSet<QString> seen(first.cbegin(), first.cend());
    for (const QString& host : second) {
        if (!seen.contains(host)) {
            seen.insert(host);
            out.append(host);
        }
    }
    return out;
}

void HelperScheduleCheck::poll()
{
    HelperService& s = m_service;
    const Instant current = s.now();
    bool due = false;
    if (s.m_currentConfig) {
        const HelperScheduleConfig& config = *s.m_currentConfig;
        // Any open access or enabled browser control makes every poll a full check, so their
        // expiry is noticed within a second.
        due = config.temporaryAccess || (config.siteAccess && !config.siteAccess->isEmpty())
            || (config.browserControl && config.browserControl->enabled);
    }
    // Due when the next check time has passed, or lies more than one interval ahead, which can
    // only happen after the clock went back.
    due = due || current >= s.m_nextScheduleCheck
        || s.m_nextScheduleCheck > current.addSeconds(HelperService::fullCheckInterval);
    // A manual focus is looked at every second, so that its end and any edit
    // of the hosts file are answered at once; but with neither, the file is
    // as the last check left it and rebuilding the host set would be waste.
    if (!due && s.m_manualBlock)
        due = s.m_manualBlock->endsAt <= current || !s.m_enforcedStamp || s.m_hosts.stamp() != s.m_enforcedStamp;
    if (due)
        check();
}

std::optional<QStringList> HelperScheduleCheck::wantedSites(
    const HelperScheduleConfig* config, Instant current, bool hadTimedAccess) const
{
    std::optional<QStringList> wanted;
    if (config) {
        // Inside the hours only when the schedule is enabled and a day range covers now.
        const bool scheduled = config->enabled && isWithinSchedule(*config);
        std::optional<bool> block;
        // Browser control decides when present, otherwise the schedule when enabled. With neither,
        // `block` stays empty and the section is left alone.
        if (config->browserControl)
            block = config->browserControl->shouldBlock(scheduled, current);
        else if (config->enabled)
            block = scheduled;
        if (block) {
            // An empty list asks for the section to go.
            wanted = QStringList();
            if (*block) {
                // A timed access and the site grants each take their hosts out of the list.
                const QStringList sites = config->temporaryAccess
                    ? config->temporaryAccess->blockedSites(config->blockedSites, current)
                    : config->blockedSites;
                wanted = config->withoutSiteAccess(sites, current);
            }
        } else if (hadTimedAccess && m_service.m_hosts.isSectionPresent()) {
            // Automatic hours are off and a timed access just ended: give back
            // the hosts it opened in the manual focus's section. Never create one.
            wanted = config->blockedSites;
        }
    }
    const std::optional<ManualBlock>& manualBlock = m_service.m_manualBlock;
    // A manual block still running adds its hosts, minus what the accesses open, after the
    // schedule's hosts.
    if (manualBlock && manualBlock->endsAt > current) {
        QStringList manual = manualBlock->sites;
        if (config && config->temporaryAccess)
            manual = config->temporaryAccess->blockedSites(manual, current);
        if (config)
            manual = config->withoutSiteAccess(manual, current);
        // Example: schedule [a, b] and manual [b, c] give [a, b, c].
        wanted = withManualSites(wanted.value_or(QStringList()), manual);
    }
    return wanted;
}

QStringList HelperScheduleCheck::withManualSites(const QStringList& scheduled, const QStringList& manual) const
{
    if (scheduled.isEmpty())
        return manual;
    // Both lists are compared by value; a change in either rebuilds the remembered union.
    if (!m_lastUnion || m_lastUnion->first != scheduled || m_lastUnion->second != manual)
        m_lastUnion = Union { scheduled, manual, unite(scheduled, manual) };
    return m_lastUnion->result;
}

bool HelperScheduleCheck::enforce(const QStringList& sites)
{
    HostsFileWriter& hosts = m_service.m_hosts;
    // Nothing wanted: remove the section if present, and report success by reading the file's
    // state again.
    if (sites.isEmpty()) {
        if (!hosts.isSectionPresent())
            return true;
        hosts.removeSection();
        return !hosts.isSectionPresent();
    }
    // A section that already holds the hosts is not rewritten, so the file's stamp stays as it
    // was.
    if (hosts.sectionHolds(sites, true))
        return true;
    return hosts.writeCheckedSection(sites);
}

bool HelperScheduleCheck::hostsMatchEnforcedState()
{
    const std::optional<HelperScheduleConfig>& config = m_service.m_currentConfig;
    const std::optional<QStringList> wanted = wantedSites(config ? &*config : nullptr, m_service.now(), false);
    if (!wanted)
        return true;
    // Wanting nothing is confirmed only when the file blocks no host through a loopback address;
    // an unreadable file counts as a mismatch.
    if (wanted->isEmpty()) {
        const QByteArray* text = m_service.m_hosts.read();
        return text && HostsSection::blockedHostSet(*text, HostsFileWriter::loopbackAddresses()).isEmpty();
    }
    return m_service.m_hosts.sectionHolds(*wanted, true);
}

void HelperScheduleCheck::check()
{
    HelperService& s = m_service;
    // After uninstalling, the file is neither checked nor written.
    if (s.m_uninstalled)
        return;
    // The next due time is set first, so a check that fails still waits a full interval.
    s.m_nextScheduleCheck = s.now().addSeconds(HelperService::fullCheckInterval);
    // Cleared so that a failed enforce leaves `poll` seeing the file as changed, and a manual
    // focus is checked again next second.
    s.m_enforcedStamp.reset();
    if (s.m_followSystemZone)
        s.m_timeZone = HelperService::currentSystemZone();
    const Instant current = s.now();

    bool manualEnded = false;
    // A manual block that has ended is removed and saved before the wanted hosts are worked out.
    if (s.m_manualBlock && s.m_manualBlock->endsAt <= current) {
        s.m_manualBlock.reset();
        manualEnded = true;
        s.log(u"Manual block ended"_s);
        s.saveConfiguration();
    }

    std::optional<HelperScheduleConfig> config = s.m_currentConfig;
    bool hadTimedAccess = false;
    if (config) {
        hadTimedAccess = config->temporaryAccess.has_value();
        // A timed access goes when it was issued in the future, has expired, or no focus runs any
        // more.
        if (config->temporaryAccess
            && (config->temporaryAccess->issuedAt > current || config->temporaryAccess->expiresAt <= current
                || !scheduledEnd(*config, current))) {
            config->temporaryAccess.reset();
            s.m_currentConfig = config;
            s.saveConfiguration();
        }
        if (config->siteAccess && !config->siteAccess->isEmpty()) {
            const std::optional<Instant> end = scheduledEnd(*config, current);
            QList<SiteAccessGrant> kept;
            // Grants survive only while the focus end equals the one recorded with them; a moved
            // or ended focus drops them all, otherwise only the expired ones go.
            if (end && end == config->siteAccessFocusEnd) {
                for (const SiteAccessGrant& grant : *config->siteAccess) {
                    if (grant.expiresAt > current)
                        kept.append(grant);
                }
            }
            if (kept != *config->siteAccess) {
                config->siteAccess = kept;
                s.m_currentConfig = config;
                s.saveConfiguration();
            }
        }
    }

    // `hadTimedAccess` is taken before the access was dropped, so `wantedSites` can restore the
    // hosts it had opened.
    std::optional<QStringList> wanted = wantedSites(config ? &*config : nullptr, current, hadTimedAccess);
    // The section that a finished manual block held goes, unless something
    // else claims it.
    if (!wanted && manualEnded)
        wanted = QStringList();
    // When nothing is wanted the file is left alone, yet its stamp is still recorded.
    if (!wanted || enforce(*wanted))
        s.m_enforcedStamp = s.m_hosts.stamp();
}

std::optional<HelperTimeRange> HelperScheduleCheck::activeRange(
    const HelperScheduleConfig& config, const LocalTime::WallClock& wall)
{
    return WeeklyHours::activeRange(wall, [&config](int weekday) -> const HelperDaySchedule* {
        const auto day = config.daySchedules.constFind(dayKeyFromWeekday(weekday));
        return day == config.daySchedules.cend() ? nullptr : &*day;
    });
}

bool HelperScheduleCheck::isWithinSchedule(const HelperScheduleConfig& config) const
{
    return activeRange(config, LocalTime::wallClock(m_service.now(), m_service.m_timeZone)).has_value();
}

std::optional<Instant> HelperScheduleCheck::scheduledEnd(const HelperScheduleConfig& config, Instant current) const
{
    // An enabled, valid, unpaused browser control with a manual end still ahead sets the end;
    // otherwise the end of today's active range is used.
    if (const std::optional<BrowserHelperControl>& control = config.browserControl; control && control->enabled
        && control->isValid(current) && !(control->pausedUntil && *control->pausedUntil > current)
        && control->manualEndsAt && *control->manualEndsAt > current)
        return control->manualEndsAt;
    if (!config.enabled || config.daySchedules.isEmpty())
        return std::nullopt;
    const QTimeZone& zone = m_service.m_timeZone;
    const LocalTime::WallClock wall = LocalTime::wallClock(current, zone);
    const std::optional<HelperTimeRange> range = activeRange(config, wall);
    if (!range)
        return std::nullopt;
    // The range's end on the current wall date in the service's zone: at 14:00, a range ending
    // 17:30 gives 17:30 today.
    return LocalTime::instantAt(wall.date, range->endHour, range->endMinute, zone);
}

QString HelperScheduleCheck::dayKeyFromWeekday(int weekday)
{
    // 1 is sunday; 2 and any value outside 1 to 7 fall to the default, monday.
    switch (weekday) {
    case 1:
        return u"sunday"_s;
    case 3:
        return u"tuesday"_s;
    case 4:
        return u"wednesday"_s;
    case 5:
        return u"thursday"_s;
    case 6:
        return u"friday"_s;
    case 7:
        return u"saturday"_s;
    default:
        return u"monday"_s;
    }
}

} // namespace kestravin
