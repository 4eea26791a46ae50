/*
 * Turns the account's folga history and snapshot into the statement page's Portuguese strings. Per
 * row, it gives the badge, the highlight and the detail by status, and the title and symbol by
 * goal kind. For the page, it gives the headline, the explanation, the failure line and the key of
 * a load. Instants arrive as Unix milliseconds and go through instant() to UTC before TimeCopy
 * shows them relative to `now` in `zone`. An unknown status or goal kind gets generic wording.
 */
#include "FolgaStatement.h"

#include "MissionGoals.h"
#include "Missions.h"
#include "TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin::FolgaStatement {

namespace {

QDateTime instant(double unixMs)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(unixMs), QTimeZone::utc());
}

QString when(double unixMs, const QDateTime& now, const QTimeZone& zone)
{
    return TimeCopy::when(instant(unixMs), now, zone);
}

// A folga is good until the end of a day (the account service ends it as the
// next day starts): that day with its date, as the page's rule names it
// ("valem até domingo"). An end inside a day keeps its time of day.
QString validity(double unixMs, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime end = instant(unixMs).toTimeZone(zone);
    const QTime time = end.time();
    // An end at exactly midnight means the folga lasts through the whole day before. An end at
    // 00:00 on a Monday is shown as Sunday's date.
    if (time == QTime(0, 0)) {
        return TimeCopy::date(end.date().addDays(-1));
    }
    // An end in the last minute of a day, such as 23:59:59 on a Sunday, names that same day.
    if (time >= QTime(23, 59)) {
        return TimeCopy::date(end.date());
    }
    return when(unixMs, now, zone);
}

} // namespace

QString badge(const FolgaEntry& entry)
{
    if (entry.status == u"available"_s) {
        return u"Disponível"_s;
    }
    if (entry.status == u"active"_s) {
        return u"Em uso"_s;
    }
    if (entry.status == u"used"_s) {
        return u"Usada"_s;
    }
    if (entry.status == u"expired"_s) {
        return u"Venceu"_s;
    }
    return u"Folga"_s;
}

bool highlighted(const FolgaEntry& entry)
{
    return entry.status == u"available"_s || entry.status == u"active"_s;
}

QString detail(const FolgaEntry& entry, const QDateTime& now, const QTimeZone& zone)
{
    const QString earned = u"Ganha "_s + when(entry.earnedAt, now, zone);
    // An active row without endsAt falls through to the available-style line, with its expiry.
    if (entry.status == u"active"_s && entry.endsAt) {
        return u"Em uso até "_s + TimeCopy::untilTime(instant(*entry.endsAt), now, zone) + u'.';
    }
    if (entry.status == u"used"_s) {
        // A used row with no usedAt shows its earn time as its use time.
        return earned + u" · usada "_s + when(entry.usedAt.value_or(entry.earnedAt), now, zone) + u'.';
    }
    if (entry.status == u"expired"_s) {
        return earned + u" · venceu "_s + validity(entry.expiresAt, now, zone) + u'.';
    }
    return earned + u" · vale até "_s + validity(entry.expiresAt, now, zone) + u'.';
}

QString title(const QString& mission)
{
    // An unknown raw kind becomes MissionKind(-1). It matches no case, so the switch falls through
    // to the generic title.
    switch (missionKindFromRaw(mission).value_or(MissionKind(-1))) {
    case MissionKind::focus:
        return u"Foco"_s;
    case MissionKind::steps:
        return u"Passos"_s;
    case MissionKind::workout:
        return u"Treino"_s;
    case MissionKind::mindful:
        return u"Meditação"_s;
    case MissionKind::app:
        return u"App do bem"_s;
    }
    return u"Meta"_s;
}

QString symbol(const QString& mission)
{
    const std::optional<MissionKind> kind = missionKindFromRaw(mission);
    return kind ? MissionGoals::symbol(*kind) : u"sparkles"_s;
}

QString loadKey(const std::optional<DesktopAccountSnapshot>& snapshot, int reload)
{
    if (!snapshot) {
        return u"none"_s;
    }
    const std::optional<AccountFolga>& folga = snapshot->folga;
    QString ends;
    QString earned;
    if (folga) {
        ends = folga->active ? folga->active->endsAt : QString();
        earned = folga->earnedToday.join(u',');
    }
    // A change in the user, the available count, the running end, today's earned goals or `reload`
    // changes the key. Raising `reload` forces a new load even when the data is the same. For
    // example, user u1 with 2 available, no running folga, nothing earned today and reload 0 gives
    // "u1|2|||0".
    return QStringList { snapshot->user.id, QString::number(folga ? folga->available : 0), ends, earned,
        QString::number(reload) }
        .join(u'|');
}

QString headline(const std::optional<DesktopAccountSnapshot>& snapshot)
{
    // Without an account nothing is known of its folgas: no count is stated.
    if (!snapshot) {
        return u"Folgas"_s;
    }
    // A snapshot without a folga block states zero: "0 folgas disponíveis".
    const qint64 count = snapshot && snapshot->folga ? snapshot->folga->available : 0;
    if (count == 1) {
        return u"1 folga disponível"_s;
    }
    return QString::number(count) + u" folgas disponíveis"_s;
}

QString worth(const std::optional<DesktopAccountSnapshot>& snapshot)
{
    const qint64 minutes = snapshot && snapshot->folga ? snapshot->folga->minutes : 15;
    return u"Cada meta cumprida no dia vale "_s + TimeCopy::length(minutes) + u" livres durante o foco."_s;
}

QString explanation(const std::optional<DesktopAccountSnapshot>& snapshot)
{
    return worth(snapshot) + u" As folgas valem até domingo."_s;
}

QString failure(bool hasRows)
{
    return hasRows ? u"Não foi possível atualizar o extrato agora."_s : u"Não foi possível carregar o extrato agora."_s;
}

} // namespace kestravin::FolgaStatement
