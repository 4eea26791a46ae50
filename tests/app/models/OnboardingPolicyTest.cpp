/*
 * Tests for the onboarding and block-list models: the first-run site list, counting distinct
 * blocked sites, weekly schedule presets, grouping raw blocked strings into service and host
 * groups, and which apps may be blocked. Each test feeds literal inputs straight into static
 * functions and checks the exact result. Several tests lean on SiteCatalog lookups, so a change to
 * the catalogue's domains or ids can fail them. Expected counts and orders are literal.
 */
#include "app/models/OnboardingPolicy.h"
#include "app/models/AppBlockPolicy.h"
#include "app/models/BlockedSiteGroup.h"
#include "app/models/SiteCatalog.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using OnboardingPolicy::Preset;

TEST(OnboardingPolicyTest, FirstRunSites)
{
    // The 14 first-run domains are expected to collapse to 4 distinct sites, so several of them
    // must belong to the same catalogue service.
    const QStringList& sites = OnboardingPolicy::firstRunSites();
    ASSERT_EQ(sites.size(), 14);
    EXPECT_EQ(sites.first(), SiteCatalog::entry(u"youtube.com")->domains.first());
    EXPECT_EQ(SiteCatalog::entry(sites.last())->id, u"tiktok"_s);
    EXPECT_EQ(OnboardingPolicy::blockedCount(sites), 4);
}

TEST(OnboardingPolicyTest, BlockedCount)
{
    // Each case pairs a raw list of blocked strings with the number of distinct sites expected
    // from it.
    struct Case {
        QStringList sites;
        int count;
    };
    // For example, youtube.com and youtu.be count once as one service, while example.com and the
    // padded, mixed-case "Example.org " count once each, giving 3.
    const Case cases[] = {
        { {}, 0 },
        { { u"example.com"_s, u"www.example.com"_s }, 1 },
        { { u"m.youtube.com"_s, u"instagram.com"_s }, 2 },
        { { u"youtube.com"_s, u"youtu.be"_s, u"example.com"_s, u"Example.org "_s }, 3 },
        // A host under UOL's root is a site of its own beside UOL.
        { { u"noticias.uol.com.br"_s, u"uol.com.br"_s, u"www.uol.com.br"_s }, 2 },
    };
    // The joined input is streamed into the failure message so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingPolicy::blockedCount(c.sites), c.count) << c.sites.join(u',').toStdString();
}

TEST(OnboardingPolicyTest, Presets)
{
    EXPECT_EQ(Preset::fromString(u"workday"), Preset(Preset::workday));
    EXPECT_EQ(Preset::fromString(u"business"), Preset(Preset::business));
    // fromString is expected to be case-sensitive, so "Workday" yields a preset that tests false.
    EXPECT_FALSE(Preset::fromString(u"Workday"));
    EXPECT_EQ(Preset(Preset::business).rawValue(), u"business"_s);

    // A preset's week has 7 entries; in this one the first and last are empty and entry 1 holds
    // one range.
    const WeekSchedule::Week workday = Preset(Preset::workday).days();
    ASSERT_EQ(workday.size(), 7);
    EXPECT_TRUE(workday[0].isEmpty() && workday[6].isEmpty());
    // Ranges are in minutes of the day, so 540 to 1080 is 9:00 to 18:00.
    EXPECT_EQ(workday[1], (QList<MinuteRange> { { 540, 1080 } }));

    EXPECT_EQ(Preset::matching(workday), Preset(Preset::workday));
    // Two adjoining pieces, 540-800 and 800-1080, listed in reverse order, must still match, so
    // matching compares the minutes covered rather than the stored list.
    WeekSchedule::Week split = workday;
    split[1] = { { 800, 1080 }, { 540, 800 } };
    EXPECT_EQ(Preset::matching(split), Preset(Preset::workday));

    // Days 1 to 5 carry a gap from 720 to 780, which is what separates business from workday.
    WeekSchedule::Week business(7);
    for (int day = 1; day <= 5; ++day)
        business[day] = { { 540, 720 }, { 780, 1080 } };
    EXPECT_EQ(Preset::matching(business), Preset(Preset::business));

    // Extra hours on a day the preset leaves empty, a 6-day week and an empty week must all match
    // no preset.
    WeekSchedule::Week saturday = workday;
    saturday[6] = { { 600, 660 } };
    EXPECT_FALSE(Preset::matching(saturday));
    EXPECT_FALSE(Preset::matching(workday.mid(0, 6)));
    EXPECT_FALSE(Preset::matching({}));
}

