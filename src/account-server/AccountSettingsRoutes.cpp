/*
 * Maps the account's settings, focus, folga, mission and decide paths onto AccountStore calls and
 * turns their results into JSON replies or error replies. Each body is first parsed by an
 * AccountRequests function, whose error text becomes a bad-input reply. Store outcomes such as a
 * stale revision, an oversized snapshot or a folga conflict become 409 or 413 failures. One
 * timestamp from m_now serves every store call of a request. Calls that need a zone take it from
 * zoneOf.
 */
#include "AccountServer.h"

#include "AccountReplies.h"
#include "AccountRequests.h"
#include "app/models/DesktopAccountPolicy.h"
#include "contract/ZoneName.h"

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AccountReplies;

// Returns nullopt for any path not listed here. Apart from the Delete check on focus, the HTTP
// method is not consulted.
std::optional<Reply> AccountServer::settingsApi(const QString& path, const QHttpServerRequest& request)
{
    // Read once, so the parse, the policy check and the store all see the same instant.
    const qint64 now = m_now();
    const QByteArray& body = request.body();
    QString error;

    if (path == u"/api/bootstrap"_s)
        return Reply { 200, m_store.bootstrap(now, zoneOf(request)), false, {}, {}, 0, {} };
    if (path == u"/api/settings"_s) {
        const auto update = AccountRequests::settingsUpdate(body, &error);
        if (!update)
            return badInput(error);
        // The policy checks the zone's name before it makes a zone of it.
        if (const auto problem = DesktopAccountPolicy::uploadProblem(update->settings)) {
            qCInfo(lcServer).noquote() << "AccountServer: settings refused:" << *problem;
            return failure(400, u"A agenda não foi guardada: %1."_s.arg(*problem));
        }
        // The snapshot size is checked with this zone, so the same settings can be accepted under
        // one zone and refused as too large under another.
        const auto [result, revision] = m_store.saveSettings(*update, now, zoneOf(request));
        if (result == AccountStore::SaveResult::tooLarge)
            return failure(413, listTooLarge);
        if (result == AccountStore::SaveResult::stale)
            return failure(409, u"Esta agenda mudou em outro dispositivo."_s, u"stale_revision"_s);
        return json({ { u"revision"_s, revision } });
    }
    if (path == u"/api/focus"_s) {
        // Delete stops the focus. Any other method is taken as a start and needs a focusStart
        // body.
        if (request.method() == Method::Delete)
            return json({ { u"focus"_s, m_store.stopFocus(now) } });
        const auto start = AccountRequests::focusStart(body, &error);
        if (!start)
            return badInput(error);
        return json({ { u"focus"_s, m_store.startFocus(start->minutes, now) } });
    }
    if (path == u"/api/folga"_s) {
        // useFolga takes no fields, so the body may be empty or an object but nothing else.
        if (!emptyOrObject(body))
            return badInput(u"folga body is not an object"_s);
        const auto [result, reply] = m_store.useFolga(now, zoneOf(request));
        if (result == AccountStore::FolgaResult::alreadyActive)
            return failure(409, u"Uma folga já está em uso."_s);
        if (result == AccountStore::FolgaResult::noneAvailable)
            return failure(409, u"Nenhuma folga disponível."_s);
        return json(reply);
    }
    if (path == u"/api/folga/earn"_s) {
        const auto earn = AccountRequests::folgaEarn(body, &error);
        if (!earn)
            return badInput(error);
        const auto [result, reply] = m_store.earnFolga(earn->mission, now, zoneOf(request));
        if (result == AccountStore::FolgaResult::unknownMission)
            return failure(409, u"Esta meta não está entre as suas."_s);
        if (result == AccountStore::FolgaResult::alreadyEarned)
            return failure(409, u"Esta meta já rendeu uma folga hoje."_s);
        return json(reply);
    }
    if (path == u"/api/folga/history"_s)
        return json({ { u"entries"_s, m_store.folgaHistory(now) } });
    if (path == u"/api/missions"_s) {
        const auto missions = AccountRequests::missions(body, &error);
        if (!missions)
            return badInput(error);
        m_store.saveMissions(missions->missions);
        return json({});
    }
    if (path == u"/api/decide"_s) {
        const auto decide = AccountRequests::decide(body, &error);
        if (!decide)
            return badInput(error);
        const auto outcome = m_store.decide(*decide, now);
        // An outcome without a reply carries the store's own status and message, passed through
        // unchanged.
        if (!outcome.reply)
            return failure(outcome.status, outcome.error);
        return json(*outcome.reply);
    }
    return std::nullopt;
}

QTimeZone AccountServer::zoneOf(const QHttpServerRequest& request)
{
    // The caller's own zone first; the account's only when the caller sends none.
    QString id = QString::fromLatin1(request.value("X-Timezone"_ba));
    if (!ZoneName::isSafeZoneName(id))
        id = m_store.settingsTimezone();
    // The stored timezone is checked again because it may also be empty or unsafe, in which case
    // the zone falls back to UTC.
    return ZoneName::isSafeZoneName(id) ? QTimeZone(id.toLatin1()) : QTimeZone::utc();
}

} // namespace kestravin
