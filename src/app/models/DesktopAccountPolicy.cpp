/*
 * Translates between the account's browser settings and the local Configuration in both
 * directions, and checks settings before they are used or uploaded. problemOf is the shared check
 * (zone name, platforms, slot count, each slot on a real day), which settingsProblem and
 * configuration reuse and uploadProblem tightens. configuration builds a week of day schedules
 * from the slots and merges typed sites with the domains of each named platform, keeping the local
 * sites or apps when the settings carry none. settings goes the other way, naming a platform from
 * its blocked domains and passing on only sites that match siteFormat.
 */
#include "app/models/DesktopAccountPolicy.h"

#include "app/models/TimeCopy.h"
#include "app/models/WeekSchedule.h"
#include "contract/ScheduledSiteAccess.h"
#include "contract/ZoneName.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin::DesktopAccountPolicy {

namespace {

// Base-10 digits with an optional sign, nothing else, and no overflow.
std::optional<qint64> strictInteger(QStringView text)
{
    // \A and \z anchor at the true start and end, so "12\n" fails, and only ASCII digits pass
    // before toLongLong is asked.
    static const QRegularExpression form(u"\\A[+-]?[0-9]+\\z"_s);
    if (!form.match(text.toString()).hasMatch())
        return std::nullopt;
    bool ok = false;
    // toLongLong reports overflow through ok, so a run of twenty digits matches the pattern yet
    // gives none.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// Splits on ':' and drops empty pieces and any piece that is not a strict integer, so "9:3x" gives
// [9], which isValidTime then refuses for not having two parts.
QList<qint64> timeParts(const QString& text)
{
    QList<qint64> parts;
    for (const QStringView piece : QStringView(text).split(u':', Qt::SkipEmptyParts)) {
        if (const auto number = strictInteger(piece))
            parts.append(*number);
    }
    return parts;
}

bool isValidTime(const QList<qint64>& parts)
{
    // Hour 0 to 23 and minute 0 to 59, so "24:00" fails and the latest end a slot can have is
    // 23:59.
    return parts.size() == 2 && parts[0] >= 0 && parts[0] <= 23 && parts[1] >= 0 && parts[1] <= 59;
}

// One of the domains that a platform's switch adds: the account's platforms
// decide those. Another host under a platform's root ("studio.youtube.com")
// is a site the person typed and travels in the sites.
bool isPlatformSite(const QString& site)
{
    // Exact comparison with no lower-casing, against the domain list of every accepted platform.
    return std::any_of(acceptedPlatforms().cbegin(), acceptedPlatforms().cend(),
        [&site](const QString& platform) { return platformDomains(platform).contains(site); });
}

struct Problem {
    QString reason;
    QString advice;
};

// A slot this computer cannot keep: one that runs past midnight (made on a
// device that allows it) splits there; any other is mended where it was set.
// Its times are written as every time of day is; times that are none are
// quoted as they came.
Problem outsideOneDay(const BrowserScheduleSlot& slot)
{
    // Reached only for a slot that slotRange refused, and sorts it into one of three cases:
    // unreadable times, a range past midnight, or a range that ends as it starts.
    const QList<qint64> start = timeParts(slot.start);
    const QList<qint64> end = timeParts(slot.end);
    const QString where = u"nos seus horários no iPhone ou no navegador"_s;
    if (!isValidTime(start) || !isValidTime(end)) {
        // Each raw time is cut to 16 characters so a long value cannot swell the message.
        return { u"a faixa “%1”–“%2” não tem horários válidos"_s.arg(slot.start.left(16), slot.end.left(16)),
            u"Corrija essa faixa %1."_s.arg(where) };
    }
    // Minutes since midnight: 22:30 gives 1350 and 01:00 gives 60, so from > to marks a slot that
    // crosses midnight; 09:00–09:00 has from == to and falls to the last case.
    const int from = int(start[0] * 60 + start[1]);
    const int to = int(end[0] * 60 + end[1]);
    const QString range = TimeCopy::clock(from) + u'\u2013' + TimeCopy::clock(to);
    if (from > to) {
        return { u"a faixa %1 passa da meia-noite"_s.arg(range),
            u"Divida essa faixa em duas, uma até 23h59 e outra a partir da 0h, %1."_s.arg(where) };
    }
    return { u"a faixa %1 termina quando começa"_s.arg(range), u"Corrija essa faixa %1."_s.arg(where) };
}

// An absent configuration is what marks the result as a refusal.
Received refused(Problem problem)
{
    return { std::nullopt, std::move(problem.reason), std::move(problem.advice) };
}

// Each reason with what helps against it: a name this version does not know
// comes from a newer service (a platform) or a newer zone database (a time
// zone); slots come from the hours the person set on another device.
std::optional<Problem> problemOf(const BrowserSettings& settings)
{
    // Checked before any QTimeZone is made of it: a name such as
    // "../../dev/ptmx" would otherwise be opened as a file.
    if (!ZoneName::isSafeZoneName(settings.timezone))
        return Problem { u"fuso horário desconhecido (%1)"_s.arg(settings.timezone.left(64)),
            u"Atualize o sistema deste computador."_s };
    // Each platform must be in acceptedPlatforms; the unknown name is cut to 64 characters in the
    // message.
    for (const QString& platform : settings.platforms) {
        if (!acceptedPlatforms().contains(platform))
            return Problem { u"plataforma desconhecida (%1)"_s.arg(platform.left(64)), u"Atualize o Kestravin."_s };
    }
    if (settings.schedule.size() > 56)
        return Problem { u"%1 faixas de horário, mais que 56"_s.arg(settings.schedule.size()),
            u"Deixe no máximo 56 faixas nos seus horários."_s };
    // A slot whose days all lie outside 0 to 6 is skipped, since configuration never reads it;
    // uploadProblem refuses such slots.
    for (const BrowserScheduleSlot& slot : settings.schedule) {
        const bool onSomeDay
            = std::any_of(slot.days.cbegin(), slot.days.cend(), [](int day) { return day >= 0 && day <= 6; });
        if (onSomeDay && !slotRange(slot))
            return outsideOneDay(slot);
    }
    return std::nullopt;
}

} // namespace

bool matchesSiteFormat(const QString& site)
{
    // The pattern as written, with "$" replaced by the true end of text.
    static const QRegularExpression pattern(QString::fromUtf16(siteFormat).replace(u'$', u"\\z"_s));
    // Both '$' in siteFormat, the one inside the length lookahead and the final one, now mean the
    // true end of text.
    return pattern.match(site).hasMatch();
}

const QStringList& acceptedPlatforms()
{
    static const QStringList platforms { u"youtube"_s, u"x"_s };
    return platforms;
}

const QStringList& platformRoots()
{
    static const QStringList roots { u"youtube.com"_s, u"youtu.be"_s, u"googlevideo.com"_s, u"x.com"_s,
        u"twitter.com"_s };
    return roots;
}

// An unknown platform gets an empty list, so appending its domains adds nothing.
const QStringList& platformDomains(const QString& platform)
{
    static const QStringList youtube { u"youtube.com"_s, u"www.youtube.com"_s, u"m.youtube.com"_s,
        u"music.youtube.com"_s, u"youtu.be"_s, u"googlevideo.com"_s };
    static const QStringList x { u"x.com"_s, u"www.x.com"_s, u"twitter.com"_s, u"www.twitter.com"_s };
    static const QStringList none;
    if (platform == u"youtube"_s)
        return youtube;
    if (platform == u"x"_s)
        return x;
    return none;
}

std::optional<TimeRange> slotRange(const BrowserScheduleSlot& slot)
{
    const QList<qint64> start = timeParts(slot.start);
    const QList<qint64> end = timeParts(slot.end);
    // Strictly forward in minutes: 09:00–09:30 passes, 09:00–09:00 and 22:00–01:00 give none.
    if (!isValidTime(start) || !isValidTime(end) || start[0] * 60 + start[1] >= end[0] * 60 + end[1])
        return std::nullopt;
    return TimeRange(start[0], start[1], end[0], end[1]);
}

std::optional<QString> settingsProblem(const BrowserSettings& settings)
{
    // Only the reason is returned; the advice is dropped.
    if (const auto problem = problemOf(settings))
        return problem->reason;
    return std::nullopt;
}

// After the shared checks, every slot must name only days 0 to 6 and be a forward range even when
// it is on no day: a slot with days [7] passes settingsProblem but fails here.
std::optional<QString> uploadProblem(const BrowserSettings& settings)
{
    if (const auto problem = settingsProblem(settings))
        return problem;
    for (const BrowserScheduleSlot& slot : settings.schedule) {
        for (const int day : slot.days) {
            if (day < 0 || day > 6)
                return u"dia %1 não existe (os dias vão de 0, domingo, a 6, sábado)"_s.arg(day);
        }
        if (!slotRange(slot))
            return outsideOneDay(slot).reason;
    }
    return std::nullopt;
}

Received configuration(const BrowserSettings& settings, const Configuration& preserving)
{
    // Not onboarded is refused before anything else is checked.
    if (!settings.onboarded)
        return refused({ u"horários ainda não escolhidos"_s, u"Escolha seus horários no navegador."_s });
    if (auto problem = problemOf(settings))
        return refused(std::move(*problem));

    // Schedule, enabled and sites are always replaced below; preserving survives only in
    // blockedApps when the settings carry no apps, and in the sites when they carry none.
    Configuration result = preserving;
    Schedule schedule;
    // Every day of the week gets an entry; a day that no slot names is stored as disabled, and
    // ranges keep the order of the slots.
    for (const DayOfWeek day : DayOfWeek::allCases) {
        QList<TimeRange> ranges;
        for (const BrowserScheduleSlot& slot : settings.schedule) {
            if (!slot.days.contains(day.index()))
                continue;
            const auto range = slotRange(slot);
            if (!range)
                return refused(outsideOneDay(slot));
            ranges.append(*range);
        }
        schedule.daySchedules.insert(day, ranges.isEmpty() ? DaySchedule::disabled() : DaySchedule(true, ranges));
    }
    result.schedule = schedule;

    QStringList sites;
    // Platform domains are dropped from the sites and then added back from settings.platforms, so
    // turning a platform off removes its domains while a typed "studio.youtube.com" stays.
    for (const QString& site : settings.sites.value_or(preserving.blockedSites)) {
        if (!isPlatformSite(site))
            sites.append(site);
    }
    for (const QString& platform : settings.platforms)
        sites.append(platformDomains(platform));
    // Deduplicated and sorted so the same settings give the same list whatever the order they came
    // in.
    sites.removeDuplicates();
    std::sort(sites.begin(), sites.end());
    result.blockedSites = sites;

    // An absent list keeps the local apps; a present one, even empty, replaces them.
    if (settings.apps) {
        result.blockedApps.clear();
        for (const AccountApp& app : *settings.apps)
            result.blockedApps.append(BlockedApp(app.id, app.name));
    }
    result.enabled = settings.enabled;
    return { result, {}, {} };
}

BrowserSettings settings(
    const Configuration& configuration, const BrowserSettings& account, bool onboarding, const QString& systemTimeZone)
{
    BrowserSettings result;
    result.schedule = WeekSchedule::slots(WeekSchedule::days(configuration.schedule));

    // One blocked site, lower-cased, among a platform's domains (by ScheduledSiteAccess::domains)
    // is enough to name that platform.
    for (const QString& platform : acceptedPlatforms()) {
        const QSet<QString> domains = ScheduledSiteAccess::domains(platform);
        if (std::any_of(configuration.blockedSites.cbegin(), configuration.blockedSites.cend(),
                [&domains](const QString& site) { return domains.contains(site.toLower()); }))
            result.platforms.append(platform);
    }

    QStringList sites;
    // Sites are lower-cased and those failing siteFormat are left out; platform domains such as
    // "youtube.com" pass too, and configuration strips them again on receipt.
    for (const QString& site : configuration.blockedSites) {
        const QString lower = site.toLower();
        if (matchesSiteFormat(lower))
            sites.append(lower);
    }
    sites.removeDuplicates();
    std::sort(sites.begin(), sites.end());
    result.sites = sites;

    // The zone is always the computer's own, never the account's.
    result.timezone = systemTimeZone;
    QList<AccountApp> apps;
    for (const BlockedApp& app : configuration.blockedApps)
        apps.append({ app.bundleIdentifier, app.name });
    result.apps = apps;
    // Once onboarded on the account, the flag stays set.
    result.onboarded = account.onboarded || onboarding;
    result.enabled = configuration.enabled;
    return result;
}

} // namespace kestravin::DesktopAccountPolicy