TEST(BlockedSiteGroupTest, Make)
{
    const QStringList youtube = SiteCatalog::entry(u"youtube.com")->domains;
    // A service group has the id "service:" plus the catalogue id and the service's title; a plain
    // host gets "host:" plus the host, and its third field is empty.
    const auto groups = BlockedSiteGroup::make(youtube + QStringList { u"example.org"_s });
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0], (BlockedSiteGroup { u"service:youtube"_s, u"YouTube"_s, u"youtube"_s, youtube }));
    EXPECT_EQ(
        groups[1], (BlockedSiteGroup { u"host:example.org"_s, u"example.org"_s, std::nullopt, { u"example.org"_s } }));

    // Strings stay as typed; grouping looks at their cleaned form.
    const auto mixed
        = BlockedSiteGroup::make({ u" WWW.Example.com"_s, u"x.com"_s, u"example.com"_s, u"mobile.twitter.com"_s });
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_EQ(mixed[0].id, u"host:example.com"_s);
    EXPECT_EQ(mixed[0].domains, (QStringList { u" WWW.Example.com"_s, u"example.com"_s }));
    EXPECT_EQ(mixed[1].title, u"X"_s);
    EXPECT_EQ(mixed[1].domains, QStringList { u"x.com"_s });
    // A host under X's root that X does not list is a site of its own.
    EXPECT_EQ(mixed[2],
        (BlockedSiteGroup {
            u"host:mobile.twitter.com"_s, u"mobile.twitter.com"_s, std::nullopt, { u"mobile.twitter.com"_s } }));
}

// Expected: ids compare case-insensitively, some system ids are always protected, an id equal to
// the app's own id is protected, and an empty id is not.
TEST(AppBlockPolicyTest, Protection)
{
    struct Case {
        QString id;
        std::optional<QString> own;
        bool isProtected;
    };
    const Case cases[] = {
        { u"com.apple.Finder"_s, std::nullopt, true },
        { u"COM.KESTRAVIN.APP"_s, std::nullopt, true },
        { u"org.gnome.nautilus"_s, std::nullopt, true },
        { u"org.kde.dolphin"_s, std::nullopt, true },
        { u"org.gnome.Settings"_s, std::nullopt, true },
        { u"gnome-system-monitor"_s, std::nullopt, true },
        { u"discord"_s, std::nullopt, false },
        { u"discord"_s, u"Discord"_s, true },
        { u""_s, std::nullopt, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppBlockPolicy::isProtected(c.id, c.own), c.isProtected) << c.id.toStdString();
    EXPECT_EQ(AppBlockPolicy::popularBundleIDs().first(), u"net.whatsapp.WhatsApp"_s);
    EXPECT_TRUE(AppBlockPolicy::popularBundleIDs().contains(u"com.discordapp.Discord"_s));
}

// The list holds a lower-case Finder id, which setting must still treat as the same app as
// "com.apple.Finder".
TEST(AppBlockPolicyTest, Setting)
{
    const BlockedApp finder(u"com.apple.Finder"_s, u"Finder"_s);
    const BlockedApp discord(u"discord"_s, u"Discord"_s);
    const QList<BlockedApp> list { BlockedApp(u"com.apple.finder"_s, u"Finder"_s), discord };

    // A protected app is never added, but an old entry of it can be removed.
    EXPECT_EQ(AppBlockPolicy::setting(finder, true, list), (QList<BlockedApp> { discord }));
    EXPECT_EQ(AppBlockPolicy::setting(finder, false, list), (QList<BlockedApp> { discord }));

    // "Discord" differs from the stored "discord" only in case, so adding it replaces the old
    // entry and removing it empties the list.
    const BlockedApp discordAgain(u"Discord"_s, u"Discord (Flatpak)"_s);
    EXPECT_EQ(AppBlockPolicy::setting(discordAgain, true, { discord }), (QList<BlockedApp> { discordAgain }));
    EXPECT_EQ(AppBlockPolicy::setting(discordAgain, false, { discord }), QList<BlockedApp> {});
}
