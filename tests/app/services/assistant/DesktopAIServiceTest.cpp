/*
 * Tests the request service that asks the account's decision endpoint for temporary access to a
 * blocked platform, site or link, then waits until the resulting grant is applied on this
 * computer. Each test builds an AssistantRig: a service rig with a scripted daemon, the real
 * account service talking to an API double, and fake time whose one-shot pauses are counted by
 * PauseCounter and released one second at a time by settle. A test queues decisions on the API
 * double before a request, then reads the service's message, decision and end of access, the last
 * decide body, and how many snapshot downloads followed the decision.
 */
#include "AccountApiDouble.h"
#include "EventLoop.h"
#include "ServiceRig.h"

#include "app/models/TimeCopy.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/assistant/DesktopAIService.h"
#include "app/services/assistant/OrlaHandOver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Snapshot download path; bootstrapsAfterDecision counts calls to it after a decision to see how
// many syncs the grant wait made.
const QString bootstrapPath = u"/api/bootstrap"_s;
const QString decidePath = u"/api/decide"_s;
// Focus the rig starts on the account by default; the service must send it back as focusId.
const QString accountFocus = u"account-focus-1"_s;
// Default justification, long enough to pass the length check.
const QString reason = u"Preciso responder o cliente"_s;
// A video link and a post link, the two kinds the direct-link route accepts; the expected messages
// name their platforms as "O YouTube" and "O X".
const QString videoLink = u"https://www.youtube.com/watch?v=dQw4w9WgXcQ"_s;
const QString postLink = u"https://x.com/kestravin/status/1234567890"_s;

// The schedule covers all seven days from 09:00 to 17:00 UTC. The sites argument becomes the
// account's blocked site list, which decides whether a tiktok request goes as a site grant or
// through the daemon.
QJsonObject settingsWith(const QStringList& sites, bool onboarded = true)
{
    return {
        { u"onboarded"_s, onboarded },
        { u"enabled"_s, true },
        { u"timezone"_s, u"UTC"_s },
        { u"platforms"_s, QJsonArray { u"youtube"_s, u"x"_s } },
        { u"schedule"_s,
            QJsonArray { QJsonObject { { u"days"_s, QJsonArray { 0, 1, 2, 3, 4, 5, 6 } }, { u"start"_s, u"09:00"_s },
                { u"end"_s, u"17:00"_s } } } },
        { u"sites"_s, QJsonArray::fromStringList(sites) },
    };
}

// The scheduler of the rig's fake time, counting the pauses the service takes.
class PauseCounter final : public Scheduler {
public:
    // Wraps the rig's fake time, so every pause still runs on fake time and only fires when the
    // test advances it.
    explicit PauseCounter(FakeTime& time) : m_time(time) { }
    void runLater(std::chrono::milliseconds delay, QObject* context, Action action) override
    {
        // Each delay is recorded before it is handed on, so tests can compare the list of pauses
        // with exact values such as three of 1000 ms.
        pauses.push_back(delay);
        ++waiting;
        // The counter is lowered before the action runs, so a pause scheduled from inside the
        // action is counted again. The lambda captures this, so the counter must outlive any
        // pending action.
        m_time.runLater(delay, context, [this, action = std::move(action)] {
            --waiting;
            action();
        });
    }
    // Timers go straight through without being recorded; only one-shot pauses show up in pauses
    // and waiting.
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, bool repeating, Action action) override
    {
        return m_time.startTimer(interval, repeating, std::move(action));
    }
    std::vector<std::chrono::milliseconds> pauses;
    // Pending pauses; settle advances the clock only while this is above zero.
    int waiting = 0;

private:
    FakeTime& m_time;
};

// What the rig starts from.
struct RigOptions {
    // tiktok.com is listed, so by default a tiktok request becomes a site grant. Dropping it sends
    // tiktok through the daemon.
    QStringList sites { u"example.com"_s, u"tiktok.com"_s };
    bool onboarded = true;
    // Whether the snapshot carries a focus that ends one hour after the rig starts.
    bool accountFocus = true;
    // Without a session the rig neither signs in nor syncs, and requests fail before any network
    // call.
    bool session = true;
};

// The request service over the real account service (against the account
// API double), the rig's blocking services with the scripted daemon, and
// fake time whose pauses the test lets pass.
struct AssistantRig {
    using Options = RigOptions;

