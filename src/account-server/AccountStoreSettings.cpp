#include "AccountStore.h"

#include "AccountStoreSql.h"
#include "app/models/DesktopAccountPolicy.h"
#include "app/models/InternetDateTime.h"
#include "contract/LocalTime.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

using namespace Qt::StringLiterals;

// The account's settings and snapshot, and its focus.
namespace kestravin {

using namespace accountsql;

QString AccountStore::settingsTimezone()
{
    QSqlQuery query = run(m_db, u"SELECT json_extract(settings, '$.timezone') FROM account WHERE id = 1"_s);
    return query.next() ? query.value(0).toString() : QString();
}

QByteArray AccountStore::bootstrap(qint64 now, const QTimeZone& zone)
{
    QSqlQuery query
        = run(m_db, u"SELECT user_id, name, email, settings, revision, missions FROM account WHERE id = 1"_s);
    if (!query.next())
        throw Failure("no account");
    QJsonObject user { { u"id"_s, query.value(0).toString() }, { u"email"_s, query.value(2).toString() } };
    if (!query.value(1).toString().isEmpty())
        user.insert(u"name"_s, query.value(1).toString());
    const QJsonObject folgaBlock = folga(now, zone);
    const QJsonObject active = folgaBlock.value(u"active"_s).toObject();
    double pausedUntil = 0;
    if (const auto end = InternetDateTime::parse(active.value(u"endsAt"_s).toString()))
        pausedUntil = double(end->toMSecsSinceEpoch());

    QJsonArray grants;
    const auto manual = manualFocus(now);
    const auto scheduled = scheduledFocus(now);
    const auto running = laterOf(manual, scheduled);
    if (running) {
        // Where the hours' focus and one started by hand both run, either may
        // name the focus as their ends compare; a grant given in the other
        // holds to its own end all the same, under the running identifier.
        QSqlQuery rows = run(m_db,
            u"SELECT site, granted_at, expires_at FROM grants WHERE focus_id IN (?, ?) AND expires_at > ?"
            " ORDER BY granted_at"_s,
            { manual ? manual->id : QString(), scheduled ? scheduled->id : QString(), now });
        while (rows.next()) {
            grants.append(QJsonObject { { u"site"_s, rows.value(0).toString() }, { u"focusId"_s, running->id },
                { u"grantedAt"_s, double(rows.value(1).toLongLong()) },
                { u"expiresAt"_s, double(rows.value(2).toLongLong()) } });
        }
    }

    // The settings and goals are stored as the compact JSON they were saved
    // in; they go out as they are instead of being parsed again.
    QByteArray out = "{\"user\":"_ba + compact(user);
    out += ",\"settings\":"_ba + query.value(3).toByteArray();
    out += ",\"revision\":"_ba + QByteArray::number(query.value(4).toLongLong());
    out += ",\"focus\":"_ba + compact(focusJson(running));
    out += ",\"pausedUntil\":"_ba + QByteArray::number(qint64(pausedUntil));
    out += ",\"folga\":"_ba + compact(folgaBlock);
    out += ",\"missions\":"_ba + query.value(5).toByteArray();
    out += ",\"grants\":"_ba + compact(grants) + "}"_ba;
    return out;
}

std::pair<AccountStore::SaveResult, qint64> AccountStore::saveSettings(
    const AccountRequests::SettingsUpdate& update, qint64 now, const QTimeZone& zone)
{
    struct TooLarge { };
    std::pair<SaveResult, qint64> result { SaveResult::stale, 0 };
    try {
        transaction([&] {
            // The revision check and the write are one statement: of two writers
            // that start from the same revision exactly one gets through.
            QSqlQuery query
                = run(m_db, u"UPDATE account SET settings = ?, revision = revision + 1 WHERE id = 1 AND revision = ?"_s,
                    { compact(update.settings.toJson()), update.revision });
            const bool saved = query.numRowsAffected() == 1;
            if (saved && bootstrap(now, zone).size() > maximumSnapshot)
                throw TooLarge {};
            QSqlQuery latest = run(m_db, u"SELECT revision FROM account WHERE id = 1"_s);
            latest.next();
            result = { saved ? SaveResult::saved : SaveResult::stale, latest.value(0).toLongLong() };
        });
    } catch (const TooLarge&) {
        QSqlQuery latest = run(m_db, u"SELECT revision FROM account WHERE id = 1"_s);
        latest.next();
        result = { SaveResult::tooLarge, latest.value(0).toLongLong() };
    }
    return result;
}

void AccountStore::saveMissions(const QList<AccountMission>& missions)
{
    QJsonArray array;
    for (const AccountMission& mission : missions)
        array.append(mission.toJson());
    transaction([&] { run(m_db, u"UPDATE account SET missions = ? WHERE id = 1"_s, { compact(array) }); });
}

// Focus

std::optional<AccountStore::RunningFocus> AccountStore::manualFocus(qint64 now)
{
    QSqlQuery query = run(m_db,
        u"SELECT id, ends_at FROM focus WHERE stopped_at IS NULL AND started_at <= ? AND ends_at > ?"
        " ORDER BY started_at DESC LIMIT 1"_s,
        { now, now });
    if (!query.next())
        return std::nullopt;
    return RunningFocus { query.value(0).toString(), query.value(1).toLongLong(), u"account"_s };
}

std::optional<AccountStore::RunningFocus> AccountStore::scheduledFocus(qint64 now)
{
    QSqlQuery query = run(m_db, u"SELECT user_id, settings FROM account WHERE id = 1"_s);
    if (!query.next())
        return std::nullopt;
    const auto settings = BrowserSettings::fromJson(QJsonDocument::fromJson(query.value(1).toByteArray()).object());
    if (!settings || !settings->enabled)
        return std::nullopt;
    // The hours are read exactly as a computer applies them: settings that
    // it would refuse give no focus, and a range ends where its end stands
    // on that day.
    // Only the hours are asked for, so the site list is left out of it.
    BrowserSettings hours = *settings;
    hours.sites = QStringList();
    hours.apps = QList<AccountApp>();
    const auto received = DesktopAccountPolicy::configuration(hours, Configuration());
    if (!received.configuration)
        return std::nullopt;
    const Schedule& schedule = received.configuration->schedule;
    const QTimeZone zone(settings->timezone.toUtf8());
    const QDateTime current = QDateTime::fromMSecsSinceEpoch(now, QTimeZone::utc());
    const std::optional<TimeRange> range = schedule.currentActiveRange(current, zone);
    const std::optional<QDateTime> end = schedule.nextDeactivation(current, zone);
    if (!range || !end)
        return std::nullopt;
    const QDate today = current.toTimeZone(zone).date();
    const std::optional<QDateTime> begin = LocalTime::instant(today, range->startMinutes(), zone);
    if (!begin)
        return std::nullopt;
    // Named by the account and the instant the range began: every computer
    // and every sync of this occurrence gets the same identifier, the next
    // occurrence another.
    const QUuid space(query.value(0).toString());
    const QString id
        = QUuid::createUuidV5(space, u"schedule:%1"_s.arg(begin->toMSecsSinceEpoch())).toString(QUuid::WithoutBraces);
    return RunningFocus { id, end->toMSecsSinceEpoch(), u"schedule"_s };
}

std::optional<AccountStore::RunningFocus> AccountStore::runningFocus(qint64 now)
{
    return laterOf(manualFocus(now), scheduledFocus(now));
}

std::optional<AccountStore::RunningFocus> AccountStore::laterOf(
    const std::optional<RunningFocus>& manual, const std::optional<RunningFocus>& scheduled)
{
    // Where both run the later end wins; on a tie the focus started by hand
    // keeps its identifier.
    if (manual && scheduled)
        return scheduled->endsAt > manual->endsAt ? scheduled : manual;
    return manual ? manual : scheduled;
}

QJsonObject AccountStore::focusJson(const std::optional<RunningFocus>& running)
{
    if (!running)
        return { { u"enabled"_s, false } };
    return { { u"enabled"_s, true }, { u"id"_s, running->id }, { u"endsAt"_s, double(running->endsAt) },
        { u"source"_s, running->source } };
}

QJsonObject AccountStore::focus(qint64 now)
{
    return focusJson(runningFocus(now));
}

QJsonObject AccountStore::startFocus(qint64 minutes, qint64 now)
{
    transaction([&] {
        // A new focus takes the place of the running one.
        run(m_db, u"UPDATE focus SET stopped_at = ? WHERE stopped_at IS NULL AND ends_at > ?"_s, { now, now });
        run(m_db, u"INSERT INTO focus (id, started_at, ends_at) VALUES (?, ?, ?)"_s,
            { QUuid::createUuid().toString(QUuid::WithoutBraces), now, now + minutes * 60 * 1000 });
    });
    return focus(now);
}

QJsonObject AccountStore::stopFocus(qint64 now)
{
    transaction([&] {
        run(m_db, u"UPDATE focus SET stopped_at = ? WHERE stopped_at IS NULL AND ends_at > ?"_s, { now, now });
    });
    return focus(now);
}

} // namespace kestravin
