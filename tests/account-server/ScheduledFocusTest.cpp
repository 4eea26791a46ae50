// The account's focus during its weekly hours, over loopback with a moved
// clock: when it runs, its identifier and end, in the settings' own zone, and
// how it meets a focus started by hand.

#include "AccountServerFixture.h"

#include "app/models/AccountJson.h"
#include "app/models/AccountRecords.h"

#include <QTimeZone>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

constexpr qint64 minute = 60 * 1000;
const QString saoPaulo = u"America/Sao_Paulo"_s;

// Wall time of `zone` on a day of the fixture's week (9 June 2026 is a Tuesday).
qint64 wall(const QString& zone, int day, int hour, int minuteOfHour, int second = 0)
{
    return QDateTime(QDate(2026, 6, day), QTime(hour, minuteOfHour, second), QTimeZone(zone.toUtf8()))
        .toMSecsSinceEpoch();
}

class ScheduledFocusTest : public AccountServerFixture {
protected:
    void SetUp() override
    {
        AccountServerFixture::SetUp();
        session = link();
    }

    DesktopAccountSnapshot snapshot(const DesktopAccountSession& as) const
    {
        const HttpReply reply = call("GET", u"/api/bootstrap"_s, {}, as.accessToken);
        QString error;
        const auto decoded = AccountJson::decode<DesktopAccountSnapshot>(reply.body, &error);
        EXPECT_TRUE(decoded) << error.toStdString() << reply.body.toStdString();
        return decoded.value_or(DesktopAccountSnapshot {});
    }

    AccountFocus focus() const { return snapshot(session).focus; }

    // Weekdays 09:00 to 18:00, Tuesday evening up to midnight and Wednesday
    // after it, as a computer uploads them.
    static BrowserSettings hours(const QString& zone)
    {
        BrowserSettings settings;
        settings.onboarded = true;
        settings.enabled = true;
        settings.timezone = zone;
        settings.schedule = { BrowserScheduleSlot { { 1, 2, 3, 4, 5 }, u"09:00"_s, u"18:00"_s },
            BrowserScheduleSlot { { 2 }, u"20:00"_s, u"23:59"_s },
            BrowserScheduleSlot { { 3 }, u"00:00"_s, u"02:00"_s } };
        settings.sites = QStringList { u"example.com"_s };
        return settings;
    }