    // Declared first because the members after it use its clock and its directory.
    ServiceRig rig;
    AccountApiDouble api;
    MemorySessionStore store;
    // Must come before client, which is built with it.
    QSettings defaults { rig.dir.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    AccountClient client { AccountEnvironment(api.apiBase(), api.webBase()), store, rig.time, defaults };
    // Opens no URL and reports a fixed install identifier.
    DeviceLink link { client, rig.time, rig.time, [](const QUrl&) {}, [] { return u"install"_s; } };
    DesktopAccountService& account = rig.account;
    PauseCounter scheduler { rig.time };

    // These flags are read through the environment's lambdas at call time, so a test can flip them
    // between requests.
    bool temporaryAccess = true;
    bool syncEnabled = false;
    bool connected = false;
    bool manualOverride = false;
    QList<QUrl> opened;
    // The extension's verdict for the next link, given at once.
    std::optional<DesktopBrowserBridge::LinkOutcome> extensionAnswer;
    int extensionCalls = 0;
    // Built last in the constructor, once the account service is attached, the daemon installed
    // and the session set.
    std::unique_ptr<DesktopAIService> ai;

    // Uses the scripted daemon and a local configuration that lists local.example, the site the
    // local focus test asks for.
    static ServiceRig::Options rigOptions()
    {
        ServiceRig::Options options;
        options.fakeDaemon = true;
        options.configJson = ServiceRig::configurationWith({ u"local.example"_s }, true).toJsonBytes();
        return options;
    }

    // The order of steps matters. The API clock is bound to fake time before startAccountFocus
    // reads it. Settings and focus go into the snapshot before attach, so the first sync sees
    // them. The daemon is installed before the session starts.
    explicit AssistantRig(RigOptions options = RigOptions()) : rig(rigOptions())
    {
        // The API double's clock follows fake time, so focus ends and grant expiries agree with
        // the service's clock, including after setNow.
        api.nowMs = [this] { return double(rig.time.now().toMSecsSinceEpoch()); };
        api.snapshot.insert(u"settings"_s, settingsWith(options.sites, options.onboarded));
        if (options.accountFocus)
            startAccountFocus(accountFocus, 3600000);
        // Gives the account service getters for the rig's configuration, blocking, schedule and
        // daemon connection, fake time as both clocks, and a fixed UTC zone.
        account.attach({ &client, &link, [this] { return rig.config.get(); }, [this] { return rig.blocking.get(); },
            [this] { return rig.schedule.get(); }, [this] { return rig.connection.get(); }, &rig.time, &rig.time,
            [] { return u"UTC"_s; } });
        EXPECT_TRUE(rig.waitForInstalledDaemon());
        if (options.session)
            client.setSession(DesktopAccountSession::fromJson(api.issueSession()));

        DesktopAIService::Environment environment;
        environment.account = &account;
        environment.configuration = [this] { return rig.config->configuration(); };
        environment.manualOverride = [this] { return manualOverride; };
        environment.supportsTemporaryAccess = [this] { return temporaryAccess; };
        // Forwards to the rig's daemon connection; the tiktok test counts these calls on the
        // scripted daemon.
        environment.grantScheduledAccess
            = [this](const QString& platform, const QDateTime& expiresAt, const HelperScheduleConfig& expected,
                  HelperConnection::Completion done) {
                  rig.connection->grantScheduledAccess(platform, expiresAt, expected, std::move(done));
              };
        environment.browserSyncEnabled = [this] { return syncEnabled; };
        environment.extensionConnected = [this] { return connected; };
        // Answers synchronously, before the service's call returns, so the service must cope with
        // a completion that runs inside its own call. No request handle is returned.
        environment.extensionRequest
            = [this](const QString&, const QString&, int, std::function<void(DesktopBrowserBridge::LinkOutcome)> done)
            -> std::shared_ptr<DesktopBrowserBridge::LinkRequest> {
            ++extensionCalls;
            done(extensionAnswer.value_or(BridgeFailure::of(DesktopAccessError::browserUnavailable)));
            return nullptr;
        };
        environment.openUrl = [this](const QUrl& url) { opened.append(url); };
        environment.clock = &rig.time;
        environment.scheduler = &scheduler;
        environment.timeZone = [] { return QTimeZone::utc(); };
        environment.defaults = &defaults;
        // The messages the tests compare are in Portuguese, so the service is given that locale.
        environment.locale = QLocale(u"pt_BR"_s);
        ai = std::make_unique<DesktopAIService>(std::move(environment));
        // The first sync lets the service start from the account's focus and settings.
        if (options.session) {
            EXPECT_TRUE(sync());
        }
    }

    // endsAt is the API's current time plus lastsMs; for example 3600000 gives the focusEnd of
    // nowMs + 3600000 that tests expect. It replaces any earlier focus and only takes effect after
    // the next sync.
    void startAccountFocus(const QString& id, double lastsMs)
    {
        api.snapshot.insert(u"focus"_s,
            QJsonObject { { u"enabled"_s, true }, { u"id"_s, id }, { u"endsAt"_s, api.nowMs() + lastsMs },
                { u"source"_s, u"account"_s } });
    }

    bool sync()
    {
        bool done = false;
        // The callback sets done once the sync finishes; sync returns false if that takes more
        // than 10 s.
        account.syncNow([&done] { done = true; });
        return waitUntil([&] { return done; }, 10000);
    }

    // Runs until the request ends, letting each pause of the service pass.
    bool settle()
    {
        // Each poll with a pause pending advances fake time by 1000 ms, enough to release the
        // one-second pauses the service takes. It also returns true at once when the request never
        // became busy, as with the sync-mode refusal.
        return waitUntil(
            [this] {
                if (scheduler.waiting > 0)
                    rig.time.advance(1000ms);
                return !ai->busy();
            },
            20000);
    }

    // Waits for the request to end, failing the test if it takes more than 20 s.
    void request(const QString& platform, const QString& text = reason, int minutes = 10)
    {
        ai->request(platform, text, minutes);
        EXPECT_TRUE(settle());
    }

    void requestURL(const QString& url, const QString& text = reason, int minutes = 10)
    {
        ai->requestURL(url, text, minutes);
        EXPECT_TRUE(settle());
    }

    // Returns an empty object when no decision call was sent, so value lookups then give empty
    // strings.
    QJsonObject lastDecideBody() const
    {
        const auto sent = api.requestsTo(decidePath);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }

    // Downloads after the last decision call.
    int bootstrapsAfterDecision() const
    {
        // -1 means no decision call was seen. Each decision call resets the count to zero, so only
        // downloads after the last decision count. For example, download, decide, download,
        // download gives 2.
        int count = -1;
        for (const auto& request : api.requests()) {
            if (request.path == decidePath)
                count = 0;
            else if (request.path == bootstrapPath && count >= 0)
                ++count;
        }
        return count;
    }

    QString clock(const QDateTime& instant) const
    {
        // Formats against the current fake time, so it must be called while the clock still reads
        // what it read when the service wrote its message.
        return TimeCopy::untilTime(instant, rig.time.now(), QTimeZone::utc());
    }
    double nowMs() const { return double(rig.time.now().toMSecsSinceEpoch()); }
};

// Only the decision kind and reason are set; grant, grantDelay and edit keep the double's
// defaults.
AccountApiDouble::Decision decision(const QString& kind, const QString& text = u"Pode ir, com calma."_s)
{
    AccountApiDouble::Decision d;
    d.decision = kind;
    d.reason = text;
    return d;
}

} // namespace

