/*
 * Tests the account's JSON records. AccountJson::decode turns bytes into a record and yields
 * nothing when a required member is missing or mistyped. Each record's toJson and fromJson must
 * round-trip and leave absent optionals out of the written object. The bootstrap reply and
 * withChange drive the strict-decoding cases by swapping one top-level member at a time. Other
 * tests cover zone names, with decoding time bounded against a real zone in the same run, plus
 * request bodies, mission and duration texts, folga entry ids and mission lines.
 */
#include "app/models/AccountRecords.h"
#include "app/models/AccessRequests.h"
#include "app/models/AccountJson.h"
#include "app/models/DesktopAccountPolicy.h"
#include "app/models/Missions.h"
#include "support/SameRunBound.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace kestravin;
using namespace Qt::StringLiterals;

namespace {

// Valid snapshot reply with only the required members, plus an extra settings member and an
// unknown top-level member that decoding must tolerate.
const char* const bootstrap = R"({
  "user": {"id": "u1", "email": "ana@example.com"},
  "settings": {"onboarded": true, "enabled": true, "timezone": "America/Sao_Paulo", "platforms": ["youtube"],
               "schedule": [{"days": [1, 2], "start": "09:00", "end": "12:00"}], "extra": 1},
  "revision": 7,
  "focus": {"enabled": false},
  "pausedUntil": 0,
  "unknown": {"ignored": true}
})";

// Reparses the JSON, removes key when value is undefined or sets it otherwise, and writes the
// object back; only top-level members can be changed.
QByteArray withChange(const QByteArray& json, const QString& key, const QJsonValue& value)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson();
}

} // namespace

TEST(AccountRecordsTest, SnapshotDecodesRequiredAndOptionalMembersStrictly)
{
    const QByteArray base(bootstrap);
    // The bootstrap decodes, and every optional it lacks stays empty rather than taking a default.
    const auto plain = AccountJson::decode<DesktopAccountSnapshot>(base);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->revision, 7);
    EXPECT_FALSE(plain->folga);
    EXPECT_FALSE(plain->missions);
    EXPECT_FALSE(plain->grants);
    EXPECT_FALSE(plain->user.name);
    EXPECT_FALSE(plain->user.image);
    EXPECT_FALSE(plain->focus.endsAt || plain->focus.id || plain->focus.source);
    EXPECT_FALSE(plain->settings.sites);
    // Schedule days come through as integers, in order.
    EXPECT_EQ(plain->settings.schedule.at(0).days, (QList<int> { 1, 2 }));

    struct Case {
        const char* name;
        QString key;
        QJsonValue value;
        bool decodes;
    };
    // Smallest folga object that decodes: focusMinutes and earnedToday are required alongside
    // available and minutes.
    const QJsonObject folga { { u"available"_s, 1 }, { u"minutes"_s, 15 }, { u"earnedToday"_s, QJsonArray {} },
        { u"focusMinutes"_s, 0 } };
    // pausedUntil and revision are required, and revision must be a whole number, so 7.5 and the
    // text 7 both fail. folga may be null. A mission of an unknown kind decodes, but its target is
    // required. A grant needs its expiry, and grants must be an array. A user needs an email,
    // while an image that is not a URL still decodes.
    const Case cases[] = {
        { "no pausedUntil", u"pausedUntil"_s, QJsonValue::Undefined, false },
        { "no revision", u"revision"_s, QJsonValue::Undefined, false },
        { "fractional revision", u"revision"_s, 7.5, false },
        { "revision as text", u"revision"_s, u"7"_s, false },
        { "null folga", u"folga"_s, QJsonValue::Null, true },
        { "folga", u"folga"_s, folga, true },
        { "folga without focusMinutes", u"folga"_s,
            QJsonObject { { u"available"_s, 1 }, { u"minutes"_s, 15 }, { u"earnedToday"_s, QJsonArray {} } }, false },
        { "folga without earnedToday", u"folga"_s,
            QJsonObject { { u"available"_s, 1 }, { u"minutes"_s, 15 }, { u"focusMinutes"_s, 0 } }, false },
        { "missions", u"missions"_s, QJsonArray { QJsonObject { { u"kind"_s, u"yoga"_s }, { u"target"_s, 5 } } },
            true },
        { "mission without target", u"missions"_s, QJsonArray { QJsonObject { { u"kind"_s, u"focus"_s } } }, false },
        { "grants", u"grants"_s, QJsonArray { QJsonObject { { u"site"_s, u"a.com"_s }, { u"expiresAt"_s, 5.5 } } },
            true },
        { "grant without expiry", u"grants"_s, QJsonArray { QJsonObject { { u"site"_s, u"a.com"_s } } }, false },
        { "grants not a list", u"grants"_s, QJsonObject {}, false },
        { "user image not an address", u"user"_s,
            QJsonObject { { u"id"_s, u"u"_s }, { u"email"_s, u"e"_s }, { u"image"_s, u"not a url"_s } }, true },
        { "user without email", u"user"_s, QJsonObject { { u"id"_s, u"u"_s } }, false },
    };
    for (const Case& c : cases) {
        // Labels any failure in this iteration with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountJson::decode<DesktopAccountSnapshot>(withChange(base, c.key, c.value)).has_value(), c.decodes);
    }

    // A full https image address is kept as a QUrl equal to the text.
    const auto withImage = AccountJson::decode<DesktopAccountSnapshot>(withChange(base, u"user"_s,
        QJsonObject {
            { u"id"_s, u"u"_s }, { u"email"_s, u"e"_s }, { u"image"_s, u"https://cdn.example.com/a.png"_s } }));
    ASSERT_TRUE(withImage);
    EXPECT_EQ(withImage->user.image, QUrl(u"https://cdn.example.com/a.png"_s));
}

