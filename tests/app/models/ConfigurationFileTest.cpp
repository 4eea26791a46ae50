/*
 * Tests for reading and writing a Configuration as JSON: round trips through toJsonBytes and
 * fromJsonBytes, the exact byte layout, and how reading handles reordered or repeated day pairs,
 * the legacy single-range day, optional blocked apps and malformed input. The schedule's
 * "daySchedules" is a flat array that alternates a day name and a day object, and the writer emits
 * it Sunday first with sorted keys, so equal configurations give equal bytes. Every failed read
 * must return no configuration and fill the error text. The file also checks the UUID text
 * helpers, the built-in default schedules, DayOfWeek numbering and names, and BlockingStatus
 * equality.
 */
#include "app/models/BlockingStatus.h"
#include "app/models/Configuration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

// A fixed identifier lets ranges built here compare equal after a round trip and gives uuidText an
// exact expected string.
const QUuid someId = QUuid::fromString(u"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"_s);

// The error pointer is optional; the failure test passes one to check that a refused read always
// explains itself.
std::optional<Configuration> read(const QByteArray& json, QString* error = nullptr)
{
    return Configuration::fromJsonBytes(json, error);
}

// A whole file around one "daySchedules" array.
QByteArray withDays(const QByteArray& days)
{
    // Everything outside the day array is valid, so only that array can make a read fail; for
    // example, withDays("[]") gives
    // {"blockedSites":[],"enabled":true,"schedule":{"daySchedules":[]}}.
    return R"({"blockedSites":[],"enabled":true,"schedule":{"daySchedules":)" + days + "}}";
}

} // namespace

TEST(ConfigurationFile, DefaultRoundTripsInItsOwnLayout)
{
    const Configuration& original = Configuration::defaultConfig();
    // The default list holds exactly 20 sites, so a change to that list must change this count
    // too.
    ASSERT_EQ(original.blockedSites.size(), 20);
    EXPECT_TRUE(original.enabled);
    EXPECT_TRUE(original.blockedApps.isEmpty());

    const QByteArray bytes = original.toJsonBytes();
    const auto back = read(bytes);
    ASSERT_TRUE(back);
    // Equality here includes each range's identifier, so the writer must emit identifiers and the
    // reader keep them.
    EXPECT_EQ(*back, original);

    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // QJsonObject::keys returns keys sorted whatever the text order, so this checks only which
    // keys exist; the indexOf checks below check the order in the bytes.
    EXPECT_EQ(object.keys(), (QStringList { u"blockedApps"_s, u"blockedSites"_s, u"enabled"_s, u"schedule"_s }));
    EXPECT_TRUE(object.value(u"blockedApps"_s).isArray());
    // Top-level keys come out sorted in the text itself.
    EXPECT_LT(bytes.indexOf("\"blockedApps\""), bytes.indexOf("\"blockedSites\""));
    EXPECT_LT(bytes.indexOf("\"enabled\""), bytes.indexOf("\"schedule\""));

    const QJsonObject schedule = object.value(u"schedule"_s).toObject();
    EXPECT_EQ(schedule.keys(), QStringList { u"daySchedules"_s });
    const QJsonArray pairs = schedule.value(u"daySchedules"_s).toArray();
    // Seven days of two entries each, name then object, so even indexes hold names and odd indexes
    // hold day objects.
    ASSERT_EQ(pairs.size(), 14);
    QStringList days;
    for (qsizetype i = 0; i < pairs.size(); i += 2)
        days.append(pairs.at(i).toString());
    // A fixed order, Sunday first, so equal configurations give equal bytes.
    EXPECT_EQ(days,
        (QStringList {
            u"sunday"_s, u"monday"_s, u"tuesday"_s, u"wednesday"_s, u"thursday"_s, u"friday"_s, u"saturday"_s }));
    // Monday is the second day, its name at index 2 and its object at index 3.
    const QJsonObject monday = pairs.at(3).toObject();
    EXPECT_EQ(monday.keys(), (QStringList { u"enabled"_s, u"timeRanges"_s }));
    const QJsonObject range = monday.value(u"timeRanges"_s).toArray().first().toObject();
    EXPECT_EQ(range.keys(), (QStringList { u"endHour"_s, u"endMinute"_s, u"id"_s, u"startHour"_s, u"startMinute"_s }));
    const QString id = range.value(u"id"_s).toString();
    // Thirty-six characters is the hyphenated form without braces, and the upper-case check
    // matches what uuidText writes.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
}