TEST(DesktopAIServiceTest, ChecksTheRequestBeforeAskingInThisOrder)
{
    AssistantRig a;
    // The length check counts characters as seen: abcdef plus the emoji with its skin-tone
    // modifier makes seven, one short of the eight accepted below.
    const QString seven = u"abcdef👍🏽"_s; // an emoji is one character
    const QString eight = u"abcdefg👍🏽"_s;
    const QString invalidRequest = describe(DesktopAccessError::invalidRequest);
    const struct {
        bool syncEnabled;
        bool temporaryAccess;
        QString platform;
        QString text;
        int minutes;
        std::optional<QString> refusal; // none: the request reaches the account
    } cases[] = {
        { true, true, u"youtube"_s, reason, 10, DesktopAIService::syncModeRefusal },
        { true, false, u"x"_s, reason, 10, DesktopAIService::syncModeRefusal },
        { false, false, u"youtube"_s, u"x"_s, 10, describe(DesktopAccessError::helperUpdate) },
        { false, true, u"youtube"_s, reason, 10, invalidRequest },
        { false, true, u"notblocked.com"_s, reason, 10, invalidRequest },
        { false, true, u"example.com"_s, u"   "_s + seven + u"\n\n"_s, 10, invalidRequest },
        { false, true, u"example.com"_s, u"  "_s + eight + u" "_s, 10, std::nullopt },
        { false, true, u"example.com"_s, QString(1500, u'a'), 10, std::nullopt },
        { false, true, u"example.com"_s, QString(1501, u'a'), 10, invalidRequest },
        { false, true, u"example.com"_s, reason, 0, invalidRequest },
        { false, true, u"example.com"_s, reason, 31, invalidRequest },
        { false, true, u"example.com"_s, reason, 1, std::nullopt },
        { false, true, u"tiktok"_s, reason, 30, std::nullopt },
    };
    // The cases run in order. The sync-mode refusal comes before the helper check, and the helper
    // check before the text and minutes checks, since the third case would otherwise fail on its
    // one-letter text. Tiktok passes because tiktok.com is a blocked site.
    for (const auto& c : cases) {
        SCOPED_TRACE(
            qPrintable(c.platform + u' ' + QString::number(c.text.size()) + u' ' + QString::number(c.minutes)));
        // Clears the previous case's answer so that messages don't carry over.
        a.ai->startOver();
        a.syncEnabled = c.syncEnabled;
        a.temporaryAccess = c.temporaryAccess;
        // A deny is queued every time, so a case that reaches the account gets a known reply;
        // refusals clear it below so it can't answer the next case.
        a.api.decisions.enqueue(decision(u"deny"_s, u"Agora não."_s));
        const int asked = a.api.count(decidePath);
        bool wasBusy = false;
        // Records whether the request ever became busy. The sync-mode refusal is given before the
        // request turns busy; every other refusal comes after.
        QObject::connect(a.ai.get(), &DesktopAIService::busyChanged, a.ai.get(), [&] { wasBusy |= a.ai->busy(); });
        a.request(c.platform, c.text, c.minutes);
        // Disconnected each time so the lambda, which captures locals of this iteration, never
        // runs in the next.
        QObject::disconnect(a.ai.get(), &DesktopAIService::busyChanged, a.ai.get(), nullptr);
        if (c.refusal) {
            EXPECT_EQ(a.ai->message(), *c.refusal);
            EXPECT_EQ(a.api.count(decidePath), asked);
            EXPECT_EQ(wasBusy, *c.refusal != DesktopAIService::syncModeRefusal);
            a.api.decisions.clear();
        } else {
            // Exactly one decision call for a request that passes the checks.
            EXPECT_EQ(a.api.count(decidePath), asked + 1);
            EXPECT_EQ(a.ai->message(), u"Agora não."_s);
            // Blanks around the justification are neither counted nor sent.
            EXPECT_EQ(a.lastDecideBody().value(u"reason"_s).toString(), c.text.trimmed());
        }
        // A refusal never leaves a decision behind.
        EXPECT_FALSE(a.ai->decision() && c.refusal);
    }
}