// A zone from the service is a name, never a path: one that no zone is
// spelled like makes the snapshot undecodable, at once and without opening
// anything (Qt would open "/usr/share/zoneinfo/../../../../dev/ptmx" and wait
// on it: each case takes no longer than a real zone in this run); one spelled
// right that this computer does not know decodes, and its settings are
// refused where they are applied.
TEST(AccountRecordsTest, ASnapshotWhoseZoneIsNoZoneNameDoesNotDecode)
{
    // Well-formed names decode even when this computer does not know them, and only known zones
    // apply. Decoding refuses a parent step, a leading, trailing or doubled slash, a lone dot or a
    // non-ASCII letter.
    const struct {
        const char* zone;
        bool decodes;
        bool applies;
    } cases[] = {
        { "America/Sao_Paulo", true, true },
        { "Etc/UTC", true, true },
        { "Etc/GMT+3", true, true },
        { "", true, false },
        { "Mars/Olympus", true, false },
        { "../../../../dev/ptmx", false, false },
        { "/dev/ptmx", false, false },
        { "America/../../../../dev/ptmx", false, false },
        { "America//Sao_Paulo", false, false },
        { "America/Sao_Paulo/", false, false },
        { ".", false, false },
        { "America/São_Paulo", false, false },
    };
    // Settings are taken from the bootstrap once, and each call overwrites only the timezone, so
    // the zone is the single difference between cases.
    QJsonObject settings = QJsonDocument::fromJson(bootstrap).object().value(u"settings"_s).toObject();
    const auto decodeAndApply = [&](const char* zone, bool* decodes, bool* applies) {
        settings.insert(u"timezone"_s, QString::fromUtf8(zone));
        const auto snapshot
            = AccountJson::decode<DesktopAccountSnapshot>(withChange(QByteArray(bootstrap), u"settings"_s, settings));
        *decodes = snapshot.has_value();
        // settingsProblem sees settings with only the zone set. Since real zones apply with every
        // other member left default, a refusal here comes from the zone.
        BrowserSettings zoneOnly;
        zoneOnly.timezone = QString::fromUtf8(zone);
        *applies = !DesktopAccountPolicy::settingsProblem(zoneOnly).has_value();
    };
    bool decodes = false;
    bool applies = false;
    // The real zone's timing is taken first and is the reference every case is compared against.
    const qint64 realZoneNs = test::fastestRunNs([&] { decodeAndApply("America/Sao_Paulo", &decodes, &applies); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // decodes and applies are written by the last timed call, so the checks below see that
        // call's results.
        const qint64 tookNs = test::fastestRunNs([&] { decodeAndApply(c.zone, &decodes, &applies); });
        EXPECT_EQ(decodes, c.decodes);
        EXPECT_EQ(applies, c.applies);
        EXPECT_LT(tookNs, test::likeBaselineNs(realZoneNs)) << "a real zone took " << realZoneNs << " ns";
    }
}

TEST(AccountRecordsTest, SmallRepliesDecode)
{
    // A pending poll decodes without a session, and an error reply without a code.
    const auto poll = AccountJson::decode<DevicePoll>(R"({"status": "pending"})"_ba);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->status, u"pending"_s);
    EXPECT_FALSE(poll->session);

    const auto refusal = AccountJson::decode<AccountErrorReply>(R"({"error": "Não pode."})"_ba);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->error, u"Não pode."_s);
    EXPECT_FALSE(refusal->code);

    // A relative webURL is refused, while the absolute one used further down decodes.
    EXPECT_FALSE(AccountJson::decode<DeviceConnection>(
        R"({"code": "A", "secret": "s", "expiresAt": 1, "webURL": "/relative"})"_ba));
    // A connected poll whose session holds only an access token is refused: the session's other
    // two members are required.
    EXPECT_FALSE(AccountJson::decode<DevicePoll>(R"({"status": "connected", "session": {"accessToken": "a"}})"_ba));
    // A JSON array and non-JSON bytes both fail where an object is expected.
    EXPECT_FALSE(AccountJson::decode<SavedSettings>("[]"_ba));
    EXPECT_FALSE(AccountJson::decode<SavedSettings>("not json"_ba));
}

