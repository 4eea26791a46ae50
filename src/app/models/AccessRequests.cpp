/*
 * Turns access and link requests into JSON objects or compact bytes, turns their replies to and
 * from JSON, and checks a reply's decision and reason. A request is written with every field. A
 * reply writes its optional fields only when they hold a value. fromJson reads the fields one by
 * one and returns nothing when any read fails. isValidReply accepts only the decisions allow,
 * clarify and deny, with a reason of 3 to 400 characters as BrowserBridgePolicy counts them.
 */
#include "app/models/AccessRequests.h"

#include "app/models/AccountJson.h"
#include "app/models/BrowserBridgePolicy.h"

using namespace Qt::StringLiterals;

namespace kestravin {

QJsonObject DesktopAccessRequest::toJson() const
{
    QJsonObject object {
        { u"mode"_s, mode },
        { u"reason"_s, reason },
        { u"minutes"_s, minutes },
        { u"appId"_s, appId },
        { u"appName"_s, appName },
        { u"focusId"_s, focusId },
        { u"requestId"_s, requestId },
        { u"focusEnd"_s, focusEnd },
    };
    // The site key is written only when site is set, so an unset site leaves the key out instead
    // of writing null.
    if (site)
        object.insert(u"site"_s, *site);
    return object;
}

QByteArray DesktopAccessRequest::toJsonBytes() const
{
    return AccountJson::compact(toJson());
}

QJsonObject DesktopAccessReply::toJson() const
{
    QJsonObject object { { u"decision"_s, decision }, { u"reason"_s, reason } };
    // Each optional field that is unset is left out of the object, and only the set ones are
    // added.
    if (requestId)
        object.insert(u"requestId"_s, *requestId);
    if (focusId)
        object.insert(u"focusId"_s, *focusId);
    if (appId)
        object.insert(u"appId"_s, *appId);
    if (expiresAt)
        object.insert(u"expiresAt"_s, *expiresAt);
    return object;
}

std::optional<DesktopAccessReply> DesktopAccessReply::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    if (!ContractJson::requireObject(value, u"DesktopAccessReply"_s, object, error))
        return std::nullopt;
    DesktopAccessReply reply;
    // The reads are joined with ||, so the first read that fails stops the chain, and the later
    // fields are not read.
    if (!ContractJson::readString(object, u"decision"_s, reply.decision, error)
        || !ContractJson::readString(object, u"reason"_s, reply.reason, error)
        || !AccountJson::readOptionalString(object, u"requestId"_s, reply.requestId, error)
        || !AccountJson::readOptionalString(object, u"focusId"_s, reply.focusId, error)
        || !AccountJson::readOptionalString(object, u"appId"_s, reply.appId, error)
        || !AccountJson::readOptionalNumber(object, u"expiresAt"_s, reply.expiresAt, error))
        return std::nullopt;
    return reply;
}

QJsonObject LinkRequest::toJson() const
{
    return {
        { u"url"_s, url },
        { u"reason"_s, reason },
        { u"minutes"_s, minutes },
        { u"focusId"_s, focusId },
    };
}

QByteArray LinkRequest::toJsonBytes() const
{
    return AccountJson::compact(toJson());
}

QJsonObject LinkReply::toJson() const
{
    QJsonObject object { { u"decision"_s, decision }, { u"reason"_s, reason } };
    if (grantExpiresAt)
        object.insert(u"grantExpiresAt"_s, *grantExpiresAt);
    return object;
}

std::optional<LinkReply> LinkReply::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    if (!ContractJson::requireObject(value, u"LinkReply"_s, object, error))
        return std::nullopt;
    LinkReply reply;
    if (!ContractJson::readString(object, u"decision"_s, reply.decision, error)
        || !ContractJson::readString(object, u"reason"_s, reply.reason, error)
        || !AccountJson::readOptionalNumber(object, u"grantExpiresAt"_s, reply.grantExpiresAt, error))
        return std::nullopt;
    return reply;
}

bool isValidReply(const QString& decision, const QString& reason)
{
    // Any other decision string, including one that differs only in case such as Allow, is
    // rejected.
    if (decision != u"allow"_s && decision != u"clarify"_s && decision != u"deny"_s)
        return false;
    const qsizetype characters = BrowserBridgePolicy::characterCount(reason);
    // Both bounds count, so 3 and 400 characters pass. For example, allow with the reason ok (2
    // characters) fails.
    return characters >= 3 && characters <= 400;
}

} // namespace kestravin
