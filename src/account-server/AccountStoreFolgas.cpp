/*
 * Keeps the account's folgas and decides the exceptions asked for during a focus, all as
 * AccountStore methods over the SQL tables, with times in epoch milliseconds. folga() builds the
 * JSON status block: what is available, what is running, what was earned today and how much focus
 * has been done today. useFolga() and earnFolga() change the folgas table inside a transaction
 * and, on success, answer with a fresh folga() block. folgaHistory() lists the latest rows with a
 * status worked out from their times. decide() checks that the request names the running focus,
 * sums what that focus has already been allowed, hands the input to DecideRules and records the
 * decision, plus a grant when one expires.
 */
#include "AccountStore.h"

#include "AccountStoreSql.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Folgas and the exceptions asked for during a focus.
namespace kestravin {

using namespace accountsql;

// Folgas

QJsonObject AccountStore::folga(qint64 now, const QTimeZone& zone)
{
    // MIN(expires_at) is NULL when nothing is available, so expiresAt is added only when count >
    // 0.
    QSqlQuery available = run(
        m_db, u"SELECT COUNT(*), MIN(expires_at) FROM folgas WHERE used_at IS NULL AND expires_at > ?"_s, { now });
    available.next();
    const qint64 count = available.value(0).toLongLong();
    QJsonObject block { { u"available"_s, count }, { u"minutes"_s, folgaMinutes } };
    if (count > 0)
        block.insert(u"expiresAt"_s, isoInstant(available.value(1).toLongLong()));
    QSqlQuery active
        = run(m_db, u"SELECT MAX(ends_at) FROM folgas WHERE used_at IS NOT NULL AND ends_at > ?"_s, { now });
    // An aggregate always returns one row, so "none running" shows up as a NULL, not as a missing
    // row.
    const bool running = active.next() && !active.value(0).isNull();
    if (running)
        block.insert(u"active"_s, QJsonObject { { u"endsAt"_s, isoInstant(active.value(0).toLongLong()) } });
    else if (count > 0)
        block.insert(u"endsAtIfUsed"_s, isoInstant(now + folgaMinutes * 60 * 1000));

    QJsonArray earned;
    QSqlQuery today
        = run(m_db, u"SELECT mission FROM folgas WHERE day = ? ORDER BY earned_at"_s, { dayKey(now, zone) });
    while (today.next())
        earned.append(today.value(0).toString());
    block.insert(u"earnedToday"_s, earned);

    // Focus beyond the schedule: the account's own focus sessions, counted
    // from the start of the day up to now.
    const qint64 dayStart = startOfDay(now, zone);
    // Takes sessions that overlap the span from dayStart to now; a stopped session ends at the
    // earlier of its planned end and its stop.
    QSqlQuery sessions = run(m_db,
        u"SELECT started_at, MIN(ends_at, COALESCE(stopped_at, ends_at)) FROM focus"
        " WHERE started_at < ? AND ends_at > ?"_s,
        { now, dayStart });
    qint64 focusedMs = 0;
    while (sessions.next()) {
        // Each session is clipped to today: one running 23:00–01:00, read at 00:30, counts 30
        // minutes. A session stopped before dayStart gives a negative span, which is counted as 0.
        const qint64 from = std::max(sessions.value(0).toLongLong(), dayStart);
        const qint64 to = std::min(sessions.value(1).toLongLong(), now);
        focusedMs += std::max<qint64>(0, to - from);
    }
    // Integer division truncates: 119 999 ms counts as 1 minute.
    block.insert(u"focusMinutes"_s, focusedMs / 60000);
    return block;
}

std::pair<AccountStore::FolgaResult, QJsonObject> AccountStore::useFolga(qint64 now, const QTimeZone& zone)
{
    FolgaResult result = FolgaResult::done;
    transaction([&] {
        // Only one folga may run at a time.
        if (run(m_db, u"SELECT 1 FROM folgas WHERE used_at IS NOT NULL AND ends_at > ?"_s, { now }).next()) {
            result = FolgaResult::alreadyActive;
            return;
        }
        // The folga closest to expiring goes first.
        QSqlQuery next = run(m_db,
            u"SELECT id FROM folgas WHERE used_at IS NULL AND expires_at > ? ORDER BY expires_at, id LIMIT 1"_s,
            { now });
        if (!next.next()) {
            result = FolgaResult::noneAvailable;
            return;
        }
        // The folga runs folgaMinutes from now, stored in ms like the other times.
        run(m_db, u"UPDATE folgas SET used_at = ?, ends_at = ? WHERE id = ?"_s,
            { now, now + folgaMinutes * 60 * 1000, next.value(0) });
    });
    // On a refusal the object is empty; only success carries the refreshed folga and focus blocks.
    if (result != FolgaResult::done)
        return { result, {} };
    return { result, { { u"folga"_s, folga(now, zone) }, { u"focus"_s, focus(now) } } };
}

std::pair<AccountStore::FolgaResult, QJsonObject> AccountStore::earnFolga(
    const AccountMission& mission, qint64 now, const QTimeZone& zone)
{
    FolgaResult result = FolgaResult::done;
    transaction([&] {
        QSqlQuery saved = run(m_db, u"SELECT missions FROM account WHERE id = 1"_s);
        saved.next();
        // Malformed or missing JSON gives an empty array, so every kind then counts as unknown.
        const QJsonArray missions = QJsonDocument::fromJson(saved.value(0).toByteArray()).array();
        const bool known = std::any_of(missions.cbegin(), missions.cend(),
            [&](const QJsonValue& value) { return value.toObject().value(u"kind"_s).toString() == mission.kind; });
        if (!known) {
            result = FolgaResult::unknownMission;
            return;
        }
        const QString day = dayKey(now, zone);
        // One folga per mission kind per day key; it lasts until endOfWeek.
        if (run(m_db, u"SELECT 1 FROM folgas WHERE mission = ? AND day = ?"_s, { mission.kind, day }).next()) {
            result = FolgaResult::alreadyEarned;
            return;
        }
        run(m_db, u"INSERT INTO folgas (mission, day, earned_at, expires_at) VALUES (?, ?, ?, ?)"_s,
            { mission.kind, day, now, endOfWeek(now, zone) });
    });
    if (result != FolgaResult::done)
        return { result, {} };
    return { result, { { u"folga"_s, folga(now, zone) } } };
}

QJsonArray AccountStore::folgaHistory(qint64 now)
{
    // Newest first, with id breaking ties between equal earned times, and capped at 200 rows.
    QSqlQuery rows = run(m_db,
        u"SELECT mission, earned_at, expires_at, used_at, ends_at FROM folgas ORDER BY earned_at DESC, id DESC"
        " LIMIT 200"_s);
    QJsonArray entries;
    while (rows.next()) {
        const qint64 expiresAt = rows.value(2).toLongLong();
        // Times go out as plain numbers here, not as the ISO strings that folga() uses.
        QJsonObject entry { { u"mission"_s, rows.value(0).toString() },
            { u"earnedAt"_s, double(rows.value(1).toLongLong()) }, { u"expiresAt"_s, double(expiresAt) } };
        QString status;
        if (!rows.value(3).isNull()) {
            const qint64 endsAt = rows.value(4).toLongLong();
            entry.insert(u"usedAt"_s, double(rows.value(3).toLongLong()));
            entry.insert(u"endsAt"_s, double(endsAt));
            // A used folga is active until its ends_at and used afterwards; an unused one is
            // available until expires_at and expired afterwards.
            status = endsAt > now ? u"active"_s : u"used"_s;
        } else {
            status = expiresAt > now ? u"available"_s : u"expired"_s;
        }
        entry.insert(u"status"_s, status);
        entries.append(entry);
    }
    return entries;
}

// Exceptions

AccountStore::DecideOutcome AccountStore::decide(const AccountRequests::Decide& request, qint64 now)
{
    using Mode = AccountRequests::Decide::Mode;
    DecideOutcome outcome;
    transaction([&] {
        const auto running = runningFocus(now);
        // A request for a focus that ended or was replaced gets a 409 and writes nothing.
        if (!running || running->id != request.focusId) {
            outcome.status = 409;
            outcome.error = u"A agenda ou o foco mudou. Faça um novo pedido."_s;
            return;
        }
        QString target;
        switch (request.mode) {
        case Mode::link:
            // Link mode stores a "platform:"-prefixed target, so its counts stay apart from site
            // targets.
            target = u"platform:"_s + request.platform;
            break;
        case Mode::site:
            target = request.site;
            break;
        case Mode::app:
            target = request.appId;
            break;
        }
        // One row: total minutes already allowed in this focus, and how many clarify decisions
        // this target had. COALESCE turns an empty sum into 0.
        QSqlQuery used = run(m_db,
            u"SELECT COALESCE(SUM(CASE WHEN decision = 'allow' THEN minutes ELSE 0 END), 0),"
            " COALESCE(SUM(CASE WHEN decision = 'clarify' AND target = ? THEN 1 ELSE 0 END), 0)"
            " FROM decisions WHERE focus_id = ?"_s,
            { target, running->id });
        used.next();

        DecideRules::Input input;
        input.nowMs = now;
        input.focusEndMs = running->endsAt;
        // The client's end counts only when it is earlier; compared as a
        // double first, so that no number it sends overflows the conversion.
        if (request.focusEnd && std::isfinite(*request.focusEnd) && *request.focusEnd < double(input.focusEndMs))
            input.focusEndMs = *request.focusEnd <= double(now) ? now : qint64(*request.focusEnd);
        input.minutes = request.minutes;
        input.reasonCharacters = AccountRequests::characters(request.reason.trimmed());
        input.allowedMinutes = used.value(0).toLongLong();
        input.clarified = used.value(1).toLongLong() > 0;
        input.subject = DecideRules::subject(request);
        const DecideRules::Decision decision = DecideRules::decide(input);

        // Every decision is recorded, so later requests in this focus see it in the sums above.
        run(m_db, u"INSERT INTO decisions (focus_id, target, decision, minutes, at) VALUES (?, ?, ?, ?, ?)"_s,
            { running->id, target, decision.decision, decision.minutesGranted, now });
        // A site or a link platform opens through the account's grants; a
        // whole platform without a site is opened by the computer itself.
        if (decision.expiresAtMs && request.mode != Mode::app) {
            run(m_db, u"INSERT INTO grants (site, focus_id, granted_at, expires_at) VALUES (?, ?, ?, ?)"_s,
                { target, running->id, now, *decision.expiresAtMs });
        }

        QJsonObject reply { { u"decision"_s, decision.decision }, { u"reason"_s, decision.reason } };
        // Link replies carry only the grant's expiry; the other modes echo the request, focus and
        // app ids.
        if (request.mode == Mode::link) {
            if (decision.expiresAtMs)
                reply.insert(u"grantExpiresAt"_s, double(*decision.expiresAtMs));
        } else {
            reply.insert(u"requestId"_s, request.requestId);
            reply.insert(u"focusId"_s, running->id);
            reply.insert(u"appId"_s, request.appId);
            if (decision.expiresAtMs)
                reply.insert(u"expiresAt"_s, double(*decision.expiresAtMs));
        }
        outcome.reply = reply;
    });
    return outcome;
}

} // namespace kestravin
