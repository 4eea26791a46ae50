/*
 * Checks the JSON contract types against hand-written input and against their own output. The
 * decode tables give each input the verdict it must get; every refusal must also leave a non-empty
 * error message. The round-trip tests write a value, read it back and compare, so the writer and
 * the reader are held to the same format. Day-level cases go through parseObject and
 * HelperDaySchedule::fromJson, while whole configurations go through fromJsonBytes.
 */
#include "contract/HelperScheduleConfig.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

// Malformed JSON, or a top level that is not an object, yields an empty QJsonObject here, so a day
// case can fail only in fromJson.
QJsonObject parseObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(ContractJson, ThreeArgumentConfigurationWritesOnlyItsThreeKeys)
{
    // The constructor takes three things: the day schedules, the enabled flag and the blocked
    // sites. Every optional member is left unset.
    const HelperScheduleConfig config(
        { { u"monday"_s, HelperDaySchedule(true, 9, 0, 17, 0) } }, true, { u"example.com"_s });
    const QJsonObject object = config.toJson();
    // QJsonObject::keys() comes back sorted, so the expected list is alphabetical rather than in
    // the order of the constructor.
    EXPECT_EQ(object.keys(), (QStringList { u"blockedSites"_s, u"daySchedules"_s, u"enabled"_s }));
    // Unset optional members are left out of the output, never written as null.
    EXPECT_FALSE(config.toJsonBytes().contains("null"));
}

TEST(ContractJson, ScheduleConfigDecodeTable)
{
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    // Optional keys may be null or absent, and unknown keys at any depth are ignored. Required
    // keys must be present, non-null and of the right type. Integer fields accept whole numbers
    // from -2^63 to 2^63-1; one past either end is refused, and so is 1.5.
    const Case cases[] = {
        { "minimal", R"({"daySchedules":{},"enabled":false,"blockedSites":[]})", true },
        { "null optional", R"({"daySchedules":{},"enabled":true,"blockedSites":[],"temporaryAccess":null})", true },
        { "unknown keys", R"({"daySchedules":{"monday":{"enabled":true,"timeRanges":[],"x":1}},"enabled":true,
                            "blockedSites":["a.com"],"futureKey":{"deep":[1,2]}})",
            true },
        { "missing blockedSites", R"({"daySchedules":{},"enabled":true})", false },
        { "null blockedSites", R"({"daySchedules":{},"enabled":true,"blockedSites":null})", false },
        { "missing enabled", R"({"daySchedules":{},"blockedSites":[]})", false },
        { "enabled as string", R"({"daySchedules":{},"enabled":"true","blockedSites":[]})", false },
        { "non-string site", R"({"daySchedules":{},"enabled":true,"blockedSites":[1]})", false },
        { "missing daySchedules", R"({"enabled":true,"blockedSites":[]})", false },
        { "fractional generation", R"({"daySchedules":{},"enabled":true,"blockedSites":[],
                                      "lastBrowserGeneration":1.5})",
            false },
        { "integral generation", R"({"daySchedules":{},"enabled":true,"blockedSites":[],
                                    "lastBrowserGeneration":9007199254740993})",
            true },
        { "bad optional access", R"({"daySchedules":{},"enabled":true,"blockedSites":[],
                                    "temporaryAccess":{"platform":"x"}})",
            false },
        { "smallest integer", R"({"daySchedules":{"monday":{"enabled":true,"startHour":-9223372036854775808,
                                 "startMinute":0,"endHour":9,"endMinute":0}},"enabled":true,"blockedSites":[]})",
            true },
        { "integer below the range", R"({"daySchedules":{"monday":{"enabled":true,"startHour":-9223372036854775809,
                                        "startMinute":0,"endHour":9,"endMinute":0}},"enabled":true,"blockedSites":[]})",
            false },
        { "integer above the range", R"({"daySchedules":{"monday":{"enabled":true,"startHour":9223372036854775808,
                                        "startMinute":0,"endHour":9,"endMinute":0}},"enabled":true,"blockedSites":[]})",
            false },
        { "not an object", R"([1,2,3])", false },
        { "not json", R"({"daySchedules":)", false },
    };
    // A refused input with an empty error would give callers nothing to report, so both the
    // verdict and the message are checked.
    for (const Case& c : cases) {
        QString error;
        const auto config = HelperScheduleConfig::fromJsonBytes(QByteArray(c.json), &error);
        EXPECT_EQ(config.has_value(), c.decodes) << c.name << ": " << error.toStdString();
        if (!c.decodes) {
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
}

TEST(ContractJson, LargeIntegersSurviveExactly)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. The value therefore survives only
    // if the reader keeps the literal as a 64-bit integer.
    const auto config = HelperScheduleConfig::fromJsonBytes(
        R"({"daySchedules":{},"enabled":true,"blockedSites":[],"lastBrowserGeneration":9007199254740993})");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->lastBrowserGeneration, 9007199254740993LL);
    // Writing the value and reading it again checks that the writer also spells out every digit
    // instead of going through a double.
    const auto again = HelperScheduleConfig::fromJsonBytes(config->toJsonBytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lastBrowserGeneration, 9007199254740993LL);
}

