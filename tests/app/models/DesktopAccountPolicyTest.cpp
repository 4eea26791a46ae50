/*
 * Tests for DesktopAccountPolicy, which converts between the account's BrowserSettings and the
 * local Configuration in both directions. configuration(settings, local) either refuses the
 * settings with a reason and advice, or builds a Configuration whose schedule comes from the
 * account slots, with sites and apps falling back to the local lists when the account leaves them
 * absent. settings(configuration, account, onboarded, zone) builds the upload, filtering sites and
 * deriving platforms. The last test sends an upload back through configuration() and compares the
 * week through WeekSchedule::days.
 */
#include "app/models/DesktopAccountPolicy.h"
#include "app/models/WeekSchedule.h"

#include <functional>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace Qt::StringLiterals;

namespace {

// A baseline that is accepted: onboarded, enabled, a known zone, and one slot on days 0 and 6 from
// 09:00 to 12:00; each case changes one thing.
BrowserSettings accountSettings()
{
    BrowserSettings settings;
    settings.onboarded = true;
    settings.enabled = true;
    settings.timezone = u"America/Sao_Paulo"_s;
    settings.schedule = { { { 0, 6 }, u"09:00"_s, u"12:00"_s } };
    return settings;
}

Configuration local()
{
    // The local configuration is disabled and has one site and one app, so tests can tell values
    // taken from the account from values kept locally.
    return Configuration(
        { u"kept.example"_s }, Schedule::defaultSchedule(), false, { BlockedApp(u"discord"_s, u"Discord"_s) });
}

} // namespace

