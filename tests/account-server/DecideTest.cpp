// "/api/decide": the rule set on its own, then over loopback with the
// grants it leaves for the next bootstrap.

#include "AccountServerFixture.h"

#include "DecideRules.h"
#include "app/models/AccountJson.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

// Every time in these tests is in milliseconds, so a minute is 60000.
constexpr qint64 minute = 60 * 1000;

TEST(DecideRulesTest, RulesInTheirOrder)
{
    struct Case {
        const char* label;
        DecideRules::Input input;
        QString decision;
        std::optional<qint64> expiresAt;
    };
    // An arbitrary clock well past zero; each case's focus end and expected expiry are offsets
    // from it.
    const qint64 t = 1000 * minute;
    // The cases pin the thresholds: a reason of length 40 passes and 39 is questioned; 20 minutes
    // used plus 10 asked exactly fills the 30-minute budget, while 11 passes it; 10 asked with the
    // focus ending in 5 expires at t+5m, the earlier end; and the budget is checked before the
    // question, so a short reason over budget is denied, not questioned.
    const QList<Case> cases {
        { "long reason, time left", { t, t + 60 * minute, 10, 40, 0, false, {} }, u"allow"_s, t + 10 * minute },
        { "ends with the focus", { t, t + 5 * minute, 10, 40, 0, false, {} }, u"allow"_s, t + 5 * minute },
        { "focus ending", { t, t + DecideRules::closingMarginMs - 1, 10, 40, 0, false, {} }, u"deny"_s, std::nullopt },
        { "short reason asks once", { t, t + 60 * minute, 10, 39, 0, false, {} }, u"clarify"_s, std::nullopt },
        { "short reason after the question", { t, t + 60 * minute, 10, 39, 0, true, {} }, u"allow"_s, t + 10 * minute },
        { "budget exactly used", { t, t + 60 * minute, 10, 40, 20, false, {} }, u"allow"_s, t + 10 * minute },
        { "budget passed", { t, t + 60 * minute, 11, 40, 20, false, {} }, u"deny"_s, std::nullopt },
        { "budget before the question", { t, t + 60 * minute, 5, 10, 30, false, {} }, u"deny"_s, std::nullopt },
    };
    for (const Case& c : cases) {
        const DecideRules::Decision decision = DecideRules::decide(c.input);
        EXPECT_EQ(decision.decision, c.decision) << c.label;
        EXPECT_EQ(decision.expiresAtMs, c.expiresAt) << c.label;
        // Every reason, whether the decision allows, asks or denies, must be 3 to 400 characters
        // as AccountRequests::characters counts them.
        const int length = AccountRequests::characters(decision.reason);
        EXPECT_TRUE(length >= 3 && length <= 400) << c.label;
    }
}

