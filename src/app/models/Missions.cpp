/*
 * Gives each mission kind a raw string and a Portuguese title, and builds the mission rows shown
 * for an account. MissionLine::make turns the account's missions, its folga and the app minutes
 * into lines. MissionLine::claimable then picks the lines this computer has measured that met
 * their target and have not been earned yet. AppTimeLog stores one day's app time as JSON, keyed
 * by the local day from dayKey.
 */
#include "app/models/Missions.h"

#include "app/models/AccountJson.h"
#include "app/models/TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin {

// The switch names every enumerator, so the trailing empty string is reached only by a value
// outside the enum.
QString rawValue(MissionKind kind)
{
    switch (kind) {
    case MissionKind::focus:
        return u"focus"_s;
    case MissionKind::steps:
        return u"steps"_s;
    case MissionKind::workout:
        return u"workout"_s;
    case MissionKind::mindful:
        return u"mindful"_s;
    case MissionKind::app:
        return u"app"_s;
    }
    return {};
}

// Inverts rawValue by trying each kind in allMissionKinds order. The match is exact and
// case-sensitive, so "Focus" or an unknown kind gives no kind.
std::optional<MissionKind> missionKindFromRaw(const QString& raw)
{
    for (MissionKind kind : allMissionKinds) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

// Only these two kinds get a value in make, and only they can be claimed from this computer.
bool measuredOnMac(MissionKind kind)
{
    return kind == MissionKind::focus || kind == MissionKind::app;
}

// Steps use grouped digits and the other kinds use a duration. For example, steps 8000 gives
// "Caminhar 8.000 passos".
QString title(MissionKind kind, qint64 target)
{
    using namespace MissionText;
    switch (kind) {
    case MissionKind::focus:
        return u"Focar "_s + duration(target) + u" além dos seus horários"_s;
    case MissionKind::steps:
        return u"Caminhar "_s + grouped(target) + u" passos"_s;
    case MissionKind::workout:
        return u"Treinar "_s + duration(target);
    case MissionKind::mindful:
        return u"Meditar "_s + duration(target);
    case MissionKind::app:
        return u"Usar seu app do bem por "_s + duration(target);
    }
    return {};
}

QString MissionText::duration(qint64 minutes)
{
    return TimeCopy::length(minutes);
}

// Worked example: -1234567 has magnitude 1234567, giving digits "1234567" (7 digits). A point goes
// in before the digits where 6 and 3 remain, giving "1.234.567". The sign is dropped.
QString MissionText::grouped(qint64 number)
{
    // The magnitude of the smallest integer does not fit a signed integer.
    const quint64 magnitude = number < 0 ? quint64(0) - quint64(number) : quint64(number);
    const QString digits = QString::number(magnitude);
    QString result;
    result.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qsizetype remaining = digits.size() - i;
        // The i > 0 test keeps a leading point off lengths that are multiples of three: for
        // "123456", i = 0 has 6 remaining.
        if (i > 0 && remaining % 3 == 0)
            result.append(u'.');
        result.append(digits.at(i));
    }
    return result;
}

// The checks run in order. Earned wins even without a value. No value means another device
// measures the kind. Otherwise the value is compared with the target, e.g. 30 of 45 gives
// duration(30) + " de " + duration(45).
QString MissionLine::status() const
{
    if (earned)
        return u"Folga ganha"_s;
    if (!value)
        return u"Medido pelo iPhone"_s;
    if (*value >= target)
        return u"Feito"_s;
    return MissionText::duration(*value) + u" de "_s + MissionText::duration(target);
}

// Missions of kinds this build does not know are skipped. Focus reads the folga's focus minutes,
// or 0 without a folga, and app reads appMinutes. The other kinds keep no value, so status reports
// them as measured by the iPhone. Earned compares the mission's raw kind string with the folga's
// earned list.
QList<MissionLine> MissionLine::make(
    const QList<AccountMission>& missions, const std::optional<AccountFolga>& folga, qint64 appMinutes)
{
    QList<MissionLine> lines;
    for (const AccountMission& mission : missions) {
        const auto kind = missionKindFromRaw(mission.kind);
        if (!kind)
            continue;
        MissionLine line;
        line.kind = *kind;
        line.target = mission.target;
        if (*kind == MissionKind::focus)
            line.value = folga ? folga->focusMinutes : 0;
        else if (*kind == MissionKind::app)
            line.value = appMinutes;
        line.earned = folga && folga->earnedToday.contains(mission.kind);
        lines.append(line);
    }
    return lines;
}

// Gives nothing without a folga. A line qualifies only if this computer measures its kind, it is
// not yet earned, and its value reaches the target.
QList<MissionLine> MissionLine::claimable(const QList<MissionLine>& lines, const std::optional<AccountFolga>& folga)
{
    QList<MissionLine> result;
    if (!folga)
        return result;
    for (const MissionLine& line : lines) {
        if (measuredOnMac(line.kind) && !line.earned && line.value.value_or(0) >= line.target)
            result.append(line);
    }
    return result;
}

QJsonObject AppTimeLog::toJson() const
{
    return { { u"day"_s, day }, { u"seconds"_s, seconds } };
}

// The readers short-circuit, so the first failing one fills `error` and no partial log is
// returned.
std::optional<AppTimeLog> AppTimeLog::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    AppTimeLog log;
    if (!ContractJson::requireObject(value, u"AppTimeLog"_s, object, error)
        || !ContractJson::readString(object, u"day"_s, log.day, error)
        || !AccountJson::readNumber(object, u"seconds"_s, log.seconds, error))
        return std::nullopt;
    return log;
}

// The instant is moved into `zone` before its date is taken, so the same instant can fall on
// different days in different zones. The year is padded to 4 digits and the month and day to 2.
QString AppTimeLog::dayKey(const QDateTime& instant, const QTimeZone& zone)
{
    const QDate date = instant.toTimeZone(zone).date();
    return u"%1-%2-%3"_s.arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace kestravin
