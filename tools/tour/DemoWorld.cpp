/*
 * Defines the tour's fixed world: one frozen moment in the system time zone, a weekly schedule,
 * the blocked sites and apps, and an account with its folga history. Every time here is derived
 * from now(). That keeps focusStart, focusEnd, folgaEnd and the account's counts consistent with
 * each other and with the clock handed to services.
 */
#include "DemoWorld.h"

#include "app/models/InternetDateTime.h"
#include "app/models/SiteCatalog.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin::tour::world {
namespace {

class FixedClock final : public Clock {
public:
    // Every reading gives the same moment, so screens built at different times show the same
    // minutes.
    QDateTime now() const override { return world::now(); }
};

QDateTime at(QDate day, QTime time)
{
    return QDateTime(day, time, zone());
}

double msAt(QDate day, QTime time)
{
    return double(at(day, time).toMSecsSinceEpoch());
}

// Folgas are good until the end of the Sunday of the week they were earned in.
double sundayEnd(QDate day)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so 7 minus it is the days left to Sunday:
    // a Monday adds 6, while a Sunday adds 0 and ends that same day at 23:59.
    return msAt(day.addDays(7 - day.dayOfWeek()), QTime(23, 59));
}

FolgaEntry entry(const QString& mission, const QString& status, QDate day, QTime time)
{
    FolgaEntry e;
    e.mission = mission;
    e.status = status;
    e.earnedAt = msAt(day, time);
    e.expiresAt = sundayEnd(day);
    return e;
}

QDate yesterday()
{
    return now().date().addDays(-1);
}

} // namespace

QTimeZone zone()
{
    return QTimeZone::systemTimeZone();
}

QDateTime now()
{
    // A Tuesday at 12:40, so yesterday() is the Monday that folgaHistory names.
    return at(QDate(2026, 3, 3), QTime(12, 40));
}

Clock& clock()
{
    static FixedClock fixed;
    return fixed;
}

WeekSchedule::Week week()
{
    // Index 0 stays empty; 1 to 5 get two ranges each and 6 gets one; as minutes of the day,
    // 540–720 is 9:00–12:00, 840–1080 is 14:00–18:00 and 600–690 is 10:00–11:30.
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
    // An invalid QDateTime when the schedule has no next activation.
    return schedule().nextActivation(now(), zone()).value_or(QDateTime());
}

QStringList chosenServices()
{
    return { u"youtube"_s, u"instagram"_s, u"reddit"_s };
}

QStringList ownSites()
{
    return { u"meublog.com.br"_s, u"noticias.uol.com.br"_s };
}

QStringList blockedSites()
{
    QStringList sites;
    for (const QString& id : chosenServices()) {
        const auto& entries = SiteCatalog::entries();
        const auto service
            = std::find_if(entries.cbegin(), entries.cend(), [&](const SiteCatalogEntry& e) { return e.id == id; });
        // A chosen id missing from the catalog adds no domains rather than failing.
        if (service != entries.cend()) {
            sites += service->domains;
        }
    }
    // The blog typed with its "www." form, as the picker adds a typed site.
    sites << u"meublog.com.br"_s << u"www.meublog.com.br"_s << u"noticias.uol.com.br"_s;
    return sites;
}

QList<BlockedApp> blockedApps()
{
    return { BlockedApp(u"discord"_s, u"Discord"_s), BlockedApp(u"steam"_s, u"Steam"_s),
        BlockedApp(u"com.example.Gone"_s, u"Jogo antigo"_s) };
}

Configuration configuration()
{
    return Configuration(blockedSites(), schedule(), true, blockedApps());
}

QList<FocusSession> focusSessions()
{
    return { { at(yesterday(), QTime(19, 0)), at(yesterday(), QTime(20, 0)) }, { focusStart(), focusEnd() } };
}

QDateTime focusStart()
{
    // The current focus began 24 minutes before now (12:16) and ends 50 minutes after it began
    // (13:06), which is 26 minutes from now.
    return now().addSecs(-24 * 60);
}

QDateTime focusEnd()
{
    return focusStart().addSecs(50 * 60);
}

QDateTime folgaEnd()
{
    // A folga taken 2 minutes ago, so it still has folgaMinutes minus 2 to run.
    return now().addSecs(-2 * 60).addSecs(folgaMinutes * 60);
}

QDateTime shortFocusEnd()
{
    // Ten minutes from now (12:50), well before focusEnd at 13:06.
    return now().addSecs(10 * 60);
}

QDateTime folgaEndIfUsed()
{
    return now().addSecs(folgaMinutes * 60);
}

DesktopAccountSnapshot account()
{
    AccountFolga folga;
    folga.available = 2;
    folga.minutes = folgaMinutes;
    // As the account service counts them: its own focus sessions, from the
    // start of the day up to now.
    const QDateTime dayStart = at(now().date(), QTime(0, 0));
    qint64 seconds = 0;
    for (const FocusSession& session : focusSessions()) {
        // Each session is clipped to midnight through now. Yesterday's 19:00–20:00 becomes 00:00
        // to yesterday 20:00, a negative span that max turns into 0. Today's 12:16–12:40 gives
        // 1440 s, so focusMinutes is 24.
        const QDateTime from = std::max(session.start, dayStart);
        const QDateTime to = std::min(session.end, now());
        seconds += std::max<qint64>(0, from.secsTo(to));
    }
    folga.focusMinutes = seconds / 60;
    // As the account service sends them with a folga on hand and none in
    // use: when the first of those on hand expires, and when one taken now
    // would end.
    std::optional<double> firstExpiry;
    for (const FolgaEntry& entry : folgaHistory()) {
        if (entry.status == u"available"_s) {
            // value_or seeds the minimum with the first available entry; both available entries
            // were earned Monday, so the result is the coming Sunday at 23:59.
            firstExpiry = std::min(firstExpiry.value_or(entry.expiresAt), entry.expiresAt);
        }
    }
    if (firstExpiry) {
        folga.expiresAt = InternetDateTime::format(QDateTime::fromMSecsSinceEpoch(qint64(*firstExpiry), zone()));
    }
    folga.endsAtIfUsed = InternetDateTime::format(folgaEndIfUsed());
    DesktopAccountSnapshot snapshot({}, folga);
    snapshot.user.id = u"u1"_s;
    snapshot.user.email = u"ana@example.com"_s;
    snapshot.user.name = u"Ana Souza"_s;
    snapshot.missions = QList<AccountMission> { { u"focus"_s, 60 }, { u"steps"_s, 8000 }, { u"app"_s, 20 } };
    return snapshot;
}

QList<FolgaEntry> folgaHistory()
{
    const QDate monday = yesterday();
    FolgaEntry used = entry(u"app"_s, u"used"_s, monday, QTime(11, 20));
    used.usedAt = msAt(monday, QTime(15, 10));
    used.endsAt = msAt(monday, QTime(15, 25));
    // The expired entry was earned five days back, on the previous Thursday, so its Sunday end has
    // already passed; the used one ran 15:10–15:25 on Monday.
    return { entry(u"focus"_s, u"available"_s, monday, QTime(20, 0)),
        entry(u"steps"_s, u"available"_s, monday, QTime(18, 40)), used,
        entry(u"mindful"_s, u"expired"_s, now().date().addDays(-5), QTime(7, 30)) };
}

} // namespace kestravin::tour::world