TEST(DesktopAIServiceTest, TikTokGoesThroughTheSiteGrantWhenBlockedAsASiteElseThroughTheDaemon)
{
    {
        // tiktok.com is blocked as a site here, so the request goes to the account as a site grant
        // and the daemon is never asked.
        AssistantRig a;
        a.api.decisions.enqueue(decision(u"allow"_s));
        const QDateTime sent = a.rig.time.now();
        a.request(u"tiktok"_s, reason, 10);
        const QJsonObject body = a.lastDecideBody();
        EXPECT_EQ(body.value(u"mode"_s).toString(), u"site"_s);
        EXPECT_EQ(body.value(u"site"_s).toString(), u"tiktok.com"_s);
        EXPECT_EQ(body.value(u"appId"_s).toString(), u"tiktok"_s);
        EXPECT_EQ(body.value(u"appName"_s).toString(), u"TikTok — site inteiro, incluindo login do TikTok Ads"_s);
        EXPECT_EQ(body.value(u"focusId"_s).toString(), accountFocus);
        EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"_s)
                        .match(body.value(u"requestId"_s).toString())
                        .hasMatch());
        // The focus ends one hour after the rig starts. No pause ran, so fake time still reads its
        // start.
        EXPECT_EQ(body.value(u"focusEnd"_s).toDouble(), a.nowMs() + 3600000);
        // Ten minutes asked for, 600 s after the request was sent.
        const QDateTime end = sent.addSecs(600);
        EXPECT_EQ(a.ai->decision(), u"allow"_s);
        EXPECT_EQ(a.ai->accessUntil(), end);
        EXPECT_EQ(a.ai->message(), u"Pode ir, com calma. tiktok.com está liberado até "_s + a.clock(end) + u"."_s);
        EXPECT_EQ(a.rig.daemon->count(u"grantScheduledAccess"_s), 0);
        // The grant came down with the second sync: no pause was needed.
        EXPECT_TRUE(a.scheduler.pauses.empty());
        EXPECT_EQ(a.bootstrapsAfterDecision(), 1);
    }
    {
        // Without tiktok.com among the sites, tiktok becomes an app request and the grant goes
        // through the daemon's scheduled access.
        AssistantRig::Options options;
        options.sites = { u"example.com"_s };
        AssistantRig a(options);
        a.api.decisions.enqueue(decision(u"allow"_s));
        a.request(u"tiktok"_s, reason, 10);
        const QJsonObject body = a.lastDecideBody();
        EXPECT_EQ(body.value(u"mode"_s).toString(), u"app"_s);
        EXPECT_FALSE(body.contains(u"site"_s));
        ASSERT_EQ(a.rig.daemon->count(u"grantScheduledAccess"_s), 1);
        const QDateTime end = a.rig.time.now().addSecs(600);
        EXPECT_EQ(a.ai->accessUntil(), end);
        EXPECT_EQ(a.ai->message(), u"Pode ir, com calma. O site inteiro está liberado até "_s + a.clock(end) + u"."_s);

        // The daemon refuses: its sentence, or the default one.
        a.ai->startOver();
        for (const QString& refusal : { u"Não foi possível validar a agenda."_s, QString() }) {
            a.rig.daemon->setResult(false, refusal);
            a.api.decisions.enqueue(decision(u"allow"_s));
            a.request(u"tiktok"_s);
            EXPECT_EQ(a.ai->decision(), std::nullopt);
            EXPECT_EQ(a.ai->message(), refusal.isEmpty() ? DesktopAIService::platformNotAppliedMessage : refusal);
            // A daemon refusal is shown as a refusal, not as a failure to apply an approved grant.
            EXPECT_FALSE(a.ai->applyFailed());
        }
    }
}

TEST(DesktopAIServiceTest, AnAllowMustMatchTheRequestAndStayWithinItsBounds)
{
    AssistantRig a;
    const QString refused = describe(DesktopAccessError::invalidApproval);
    using Edit = std::function<void(QJsonObject&)>;
    // The reference for the edited replies: ten minutes is 600000 ms, and up to 20000 ms of slack
    // on top is still accepted.
    const double sent = a.nowMs();
    const double focusEnd = sent + 3600000;
    const struct {
        const char* name;
        Edit edit;
        bool accepted;
    } cases[] = {
        { "20 s of slack", [&](QJsonObject& r) { r.insert(u"expiresAt"_s, sent + 620000); }, true },
        { "one millisecond more", [&](QJsonObject& r) { r.insert(u"expiresAt"_s, sent + 620001); }, false },
        { "lower-case request id",
            [](QJsonObject& r) { r.insert(u"requestId"_s, r.value(u"requestId"_s).toString().toLower()); }, false },
        { "another focus", [](QJsonObject& r) { r.insert(u"focusId"_s, u"other"_s); }, false },
        { "another platform", [](QJsonObject& r) { r.insert(u"appId"_s, u"other.com"_s); }, false },
        { "no echo", [](QJsonObject& r) { r.remove(u"requestId"_s); }, false },
        { "no end", [](QJsonObject& r) { r.remove(u"expiresAt"_s); }, false },
        { "already over", [&](QJsonObject& r) { r.insert(u"expiresAt"_s, sent); }, false },
        { "past the focus", [&](QJsonObject& r) { r.insert(u"expiresAt"_s, focusEnd + 1); }, false },
        { "clock set back", [&](QJsonObject&) { a.rig.time.setNow(a.rig.time.now().addSecs(-5)); }, false },
    };
    // Each edit changes the allow reply before it is sent; the last edit moves the clock back 5 s
    // instead of touching the reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.ai->startOver();
        auto allow = decision(u"allow"_s);
        allow.edit = c.edit;
        a.api.decisions.enqueue(allow);
        const QDateTime before = a.rig.time.now();
        a.request(u"example.com"_s, reason, 10);
        if (c.accepted) {
            EXPECT_EQ(a.ai->decision(), u"allow"_s);
            // The grant still ends no later than the minutes asked for.
            EXPECT_EQ(a.ai->accessUntil(), before.addSecs(600));
        } else {
            EXPECT_EQ(a.ai->message(), refused);
            EXPECT_EQ(a.ai->decision(), std::nullopt);
            EXPECT_EQ(a.ai->accessUntil(), std::nullopt);
        }
        // Resets the clock, since the last case moves it back and a pause could move it forward.
        a.rig.time.setNow(before);
    }

    // An end that equals the focus end is accepted.
    AssistantRig b;
    // The focus now lasts 5 minutes, shorter than the 10 asked for, so the grant is cut to the
    // focus end: 300 s from now.
    b.startAccountFocus(accountFocus, 300000);
    ASSERT_TRUE(b.sync());
    b.api.decisions.enqueue(decision(u"allow"_s));
    b.request(u"example.com"_s, reason, 10);
    EXPECT_EQ(b.lastDecideBody().value(u"focusEnd"_s).toDouble(), b.nowMs() + 300000);
    EXPECT_EQ(b.ai->decision(), u"allow"_s);
    EXPECT_EQ(b.ai->accessUntil(), b.rig.time.now().addSecs(300));
}

