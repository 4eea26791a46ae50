// The one way the screens write times of day, days and lengths of time, and
// the reading back that checks of drawn screens use.

#include "app/models/TimeCopy.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

const QTimeZone saoPaulo("America/Sao_Paulo"); // UTC−3 all year

// Tuesday 3 March 2026, 12:40 in São Paulo.
QDateTime at(int day, int hour, int minute = 0, int second = 0)
{
    // Builds a wall-clock moment in São Paulo in March 2026, the month used by every case.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), saoPaulo);
}

const QDateTime now = at(3, 12, 40);

// Lengths are written in minutes below an hour and as hours plus minutes from 60 up; negatives
// print as "0 min".
TEST(TimeCopy, Lengths)
{
    const std::pair<qint64, QString> cases[] = {
        { -5, u"0 min"_s }, { 0, u"0 min"_s }, { 1, u"1 min"_s }, { 45, u"45 min"_s }, { 59, u"59 min"_s },
        { 60, u"1 h"_s }, { 80, u"1 h 20 min"_s }, { 125, u"2 h 5 min"_s }, { 240, u"4 h"_s },
        { 1565, u"26 h 5 min"_s }, // over a day: still hours
    };
    for (const auto& [minutes, text] : cases) {
        EXPECT_EQ(TimeCopy::length(minutes), text) << minutes;
        // The negative case is skipped here because "0 min" reads back as 0, not -5.
        if (minutes >= 0) {
            EXPECT_EQ(TimeCopy::readLength(text), minutes) << text.toStdString();
        }
    }
}

// Countdowns are m:ss below an hour; from 3600 s on they are hours and whole minutes, e.g. 4859 s
// = 1 h 20 min 59 s, shown as "1 h 20 min".
TEST(TimeCopy, Countdowns)
{
    const std::pair<qint64, QString> cases[] = {
        { std::numeric_limits<qint64>::min(), u"0:00"_s },
        { 0, u"0:00"_s },
        { 45, u"0:45"_s }, // under a minute
        { 125, u"2:05"_s },
        { 1560, u"26:00"_s },
        { 3599, u"59:59"_s },
        { 3600, u"1 h"_s },
        { 4859, u"1 h 20 min"_s }, // whole minutes, rounded down
        { 93900, u"26 h 5 min"_s },
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(TimeCopy::countdown(seconds), text) << seconds;
    }
    EXPECT_EQ(TimeCopy::readCountdown(u"26:00"), 1560);
    // Reading back gives whole minutes in seconds: 1 h 20 min is 4800.
    EXPECT_EQ(TimeCopy::readCountdown(u"1 h 20 min"), 4800);
    EXPECT_EQ(TimeCopy::readCountdown(u"45 min"), std::nullopt); // below an hour it is m:ss
    // Seconds past 59 make no countdown.
    EXPECT_EQ(TimeCopy::readCountdown(u"3:75"), std::nullopt);
}

// The hour has no padding, and minutes appear as two digits only when they are not zero.
TEST(TimeCopy, TimesOfDay)
{
    const std::pair<QTime, QString> cases[] = {
        { QTime(0, 0), u"0h"_s }, // midnight
        { QTime(0, 5), u"0h05"_s },
        { QTime(9, 0), u"9h"_s },
        { QTime(9, 30, 59), u"9h30"_s }, // seconds dropped
        { QTime(12, 0), u"12h"_s }, // noon
        { QTime(13, 6), u"13h06"_s },
        { QTime(23, 59), u"23h59"_s },
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(TimeCopy::clock(time), text) << time.toString().toStdString();
    }
    // The overload taking minutes of the day reaches 1440, written "24h".
    EXPECT_EQ(TimeCopy::clock(1440), u"24h"_s); // the day's end, in the week's hours
}

