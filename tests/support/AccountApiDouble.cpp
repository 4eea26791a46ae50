/*
 * A loopback HTTP server for tests that plays the account API. Each request is logged, then
 * answered from one of three sources in priority order: the `outage` fault, the next fault queued
 * for its path, or the normal answer built from the double's own state (link flags, token set,
 * `snapshot` JSON, decision queue). `respond` writes a raw HTTP/1.1 reply and closes the
 * connection, either at once or after a timer. `decide` records grants straight into
 * `snapshot["grants"]` or into a pending list that `releaseGrants` counts down on each authorized
 * bootstrap. The constructor opens the listener, so `apiBase` is usable as soon as the object
 * exists.
 */
#include "AccountApiDouble.h"

#include "app/models/AccessRequests.h"
#include "app/models/AccountRecords.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kestravin::test {

namespace {

// Compact encoding, so the bytes counted for Content-Length carry no layout whitespace.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Error bodies go through the application's own AccountErrorReply record, so tests exercise the
// client's real error parsing.
QByteArray errorBody(const QString& text, std::optional<QString> code = std::nullopt)
{
    return json(AccountErrorReply { text, std::move(code) }.toJson());
}

// `answer` routes by comparing against these texts; any verb not listed becomes "OTHER", which
// matches no route that checks the method.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET"_ba;
    case QHttpServerRequest::Method::Put:
        return "PUT"_ba;
    case QHttpServerRequest::Method::Delete:
        return "DELETE"_ba;
    case QHttpServerRequest::Method::Post:
        return "POST"_ba;
    case QHttpServerRequest::Method::Head:
        return "HEAD"_ba;
    case QHttpServerRequest::Method::Options:
        return "OPTIONS"_ba;
    case QHttpServerRequest::Method::Patch:
        return "PATCH"_ba;
    default:
        return "OTHER"_ba;
    }
}

// The request's text at `key`, echoed only when it sent one.
std::optional<QString> stringIn(const QJsonObject& body, const QString& key)
{
    // A number or null at the key also gives nullopt, so the reply leaves the field out instead of
    // echoing a converted value.
    const QJsonValue value = body.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QJsonObject defaultSnapshot()
{
    // The first settings PUT must send revision 1, because the stored revision starts there.
    DesktopAccountSnapshot snapshot;
    snapshot.user = { u"user-1"_s, u"ana@example.com"_s, std::nullopt, std::nullopt };
    snapshot.settings.onboarded = true;
    snapshot.settings.enabled = true;
    snapshot.settings.timezone = u"America/Sao_Paulo"_s;
    snapshot.settings.schedule = { BrowserScheduleSlot { { 1, 2, 3, 4, 5 }, u"09:00"_s, u"17:00"_s } };
    snapshot.settings.sites = QStringList { u"example.com"_s };
    snapshot.revision = 1;
    return snapshot.toJson();
}

} // namespace

AccountApiDouble::AccountApiDouble()
    : nowMs([] { return double(QDateTime::currentMSecsSinceEpoch()); }), snapshot(defaultSnapshot())
{
    const quint16 port = openListener(QHostAddress::LocalHost);
    m_base = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
}

AccountApiDouble::~AccountApiDouble() = default;

QUrl AccountApiDouble::webBase() const
{
    return QUrl(m_base.toString() + u"/web"_s);
}

void AccountApiDouble::addFault(const QString& path, Fault fault)
{
    // The path's queue is created on first use; `handle` takes faults from it first-in, first-out.
    m_faults[path].enqueue(std::move(fault));
}

