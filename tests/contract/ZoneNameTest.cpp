#include "contract/ZoneName.h"
#include "support/SameRunBound.h"

#include <QString>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace Qt::StringLiterals;

// Only the spelling of the zone database's names gets through; every way out
// of its folder, and anything else, is refused before any file is opened: a
// read of /dev/ptmx would never end, so each case takes no longer than a
// real zone does in this run.
TEST(ZoneNameTest, OnlyZoneDatabaseSpellingsAreSafe)
{
    const qint64 realZoneNs = test::fastestRunNs([] { (void)ZoneName::isSafeZoneName(u"America/Sao_Paulo"_s); });
    const struct {
        QString name;
        bool wellFormed;
        bool safe;
    } cases[] = {
        { u"America/Sao_Paulo"_s, true, true },
        { u"America/Argentina/Buenos_Aires"_s, true, true },
        { u"Etc/GMT-14"_s, true, true },
        { u"UTC"_s, true, true },
        { u"Mars/Olympus"_s, true, false },
        { u""_s, false, false },
        { u"../../../../dev/ptmx"_s, false, false },
        { u"Europe/../../../../dev/ptmx"_s, false, false },
        { u"/etc/localtime"_s, false, false },
        { u"Europe/"_s, false, false },
        { u"Europe//Lisbon"_s, false, false },
        { u"Europe/.Lisbon"_s, false, false },
        { u"Europe/Lis bon"_s, false, false },
        { u"Europe/Lisbon\n"_s, false, false },
        { u"9/Lisbon"_s, false, false },
        { QString(129, u'A'), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ZoneName::isWellFormed(c.name), c.wellFormed);
        EXPECT_EQ(ZoneName::isSafeZoneName(c.name), c.safe);
        const qint64 tookNs = test::fastestRunNs([&] {
            (void)ZoneName::isWellFormed(c.name);
            (void)ZoneName::isSafeZoneName(c.name);
        });
        EXPECT_LT(tookNs, test::likeBaselineNs(realZoneNs)) << "a real zone took " << realZoneNs << " ns";
    }
}
