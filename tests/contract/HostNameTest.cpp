/*
 * Checks that isSafeHostName and copySafeHostName give the same verdict on each candidate host.
 * Accepted hosts use ASCII letters, digits, hyphens, underscores and dots, do not start with a dot
 * or hyphen, and have at most 253 characters. Spaces, control characters and any non-ASCII
 * character are refused.
 */
#include "contract/HostName.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

TEST(HostName, SafeHostNames)
{
    struct Case {
        QString host;
        bool safe;
    };
    const Case cases[] = {
        { u"example.com"_s, true },
        { u"WWW.Example.COM"_s, true },
        { u"my_host-1.example"_s, true },
        { u"localhost"_s, true },
        { u"_dmarc.example.com"_s, true },
        { u""_s, false },
        { u".example.com"_s, false },
        { u"-example.com"_s, false },
        { u"exa mple.com"_s, false },
        { u"example.com\n127.0.0.1 bank.com"_s, false },
        { u"example.com\t"_s, false },
        { u"exámple.com"_s, false },
        { u"example.com#"_s, false },
        { u"a:b"_s, false },
        { QString(253, u'a'), true },
        { QString(254, u'a'), false },
        // Only the name's whole length is bounded, not its labels'.
        { QString(64, u'a') + u".com"_s, true },
        { u"example.com."_s, true },
        { u"a..b"_s, true },
        { u"\u212Aelvin.com"_s, false },
        { u"exa\u00ADmple.com"_s, false },
        { u"\uFF45xample.com"_s, false },
        { u"example.com\U0001F600"_s, false },
        { u"example.com\u0080"_s, false },
        { u"a\u0000"_s, false },
        { u"example.com\x7F"_s, false },
        { u"example.com\u0100"_s, false },
        { u"example.c\u012Fm"_s, false },
        { QString(u"a\0b"_s), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.left(40).toStdString());
        EXPECT_EQ(isSafeHostName(c.host), c.safe);
        // The same verdict with the host's bytes, which are its characters one to one.
        QByteArray bytes(c.host.size(), '?');
        EXPECT_EQ(copySafeHostName(bytes.data(), c.host), c.safe);
        // Only successful copies are compared, because a refused copy makes no promise about what
        // the buffer holds.
        if (c.safe) {
            EXPECT_EQ(bytes, c.host.toLatin1());
        }
    }
}
