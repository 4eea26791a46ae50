/*
 * Tests AccountClient and AccountEnvironment against an in-process HTTP double (AccountApiDouble),
 * using a fake clock, an in-memory session store and a QSettings file in a temporary folder, all
 * assembled by ClientRig. Each client test signs in a session, scripts faults or delays on the
 * double, sends requests through request() or raw(), then checks the reply and the requests the
 * double recorded. The client tests cover when a token refresh happens and how it is shared, the
 * single retry after a 401, the size cap and status handling, the headers sent, sign-out on a
 * refused refresh, and replies arriving after the session changed. The environment tests cover
 * which confirmation pages, keychain origins, setup codes and plain-http addresses are accepted,
 * including the check of which local user owns a loopback listener.
 */
#include "AccountApiDouble.h"
#include "EventLoop.h"
#include "FakeTime.h"

#include "app/services/account/AccountClient.h"
#include "app/services/account/DeviceLink.h"
#include "contract/LocalTime.h"

#include "SocketOwner.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace Qt::StringLiterals;

namespace {

// The double counts requests per path: bootstrap is an ordinary signed-in call, and refresh is the
// token renewal the client sends on its own before or after it.
const QString bootstrapPath = u"/api/bootstrap"_s;
const QString refreshPath = u"/api/auth/refresh"_s;

// Members are initialized in declaration order, so folder exists before defaults opens its ini
// file inside it, and client is built last from api, store, time and defaults.
struct ClientRig {
    FakeTime time;
    AccountApiDouble api;
    MemorySessionStore store;
    QTemporaryDir folder;
    QSettings defaults { folder.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    // The environment points at the double's own API and web bases, so every request stays inside
    // the test process.
    AccountClient client { AccountEnvironment(api.apiBase(), api.webBase()), store, time, defaults };

    ClientRig()
    {
        // The double reads time from the fake clock, so the expiry it issues and checks agrees
        // with the client's clock rather than the wall clock.
        api.nowMs = [this] { return double(time.now().toMSecsSinceEpoch()); };
        // Seeds both keys so that RefusedRefreshSignsOut can show a sign-out removes them.
        defaults.setValue(u"kestravinInstallId"_s, u"install-1"_s);
        defaults.setValue(u"kestravinLinkedUser"_s, u"user-1"_s);
    }

    // Fake-clock milliseconds since the epoch, the unit used for a session's expiresAt.
    double nowMs() const { return double(time.now().toMSecsSinceEpoch()); }

    // Signs in with a session from the double that expires in `expiresInMs`.
    DesktopAccountSession signIn(double expiresInMs = 3600000)
    {
        // Only expiresAt is overwritten on the session the double issues, so each test places
        // expiry exactly; signIn(1000) leaves one second, inside the refresh window the first test
        // pins.
        auto session = DesktopAccountSession::fromJson(api.issueSession());
        session->expiresAt = nowMs() + expiresInMs;
        client.setSession(*session);
        // The store holds the same bytes as the client, so later checks can compare the stored
        // copy after a refresh or a sign-out.
        store.setStored(session->toJsonBytes());
        return *session;
    }

    // Turns the event loop through waitUntil for up to ten seconds; on timeout the expectation
    // fails and a decodeError reply comes back, so the test goes on with a failure instead of
    // reading an empty optional.
    AccountReply wait(std::optional<AccountReply>& reply)
    {
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 10000));
        return reply.value_or(AccountReply { AccountFailure::decodeError(u"no reply"_s), {} });
    }

    // No method and no body: SendsItsHeadersAndNoCookies shows such a request goes out as GET with
    // the session's bearer token.
    AccountReply call(const QString& path = bootstrapPath)
    {
        std::optional<AccountReply> reply;
        // The callback captures reply by reference, so wait() must finish before this frame ends;
        // the same holds in rawCall.
        client.request(path, {}, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
        return wait(reply);
    }

    // raw() is the sessionless path: SendsItsHeadersAndNoCookies shows it sends the given body as
    // POST with no Authorization header.
    AccountReply rawCall(const QString& path, std::optional<QByteArray> body)
    {
        std::optional<AccountReply> reply;
        client.raw(path, {}, std::move(body), std::nullopt, [&](AccountReply r) { reply = std::move(r); });
        return wait(reply);
    }
};

} // namespace

// Traces the refresh boundary: with 0, 29999 and 30000 ms left the client refreshes first; with
// 31000 ms left it sends the call directly.
TEST(AccountClientTest, RefreshesOnlyWithinThirtySecondsOfExpiry)
{
    for (const double expiresIn : { 0.0, 29999.0, 30000.0, 31000.0 }) {
        SCOPED_TRACE(expiresIn);
        ClientRig rig;
        const auto old = rig.signIn(expiresIn);
        // The rule is inclusive: exactly 30000 ms left still refreshes.
        const bool refreshes = expiresIn <= 30000;
        const AccountReply reply = rig.call();
        EXPECT_TRUE(reply.ok());
        EXPECT_EQ(rig.api.count(refreshPath), refreshes ? 1 : 0);
        const auto& requests = rig.api.requests();
        // first() and last() below need a non-empty list.
        ASSERT_FALSE(requests.isEmpty());
        if (refreshes) {
            // A refresh goes before the call, carries the old refresh token in its body and sends
            // no bearer token.
            EXPECT_EQ(requests.first().path, refreshPath);
            EXPECT_EQ(requests.first().body, AccountBodies::refresh(old.refreshToken));
            EXPECT_TRUE(requests.first().header("Authorization"_ba).isEmpty());
            // The refreshed session has a new access token, so the bearer check below proves the
            // new token was used.
            EXPECT_NE(rig.client.session()->accessToken, old.accessToken);
            // The fresh session is kept in the store as well.
            EXPECT_EQ(rig.store.stored(), rig.client.session()->toJsonBytes());
        }
        // In both branches the last request, the call itself, carries the client's current token:
        // the new one after a refresh, the signed-in one otherwise.
        EXPECT_EQ(
            requests.last().header("Authorization"_ba), "Bearer "_ba + rig.client.session()->accessToken.toUtf8());
    }
}

