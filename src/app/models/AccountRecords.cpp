/*
 * Turns the account API records into JSON and back, and builds the request bodies. Each fromJson
 * first requires an object, then reads its keys in a fixed order through a chain of `||`. The
 * first failing key sets the error and makes the decoder return nullopt. Nested records go through
 * AccountJson's readRecord templates, which call the nested type's own fromJson. Writers put
 * required keys in unconditionally and optional ones only when set, so an absent value is left out
 * instead of being written as null. The AccountBodies functions wrap one or two values in compact
 * JSON.
 */
#include "app/models/AccountRecords.h"

#include "app/models/AccountJson.h"

using namespace Qt::StringLiterals;

namespace kestravin {

namespace Json = ContractJson;

namespace {

// A required absolute address.
bool readUrl(const QJsonObject& object, const QString& key, QUrl& out, QString* error)
{
    QString text;
    if (!Json::readString(object, key, text, error))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        Json::setError(error, u"key \"%1\" is not an absolute address"_s.arg(key));
        return false;
    }
    out = url;
    return true;
}

// An absent value is left out rather than written as null, which the readers would read back as
// absent anyway.
void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

QJsonObject AccountFocus::toJson() const
{
    // `enabled` is always written because fromJson requires it.
    QJsonObject object { { u"enabled"_s, enabled } };
    insertOptional(object, u"id"_s, id);
    insertOptional(object, u"endsAt"_s, endsAt);
    insertOptional(object, u"source"_s, source);
    return object;
}

std::optional<AccountFocus> AccountFocus::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    AccountFocus focus;
    // The order of the checks decides which key's error is reported when several are bad. Reading
    // stops at the first failure.
    if (!Json::requireObject(value, u"AccountFocus"_s, object, error)
        || !Json::readBool(object, u"enabled"_s, focus.enabled, error)
        || !AccountJson::readOptionalString(object, u"id"_s, focus.id, error)
        || !AccountJson::readOptionalNumber(object, u"endsAt"_s, focus.endsAt, error)
        || !AccountJson::readOptionalString(object, u"source"_s, focus.source, error))
        return std::nullopt;
    return focus;
}

QJsonObject DesktopAccountSession::toJson() const
{
    // All three keys are written every time because fromJson requires each of them.
    return { { u"accessToken"_s, accessToken }, { u"refreshToken"_s, refreshToken }, { u"expiresAt"_s, expiresAt } };
}

QByteArray DesktopAccountSession::toJsonBytes() const
{
    return AccountJson::compact(toJson());
}

std::optional<DesktopAccountSession> DesktopAccountSession::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    DesktopAccountSession session;
    if (!Json::requireObject(value, u"DesktopAccountSession"_s, object, error)
        || !Json::readString(object, u"accessToken"_s, session.accessToken, error)
        || !Json::readString(object, u"refreshToken"_s, session.refreshToken, error)
        || !AccountJson::readNumber(object, u"expiresAt"_s, session.expiresAt, error))
        return std::nullopt;
    return session;
}

QJsonObject DesktopAccountSnapshot::User::toJson() const
{
    QJsonObject object { { u"id"_s, id }, { u"email"_s, email } };
    insertOptional(object, u"name"_s, name);
    // The image is written as its URL text. On reading, only an absolute http or https address
    // with a host is kept.
    if (image)
        object.insert(u"image"_s, image->toString());
    return object;
}