class DecideTest : public AccountServerFixture {
protected:
    void SetUp() override
    {
        AccountServerFixture::SetUp();
        session = link();
        // A 60-minute focus must start here, or focusId below is empty and every request body
        // carries no focus.
        ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(60)).status, 200);
        focusId = snapshot().focus.id.value_or(QString());
    }

    DesktopAccountSnapshot snapshot() const
    {
        // A reply that does not decode gives an empty snapshot, so the checks after it fail on its
        // contents instead of throwing.
        return AccountJson::decode<DesktopAccountSnapshot>(authed("GET", u"/api/bootstrap"_s).body)
            .value_or(DesktopAccountSnapshot {});
    }

    // Builds a valid site request: its focusEnd matches the 60-minute focus SetUp began at
    // `start`, and its requestId is a new uppercase UUID on every call.
    QJsonObject siteRequest(const QString& site, qint64 minutes, const QString& reason) const
    {
        return { { u"mode"_s, u"site"_s }, { u"site"_s, site }, { u"reason"_s, reason }, { u"minutes"_s, minutes },
            { u"appId"_s, site }, { u"appName"_s, site }, { u"focusId"_s, focusId },
            { u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
            { u"focusEnd"_s, double(start + 60 * minute) } };
    }

    HttpReply decide(const QJsonObject& body) const
    {
        return authed("POST", u"/api/decide"_s, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Long enough to pass the reason-length rule without the question, so allows made with it
    // depend only on budget and time.
    const QString longReason = u"Preciso conferir a entrega do trabalho de grupo que vence hoje à tarde."_s;
    QString focusId;
};

// Each refusal says what waits, and why, in a sentence of its own.
TEST(DecideRulesTest, RefusalsNameWhatWaitsAndDoNotRepeatTheTitle)
{
    const qint64 t = 1000 * minute;
    struct Case {
        const char* label;
        DecideRules::Input input;
        QString reason;
    };
    // The wording follows what is left: 25 of 30 used leaves 5 ("Restam", plural), 29 leaves 1
    // ("Resta", singular), and all 30 used names no remainder.
    const QList<Case> cases {
        { "budget passed", { t, t + 60 * minute, 10, 40, 25, false, u"reddit.com"_s },
            u"Restam 5 dos 30 minutos de exceções deste foco, menos que os 10 minutos pedidos para reddit.com."_s },
        { "one minute left", { t, t + 60 * minute, 5, 40, 29, false, u"reddit.com"_s },
            u"Resta 1 dos 30 minutos de exceções deste foco, menos que os 5 minutos pedidos para reddit.com."_s },
        { "budget used", { t, t + 60 * minute, 5, 40, 30, false, u"este link do YouTube"_s },
            u"Você já usou os 30 minutos de exceções deste foco; este link do YouTube espera o fim dele."_s },
        { "focus ending", { t, t + 30 * 1000, 5, 40, 0, false, u"Discord"_s },
            u"O foco termina em menos de um minuto; Discord espera até lá."_s },
    };
    for (const Case& c : cases) {
        const DecideRules::Decision decision = DecideRules::decide(c.input);
        EXPECT_EQ(decision.decision, u"deny"_s) << c.label;
        EXPECT_EQ(decision.reason, c.reason) << c.label;
        EXPECT_FALSE(decision.reason.contains(u"fica para depois"_s)) << c.label;
    }

    // Link requests are named by their platform; app requests prefer appName over appId, and a
    // 61-character name falls back to a generic phrase.
    AccountRequests::Decide request;
    request.mode = AccountRequests::Decide::Mode::link;
    request.platform = u"x"_s;
    EXPECT_EQ(DecideRules::subject(request), u"este link do X"_s);
    request.mode = AccountRequests::Decide::Mode::app;
    request.appId = u"com.discordapp.Discord"_s;
    EXPECT_EQ(DecideRules::subject(request), u"com.discordapp.Discord"_s);
    request.appName = u"Discord"_s;
    EXPECT_EQ(DecideRules::subject(request), u"Discord"_s);
    request.appName = QString(61, u'a');
    EXPECT_EQ(DecideRules::subject(request), u"esse app"_s);
}

TEST_F(DecideTest, SiteAllowEchoesTheRequestAndGrantsTheRootForThisFocus)
{
    const QJsonObject body = siteRequest(u"example.com"_s, 10, longReason);
    const HttpReply reply = decide(body);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QJsonObject answer = reply.json();
    EXPECT_EQ(answer.value(u"decision"_s).toString(), u"allow"_s);
    // The allow echoes each of these request fields unchanged.
    for (const QString& echo : { u"requestId"_s, u"focusId"_s, u"appId"_s })
        EXPECT_EQ(answer.value(echo), body.value(echo)) << echo.toStdString();
    EXPECT_EQ(answer.value(u"expiresAt"_s).toDouble(), double(start + 10 * minute));

    const auto grants = snapshot().grants.value_or(QList<AccountGrant> {});
    ASSERT_EQ(grants.size(), 1);
    // A site allow leaves one grant: the site, its expiry (start plus the 10 minutes asked), the
    // focus it belongs to and when it was given.
    EXPECT_EQ(grants[0], (AccountGrant { u"example.com"_s, double(start + 10 * minute), focusId, double(start) }));

    // The grant belongs to this focus: a new focus lists none.
    ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(30)).status, 200);
    EXPECT_EQ(snapshot().grants, QList<AccountGrant> {});
}

TEST_F(DecideTest, LinkAllowGrantsThePlatformAndAppAllowGrantsNothing)
{
    // No mode: a body with a url is taken as a link request, and the grant goes to the platform
    // ("platform:youtube"), not to the url.
    const QJsonObject link { { u"url"_s, u"https://youtu.be/dQw4w9WgXcQ"_s }, { u"reason"_s, longReason },
        { u"minutes"_s, 5 }, { u"focusId"_s, focusId } };
    const QJsonObject answer = decide(link).json();
    EXPECT_EQ(answer.value(u"decision"_s).toString(), u"allow"_s);
    EXPECT_EQ(answer.value(u"grantExpiresAt"_s).toDouble(), double(start + 5 * minute));

    QJsonObject app = siteRequest(u"tiktok"_s, 5, longReason);
    app.insert(u"mode"_s, u"app"_s);
    app.remove(u"site"_s);
    EXPECT_EQ(decide(app).json().value(u"decision"_s).toString(), u"allow"_s);

    // Only the link's grant is listed; the app allow left none.
    const auto grants = snapshot().grants.value_or(QList<AccountGrant> {});
    ASSERT_EQ(grants.size(), 1);
    EXPECT_EQ(grants[0].site, u"platform:youtube"_s);
}