TEST(ContractJson, DayScheduleForms)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<QList<HelperTimeRange>> ranges; // nullopt: decode fails
    };
    // A day is either a timeRanges list or the four single-range keys. A valid list wins over the
    // keys. A broken list element falls back to the keys when they are there and fails when they
    // are not. A null list counts as absent. Range values are not bounds-checked.
    const Case cases[] = {
        { "empty list", R"({"enabled":true,"timeRanges":[]})", QList<HelperTimeRange> {} },
        { "single-range form", R"({"enabled":true,"startHour":8,"startMinute":30,"endHour":12,"endMinute":0})",
            QList<HelperTimeRange> { { 8, 30, 12, 0 } } },
        { "list wins over single keys",
            R"({"enabled":true,"timeRanges":[{"startHour":1,"startMinute":2,"endHour":3,"endMinute":4}],
             "startHour":8,"startMinute":30,"endHour":12,"endMinute":0})",
            QList<HelperTimeRange> { { 1, 2, 3, 4 } } },
        { "broken element, no single keys",
            R"({"enabled":true,"timeRanges":[{"startHour":1,"startMinute":2,"endHour":3}]})", std::nullopt },
        { "broken element, single keys",
            R"({"enabled":true,"timeRanges":[{"startHour":1,"startMinute":2,"endHour":3}],
             "startHour":8,"startMinute":30,"endHour":12,"endMinute":0})",
            QList<HelperTimeRange> { { 8, 30, 12, 0 } } },
        { "null list, single keys", R"({"enabled":false,"timeRanges":null,"startHour":0,"startMinute":0,
                                       "endHour":24,"endMinute":0})",
            QList<HelperTimeRange> { { 0, 0, 24, 0 } } },
        { "single key fractional", R"({"enabled":true,"startHour":8.5,"startMinute":0,"endHour":9,"endMinute":0})",
            std::nullopt },
        { "missing enabled", R"({"timeRanges":[]})", std::nullopt },
        { "out of range values kept", R"({"enabled":true,"timeRanges":[{"startHour":-5,"startMinute":99,
                                         "endHour":30,"endMinute":-1}]})",
            QList<HelperTimeRange> { { -5, 99, 30, -1 } } },
    };
    for (const Case& c : cases) {
        // The presence check is an ASSERT because the ranges can only be compared once both sides
        // agree that a day decoded.
        const auto day = HelperDaySchedule::fromJson(parseObject(c.json));
        ASSERT_EQ(day.has_value(), c.ranges.has_value()) << c.name;
        if (day) {
            EXPECT_EQ(day->timeRanges, *c.ranges) << c.name;
        }
    }
}