std::optional<DesktopAccountSnapshot::User> DesktopAccountSnapshot::User::fromJson(
    const QJsonValue& value, QString* error)
{
    QJsonObject object;
    User user;
    std::optional<QString> image;
    // An `image` that is present but not a string still fails the whole decode. Only a string that
    // fails the URL checks below is dropped.
    if (!Json::requireObject(value, u"User"_s, object, error) || !Json::readString(object, u"id"_s, user.id, error)
        || !Json::readString(object, u"email"_s, user.email, error)
        || !AccountJson::readOptionalString(object, u"name"_s, user.name, error)
        || !AccountJson::readOptionalString(object, u"image"_s, image, error))
        return std::nullopt;
    if (image) {
        const QUrl url(*image, QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (url.isValid() && !url.host().isEmpty() && (scheme == u"https"_s || scheme == u"http"_s))
            user.image = url;
    }
    return user;
}

QJsonObject DesktopAccountSnapshot::toJson() const
{
    // The required members are always written. `folga`, `missions` and `grants` are added below
    // only when set, matching the optional readers in fromJson.
    QJsonObject object {
        { u"user"_s, user.toJson() },
        { u"settings"_s, settings.toJson() },
        { u"revision"_s, revision },
        { u"focus"_s, focus.toJson() },
        { u"pausedUntil"_s, pausedUntil },
    };
    if (folga)
        object.insert(u"folga"_s, folga->toJson());
    if (missions)
        object.insert(u"missions"_s, AccountJson::toArray(*missions));
    if (grants)
        object.insert(u"grants"_s, AccountJson::toArray(*grants));
    return object;
}

std::optional<DesktopAccountSnapshot> DesktopAccountSnapshot::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    DesktopAccountSnapshot snapshot;
    // `revision` goes through the contract's integer reader rather than readNumber, so it must be
    // an exact integer. The three optional keys come last and accept missing or null.
    if (!Json::requireObject(value, u"DesktopAccountSnapshot"_s, object, error)
        || !AccountJson::readRecord(object, u"user"_s, snapshot.user, error)
        || !AccountJson::readRecord(object, u"settings"_s, snapshot.settings, error)
        || !Json::readInteger(object, u"revision"_s, snapshot.revision, error)
        || !AccountJson::readRecord(object, u"focus"_s, snapshot.focus, error)
        || !AccountJson::readNumber(object, u"pausedUntil"_s, snapshot.pausedUntil, error)
        || !AccountJson::readOptionalRecord(object, u"folga"_s, snapshot.folga, error)
        || !AccountJson::readOptionalRecordList(object, u"missions"_s, snapshot.missions, error)
        || !AccountJson::readOptionalRecordList(object, u"grants"_s, snapshot.grants, error))
        return std::nullopt;
    return snapshot;
}

QJsonObject DeviceConnection::toJson() const
{
    // The URL is written in its fully encoded form, so the text holds no raw characters for
    // readUrl's strict parse to reject.
    QJsonObject object { { u"code"_s, code }, { u"secret"_s, secret }, { u"expiresAt"_s, expiresAt },
        { u"webURL"_s, webURL.toString(QUrl::FullyEncoded) } };
    // An empty `pageKey` stands for none and is left out. fromJson maps absent back to empty, so
    // the two sides agree.
    if (!pageKey.isEmpty())
        object.insert(u"pageKey"_s, pageKey);
    return object;
}

std::optional<DeviceConnection> DeviceConnection::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    DeviceConnection connection;
    if (!Json::requireObject(value, u"DeviceConnection"_s, object, error)
        || !Json::readString(object, u"code"_s, connection.code, error)
        || !Json::readString(object, u"secret"_s, connection.secret, error)
        || !AccountJson::readNumber(object, u"expiresAt"_s, connection.expiresAt, error)
        || !readUrl(object, u"webURL"_s, connection.webURL, error))
        return std::nullopt;
    std::optional<QString> pageKey;
    if (!AccountJson::readOptionalString(object, u"pageKey"_s, pageKey, error))
        return std::nullopt;
    // A missing or null `pageKey` becomes the empty string instead of an optional.
    connection.pageKey = pageKey.value_or(QString());
    return connection;
}

QJsonObject DevicePoll::toJson() const
{
    QJsonObject object { { u"status"_s, status } };
    if (session)
        object.insert(u"session"_s, session->toJson());
    return object;
}

std::optional<DevicePoll> DevicePoll::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    DevicePoll poll;
    // `status` may be any string. Whether `session` is present is not tied to the status here.
    if (!Json::requireObject(value, u"DevicePoll"_s, object, error)
        || !Json::readString(object, u"status"_s, poll.status, error)
        || !AccountJson::readOptionalRecord(object, u"session"_s, poll.session, error))
        return std::nullopt;
    return poll;
}