// Both calls start while the session has one second left; the second must wait on the refresh
// already under way rather than start its own, so refresh is counted once and bootstrap twice.
TEST(AccountClientTest, ConcurrentCallersShareOneRefresh)
{
    ClientRig rig;
    rig.signIn(1000);
    // The 150 ms delay keeps the refresh answer pending long enough for the second call to arrive
    // while it is in flight.
    AccountApiDouble::Fault slow;
    slow.delayMs = 150;
    rig.api.addFault(refreshPath, slow);

    std::optional<AccountReply> first, second;
    rig.client.request(bootstrapPath, {}, std::nullopt, [&](AccountReply r) { first = std::move(r); });
    rig.client.request(bootstrapPath, {}, std::nullopt, [&](AccountReply r) { second = std::move(r); });
    EXPECT_TRUE(rig.wait(first).ok());
    EXPECT_TRUE(rig.wait(second).ok());
    EXPECT_EQ(rig.api.count(refreshPath), 1);
    EXPECT_EQ(rig.api.count(bootstrapPath), 2);
}

// Covers a 401 on a token the clock still counts as valid: the client refreshes and retries once,
// and a second 401 ends the call.
TEST(AccountClientTest, RetriesOnceAfterUnauthorized)
{
    {
        // The server no longer takes the token: one refresh, one retry.
        ClientRig rig;
        const auto session = rig.signIn();
        // With the token no longer accepted, the double answers 401 although expiry is an hour
        // away, so the refresh comes from the 401 and not from the expiry window.
        rig.api.validAccessTokens.remove(session.accessToken);
        EXPECT_TRUE(rig.call().ok());
        EXPECT_EQ(rig.api.count(refreshPath), 1);
        EXPECT_EQ(rig.api.count(bootstrapPath), 2);
    }
    {
        // A 401 on the retry is the caller's, not a third attempt.
        ClientRig rig;
        rig.signIn();
        // Two queued 401s, one for the first attempt and one for the retry after the refresh; the
        // second reaches the caller.
        rig.api.addFault(bootstrapPath, AccountApiDouble::status(401));
        rig.api.addFault(bootstrapPath, AccountApiDouble::status(401));
        const AccountReply reply = rig.call();
        ASSERT_TRUE(reply.failure);
        EXPECT_TRUE(reply.failure->isHttp(401));
        EXPECT_EQ(rig.api.count(refreshPath), 1);
        EXPECT_EQ(rig.api.count(bootstrapPath), 2);
    }
}

// Pins a cap of 64000 bytes, whether or not Content-Length is sent, makes every status other than
// 200 an HTTP failure with one shared text, never follows a redirect, and turns a dropped
// connection into its own failure.
TEST(AccountClientTest, OnlyTwoHundredWithinTheSizeCapSucceeds)
{
    // Each failure names what failed: the account service, never the IA.
    auto tooLarge = AccountFailure::accessError(DesktopAccessError::unavailable);
    // Both expected failures share the unavailable access kind and differ only in text; EXPECT_EQ
    // on the whole failure checks both.
    tooLarge.text = u"O serviço da conta respondeu com dados demais, e a resposta foi recusada."_s;
    auto unanswered = tooLarge;
    unanswered.text = u"O serviço da conta não respondeu. Tente de novo em instantes."_s;
    // With omitLength set the double leaves out Content-Length, so the cap must hold while the
    // body streams in, not only from the header.
    const auto withLength = [](qsizetype size, bool omitLength) {
        auto fault = AccountApiDouble::bodyOfSize(size);
        fault.omitLength = omitLength;
        return fault;
    };
    // The Location points at a path the double counts; the check after each case shows it is never
    // requested.
    AccountApiDouble::Fault redirect = AccountApiDouble::status(302, "{}"_ba);
    redirect.headers = { { "Location"_ba, "/api/elsewhere"_ba } };
    AccountApiDouble::Fault dropped;
    // The double closes the connection without answering.
    dropped.drop = true;

    struct Case {
        const char* name;
        AccountApiDouble::Fault fault;
        std::optional<AccountFailure> failure;
        // Zero means the case expects the failure field; any other value expects an HTTP failure
        // with that status.
        int status = 0;
    };
    // The 64000 and 64001 pair makes the cap inclusive: exactly 64000 bytes succeeds, one byte
    // more is refused, with or without a length.
    const Case cases[] = {
        { "64000 bytes", withLength(64000, false), std::nullopt },
        { "64001 bytes", withLength(64001, false), tooLarge },
        { "64000 bytes streamed", withLength(64000, true), std::nullopt },
        { "64001 bytes streamed", withLength(64001, true), tooLarge },
        { "a megabyte streamed", withLength(1 << 20, true), tooLarge },
        { "201", AccountApiDouble::status(201, "{}"_ba), std::nullopt, 201 },
        { "204", AccountApiDouble::status(204, ""_ba), std::nullopt, 204 },
        { "302", redirect, std::nullopt, 302 },
        { "500 without a body", AccountApiDouble::status(500, ""_ba), std::nullopt, 500 },
        { "409 with malformed body", AccountApiDouble::status(409, "{oops"_ba), std::nullopt, 409 },
        { "dropped connection", dropped, unanswered },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.signIn();
        // Qt sends a request once more when the connection closed before any
        // answer, so a dropped connection is scripted for that second try too.
        for (int i = 0; i < (c.fault.drop ? 2 : 1); ++i)
            rig.api.addFault(bootstrapPath, c.fault);
        const AccountReply reply = rig.call();
        // Even 201 and 204 end here as failures, so only 200 succeeds.
        if (c.status != 0) {
            ASSERT_TRUE(reply.failure);
            EXPECT_TRUE(reply.failure->isHttp(c.status));
            EXPECT_EQ(reply.failure->text, u"O serviço da conta não atendeu o pedido. Tente de novo em instantes."_s);
        } else {
            EXPECT_EQ(reply.failure, c.failure);
        }
        // Only the two 64000-byte cases succeed, so an ok reply must carry the whole body.
        if (reply.ok()) {
            EXPECT_EQ(reply.body.size(), 64000);
        }
        // Checked for every case, though only the 302 case sends a Location.
        EXPECT_EQ(rig.api.count(u"/api/elsewhere"_s), 0);
    }
}