TEST(AccountRecordsTest, SessionRoundTripKeepsExactlyItsThreeKeys)
{
    // expiresAt is a large integral double with a nonzero last digit, still below 2^53, so the
    // round trip must keep it exactly.
    const DesktopAccountSession session { u"a"_s, u"r"_s, 1767225600123.0 };
    const QByteArray bytes = session.toJsonBytes();
    // QJsonObject lists keys in sorted order, so every expected key list in this file is
    // alphabetical.
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object().keys(),
        (QStringList { u"accessToken"_s, u"expiresAt"_s, u"refreshToken"_s }));
    const auto back = AccountJson::decode<DesktopAccountSession>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, session);
    EXPECT_EQ(qint64(back->expiresAt), 1767225600123);
}

TEST(AccountRecordsTest, WritersLeaveAbsentOptionalsOut)
{
    AccountFolga folga;
    folga.available = 2;
    folga.minutes = 15;
    folga.earnedToday = { u"focus"_s };
    // focusMinutes is written although left at its default, while the optionals not set are left
    // out.
    EXPECT_EQ(
        folga.toJson().keys(), (QStringList { u"available"_s, u"earnedToday"_s, u"focusMinutes"_s, u"minutes"_s }));
    folga.active = AccountFolga::Active { u"2026-03-09T14:30:00Z"_s };
    // With a running break set, the written object reads back equal.
    EXPECT_EQ(AccountFolga::fromJson(folga.toJson()), folga);

    BrowserSettings settings;
    // Unset optional lists are left out of the settings object.
    EXPECT_FALSE(settings.toJson().contains(u"sites"_s));
    EXPECT_FALSE(settings.toJson().contains(u"apps"_s));
    // An empty list is a set value and is written, unlike an unset one, as the body below shows
    // with sites:[].
    settings.sites = QStringList {};
    settings.apps = QList<AccountApp> { { u"discord"_s, u"Discord"_s } };
    EXPECT_EQ(BrowserSettings::fromJson(settings.toJson()), settings);

    // The update body is compact JSON with sorted keys and the revision beside the settings.
    // Default settings write false flags and empty lists.
    EXPECT_EQ(AccountBodies::settingsUpdate({ settings, 4 }),
        R"({"revision":4,"settings":{"apps":[{"id":"discord","name":"Discord"}],"enabled":false,"onboarded":false,)"
        R"("platforms":[],"schedule":[],"sites":[],"timezone":""}})"_ba);
    // focusStart and devicePoll each wrap their single argument in a one-member object.
    EXPECT_EQ(AccountBodies::focusStart(30), R"({"minutes":30})"_ba);
    EXPECT_EQ(AccountBodies::devicePoll(u"s"_s), R"({"secret":"s"})"_ba);
}

// Every reply record writes what it reads back equal, each once with its
// optionals absent (left out, never null) and once with all of them.
template <typename T> void expectRoundTrip(const T& record, const QStringList& keys)
{
    const QJsonObject json = record.toJson();
    // The key list is compared exactly, so an optional written as null instead of left out fails
    // here.
    EXPECT_EQ(json.keys(), keys);
    const auto back = T::fromJson(json);
    // On failure, prints the written JSON to show which member did not read back.
    ASSERT_TRUE(back) << QJsonDocument(json).toJson().constData();
    EXPECT_EQ(*back, record);
}