QJsonObject AccountErrorReply::toJson() const
{
    QJsonObject object { { u"error"_s, error } };
    insertOptional(object, u"code"_s, code);
    return object;
}

std::optional<AccountErrorReply> AccountErrorReply::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    AccountErrorReply reply;
    if (!Json::requireObject(value, u"AccountErrorReply"_s, object, error)
        || !Json::readString(object, u"error"_s, reply.error, error)
        || !AccountJson::readOptionalString(object, u"code"_s, reply.code, error))
        return std::nullopt;
    return reply;
}

QJsonObject SettingsUpdate::toJson() const
{
    // SettingsUpdate has no fromJson: it is only sent, through AccountBodies::settingsUpdate.
    return { { u"settings"_s, settings.toJson() }, { u"revision"_s, revision } };
}

QJsonObject SavedSettings::toJson() const
{
    return { { u"revision"_s, revision } };
}

std::optional<SavedSettings> SavedSettings::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    SavedSettings saved;
    // Only `revision` is read, and it must be an exact integer.
    if (!Json::requireObject(value, u"SavedSettings"_s, object, error)
        || !Json::readInteger(object, u"revision"_s, saved.revision, error))
        return std::nullopt;
    return saved;
}

QJsonObject FolgaUseReply::toJson() const
{
    return { { u"folga"_s, folga.toJson() }, { u"focus"_s, focus.toJson() } };
}

std::optional<FolgaUseReply> FolgaUseReply::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    FolgaUseReply reply;
    // Both `folga` and `focus` are required, so a reply missing either one fails whole.
    if (!Json::requireObject(value, u"FolgaUseReply"_s, object, error)
        || !AccountJson::readRecord(object, u"folga"_s, reply.folga, error)
        || !AccountJson::readRecord(object, u"focus"_s, reply.focus, error))
        return std::nullopt;
    return reply;
}

QJsonObject FolgaEarnReply::toJson() const
{
    return { { u"folga"_s, folga.toJson() } };
}

std::optional<FolgaEarnReply> FolgaEarnReply::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    FolgaEarnReply reply;
    if (!Json::requireObject(value, u"FolgaEarnReply"_s, object, error)
        || !AccountJson::readRecord(object, u"folga"_s, reply.folga, error))
        return std::nullopt;
    return reply;
}

QJsonObject FolgaHistoryReply::toJson() const
{
    return { { u"entries"_s, AccountJson::toArray(entries) } };
}

std::optional<FolgaHistoryReply> FolgaHistoryReply::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    FolgaHistoryReply reply;
    // `entries` is required. A missing key fails as "not an array", an empty array gives an empty
    // list, and one bad entry fails the whole reply.
    if (!Json::requireObject(value, u"FolgaHistoryReply"_s, object, error)
        || !AccountJson::readRecordList(object, u"entries"_s, reply.entries, error))
        return std::nullopt;
    return reply;
}

namespace AccountBodies {

QByteArray empty()
{
    return "{}"_ba;
}

QByteArray focusStart(qint64 minutes)
{
    // For example, 25 gives {"minutes":25}.
    return AccountJson::compact({ { u"minutes"_s, minutes } });
}

QByteArray folgaEarn(const AccountMission& mission)
{
    return AccountJson::compact({ { u"mission"_s, mission.toJson() } });
}

QByteArray missions(const QList<AccountMission>& missions)
{
    return AccountJson::compact({ { u"missions"_s, AccountJson::toArray(missions) } });
}

QByteArray refresh(const QString& refreshToken)
{
    return AccountJson::compact({ { u"refreshToken"_s, refreshToken } });
}

QByteArray devicePoll(const QString& secret)
{
    return AccountJson::compact({ { u"secret"_s, secret } });
}

QByteArray deviceBegin(const QString& setupCode)
{
    // With no setup code the body is "{}". Otherwise it is {"setup":"<code>"}.
    return setupCode.isEmpty() ? empty() : AccountJson::compact({ { u"setup"_s, setupCode } });
}

QByteArray settingsUpdate(const SettingsUpdate& update)
{
    return AccountJson::compact(update.toJson());
}

} // namespace AccountBodies

} // namespace kestravin