TEST(DesktopAIServiceTest, CountsValidRepliesOnlyAndShowsTheAnswerAsItCame)
{
    // Only deny and clarify replies that pass validation add to the request count; the answer's
    // text is shown without escaping or stripping markup.
    AssistantRig a;
    const QString refused = describe(DesktopAccessError::invalidApproval);
    const QString markup = u"<b>Não</b> agora & <a href='x'>depois</a>"_s;
    const struct {
        AccountApiDouble::Decision reply;
        std::optional<QByteArray> rawBody;
        QString message;
        int counted;
        std::optional<QString> decided;
    } cases[] = {
        { decision(u"deny"_s, markup), std::nullopt, markup, 1, u"deny"_s },
        { decision(u"clarify"_s, u"Qual aula?"_s), std::nullopt, u"Qual aula?"_s, 1, u"clarify"_s },
        { decision(u"deny"_s, u"ok"_s), std::nullopt, refused, 0, std::nullopt },
        { decision(u"approve"_s, u"claro"_s), std::nullopt, refused, 0, std::nullopt },
        { decision(u"deny"_s), R"({"decision":"deny"})"_ba, QString(), 0, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.reply.decision + u' ' + c.reply.reason));
        a.ai->startOver();
        const int before = a.ai->requestCount();
        a.api.decisions.enqueue(c.reply);
        // The fault with a raw body replaces the queued reply for the next decision call.
        if (c.rawBody) {
            AccountApiDouble::Fault raw;
            raw.body = c.rawBody;
            a.api.addFault(decidePath, raw);
        }
        a.request(u"example.com"_s);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(a.ai->message(), c.message);
        } else {
            EXPECT_FALSE(a.ai->message().isEmpty()); // the decoder's own description
        }
        EXPECT_EQ(a.ai->requestCount(), before + c.counted);
        EXPECT_EQ(a.ai->decision(), c.decided);
        // Clears any reply a failed case left unused.
        a.api.decisions.clear();
    }
    // The defaults file starts empty, and only the two counted replies are stored in it.
    EXPECT_EQ(a.defaults.value(DesktopAIService::requestCounterKey).toInt(), 2);
}

TEST(DesktopAIServiceTest, ASiteCountsAsFreedOnlyOnceItsGrantIsAppliedForThisFocusAndEnd)
{
    // The grant never appears: four syncs, three pauses, then the failure.
    {
        // With grant set to false, the account never issues the grant, so every sync after the
        // decision comes back without it.
        AssistantRig a;
        auto allow = decision(u"allow"_s);
        allow.grant = false;
        a.api.decisions.enqueue(allow);
        a.request(u"example.com"_s);
        // One download right after the decision plus one for each retry; with the three pauses
        // above, grantAttempts is 3.
        EXPECT_EQ(a.bootstrapsAfterDecision(), 1 + DesktopAIService::grantAttempts);
        EXPECT_EQ(a.scheduler.pauses, std::vector<std::chrono::milliseconds>(3, 1000ms));
        EXPECT_EQ(a.ai->decision(), std::nullopt);
        EXPECT_TRUE(a.ai->applyFailed());
        EXPECT_EQ(a.ai->message(),
            u"A Orla aprovou, mas este computador não conseguiu liberar o site agora. Tente de novo em instantes."_s);
    }
    // It appears late: the wait ends as soon as it is applied.
    {
        AssistantRig a;
        auto allow = decision(u"allow"_s);
        // The grant shows up on the second download after the decision, so the service pauses only
        // once before finding it.
        allow.grantDelay = 2;
        a.api.decisions.enqueue(allow);
        a.request(u"example.com"_s);
        EXPECT_EQ(a.ai->decision(), u"allow"_s);
        EXPECT_FALSE(a.ai->applyFailed());
        EXPECT_EQ(a.scheduler.pauses.size(), 1u);
        // The applied site grant reaches the daemon as a setSiteAccess call whose first argument
        // holds the site.
        const auto freed = a.rig.daemon->calls();
        EXPECT_TRUE(std::any_of(freed.cbegin(), freed.cend(), [](const FakeHelperDaemon::Call& call) {
            return call.method == u"setSiteAccess"_s && call.arguments.value(0).toByteArray().contains("example.com");
        }));
    }
    // An older, shorter grant of the same site does not stand in for this one.
    {
        AssistantRig a;
        // An existing grant for the same site and focus that ends in 60 s, well before the end of
        // this ten-minute request.
        a.api.snapshot.insert(u"grants"_s,
            QJsonArray { QJsonObject { { u"site"_s, u"example.com"_s }, { u"expiresAt"_s, a.nowMs() + 60000 },
                { u"focusId"_s, accountFocus }, { u"grantedAt"_s, a.nowMs() - 1000 } } });
        ASSERT_TRUE(a.sync());
        ASSERT_EQ(a.account.appliedGrants().size(), 1);
        auto allow = decision(u"allow"_s);
        allow.grant = false;
        a.api.decisions.enqueue(allow);
        a.request(u"example.com"_s, reason, 10);
        EXPECT_TRUE(a.ai->applyFailed());
        // No end of access is given when the grant fails to apply.
        EXPECT_EQ(a.ai->accessUntil(), std::nullopt);
    }
}