// Only for today do the three forms differ: when says "hoje às", atTime drops "hoje" and untilTime
// drops "às"; other days write all three in full.
TEST(TimeCopy, MomentsNameTheirDay)
{
    struct Case {
        QDateTime at;
        QString when;
        QString atTime;
        QString untilTime;
    };
    const Case cases[] = {
        { at(3, 14), u"hoje às 14h"_s, u"às 14h"_s, u"14h"_s },
        { at(3, 12, 53, 30), u"hoje às 12h53"_s, u"às 12h53"_s, u"12h53"_s },
        { at(3, 12), u"hoje às 12h"_s, u"às 12h"_s, u"12h"_s }, // noon
        { at(4, 0), u"amanhã às 0h"_s, u"amanhã às 0h"_s, u"amanhã às 0h"_s }, // tonight's midnight
        { at(4, 9), u"amanhã às 9h"_s, u"amanhã às 9h"_s, u"amanhã às 9h"_s },
        { at(5, 9), u"quinta às 9h"_s, u"quinta às 9h"_s, u"quinta às 9h"_s }, // later this week
        { at(8, 23, 59), u"domingo às 23h59"_s, u"domingo às 23h59"_s, u"domingo às 23h59"_s },
        { at(9, 9), u"segunda às 9h"_s, u"segunda às 9h"_s, u"segunda às 9h"_s },
        { at(10, 9), u"terça, 10/03 às 9h"_s, u"terça, 10/03 às 9h"_s, u"terça, 10/03 às 9h"_s }, // next week
        { at(2, 10), u"ontem às 10h"_s, u"ontem às 10h"_s, u"ontem às 10h"_s },
        { at(1, 10), u"domingo, 01/03 às 10h"_s, u"domingo, 01/03 às 10h"_s, u"domingo, 01/03 às 10h"_s },
        // The wall clock of the zone, whatever zone the instant comes in.
        { at(3, 14).toUTC(), u"hoje às 14h"_s, u"às 14h"_s, u"14h"_s },
    };
    for (const Case& c : cases) {
        const std::string name = c.at.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(TimeCopy::when(c.at, now, saoPaulo), c.when) << name;
        EXPECT_EQ(TimeCopy::atTime(c.at, now, saoPaulo), c.atTime) << name;
        EXPECT_EQ(TimeCopy::untilTime(c.at, now, saoPaulo), c.untilTime) << name;
        // Reading back gives the minute in the zone with seconds dropped: 12:53:30 reads as
        // 12:53:00.
        const QDateTime minute = c.at.toTimeZone(saoPaulo).addSecs(-c.at.time().second());
        for (const QString& text : { c.when, c.atTime, c.untilTime }) {
            EXPECT_EQ(TimeCopy::readMoment(text, now, saoPaulo), minute) << text.toStdString();
        }
    }
    EXPECT_EQ(TimeCopy::date(QDate(2026, 3, 8)), u"domingo, 08/03"_s); // "vale até domingo, 08/03"
    // A weekday that does not match the date is rejected.
    EXPECT_EQ(TimeCopy::readMoment(u"sábado, 08/03 às 9h", now, saoPaulo), std::nullopt); // the 8th is a Sunday
    EXPECT_EQ(TimeCopy::readMoment(u"às 1h20min", now, saoPaulo), std::nullopt);
    // Non-breaking spaces, as drawn in the popover, are read like ordinary spaces.
    EXPECT_EQ(TimeCopy::readMoment(u"quinta\u00A0às\u00A09h", now, saoPaulo), at(5, 9)); // as the popover draws it
}

// Each figure has a kind, a position and its text; "stray" marks times written in forms the
// screens no longer use.
TEST(TimeCopy, FiguresInAText)
{
    using Kind = TimeCopy::Figure::Kind;
    struct Case {
        QString text;
        QList<std::pair<Kind, QString>> figures;
    };
    const Case cases[] = {
        { u"Próximo foco hoje às 14h"_s, { { Kind::clock, u"14h"_s } } },
        { u"Próximo foco\u2028quarta\u00A0às\u00A09h30"_s, { { Kind::clock, u"9h30"_s } } },
        { u"Dá para focar 1 h 20 min antes do próximo horário."_s, { { Kind::length, u"1 h 20 min"_s } } },
        { u"26:00 restantes"_s, { { Kind::countdown, u"26:00"_s } } },
        { u"13:00 restantes de folga"_s, { { Kind::countdown, u"13:00"_s } } },
        { u"5:00"_s, { { Kind::countdown, u"5:00"_s } } },
        { u"Seg a Sex 9h–12h, 14h–18h · Sáb 10–11h30"_s,
            { { Kind::hours, u"9h–12h"_s }, { Kind::hours, u"14h–18h"_s }, { Kind::hours, u"10–11h30"_s } } },
        { u"Ganha hoje às 10h · vale até domingo, 08/03."_s,
            { { Kind::clock, u"10h"_s }, { Kind::date, u"domingo, 08/03"_s } } },
        { u"Usar 15 min de folga · Sites e apps ficam livres por 15 minutos."_s,
            { { Kind::length, u"15 min"_s }, { Kind::length, u"15 minutos"_s } } },
        // The ways the screens wrote them before.
        { u"13:00 de folga"_s, { { Kind::stray, u"13:00"_s } } },
        { u"Próximo foco · ter. · 14:00"_s, { { Kind::stray, u"ter."_s }, { Kind::stray, u"14:00"_s } } },
        { u"Até 1h20min"_s, { { Kind::stray, u"1h20min"_s } } },
        { u"vale até 08/03 às 23:59."_s, { { Kind::stray, u"08/03"_s }, { Kind::stray, u"23:59"_s } } },
        { u"às 25h"_s, { { Kind::stray, u"25h"_s } } },
        // Not time: counts, versions, addresses.
        { u"5 sites e 1 app · 8.000 passos · versão 1.8.0 · 127.0.0.1:8080 · x264"_s, {} },
    };
    for (const Case& c : cases) {
        QList<std::pair<Kind, QString>> found;
        for (const TimeCopy::Figure& figure : TimeCopy::figures(c.text)) {
            // Checks that position and length point at the figure's own text in the source string.
            EXPECT_EQ(c.text.mid(figure.position, figure.text.size()), figure.text);
            found.append({ figure.kind, figure.text });
        }
        EXPECT_EQ(found, c.figures) << c.text.toStdString();
    }
    // strays keeps only stray figures: "12:40 de folga" is stray, while "12h53" is a valid clock.
    EXPECT_EQ(TimeCopy::strays(u"12:40 de folga · O foco volta às 12h53"), QStringList { u"12:40"_s });
}

} // namespace
} // namespace kestravin
