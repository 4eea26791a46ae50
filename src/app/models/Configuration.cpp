/*
 * Holds the blocker's configuration (listed sites, schedule, on/off flag and blocked apps) and
 * converts it for the helper and to and from JSON. `helperScheduleConfig` flattens the day
 * schedules into `HelperScheduleConfig`, keyed by each day's raw value. It also expands the listed
 * sites through `SiteCatalog::systemHosts`, keeping only hosts that `isSafeHostName` accepts.
 * `handedHours` turns a helper config back into a `Schedule` only; sites, apps and range ids are
 * not recovered. `fromJsonBytes` parses the bytes through `ContractJson`, then hands the object to
 * `fromJson`, which requires `blockedSites`, `schedule` and `enabled` and treats `blockedApps` as
 * optional.
 */
#include "Configuration.h"

#include "SiteCatalog.h"
#include "contract/ContractJson.h"
#include "contract/HostName.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kestravin {

Configuration::Configuration(
    QStringList blockedSites_, Schedule schedule_, bool enabled_, QList<BlockedApp> blockedApps_)
    : blockedSites(std::move(blockedSites_)),
      schedule(std::move(schedule_)),
      enabled(enabled_),
      blockedApps(std::move(blockedApps_))
{
}

const QStringList& Configuration::defaultBlockedSites()
{
    static const QStringList sites {
        u"x.com"_s,
        u"www.x.com"_s,
        u"twitter.com"_s,
        u"www.twitter.com"_s,
        u"facebook.com"_s,
        u"www.facebook.com"_s,
        u"instagram.com"_s,
        u"www.instagram.com"_s,
        u"reddit.com"_s,
        u"www.reddit.com"_s,
        u"youtube.com"_s,
        u"www.youtube.com"_s,
        u"m.youtube.com"_s,
        u"music.youtube.com"_s,
        u"youtu.be"_s,
        u"googlevideo.com"_s,
        u"tiktok.com"_s,
        u"www.tiktok.com"_s,
        u"netflix.com"_s,
        u"www.netflix.com"_s,
    };
    return sites;
}

const Configuration& Configuration::defaultConfig()
{
    // Built once on first use, from the default sites and the default schedule, and enabled.
    static const Configuration configuration(defaultBlockedSites(), Schedule::defaultSchedule(), true);
    return configuration;
}

HelperScheduleConfig Configuration::helperScheduleConfig() const
{
    QMap<QString, HelperDaySchedule> days;
    // Each day is written under `rawValue()`, the string form that `handedHours` reads back
    // through `DayOfWeek::fromString`.
    for (auto it = schedule.daySchedules.cbegin(); it != schedule.daySchedules.cend(); ++it) {
        QList<HelperTimeRange> ranges;
        ranges.reserve(it.value().timeRanges.size());
        for (const TimeRange& range : it.value().timeRanges)
            ranges.append(HelperTimeRange(range.startHour, range.startMinute, range.endHour, range.endMinute));
        days.insert(it.key().rawValue(), HelperDaySchedule(it.value().enabled, std::move(ranges)));
    }
    QStringList hosts;
    // Hosts that `isSafeHostName` refuses are dropped without an error, so they never reach the
    // helper.
    for (const QString& host : SiteCatalog::systemHosts(blockedSites)) {
        if (isSafeHostName(host))
            hosts.append(host);
    }
    return HelperScheduleConfig(std::move(days), enabled, std::move(hosts));
}

Schedule Configuration::handedHours(const HelperScheduleConfig& handed)
{
    QMap<DayOfWeek, DaySchedule> days;
    for (auto it = handed.daySchedules.cbegin(); it != handed.daySchedules.cend(); ++it) {
        const auto day = DayOfWeek::fromString(it.key());
        // A day key that does not parse is skipped, not reported.
        if (!day)
            continue;
        QList<TimeRange> ranges;
        ranges.reserve(it.value().timeRanges.size());
        for (const HelperTimeRange& range : it.value().timeRanges)
            ranges.append(TimeRange(QUuid(), range.startHour, range.startMinute, range.endHour, range.endMinute));
        days.insert(*day, DaySchedule(it.value().enabled, std::move(ranges)));
    }
    return Schedule(std::move(days));
}

QJsonObject Configuration::toJson() const
{
    QJsonArray apps;
    for (const BlockedApp& app : blockedApps)
        apps.append(app.toJson());
    return QJsonObject {
        { u"blockedApps"_s, apps },
        { u"blockedSites"_s, QJsonArray::fromStringList(blockedSites) },
        { u"enabled"_s, enabled },
        { u"schedule"_s, schedule.toJson() },
    };
}

QByteArray Configuration::toJsonBytes(QJsonDocument::JsonFormat format) const
{
    // `format` picks compact or indented output.
    return QJsonDocument(toJson()).toJson(format);
}

std::optional<Configuration> Configuration::fromJson(const QJsonValue& value, QString* error)
{
    using namespace ContractJson;
    QJsonObject object;
    Configuration configuration;
    if (!requireObject(value, u"Configuration"_s, object, error)
        || !readStringList(object, u"blockedSites"_s, configuration.blockedSites, error))
        return std::nullopt;

    // The key is checked here because `Schedule::fromJson` sees only the value, so a missing
    // schedule gets its own message.
    if (!object.contains(u"schedule"_s)) {
        setError(error, u"missing key \"schedule\""_s);
        return std::nullopt;
    }
    auto schedule = Schedule::fromJson(object.value(u"schedule"_s), error);
    // `enabled` is read only after the schedule has parsed, so a schedule error is the one
    // reported.
    if (!schedule || !readBool(object, u"enabled"_s, configuration.enabled, error))
        return std::nullopt;
    configuration.schedule = std::move(*schedule);

    const QJsonValue apps = object.value(u"blockedApps"_s);
    // A missing or null `blockedApps` is accepted, and no apps are read.
    if (apps.isUndefined() || apps.isNull())
        return configuration;
    if (!apps.isArray()) {
        setError(error, u"\"blockedApps\" is not an array"_s);
        return std::nullopt;
    }
    for (const QJsonValue& element : apps.toArray()) {
        // One bad app entry rejects the whole configuration.
        auto app = BlockedApp::fromJson(element, error);
        if (!app)
            return std::nullopt;
        configuration.blockedApps.append(std::move(*app));
    }
    return configuration;
}

std::optional<Configuration> Configuration::fromJsonBytes(const QByteArray& bytes, QString* error)
{
    // The common reader also refuses an integer beyond the 64-bit range, which
    // would otherwise read as some other number; such a file is then treated
    // like any other that does not decode.
    QJsonValue document;
    // Bytes that are not valid JSON fail here, and `error` holds the parser's message.
    if (!ContractJson::parseDocument(bytes, document, error))
        return std::nullopt;
    // Valid JSON that is an array or a scalar is refused before any field is read.
    if (!document.isObject()) {
        ContractJson::setError(error, u"the configuration is not a JSON object"_s);
        return std::nullopt;
    }
    return fromJson(document, error);
}

} // namespace kestravin
