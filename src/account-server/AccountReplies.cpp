/*
 * Turns handler results into HTTP/1.1 responses. json, failure, page and badInput build Reply
 * values with a status, a body and an html flag, leaving the remaining fields empty or zero.
 * closingReply writes a Reply out in full: it picks the headers from the html flag, adds HSTS only
 * for secure connections, and always closes the connection. The file also holds method names for
 * logs, shared messages, and the check that a body is empty or a JSON object.
 */
#include "AccountReplies.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace kestravin::AccountReplies {

Q_LOGGING_CATEGORY(lcServer, "com.kestravin.account", QtInfoMsg)

QByteArray methodName(Method method)
{
    // Any method not listed here is logged as OTHER.
    switch (method) {
    case Method::Get:
        return "GET"_ba;
    case Method::Put:
        return "PUT"_ba;
    case Method::Delete:
        return "DELETE"_ba;
    case Method::Post:
        return "POST"_ba;
    case Method::Head:
        return "HEAD"_ba;
    case Method::Options:
        return "OPTIONS"_ba;
    case Method::Patch:
        return "PATCH"_ba;
    default:
        return "OTHER"_ba;
    }
}

Reply json(const QJsonObject& object, int status)
{
    return { status, QJsonDocument(object).toJson(QJsonDocument::Compact), false, {}, {}, 0, {} };
}

Reply failure(int status, const QString& text, const QString& code)
{
    // Writes {"error": text} and adds "code" only when it is not empty; for example, failure(409,
    // "x", "taken") gives {"error":"x","code":"taken"}.
    QJsonObject body { { u"error"_s, text } };
    if (!code.isEmpty())
        body.insert(u"code"_s, code);
    return json(body, status);
}

Reply page(const QByteArray& html, int status)
{
    return { status, html, true, {}, {}, 0, {} };
}

Reply badInput(const QString& detail)
{
    // The detail goes only to the log; the client gets the same generic 400 message every time.
    qCInfo(lcServer).noquote() << "AccountServer: refused body:" << detail;
    return failure(400, u"O pedido veio num formato inesperado."_s);
}

const QString listTooLarge = u"Lista grande demais para a conta. Remova alguns sites ou apps e tente de novo."_s;

const QString signedOut = u"Sessão expirada. Conecte sua conta de novo."_s;

// A body that is not empty must at least be a JSON object.
bool emptyOrObject(const QByteArray& body)
{
    // A body of whitespace only counts as empty. Otherwise it must parse without error as an
    // object, so "[]" and "1" are refused.
    if (body.trimmed().isEmpty())
        return true;
    QJsonParseError error {};
    return QJsonDocument::fromJson(body, &error).isObject() && error.error == QJsonParseError::NoError;
}

Headers pageHeaders(const Reply& reply)
{
    // "same-origin", not "no-referrer": under "no-referrer" a browser posts
    // the page's own form with "Origin: null", which the cross-site check of
    // linkForm must refuse.
    Headers headers { { "Content-Type"_ba, "text/html; charset=utf-8"_ba }, { "Cache-Control"_ba, "no-store"_ba },
        { "Content-Security-Policy"_ba,
            "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"_ba },
        { "X-Frame-Options"_ba, "DENY"_ba }, { "X-Content-Type-Options"_ba, "nosniff"_ba },
        { "Referrer-Policy"_ba, "same-origin"_ba }, { "Content-Length"_ba, QByteArray::number(reply.body.size()) } };
    // Set-Cookie is added only when a cookie is set, and Retry-After only when it is a positive
    // number of seconds.
    if (!reply.cookie.isEmpty())
        headers.append({ "Set-Cookie"_ba, reply.cookie });
    if (reply.retryAfter > 0)
        headers.append({ "Retry-After"_ba, QByteArray::number(reply.retryAfter) });
    return headers;
}

std::pair<QByteArray, QByteArray> strictTransport()
{
    // 31536000 seconds is 365 × 86400, one year.
    return { "Strict-Transport-Security"_ba, "max-age=31536000"_ba };
}

QByteArray closingReply(const Reply& reply, bool secure)
{
    // A status missing from this table gets an empty reason phrase; 418, for example, gives
    // "HTTP/1.1 418 \r\n".
    static const QHash<int, QByteArray> reasons { { 200, "OK"_ba }, { 400, "Bad Request"_ba },
        { 401, "Unauthorized"_ba }, { 403, "Forbidden"_ba }, { 404, "Not Found"_ba }, { 409, "Conflict"_ba },
        { 429, "Too Many Requests"_ba }, { 500, "Internal Server Error"_ba } };
    Headers headers = reply.html
        ? pageHeaders(reply)
        : Headers { { "Content-Type"_ba, "application/json"_ba }, { "Cache-Control"_ba, "no-store"_ba },
              { "Content-Length"_ba, QByteArray::number(reply.body.size()) } };
    if (secure)
        headers.append(strictTransport());
    QByteArray out = "HTTP/1.1 "_ba + QByteArray::number(reply.status) + ' ' + reasons.value(reply.status) + "\r\n"_ba;
    for (const auto& [name, value] : headers)
        out += name + ": "_ba + value + "\r\n"_ba;
    // Connection: close is always sent. The blank line ends the headers, and the body follows
    // unchanged, matching the Content-Length set above.
    return out + "Connection: close\r\n\r\n"_ba + reply.body;
}

} // namespace kestravin::AccountReplies
