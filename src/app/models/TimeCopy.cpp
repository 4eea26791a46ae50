/*
 * Writes and reads back the app's Portuguese times of day, days, moments, lengths and countdowns,
 * and scans drawn text for figures of time. The writers build on one another: clock feeds when,
 * atTime and untilTime fall back to when, and day chooses between a relative word, a weekday and a
 * full date. Each reader accepts the forms its writer produces, after plainSpaces has turned
 * no-break spaces and line separators into spaces, and readMoment resolves a day name against
 * `now` in `zone`. figures classifies each regex match by the named group that captured it, and
 * anything no branch promotes stays stray.
 */
#include "TimeCopy.h"

#include "WeekSchedule.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin::TimeCopy {

namespace {

// Minutes in a day: clock clamps to it, and a clock figure may reach it ("24h").
constexpr int dayEnd = 1440;

// Alternation of the full weekday names, spliced into the moment and figure patterns; it must
// agree with WeekSchedule::dayLong so that weekdayIndex finds each captured name.
const QString dayNames = u"domingo|segunda|terça|quarta|quinta|sexta|sábado"_s;

std::optional<int> weekdayIndex(QStringView name)
{
    const qsizetype index = WeekSchedule::dayLong().indexOf(name.toString());
    // Position in WeekSchedule::dayLong, with Sunday at 0; an unknown or empty name gives none.
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

// Qt counts Monday 1 to Sunday 7; the names start on Sunday.
int indexOf(const QDate& date)
{
    // Sunday 7 % 7 gives 0, and Monday stays 1.
    return date.dayOfWeek() % 7;
}

std::optional<qint64> number(QStringView digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // A digit run too long for qint64 fails conversion and reads as none instead of wrapping.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The date "dd/MM" names that is nearest to `today` (the year is not written).
std::optional<QDate> nearestDate(int dayOfMonth, int month, const QDate& today)
{
    std::optional<QDate> best;
    // Trying last, this and next year lets a date near the turn of the year resolve across it: on
    // 30/12, "02/01" is three days ahead in the next year. Invalid candidates such as 29/02 in a
    // common year are skipped, and a tie keeps the earlier year because the comparison is strict.
    for (const int year : { today.year() - 1, today.year(), today.year() + 1 }) {
        const QDate candidate(year, month, dayOfMonth);
        if (candidate.isValid() && (!best || std::abs(today.daysTo(candidate)) < std::abs(today.daysTo(*best)))) {
            best = candidate;
        }
    }
    return best;
}

// A drawn line may hold its figures together with no-break spaces or break
// with a line separator: both read as plain spaces (one character each, so
// positions stay).
QString plainSpaces(QStringView text)
{
    QString plain = text.toString();
    plain.replace(QChar(QChar::Nbsp), u' ');
    plain.replace(QChar(QChar::LineSeparator), u' ');
    return plain;
}

} // namespace

QString clock(int minuteOfDay)
{
    // Out-of-range minutes are pinned to 0 or 1440, not wrapped: 545 gives "9h05", 840 gives "14h"
    // and 1440 gives "24h".
    const int minute = std::clamp(minuteOfDay, 0, dayEnd);
    QString text = QString::number(minute / 60) + u'h';
    if (minute % 60 != 0) {
        // Minutes are always two digits and left out on the hour, so a written time never ends in
        // "h00".
        text += QString::asprintf("%02d", minute % 60);
    }
    return text;
}

QString clock(const QTime& time)
{
    return clock(time.hour() * 60 + time.minute());
}

QString length(qint64 minutes)
{
    minutes = std::max<qint64>(minutes, 0);
    if (minutes < 60) {
        return QString::number(minutes) + u" min"_s;
    }
    const QString hours = QString::number(minutes / 60) + u" h"_s;
    // 90 gives "1 h 30 min"; 120 gives "2 h".
    return minutes % 60 == 0 ? hours : hours + u' ' + QString::number(minutes % 60) + u" min"_s;
}

QString countdown(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    // From an hour on, whole minutes are kept and seconds dropped: 4830 s is 80 min, "1 h 20 min".
    // Below an hour, 125 s is "2:05".
    if (seconds >= 3600) {
        return length(seconds / 60);
    }
    return QString::asprintf("%d:%02d", int(seconds / 60), int(seconds % 60));
}

QString weekday(const QDate& date)
{
    return WeekSchedule::dayLong().at(indexOf(date));
}

QString date(const QDate& date)
{
    return weekday(date) + u", "_s + date.toString(u"dd/MM"_s);
}

QString day(const QDate& date, const QDate& today)
{
    // The difference in calendar days picks the wording; a day more than six ahead, or before
    // yesterday, gets the full date.
    const qint64 days = today.daysTo(date);
    if (days == 0) {
        return u"hoje"_s;
    }
    if (days == 1) {
        return u"amanhã"_s;
    }
    if (days == -1) {
        return u"ontem"_s;
    }
    // Within the coming six days a weekday names one day only.
    return days > 1 && days < 7 ? weekday(date) : TimeCopy::date(date);
}

QString when(const QDateTime& at, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime local = at.toTimeZone(zone);
    // Both instants are moved into the zone first, so "today" is the zone's calendar day and not
    // the machine's.
    return day(local.date(), now.toTimeZone(zone).date()) + u" às "_s + clock(local.time());
}

QString atTime(const QDateTime& at, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime local = at.toTimeZone(zone);
    // A same-day moment drops the day word: "às 14h" here, and a bare "14h" in untilTime.
    if (local.date() == now.toTimeZone(zone).date()) {
        return u"às "_s + clock(local.time());
    }
    return when(at, now, zone);
}

QString untilTime(const QDateTime& at, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime local = at.toTimeZone(zone);
    if (local.date() == now.toTimeZone(zone).date()) {
        return clock(local.time());
    }
    return when(at, now, zone);
}

std::optional<qint64> readLength(QStringView text)
{
    // Only the hour form checks its minutes: an explicit "0 min" or minutes over 59 read as none
    // ("1 h 0 min", "1 h 75 min"), while the minute-only forms have no upper bound.
    static const QRegularExpression pattern(u"^(?:(\\d+) h(?: (\\d{1,2}) min)?|(\\d+) min|(\\d+) minutos?)$"_s);
    const QString plain = plainSpaces(text);
    const QRegularExpressionMatch match = pattern.match(plain);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    if (match.hasCaptured(1)) {
        const auto hours = number(match.capturedView(1));
        const auto minutes = match.hasCaptured(2) ? number(match.capturedView(2)) : std::optional<qint64>(0);
        if (!hours || !minutes || *minutes > 59 || (match.hasCaptured(2) && *minutes == 0)) {
            return std::nullopt;
        }
        return *hours * 60 + *minutes;
    }
    // When group 1 did not capture, exactly one of groups 3 and 4 did.
    return number(match.capturedView(match.hasCaptured(3) ? 3 : 4));
}

std::optional<qint64> readCountdown(QStringView text)
{
    static const QRegularExpression pattern(u"^(\\d{1,2}):(\\d{2})$"_s);
    const QString plain = plainSpaces(text);
    const QRegularExpressionMatch match = pattern.match(plain);
    if (match.hasMatch()) {
        // The minutes may be one or two digits and the seconds must be below 60, so "26:00" gives
        // 1560 s and "1:75" gives none.
        const qint64 seconds = match.capturedView(2).toInt();
        return seconds < 60 ? std::optional<qint64>(match.capturedView(1).toInt() * 60 + seconds) : std::nullopt;
    }
    const auto minutes = readLength(plain);
    // Otherwise a length counts only from an hour on, matching countdown(): "45 min" is refused
    // because countdown writes it as "45:00".
    return minutes && *minutes >= 60 ? std::optional<qint64>(*minutes * 60) : std::nullopt;
}

std::optional<QDateTime> readMoment(QStringView text, const QDateTime& now, const QTimeZone& zone)
{
    // Accepts "14h", "às 14h", "<day> às 14h" and "<day>, dd/MM às 14h". A date after "hoje",
    // "amanhã" or "ontem" passes the pattern but is refused below, because weekdayIndex gives none
    // for those words.
    static const QRegularExpression pattern(
        u"^(?:às |(hoje|amanhã|ontem|%1)(?:, (\\d{2})/(\\d{2}))? às )?(\\d{1,2})h(\\d{2})?$"_s.arg(dayNames));
    const QString plain = plainSpaces(text);
    const QRegularExpressionMatch match = pattern.match(plain);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate today = now.toTimeZone(zone).date();
    // Starting on today also covers "hoje", "às …" and a bare time.
    QDate date = today;
    const QStringView name = match.capturedView(1);
    if (match.hasCaptured(2)) {
        const auto dated = nearestDate(match.capturedView(2).toInt(), match.capturedView(3).toInt(), today);
        // The written weekday must agree with the nearest date, so "terça, 17/03" is refused when
        // that 17/03 is not a Tuesday.
        if (!dated || weekdayIndex(name) != indexOf(*dated)) {
            return std::nullopt;
        }
        date = *dated;
    } else if (name == u"amanhã") {
        date = today.addDays(1);
    } else if (name == u"ontem") {
        date = today.addDays(-1);
    } else if (const auto index = weekdayIndex(name)) {
        // A weekday alone is one of the coming six days.
        date = today.addDays(2);
        while (indexOf(date) != *index) {
            date = date.addDays(1);
        }
    }
    const int hour = match.capturedView(4).toInt();
    const int minute = match.hasCaptured(5) ? match.capturedView(5).toInt() : 0;
    // Rejects hours above 23, minutes above 59 and an explicit "h00", none of which clock writes.
    if (hour > 23 || minute > 59 || (match.hasCaptured(5) && minute == 0)) {
        return std::nullopt;
    }
    // Built in `zone`, so the result is that zone's wall-clock time on the resolved date.
    return QDateTime(date, QTime(hour, minute), zone);
}

QList<Figure> figures(QStringView text)
{
    // The alternatives in the order they are tried at one place; a figure
    // starts where no letter or digit runs into it.
    static const QRegularExpression pattern(
        u"(?<![\\p{L}\\d])(?:"
        // A range of the week's hours.
        "(?<hours>\\d{1,2}(?:h(?:\\d{2})?)?\u2013\\d{1,2}h(?:\\d{2})?(?![\\p{L}\\d]))"
        // A length glued like a time of day.
        "|(?<glued>\\d+h\\d{0,2} ?min(?!\\p{L})|\\d+min(?!\\p{L}))"
        "|(?<length>\\d+ h(?: \\d{1,2} min)?(?![\\p{L}\\d])|\\d+ min(?:utos?)?(?!\\p{L})|\\d+ horas?(?!\\p{L}))"
        "|(?<date>(?:%1), \\d{2}/\\d{2}(?![\\d/]))"
        "|(?<colon>(?<![.:])\\d{1,2}:\\d{2}(?![\\d:]))"
        "|(?<clock>\\d{1,2}h(?:\\d{2})?(?![\\p{L}\\d]))"
        "|(?<abbreviation>(?i:seg|ter|qua|qui|sex|s[áa]b|dom)\\.(?=\\s*(?:·|\\d|às)))"
        "|(?<bare>(?<!/)\\d{2}/\\d{2}(?![\\d/]))"
        ")"_s.arg(dayNames),
        QRegularExpression::UseUnicodePropertiesOption);
    // Positions refer to the plain copy; plainSpaces swaps one character for one, so they also
    // hold for `text`.
    const QString plain = plainSpaces(text);
    QList<Figure> found;
    // Matching is leftmost-first and the alternatives are tried in the order listed. So "9h–12h"
    // is one hours figure, not two clocks, and "1h20min" is taken as a glued length before the
    // clock alternative can claim "1h20".
    QRegularExpressionMatchIterator it = pattern.globalMatch(plain);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Each match starts as stray and only the branches below promote it, so glued lengths,
        // abbreviated weekdays, bare dates and unqualified colon times stay stray.
        Figure figure { Figure::Kind::stray, match.captured(), match.capturedStart() };
        if (match.hasCaptured(u"hours")) {
            figure.kind = Figure::Kind::hours;
        } else if (match.hasCaptured(u"length")) {
            figure.kind = Figure::Kind::length;
        } else if (match.hasCaptured(u"date")) {
            figure.kind = Figure::Kind::date;
        } else if (match.hasCaptured(u"colon")) {
            // A colon figure is a countdown only where it cannot be a time of
            // day: on its own, or saying what remains.
            const QStringView after = QStringView(plain).mid(match.capturedEnd());
            // A match equal to the whole trimmed text stands alone; "26:00 restantes" also counts,
            // while "às 13:00" stays stray.
            if (plain.trimmed() == figure.text || after.startsWith(u" restantes")) {
                figure.kind = Figure::Kind::countdown;
            }
        } else if (match.hasCaptured(u"clock")) {
            static const QRegularExpression parts(u"^(\\d+)h(\\d{2})?$"_s);
            const QRegularExpressionMatch clock = parts.match(figure.text);
            const int hour = clock.captured(1).toInt();
            const int minute = clock.hasCaptured(2) ? clock.captured(2).toInt() : 0;
            // The clock group also matches "25h", "9h60" and "9h00"; anything past the day's end,
            // with minutes of 60 or more, or with an explicit "00" stays stray, while "24h" is
            // accepted.
            if (hour * 60 + minute <= dayEnd && minute < 60 && (!clock.hasCaptured(2) || minute != 0)) {
                figure.kind = Figure::Kind::clock;
            }
        }
        found.append(figure);
    }
    return found;
}

QStringList strays(QStringView text)
{
    QStringList result;
    for (const Figure& figure : figures(text)) {
        if (figure.kind == Figure::Kind::stray) {
            result.append(figure.text);
        }
    }
    return result;
}

} // namespace kestravin::TimeCopy