TEST(AccountRecordsTest, ReplyWritersRoundTrip)
{
    // These labels stack within the test, so a later failure lists every label reached so far.
    SCOPED_TRACE("focus");
    // A default focus writes only enabled; its end, id and source are optional.
    expectRoundTrip(AccountFocus(), { u"enabled"_s });
    expectRoundTrip(AccountFocus(true, 1767225600123.0, u"f1"_s, u"account"_s),
        { u"enabled"_s, u"endsAt"_s, u"id"_s, u"source"_s });

    SCOPED_TRACE("snapshot");
    DesktopAccountSnapshot snapshot;
    snapshot.user = { u"u1"_s, u"ana@example.com"_s, std::nullopt, std::nullopt };
    snapshot.settings.timezone = u"America/Sao_Paulo"_s;
    snapshot.revision = 3;
    // focus and pausedUntil are written although left at defaults, while folga, missions and
    // grants are not.
    expectRoundTrip(snapshot, { u"focus"_s, u"pausedUntil"_s, u"revision"_s, u"settings"_s, u"user"_s });
    snapshot.user.name = u"Ana"_s;
    snapshot.user.image = QUrl(u"https://cdn.example.com/a.png"_s);
    // Setting every optional adds folga, grants and missions to the keys.
    snapshot.folga = AccountFolga { 1, 15, std::nullopt, std::nullopt, std::nullopt, {}, 0 };
    snapshot.missions = QList<AccountMission> { { u"focus"_s, 60 } };
    snapshot.grants = QList<AccountGrant> { { u"a.com"_s, 5.5, u"f1"_s, 1.5 } };
    snapshot.pausedUntil = 1767225600123.0;
    expectRoundTrip(snapshot,
        { u"focus"_s, u"folga"_s, u"grants"_s, u"missions"_s, u"pausedUntil"_s, u"revision"_s, u"settings"_s,
            u"user"_s });
    // Once name and image are set, the user object writes them too.
    EXPECT_EQ(snapshot.user.toJson().keys(), (QStringList { u"email"_s, u"id"_s, u"image"_s, u"name"_s }));

    SCOPED_TRACE("device link");
    // pageKey is the optional member of a device link: absent here and present in the next record.
    expectRoundTrip(
        DeviceConnection { u"ABCD-1234"_s, u"s"_s, 1.5, QUrl(u"http://127.0.0.1:1/web/link?code=ABCD-1234"_s), {} },
        { u"code"_s, u"expiresAt"_s, u"secret"_s, u"webURL"_s });
    expectRoundTrip(
        DeviceConnection { u"ABCD-1234"_s, u"s"_s, 1.5, QUrl(u"http://127.0.0.1:1/web/link?code=ABCD-1234"_s), u"k"_s },
        { u"code"_s, u"expiresAt"_s, u"pageKey"_s, u"secret"_s, u"webURL"_s });
    expectRoundTrip(DevicePoll { u"pending"_s, std::nullopt }, { u"status"_s });
    // A connected poll carries a full session and writes it under session.
    expectRoundTrip(
        DevicePoll { u"connected"_s, DesktopAccountSession { u"a"_s, u"r"_s, 2.0 } }, { u"session"_s, u"status"_s });

    SCOPED_TRACE("errors and small replies");
    expectRoundTrip(AccountErrorReply { u"Não pode."_s, std::nullopt }, { u"error"_s });
    expectRoundTrip(AccountErrorReply { u"Revisão antiga."_s, u"stale_revision"_s }, { u"code"_s, u"error"_s });
    // SavedSettings keeps its revision through a round trip.
    EXPECT_EQ(SavedSettings::fromJson(SavedSettings { 9 }.toJson())->revision, 9);
    AccountFolga folga { 0, 15, std::nullopt, AccountFolga::Active { u"2026-03-09T14:30:00Z"_s }, std::nullopt,
        { u"focus"_s }, 25 };
    // This reply and the next two are checked member by member after reading back.
    const FolgaUseReply used { folga, AccountFocus(true, 4.0) };
    const auto usedBack = FolgaUseReply::fromJson(used.toJson());
    ASSERT_TRUE(usedBack);
    EXPECT_EQ(usedBack->folga, folga);
    EXPECT_EQ(usedBack->focus, used.focus);
    EXPECT_EQ(FolgaEarnReply::fromJson(FolgaEarnReply { folga }.toJson())->folga, folga);
    // The first entry leaves its two optional instants absent, and its written keys show both are
    // omitted.
    const QList<FolgaEntry> entries { { u"focus"_s, 1712.9, 1800.0, std::nullopt, std::nullopt, u"available"_s },
        { u"yoga"_s, 1.0, 2.0, 1.5, 1.75, u"used"_s } };
    EXPECT_EQ(entries[0].toJson().keys(), (QStringList { u"earnedAt"_s, u"expiresAt"_s, u"mission"_s, u"status"_s }));
    EXPECT_EQ(FolgaHistoryReply::fromJson(FolgaHistoryReply { entries }.toJson())->entries, entries);

    SCOPED_TRACE("decisions");
    // A deny carries only decision and reason; an allow adds request, focus, app and expiry
    // members.
    expectRoundTrip(
        DesktopAccessReply { u"deny"_s, u"Agora não."_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { u"decision"_s, u"reason"_s });
    expectRoundTrip(DesktopAccessReply { u"allow"_s, u"Pode ir."_s, u"r1"_s, u"f1"_s, u"discord"_s, 3.5 },
        { u"appId"_s, u"decision"_s, u"expiresAt"_s, u"focusId"_s, u"reason"_s, u"requestId"_s });
    // A link reply writes its grant expiry only when present.
    expectRoundTrip(LinkReply { u"clarify"_s, u"Para quê?"_s, std::nullopt }, { u"decision"_s, u"reason"_s });
    expectRoundTrip(LinkReply { u"allow"_s, u"Pode ir."_s, 8.0 }, { u"decision"_s, u"grantExpiresAt"_s, u"reason"_s });
}

TEST(MissionTextTest, DurationsGroupsAndTitles)
{
    // Below 60 minutes the value is given in minutes, and whole hours drop the minutes. Otherwise
    // both parts appear, so 65 gives 1 h 5 min.
    const std::pair<qint64, const char16_t*> durations[] = {
        { 0, u"0 min" },
        { 45, u"45 min" },
        { 59, u"59 min" },
        { 60, u"1 h" },
        { 61, u"1 h 1 min" },
        { 90, u"1 h 30 min" },
        { 120, u"2 h" },
        { 65, u"1 h 5 min" },
    };
    for (const auto& [minutes, text] : durations)
        EXPECT_EQ(MissionText::duration(minutes), QString::fromUtf16(text)) << minutes;

    // Digits are grouped in threes with dots and the sign is dropped, so -4000 prints as 4.000.
    // The qint64 minimum, whose magnitude is one past the qint64 maximum, still prints in full.
    const std::pair<qint64, const char16_t*> groups[] = {
        { 0, u"0" },
        { 950, u"950" },
        { 8000, u"8.000" },
        { 12500, u"12.500" },
        { -4000, u"4.000" },
        { 1234567, u"1.234.567" },
        { std::numeric_limits<qint64>::min(), u"9.223.372.036.854.775.808" },
    };
    for (const auto& [number, text] : groups)
        EXPECT_EQ(MissionText::grouped(number), QString::fromUtf16(text)) << number;

    // Titles embed the target through the same texts: 8000 steps gets dots, and 60 focus minutes
    // reads 1 h.
    EXPECT_EQ(title(MissionKind::steps, 8000), u"Caminhar 8.000 passos"_s);
    EXPECT_EQ(title(MissionKind::focus, 60), u"Focar 1 h além dos seus horários"_s);
    EXPECT_EQ(title(MissionKind::app, 45), u"Usar seu app do bem por 45 min"_s);
    EXPECT_EQ(title(MissionKind::workout, 30), u"Treinar 30 min"_s);
    EXPECT_EQ(title(MissionKind::mindful, 10), u"Meditar 10 min"_s);
    // Kind names match with exact letter case, so Focus is not a kind.
    EXPECT_FALSE(missionKindFromRaw(u"Focus"_s));

    // dayKey formats year-month-day of the instant's date in the given zone.
    EXPECT_EQ(AppTimeLog::dayKey(QDateTime(QDate(2026, 3, 7), QTime(23, 30), QTimeZone::utc()), QTimeZone("UTC")),
        u"2026-03-07"_s);
    // The day is the zone's: 02:30 UTC is still the evening before in São Paulo.
    EXPECT_EQ(AppTimeLog::dayKey(
                  QDateTime(QDate(2026, 3, 8), QTime(2, 30), QTimeZone::utc()), QTimeZone("America/Sao_Paulo")),
        u"2026-03-07"_s);
}

TEST(FolgaEntryTest, IdTruncatesAndUnrepresentableInstantsAreRefused)
{
    const auto entry = FolgaEntry::fromJson(QJsonDocument::fromJson(
        R"({"mission": "focus", "earnedAt": 1712.9, "expiresAt": 2000, "status": "available"})"_ba)
                                                .object());
    ASSERT_TRUE(entry);
    // The id joins the mission and the earning instant truncated to an integer: 1712.9 gives
    // focus-1712.
    EXPECT_EQ(entry->id(), u"focus-1712"_s);
    EXPECT_FALSE(entry->usedAt);

    // Earning values at or beyond the qint64 range, in either direction, make the entry
    // undecodable.
    for (const char* earnedAt : { "1e19", "-1e19", "9223372036854775808" }) {
        const QByteArray json = R"({"mission": "focus", "earnedAt": )"_ba + earnedAt
            + R"(, "expiresAt": 2000, "status": "available"})"_ba;
        EXPECT_FALSE(AccountJson::decode<FolgaEntry>(json)) << earnedAt;
    }
    const auto negative = AccountJson::decode<FolgaEntry>(
        R"({"mission": "app", "earnedAt": -5.7, "expiresAt": 0, "status": "used"})"_ba);
    ASSERT_TRUE(negative);
    // Truncation is toward zero, not down: -5.7 gives -5, and the joining dash makes app--5.
    EXPECT_EQ(negative->id(), u"app--5"_s);
}

TEST(MissionLineTest, MakeAndClaimable)
{
    // yoga is not a known kind and gets no line.
    const QList<AccountMission> missions {
        { u"focus"_s, 60 },
        { u"yoga"_s, 5 },
        { u"app"_s, 30 },
        { u"steps"_s, 8000 },
    };
    // Break block with app already earned today and 75 focus minutes.
    AccountFolga folga;
    folga.minutes = 15;
    folga.earnedToday = { u"app"_s };
    folga.focusMinutes = 75;

    // The third argument supplies the app line's value; focus takes focusMinutes, and steps gets
    // no value.
    const auto lines = MissionLine::make(missions, folga, 30);
    // Lines keep the missions' order without yoga. Each holds kind, target, value and whether its
    // break was already earned.
    const QList<MissionLine> expected {
        { MissionKind::focus, 60, 75, false },
        { MissionKind::app, 30, 30, true },
        { MissionKind::steps, 8000, std::nullopt, false },
    };
    EXPECT_EQ(lines, expected);
    // A line reads done when its value reaches the target and the break is not earned, earned once
    // it is, and the steps note when there is no value.
    EXPECT_EQ(lines.at(0).status(), u"Feito"_s);
    EXPECT_EQ(lines.at(1).status(), u"Folga ganha"_s);
    EXPECT_EQ(lines.at(2).status(), u"Medido pelo iPhone"_s);
    // Only lines that reached their target and are not yet earned can be claimed. Focus, at 75 of
    // 60, qualifies; app is already earned.
    EXPECT_EQ(MissionLine::claimable(lines, folga), QList<MissionLine> { expected.at(0) });

    const auto withoutFolga = MissionLine::make(missions, std::nullopt, 30);
    // Without a break block, focus has value 0 and nothing is earned.
    EXPECT_EQ(withoutFolga.at(0).value, 0);
    EXPECT_FALSE(withoutFolga.at(1).earned);
    // With no block, nothing is claimable.
    EXPECT_TRUE(MissionLine::claimable(withoutFolga, std::nullopt).isEmpty());
    // The app line reaches its target, so it becomes claimable once a folga exists.
    AccountFolga none;
    EXPECT_EQ(MissionLine::claimable(withoutFolga, none), (QList<MissionLine> { withoutFolga.at(1) }));

    // A partial line shows its value and its target as durations.
    EXPECT_EQ((MissionLine { MissionKind::focus, 60, 20, false }).status(), u"20 min de 1 h"_s);
}