TEST(DesktopAIServiceTest, TheLocalFocusIdentifierFollowsTheConfigurationAndTheHours)
{
    // The account's hours are not the ones applied here: the local schedule decides.
    AssistantRig::Options options;
    // Not onboarded, so the account's schedule is never synced and the local configuration
    // supplies the focus.
    options.onboarded = false;
    AssistantRig a(options);
    ASSERT_FALSE(a.account.scheduleSynced());
    const auto first = a.ai->context();
    ASSERT_TRUE(std::holds_alternative<DesktopAIService::FocusContext>(first));
    const QString id = std::get<DesktopAIService::FocusContext>(first).id;
    // The form is mac-, ten digits, a dash and 32 hex digits, so 4 + 10 + 1 + 32 = 47 characters.
    EXPECT_TRUE(QRegularExpression(u"^mac-\\d{10}-[0-9a-f]{32}$"_s).match(id).hasMatch()) << qPrintable(id);
    EXPECT_EQ(id.size(), 47);
    // The digits are the seconds timestamp seven hours after the rig's start, which is 17:00, the
    // end of the hours, since +8 hours gives the 18:00 noted below.
    EXPECT_TRUE(id.startsWith(u"mac-%1-"_s.arg(a.rig.time.now().addSecs(7 * 3600).toSecsSinceEpoch())));

    Configuration changed = a.rig.config->configuration();
    changed.blockedSites.append(u"another.example"_s);
    a.rig.config->setConfiguration(changed);
    const QString after = std::get<DesktopAIService::FocusContext>(a.ai->context()).id;
    // The first 15 characters hold mac-, the timestamp and the dash; a change of configuration
    // keeps them and changes only the hash part.
    EXPECT_EQ(after.left(15), id.left(15));
    EXPECT_NE(after.mid(15), id.mid(15));

    // An edit while the decision is on its way ends the request.
    auto allow = decision(u"allow"_s);
    // Runs while the reply is being served, so the configuration changes after the request was
    // sent and before its answer arrives.
    allow.edit = [&](QJsonObject&) {
        Configuration edited = a.rig.config->configuration();
        edited.blockedSites.append(u"third.example"_s);
        a.rig.config->setConfiguration(edited);
    };
    a.api.decisions.enqueue(allow);
    a.request(u"local.example"_s);
    EXPECT_EQ(a.ai->message(), u"A agenda ou o foco mudou. Faça um novo pedido."_s);
    EXPECT_EQ(a.ai->decision(), std::nullopt);

    // No focus to tie the exception to.
    const auto noContext = [&] {
        // Without a focus, context returns the sessionChanged error instead of a focus.
        return std::holds_alternative<DesktopAccessError>(a.ai->context())
            && std::get<DesktopAccessError>(a.ai->context()) == DesktopAccessError::sessionChanged;
    };
    // A manual override, time after the hours, and a disabled configuration each remove the focus;
    // each is undone before the next is tried.
    a.manualOverride = true;
    EXPECT_TRUE(noContext());
    a.manualOverride = false;
    a.rig.time.setNow(a.rig.time.now().addSecs(8 * 3600)); // 18:00, after the hours
    EXPECT_TRUE(noContext());
    a.rig.time.setNow(a.rig.time.now().addSecs(-8 * 3600));
    Configuration off = a.rig.config->configuration();
    off.enabled = false;
    a.rig.config->setConfiguration(off);
    EXPECT_TRUE(noContext());
    // A request with no focus ends with the same message as a focus that changes mid-request.
    a.request(u"local.example"_s);
    EXPECT_EQ(a.ai->message(), u"A agenda ou o foco mudou. Faça um novo pedido."_s);
}

TEST(DesktopAIServiceTest, StateStartsCleanAndIsGuardedWhileARequestRuns)
{
    AssistantRig a;
    // The platform selected before any choice.
    EXPECT_EQ(a.ai->selectedPlatform(), u"youtube"_s);
    a.ai->setSelectedPlatform(u"example.com"_s);
    a.ai->setPrefilledURL(videoLink);

    // A failure left on screen does not headline the next request.
    auto lost = decision(u"allow"_s);
    lost.grant = false;
    a.api.decisions.enqueue(lost);
    // Leaves a failure to apply on screen before the next request.
    a.request(u"example.com"_s);
    ASSERT_TRUE(a.ai->applyFailed());
    a.api.decisions.enqueue(decision(u"allow"_s));
    // Called directly, without settle, so the state can be checked while the request is still on
    // its way.
    a.ai->request(u"example.com"_s, reason, 10);
    EXPECT_FALSE(a.ai->applyFailed());
    EXPECT_EQ(a.ai->message(), DesktopAIService::evaluatingMessage);
    // While it runs, a second request and startOver change nothing.
    a.ai->request(u"tiktok"_s, reason, 5);
    a.ai->requestURL(videoLink, reason, 5);
    a.ai->startOver();
    EXPECT_EQ(a.ai->message(), DesktopAIService::evaluatingMessage);
    ASSERT_TRUE(a.settle());
    // Two decision calls in all: the failed request and this one. The second request, the link
    // request and startOver were all ignored while busy.
    EXPECT_EQ(a.api.count(decidePath), 2);
    ASSERT_EQ(a.ai->decision(), u"allow"_s);

    // startOver clears the outcome and the prefilled link but keeps the chosen platform.
    a.ai->startOver();
    EXPECT_EQ(a.ai->message(), QString());
    EXPECT_EQ(a.ai->decision(), std::nullopt);
    EXPECT_EQ(a.ai->accessUntil(), std::nullopt);
    EXPECT_EQ(a.ai->prefilledURL(), std::nullopt);
    EXPECT_EQ(a.ai->selectedPlatform(), u"example.com"_s);

    // The sync-mode refusal does not leave a question of the assistant on screen.
    a.api.decisions.enqueue(decision(u"clarify"_s, u"Qual cliente?"_s));
    a.request(u"example.com"_s);
    ASSERT_EQ(a.ai->decision(), u"clarify"_s);
    // Turning sync on makes the next request end at once with the refusal, which also clears the
    // earlier clarify.
    a.syncEnabled = true;
    a.request(u"youtube"_s);
    EXPECT_EQ(a.ai->message(), DesktopAIService::syncModeRefusal);
    EXPECT_EQ(a.ai->decision(), std::nullopt);
}

