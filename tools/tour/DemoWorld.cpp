#include "DemoWorld.h"

using namespace Qt::StringLiterals;

namespace kestravin::tour::world {
namespace {

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return world::now(); }
};

double at(QDate day, QTime time)
{
    return double(QDateTime(day, time, zone()).toMSecsSinceEpoch());
}

// Folgas are good until the end of the Sunday of the week they were earned in.
double sundayEnd(QDate day)
{
    return at(day.addDays(7 - day.dayOfWeek()), QTime(23, 59));
}

FolgaEntry entry(const QString& mission, const QString& status, QDate day, QTime time)
{
    FolgaEntry e;
    e.mission = mission;
    e.status = status;
    e.earnedAt = at(day, time);
    e.expiresAt = sundayEnd(day);
    return e;
}

} // namespace

QTimeZone zone()
{
    return QTimeZone::systemTimeZone();
}

QDateTime now()
{
    return QDateTime(QDate(2026, 3, 3), QTime(12, 40), zone());
}

Clock& clock()
{
    static FixedClock fixed;
    return fixed;
}

WeekSchedule::Week week()
{
    WeekSchedule::Week days(7);
    for (int day = 1; day <= 5; ++day) {
        days[day] = { { 540, 720 }, { 840, 1080 } };
    }
    days[6] = { { 600, 690 } };
    return days;
}

Schedule schedule()
{
    return WeekSchedule::schedule(week());
}

QDateTime nextFocus()
{
    return schedule().nextActivation(now(), zone()).value_or(QDateTime());
}

QDateTime focusEnd()
{
    return now().addSecs(-24 * 60).addSecs(50 * 60);
}

QDateTime folgaEnd()
{
    return now().addSecs(-2 * 60).addSecs(15 * 60);
}

DesktopAccountSnapshot account()
{
    AccountFolga folga;
    folga.available = 2;
    folga.minutes = 15;
    folga.earnedToday = { u"focus"_s };
    // The morning's hours, 9h to 12h.
    folga.focusMinutes = 180;
    DesktopAccountSnapshot snapshot({}, folga);
    snapshot.user.id = u"u1"_s;
    snapshot.user.email = u"ana@example.com"_s;
    snapshot.user.name = u"Ana Souza"_s;
    snapshot.missions = QList<AccountMission> { { u"focus"_s, 60 }, { u"steps"_s, 8000 }, { u"app"_s, 20 } };
    return snapshot;
}

QList<FolgaEntry> folgaHistory()
{
    const QDate today = now().date();
    const QDate yesterday = today.addDays(-1);
    FolgaEntry used = entry(u"app"_s, u"used"_s, yesterday, QTime(16, 20));
    used.usedAt = at(yesterday, QTime(21, 0));
    return { entry(u"focus"_s, u"available"_s, today, QTime(10, 0)),
        entry(u"steps"_s, u"available"_s, yesterday, QTime(19, 10)), used,
        entry(u"mindful"_s, u"expired"_s, today.addDays(-5), QTime(7, 30)) };
}

} // namespace kestravin::tour::world