TEST(ContractJson, SingleRangeDayIsWrittenInListForm)
{
    // The day was read from the single-range form but is written in list form only, with its keys
    // in sorted order.
    const auto day = HelperDaySchedule::fromJson(
        parseObject(R"({"enabled":true,"startHour":8,"startMinute":30,"endHour":12,"endMinute":0})"));
    ASSERT_TRUE(day);
    const QJsonObject written = day->toJson();
    EXPECT_EQ(written.keys(), (QStringList { u"enabled"_s, u"timeRanges"_s }));
}

TEST(ContractJson, EmptyDayReadsAsNineToFive)
{
    // An empty range list still decodes. The hour and minute accessors then report 9:00 to 17:00.
    const auto day = HelperDaySchedule::fromJson(parseObject(R"({"enabled":true,"timeRanges":[]})"));
    ASSERT_TRUE(day);
    EXPECT_TRUE(day->enabled);
    EXPECT_EQ(day->startHour(), 9);
    EXPECT_EQ(day->startMinute(), 0);
    EXPECT_EQ(day->endHour(), 17);
    EXPECT_EQ(day->endMinute(), 0);
}

TEST(ContractJson, BrowserControlOptionalAndRequiredInstants)
{
    // coverageUntil is required and must be a number, and 10.25 shows that fractions are accepted.
    // manualEndsAt and pausedUntil are optional and are omitted from the output when absent.
    const auto withoutOptionals = BrowserHelperControl::fromJsonBytes(
        R"({"enabled":true,"generation":3,"platforms":["youtube"],"coverageUntil":10.25})");
    ASSERT_TRUE(withoutOptionals);
    EXPECT_FALSE(withoutOptionals->manualEndsAt);
    EXPECT_FALSE(withoutOptionals->pausedUntil);
    EXPECT_FALSE(withoutOptionals->toJson().contains(u"manualEndsAt"_s));

    EXPECT_FALSE(BrowserHelperControl::fromJsonBytes(R"({"enabled":true,"generation":3,"platforms":[]})"));
    EXPECT_FALSE(BrowserHelperControl::fromJsonBytes(
        R"({"enabled":true,"generation":3,"platforms":[],"coverageUntil":"soon"})"));
}

TEST(ContractJson, InstantsKeepFractionsAndConvertFrom1970)
{
    // Instant counts seconds from a reference that lies 978307200 Unix seconds in. fromUnixSeconds
    // subtracts this offset, so 1700000000.5 becomes 721692800.5.
    EXPECT_EQ(Instant(0).unixSeconds(), 978307200.0);
    EXPECT_EQ(Instant::fromUnixSeconds(978307200.0), Instant(0));
    EXPECT_EQ(Instant::fromUnixSeconds(1700000000.5).secondsSinceReference, 1700000000.5 - 978307200.0);

    // Each comparison is an exact double equality. A microsecond, a half second and a negative
    // instant must therefore come back bit for bit, which means the writer emits every significant
    // digit.
    const double fraction = 123456789.123456;
    HelperScheduleConfig config({}, true, {});
    config.siteAccessFocusEnd = Instant(fraction);
    config.siteAccess = QList<SiteAccessGrant> { { u"a.com"_s, Instant(0.000001) } };
    config.temporaryAccess = ScheduledSiteAccess(u"x"_s, Instant(fraction + 0.5), Instant(-0.25));
    const auto decoded = HelperScheduleConfig::fromJsonBytes(config.toJsonBytes());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->siteAccessFocusEnd, Instant(fraction));
    EXPECT_EQ(decoded->siteAccess, config.siteAccess);
    EXPECT_EQ(decoded->temporaryAccess, config.temporaryAccess);
}

