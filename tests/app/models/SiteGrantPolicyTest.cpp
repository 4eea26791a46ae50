/*
 * Tests for turning account grants of temporary site access into the set the daemon gets. They
 * check root sites taken from a blocked list, mapping a host to its root and expanding a platform
 * grant. helperSet is checked for filtering by focus id, expiry and membership in the blocked
 * list, merging grants for one site, and capping at 10 grants. Grants are built relative to one
 * fixed instant.
 */
#include "app/models/SiteGrantPolicy.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace Qt::StringLiterals;

namespace {

// now and nowMs are the same instant in seconds and milliseconds; changing one requires changing
// the other.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1773000000, QTimeZone::utc());
const double nowMs = 1773000000000.0;

// Expiry is given as an offset from nowMs; the default focus id is the one the helperSet calls
// pass.
AccountGrant grant(const QString& site, double expiresInMs, std::optional<double> grantedAt = std::nullopt,
    std::optional<QString> focusId = u"focus-1"_s)
{
    return { site, nowMs + expiresInMs, std::move(focusId), grantedAt };
}

QStringList hosts(const QList<SiteAccessGrant>& grants)
{
    QStringList result;
    for (const auto& g : grants)
        result.append(g.site);
    return result;
}

} // namespace

TEST(SiteGrantPolicyTest, RootsAndSites)
{
    const QStringList blocked { u"  WWW.Example.com \n"_s, u"www.www.foo.com"_s, u"example.com"_s, u"localhost"_s,
        u"https://a.com/x"_s, u"my_site.com"_s, u"m.youtube.com"_s, u"notyoutube.com"_s,
        QString(254, u'a') + u".com"_s };
    EXPECT_EQ(
        SiteGrantPolicy::roots(blocked), (QStringList { u"example.com"_s, u"www.foo.com"_s, u"notyoutube.com"_s }));
    EXPECT_EQ(SiteGrantPolicy::site(u"NEWS.EXAMPLE.COM"_s, blocked), u"example.com"_s);
    EXPECT_EQ(SiteGrantPolicy::site(u"badexample.com"_s, blocked), std::nullopt);
    EXPECT_EQ(SiteGrantPolicy::site(u"a.com"_s, {}), std::nullopt);
    EXPECT_EQ(SiteGrantPolicy::grantSites(u"platform:youtube"_s).size(), 3);
    // A platform id with no expansion comes back as the only site.
    EXPECT_EQ(SiteGrantPolicy::grantSites(u"platform:X"_s), QStringList { u"platform:X"_s });
}

TEST(SiteGrantPolicyTest, HelperSetComparesToTheMillisecond)
{
    // 700 ms into a second: a grant that ended 200 ms ago is over, one that
    // ends 100 ms from now still holds.
    const QDateTime later = now.addMSecs(700);
    const QStringList blocked { u"a.com"_s, u"b.com"_s };
    // At 700 ms past now, a.com's expiry at +500 ms has passed and b.com's at +800 ms is 100 ms
    // ahead; rounding both to whole seconds would give the same second.
    const auto set
        = SiteGrantPolicy::helperSet({ grant(u"a.com"_s, 500), grant(u"b.com"_s, 800) }, u"focus-1"_s, blocked, later);
    ASSERT_EQ(set.applied.size(), 1);
    EXPECT_EQ(set.applied.at(0).site, u"b.com"_s);
    EXPECT_EQ(hosts(set.grants), QStringList { u"b.com"_s });
}

TEST(SiteGrantPolicyTest, HelperSetKeepsCurrentGrantsWithinTheBudget)
{
    // The daemon's names pass its host check, yet some lie "under" a site
    // that does not: the daemon would refuse the whole list for that one.
    const QStringList blocked { u"a.com"_s, u"www.b.com"_s, u"youtube.com"_s, u"d.com."_s, u"www.-e.com"_s };
    // No focus: nothing, whatever the grants.
    const auto none = SiteGrantPolicy::helperSet({ grant(u"a.com"_s, 60000) }, std::nullopt, blocked, now);
    EXPECT_TRUE(none.applied.isEmpty() && none.grants.isEmpty());

    // Trace: a.com's two grants merge into one at +1200000 ms with grantedAt 2.0. b.com expires
    // exactly now or has another focus, c.com is not blocked, and the empty and "-e.com" sites are
    // no host names, so all of these are dropped.
    const auto set = SiteGrantPolicy::helperSet(
        {
            grant(u"a.com"_s, 600000, 1.0), grant(u"a.com"_s, 1200000, 2.0),
            grant(u"b.com"_s, 0), // expires exactly now
            grant(u"b.com"_s, 60000, std::nullopt, u"other focus"_s), grant(u"c.com"_s, 60000), // not blocked
            grant(u"platform:youtube"_s, 30000, 3.0), // only youtube.com is blocked
            grant(u""_s, 60000, 4.0), grant(u"-e.com"_s, 60000, 5.0), // no host names
        },
        u"focus-1"_s, blocked, now);
    ASSERT_EQ(set.applied.size(), 2);
    EXPECT_EQ(set.applied.at(0).site, u"platform:youtube"_s);
    EXPECT_EQ(set.applied.at(1).site, u"a.com"_s);
    EXPECT_EQ(set.applied.at(1).expiresAt, nowMs + 1200000);
    EXPECT_EQ(set.applied.at(1).grantedAt, 2.0);
    // The applied platform grant shows up in grants as youtube.com, the only one of its sites that
    // is blocked.
    EXPECT_EQ(hosts(set.grants), (QStringList { u"a.com"_s, u"youtube.com"_s }));
    // The daemon's expiry is in seconds: the millisecond value divided by 1000.
    EXPECT_EQ(set.grants.at(0).expiresAt, Instant::fromUnixSeconds((nowMs + 1200000) / 1000));

    QList<AccountGrant> eleven;
    QStringList many;
    for (int i = 0; i < 11; ++i) {
        // Two-digit zero padding gives names s00.com to s10.com.
        const QString host = u"s%1.com"_s.arg(i, 2, 10, QLatin1Char('0'));
        many.append(host);
        eleven.append(grant(host, 60000, double(i)));
    }
    eleven.append(grant(u"s10.com"_s, 90000, 0.5)); // merges into the first grant of its site
    const auto budget = SiteGrantPolicy::helperSet(eleven, u"focus-1"_s, many, now);
    // The cap of 10 leaves one site out, and the test expects it to be s00.com, whose grantedAt of
    // 0.0 is the earliest.
    EXPECT_EQ(budget.grants.size(), 10);
    EXPECT_FALSE(hosts(budget.grants).contains(u"s00.com"_s));
    EXPECT_EQ(budget.applied.size(), 10);
}
