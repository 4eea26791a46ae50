#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// How every screen writes a time of day, a day and a length of time, so that
// one can never be read as another (docs/design-system.md, "Times and
// durations"):
// - a time of day has an "h" and no colon: "14h", "9h05", "0h" (midnight),
//   "12h" (noon), as the week's hours are written;
// - a moment says its day when it is not today: "hoje às 14h", "amanhã às
//   9h", "quarta às 9h" within the coming week, "terça, 17/03 às 9h" beyond
//   it or in the past, "ontem às 10h";
// - a length has its units, spaced: "45 min", "1 h", "1 h 20 min";
// - a live countdown is "m:ss" below an hour and the length from an hour on;
//   it stands alone in a countdown display or is followed by "restantes".
namespace kestravin::TimeCopy {

// A time of day from its minute (0 to 1440; 1440 is the day's end, "24h").
QString clock(int minuteOfDay);
// The time of day of `time`; seconds are dropped.
QString clock(const QTime& time);

// A length of whole minutes: "0 min", "45 min", "1 h", "1 h 20 min", "26 h";
// a negative length reads as 0.
QString length(qint64 minutes);
// A live countdown of whole seconds: "0:45", "26:00", "59:59", then "1 h",
// "1 h 20 min" (whole minutes, rounded down); a negative count reads "0:00".
QString countdown(qint64 seconds);

// A day's name: "domingo" to "sábado".
QString weekday(const QDate& date);
// A day with its date: "domingo, 08/03".
QString date(const QDate& date);
// A day relative to `today`: "hoje", "amanhã", "ontem", the weekday alone
// within the coming six days ("quarta"), else the day with its date.
QString day(const QDate& date, const QDate& today);

// A moment on the wall clock of `zone`, its day relative to `now`: "hoje às
// 14h", "amanhã às 9h", "quarta às 9h", "terça, 17/03 às 9h".
QString when(const QDateTime& at, const QDateTime& now, const QTimeZone& zone);
// After a verb ("O foco volta …"): "às 14h" today, else as `when`.
QString atTime(const QDateTime& at, const QDateTime& now, const QTimeZone& zone);
// After "até": "14h" today, else as `when` ("até amanhã às 9h").
QString untilTime(const QDateTime& at, const QDateTime& now, const QTimeZone& zone);

// Reading back what the functions above write, for checks that look at a
// drawn screen. Each takes exactly one figure, without the words around it;
// no-break spaces and line separators read as spaces.
// Minutes of a length ("1 h 20 min", "45 min", also "15 minutos").
std::optional<qint64> readLength(QStringView text);
// Seconds of a countdown ("26:00"; "1 h 20 min" from an hour on).
std::optional<qint64> readCountdown(QStringView text);
// The moment of a `when`, `atTime` or `untilTime` text, as the clock of
// `zone` reads it on the day it names relative to `now`.
std::optional<QDateTime> readMoment(QStringView text, const QDateTime& now, const QTimeZone& zone);

// One figure of time found in a text.
struct Figure {
    enum class Kind {
        clock, // "14h", "9h05"
        hours, // a range of the week: "9h–12h", "10–11h30"
        length, // "45 min", "1 h 20 min", "15 minutos"
        countdown, // "26:00" alone or before "restantes"
        date, // "domingo, 08/03"
        // Written some other way: a colon time of day ("13:00 de folga",
        // "às 09:00"), a length glued as a time ("1h20", "1h20min"), an
        // abbreviated weekday with its dot ("ter."), a date without its day.
        stray,
    };
    Kind kind;
    QString text;
    qsizetype position = 0;

    bool operator==(const Figure&) const = default;
};

// Every figure of time in `text`, in order.
QList<Figure> figures(QStringView text);
// The figures of `text` not written in the forms above.
QStringList strays(QStringView text);

} // namespace kestravin::TimeCopy