    void save(const BrowserSettings& settings)
    {
        const HttpReply reply = authed(
            "PUT", u"/api/settings"_s, AccountBodies::settingsUpdate({ settings, snapshot(session).revision }));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    void moveTo(qint64 instant) { advance(instant - now); }

    // Asks the assistant for `minutes` on example.com in the running focus.
    HttpReply ask(const AccountFocus& in, qint64 minutes) const
    {
        const QJsonObject request { { u"mode"_s, u"site"_s }, { u"site"_s, u"example.com"_s },
            { u"reason"_s, u"Preciso conferir a entrega do trabalho de grupo que vence hoje à tarde."_s },
            { u"minutes"_s, minutes }, { u"appId"_s, u"example.com"_s }, { u"appName"_s, u"example.com"_s },
            { u"focusId"_s, in.id.value_or(QString()) },
            { u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
            { u"focusEnd"_s, in.endsAt.value_or(0) } };
        return authed("POST", u"/api/decide"_s, QJsonDocument(request).toJson(QJsonDocument::Compact));
    }
};

TEST_F(ScheduledFocusTest, RunsWhileTheHoursHoldWithOneIdentifierPerOccurrence)
{
    save(hours(saoPaulo));
    struct Case {
        const char* label;
        qint64 at;
        // 0: no focus; otherwise the occurrence, whose identifier it shares
        // with the other cases of the same number only.
        int occurrence;
        qint64 endsAt;
    };
    const QList<Case> cases {
        { "a second before the range", wall(saoPaulo, 9, 8, 59, 59), 0, 0 },
        { "the range starts", wall(saoPaulo, 9, 9, 0), 1, wall(saoPaulo, 9, 18, 0) },
        { "its last second", wall(saoPaulo, 9, 17, 59, 59), 1, wall(saoPaulo, 9, 18, 0) },
        { "the range ended", wall(saoPaulo, 9, 18, 0), 0, 0 },
        { "evening up to midnight", wall(saoPaulo, 9, 22, 0), 2, wall(saoPaulo, 9, 23, 59) },
        { "the last minute of the day, free on every computer", wall(saoPaulo, 9, 23, 59, 30), 0, 0 },
        { "after midnight, a range of its own", wall(saoPaulo, 10, 0, 30), 3, wall(saoPaulo, 10, 2, 0) },
        { "the next day's hours", wall(saoPaulo, 10, 9, 0), 4, wall(saoPaulo, 10, 18, 0) },
        { "Saturday", wall(saoPaulo, 13, 10, 0), 0, 0 },
    };
    QMap<int, QString> ids;
    for (const Case& c : cases) {
        moveTo(c.at);
        const AccountFocus running = focus();
        EXPECT_EQ(running.enabled, c.occurrence != 0) << c.label;
        if (!c.occurrence)
            continue;
        EXPECT_EQ(running.source, u"schedule"_s) << c.label;
        EXPECT_EQ(running.endsAt, double(c.endsAt)) << c.label;
        ASSERT_TRUE(running.id) << c.label;
        EXPECT_FALSE(QUuid(*running.id).isNull()) << c.label;
        if (ids.contains(c.occurrence))
            EXPECT_EQ(*running.id, ids.value(c.occurrence)) << c.label;
        else
            EXPECT_FALSE(ids.values().contains(*running.id)) << c.label;
        ids.insert(c.occurrence, *running.id);
    }
    EXPECT_EQ(ids.size(), 4);
}

TEST_F(ScheduledFocusTest, TheHoursAreReadInTheSettingsZone)
{
    // 13:00 UTC is 10:00 in São Paulo and 22:00 in Tokyo.
    moveTo(QDateTime(QDate(2026, 6, 9), QTime(13, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    save(hours(saoPaulo));
    EXPECT_EQ(focus().endsAt, double(wall(saoPaulo, 9, 18, 0)));
    save(hours(u"Asia/Tokyo"_s));
    EXPECT_EQ(focus().endsAt, double(wall(u"Asia/Tokyo"_s, 9, 23, 59)));
    // At 07:00 in São Paulo it is 19:00 in Tokyo: outside both zones' hours.
    moveTo(wall(saoPaulo, 9, 7, 0));
    EXPECT_FALSE(focus().enabled);
}

TEST_F(ScheduledFocusTest, SettingsThatNoComputerAppliesGiveNoFocus)
{
    moveTo(wall(saoPaulo, 9, 10, 0));
    struct Case {
        const char* label;
        std::function<void(BrowserSettings&)> change;
        // Settings a computer would refuse outright are refused on upload
        // too, and the hours stored before keep running.
        bool refused;
    };
    const QList<Case> cases {
        { "automatic hours off", [](BrowserSettings& s) { s.enabled = false; }, false },
        { "not onboarded", [](BrowserSettings& s) { s.onboarded = false; }, false },
        { "unknown zone", [](BrowserSettings& s) { s.timezone = u"Mars/Olympus"_s; }, true },
        { "a slot across midnight",
            [](BrowserSettings& s) {
                s.schedule.append({ { 0 }, u"22:00"_s, u"06:00"_s });
            },
            true },
    };
    for (const Case& c : cases) {
        BrowserSettings settings = hours(saoPaulo);
        c.change(settings);
        if (!c.refused) {
            save(settings);
            EXPECT_FALSE(focus().enabled) << c.label;
            continue;
        }
        save(hours(saoPaulo));
        const HttpReply reply = authed(
            "PUT", u"/api/settings"_s, AccountBodies::settingsUpdate({ settings, snapshot(session).revision }));
        EXPECT_EQ(reply.status, 400) << c.label;
        EXPECT_TRUE(focus().enabled) << c.label;
        EXPECT_EQ(focus().source, u"schedule"_s) << c.label;
    }
    save(hours(saoPaulo));
    EXPECT_TRUE(focus().enabled);
}

TEST_F(ScheduledFocusTest, EveryComputerSeesTheSameFocusAndItsGrants)
{
    save(hours(saoPaulo));
    moveTo(wall(saoPaulo, 9, 10, 0));
    const DesktopAccountSession other = link();
    const AccountFocus first = focus();
    ASSERT_TRUE(first.enabled && first.id);
    EXPECT_EQ(snapshot(other).focus.id, first.id);
    now += 10 * minute;
    EXPECT_EQ(focus().id, first.id);
    EXPECT_EQ(snapshot(other).focus.id, first.id);

    // The assistant answers inside the hours, with no focus started by hand.
    const HttpReply decided = ask(first, 10);
    ASSERT_EQ(decided.status, 200) << decided.body.toStdString();
    EXPECT_EQ(decided.json().value(u"decision"_s).toString(), u"allow"_s);
    EXPECT_EQ(decided.json().value(u"focusId"_s).toString(), *first.id);
    const auto grants = snapshot(other).grants.value_or(QList<AccountGrant> {});
    ASSERT_EQ(grants.size(), 1);
    EXPECT_EQ(grants.first().focusId, first.id);
    EXPECT_EQ(grants.first().expiresAt, double(now + 10 * minute));

    // The next day's hours are another focus: yesterday's grant is gone.
    moveTo(wall(saoPaulo, 10, 9, 30));
    const AccountFocus next = focus();
    EXPECT_TRUE(next.enabled);
    EXPECT_NE(next.id, first.id);
    EXPECT_EQ(snapshot(session).grants, QList<AccountGrant> {});
}

TEST_F(ScheduledFocusTest, AFocusStartedByHandKeepsItsOwnAndTheLaterEndWins)
{
    save(hours(saoPaulo));
    moveTo(wall(saoPaulo, 9, 17, 0));
    const AccountFocus scheduled = focus();
    ASSERT_EQ(scheduled.source, u"schedule"_s);

    // Half an hour by hand ends before the hours do.
    ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(30)).status, 200);
    EXPECT_EQ(focus().id, scheduled.id);
    EXPECT_EQ(focus().endsAt, double(wall(saoPaulo, 9, 18, 0)));

    // Two hours by hand outlast them.
    now += 5 * minute;
    const HttpReply started = authed("POST", u"/api/focus"_s, AccountBodies::focusStart(120));
    ASSERT_EQ(started.status, 200);
    const AccountFocus manual = focus();
    EXPECT_EQ(started.json().value(u"focus"_s).toObject().value(u"id"_s).toString(), manual.id.value_or(u""_s));
    EXPECT_EQ(manual.source, u"account"_s);
    EXPECT_NE(manual.id, scheduled.id);
    EXPECT_EQ(manual.endsAt, double(wall(saoPaulo, 9, 19, 5)));

    // Stopping ends the focus by hand only; the hours' focus comes back.
    now += 35 * minute;
    const HttpReply stopped = authed("DELETE", u"/api/focus"_s);
    ASSERT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.json().value(u"focus"_s).toObject().value(u"source"_s).toString(), u"schedule"_s);
    EXPECT_EQ(focus().id, scheduled.id);
    // The day's focus minutes still count the focus by hand alone: the first
    // ran from 17:00 to 17:05, the second from 17:05 to 17:40.
    EXPECT_EQ(snapshot(session).folga->focusMinutes, 40);
}

// Where the hours' focus and one started by hand meet, the one that ends later
// names the focus; a grant given in the other holds to its own end all the
// same, under the running focus's identifier, in both directions.
TEST_F(ScheduledFocusTest, AGrantHoldsWhenTheOtherFocusTakesOver)
{
    save(hours(saoPaulo));
    const struct {
        const char* label;
        qint64 handStartsAt;
        qint64 handMinutes;
        qint64 grantedAt;
        qint64 takenOverAt;
    } cases[] = {
        { "the hours, then two hours by hand", wall(saoPaulo, 9, 17, 2), 120, wall(saoPaulo, 9, 17, 0),
            wall(saoPaulo, 9, 17, 5) },
        { "by hand before the hours, then the hours", wall(saoPaulo, 10, 8, 30), 40, wall(saoPaulo, 10, 8, 55),
            wall(saoPaulo, 10, 9, 1) },
    };
    for (const auto& c : cases) {
        moveTo(std::min(c.handStartsAt, c.grantedAt));
        if (c.handStartsAt < c.grantedAt) {
            ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(c.handMinutes)).status, 200);
            moveTo(c.grantedAt);
        }
        const AccountFocus givenIn = focus();
        const HttpReply decided = ask(givenIn, 10);
        ASSERT_EQ(decided.json().value(u"decision"_s).toString(), u"allow"_s) << c.label;
        if (c.grantedAt < c.handStartsAt) {
            moveTo(c.handStartsAt);
            ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(c.handMinutes)).status, 200);
        }

        moveTo(c.takenOverAt);
        const AccountFocus running = focus();
        ASSERT_TRUE(running.enabled && running.id) << c.label;
        EXPECT_NE(running.id, givenIn.id) << c.label;
        const auto grants = snapshot(session).grants.value_or(QList<AccountGrant> {});
        ASSERT_EQ(grants.size(), 1) << c.label;
        EXPECT_EQ(grants.first().focusId, running.id) << c.label;
        EXPECT_EQ(grants.first().expiresAt, double(c.grantedAt + 10 * minute)) << c.label;

        moveTo(c.grantedAt + 10 * minute);
        EXPECT_EQ(snapshot(session).grants, QList<AccountGrant> {}) << c.label;
        ASSERT_EQ(authed("DELETE", u"/api/focus"_s).status, 200);
    }
}

} // namespace
} // namespace kestravin::test
