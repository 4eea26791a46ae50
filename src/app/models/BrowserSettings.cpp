/*
 * Reads and writes the JSON of the browser settings records: schedule slots, account apps, the
 * settings themselves and grants. Each `fromJson` reads its fields in a fixed order through the
 * `ContractJson` and `AccountJson` helpers. It stops at the first failure, leaving that failure's
 * message in `error` and returning nothing. Each `toJson` writes the same keys back and leaves out
 * optional ones that are unset, so a missing key and an empty list stay distinct.
 * `BrowserSettings` nests slots and apps, so one bad slot or app fails the whole settings object.
 */
#include "app/models/BrowserSettings.h"

#include "app/models/AccountJson.h"
#include "contract/ZoneName.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace Json = ContractJson;

QJsonObject browserScheduleSlotToJson(const BrowserScheduleSlot& slot)
{
    // Days are written as numbers in their stored order, with no range check.
    QJsonArray days;
    for (int day : slot.days)
        days.append(day);
    return { { u"days"_s, days }, { u"start"_s, slot.start }, { u"end"_s, slot.end } };
}

// Needs an object with an array of integer `days` and string `start` and `end`. Days are not
// checked against a weekday range, so a day of 9 is kept as it is.
std::optional<BrowserScheduleSlot> browserScheduleSlotFromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    if (!Json::requireObject(value, u"BrowserScheduleSlot"_s, object, error))
        return std::nullopt;
    BrowserScheduleSlot slot;
    const QJsonValue days = object.value(u"days"_s);
    // A missing key reads as an undefined value, so a missing key and a wrong type both give this
    // one message.
    if (!days.isArray()) {
        Json::setError(error, u"key \"days\" is not an array"_s);
        return std::nullopt;
    }
    for (const QJsonValue& day : days.toArray()) {
        const auto integer = Json::integerValue(day);
        // A day outside an int could never name a weekday; refusing it keeps
        // the narrowing below exact.
        if (!integer || *integer < std::numeric_limits<int>::min() || *integer > std::numeric_limits<int>::max()) {
            Json::setError(error, u"key \"days\" holds a value that is not an integer"_s);
            return std::nullopt;
        }
        // The bounds check above makes this cast keep the value exactly.
        slot.days.append(int(*integer));
    }
    // The times are read only after every day has passed its check, and they are kept as text
    // without any format check.
    if (!Json::readString(object, u"start"_s, slot.start, error)
        || !Json::readString(object, u"end"_s, slot.end, error))
        return std::nullopt;
    return slot;
}

QJsonObject AccountApp::toJson() const
{
    return { { u"id"_s, id }, { u"name"_s, name } };
}

std::optional<AccountApp> AccountApp::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    AccountApp app;
    // The checks short-circuit in order, so `error` names the first field that fails: the object
    // itself, then `id`, then `name`.
    if (!Json::requireObject(value, u"AccountApp"_s, object, error) || !Json::readString(object, u"id"_s, app.id, error)
        || !Json::readString(object, u"name"_s, app.name, error))
        return std::nullopt;
    return app;
}

QJsonObject BrowserSettings::toJson() const
{
    QJsonArray slots;
    for (const BrowserScheduleSlot& slot : schedule)
        slots.append(browserScheduleSlotToJson(slot));
    // These five keys are always written. An empty `sites` list writes "sites": [], while an unset
    // one writes no key, and the same holds for `apps`.
    QJsonObject object {
        { u"onboarded"_s, onboarded },
        { u"enabled"_s, enabled },
        { u"timezone"_s, timezone },
        { u"platforms"_s, QJsonArray::fromStringList(platforms) },
        { u"schedule"_s, slots },
    };
    if (sites)
        object.insert(u"sites"_s, QJsonArray::fromStringList(*sites));
    if (apps)
        object.insert(u"apps"_s, AccountJson::toArray(*apps));
    return object;
}

std::optional<BrowserSettings> BrowserSettings::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    BrowserSettings settings;
    // `onboarded`, `enabled`, `timezone` and `platforms` are all required; an empty timezone
    // passes the name check below.
    if (!Json::requireObject(value, u"BrowserSettings"_s, object, error)
        || !Json::readBool(object, u"onboarded"_s, settings.onboarded, error)
        || !Json::readBool(object, u"enabled"_s, settings.enabled, error)
        || !Json::readString(object, u"timezone"_s, settings.timezone, error)
        || !Json::readStringList(object, u"platforms"_s, settings.platforms, error))
        return std::nullopt;
    // A zone nobody knows may still be a zone (it is refused where the
    // settings are applied); a name that is no zone's spelling ("../x") is
    // not kept at all.
    if (!settings.timezone.isEmpty() && !ZoneName::isWellFormed(settings.timezone)) {
        Json::setError(error, u"key \"timezone\" is not a time zone name"_s);
        return std::nullopt;
    }
    const QJsonValue slots = object.value(u"schedule"_s);
    if (!slots.isArray()) {
        Json::setError(error, u"key \"schedule\" is not an array"_s);
        return std::nullopt;
    }
    // A single bad slot rejects the whole settings object, and earlier slots are discarded with
    // it.
    for (const QJsonValue& element : slots.toArray()) {
        auto slot = browserScheduleSlotFromJson(element, error);
        if (!slot)
            return std::nullopt;
        settings.schedule.append(std::move(*slot));
    }
    // When `AccountJson::isAbsent` judges the key present, it must be a string list; otherwise
    // `sites` stays unset rather than becoming an empty list.
    if (!AccountJson::isAbsent(object, u"sites"_s)) {
        QStringList sites;
        if (!Json::readStringList(object, u"sites"_s, sites, error))
            return std::nullopt;
        settings.sites = std::move(sites);
    }
    // `apps` gets the same optional treatment through `AccountJson`'s record-list reader.
    if (!AccountJson::readOptionalRecordList(object, u"apps"_s, settings.apps, error))
        return std::nullopt;
    return settings;
}

QJsonObject AccountGrant::toJson() const
{
    // `site` and `expiresAt` are always written; `focusId` and `grantedAt` only when set.
    QJsonObject object { { u"site"_s, site }, { u"expiresAt"_s, expiresAt } };
    if (focusId)
        object.insert(u"focusId"_s, *focusId);
    if (grantedAt)
        object.insert(u"grantedAt"_s, *grantedAt);
    return object;
}

std::optional<AccountGrant> AccountGrant::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    AccountGrant grant;
    // Required fields are read first, then optional ones. A missing optional key leaves its field
    // unset, but a wrong type fails the grant.
    if (!Json::requireObject(value, u"AccountGrant"_s, object, error)
        || !Json::readString(object, u"site"_s, grant.site, error)
        || !AccountJson::readNumber(object, u"expiresAt"_s, grant.expiresAt, error)
        || !AccountJson::readOptionalString(object, u"focusId"_s, grant.focusId, error)
        || !AccountJson::readOptionalNumber(object, u"grantedAt"_s, grant.grantedAt, error))
        return std::nullopt;
    return grant;
}

} // namespace kestravin
