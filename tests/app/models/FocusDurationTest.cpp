/*
 * Checks that FocusDuration::parse turns typed texts into whole minutes, or into no value when it
 * rejects the text, including texts whose minutes would overflow a qint64 once turned into
 * seconds. It also checks that TimeCopy::countdown turns a number of seconds into a label, and
 * that FocusCountdown::labelTemplate turns that label into a layout of the same width with every
 * numeral replaced by "0". Each table is checked in one loop, and the case's text or seconds is
 * streamed into the failure message so that a failing row names itself.
 */
#include "app/models/FocusDuration.h"
#include "app/models/FocusCountdown.h"
#include "app/models/TimeCopy.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

TEST(FocusDurationTest, Parse)
{
    // An empty minutes value means parse must reject the text.
    struct Case {
        QString text;
        std::optional<qint64> minutes;
    };
    // Decimals are read as hours and then rounded, so "0.025h" is 1.5 minutes and rounds up to 2,
    // while "0.005h" is 0.3 minutes, rounds to 0 and is rejected like "0". A decimal with no unit,
    // or with "m", is rejected. So are a tab, exponent or hex notation, and non-ASCII digits.
    const Case cases[] = {
        // Minutes, bare and with a unit.
        { u"45"_s, 45 },
        { u"45m"_s, 45 },
        { u"45 min"_s, 45 },
        { u"45 minutos"_s, 45 },
        { u"45 MINUTOS"_s, 45 },
        { u"1 mínuto"_s, 1 },
        { u"45mins"_s, 45 },
        { u"+30"_s, 30 },
        { u"0"_s, std::nullopt },
        { u"0m"_s, std::nullopt },
        { u"-5"_s, std::nullopt },
        { u"m"_s, std::nullopt },
        // Hours.
        { u"2h"_s, 120 },
        { u"2 horas"_s, 120 },
        { u"1 hora"_s, 60 },
        { u"2hrs"_s, 120 },
        { u"2 hr"_s, 120 },
        { u"25h"_s, 1500 },
        { u"1.5h"_s, 90 },
        { u"1,5 horas"_s, 90 },
        { u".5h"_s, 30 },
        // Rounding of decimal hours: to the nearest minute, halves up.
        { u"0.01h"_s, 1 },
        { u"0.005h"_s, std::nullopt },
        { u"0.025h"_s, 2 },
        { u"-1.5h"_s, std::nullopt },
        // Hours and minutes.
        { u"1h30"_s, 90 },
        { u"1h30m"_s, 90 },
        { u"1h 30min"_s, 90 },
        { u"1:30"_s, 90 },
        { u"0:45"_s, 45 },
        { u"0h30"_s, 30 },
        { u"1:59"_s, 119 },
        { u"0:00"_s, std::nullopt },
        { u"1:60"_s, std::nullopt },
        { u"1h-5"_s, std::nullopt },
        { u"1.5h30"_s, std::nullopt },
        // Not durations.
        { u"1.5"_s, std::nullopt },
        { u"1.5m"_s, std::nullopt },
        { u"h"_s, std::nullopt },
        { u":30"_s, std::nullopt },
        { u"1h30h"_s, std::nullopt },
        { u"1 hora e 30 minutos"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"  "_s, std::nullopt },
        { u"45\t"_s, std::nullopt },
        { u"abc"_s, std::nullopt },
        { u"1e1h"_s, std::nullopt },
        { u"0x10h"_s, std::nullopt },
        { u"infh"_s, std::nullopt },
        { u"nanh"_s, std::nullopt },
        { u"٤٥"_s, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FocusDuration::parse(c.text), c.minutes) << c.text.toStdString();
}

TEST(FocusDurationTest, RejectsDurationsWhoseSecondsOverflow)
{
    // The largest minute count parse accepts; one more than it must be rejected.
    const qint64 largest = FocusDuration::maximumMinutes;
    const QString largestText = QString::number(largest);
    const QString beyond = QString::number(largest + 1);
    struct Case {
        QString text;
        std::optional<qint64> minutes;
    };
    // 2562047788015215 is qint64's maximum divided by 3600 and rounded down. So that many hours is
    // accepted as 2562047788015215 × 60 minutes, while one hour more would need
    // 9223372036854777600 seconds, which is past the maximum.
    const Case cases[] = {
        { largestText, largest },
        { largestText + u"m"_s, largest },
        { beyond, std::nullopt },
        { u"9223372036854775807"_s, std::nullopt },
        { u"9223372036854775808"_s, std::nullopt },
        { u"-9223372036854775808"_s, std::nullopt },
        { u"153722867280912930h"_s, std::nullopt },
        { u"153722867280912930:0"_s, std::nullopt },
        { u"2562047788015215h"_s, 2562047788015215 * 60 },
        { u"2562047788015216h"_s, std::nullopt },
        { u"1e300h"_s, std::nullopt },
        { QString(400, u'9') + u"h"_s, std::nullopt },
    };
    // left(40) keeps the 400-digit case short in the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(FocusDuration::parse(c.text), c.minutes) << c.text.left(40).toStdString();
    // Whatever is accepted converts to seconds without overflow.
    EXPECT_LE(largest, std::numeric_limits<qint64>::max() / 60);
}

TEST(FocusCountdownTest, LabelAndTemplate)
{
    struct Case {
        qint64 seconds;
        QString label;
        QString layout;
    };
    // Labels below 3600 s read m:ss, and negative seconds show as 0:00. From one hour up, seconds
    // are dropped and the label reads "h" or "h min". The layout keeps the label's digit count, so
    // 3599 gives "00:00" and 36000 gives "00 h".
    const Case cases[] = {
        { -5, u"0:00"_s, u"0:00"_s },
        { 0, u"0:00"_s, u"0:00"_s },
        { 59, u"0:59"_s, u"0:00"_s },
        { 60, u"1:00"_s, u"0:00"_s },
        { 125, u"2:05"_s, u"0:00"_s },
        { 3599, u"59:59"_s, u"00:00"_s },
        { 3600, u"1 h"_s, u"0 h"_s },
        { 3725, u"1 h 2 min"_s, u"0 h 0 min"_s },
        { 36000, u"10 h"_s, u"00 h"_s },
        { std::numeric_limits<qint64>::min(), u"0:00"_s, u"0:00"_s },
        { std::numeric_limits<qint64>::max(), u"2562047788015215 h 30 min"_s, u"0000000000000000 h 00 min"_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeCopy::countdown(c.seconds), c.label) << c.seconds;
        EXPECT_EQ(FocusCountdown::labelTemplate(c.label), c.layout) << c.seconds;
    }
    // Any numeral, not only ASCII digits, and one "0" per character.
    EXPECT_EQ(FocusCountdown::labelTemplate(u"٣:٠٥ ½ \U0001D7D9x"_s), u"0:00 0 0x"_s);
}