AccountApiDouble::Fault AccountApiDouble::status(int status, std::optional<QByteArray> body)
{
    Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

AccountApiDouble::Fault AccountApiDouble::bodyOfSize(qsizetype size)
{
    // A JSON object padded to exactly `size` bytes.
    const QByteArray frame = R"({"pad":""})"_ba;
    Fault fault;
    // `frame` is 10 bytes, so a size of 100 puts 90 'x' characters between the quotes. The status
    // stays 200, so the whole normal answer is replaced by this body.
    fault.body = R"({"pad":")"_ba + QByteArray(size - frame.size(), 'x') + R"("})"_ba;
    return fault;
}

QList<AccountApiDouble::Request> AccountApiDouble::requestsTo(const QString& path) const
{
    QList<Request> result;
    for (const Request& request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

QJsonObject AccountApiDouble::issueSession()
{
    return newSession().toJson();
}

DesktopAccountSession AccountApiDouble::newSession()
{
    // Counting up first makes the first pair access-1 and refresh-1. Each new session replaces the
    // single refresh token, while access tokens accumulate, so older access tokens stay valid.
    ++m_issued;
    DesktopAccountSession session { u"access-%1"_s.arg(m_issued), u"refresh-%1"_s.arg(m_issued),
        nowMs() + sessionLifetimeMs };
    validAccessTokens.insert(session.accessToken);
    validRefreshToken = session.refreshToken;
    return session;
}

bool AccountApiDouble::handle(const QHttpServerRequest& request, HttpExchange& exchange)
{
    // Kept because `respond` may run later, from a timer, after `exchange` is gone.
    QTcpSocket* socket = exchange.socket();
    Request logged;
    logged.method = methodName(request.method());
    logged.path = request.url().path();
    logged.query = request.url().query(QUrl::FullyEncoded);
    // Names are lowered here, so `Request::header` lookups ignore case.
    for (const auto& [name, value] : headerList(request))
        logged.headers.insert(name.toLower(), value);
    logged.body = request.body();
    m_requests.append(logged);

    Fault reply;
    auto queued = m_faults.find(logged.path);
    // An outage wins over queued faults and leaves them in their queues for later.
    if (outage) {
        reply = *outage;
        if (!reply.body)
            reply.body = errorBody(u"Falha simulada."_s);
    } else if (queued != m_faults.end() && !queued->isEmpty()) {
        reply = queued->dequeue();
        // A 200 fault without a body still runs `answer`, so its side effects (new session,
        // confirmation, cancellation) happen. Only the delay, headers, framing or drop differ.
        if (!reply.body && reply.status == 200)
            reply.body = answer(logged).body;
        else if (!reply.body)
            reply.body = errorBody(u"Falha simulada."_s);
    } else {
        reply = answer(logged);
    }

    if (reply.delayMs > 0) {
        // The QPointer skips the reply if the socket was deleted during the delay; the fault is
        // copied into the lambda.
        QTimer::singleShot(reply.delayMs, this, [this, socket = QPointer(socket), reply] {
            if (socket)
                respond(socket, reply);
        });
    } else {
        respond(socket, reply);
    }
    return true;
}

void AccountApiDouble::handleMissing(const QHttpServerRequest&, HttpExchange& exchange)
{
    respond(exchange.socket(), status(404, errorBody(u"Não encontrado."_s)));
}

AccountApiDouble::Fault AccountApiDouble::answer(const Request& request)
{
    const auto ok = [](const QJsonObject& object) { return status(200, json(object)); };
    // The header must be "Bearer " followed by a listed access token; `mid(7)` skips that
    // seven-character prefix.
    const auto bearer = [&] {
        const QByteArray header = request.header("Authorization"_ba);
        return header.startsWith("Bearer "_ba) && validAccessTokens.contains(QString::fromUtf8(header.mid(7)));
    };
    // A missing or non-object body parses to an empty object, so every field lookup below reads as
    // empty or zero.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();

    // The device-link, refresh and logout routes come before the bearer check and take no access
    // token; every later route needs one.
    if (request.path == u"/api/device/begin"_s) {
        QUrl page(m_base.toString() + linkPagePath);
        page.setQuery(u"code="_s + linkCode);
        return ok(DeviceConnection { linkCode, linkSecret, nowMs() + linkLifetimeMs, page, {} }.toJson());
    }
    if (request.path == u"/api/device/poll"_s) {
        if (body.value(u"secret"_s).toString() != linkSecret)
            return status(404, errorBody(u"Código desconhecido."_s));
        if (cancelled)
            return status(410, errorBody(u"A conexão foi cancelada no navegador."_s));
        if (!confirmed)
            return ok(DevicePoll { u"pending"_s, std::nullopt }.toJson());
        // Each poll after confirmation issues a fresh session, so repeated polls replace the
        // refresh token.
        return ok(DevicePoll { u"connected"_s, newSession() }.toJson());
    }
    if (request.path == u"/api/device/cancel"_s) {
        if (body.value(u"secret"_s).toString() != linkSecret)
            return status(404, errorBody(u"Código desconhecido."_s));
        cancelled = true;
        return ok({ { u"status"_s, u"cancelled"_s } });
    }
    // Any request to the link page, with any method, confirms the link.
    if (request.path == linkPagePath) {
        confirmed = true;
        return status(200, "{}"_ba);
    }
    if (request.path == u"/api/auth/refresh"_s) {
        const QString token = body.value(u"refreshToken"_s).toString();
        // The empty check keeps refresh failing after logout, which clears `validRefreshToken`.
        if (token.isEmpty() || token != validRefreshToken)
            return status(401, errorBody(u"Sessão expirada."_s));
        return ok(newSession().toJson());
    }
    if (request.path == u"/api/auth/logout"_s) {
        if (bearer()) {
            // Only the presented access token is withdrawn; other access tokens issued earlier
            // stay valid.
            validAccessTokens.remove(QString::fromUtf8(request.header("Authorization"_ba).mid(7)));
            validRefreshToken.clear();
        }
        return ok({});
    }
    if (!bearer())
        return status(401, errorBody(u"Não autorizado."_s));
    if (request.path == u"/api/bootstrap"_s && request.method == "GET"_ba) {
        releaseGrants();
        return ok(snapshot);
    }
    if (request.path == u"/api/decide"_s && request.method == "POST"_ba)
        return ok(decide(body));
    if (request.path == u"/api/settings"_s && request.method == "PUT"_ba) {
        // A missing revision reads as -1 and never matches. With a stored revision of 1, sending 1
        // saves and replies 2; sending 1 again then gets 409 stale_revision.
        const qint64 revision = snapshot.value(u"revision"_s).toInteger();
        if (body.value(u"revision"_s).toInteger(-1) != revision)
            return status(409, errorBody(u"Revisão antiga."_s, u"stale_revision"_s));
        snapshot.insert(u"settings"_s, body.value(u"settings"_s));
        snapshot.insert(u"revision"_s, revision + 1);
        return ok(SavedSettings { revision + 1 }.toJson());
    }
    if (request.path == u"/api/focus"_s && request.method == "POST"_ba) {
        const qint64 minutes = body.value(u"minutes"_s).toInteger();
        // For 25 minutes the end is now plus 1,500,000 ms; ids run account-focus-1,
        // account-focus-2 and so on.
        const AccountFocus focus(
            true, nowMs() + double(minutes) * 60000, u"account-focus-%1"_s.arg(++m_focuses), u"account"_s);
        snapshot.insert(u"focus"_s, focus.toJson());
        return ok({ { u"focus"_s, focus.toJson() } });
    }
    if (request.path == u"/api/folga"_s && request.method == "POST"_ba) {
        // A balance that is missing or that a test spoiled counts as empty.
        std::optional<AccountFolga> folga = AccountFolga::fromJson(snapshot.value(u"folga"_s));
        if (!folga || folga->available <= 0)
            return status(409, errorBody(u"Nenhuma folga disponível."_s));
        // The pause end is stored twice: as an ISO UTC string in the balance and as milliseconds
        // in `pausedUntil`.
        const double end = nowMs() + double(folga->minutes) * 60000;
        folga->available -= 1;
        folga->active = AccountFolga::Active {
            QDateTime::fromMSecsSinceEpoch(qint64(end), QTimeZone::utc()).toUTC().toString(Qt::ISODate)
        };
        snapshot.insert(u"folga"_s, folga->toJson());
        snapshot.insert(u"pausedUntil"_s, end);
        // A missing or unreadable focus falls back to a default AccountFocus instead of failing
        // the request.
        const AccountFocus focus = AccountFocus::fromJson(snapshot.value(u"focus"_s)).value_or(AccountFocus());
        return ok(FolgaUseReply { *folga, focus }.toJson());
    }
    if (request.path == u"/api/folga/earn"_s && request.method == "POST"_ba) {
        AccountFolga folga = AccountFolga::fromJson(snapshot.value(u"folga"_s)).value_or(AccountFolga());
        const auto mission = AccountMission::fromJson(body.value(u"mission"_s));
        if (!mission)
            return status(400, errorBody(u"O pedido veio num formato inesperado."_s));
        // No cap applies: each valid mission adds one to the balance.
        folga.earnedToday.append(mission->kind);
        folga.available += 1;
        snapshot.insert(u"folga"_s, folga.toJson());
        return ok(FolgaEarnReply { folga }.toJson());
    }
    if (request.path == u"/api/folga/history"_s && request.method == "GET"_ba)
        return ok(FolgaHistoryReply { folgaHistory }.toJson());
    if (request.path == u"/api/missions"_s && request.method == "PUT"_ba) {
        snapshot.insert(u"missions"_s, body.value(u"missions"_s));
        return ok({});
    }
    // An unknown path, or a known path with the wrong method, gets 404.
    return status(404, errorBody(u"Não encontrado."_s));
}

QJsonObject AccountApiDouble::decide(const QJsonObject& body)
{
    // With the queue empty the answer is a deny whose grant flag is false, so nothing is recorded.
    const Decision scripted
        = decisions.isEmpty() ? Decision { u"deny"_s, u"Agora não."_s, {}, false, 0 } : decisions.dequeue();
    const double now = nowMs();
    // Missing minutes read as 0, so an allowed grant would end at `now`.
    const double minutesMs = double(body.value(u"minutes"_s).toInteger()) * 60000;
    const bool link = body.contains(u"url"_s);
    const bool allow = scripted.decision == u"allow"_s;
    QJsonObject reply;
    std::optional<AccountGrant> grant;
    if (link) {
        LinkReply decided { scripted.decision, scripted.reason, std::nullopt };
        if (allow) {
            decided.grantExpiresAt = now + minutesMs;
            const QString host = QUrl(body.value(u"url"_s).toString()).host();
            // Any host that is not YouTube gets the platform:x grant.
            const bool youtube = host.endsWith(u"youtube.com"_s) || host.endsWith(u"youtu.be"_s);
            grant = AccountGrant { youtube ? u"platform:youtube"_s : u"platform:x"_s, *decided.grantExpiresAt,
                std::nullopt, std::nullopt };
        }
        reply = decided.toJson();
    } else {
        DesktopAccessReply decided { scripted.decision, scripted.reason, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt };
        if (allow) {
            decided.requestId = stringIn(body, u"requestId"_s);
            decided.focusId = stringIn(body, u"focusId"_s);
            decided.appId = stringIn(body, u"appId"_s);
            // The earlier of the focus end and now plus the minutes wins. A missing focusEnd reads
            // as 0, which then wins the minimum.
            decided.expiresAt = std::min(body.value(u"focusEnd"_s).toDouble(), now + minutesMs);
            // Only site mode records a grant; other modes reply allow without one.
            if (body.value(u"mode"_s).toString() == u"site"_s)
                grant
                    = AccountGrant { body.value(u"site"_s).toString(), *decided.expiresAt, std::nullopt, std::nullopt };
        }
        reply = decided.toJson();
    }
    // The edit runs before the grant reads its end, so a spoiled end also reaches the grant.
    if (scripted.edit)
        scripted.edit(reply);
    if (grant && scripted.grant) {
        // The grant ends when the reply says, also after an edit.
        const QJsonValue end = reply.value(link ? u"grantExpiresAt"_s : u"expiresAt"_s);
        if (end.isDouble())
            grant->expiresAt = end.toDouble();
        grant->focusId = stringIn(body, u"focusId"_s);
        grant->grantedAt = now;
        if (scripted.grantDelay > 0) {
            // The grant waits here with its download count instead of joining `snapshot`.
            m_pendingGrants.append({ scripted.grantDelay, grant->toJson() });
        } else {
            QJsonArray listed = grants();
            listed.append(grant->toJson());
            snapshot.insert(u"grants"_s, listed);
        }
    }
    return reply;
}

// Runs on each authorized bootstrap GET, before the snapshot is returned. With a delay of 2 the
// count goes 2 to 1, then 1 to 0, and the grant is listed on the third bootstrap.
void AccountApiDouble::releaseGrants()
{
    if (m_pendingGrants.isEmpty())
        return;
    QJsonArray listed = grants();
    for (auto it = m_pendingGrants.begin(); it != m_pendingGrants.end();) {
        if (it->first <= 0) {
            listed.append(it->second);
            it = m_pendingGrants.erase(it);
        } else {
            --it->first;
            ++it;
        }
    }
    // The list is written back even when nothing was due, so the result matches the stored grants.
    snapshot.insert(u"grants"_s, listed);
}

void AccountApiDouble::respond(QTcpSocket* socket, const Fault& reply)
{
    if (!socket)
        return;
    if (reply.drop) {
        // An abort sends no reply bytes at all.
        socket->abort();
        return;
    }
    const QByteArray body = reply.body.value_or(QByteArray());
    // The reason phrase is always "Status"; clients are expected to go by the code.
    QByteArray head = "HTTP/1.1 "_ba + QByteArray::number(reply.status) + " Status\r\n"_ba;
    head += "Content-Type: application/json\r\n"_ba;
    // Without a length, the body ends only when the connection closes after the write.
    if (!reply.omitLength)
        head += "Content-Length: "_ba + QByteArray::number(body.size()) + "\r\n"_ba;
    for (const auto& [name, value] : reply.headers)
        head += name + ": "_ba + value + "\r\n"_ba;
    // Every reply closes its connection, so each request arrives on its own connection.
    head += "Connection: close\r\n\r\n"_ba;
    socket->write(head + body);
    // disconnectFromHost closes only once the queued write has been sent.
    socket->disconnectFromHost();
}

} // namespace kestravin::test