TEST(ConfigurationFile, EncodingIsDeterministicWhateverTheInsertionOrder)
{
    Configuration a;
    Configuration b;
    // One day value inserted into the two maps in different orders; the encoding must not depend
    // on insertion order.
    const DaySchedule day(true, { TimeRange(someId, 8, 0, 12, 30) });
    for (const DayOfWeek d : { DayOfWeek::saturday, DayOfWeek::monday, DayOfWeek::sunday })
        a.schedule.daySchedules.insert(d, day);
    for (const DayOfWeek d : { DayOfWeek::sunday, DayOfWeek::saturday, DayOfWeek::monday })
        b.schedule.daySchedules.insert(d, day);
    EXPECT_EQ(a.toJsonBytes(), b.toJsonBytes());
    // Both the default indented layout and the compact one must be deterministic.
    EXPECT_EQ(a.toJsonBytes(QJsonDocument::Compact), b.toJsonBytes(QJsonDocument::Compact));
}

TEST(ConfigurationFile, ReadsPairsInAnyOrderAndKeepsTheLaterRepeat)
{
    // Monday appears twice: the later pair replaces the earlier, so there are two days, not three,
    // and Monday ends up disabled.
    const auto configuration = read(withDays(R"([
        "monday", {"enabled": true, "timeRanges": []},
        "sunday", {"enabled": false, "timeRanges": []},
        "monday", {"enabled": false, "timeRanges": []}])"));
    ASSERT_TRUE(configuration);
    const auto& days = configuration->schedule.daySchedules;
    EXPECT_EQ(days.size(), 2);
    EXPECT_FALSE(days.value(DayOfWeek::monday).enabled);
    EXPECT_TRUE(days.contains(DayOfWeek::sunday));
}

TEST(ConfigurationFile, LegacySingleRangeDayIsReadAndWrittenInTheNewForm)
{
    // The legacy form keeps one range's hours directly on the day object instead of in a
    // "timeRanges" list.
    const auto configuration
        = read(withDays(R"(["monday", {"enabled": true, "startHour": 9, "startMinute": 0, "endHour": 17,
                                         "endMinute": 0}])"));
    ASSERT_TRUE(configuration);
    const DaySchedule monday = configuration->schedule.daySchedules.value(DayOfWeek::monday);
    EXPECT_TRUE(monday.enabled);
    ASSERT_EQ(monday.timeRanges.size(), 1);
    const TimeRange& range = monday.timeRanges.first();
    // The legacy form has no identifier, so the reader draws a fresh one; that is why the test
    // checks only that it is set and then compares against a second read, not a fixed value.
    EXPECT_FALSE(range.id.isNull());
    EXPECT_EQ(std::tuple(range.startHour, range.startMinute, range.endHour, range.endMinute), std::tuple(9, 0, 17, 0));

    const QJsonObject written = configuration->schedule.daySchedules.value(DayOfWeek::monday).toJson();
    EXPECT_EQ(written.keys(), (QStringList { u"enabled"_s, u"timeRanges"_s }));
    // The stored form is read back unchanged, the drawn identifier included.
    const auto again = read(configuration->toJsonBytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *configuration);
}

TEST(ConfigurationFile, BlockedAppsAreOptionalOnReadAndAlwaysWritten)
{
    // An empty suffix leaves the key out, and the other suffix gives it an explicit null; both
    // read as no apps.
    for (const QByteArray& apps : { QByteArray(), QByteArray(R"(,"blockedApps":null)") }) {
        const auto configuration
            = read(R"({"blockedSites":["a.com"],"enabled":false,"schedule":{"daySchedules":[]})" + apps + "}");
        ASSERT_TRUE(configuration) << apps.constData();
        EXPECT_TRUE(configuration->blockedApps.isEmpty());
        // Either way the writer emits an empty array, so every written file carries the key.
        EXPECT_TRUE(configuration->toJsonBytes(QJsonDocument::Compact).contains(R"("blockedApps":[])"));
    }

    const auto withApps = read(R"({"blockedSites":[],"enabled":true,"schedule":{"daySchedules":[]},
        "blockedApps":[{"bundleIdentifier":"discord","name":"Discord"}]})");
    ASSERT_TRUE(withApps);
    EXPECT_EQ(withApps->blockedApps, (QList<BlockedApp> { BlockedApp(u"discord"_s, u"Discord"_s) }));
}

TEST(ConfigurationFile, MidnightEndsAndOddValuesSurviveUnchanged)
{
    // No range is validated on read or write: an end at 24:00, a range crossing midnight (20:00 to
    // 02:00), out-of-range and negative numbers, and one identifier shared by several ranges all
    // come back equal.
    Configuration configuration;
    configuration.schedule.daySchedules.insert(DayOfWeek::friday,
        DaySchedule(true,
            { TimeRange(someId, 22, 0, 24, 0), TimeRange(someId, 22, 0, 23, 59), TimeRange(someId, 20, 0, 2, 0),
                TimeRange(someId, -1, 75, 99, -3) }));
    const auto back = read(configuration.toJsonBytes());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, configuration);
}

