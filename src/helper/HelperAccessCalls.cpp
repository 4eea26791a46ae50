/*
 * Three calls that change the stored configuration while a focus runs: browser control, one timed
 * platform access and per-site grants. Each refuses with one fixed message when sizes, the decoded
 * expected configuration or the timing do not fit. It then builds the next configuration from a
 * copy and writes it to the file before adopting it in memory. Last it runs the service's schedule
 * check and reports whether the hosts file matches. The service's members are used directly
 * through `m_service`.
 */
#include "HelperAccessCalls.h"

#include "HelperService.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

HelperReply HelperAccessCalls::updateBrowserControl(const QByteArray& data, const QByteArray& expectedConfiguration)
{
    HelperService& s = m_service;
    const Instant current = s.now();
    const HelperReply refused = HelperReply::failure(u"Estado do navegador ou agenda desatualizados."_s);
    // Sizes are checked before anything is decoded; without a current configuration there is
    // nothing to steer.
    if (data.size() > HelperService::maximumControlBytes
        || expectedConfiguration.size() > HelperService::maximumConfigurationBytes || !s.m_currentConfig)
        return refused;
    const std::optional<HelperScheduleConfig> expected = s.decodeExpected(expectedConfiguration);
    if (!expected)
        return refused;
    const std::optional<BrowserHelperControl> control = BrowserHelperControl::fromJsonBytes(data);
    if (!control || !control->isValid(current))
        return refused;
    const qint64 generation = control->generation;
    // The newest generation accepted, in milliseconds: now plus `longestGenerationAhead` seconds,
    // times 1000. For example, with a clock at 1,000,000 s and an allowance of 10 s, generations
    // up to 1,000,010,000 pass.
    const double newest = (current.unixSeconds() + HelperService::longestGenerationAhead) * 1000.0;
    if (static_cast<double>(generation) > newest)
        return refused;
    qint64 last = s.m_currentConfig->lastBrowserGeneration.value_or(0);
    // A stored generation beyond that bound counts as 0, so an out-of-range stored value does not
    // refuse every later control.
    if (static_cast<double>(last) > newest)
        last = 0;
    // Generations never go back; an equal one is accepted only when the schedule is the same (next
    // check).
    if (generation < last)
        return refused;
    const bool same = s.m_currentConfig->sameSchedule(*expected);
    if (!same && generation == last)
        return refused;

    // The caller's expected configuration is the base, so a changed schedule is taken from it.
    HelperScheduleConfig next = *expected;
    // A timed access survives only a repeat of the same generation on the same schedule. A newer
    // generation or a changed schedule drops it.
    next.temporaryAccess
        = same && generation == last ? s.m_currentConfig->temporaryAccess : std::optional<ScheduledSiteAccess>();
    // With the same schedule, site grants and their recorded focus end are kept, whatever the
    // generation.
    if (same) {
        next.siteAccess = s.m_currentConfig->siteAccess;
        next.siteAccessFocusEnd = s.m_currentConfig->siteAccessFocusEnd;
    } else {
        // Grants are only ever accepted through the grant call and its limits.
        next.siteAccess.reset();
        next.siteAccessFocusEnd.reset();
    }
    next.browserControl = *control;
    next.lastBrowserGeneration = generation;

    QString error;
    // The file is written before the in-memory state changes, so a failed write leaves the running
    // state as it was.
    if (!s.writeConfigurationFile(next, false, &error)) {
        s.log(u"Failed to save browser control: "_s + error);
        return HelperReply::failure(u"Não foi possível salvar o estado do foco."_s);
    }
    s.m_currentConfig = std::move(next);
    // The check applies the new state at once. If the hosts file then does not match, the reply is
    // a failure, though the configuration stays saved.
    s.checkSchedule();
    if (!s.m_schedule.hostsMatchEnforcedState())
        return HelperReply::failure(u"Não foi possível aplicar os bloqueios no sistema."_s);
    return HelperReply::ok();
}

