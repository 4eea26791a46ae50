/*
 * Maps the two schedule presets to and from their raw names and to a week of minute ranges. It
 * recognises a week that, once each day is merged, equals a preset. It also gives the domains
 * blocked on first run and counts blocked sites the same way the picker counts its tiles.
 */
#include "OnboardingPolicy.h"

#include "BlockedSiteGroup.h"
#include "SiteCatalog.h"

using namespace Qt::StringLiterals;

namespace kestravin::OnboardingPolicy {

// Exact, case-sensitive names; any other text gives no preset.
std::optional<Preset> Preset::fromString(QStringView rawValue)
{
    if (rawValue == u"workday")
        return Preset(workday);
    if (rawValue == u"business")
        return Preset(business);
    return std::nullopt;
}

// Any value other than workday prints as "business".
QString Preset::rawValue() const
{
    return m_value == workday ? u"workday"_s : u"business"_s;
}

// Seven days: the first and last are empty and the five between share one list. Workday has one
// range and business has two with a gap between them.
WeekSchedule::Week Preset::days() const
{
    const QList<MinuteRange> weekday = m_value == workday ? QList<MinuteRange> { { 540, 1080 } }
                                                          : QList<MinuteRange> { { 540, 720 }, { 780, 1080 } };
    return { {}, weekday, weekday, weekday, weekday, weekday, {} };
}

// Each day is merged first, so overlapping or split ranges that merge into a preset's shape still
// match. The whole list must then be equal, day count and order included.
std::optional<Preset> Preset::matching(const WeekSchedule::Week& week)
{
    WeekSchedule::Week normalised;
    for (const QList<MinuteRange>& day : week)
        normalised.append(WeekSchedule::merge(day));
    for (const Value value : allCases) {
        if (Preset(value).days() == normalised)
            return Preset(value);
    }
    return std::nullopt;
}

const QStringList& firstRunSites()
{
    // Built once, on first use, in the order youtube, instagram, x, tiktok, with each entry's
    // domains appended. An id missing from the catalogue adds nothing.
    static const QStringList sites = [] {
        QStringList result;
        for (const QString& id : { u"youtube"_s, u"instagram"_s, u"x"_s, u"tiktok"_s }) {
            for (const SiteCatalogEntry& entry : SiteCatalog::entries()) {
                if (entry.id == id) {
                    result.append(entry.domains);
                    break;
                }
            }
        }
        return result;
    }();
    return sites;
}

int blockedCount(const QStringList& blockedSites)
{
    // One for each catalogue service listed and one for each site of the
    // person's own, as the site picker counts its tiles.
    return int(BlockedSiteGroup::make(blockedSites).size());
}

} // namespace kestravin::OnboardingPolicy