TEST_F(DecideTest, ShortReasonIsQuestionedOnceAndTheBudgetDeniesPastThirtyMinutes)
{
    // The same short reason twice: the first answer asks, the second allows.
    EXPECT_EQ(decide(siteRequest(u"example.com"_s, 10, u"preciso ver"_s)).json().value(u"decision"_s), u"clarify"_s);
    EXPECT_EQ(decide(siteRequest(u"example.com"_s, 10, u"preciso ver"_s)).json().value(u"decision"_s), u"allow"_s);
    // 10 plus 20 uses the whole 30-minute budget, so even 1 more minute is denied, and the denial
    // carries no expiresAt.
    EXPECT_EQ(decide(siteRequest(u"other.org"_s, 20, longReason)).json().value(u"decision"_s), u"allow"_s);
    const QJsonObject denied = decide(siteRequest(u"third.net"_s, 1, longReason)).json();
    EXPECT_EQ(denied.value(u"decision"_s), u"deny"_s);
    EXPECT_FALSE(denied.contains(u"expiresAt"_s));
    // The refusal names the site and does not repeat the screen's title
    // ("Esse acesso fica para depois.").
    EXPECT_EQ(denied.value(u"reason"_s).toString(),
        u"Você já usou os 30 minutos de exceções deste foco; third.net espera o fim dele."_s);
    // Two grants, example.com and other.org; the refusal added none.
    EXPECT_EQ(snapshot().grants.value_or(QList<AccountGrant> {}).size(), 2);
}

TEST_F(DecideTest, TheEarlierOfTheTwoFocusEndsBoundsTheAllow)
{
    struct Case {
        const char* label;
        double focusEnd;
        QString decision;
        double expiresAt;
    };
    // The expiry is the earlier of the client's end and now plus the 30 minutes asked: 7 minutes
    // comes first; 600 minutes and 1e17 fall back to 30; an end in the past is denied, has no
    // expiresAt, and reads as 0.
    const QList<Case> cases {
        { "the client's end is earlier", double(start + 7 * minute), u"allow"_s, double(start + 7 * minute) },
        { "a later client end: the minutes bound it", double(start + 600 * minute), u"allow"_s,
            double(start + 30 * minute) },
        { "an end far past any date", 1e17, u"allow"_s, double(start + 30 * minute) },
        { "an end in the past", -5, u"deny"_s, 0 },
    };
    for (const Case& c : cases) {
        QJsonObject body = siteRequest(u"example.com"_s, 30, longReason);
        body.insert(u"focusEnd"_s, c.focusEnd);
        const QJsonObject answer = decide(body).json();
        EXPECT_EQ(answer.value(u"decision"_s).toString(), c.decision) << c.label;
        EXPECT_EQ(answer.value(u"expiresAt"_s).toDouble(), c.expiresAt) << c.label;
        // A fresh focus each time, so that the budget does not interfere.
        ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(60)).status, 200);
        focusId = snapshot().focus.id.value_or(QString());
    }
    // An end no instant can hold is a malformed request, not a late end.
    QJsonObject beyond = siteRequest(u"example.com"_s, 30, longReason);
    beyond.insert(u"focusEnd"_s, 1e300);
    EXPECT_EQ(decide(beyond).status, 400);
}

TEST_F(DecideTest, RefusedRequests)
{
    struct Case {
        const char* label;
        std::function<void(QJsonObject&)> change;
        int status;
    };
    // Each row spoils one field of an otherwise valid request: a focus id that is not the current
    // focus is a 409, a bad field a 400. Minutes must lie in 1 to 30; the reason is counted after
    // trimming, so "  curto7  " has seven characters; a site in mixed case is not accepted.
    const QList<Case> cases {
        { "another focus", [](QJsonObject& b) { b.insert(u"focusId"_s, u"old-focus"_s); }, 409 },
        { "31 minutes", [](QJsonObject& b) { b.insert(u"minutes"_s, 31); }, 400 },
        { "0 minutes", [](QJsonObject& b) { b.insert(u"minutes"_s, 0); }, 400 },
        { "reason of 7 characters", [](QJsonObject& b) { b.insert(u"reason"_s, u"  curto7  "_s); }, 400 },
        { "unknown mode", [](QJsonObject& b) { b.insert(u"mode"_s, u"all"_s); }, 400 },
        { "site not a root", [](QJsonObject& b) { b.insert(u"site"_s, u"Example.COM"_s); }, 400 },
        { "site missing", [](QJsonObject& b) { b.remove(u"site"_s); }, 400 },
        { "focusEnd as text", [](QJsonObject& b) { b.insert(u"focusEnd"_s, u"soon"_s); }, 400 },
        { "no request id", [](QJsonObject& b) { b.remove(u"requestId"_s); }, 400 },
        { "link that is no video",
            [](QJsonObject& b) {
                // With a url and no mode it is a link request, and a url that is no video is
                // refused.
                b.insert(u"url"_s, u"https://example.com/"_s);
                b.remove(u"mode"_s);
            },
            400 },
    };
    for (const Case& c : cases) {
        QJsonObject body = siteRequest(u"example.com"_s, 10, longReason);
        c.change(body);
        const HttpReply reply = decide(body);
        EXPECT_EQ(reply.status, c.status) << c.label;
        // Every refusal carries an error text as well as its status.
        EXPECT_FALSE(reply.error().isEmpty()) << c.label;
    }
    // Once the 60-minute focus has passed, the same valid request is a 409 and leaves no grant.
    advance(60 * minute); // the focus ended
    EXPECT_EQ(decide(siteRequest(u"example.com"_s, 10, longReason)).status, 409);
    EXPECT_EQ(snapshot().grants, QList<AccountGrant> {});
}

} // namespace
} // namespace kestravin::test