// The assistant's call alone says that the IA could not be asked.
TEST(AccountClientTest, OnlyTheAssistantsCallSpeaksOfTheIA)
{
    // The decide path is the assistant's call; the same oversized body on both paths gives the
    // same kind but different texts.
    const QString decidePath = u"/api/decide"_s;
    ClientRig rig;
    rig.signIn();
    rig.api.addFault(decidePath, AccountApiDouble::bodyOfSize(64001));
    rig.api.addFault(bootstrapPath, AccountApiDouble::bodyOfSize(64001));
    const AccountReply assistant = rig.call(decidePath);
    ASSERT_TRUE(assistant.failure);
    EXPECT_TRUE(assistant.failure->isAccess(DesktopAccessError::unavailable));
    // describe() gives the general text for the kind; only the decide call gets it.
    EXPECT_EQ(assistant.failure->text, describe(DesktopAccessError::unavailable));
    const AccountReply sync = rig.call();
    ASSERT_TRUE(sync.failure);
    EXPECT_TRUE(sync.failure->isAccess(DesktopAccessError::unavailable)) << "retried as before";
    EXPECT_FALSE(sync.failure->text.contains(u"IA"_s));
}

// A 423 whose JSON body has error and code fields: the failure takes its text and code from them,
// unlike the malformed 409 in the size test, which gets the general text.
TEST(AccountClientTest, RefusalCarriesTheServersTextAndCode)
{
    ClientRig rig;
    rig.signIn();
    rig.api.addFault(u"/api/settings"_s,
        AccountApiDouble::status(423, R"({"error": "O foco está travado.", "code": "focus_locked"})"_ba));
    std::optional<AccountReply> reply;
    // The method and body given to request() go out as they are; the last recorded request shows
    // PUT.
    rig.client.request(u"/api/settings"_s, "PUT"_ba, "{}"_ba, [&](AccountReply r) { reply = std::move(r); });
    const AccountReply result = rig.wait(reply);
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->isHttp(423));
    EXPECT_EQ(result.failure->text, u"O foco está travado."_s);
    EXPECT_EQ(result.failure->code, u"focus_locked"_s);
    EXPECT_EQ(rig.api.requests().last().method, "PUT"_ba);
}

TEST(AccountClientTest, SendsItsHeadersAndNoCookies)
{
    ClientRig rig;
    const auto session = rig.signIn();
    // The first answer sets a cookie; the Cookie check on the later requests shows the client
    // keeps none.
    AccountApiDouble::Fault withCookie = AccountApiDouble::status(200);
    withCookie.headers = { { "Set-Cookie"_ba, "tracker=1; Path=/"_ba } };
    rig.api.addFault(bootstrapPath, withCookie);
    ASSERT_TRUE(rig.call().ok());
    ASSERT_TRUE(rig.call().ok());
    // Read before TZ changes; it is the expected zone header for the first two requests.
    const QByteArray firstZone = LocalTime::systemZone().id();
    {
        // The zone is the system's at the moment of each request.
        const QByteArray savedTz = qgetenv("TZ");
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        // A zone unlike the current one, so the third request's header shows the zone is read for
        // each request and not once at construction.
        qputenv("TZ", firstZone == "Asia/Tokyo" ? "America/Sao_Paulo" : "Asia/Tokyo");
        // The guard puts TZ back, or unsets it if it was unset, even when the ASSERT below returns
        // early, so later tests see the original zone.
        const auto restore = qScopeGuard([&] { hadTz ? qputenv("TZ", savedTz) : qunsetenv("TZ"); });
        ASSERT_TRUE(rig.rawCall(u"/api/device/begin"_s, "{}"_ba).ok());
    }

    const auto& requests = rig.api.requests();
    // Two calls and the raw one; no refresh is sent because signIn's default expiry is an hour
    // away.
    ASSERT_EQ(requests.size(), 3);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Content-Type"_ba), "application/json"_ba);
        EXPECT_TRUE(request.header("Cookie"_ba).isEmpty());
    }
    EXPECT_EQ(requests.at(0).header("X-Timezone"_ba), firstZone);
    EXPECT_EQ(requests.at(1).header("X-Timezone"_ba), firstZone);
    EXPECT_EQ(requests.at(2).header("X-Timezone"_ba), firstZone == "Asia/Tokyo" ? "America/Sao_Paulo" : "Asia/Tokyo");
    EXPECT_EQ(requests.at(0).method, "GET"_ba);
    EXPECT_EQ(requests.at(0).header("Authorization"_ba), "Bearer "_ba + session.accessToken.toUtf8());
    EXPECT_EQ(requests.at(2).method, "POST"_ba);
    EXPECT_EQ(requests.at(2).body, "{}"_ba);
    // raw() sends no bearer token even while a session is set.
    EXPECT_TRUE(requests.at(2).header("Authorization"_ba).isEmpty());
}