TEST(ContractJson, FullConfigurationRoundTrips)
{
    // The blocked sites are unsorted and repeat b.com. The round trip must return the same list,
    // so nothing is sorted or deduplicated on the way.
    HelperScheduleConfig config({ { u"monday"_s, HelperDaySchedule(true, { { 9, 0, 12, 0 }, { 13, 0, 18, 0 } }) },
                                    { u"sunday"_s, HelperDaySchedule(false, {}) } },
        true, { u"b.com"_s, u"a.com"_s, u"b.com"_s });
    config.browserControl = BrowserHelperControl(true, 7, Instant(100.5), std::nullopt, { u"x"_s }, Instant(99));
    config.lastBrowserGeneration = 7;
    const auto decoded = HelperScheduleConfig::fromJsonBytes(config.toJsonBytes());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->daySchedules, config.daySchedules);
    EXPECT_EQ(decoded->blockedSites, config.blockedSites);
    ASSERT_TRUE(decoded->browserControl);
    // The browser control is compared through its JSON form, which covers every field that is
    // written.
    EXPECT_EQ(decoded->browserControl->toJson(), config.browserControl->toJson());
    EXPECT_EQ(decoded->lastBrowserGeneration, 7);
    // Writing the decoded value must give the identical bytes, so the output depends only on the
    // value.
    EXPECT_EQ(decoded->toJsonBytes(), config.toJsonBytes());
}

TEST(ContractJson, SiteGrantListIsATopLevelArray)
{
    const QList<SiteAccessGrant> grants { { u"a.com"_s, Instant(1.5) }, { u"b.org"_s, Instant(2) } };
    // A list of grants is written as a bare top-level array. A lone grant object is refused, and
    // so is an element without expiresAt.
    const QByteArray bytes = SiteAccessGrant::listToJsonBytes(grants);
    EXPECT_TRUE(bytes.startsWith('['));
    EXPECT_EQ(SiteAccessGrant::listFromJsonBytes(bytes), grants);
    EXPECT_FALSE(SiteAccessGrant::listFromJsonBytes(R"({"site":"a.com","expiresAt":1})"));
    EXPECT_FALSE(SiteAccessGrant::listFromJsonBytes(R"([{"site":"a.com"}])"));
}

// Every value a reader accepts is written back in a form that the same reader
// reads to the same value. The JSON writer spells whole numbers below 1e21 out
// in digits, and the reader refuses integer literals beyond the 64-bit range,
// so the readers stop at 2^63; a granted site must be a host name.
TEST(ContractJson, AcceptedGrantsAreWrittenBackExactly)
{
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        { "ordinary", R"([{"site":"a.com","expiresAt":812345678.25}])", true },
        { "just below 2^63", R"([{"site":"a.com","expiresAt":9223372036854774784.0}])", true },
        { "negative, in range", R"([{"site":"a.com","expiresAt":-1e18}])", true },
        { "2^63 and a fraction", R"([{"site":"a.com","expiresAt":11111111111111111115.5}])", false },
        { "written in digits", R"([{"site":"a.com","expiresAt":844444444444444500000.0}])", false },
        { "beyond 1e21", R"([{"site":"a.com","expiresAt":1e300}])", false },
        { "negative beyond", R"([{"site":"a.com","expiresAt":-1e19}])", false },
        { "repeated key, last too large",
            R"([{"site":"a.com","expiresAt":84444444444444444,"expiresAt":8444444444444444444040.0}])", false },
        { "NUL bytes in the site", "[{\"site\":\"\\u0000\\u0000.com\",\"expiresAt\":1}]", false },
        { "space in the site", R"([{"site":"a .com","expiresAt":1}])", false },
        { "empty site", R"([{"site":"","expiresAt":1}])", false },
    };
    // Each accepted input is written and read again, and the result must equal the first reading.
    // A refused case only needs its error, so it skips the rewrite.
    for (const Case& c : cases) {
        QString error;
        const auto grants = SiteAccessGrant::listFromJsonBytes(QByteArray(c.json), &error);
        EXPECT_EQ(grants.has_value(), c.decodes) << c.name << ": " << error.toStdString();
        if (!grants) {
            EXPECT_FALSE(error.isEmpty()) << c.name;
            continue;
        }
        const QByteArray written = SiteAccessGrant::listToJsonBytes(*grants);
        EXPECT_EQ(SiteAccessGrant::listFromJsonBytes(written), grants) << c.name << ": " << written.toStdString();
    }
}
