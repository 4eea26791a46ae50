#pragma once

#include "app/models/BrowserSettings.h"
#include "app/models/Configuration.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestravin {

// The translation between the account's settings and the local
// configuration, both ways. Pure: no storage, no network, no clock.
namespace DesktopAccountPolicy {

// The pattern a site must match, as a whole, to be uploaded.
inline constexpr const char16_t* siteFormat = u"^(?=.{1,253}$)[a-z0-9-]+(\\.[a-z0-9-]+)+$";
// Whether `site` matches siteFormat. Anchored at the true end of the text, so
// a final newline does not pass.
bool matchesSiteFormat(const QString& site);

// The platforms the account may name, and their domains.
const QStringList& acceptedPlatforms();
const QStringList& platformRoots();
const QStringList& platformDomains(const QString& platform);

// Why received `settings` cannot be used, in words a person reads; none when
// they can. It checks the time zone, the platforms, the number of slots (at
// most 56) and that each slot on a day 0 to 6 is a forward range of valid
// times within one day.
std::optional<QString> settingsProblem(const BrowserSettings& settings);
// The same for settings about to be stored by the account service, which
// also refuses what no client would ever convert: a slot naming a day outside
// 0 to 6, or a slot that is not a forward range even on no day.
std::optional<QString> uploadProblem(const BrowserSettings& settings);

// The local configuration for received `settings`, keeping the parts the
// settings leave out from `preserving`. Fails when the settings are not
// onboarded, name an unknown time zone or platform, hold more than 56 slots
// or a slot that is not a forward range within one day.
struct Received {
    std::optional<Configuration> configuration;
    // Why not, in words a person reads ("plataforma desconhecida (kwai)"),
    // and what the person can do about it.
    QString reason;
    QString advice;
};
Received configuration(const BrowserSettings& settings, const Configuration& preserving);

// The settings to upload from the local configuration. `systemTimeZone` is the
// identifier of the computer's zone.
BrowserSettings settings(
    const Configuration& configuration, const BrowserSettings& account, bool onboarding, const QString& systemTimeZone);

// One slot's start and end as a range; none when it is not a forward range
// of valid times.
std::optional<TimeRange> slotRange(const BrowserScheduleSlot& slot);

} // namespace DesktopAccountPolicy

} // namespace kestravin