TEST(DesktopAccountPolicyTest, RefusesInvalidSettings)
{
    struct Case {
        const char* name;
        std::function<void(BrowserSettings&)> change;
        bool accepted;
    };
    // Builds a change that replaces the schedule with one slot on day 1 between the given times,
    // so one case can test a single time rule.
    const auto slot = [](const char16_t* start, const char16_t* end) {
        return [start, end](BrowserSettings& s) {
            s.schedule = { { { 1 }, QString::fromUtf16(start), QString::fromUtf16(end) } };
        };
    };
    // Rules shown by the cases: at most 56 slots, "tiktok" and "YouTube" refused as platforms, a
    // start before the end on the same day, hours 0-23 and minutes 0-59, single-digit parts
    // allowed, and hex, signs, one-part times and overflowing numbers refused.
    const Case cases[] = {
        { "as is", [](BrowserSettings&) {}, true },
        { "not onboarded", [](BrowserSettings& s) { s.onboarded = false; }, false },
        { "unknown zone", [](BrowserSettings& s) { s.timezone = u"Mars/Olympus"_s; }, false },
        { "tiktok", [](BrowserSettings& s) { s.platforms = { u"tiktok"_s }; }, false },
        { "YouTube", [](BrowserSettings& s) { s.platforms = { u"YouTube"_s }; }, false },
        { "56 slots", [](BrowserSettings& s) { s.schedule = QList<BrowserScheduleSlot>(56, s.schedule.first()); },
            true },
        { "57 slots", [](BrowserSettings& s) { s.schedule = QList<BrowserScheduleSlot>(57, s.schedule.first()); },
            false },
        { "across midnight", slot(u"22:00", u"06:00"), false },
        { "empty range", slot(u"09:00", u"09:00"), false },
        { "hour 24", slot(u"09:00", u"24:00"), false },
        { "minute 60", slot(u"10:60", u"11:00"), false },
        { "negative", slot(u"-1:00", u"11:00"), false },
        { "single digits", slot(u"9:5", u"10:00"), true },
        { "one part", slot(u"9", u"10:00"), false },
        { "hex", slot(u"0x9:00", u"10:00"), false },
        { "huge", slot(u"99999999999999999999:00", u"10:00"), false },
        // A slot on no day is never converted, so it cannot fail.
        { "bad slot on no day",
            [](BrowserSettings& s) {
                // The day list is empty, so the unparsable times are never read.
                s.schedule = { { {}, u"x"_s, u"y"_s } };
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserSettings settings = accountSettings();
        c.change(settings);
        const auto received = DesktopAccountPolicy::configuration(settings, local());
        EXPECT_EQ(received.configuration.has_value(), c.accepted) << received.reason.toStdString();
        if (!c.accepted) {
            // A refusal says why and what helps, for the Conta card.
            EXPECT_FALSE(received.reason.isEmpty());
            EXPECT_FALSE(received.advice.isEmpty());
        }
    }
    // slotRange parses one slot directly: "9:5" is 9 * 60 + 5 = 545 minutes.
    BrowserScheduleSlot short_ { { 1 }, u"9:5"_s, u"10:00"_s };
    const auto range = DesktopAccountPolicy::slotRange(short_);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->startMinutes(), 9 * 60 + 5);
}

TEST(DesktopAccountPolicyTest, BuildsTheLocalConfiguration)
{
    BrowserSettings settings = accountSettings();
    const auto received = DesktopAccountPolicy::configuration(settings, local());
    ASSERT_TRUE(received.configuration);
    const Configuration& result = *received.configuration;
    for (const DayOfWeek day : DayOfWeek::allCases) {
        const DaySchedule& schedule = result.schedule.daySchedule(day);
        // Days 0 and 6 become Sunday and Saturday, enabled from 540 to 720 (09:00-12:00); days
        // with no slot get DaySchedule::disabled.
        if (day == DayOfWeek::sunday || day == DayOfWeek::saturday) {
            EXPECT_TRUE(schedule.enabled);
            ASSERT_EQ(schedule.timeRanges.size(), 1);
            EXPECT_EQ(schedule.timeRanges.first().startMinutes(), 540);
            EXPECT_EQ(schedule.timeRanges.first().endMinutes(), 720);
        } else {
            EXPECT_EQ(schedule, DaySchedule::disabled());
        }
    }
    // The account's enabled flag wins over the local false.
    EXPECT_TRUE(result.enabled);
    // Absent sites and apps keep the local lists.
    EXPECT_EQ(result.blockedSites, QStringList { u"kept.example"_s });
    EXPECT_EQ(result.blockedApps, local().blockedApps);

    settings.platforms = { u"x"_s };
    // The platforms decide their own domains; a host the person typed under a
    // platform's root stays theirs.
    settings.sites = QStringList { u"Example.com"_s, u"example.com"_s, u"m.youtube.com"_s, u"twitter.com"_s,
        u"studio.youtube.com"_s };
    // A present but empty app list clears the local apps, unlike an absent one.
    settings.apps = QList<AccountApp> {};
    const auto withPlatform = DesktopAccountPolicy::configuration(settings, local());
    ASSERT_TRUE(withPlatform.configuration);
    EXPECT_EQ(withPlatform.configuration->blockedSites,
        (QStringList { u"Example.com"_s, u"example.com"_s, u"studio.youtube.com"_s, u"twitter.com"_s,
            u"www.twitter.com"_s, u"www.x.com"_s, u"x.com"_s }));
    EXPECT_TRUE(withPlatform.configuration->blockedApps.isEmpty());

    settings.sites = QStringList {};
    settings.platforms = {};
    // Present but empty sites with no platforms give an empty list, not the local one.
    EXPECT_TRUE(DesktopAccountPolicy::configuration(settings, local()).configuration->blockedSites.isEmpty());
}

TEST(DesktopAccountPolicyTest, BuildsTheUpload)
{
    Configuration configuration = local();
    configuration.blockedSites = { u"Example.COM"_s, u"localhost"_s, u"my_site.com"_s, u"a.b"_s, u"example.com"_s,
        u"evil.com\n"_s, u"www.youtube.com"_s };
    configuration.enabled = true;
    BrowserSettings account = accountSettings();
    account.onboarded = false;

    // The time zone and the onboarded flag come from the arguments, not from the account, which is
    // why onboarded stays false here and is true below.
    const BrowserSettings upload = DesktopAccountPolicy::settings(configuration, account, false, u"Europe/Lisbon"_s);
    EXPECT_EQ(upload.sites, (QStringList { u"a.b"_s, u"example.com"_s, u"www.youtube.com"_s }));
    EXPECT_EQ(upload.platforms, QStringList { u"youtube"_s });
    EXPECT_EQ(upload.timezone, u"Europe/Lisbon"_s);
    EXPECT_FALSE(upload.onboarded);
    EXPECT_TRUE(upload.enabled);
    EXPECT_EQ(upload.apps, (QList<AccountApp> { { u"discord"_s, u"Discord"_s } }));
    EXPECT_TRUE(DesktopAccountPolicy::settings(configuration, account, true, u"UTC"_s).onboarded);

    // The default week: Monday to Friday 09:00-19:00 in one slot.
    ASSERT_EQ(upload.schedule.size(), 1);
    // The upload numbers Monday to Friday as 1 to 5, matching 0 for Sunday in the other direction.
    EXPECT_EQ(upload.schedule.first().days, (QList<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(upload.schedule.first().start, u"09:00"_s);
    EXPECT_EQ(upload.schedule.first().end, u"19:00"_s);

    // What is uploaded comes back as the same week.
    auto back = DesktopAccountPolicy::configuration(
        DesktopAccountPolicy::settings(configuration, account, true, u"UTC"_s), configuration);
    ASSERT_TRUE(back.configuration);
    EXPECT_EQ(WeekSchedule::days(back.configuration->schedule), WeekSchedule::days(configuration.schedule));
}
