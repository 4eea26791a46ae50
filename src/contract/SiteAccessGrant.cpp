/*
 * Converts site access grants to and from JSON: one grant is an object with a "site" string and an
 * "expiresAt" instant, and a list is a JSON array of such objects. Reading runs bytes through
 * ContractJson::parseDocument, then listFromJson, then fromJson for each element. Every failure
 * returns nothing and leaves its reason in the optional `error` out-parameter through the
 * ContractJson helpers.
 */
#include "SiteAccessGrant.h"

#include "ContractJson.h"
#include "HostName.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace kestravin {

SiteAccessGrant::SiteAccessGrant(QString site_, Instant expiresAt_) : site(std::move(site_)), expiresAt(expiresAt_)
{
}

QJsonObject SiteAccessGrant::toJson() const
{
    // The expiry is written as the instant's secondsSinceReference number.
    return QJsonObject { { u"site"_s, site }, { u"expiresAt"_s, expiresAt.secondsSinceReference } };
}

std::optional<SiteAccessGrant> SiteAccessGrant::fromJson(const QJsonValue& value, QString* error)
{
    using namespace ContractJson;
    QJsonObject object;
    SiteAccessGrant grant;
    // The reads short-circuit, so the error names the first field that is missing or of the wrong
    // type, and no later field is read.
    if (!requireObject(value, u"SiteAccessGrant"_s, object, error) || !readString(object, u"site"_s, grant.site, error)
        || !readInstant(object, u"expiresAt"_s, grant.expiresAt, error))
        return std::nullopt;
    // The daemon compares the site with the host names it blocks, as root;
    // anything that no host name can be is refused here, where it enters.
    if (!isSafeHostName(grant.site)) {
        setError(error, u"the granted site is not a host name"_s);
        return std::nullopt;
    }
    return grant;
}

QByteArray SiteAccessGrant::listToJsonBytes(const QList<SiteAccessGrant>& grants)
{
    QJsonArray array;
    for (const SiteAccessGrant& grant : grants)
        array.append(grant.toJson());
    // Compact form: the whole list becomes one line with no indentation.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<SiteAccessGrant>> SiteAccessGrant::listFromJson(const QJsonValue& value, QString* error)
{
    if (!value.isArray()) {
        ContractJson::setError(error, u"the site grants are not a JSON array"_s);
        return std::nullopt;
    }
    QList<SiteAccessGrant> grants;
    for (const QJsonValue& element : value.toArray()) {
        // One bad element rejects the whole list rather than being skipped, and fromJson has
        // already set the error.
        auto grant = fromJson(element, error);
        if (!grant)
            return std::nullopt;
        grants.append(*grant);
    }
    return grants;
}

std::optional<QList<SiteAccessGrant>> SiteAccessGrant::listFromJsonBytes(const QByteArray& bytes, QString* error)
{
    QJsonValue value;
    if (!ContractJson::parseDocument(bytes, value, error))
        return std::nullopt;
    return listFromJson(value, error);
}

} // namespace kestravin