TEST(DesktopAIServiceTest, DirectLinkRequestsOpenTheLinkOnlyWithoutBrowserSync)
{
    const struct {
        const char* name;
        QString link;
        bool syncEnabled;
        QString platformName;
    } cases[] = {
        { "post, sync off", postLink, false, u"O X"_s },
        { "post, sync on but not connected", postLink, true, u"O X"_s },
        { "video, sync off", videoLink, false, u"O YouTube"_s },
    };
    // A fresh rig for each case, so opened, extensionCalls and the request count start from zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantRig a;
        a.syncEnabled = c.syncEnabled;
        a.api.decisions.enqueue(decision(u"allow"_s));
        a.ai->requestURL(c.link, reason, 5);
        // The message is set as soon as the request starts, before any reply.
        EXPECT_EQ(a.ai->message(), DesktopAIService::evaluatingMessage);
        ASSERT_TRUE(a.settle());
        // Five minutes asked for; no pause ran, so the end is 300 s from now.
        const QDateTime until = a.rig.time.now().addSecs(300);
        EXPECT_EQ(a.ai->decision(), u"allow"_s);
        EXPECT_EQ(a.ai->accessUntil(), until);
        EXPECT_EQ(a.ai->message(),
            c.platformName + u" abre neste computador até "_s + a.clock(until) + u"."_s
                + (c.syncEnabled ? DesktopAIService::extensionSentence : QString()));
        // The link is opened here only when browser sync is off; with sync on the message points
        // to the extension. The extension is never asked, since it is not connected.
        EXPECT_EQ(a.opened.size(), c.syncEnabled ? 0 : 1);
        EXPECT_EQ(a.extensionCalls, 0);
        EXPECT_EQ(a.lastDecideBody().value(u"focusId"_s).toString(), accountFocus);
        EXPECT_EQ(a.ai->requestCount(), 1);
    }
}