TEST(AccountClientTest, RefusedRefreshSignsOut)
{
    ClientRig rig;
    rig.signIn(1000);
    // Any other refresh token makes the double refuse the refresh, with the 401 checked below.
    rig.api.validRefreshToken = u"something else"_s;
    QSignalSpy expired(&rig.client, &AccountClient::sessionExpired);
    // Recorded so the test can show that signing out changes the epoch.
    const quint64 epoch = rig.client.epoch();

    const AccountReply reply = rig.call();
    ASSERT_TRUE(reply.failure);
    EXPECT_TRUE(reply.failure->isHttp(401));
    EXPECT_EQ(expired.count(), 1);
    EXPECT_FALSE(rig.client.session());
    EXPECT_NE(rig.client.epoch(), epoch);
    // The store is cleared asynchronously, so the test waits for it.
    EXPECT_TRUE(waitUntil([&] { return rig.store.stored().isEmpty(); }));
    // Signing out also removes both defaults keys that ClientRig seeded.
    EXPECT_FALSE(rig.defaults.contains(u"kestravinInstallId"_s));
    EXPECT_FALSE(rig.defaults.contains(u"kestravinLinkedUser"_s));
    // The refused refresh ends the call before the bootstrap request is sent.
    EXPECT_EQ(rig.api.count(bootstrapPath), 0);
}