TEST(ConfigurationFile, UuidTextForms)
{
    // Lower-case hex is accepted on read, while uuidText always writes upper case.
    const auto lower = uuidFromText(u"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, someId);
    EXPECT_EQ(uuidText(someId), u"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"_s);
    EXPECT_TRUE(uuidFromText(u"00000000-0000-0000-0000-000000000000"));
    // Refused forms: braces, no hyphens, a non-hex digit, a wrong separator and the empty string.
    for (const char16_t* bad : { u"{6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f}", u"6f1c2d3e4a5b4c6d8e9f0a1b2c3d4e5f",
             u"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5g", u"6f1c2d3e-4a5b-4c6d-8e9f_0a1b2c3d4e5f", u"" })
        EXPECT_FALSE(uuidFromText(QStringView(bad))) << QString::fromUtf16(bad).toStdString();
}

TEST(ConfigurationFile, FailuresFailTheWholeRead)
{
    struct Case {
        const char* name;
        QByteArray json;
    };
    const QByteArray goodDay = R"({"enabled":true,"timeRanges":[]})";
    // Each case breaks one rule in an otherwise valid file; "unknown day" shows day names are
    // case-sensitive, and "ends after a key" leaves a name without its object.
    const Case cases[] = {
        { "not JSON", "{" },
        { "not an object", "[]" },
        { "odd-length day array", withDays(R"(["monday"])") },
        { "ends after a key", withDays(R"(["monday",)" + goodDay + R"(,"tuesday"])") },
        { "unknown day", withDays(R"(["Monday",)" + goodDay + "]") },
        { "day name not a string", withDays("[1," + goodDay + "]") },
        { "day object map instead of array", withDays(R"({"monday":)" + goodDay + "}") },
        { "range without id and no legacy keys",
            withDays(R"(["monday",{"enabled":true,"timeRanges":[{"startHour":9,"startMinute":0,"endHour":17,
                "endMinute":0}]}])") },
        { "id that is no UUID and no legacy keys",
            withDays(R"(["monday",{"enabled":true,"timeRanges":[{"id":"x","startHour":9,"startMinute":0,
                "endHour":17,"endMinute":0}]}])") },
        { "legacy form missing a key",
            withDays(R"(["monday",{"enabled":true,"startHour":9,"startMinute":0,"endHour":17}])") },
        { "day without enabled", withDays(R"(["monday",{"timeRanges":[]}])") },
        // JSON would read it as the smallest 64-bit integer, another number.
        { "hour below the 64-bit range",
            withDays(R"(["monday",{"enabled":true,"startHour":-9223372036854775809,"startMinute":0,
                "endHour":17,"endMinute":0}])") },
        { "fractional hour", withDays(R"(["monday",{"enabled":true,"startHour":9.5,"startMinute":0,"endHour":17,
                                                    "endMinute":0}])") },
        { "missing blockedSites", R"({"enabled":true,"schedule":{"daySchedules":[]}})" },
        { "missing schedule", R"({"blockedSites":[],"enabled":true})" },
        { "missing enabled", R"({"blockedSites":[],"schedule":{"daySchedules":[]}})" },
        { "enabled as a number", R"({"blockedSites":[],"enabled":1,"schedule":{"daySchedules":[]}})" },
        { "site that is not a string", R"({"blockedSites":[1],"enabled":true,"schedule":{"daySchedules":[]}})" },
        { "app without name",
            R"({"blockedSites":[],"enabled":true,"schedule":{"daySchedules":[]},
                "blockedApps":[{"bundleIdentifier":"discord"}]})" },
        { "apps not a list", R"({"blockedSites":[],"enabled":true,"schedule":{"daySchedules":[]},"blockedApps":{}})" },
    };
    // Both parts are required: no configuration returned and a non-empty error text.
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(read(c.json, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(ConfigurationFile, ARangeWithoutIdFallsBackToTheLegacyKeys)
{
    // The range in "timeRanges" has no id, so the day-level legacy keys take over and the list is
    // dropped: 8:15 gives 495 minutes and 12:45 gives 765.
    const auto configuration = read(withDays(R"(["monday",{"enabled":false,
        "timeRanges":[{"startHour":1,"startMinute":0,"endHour":2,"endMinute":0}],
        "startHour":8,"startMinute":15,"endHour":12,"endMinute":45}])"));
    ASSERT_TRUE(configuration);
    const DaySchedule monday = configuration->schedule.daySchedules.value(DayOfWeek::monday);
    EXPECT_FALSE(monday.enabled);
    ASSERT_EQ(monday.timeRanges.size(), 1);
    // startMinutes is hour * 60 + minute, so 8:15 gives 495.
    EXPECT_EQ(monday.timeRanges.first().startMinutes(), 8 * 60 + 15);
    EXPECT_EQ(monday.timeRanges.first().endMinutes(), 12 * 60 + 45);
}

TEST(ConfigurationFile, Defaults)
{
    const Schedule& schedule = Schedule::defaultSchedule();
    // The default schedule has an entry for all seven days: weekdays use defaultWeekday, and
    // Saturday and Sunday use defaultWeekend.
    ASSERT_EQ(schedule.daySchedules.size(), 7);
    for (const DayOfWeek day : DayOfWeek::allCases) {
        const bool weekend = day == DayOfWeek::saturday || day == DayOfWeek::sunday;
        EXPECT_EQ(
            schedule.daySchedules.value(day), weekend ? DaySchedule::defaultWeekend() : DaySchedule::defaultWeekday())
            << day.rawValue().toStdString();
    }
    const TimeRange& weekday = DaySchedule::defaultWeekday().timeRanges.first();
    EXPECT_EQ(weekday, TimeRange::defaultFullDay());
    // 540 and 1140 minutes are 09:00 and 19:00.
    EXPECT_EQ(std::pair(weekday.startMinutes(), weekday.endMinutes()), std::pair(qint64(540), qint64(1140)));
    EXPECT_TRUE(DaySchedule::defaultWeekday().enabled);
    const TimeRange& weekend = DaySchedule::defaultWeekend().timeRanges.first();
    // The weekend default is 10:00 to 14:00 (600 to 840) but disabled.
    EXPECT_EQ(std::pair(weekend.startMinutes(), weekend.endMinutes()), std::pair(qint64(600), qint64(840)));
    EXPECT_FALSE(DaySchedule::defaultWeekend().enabled);
    const TimeRange& missing = DaySchedule::disabled().timeRanges.first();
    // The disabled day still carries a range, 09:00 to 17:00 (540 to 1020), so re-enabling it has
    // hours to show.
    EXPECT_EQ(std::pair(missing.startMinutes(), missing.endMinutes()), std::pair(qint64(540), qint64(1020)));
    EXPECT_FALSE(DaySchedule::disabled().enabled);
}

TEST(DayOfWeekTest, NamesAndNumbers)
{
    // Numbering runs 1 for Sunday to 7 for Saturday; anything outside that, the int extremes
    // included, gives nothing.
    EXPECT_EQ(DayOfWeek::from(1), DayOfWeek(DayOfWeek::sunday));
    EXPECT_EQ(DayOfWeek::from(7), DayOfWeek(DayOfWeek::saturday));
    for (const int bad : { 0, 8, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_FALSE(DayOfWeek::from(bad)) << bad;
    for (const DayOfWeek day : DayOfWeek::allCases)
        EXPECT_EQ(DayOfWeek::fromString(day.rawValue()), day);
    EXPECT_EQ(DayOfWeek(DayOfWeek::wednesday).rawValue(), u"wednesday"_s);
    // Names match only the exact lower-case full form, so capitalised and short names fail.
    EXPECT_FALSE(DayOfWeek::fromString(u"Sunday"));
    EXPECT_FALSE(DayOfWeek::fromString(u"sun"));
    // Seven distinct set entries show each day hashes and compares apart from the others.
    const QSet<DayOfWeek> days(DayOfWeek::allCases.cbegin(), DayOfWeek::allCases.cend());
    EXPECT_EQ(days.size(), 7);
}

TEST(BlockingStatusTest, EqualityComparesKindAndPayload)
{
    const QDateTime nine = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    // A scheduled status compares the instant, not its offset: the same moment seen an hour east
    // is equal, while a minute later is not.
    EXPECT_EQ(BlockingStatus::scheduledFor(nine), BlockingStatus::scheduledFor(nine.toOffsetFromUtc(3600)));
    EXPECT_NE(BlockingStatus::scheduledFor(nine), BlockingStatus::scheduledFor(nine.addSecs(60)));
    EXPECT_EQ(BlockingStatus::error(u"a"_s), BlockingStatus::error(u"a"_s));
    EXPECT_NE(BlockingStatus::error(u"a"_s), BlockingStatus::error(u"b"_s));
    EXPECT_NE(BlockingStatus::active(), BlockingStatus::manualOverride());
    // A default-constructed status is the inactive one.
    EXPECT_EQ(BlockingStatus(), BlockingStatus::inactive());
    EXPECT_EQ(BlockingStatus::error(u"x"_s).kind(), BlockingStatus::Kind::error);
}