TEST(DesktopAIServiceTest, DirectLinkRequestsFailClearly)
{
    AssistantRig a;
    const struct {
        const char* name;
        std::function<void()> setUp;
        QString link;
        int minutes;
        QString message;
        bool applyFailed;
    } cases[] = {
        { "old daemon", [&] { a.temporaryAccess = false; }, postLink, 5, describe(DesktopAccessError::helperUpdate),
            false },
        { "not a video or post", [] {}, u"https://example.com/page"_s, 5, describe(DesktopAccessError::invalidTarget),
            false },
        { "minutes", [] {}, postLink, 31, describe(DesktopAccessError::invalidRequest), false },
        { "grant never arrives",
            [&] {
                auto allow = decision(u"allow"_s);
                allow.grant = false;
                a.api.decisions.enqueue(allow);
            },
            postLink, 5,
            u"A Orla aprovou, mas este computador não liberou o acesso agora. Tente de novo em instantes."_s, true },
        { "allow without an end",
            [&] {
                auto allow = decision(u"allow"_s);
                allow.edit = [](QJsonObject& r) { r.remove(u"grantExpiresAt"_s); };
                a.api.decisions.enqueue(allow);
            },
            postLink, 5, describe(DesktopAccessError::invalidApproval), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset each time, since the first case turns temporary access off and an earlier case may
        // have recorded pauses.
        a.temporaryAccess = true;
        a.scheduler.pauses.clear();
        c.setUp();
        a.requestURL(c.link, reason, c.minutes);
        EXPECT_EQ(a.ai->message(), c.message);
        EXPECT_EQ(a.ai->decision(), std::nullopt);
        EXPECT_EQ(a.ai->applyFailed(), c.applyFailed);
        if (c.applyFailed) {
            // The grant wait takes the same three pauses as the site route.
            EXPECT_EQ(a.scheduler.pauses.size(), 3u);
        }
        // A failed link request never opens the link.
        EXPECT_TRUE(a.opened.isEmpty());
    }

    // Without a session nothing is synced or sent.
    AssistantRig::Options options;
    // With no session, the request fails with the configuration error before anything is synced or
    // sent.
    options.session = false;
    AssistantRig b(options);
    b.requestURL(postLink);
    EXPECT_EQ(b.ai->message(), describe(DesktopAccessError::configuration));
    EXPECT_EQ(b.api.requests().size(), 0);
}

TEST(DesktopAIServiceTest, ExtensionRouteReportsTheVerdictAndWaitsForTheGrant)
{
    AssistantRig a;
    a.syncEnabled = true;
    a.connected = true;
    // The access end the extension reports, five minutes from now.
    const double end = a.nowMs() + 300000;
    const auto verdict = [](std::optional<QString> decided, std::optional<double> expiresAt, QString text) {
        return DesktopBrowserBridge::LinkOutcome(
            BrowserURLResult { u"r"_s, accountFocus, std::move(decided), std::move(text), expiresAt, std::nullopt });
    };

    // The account's grant reaches the next download after the verdict.
    a.extensionAnswer = verdict(u"allow"_s, end, u"Pode ver."_s);
    // Runs when the event loop next spins, after the synchronous verdict, so the grant is in the
    // snapshot for the first download after it.
    QTimer::singleShot(0, [&] {
        a.api.snapshot.insert(u"grants"_s,
            QJsonArray { QJsonObject { { u"site"_s, u"platform:youtube"_s }, { u"expiresAt"_s, end },
                { u"focusId"_s, accountFocus }, { u"grantedAt"_s, a.nowMs() } } });
    });
    a.ai->requestURL(videoLink, reason, 5);
    // The verdict's text is shown at once, since the extension answered inside the call.
    EXPECT_EQ(a.ai->message(), u"Pode ver."_s);
    ASSERT_TRUE(a.settle());
    EXPECT_EQ(a.ai->decision(), u"allow"_s);
    // The end of access comes from the verdict's expiry, and this route sends no decision call of
    // its own and opens nothing.
    EXPECT_EQ(a.ai->accessUntil(), QDateTime::fromMSecsSinceEpoch(qint64(end), QTimeZone::utc()));
    EXPECT_EQ(a.api.count(decidePath), 0);
    EXPECT_TRUE(a.opened.isEmpty());

    const struct {
        const char* name;
        DesktopBrowserBridge::LinkOutcome outcome;
        QString message;
        bool applyFailed;
    } cases[] = {
        { "grant never arrives", verdict(u"allow"_s, end + 60000, u"Pode ver."_s),
            u"A Orla aprovou, mas este computador não liberou o acesso agora. Tente de novo em instantes."_s, true },
        { "deny with an end", verdict(u"deny"_s, end, u"Agora não."_s), u"Agora não."_s, false },
        { "approved but not applied", BridgeFailure::fromExtension(u"A Orla aprovou, mas a extensão não abriu."_s),
            u"A Orla aprovou, mas a extensão não abriu."_s, true },
        { "other failure", BridgeFailure::of(DesktopAccessError::browserUnavailable),
            describe(DesktopAccessError::browserUnavailable), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts clean, with its own extension answer and an empty list of pauses.
        a.ai->startOver();
        a.extensionAnswer = c.outcome;
        a.scheduler.pauses.clear();
        a.requestURL(videoLink);
        EXPECT_EQ(a.ai->message(), c.message);
        EXPECT_EQ(a.ai->applyFailed(), c.applyFailed);
        // Only an allow waits for its grant, through the same four syncs.
        EXPECT_EQ(a.scheduler.pauses.size(),
            std::holds_alternative<BrowserURLResult>(c.outcome)
                    && std::get<BrowserURLResult>(c.outcome).decision == u"allow"_s
                ? 3u
                : 0u);
        // Only an allow counts down.
        EXPECT_EQ(a.ai->accessUntil(), std::nullopt);
    }
}

TEST(DesktopAIServiceTest, ARedirectOfTheDecisionIsNeverFollowed)
{
    AssistantRig a;
    // A 302 whose Location points at another path on the same API.
    AccountApiDouble::Fault redirect = AccountApiDouble::status(302, QByteArray());
    redirect.headers.append({ "Location"_ba, (a.api.apiBase().toString() + u"/elsewhere"_s).toUtf8() });
    a.api.addFault(decidePath, redirect);
    std::optional<AccountReply> reply;
    // The account service's own request sees the redirect as a failure with the 302 status.
    a.account.request(decidePath, QByteArray(), "{}"_ba, [&](AccountReply r) { reply = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->failure);
    EXPECT_TRUE(reply->failure->isHttp(302));

    a.api.addFault(decidePath, redirect);
    a.request(u"example.com"_s);
    EXPECT_EQ(a.ai->decision(), std::nullopt);
    EXPECT_FALSE(a.ai->message().isEmpty());
    EXPECT_NE(a.ai->message(), DesktopAIService::evaluatingMessage);
    // The service shows a failure message, and the redirect target is never requested.
    EXPECT_EQ(a.api.count(u"/elsewhere"_s), 0);
}

TEST(DesktopAIServiceTest, HandOverOfABlockedPage)
{
    // The blocked sites used for every hand-over case below.
    const QStringList blocked { u"example.com"_s, u"youtube.com"_s };
    using H = DesktopAIService::HandOver;
    const struct {
        QString host;
        QString address;
        H expected;
    } cases[] = {
        { u"www.youtube.com"_s, u"www.youtube.com/watch?v=1"_s,
            H { u"youtube"_s, u"https://www.youtube.com/watch?v=1"_s } },
        { u"x.com"_s, u"http://x.com/a/status/1"_s, H { u"x"_s, u"http://x.com/a/status/1"_s } },
        { u"m.tiktok.com"_s, u"m.tiktok.com/@a"_s, H { u"tiktok"_s, std::nullopt } },
        { u"news.example.com"_s, u"news.example.com/a"_s, H { u"example.com"_s, std::nullopt } },
        { u"unknown.org"_s, u"unknown.org"_s, H {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopAIService::handOver(c.host, c.address, blocked), c.expected) << qPrintable(c.host);

    // The choice is made before the window shows, the link after.
    DesktopAIService service({});
    QStringList seen;
    QObject::connect(&service, &DesktopAIService::prefilledURLChanged, [&] { seen.append(u"link"_s); });
    // The window callback already sees x selected; prefilledURLChanged fires after it, so the link
    // arrives once the window is shown.
    service.receiveHandOver(H { u"x"_s, postLink }, [&] { seen.append(u"window:"_s + service.selectedPlatform()); });
    EXPECT_EQ(seen, (QStringList { u"window:x"_s, u"link"_s }));
    EXPECT_EQ(service.prefilledURL(), postLink);
}

// The shield's ask: the blocked sites as they are when the person asks, the
// window shown once with the choice already made, the link after it.
TEST(DesktopAIServiceTest, TheShieldsAskReadsTheBlockedSitesWhenAskedAndShowsTheWindowOnce)
{
    DesktopAIService service({});
    QStringList blocked { u"example.com"_s };
    QStringList seen;
    // The hand-over is built from three getters: the service, the blocked sites, and a callback
    // that shows the window.
    const OrlaHandOver ask({ [&]() -> DesktopAIService& { return service; }, [&] { return blocked; },
        [&] { seen.append(u"window:"_s + service.selectedPlatform()); } });

    // The list changes after construction; the ask still uses it, since it is read each time.
    blocked = { u"news.example.org"_s };
    // A www host under a blocked site maps to that site, with no link, and the window is shown
    // once.
    ask(u"www.news.example.org"_s, u"www.news.example.org/today"_s);
    EXPECT_EQ(seen, QStringList { u"window:news.example.org"_s });
    EXPECT_EQ(service.prefilledURL(), std::nullopt);

    seen.clear();
    // youtube.com is not in the blocked list, yet the host still maps to the youtube platform, and
    // its link is filled in with https.
    ask(u"www.youtube.com"_s, u"www.youtube.com/watch?v=1"_s);
    EXPECT_EQ(seen, QStringList { u"window:youtube"_s });
    EXPECT_EQ(service.prefilledURL(), u"https://www.youtube.com/watch?v=1"_s);
}