// A refused refresh signs out only while the service's user still holds
// its address: when another user took it meanwhile, the 401 may be that
// user's, and the session stays.
TEST(AccountClientTest, ARefusalFromAListenerNoLongerProvenDoesNotSignOut)
{
    ClientRig rig;
    rig.signIn(1000);
    rig.api.validRefreshToken = u"something else"_s;
    // A uid different from the process's effective uid.
    const uint other = ::geteuid() == 65534 ? 65533 : 65534;
    // Taken as soon as the refresh has gone to the service.
    AccountEnvironment environment(rig.api.apiBase(), rig.api.webBase());
    // The owner callback reports this process's user until the double has recorded the refresh,
    // then the other uid, so the ownership check after the refused refresh sees someone else.
    environment.setListenerOwner([&](const QHostAddress&, quint16) {
        return rig.api.count(refreshPath) > 0 ? std::optional(other) : std::optional(::geteuid());
    });
    // A separate client on this environment; rig.client keeps the plain environment and only lends
    // its session.
    AccountClient client(environment, rig.store, rig.time, rig.defaults);
    client.setSession(*rig.client.session());
    QSignalSpy expired(&client, &AccountClient::sessionExpired);
    std::optional<AccountReply> reply;
    client.request(bootstrapPath, {}, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
    const AccountReply answered = rig.wait(reply);
    ASSERT_TRUE(answered.failure);
    // The refresh was sent while the listener still belonged to this user, yet no sessionExpired
    // follows and the session stays.
    EXPECT_EQ(rig.api.count(refreshPath), 1);
    EXPECT_EQ(expired.count(), 0);
    EXPECT_TRUE(client.session());
}

TEST(AccountClientTest, ResultsOfAnEarlierSessionAreRefused)
{
    ClientRig rig;
    rig.signIn();
    AccountApiDouble::Fault slow;
    slow.delayMs = 200;
    // The 200 ms delay keeps the reply in flight while the session is replaced.
    rig.api.addFault(bootstrapPath, slow);
    std::optional<AccountReply> reply;
    rig.client.request(bootstrapPath, {}, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
    // Waits until the double has recorded the request, so the session is forgotten only after the
    // request is out.
    ASSERT_TRUE(waitUntil([&] { return rig.api.count(bootstrapPath) == 1; }));
    rig.client.forgetSession();
    // The old reply must then fail with sessionChanged instead of being delivered under the new
    // session.
    rig.signIn(); // a new sign-in before the old reply arrives
    const AccountReply result = rig.wait(reply);
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->isAccess(DesktopAccessError::sessionChanged));
}

TEST(AccountClientTest, WithoutSessionOrAddressesNothingIsSent)
{
    ClientRig rig;
    // No signIn, so there is no session: the call fails with the configuration kind and the
    // sync-specific text.
    const AccountReply noSession = rig.call();
    ASSERT_TRUE(noSession.failure);
    EXPECT_TRUE(noSession.failure->isAccess(DesktopAccessError::configuration));
    EXPECT_EQ(noSession.failure->text, u"Conecte sua conta para sincronizar seus horários."_s);
    // The assistant's call alone keeps the assistant's sentence.
    EXPECT_EQ(rig.call(u"/api/decide"_s).failure->text, describe(DesktopAccessError::configuration));

    // A default AccountEnvironment is not configured, as asserted further down; raw() then fails
    // with the configuration kind and its own text although it needs no session.
    AccountClient unconfigured(AccountEnvironment(), rig.store, rig.time, rig.defaults);
    std::optional<AccountReply> reply;
    unconfigured.raw(u"/api/device/begin"_s, {}, "{}"_ba, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
    const AccountReply result = rig.wait(reply);
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->isAccess(DesktopAccessError::configuration));
    EXPECT_EQ(result.failure->text, u"Esta versão do Kestravin não traz o endereço do serviço da conta."_s);
    // An empty list covers all three calls: none reached the double.
    EXPECT_TRUE(rig.api.requests().isEmpty());
}

TEST(AccountEnvironmentTest, ConfirmationPagesMustBelongToTheWebApp)
{
    const AccountEnvironment environment(
        QUrl(u"https://api.kestravin.example"_s), QUrl(u"https://web.kestravin.example/app"_s));
    struct Case {
        const char* page;
        bool accepted;
    };
    // Accepted pages keep https, a host equal apart from case, the default port written or not,
    // and a path equal to or under /app. Refused pages match /app only as a prefix (/appx), climb
    // out with .., change scheme or port, extend the host, add user info, use another scheme or
    // are relative.
    const Case cases[] = {
        { "https://web.kestravin.example/app/link?code=A", true },
        { "https://WEB.Kestravin.example/app/link", true },
        { "https://web.kestravin.example:443/app/link", true },
        { "https://web.kestravin.example/app", true },
        { "https://web.kestravin.example/appx/link", false },
        { "https://web.kestravin.example/other", false },
        { "https://web.kestravin.example/app/../other", false },
        { "http://web.kestravin.example/app/link", false },
        { "https://web.kestravin.example:8443/app/link", false },
        { "https://web.kestravin.example.evil.com/app/link", false },
        { "https://web.kestravin.example@evil.com/app/link", false },
        { "https://user@web.kestravin.example/app/link", false },
        { "javascript:alert(1)", false },
        { "/app/link", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(environment.acceptsConnection(QUrl(QString::fromUtf8(c.page))), c.accepted) << c.page;

    EXPECT_FALSE(AccountEnvironment().isConfigured());
    // The path is appended to the API base.
    EXPECT_EQ(environment.apiUrl(u"/api/bootstrap"_s), QUrl(u"https://api.kestravin.example/api/bootstrap"_s));
}

// Each service keeps its session under its own origin, whatever way its
// address is written; the old name it moves from is "production" for every
// https service and the address itself for an http one.
TEST(AccountEnvironmentTest, TheSessionIsKeptUnderTheServicesOrigin)
{
    // keychainAccount is the lowercased scheme, host and port with the default port filled in and
    // the path dropped. The two 8080 rows differ only by a trailing slash, and only the one with
    // the slash has a former name; empty and ftp addresses get neither name.
    const struct {
        const char* api;
        const char* account;
        const char* former;
    } cases[] = {
        { "https://api.kestravin.example", "https://api.kestravin.example:443", "production" },
        { "https://API.Kestravin.example:443/v1/", "https://api.kestravin.example:443", "production" },
        { "https://api.kestravin.example:8443", "https://api.kestravin.example:8443", "production" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080", "" },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080", "http://127.0.0.1:8080/" },
        { "http://localhost", "http://localhost:80", "http://localhost" },
        { "https://[::1]:47180", "https://[::1]:47180", "production" },
        { "", "", "" },
        { "ftp://api.kestravin.example", "", "" },
    };
    for (const auto& c : cases) {
        const AccountEnvironment environment(QUrl(QString::fromUtf8(c.api)), QUrl(u"https://web.example"_s));
        EXPECT_EQ(environment.keychainAccount(), QString::fromUtf8(c.account)) << c.api;
        EXPECT_EQ(environment.formerKeychainAccount(), QString::fromUtf8(c.former)) << c.api;
    }
}

// The setup code is taken only from the environment of a service on this
// computer named by a literal loopback address (`localhost` may resolve to
// the other address family, where any user may listen), and only as
// letters, digits and hyphens; the confirmation page's own query stays as it
// is.
TEST(AccountEnvironmentTest, TheSetupCodeIsTakenOnlyForAServiceOnThisComputer)
{
    const struct {
        const char* api;
        const char* web;
        const char* code;
        const char* taken;
    } cases[] = {
        { "http://127.0.0.1:47180", "http://127.0.0.1:47180/web", "ABCD-EFGH-JKLM", "ABCD-EFGH-JKLM" },
        { "http://127.0.0.1:47180", "http://127.0.0.1:47180/web", " ABCD-EFGH-JKLM\n", "ABCD-EFGH-JKLM" },
        { "http://[::1]:47180", "http://[::1]:47180/web", "ABCD-EFGH-JKLM", "ABCD-EFGH-JKLM" },
        { "http://127.0.0.2:47180", "http://127.0.0.2:47180/web", "ABCD-EFGH-JKLM", "ABCD-EFGH-JKLM" },
        { "http://localhost:47180", "http://localhost:47180/web", "ABCD-EFGH-JKLM", "" },
        { "http://127.0.0.1:47180", "http://LOCALHOST:47180/web", "ABCD-EFGH-JKLM", "" },
        { "https://localhost:47180", "https://127.0.0.1:47180/web", "ABCD-EFGH-JKLM", "" },
        { "https://127.0.0.1:47180", "https://localhost:47180/web", "ABCD-EFGH-JKLM", "" },
        { "https://127.0.0.1:47180", "https://127.0.0.1:47180/web", "ABCD-EFGH-JKLM", "ABCD-EFGH-JKLM" },
        { "https://127.0.0.1:47180", "https://web.kestravin.example/app", "ABCD-EFGH-JKLM", "" },
        { "https://api.kestravin.example", "https://web.kestravin.example/app", "ABCD-EFGH-JKLM", "" },
        { "http://192.0.2.7:47180", "http://192.0.2.7:47180/web", "ABCD-EFGH-JKLM", "" },
        { "http://127.0.0.1:47180", "http://127.0.0.1:47180/web", "AB&install=x", "" },
        { "http://127.0.0.1:47180", "http://127.0.0.1:47180/web", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.api) + " " + c.code);
        qputenv("KESTRAVIN_API_URL", c.api);
        qputenv("KESTRAVIN_WEB_URL", c.web);
        qputenv("KESTRAVIN_ACCOUNT_SETUP_CODE", c.code);
        // current() reads the variables once here, so unsetting them at once leaves this value
        // intact and the next case starts clean.
        const AccountEnvironment environment = AccountEnvironment::current();
        for (const char* name : { "KESTRAVIN_API_URL", "KESTRAVIN_WEB_URL", "KESTRAVIN_ACCOUNT_SETUP_CODE" })
            qunsetenv(name);
        EXPECT_EQ(environment.setupCode(), QString::fromLatin1(c.taken));
    }
    // confirmationPage keeps the page's query encoded as given (%2B stays) and appends install,
    // encoding the space in "i d" as %20.
    EXPECT_EQ(DeviceLink::confirmationPage(QUrl(u"http://127.0.0.1:1/web/link?code=AB%2BCD"_s), u"i d"_s)
                  .toString(QUrl::FullyEncoded)
                  .toStdString(),
        "http://127.0.0.1:1/web/link?code=AB%2BCD&install=i%20d");
}

// Plain http goes only to a literal loopback address, for the API and the
// web pages alike: elsewhere the passphrase and the session would cross the
// network in clear, and a name (`localhost` in every spelling) leads to
// whoever listens where the resolver or a browser takes it, such as another
// user on the address family the service does not hold. Nothing is sent,
// a signed-in request no more than a link's start, even with the service
// itself listening where the name leads; for a name the sentence names no
// literal address that nobody (or nobody trusted) is seen holding. Over
// https the certificate proves who answers.
TEST(AccountEnvironmentTest, PlainHttpGoesOnlyToALiteralLoopbackAddress)
{
    // no means the address is configured, name means a plain-http host name was refused, network
    // means a plain-http literal outside loopback was refused.
    enum Refused { no, name, network };
    const struct {
        const char* api;
        const char* web;
        Refused refused;
    } cases[] = {
        { "http://127.0.0.1:47180", "http://127.0.0.1:47180/web", no },
        { "http://[::1]:47180", "http://[::1]:47180/web", no },
        { "http://127.0.0.2:47180", "http://127.0.0.2:47180/web", no },
        { "http://127.1:47180", "http://2130706433:47180/web", no },
        { "http://0x7f.1:47180", "http://127.0.0.1:47180/web", no },
        { "https://account.example", "https://account.example/web", no },
        { "https://localhost:47180", "https://localhost:47180/web", no },
        { "http://localhost:47180", "http://localhost:47180/web", name },
        { "http://LOCALHOST:47180", "http://127.0.0.1:47180/web", name },
        { "http://127.0.0.1:47180", "http://localhost:47180/web", name },
        { "http://[::1]:47180", "http://LocalHost:47180/web", name },
        { "http://"
          "\xef\xbd\x8c\xef\xbd\x8f\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8c\xef\xbd\x88\xef\xbd\x8f\xef\xbd\x93\xef\xbd\x94"
          ":47180",
            "http://127.0.0.1:47180/web", name },
        { "http://x:y@localhost:47180", "http://127.0.0.1:47180/web", name },
        { "http://localhost.:47180", "http://127.0.0.1:47180/web", name },
        { "http://ip6-localhost:47180", "http://[::1]:47180/web", name },
        { "http://a.localhost:47180", "http://127.0.0.1:47180/web", name },
        { "http://localhost.evil.example:47180", "http://localhost.evil.example:47180/web", name },
        { "http://account.example:47180", "https://account.example/web", name },
        { "https://account.example", "http://account.example:47180/web", name },
        { "http://192.168.0.10:47180", "http://192.168.0.10:47180/web", network },
        { "http://0.0.0.0:47180", "http://0.0.0.0:47180/web", network },
    };
    // Shorthand IPv4 forms such as 127.1, 2130706433 and 0x7f.1 count as loopback literals; https
    // to localhost is accepted; any http name is refused, as is 0.0.0.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.api) + " " + c.web);
        qputenv("KESTRAVIN_API_URL", c.api);
        qputenv("KESTRAVIN_WEB_URL", c.web);
        const AccountEnvironment environment = AccountEnvironment::current();
        qunsetenv("KESTRAVIN_API_URL");
        qunsetenv("KESTRAVIN_WEB_URL");
        // Only the no rows are configured, and problem() and refusal() agree, with an empty text
        // when there is no problem.
        EXPECT_EQ(environment.isConfigured(), c.refused == no);
        const QString problem = environment.problem().value_or(QString());
        EXPECT_EQ(environment.refusal(), problem);
        if (c.refused == name) {
            EXPECT_TRUE(problem.contains(u"Escreva exatamente o endereço que o serviço da conta mostra"_s))
                << problem.toStdString();
            EXPECT_FALSE(problem.contains(u"http://127.0.0.1:47180"_s) || problem.contains(u"[::1]:47180"_s))
                << "a literal nobody was seen holding: " << problem.toStdString();
        } else if (c.refused == network) {
            EXPECT_TRUE(problem.contains(u"em outro computador"_s)) << problem.toStdString();
        }
    }

    // Nothing is sent: the start of a link says why at once, and a
    // signed-in request fails without leaving. The refused addresses lead to
    // the test's own service (its port, by the name; its port at 0.0.0.0,
    // "another computer" to the refusal, which Linux connects to this one),
    // so a request let through would reach it.
    ClientRig rig;
    // The double's real port, so each refused address would reach the running double if the client
    // let it through.
    const QString port = QString::number(rig.api.apiBase().port());
    for (const QString& given :
        { u"http://localhost:"_s + port, u"http://127.0.0.1:"_s + port + u"/web"_s, u"http://0.0.0.0:"_s + port }) {
        SCOPED_TRACE(given.toStdString());
        // For the middle entry the API is LOCALHOST and the web address is the literal; otherwise
        // the web address is the given one plus /web, so every client has a refused address.
        const QUrl api(given.endsWith(u"/web"_s) ? u"http://LOCALHOST:"_s + port : given);
        AccountClient client(AccountEnvironment(api, QUrl(given.endsWith(u"/web"_s) ? given : given + u"/web"_s)),
            rig.store, rig.time, rig.defaults);
        // The page-opening callback does nothing; the refusal must come before it matters.
        DeviceLink link(
            client, rig.time, rig.time, [](const QUrl&) {}, [] { return QString(); });
        link.connect();
        // connecting() is already false after connect(): the refusal is decided at once, without a
        // turn of the event loop.
        EXPECT_FALSE(link.connecting());
        EXPECT_TRUE(link.message().contains(u"http sem criptografia"_s)) << link.message().toStdString();
        EXPECT_TRUE(link.message().contains(u"https://"_s));

        auto session = DesktopAccountSession::fromJson(rig.api.issueSession());
        ASSERT_TRUE(session);
        // An hour of validity, so no refresh is attempted either.
        session->expiresAt = rig.nowMs() + 3600000;
        client.setSession(*session);
        std::optional<AccountReply> reply;
        client.request(bootstrapPath, {}, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
        const AccountReply answered = rig.wait(reply);
        ASSERT_TRUE(answered.failure);
        EXPECT_TRUE(answered.failure->text.contains(u"http sem criptografia"_s))
            << answered.failure->text.toStdString();
        // A refused address keeps the session instead of signing out.
        EXPECT_TRUE(client.session()) << "the session was given up";
        EXPECT_TRUE(rig.api.requests().isEmpty()) << "sent: " << rig.api.requests().first().path.toStdString();
    }
}

// Before plain http to a loopback address, the kernel names who listens
// there: the person's own user, root, or the user the person named goes
// on; anyone else, or nobody, gets nothing, the session stays, and the
// sentence names the address and the user. For a plain-http name, the
// sentence names the one literal whose listener is proven, or none.
TEST(AccountEnvironmentTest, PlainHttpGoesOnlyToAListenerOfTheServicesUser)
{
    // me is the process's effective uid, other a uid guaranteed to differ from it.
    const uint me = ::geteuid();
    const uint other = me == 65534 ? 65533 : 65534;
    const struct {
        std::optional<uint> onV4;
        std::optional<uint> onV6;
        std::optional<uint> named;
        bool v4Sent;
        const char* literalNamed;
    } cases[] = {
        { me, std::nullopt, std::nullopt, true, "http://127.0.0.1:47180" },
        { 0, me, std::nullopt, true, "http://127.0.0.1:47180" },
        { other, me, std::nullopt, false, "http://[::1]:47180" },
        { other, other, other, true, "http://127.0.0.1:47180" },
        { other, std::nullopt, std::nullopt, false, "" },
        { std::nullopt, std::nullopt, std::nullopt, false, "" },
    };
    for (const auto& c : cases) {
        // 99999 is printed in the trace for an absent owner.
        SCOPED_TRACE(::testing::Message() << "127.0.0.1 " << c.onV4.value_or(99999) << ", ::1 "
                                          << c.onV6.value_or(99999) << ", named " << c.named.value_or(99999));
        // Checks that the port asked about is the one in the address, then answers by address
        // family.
        const auto owner = [&](const QHostAddress& address, quint16 port) {
            EXPECT_EQ(port, 47180);
            return address.protocol() == QAbstractSocket::IPv4Protocol ? c.onV4 : c.onV6;
        };
        AccountEnvironment literal(QUrl(u"http://127.0.0.1:47180"_s), QUrl(u"http://127.0.0.1:47180/web"_s));
        literal.setListenerOwner(owner);
        literal.setServiceUser(c.named);
        const auto problem = literal.listenerProblem(literal.apiBase());
        EXPECT_EQ(!problem, c.v4Sent) << (problem ? problem->text.toStdString() : std::string());
        // When someone holds the address, the problem records that uid and its text names the
        // address and the user's name in curly quotes.
        if (problem && c.onV4) {
            EXPECT_EQ(problem->holder, c.onV4);
            EXPECT_TRUE(problem->text.contains(u"http://127.0.0.1:47180"_s)) << problem->text.toStdString();
            EXPECT_TRUE(problem->text.contains(u"\u201c"_s + SocketOwner::nameOf(*c.onV4) + u"\u201d"_s))
                << problem->text.toStdString();
        }
        AccountEnvironment name(QUrl(u"http://localhost:47180"_s), QUrl(u"http://localhost:47180/web"_s));
        name.setListenerOwner(owner);
        name.setServiceUser(c.named);
        const QString refused = name.problem().value_or(QString());
        const QString named = QString::fromLatin1(c.literalNamed);
        EXPECT_EQ(refused.contains(u"http://127.0.0.1:47180"_s), named == u"http://127.0.0.1:47180"_s)
            << refused.toStdString();
        EXPECT_EQ(refused.contains(u"http://[::1]:47180"_s), named == u"http://[::1]:47180"_s) << refused.toStdString();
    }

    // The user the person names, by name or number, in the environment.
    for (const auto& [named, user] : { std::pair { SocketOwner::nameOf(other), std::optional(other) },
             std::pair { u"4242"_s, std::optional(4242u) }, std::pair { u"no-such-user-here"_s, std::optional<uint>() },
             std::pair { QString(), std::optional<uint>() } }) {
        // The variable takes a user name or a number; 4242 is taken as given, while an unknown
        // name or an empty value gives no service user.
        qputenv("KESTRAVIN_ACCOUNT_SERVICE_USER", named.toLocal8Bit());
        EXPECT_EQ(AccountEnvironment::current().serviceUser(), user) << named.toStdString();
        qunsetenv("KESTRAVIN_ACCOUNT_SERVICE_USER");
    }

    // Through the real client: another user's listener at the service's
    // address gets no request, a signed-in one neither, the link's page is
    // not opened, and the session stays.
    ClientRig rig;
    rig.signIn();
    AccountEnvironment squatted(rig.api.apiBase(), rig.api.webBase());
    // Every owner query reports the other uid, so both the signed-in call and the link's start
    // must stop.
    squatted.setListenerOwner([&](const QHostAddress&, quint16) { return std::optional(other); });
    AccountClient client(squatted, rig.store, rig.time, rig.defaults);
    client.setSession(*rig.client.session());
    std::optional<AccountReply> reply;
    client.request(bootstrapPath, {}, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
    const AccountReply answered = rig.wait(reply);
    ASSERT_TRUE(answered.failure);
    // The failure has the unavailable kind and names the other user, and the session is kept.
    EXPECT_TRUE(answered.failure->isAccess(DesktopAccessError::unavailable));
    EXPECT_TRUE(answered.failure->text.contains(SocketOwner::nameOf(other))) << answered.failure->text.toStdString();
    EXPECT_TRUE(client.session());
    QList<QUrl> opened;
    {
        // A new client with no session, so the link starts from scratch; the block destroys the
        // link before opened is checked.
        AccountClient fresh(squatted, rig.store, rig.time, rig.defaults);
        DeviceLink link(
            fresh, rig.time, rig.time, [&](const QUrl& url) { opened.append(url); }, [] { return QString(); });
        link.connect();
        // Here the link finishes asynchronously, unlike the refusal of a written address above, so
        // the test waits.
        EXPECT_TRUE(waitUntil([&] { return !link.connecting(); }, 10000));
        EXPECT_TRUE(link.message().contains(SocketOwner::nameOf(other))) << link.message().toStdString();
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(rig.api.requests().isEmpty()) << "sent: " << rig.api.requests().first().path.toStdString();

    // The service begins the link, then another user takes its address
    // before the page opens: the page, which takes the passphrase, is not
    // opened there.
    int asked = 0;
    // The first owner query reports this user and lets the link's begin request through; later
    // queries report the other uid, so the page is not opened.
    AccountEnvironment taken(rig.api.apiBase(), rig.api.webBase());
    taken.setListenerOwner(
        [&](const QHostAddress&, quint16) { return ++asked == 1 ? std::optional(me) : std::optional(other); });
    AccountClient beginner(taken, rig.store, rig.time, rig.defaults);
    DeviceLink link(
        beginner, rig.time, rig.time, [&](const QUrl& url) { opened.append(url); }, [] { return QString(); });
    link.connect();
    EXPECT_TRUE(waitUntil([&] { return !link.connecting(); }, 10000));
    // The begin request is the only one recorded: the squatted client sent none.
    EXPECT_EQ(rig.api.requests().size(), 1);
    EXPECT_TRUE(opened.isEmpty()) << opened.value(0).toString().toStdString();
    EXPECT_TRUE(link.message().contains(SocketOwner::nameOf(other))) << link.message().toStdString();
}