HelperReply HelperAccessCalls::grantScheduledAccess(
    const QString& platform, double expiresAt, const QByteArray& expectedConfiguration)
{
    HelperService& s = m_service;
    const Instant current = s.now();
    const HelperReply refused = HelperReply::failure(u"A agenda mudou ou a exceção expirou. O bloqueio foi mantido."_s);
    // An unknown platform yields no domains and is refused.
    const QSet<QString> domains = ScheduledSiteAccess::domains(platform);
    if (!std::isfinite(expiresAt) || domains.isEmpty() || !s.m_currentConfig
        || expectedConfiguration.size() > HelperService::maximumConfigurationBytes)
        return refused;
    const std::optional<HelperScheduleConfig> expected = s.decodeExpected(expectedConfiguration);
    if (!expected || !s.m_currentConfig->sameSchedule(*expected))
        return refused;
    // A grant needs a running focus with a known end.
    const std::optional<Instant> end = s.scheduledEnd(*s.m_currentConfig, current);
    if (!end)
        return refused;
    const QStringList& blocked = s.m_currentConfig->blockedSites;
    // Refused when `sitesNotCoveredBy` keeps every blocked site, so none is among the platform's
    // domains; an empty blocked list is refused as well.
    if (sitesNotCoveredBy(blocked, domains).size() == blocked.size())
        return refused;
    // `expiresAt` must be after now and no later than the focus end or now plus `longestAccess`,
    // whichever is earlier. Example: now 1000, focus end 2000, `longestAccess` 600 gives the range
    // (1000, 1600].
    if (expiresAt <= current.unixSeconds()
        || expiresAt > std::min(end->unixSeconds(), current.unixSeconds() + HelperService::longestAccess))
        return refused;

    // `issuedAt` is now; `check` later drops a grant whose issue time lies in the future.
    const ScheduledSiteAccess grant(platform, Instant::fromUnixSeconds(expiresAt), current);
    HelperScheduleConfig next = *s.m_currentConfig;
    next.temporaryAccess = grant;
    QString error;
    if (!s.writeConfigurationFile(next, true, &error)) {
        s.log(u"Failed to save timed access: "_s + error);
        return HelperReply::failure(u"Não foi possível salvar o prazo da exceção."_s);
    }
    s.m_currentConfig = std::move(next);
    s.checkSchedule();
    // The check may drop the access, or the hosts may fail to change; the grant counts only while
    // it is still stored and the hosts match.
    if (s.m_currentConfig->temporaryAccess == grant && s.m_schedule.hostsMatchEnforcedState())
        return HelperReply::ok();

    // Otherwise the access is withdrawn and saved, and a second check brings the blocking back.
    s.m_currentConfig->temporaryAccess.reset();
    s.saveConfiguration();
    s.checkSchedule();
    return HelperReply::failure(u"Não foi possível aplicar a exceção. Tente novamente."_s);
}

HelperReply HelperAccessCalls::setSiteAccess(const QByteArray& data, const QByteArray& expectedConfiguration)
{
    HelperService& s = m_service;
    const Instant current = s.now();
    const HelperReply refused
        = HelperReply::failure(u"A agenda mudou. A liberação será refeita na próxima sincronização."_s);
    if (data.size() > HelperService::maximumControlBytes
        || expectedConfiguration.size() > HelperService::maximumConfigurationBytes || !s.m_currentConfig)
        return refused;
    // A list that fails to parse, or one with more than `maximumGrants` entries, refuses the whole
    // call.
    const std::optional<QList<SiteAccessGrant>> grants = SiteAccessGrant::listFromJsonBytes(data);
    if (!grants || grants->size() > HelperService::maximumGrants)
        return refused;
    const std::optional<HelperScheduleConfig> expected = s.decodeExpected(expectedConfiguration);
    if (!expected || !s.m_currentConfig->sameSchedule(*expected))
        return refused;

    const std::optional<Instant> end = s.scheduledEnd(*s.m_currentConfig, current);
    const QStringList& blocked = s.m_currentConfig->blockedSites;
    QList<SiteAccessGrant> kept;
    for (const SiteAccessGrant& grant : *grants) {
        // Without a focus end every grant is dropped; a site that yields no domains is dropped
        // too.
        if (!end || ScheduledSiteAccess::domains(QString(u"site:"_s + grant.site)).isEmpty())
            continue;
        if (grant.expiresAt <= current)
            continue;
        // Kept only if some blocked site covers the grant's site, so a grant never opens a host
        // that was not blocked.
        const bool isBlocked = std::any_of(blocked.cbegin(), blocked.cend(),
            [&grant](const QString& site) { return siteIsCovered(site, grant.site); });
        if (!isBlocked)
            continue;
        // Each expiry is clipped to the earliest of the asked one, the focus end and now plus
        // `longestAccess`. Example: asked 5000, focus end 3000, now 1000 with 600 gives 1600.
        kept.append(SiteAccessGrant(
            grant.site, std::min({ grant.expiresAt, *end, current.addSeconds(HelperService::longestAccess) })));
    }

    // Written only when the kept list or the recorded focus end differs, so an identical repeat
    // writes no file. The recorded end lets `check` drop the grants once the focus end moves.
    if (kept != s.m_currentConfig->siteAccess.value_or(QList<SiteAccessGrant>())
        || end != s.m_currentConfig->siteAccessFocusEnd) {
        HelperScheduleConfig next = *s.m_currentConfig;
        next.siteAccess = kept;
        next.siteAccessFocusEnd = end;
        QString error;
        if (!s.writeConfigurationFile(next, false, &error)) {
            s.log(u"Failed to save site access: "_s + error);
            return HelperReply::failure(u"Não foi possível salvar a liberação."_s);
        }
        s.m_currentConfig = std::move(next);
    }
    // The check runs even when nothing was written.
    s.checkSchedule();
    // Dropped grants make the reply a failure, though the kept ones stay stored; a clipped expiry
    // still counts as success.
    if (kept.size() != grants->size())
        return HelperReply::failure(u"Parte da liberação não vale mais neste foco."_s);
    return HelperReply::ok();
}

} // namespace kestravin
