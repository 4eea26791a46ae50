// The account service over loopback: each endpoint's answers, errors and
// state rules, as the application's wire records read them.

#include "AccountServerFixture.h"
#include "ClientPrefix.h"
#include "LocalPeer.h"
#include "SameRunBound.h"

#include "app/models/AccountJson.h"
#include "app/models/AccountRecords.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtGlobal>

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

// Milliseconds in a minute, the unit of the fixture's clock; for example 10 * minute is 600000 ms,
// the link lifetime checked below.
constexpr qint64 minute = 60 * 1000;

// Runs on the bare fixture: each test starts on a fresh database in its own temporary folder, with
// no computer linked and no account yet, so the first confirmed link creates the account.
class DeviceLinkTest : public AccountServerFixture { };

TEST_F(DeviceLinkTest, BeginGivesACodeThatExpiresInTenMinutesAndAPageUnderTheWebBase)
{
    // The fixture's clock still reads `start`, so the expiry and the URL below follow from `start`
    // and the fixture's loopback port alone.
    const DeviceConnection connection = begin();
    // Two groups of four characters drawn from capital letters and the digits 2 to 9, joined by a
    // dash.
    EXPECT_TRUE(QRegularExpression(u"^[A-Z2-9]{4}-[A-Z2-9]{4}$"_s).match(connection.code).hasMatch());
    EXPECT_GE(connection.secret.size(), 43);
    // The wire record holds times as doubles, hence the cast; ten minutes from the unmoved clock.
    EXPECT_EQ(connection.expiresAt, double(start + 10 * minute));
    EXPECT_EQ(connection.webURL.toString(), u"http://127.0.0.1:%1/web/link?code=%2"_s.arg(port).arg(connection.code));

    // The extra `install` query parameter must come back as a hidden field of the page's form,
    // checked in the loop below.
    const HttpReply page = http->send("GET", u"/web/link?code=%1&install=abc-123"_s.arg(connection.code));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
    // The page is plain HTML with a form: no script tag anywhere in it.
    EXPECT_FALSE(page.body.contains("<script"));
    for (const QByteArray& part : { connection.code.toUtf8(), "Seu nome"_ba, ">Confirmar<"_ba, ">Cancelar<"_ba,
             "name=\"install\" value=\"abc-123\""_ba })
        EXPECT_TRUE(page.body.contains(part)) << part.toStdString();
}

TEST_F(DeviceLinkTest, PollIsPendingUntilConfirmedThenConnectedOnce)
{
    const DeviceConnection connection = begin();
    const QByteArray body = AccountBodies::devicePoll(connection.secret);
    // Before the browser confirms, the reply is exactly this one-member object, with no session in
    // it.
    EXPECT_EQ(call("POST", "/api/device/poll", body).json(), (QJsonObject { { u"status"_s, u"pending"_s } }));

    // confirmForm fetches the page, reads its form token and posts the form with this computer's
    // own Origin.
    const HttpReply done = confirmForm(connection, "confirm", "Ana+Lima");
    EXPECT_EQ(done.status, 200);
    EXPECT_TRUE(done.body.contains("conectado"));

    const auto poll = AccountJson::decode<DevicePoll>(call("POST", "/api/device/poll", body).body);
    ASSERT_TRUE(poll && poll->session);
    EXPECT_EQ(poll->status, u"connected"_s);
    // The session granted at the poll expires an hour after the fixture's `start`;
    // BearerIsCheckedOnEveryAccountCall tests that edge to the millisecond.
    EXPECT_EQ(poll->session->expiresAt, double(start + 60 * minute));
    // The granted access token already opens an account endpoint.
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, poll->session->accessToken).status, 200);
    // The session went out; the secret is spent.
    EXPECT_EQ(call("POST", "/api/device/poll", body).status, 404);
}

TEST_F(DeviceLinkTest, PollRefusalsAndEndings)
{
    // A secret the server never issued is 404, unlike a known one that is merely waiting or ended.
    EXPECT_EQ(call("POST", "/api/device/poll", AccountBodies::devicePoll(u"no-such-secret"_s)).status, 404);

    const DeviceConnection expiring = begin();
    // The clock lands exactly on the code's expiresAt, so expiry holds at that instant, not a
    // millisecond later.
    now += 10 * minute;
    EXPECT_EQ(call("POST", "/api/device/poll", AccountBodies::devicePoll(expiring.secret)).json(),
        (QJsonObject { { u"status"_s, u"expired"_s } }));
    // An expired code's page is gone too, not only its poll.
    EXPECT_EQ(http->send("GET", u"/web/link?code="_s + expiring.code).status, 404);

    const DeviceConnection cancelled = begin();
    // Cancelling needs no name: an empty one is fine here, while a blank name on a confirmation of
    // a first use is refused with 400 further down.
    const HttpReply page = confirmForm(cancelled, "cancel", "");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("cancelada"));
    const HttpReply polled = call("POST", "/api/device/poll", AccountBodies::devicePoll(cancelled.secret));
    // 410 tells the application the link ended in the browser, with a message it can show as it
    // stands.
    EXPECT_EQ(polled.status, 410);
    EXPECT_EQ(polled.error(), u"A conexão foi cancelada no navegador."_s);
}

// The application gives up its link with the poll secret: the link ends
// whatever it was waiting for, again and again, and a secret that names no
// link the holder may still end is answered as its poll is.
TEST_F(DeviceLinkTest, TheApplicationCancelsItsLinkWithThePollSecret)
{
    // The cancel route takes the same body as the poll, built by devicePoll from the secret.
    const auto cancel
        = [&](const QString& secret) { return call("POST", "/api/device/cancel", AccountBodies::devicePoll(secret)); };
    const auto poll
        = [&](const QString& secret) { return call("POST", "/api/device/poll", AccountBodies::devicePoll(secret)); };
    const DeviceConnection waiting = begin();
    // The page as the browser holds it before the link ends.
    const QByteArray token = formToken(http->send("GET", u"/web/link?code="_s + waiting.code).body);
    ASSERT_FALSE(token.isEmpty());
    // Three wrong secrets: unknown, the public code, and the real secret in lower case, so
    // matching is case-sensitive. Each must get from cancel exactly what the poll gives, status
    // and body alike.
    for (const QString& wrong : { u"no-such-secret"_s, waiting.code, waiting.secret.toLower() }) {
        const HttpReply refused = cancel(wrong);
        const HttpReply polled = poll(wrong);
        EXPECT_EQ(refused.status, 404);
        EXPECT_EQ(std::pair(refused.status, refused.body), std::pair(polled.status, polled.body));
    }
    // Cancelling twice gives the same reply: a repeated cancel is not an error.
    for (int time = 0; time < 2; ++time)
        EXPECT_EQ(cancel(waiting.secret).json(), (QJsonObject { { u"status"_s, u"cancelled"_s } }));
    EXPECT_EQ(poll(waiting.secret).status, 410);
    EXPECT_EQ(http->send("GET", u"/web/link?code="_s + waiting.code).status, 404);
    // The browser's old page, posted after the cancel with its still-formed token, meets a 404
    // page saying the code is no longer valid.
    const HttpReply late = http->send("POST", u"/web/link"_s,
        "code=" + waiting.code.toUtf8() + "&token=" + token + "&action=confirm" + personFields("Ana", passphrase),
        { { "Content-Type", "application/x-www-form-urlencoded" },
            { "Origin", "http://127.0.0.1:" + QByteArray::number(port) } });
    EXPECT_EQ(late.status, 404);
    EXPECT_TRUE(late.body.contains("vale mais")) << late.body.toStdString();

    // Confirmed but not collected: nobody collects it any more.
    const DeviceConnection confirmed = begin();
    ASSERT_EQ(confirmForm(confirmed, "confirm", "Ana").status, 200);
    // The session was made at confirmation but never polled for; the cancel discards it, so the
    // poll below gets 410 and no session.
    EXPECT_EQ(cancel(confirmed.secret).status, 200);
    const HttpReply uncollected = poll(confirmed.secret);
    EXPECT_EQ(uncollected.status, 410);
    EXPECT_FALSE(uncollected.json().contains(u"session"_s));

    // Collected: the secret is spent, for the cancel as for the poll.
    const DeviceConnection collected = begin();
    ASSERT_EQ(confirmForm(collected, "confirm", "Ana").status, 200);
    ASSERT_TRUE(poll(collected.secret).json().contains(u"session"_s));
    // Once the poll has taken the session, the secret is spent for every route: the cancel answers
    // 404 like any unknown secret.
    EXPECT_EQ(cancel(collected.secret).status, 404);

    // The route is the poll's: posted JSON only.
    const HttpReply got = http->send("GET", u"/api/device/cancel"_s);
    // The wrong method gets 405 with an Allow header naming the only accepted one.
    EXPECT_EQ(got.status, 405);
    EXPECT_EQ(got.header("Allow"), "POST"_ba);
    // A body not sent as JSON is refused with 415 before the secret is looked at.
    EXPECT_EQ(http->send("POST", u"/api/device/cancel"_s, AccountBodies::devicePoll(waiting.secret),
                      { { "Content-Type", "text/plain" } })
                  .status,
        415);
}

TEST_F(DeviceLinkTest, ConfirmationRefusesCrossSiteAndForgedPostsAndAsksForTheName)
{
    const DeviceConnection connection = begin();
    // One refused confirmation: the headers that replace the browser's own, the name typed, and
    // the status expected.
    struct Case {
        const char* label;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray name;
        int status;
    };
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port);
    // Because no case names Origin or Referer except the ones that set it, confirmForm adds the
    // page's own Origin to the Sec-Fetch-Site case, so that header alone refuses it. "+++"
    // form-decodes to three spaces, a blank name.
    const QList<Case> refused {
        { "another origin", { { "Origin", "https://evil.example" } }, "Ana", 403 },
        { "opaque origin", { { "Origin", "null" } }, "Ana", 403 },
        { "cross-site fetch", { { "Sec-Fetch-Site", "cross-site" } }, "Ana", 403 },
        { "no name on first use", { { "Origin", own } }, "+++", 400 },
    };
    // After every refusal the link is still pending: a refused post spends nothing and confirms
    // nothing.
    for (const Case& c : refused) {
        EXPECT_EQ(confirmForm(connection, "confirm", c.name, c.headers).status, c.status) << c.label;
        EXPECT_EQ(
            call("POST", "/api/device/poll", AccountBodies::devicePoll(connection.secret)).json().value(u"status"_s),
            u"pending"_s)
            << c.label;
    }
    // A raw post with a guessed token and none of the browser's headers: 403.
    const QByteArray forged = "code=" + connection.code.toUtf8() + "&token=guessed&action=confirm&name=Ana";
    EXPECT_EQ(http->send("POST", u"/web/link"_s, forged).status, 403);

    // The page's own Origin together with a same-origin Sec-Fetch-Site is accepted.
    EXPECT_EQ(
        confirmForm(connection, "confirm", "Ana", { { "Origin", own }, { "Sec-Fetch-Site", "same-origin" } }).status,
        200);
    // The account exists now: the next computer's page asks for no name.
    const DeviceConnection second = begin();
    // The first confirmation created the account, so a later link's page has no name field.
    EXPECT_FALSE(http->send("GET", u"/web/link?code="_s + second.code).body.contains("Seu nome"));
}

// Every test here starts with one computer linked, which creates the account named "Ana Lima"
// ("Ana+Lima" form-decoded) and keeps its session in `session`.
class SessionTest : public AccountServerFixture {
protected:
    void SetUp() override
    {
        AccountServerFixture::SetUp();
        session = link();
    }
};

TEST_F(SessionTest, BearerIsCheckedOnEveryAccountCall)
{
    struct Case {
        const char* label;
        std::optional<QString> token;
        qint64 at;
        int status;
    };
    // The clock is set outright per case and no case refreshes, so the one access token is tried
    // at each time. It works up to one millisecond before its hour is up and fails at the hour
    // itself; a refresh token is never a bearer.
    const QList<Case> cases {
        { "valid", session.accessToken, start, 200 },
        { "missing", std::nullopt, start, 401 },
        { "wrong", u"not-a-token"_s, start, 401 },
        { "refresh token as bearer", session.refreshToken, start, 401 },
        { "last valid millisecond", session.accessToken, start + 60 * minute - 1, 200 },
        { "expired", session.accessToken, start + 60 * minute, 401 },
    };
    for (const Case& c : cases) {
        now = c.at;
        // Two different account routes, to show the check applies to each route rather than to
        // one.
        for (const auto& [method, path] : QList<std::pair<QByteArray, QString>> {
                 { "GET", u"/api/bootstrap"_s }, { "GET", u"/api/folga/history"_s } }) {
            const HttpReply reply = call(method, path, {}, c.token);
            EXPECT_EQ(reply.status, c.status) << c.label << " " << path.toStdString();
            // Every refusal carries a JSON error message, not only a status.
            if (c.status != 200) {
                EXPECT_FALSE(reply.error().isEmpty());
            }
        }
    }
}

// A refresh token works once. Used a second time, two holders have it (a
// thief and the computer), so the session ends for both.
TEST_F(SessionTest, RefreshRotatesAndAUsedRefreshTokenEndsItsSession)
{
    // One minute before the access token would expire, so the refresh happens while both tokens
    // are still valid.
    now += 59 * minute;
    const HttpReply first = call("POST", "/api/auth/refresh", AccountBodies::refresh(session.refreshToken));
    ASSERT_EQ(first.status, 200);
    const auto renewed = AccountJson::decode<DesktopAccountSession>(first.body);
    ASSERT_TRUE(renewed);
    // A new hour from the refresh time: start + 59 minutes + 60 minutes.
    EXPECT_EQ(renewed->expiresAt, double(now + 60 * minute));
    EXPECT_NE(renewed->accessToken, session.accessToken);
    EXPECT_NE(renewed->refreshToken, session.refreshToken);

    // The replaced access token is refused at once, although its own hour has not run out.
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, session.accessToken).status, 401);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, renewed->accessToken).status, 200);
    // The clock now reads start + 179 minutes, an hour past the renewed access token's expiry at
    // start + 119.
    now += 2 * 60 * minute; // the access token ran out; the refresh token still works
    const auto again = AccountJson::decode<DesktopAccountSession>(
        call("POST", "/api/auth/refresh", AccountBodies::refresh(renewed->refreshToken)).body);
    ASSERT_TRUE(again);

    // The token replaced last, sent again soon (its reply was lost): the
    // same pair again, and nothing ends.
    const HttpReply retried = call("POST", "/api/auth/refresh", AccountBodies::refresh(renewed->refreshToken));
    // The same refresh token sent again at the same clock time gets the very pair the first use
    // returned.
    EXPECT_EQ(AccountJson::decode<DesktopAccountSession>(retried.body), again);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, again->accessToken).status, 200);

    // Used again later: a copy. The session ends, for the token that
    // replaced it too; another computer's session is left alone.
    now += AccountStore::refreshReplayMs;
    // Linked after the jump, so its session is alive and belongs to another computer of the same
    // account.
    const DesktopAccountSession other = link();
    EXPECT_EQ(call("POST", "/api/auth/refresh", AccountBodies::refresh(renewed->refreshToken)).status, 401);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, again->accessToken).status, 401);
    EXPECT_EQ(call("POST", "/api/auth/refresh", AccountBodies::refresh(again->refreshToken)).status, 401);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, other.accessToken).status, 200);
    // accountPage signs in anew; each linked computer is one list item, and only the other
    // computer's remains.
    EXPECT_EQ(accountPage().body.count("<li>"), 1);
}

TEST_F(SessionTest, LogoutRevokesBothTokensOfThatComputerOnly)
{
    const DesktopAccountSession other = link();
    // Logout takes an empty JSON object and the access token; the refresh token it ends is found
    // from that access token.
    EXPECT_EQ(call("POST", "/api/auth/logout", "{}", session.accessToken).status, 200);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, session.accessToken).status, 401);
    EXPECT_EQ(call("POST", "/api/auth/refresh", AccountBodies::refresh(session.refreshToken)).status, 401);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, other.accessToken).status, 200);

    const HttpReply page = accountPage();
    EXPECT_EQ(page.status, 200);
    // The page shows the account's name as the first link's form decoded it.
    EXPECT_TRUE(page.body.contains("Ana Lima"));
    EXPECT_EQ(page.body.count("<li>"), 1) << page.body.toStdString();
}

// A signed-in account page vouches for its own network: that network's next
// link begins past the bounds on strangers, once; a begin refused by its own
// minute's bound does not spend the word.
TEST_F(SessionTest, TheAccountPageVouchesForTheNextLinkOfItsNetwork)
{
    const auto beginOne = [&] { return call("POST", "/api/device/begin", "{}").status; };
    int begun = 0;
    // Begins until the first refusal, stopping one past the bound at most; reaching linksPerPrefix
    // + 1 successes would mean no bound held.
    while (begun <= AccountServer::linksPerPrefix && beginOne() == 200)
        ++begun;
    ASSERT_LT(begun, AccountServer::linksPerPrefix + 1) << "this computer's links were not bounded";
    // Still refused: nothing has moved the clock.
    EXPECT_EQ(beginOne(), 429);

    const QByteArray cookie = webCookie();
    EXPECT_TRUE(accountPage().body.contains("Conectar este computador"));
    // Keeps the cookie's name but replaces its value: an unknown sign-in is 401 and vouches for
    // nothing, so the next begin is still refused.
    EXPECT_EQ(webPost(u"/web/connect"_s, "here=1", cookie.left(cookie.indexOf('=') + 1) + "forged").status, 401);
    EXPECT_EQ(beginOne(), 429);
    const HttpReply vouched = webPost(u"/web/connect"_s, "here=1", cookie);
    EXPECT_EQ(vouched.status, 200);
    EXPECT_TRUE(vouched.body.contains("Nos próximos 10 minutos")) << vouched.body.toStdString();
    // The vouch is given, but this begin falls in the same minute whose bound already refused it,
    // so the vouch is not used up.
    EXPECT_EQ(beginOne(), 429) << "a begin past its minute's bound took the word";
    // The minute has passed; the network's links still hold its rows.
    now += AccountServer::attemptWindowMs;
    EXPECT_EQ(beginOne(), 200);
    EXPECT_EQ(beginOne(), 429) << "the page's word counts for one link";
}

// The account page ends one computer's session, or every other one; the
// computer's next call and next refresh are refused, the others go on.
TEST_F(SessionTest, TheAccountPageDisconnectsOneComputerOrAllTheOthers)
{
    const DesktopAccountSession other = link();
    const QByteArray cookie = webCookie();
    const HttpReply page = http->send("GET", u"/web"_s, {}, { { "Cookie", cookie } });
    // Each listed computer has a numeric id in its disconnect form.
    const auto ids
        = QRegularExpression(u"name=\"device\" value=\"(\\d+)\""_s).globalMatch(QString::fromUtf8(page.body));
    QList<QByteArray> devices;
    for (auto match = ids; match.hasNext();)
        devices.append(match.next().captured(1).toUtf8());
    // Two computers: the one SetUp linked and `other`; the test takes the first listed as SetUp's,
    // as the refused token below confirms.
    ASSERT_EQ(devices.size(), 2) << page.body.toStdString();
    EXPECT_EQ(page.body.count(">Desconectar</button>"), 2);
    EXPECT_TRUE(page.body.contains("Desconectar os outros"));

    // Refused unless it comes from the signed-in page.
    EXPECT_EQ(http->send("POST", u"/web/disconnect"_s, "device=" + devices[0],
                      { { "Content-Type", "application/x-www-form-urlencoded" }, { "Cookie", cookie } })
                  .status,
        403);
    const QByteArray forged = cookie.left(cookie.indexOf('=') + 1) + "forged";
    EXPECT_EQ(webPost(u"/web/disconnect"_s, "device=" + devices[0], forged).status, 401);
    // A device that is not a number is a bad request, and the checks so far have ended nothing.
    EXPECT_EQ(webPost(u"/web/disconnect"_s, "device=first", cookie).status, 400);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, session.accessToken).status, 200);

    const HttpReply one = webPost(u"/web/disconnect"_s, "device=" + devices[0], cookie);
    EXPECT_EQ(one.status, 200);
    EXPECT_TRUE(one.body.contains("Computador desconectado"));
    EXPECT_EQ(one.body.count(">Desconectar</button>"), 1);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, session.accessToken).status, 401);
    EXPECT_EQ(call("POST", "/api/auth/refresh", AccountBodies::refresh(session.refreshToken)).status, 401);
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, other.accessToken).status, 200);
    // That computer's row is gone, so a second disconnect of it finds nothing.
    EXPECT_EQ(webPost(u"/web/disconnect"_s, "device=" + devices[0], cookie).status, 404);

    // "Desconectar os outros": every computer and every other sign-in of the
    // page; this one stays.
    const QByteArray elsewhere = webCookie();
    EXPECT_EQ(webPost(u"/web/disconnect"_s, "all=1", cookie).status, 200);
    EXPECT_EQ(call("POST", "/api/auth/refresh", AccountBodies::refresh(other.refreshToken)).status, 401);
    EXPECT_TRUE(http->send("GET", u"/web"_s, {}, { { "Cookie", cookie } }).body.contains("Nenhum computador"));
    // The other sign-in's cookie now gets the login form back.
    EXPECT_TRUE(http->send("GET", u"/web"_s, {}, { { "Cookie", elsewhere } }).body.contains("action=\"/web/login\""));
}

// A new passphrase needs the current one and ends every other session: the
// computers and the page's other sign-ins; the old passphrase stops working.
TEST_F(SessionTest, ChangingThePassphraseEndsEveryOtherSession)
{
    const QByteArray cookie = webCookie();
    const QByteArray elsewhere = webCookie();
    // Percent-encoded once here and used as both new fields.
    const QByteArray fresh = QByteArray("a much newer passphrase").toPercentEncoding();
    const struct {
        const char* label;
        QByteArray form;
        int status;
        const char* problem;
    } refused[] = {
        { "wrong current", "current=not%20it&passphrase=" + fresh + "&passphrase2=" + fresh, 401, "não confere" },
        { "too short", "current=correct%20horse%20battery&passphrase=short&passphrase2=short", 400, "ao menos 10" },
        { "typed differently", "current=correct%20horse%20battery&passphrase=" + fresh + "&passphrase2=other%20one%201",
            400, "não são iguais" },
        { "missing", "current=correct%20horse%20battery", 400, "duas vezes" },
    };
    // Each refused change names its problem in the page and leaves everything as it was, which the
    // bootstrap call after the loop checks.
    for (const auto& test : refused) {
        const HttpReply reply = webPost(u"/web/passphrase"_s, test.form, cookie);
        EXPECT_EQ(reply.status, test.status) << test.label;
        EXPECT_TRUE(reply.body.contains(test.problem)) << test.label << reply.body.toStdString();
    }
    // Four refused attempts later, the computer's session still works.
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, session.accessToken).status, 200);

    const HttpReply changed = webPost(u"/web/passphrase"_s,
        "current=correct%20horse%20battery&passphrase=" + fresh + "&passphrase2=" + fresh, cookie);
    EXPECT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_TRUE(changed.body.contains("Senha trocada"));
    EXPECT_EQ(call("POST", "/api/auth/refresh", AccountBodies::refresh(session.refreshToken)).status, 401);
    EXPECT_TRUE(http->send("GET", u"/web"_s, {}, { { "Cookie", elsewhere } }).body.contains("action=\"/web/login\""));
    // The sign-in that made the change stays signed in.
    EXPECT_TRUE(http->send("GET", u"/web"_s, {}, { { "Cookie", cookie } }).body.contains("Trocar a senha"));
    // An empty cookie means the login set none: the old passphrase no longer signs in.
    EXPECT_TRUE(webCookie().isEmpty()) << "the old passphrase still signs in";
    EXPECT_FALSE(webCookie("a much newer passphrase").isEmpty());
}

// Links begun by one network are bounded per minute and while they wait for
// their page; the owner's, with the setup code the service printed, are not.
TEST_F(DeviceLinkTest, BeginningLinksIsBoundedPerNetworkButNotForTheOwner)
{
    const auto beginWith = [&](const QByteArray& body) { return call("POST", "/api/device/begin", body); };
    // No computer was linked in SetUp here, so exactly linksPerPrefix begins fit.
    for (int i = 0; i < AccountServer::linksPerPrefix; ++i)
        ASSERT_EQ(beginWith("{}").status, 200) << i;
    const HttpReply refused = beginWith("{}");
    // The per-minute bound: 429 with a Retry-After header.
    EXPECT_EQ(refused.status, 429);
    EXPECT_FALSE(refused.header("Retry-After").isEmpty());
    EXPECT_TRUE(refused.error().contains(u"Espere"_s)) << refused.body.toStdString();
    // The minute has passed, but all of these links are still waiting for their page, so the
    // second bound refuses now, with its own message.
    now += AccountServer::attemptWindowMs;
    const HttpReply full = beginWith("{}");
    EXPECT_EQ(full.status, 429);
    EXPECT_TRUE(full.error().contains(u"Muitas conexões em andamento"_s)) << full.body.toStdString();

    // A wrong setup code is refused outright with 403.
    EXPECT_EQ(beginWith(R"({"setup":"AAAA-BBBB-CCCC"})").status, 403);
    // The service's own setup code passes both bounds at once.
    EXPECT_EQ(beginWith(R"({"setup":")" + store.setupCode().toLatin1() + R"("})").status, 200);
    // Once the links have left (ten minutes after they expired), links
    // begin again.
    now += 2 * AccountStore::linkLifetimeMs;
    EXPECT_EQ(beginWith("{}").status, 200);
}

// The networks the limits count by: a /24 or a /64, and this computer as one,
// whichever way its addresses are written.
TEST(ClientPrefixTest, NetworksAreSlash24OrSlash64AndThisComputerIsOne)
{
    // IPv4 addresses group by /24, IPv4-mapped IPv6 by the same /24, IPv6 by /64, and every
    // loopback spelling by the single thisComputer() value.
    const struct {
        const char* address;
        QString network;
    } cases[] = {
        { "198.51.100.7", u"198.51.100.0/24"_s },
        { "198.51.100.250", u"198.51.100.0/24"_s },
        { "::ffff:198.51.100.9", u"198.51.100.0/24"_s },
        { "2001:db8:1:2:aaaa::1", u"2001:db8:1:2::/64"_s },
        { "2001:db8:1:2:ffff:ffff:ffff:ffff", u"2001:db8:1:2::/64"_s },
        { "127.0.0.1", ClientPrefix::thisComputer() },
        { "127.200.3.4", ClientPrefix::thisComputer() },
        { "::1", ClientPrefix::thisComputer() },
        { "::ffff:127.0.0.2", ClientPrefix::thisComputer() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientPrefix::of(QHostAddress(QString::fromLatin1(c.address))), c.network) << c.address;
    // Neighbouring /64s within one /48 are still separate networks for `of`.
    EXPECT_NE(
        ClientPrefix::of(QHostAddress(u"2001:db8:1:3::1"_s)), ClientPrefix::of(QHostAddress(u"2001:db8:1:2::1"_s)));
    // Where networks share a bound, an IPv6 /48 is one.
    EXPECT_EQ(ClientPrefix::wide(QHostAddress(u"2001:db8:1:3::1"_s)), u"2001:db8:1::/48"_s);
    EXPECT_EQ(ClientPrefix::wide(QHostAddress(u"2001:db8:1:ffff::9"_s)), u"2001:db8:1::/48"_s);
    EXPECT_EQ(ClientPrefix::wide(QHostAddress(u"198.51.100.7"_s)), u"198.51.100.0/24"_s);
    EXPECT_EQ(ClientPrefix::wide(QHostAddress(u"::1"_s)), ClientPrefix::thisComputer());
}

// An address a trusted proxy names is this computer when it is a loopback
// address or one of its interfaces' global ones, in either spelling. A
// link-local address is a link's, which a header cannot say: never this
// computer. Another computer's is not.
TEST(LocalPeerTest, AnAddressTheProxyNamesIsThisComputerOnlyWhenItHoldsItBeyondALink)
{
    // Loopback spellings are this computer; documentation addresses and an IPv4 link-local address
    // are not.
    const struct {
        const char* named;
        bool ours;
    } cases[] = {
        { "127.0.0.1", true },
        { "::ffff:127.0.0.5", true },
        { "::1", true },
        { "198.51.100.7", false },
        { "::ffff:198.51.100.7", false },
        { "2001:db8::7", false },
        { "169.254.3.4", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalPeer::ofThisComputer(QHostAddress(QString::fromLatin1(c.named))), c.ours) << c.named;
    // Every address of this computer's interfaces counts as its own except a link-local one that
    // is not loopback.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        const bool link = address.isLinkLocal() && !address.isLoopback();
        EXPECT_EQ(LocalPeer::ofThisComputer(address), !link) << address.toString().toStdString();
        // The IPv4-mapped spelling of each IPv4 address gets the same answer as the plain one.
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            const QHostAddress mapped(u"::ffff:"_s + address.toString());
            EXPECT_EQ(LocalPeer::ofThisComputer(mapped), !link) << mapped.toString().toStdString();
        }
    }
}

class AccountStateTest : public SessionTest {
protected:
    // Reads the account's state through bootstrap as the application does, with the São Paulo zone
    // header that `authed` adds.
    DesktopAccountSnapshot snapshot() const
    {
        const HttpReply reply = authed("GET", u"/api/bootstrap"_s);
        QString error;
        const auto decoded = AccountJson::decode<DesktopAccountSnapshot>(reply.body, &error);
        EXPECT_TRUE(decoded) << error.toStdString() << reply.body.toStdString();
        // A failed decode has already failed the expectation, so the default keeps the test going.
        return decoded.value_or(DesktopAccountSnapshot {});
    }

    // A complete, onboarded settings record differing only in its one site, so two values can be
    // told apart by site alone.
    static BrowserSettings settings(const QString& site)
    {
        BrowserSettings settings;
        settings.onboarded = true;
        settings.enabled = true;
        settings.timezone = u"America/Sao_Paulo"_s;
        settings.schedule = { BrowserScheduleSlot { { 1, 2, 3, 4, 5 }, u"09:00"_s, u"17:00"_s } };
        settings.sites = QStringList { site };
        return settings;
    }

    HttpReply put(const BrowserSettings& value, qint64 revision) const
    {
        // `revision` is the revision the write is based on, not the one it will produce.
        return authed("PUT", u"/api/settings"_s, AccountBodies::settingsUpdate({ value, revision }));
    }
};

TEST_F(AccountStateTest, NewAccountBootstrapsNotOnboardedInTheLinkingComputersZone)
{
    const DesktopAccountSnapshot first = snapshot();
    EXPECT_EQ(first.user.name, u"Ana Lima"_s);
    EXPECT_FALSE(first.settings.onboarded);
    // The zone comes from the X-Timezone header that the fixture's `link` sends with its poll.
    EXPECT_EQ(first.settings.timezone, u"America/Sao_Paulo"_s);
    EXPECT_EQ(first.revision, 0);
    EXPECT_FALSE(first.focus.enabled);
    EXPECT_EQ(first.pausedUntil, 0);
    EXPECT_EQ(first.folga->available, 0);
    // A new account starts with no folgas but with the store's fixed minutes per folga.
    EXPECT_EQ(first.folga->minutes, AccountStore::folgaMinutes);
    EXPECT_EQ(first.missions, QList<AccountMission> {});
    EXPECT_EQ(first.grants, QList<AccountGrant> {});
}

// The store checks a linking computer's zone itself before making a zone of
// it: a path is ignored at once (no longer than a real zone's poll takes in
// this run, where a read of /dev/ptmx would never end), and a linked name that
// Qt's list of available zones misses ("Etc/UTC") is still taken.
TEST_F(AccountStateTest, TheLinkingComputersZoneIsCheckedByTheStore)
{
    // Etc/UTC first: its poll, which makes a zone of it, is the baseline.
    const struct {
        const char* zone;
        const char* kept;
    } cases[] = { { "Etc/UTC", "Etc/UTC" }, { "../../../../dev/ptmx", "Etc/UTC" } };
    // Zero until the first case fills it with the Etc/UTC poll's time; later cases are measured
    // against it.
    qint64 realZoneNs = 0;
    for (const auto& c : cases) {
        const DeviceConnection connection = begin();
        ASSERT_EQ(confirmForm(connection, "confirm", "Ana+Lima").status, 200) << c.zone;
        QElapsedTimer timer;
        timer.start();
        // Polls the store directly so the zone string reaches it unchanged and the timer covers
        // only this call.
        const auto polled = store.poll(connection.secret, now, QString::fromLatin1(c.zone));
        const qint64 tookNs = timer.nsecsElapsed();
        if (realZoneNs == 0) {
            realZoneNs = tookNs;
        }
        // Each poll must stay under the bound test::likeBaselineNs derives from the Etc/UTC poll's
        // time.
        EXPECT_LT(tookNs, test::likeBaselineNs(realZoneNs)) << c.zone << "; a real zone took " << realZoneNs << " ns";
        EXPECT_EQ(polled.status, AccountStore::PollResult::Status::connected) << c.zone;
        // The path is ignored: the account keeps the Etc/UTC that the first case set.
        EXPECT_EQ(snapshot().settings.timezone, QString::fromLatin1(c.kept)) << c.zone;
    }
}

TEST_F(AccountStateTest, SettingsSaveOnTheCurrentRevisionAndAStaleOneIsRefused)
{
    const HttpReply saved = put(settings(u"example.com"_s), 0);
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    // Saving on revision 0 answers with the new revision, 1.
    EXPECT_EQ(saved.json(), (QJsonObject { { u"revision"_s, 1 } }));
    EXPECT_EQ(snapshot().settings, settings(u"example.com"_s));

    const HttpReply stale = put(settings(u"other.org"_s), 0);
    EXPECT_EQ(stale.status, 409);
    // A write based on a revision that is no longer current is 409 with a machine-readable code,
    // and neither settings nor revision move.
    EXPECT_EQ(stale.json().value(u"code"_s).toString(), u"stale_revision"_s);
    EXPECT_EQ(snapshot().revision, 1);
    EXPECT_EQ(snapshot().settings.sites, QStringList { u"example.com"_s });
}

TEST_F(AccountStateTest, TwoComputersWritingAtOnceGiveOneWinnerAndOneConflict)
{
    // A second computer of the same account, so the two writes come from two sessions.
    const DesktopAccountSession other = link();
    const auto body = [](const QString& site) { return AccountBodies::settingsUpdate({ settings(site), 0 }); };
    // Both requests are on the wire before either is answered.
    QTcpSocket* first = http->start("PUT", u"/api/settings"_s, body(u"first.com"_s),
        { { "Content-Type", "application/json" }, { "Authorization", "Bearer " + session.accessToken.toUtf8() } });
    QTcpSocket* second = http->start("PUT", u"/api/settings"_s, body(u"second.com"_s),
        { { "Content-Type", "application/json" }, { "Authorization", "Bearer " + other.accessToken.toUtf8() } });
    const HttpReply a = RawHttp::finish(first);
    const HttpReply b = RawHttp::finish(second);
    // Both writes are based on revision 0: one must win and the other must see its revision as
    // stale.
    EXPECT_EQ(QList<int>({ a.status, b.status }).count(200), 1);
    EXPECT_EQ(QList<int>({ a.status, b.status }).count(409), 1);
    // The stored site must be the winner's, whichever request won.
    const QString winner = a.status == 200 ? u"first.com"_s : u"second.com"_s;
    EXPECT_EQ(snapshot().settings.sites, QStringList { winner });
    EXPECT_EQ(snapshot().revision, 1);
}

TEST_F(AccountStateTest, MalformedSettingsChangeNothing)
{
    // Not JSON, no settings, partial settings, a string revision, a fractional revision, and a
    // top-level array.
    const QList<QByteArray> bodies {
        "not json",
        R"({"revision":0})",
        R"({"settings":{"onboarded":true},"revision":0})",
        R"({"settings":)" + QJsonDocument(settings(u"a.com"_s).toJson()).toJson(QJsonDocument::Compact)
            + R"(,"revision":"0"})",
        R"({"settings":)" + QJsonDocument(settings(u"a.com"_s).toJson()).toJson(QJsonDocument::Compact)
            + R"(,"revision":0.5})",
        "[]",
    };
    for (const QByteArray& body : bodies) {
        const HttpReply reply = authed("PUT", u"/api/settings"_s, body);
        EXPECT_EQ(reply.status, 400) << body.toStdString();
        EXPECT_FALSE(reply.error().isEmpty());
    }
    // None of the six moved the revision.
    EXPECT_EQ(snapshot().revision, 0);
}

TEST_F(AccountStateTest, FocusStartsEndsAndStops)
{
    ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(25)).status, 200);
    const AccountFocus running = snapshot().focus;
    EXPECT_TRUE(running.enabled);
    ASSERT_TRUE(running.id);
    // The end is 25 minutes from the fixed start.
    EXPECT_EQ(running.endsAt, double(start + 25 * minute));
    EXPECT_EQ(running.source, u"account"_s);

    now += 25 * minute;
    // At exactly endsAt the focus no longer counts as running.
    EXPECT_FALSE(snapshot().focus.enabled);

    ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(50)).status, 200);
    const AccountFocus next = snapshot().focus;
    EXPECT_NE(next.id, running.id);
    now += 10 * minute;
    // Stopping early ends the focus at once; its minutes up to now still count.
    EXPECT_EQ(authed("DELETE", u"/api/focus"_s).status, 200);
    EXPECT_FALSE(snapshot().focus.enabled);
    // Twenty-five and ten minutes of focus today.
    EXPECT_EQ(snapshot().folga->focusMinutes, 35);

    // Zero, 1441 (one past a day's minutes), a string, a fraction and a missing field are all 400.
    for (const QByteArray& body : { R"({"minutes":0})"_ba, R"({"minutes":1441})"_ba, R"({"minutes":"5"})"_ba,
             R"({"minutes":2.5})"_ba, R"({})"_ba })
        EXPECT_EQ(authed("POST", u"/api/focus"_s, body).status, 400) << body.toStdString();
}

TEST_F(AccountStateTest, FolgasAreEarnedOncePerGoalAndDayUsedOneAtATimeAndExpireAfterSunday)
{
    const AccountMission focusGoal { u"focus"_s, 60 };
    // Earning for a goal that is not among the account's missions is refused with 409.
    EXPECT_EQ(authed("POST", u"/api/folga/earn"_s, AccountBodies::folgaEarn(focusGoal)).status, 409);
    ASSERT_EQ(
        authed("PUT", u"/api/missions"_s, AccountBodies::missions({ focusGoal, { u"steps"_s, 8000 } })).status, 200);
    EXPECT_EQ(snapshot().missions, (QList<AccountMission> { focusGoal, { u"steps"_s, 8000 } }));

    const HttpReply earned = authed("POST", u"/api/folga/earn"_s, AccountBodies::folgaEarn(focusGoal));
    ASSERT_EQ(earned.status, 200);
    const auto reply = AccountJson::decode<FolgaEarnReply>(earned.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->folga.available, 1);
    EXPECT_EQ(reply->folga.earnedToday, QStringList { u"focus"_s });
    // Earned on a Tuesday in São Paulo: valid until Sunday ends there.
    EXPECT_EQ(reply->folga.expiresAt, u"2026-06-15T03:00:00Z"_s);
    // The same goal cannot earn a second folga on the same day.
    EXPECT_EQ(authed("POST", u"/api/folga/earn"_s, AccountBodies::folgaEarn(focusGoal)).status, 409);

    // advance also refreshes, since the hour-long access token would be expired a day later.
    advance(24 * 60 * minute);
    ASSERT_EQ(authed("POST", u"/api/folga/earn"_s, AccountBodies::folgaEarn(focusGoal)).status, 200);
    EXPECT_EQ(snapshot().folga->available, 2);

    // Using a folga pauses for 15 minutes from now and takes one from the two available.
    const HttpReply used = authed("POST", u"/api/folga"_s, "{}");
    ASSERT_EQ(used.status, 200);
    const auto use = AccountJson::decode<FolgaUseReply>(used.body);
    ASSERT_TRUE(use && use->folga.active);
    EXPECT_EQ(use->folga.available, 1);
    EXPECT_EQ(snapshot().pausedUntil, double(now + 15 * minute));
    // A second folga cannot start while one is in use.
    EXPECT_EQ(authed("POST", u"/api/folga"_s, "{}").status, 409);

    // Sixteen minutes later the first pause has ended, so the last folga can be used.
    now += 16 * minute;
    EXPECT_EQ(authed("POST", u"/api/folga"_s, "{}").status, 200);
    EXPECT_EQ(authed("POST", u"/api/folga"_s, "{}").error(), u"Uma folga já está em uso."_s);
    now += 16 * minute;
    EXPECT_EQ(authed("POST", u"/api/folga"_s, "{}").error(), u"Nenhuma folga disponível."_s);

    const auto history = AccountJson::decode<FolgaHistoryReply>(authed("GET", u"/api/folga/history"_s).body);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->entries.size(), 2);
    EXPECT_EQ(history->entries[0].status, u"used"_s);
    // The first history entry is the folga earned on the second day.
    EXPECT_EQ(history->entries[0].earnedAt, double(start + 24 * 60 * minute));
}

TEST_F(AccountStateTest, UnusedFolgasExpire)
{
    ASSERT_EQ(authed("PUT", u"/api/missions"_s, AccountBodies::missions({ { u"mindful"_s, 10 } })).status, 200);
    ASSERT_EQ(authed("POST", u"/api/folga/earn"_s, AccountBodies::folgaEarn({ u"mindful"_s, 10 })).status, 200);
    // Moves the clock to the exact instant the earlier test gave as this folga's expiresAt, so
    // expiry holds from that millisecond.
    advance(QDateTime(QDate(2026, 6, 15), QTime(3, 0), QTimeZone::utc()).toMSecsSinceEpoch() - now);
    EXPECT_EQ(snapshot().folga->available, 0);
    const auto history = AccountJson::decode<FolgaHistoryReply>(authed("GET", u"/api/folga/history"_s).body);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->entries.value(0).status, u"expired"_s);
}

class BadInputTest : public SessionTest { };

TEST_F(BadInputTest, EachKindOfBadRequestGetsItsStatusAndAnErrorBody)
{
    // The prefix `{"pad":"` is 8 bytes and `"}` is 2, so 8 + 63991 + 2 = 64001, one byte over the
    // limit; `largest` is exactly 64000.
    const QByteArray tooLarge = R"({"pad":")" + QByteArray(64001 - 10, 'x') + R"("})";
    ASSERT_EQ(tooLarge.size(), 64001);
    const QByteArray largest = R"({"pad":")" + QByteArray(64000 - 10, 'x') + R"("})";
    struct Case {
        const char* label;
        QByteArray method;
        QString path;
        QByteArray body;
        bool withToken;
        int status;
    };
    // At the limit the body is read and refused as bad settings (400), one byte more is refused
    // unread (413).
    const QList<Case> cases {
        { "body over the limit", "PUT", u"/api/settings"_s, tooLarge, true, 413 },
        { "body at the limit is read", "PUT", u"/api/settings"_s, largest, true, 400 },
        { "unknown path", "GET", u"/api/nothing"_s, {}, true, 404 },
        { "unknown page", "GET", u"/web/nothing"_s, {}, false, 404 },
        { "wrong method", "GET", u"/api/settings"_s, {}, true, 405 },
        { "malformed json", "POST", u"/api/decide"_s, "{\"reason\":", true, 400 },
        { "mistyped json", "PUT", u"/api/missions"_s, R"({"missions":{"kind":"focus"}})", true, 400 },
        { "begin with a non-object body", "POST", u"/api/device/begin"_s, "[1]", false, 400 },
        { "refresh without a token", "POST", u"/api/auth/refresh"_s, "{}", false, 400 },
    };
    for (const Case& c : cases) {
        const HttpReply reply
            = call(c.method, c.path, c.body, c.withToken ? std::optional(session.accessToken) : std::nullopt);
        EXPECT_EQ(reply.status, c.status) << c.label;
        // Pages under /web are HTML, so only API replies are checked for a JSON error.
        if (!c.path.startsWith(u"/web"_s)) {
            EXPECT_FALSE(reply.error().isEmpty()) << c.label;
        }
    }
    // 405 replies list the route's allowed methods in Allow.
    EXPECT_EQ(call("DELETE", u"/api/settings"_s).header("Allow"), "PUT");
    EXPECT_EQ(call("PUT", u"/api/focus"_s).header("Allow"), "POST, DELETE");
}

TEST_F(BadInputTest, AHugeBodyIsRefusedBeforeItArrivesWhole)
{
    // It announces 100 MB and sends the first 200 KB: the answer must not
    // wait for the rest.
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Announces 100000000 bytes but sends 204800; the 413 must come back without the rest.
    socket->write("PUT /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 100000000\r\n\r\n"
        + QByteArray(200 * 1024, 'x'));
    const HttpReply reply = RawHttp::finish(socket);
    EXPECT_EQ(reply.status, 413);
    EXPECT_FALSE(reply.error().isEmpty());
    // The refused connection leaves the server answering others.
    EXPECT_EQ(call("GET", "/api/bootstrap", {}, session.accessToken).status, 200);
}

TEST_F(BadInputTest, ARequestNamingAnotherHostIsRefused)
{
    // A Host header naming another host is refused with 400 even with a valid bearer.
    const HttpReply rebound = http->send("GET", u"/api/bootstrap"_s, {},
        { { "Host", "attacker.example:80" }, { "Authorization", "Bearer " + session.accessToken.toUtf8() } });
    EXPECT_EQ(rebound.status, 400);
    // A loopback name on another port is still accepted.
    EXPECT_EQ(http->send("GET", u"/web"_s, {}, { { "Host", "localhost:1" } }).status, 200);
}

TEST_F(BadInputTest, EveryRequestLeavesOneLogLine)
{
    // Static because the handler lambda captures nothing, which it needs to convert to a
    // QtMessageHandler pointer.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
              // Keeps only the account server's category, so other logging during the calls does
              // not change the count.
              if (QByteArray(context.category) == "com.kestravin.account")
                  lines.append(message);
          });
    call("GET", u"/api/bootstrap?x=secret-code"_s, {}, session.accessToken);
    call("PUT", u"/api/settings"_s, "{", session.accessToken);
    qInstallMessageHandler(previous);
    // One line per request plus one giving the refused body's reason.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString(); // the refused body says why, too
    // Method, path without its query, status and the time in milliseconds with two decimals; the
    // anchored pattern proves the query's value is not logged.
    EXPECT_TRUE(
        QRegularExpression(u"^AccountServer: GET /api/bootstrap 200 \\d+\\.\\d\\d ms$"_s).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith(u"AccountServer: PUT /api/settings 400 "_s)) << lines[2].toStdString();
}

// The connection limits with short times, on real sockets.
TEST(ConnectionLimitsTest, SlowSilentAndIdleConnectionsAreClosedInTime)
{
    QTemporaryDir dir;
    AccountStore store;
    ASSERT_TRUE(store.open(dir.filePath(u"account.sqlite"_s), nullptr));
    // A fixed clock: these tests time real sockets, not the account's clock.
    AccountServer server(store, [] { return qint64(1781000000000); });
    AccountServer::Limits limits;
    limits.readTimeout = std::chrono::milliseconds(400);
    limits.idleTimeout = std::chrono::milliseconds(600);
    server.setLimits(limits);
    ASSERT_TRUE(server.listenOn(QHostAddress::LocalHost, 0));

    const auto open = [&] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(socket->waitForConnected(2000));
        return socket;
    };
    // Returns the milliseconds until the server closed the socket, or -1 if it stays open for
    // `ms`, collecting everything read into `got`.
    const auto closedWithin = [](QTcpSocket& socket, int ms, QByteArray* got) {
        QElapsedTimer timer;
        timer.start();
        waitUntil(
            [&] {
                *got += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        *got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState ? timer.elapsed() : -1;
    };

    // Silent from the start: 408 after the read time.
    auto silent = open();
    QByteArray got;
    const qint64 silentAfter = closedWithin(*silent, 3000, &got);
    // Closed no sooner than 300 ms against a read timeout of 400.
    EXPECT_GE(silentAfter, 300);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 408")) << got.toStdString();

    // A head trickling in a byte at a time still has to be whole in time: the
    // read time runs from its first byte, and the connection is closed before
    // the head (at 30 ms a byte, over three read times) is all sent. Each byte
    // waits at least its 30 ms, so a busy machine sends fewer, never more.
    auto slow = open();
    // 46 bytes with no closing blank line, so even sent whole it is never a complete head; at 30
    // ms a byte it would take 1380 ms.
    const QByteArray head = "GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    got.clear();
    qsizetype sent = 0;
    // Stops sending once the server has closed the connection.
    for (; sent < head.size() && slow->state() == QAbstractSocket::ConnectedState; ++sent) {
        slow->write(head.mid(sent, 1));
        slow->flush();
        spin(30);
        got += slow->readAll();
    }
    closedWithin(*slow, 3000, &got);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 408")) << got.toStdString();
    EXPECT_LT(sent, head.size()) << "the connection stayed open for the whole trickling head";

    // Answered and then silent: closed after the idle time, with nothing more.
    auto idle = open();
    // A complete request without a token: answered with 401, then left silent until the idle
    // timeout of 600 ms.
    idle->write("GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    got.clear();
    const qint64 idleAfter = closedWithin(*idle, 3000, &got);
    EXPECT_GE(idleAfter, 500);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 401")) << got.toStdString();
    // Exactly one reply: the idle close sends nothing more, unlike the read timeout's 408.
    EXPECT_EQ(got.count("HTTP/1.1"), 1);
}

// At the cap of an address, a new connection closes the oldest of that
// address that is owed no answer: silent, half sent, or kept alive between
// requests, in the order they came.
TEST(ConnectionLimitsTest, AtTheCapTheOldestConnectionOwedNoAnswerMakesRoom)
{
    QTemporaryDir dir;
    AccountStore store;
    ASSERT_TRUE(store.open(dir.filePath(u"account.sqlite"_s), nullptr));
    AccountServer server(store, [] { return qint64(1781000000000); });
    AccountServer::Limits limits;
    // Three connections per address, so the fourth must close one.
    limits.perAddress = 3;
    server.setLimits(limits);
    ASSERT_TRUE(server.listenOn(QHostAddress::LocalHost, 0));

    const auto open = [&] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(socket->waitForConnected(2000));
        // The pause lets the server accept each connection before the next, so its order is the
        // order opened.
        spin(50); // accepted in this order
        return socket;
    };
    const QByteArray request = "GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto answered = [](QTcpSocket& socket) {
        QByteArray got;
        waitUntil([&] {
            got += socket.readAll();
            return got.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        });
        // Without a token every request is answered 401, which proves it was served.
        return got.startsWith("HTTP/1.1 401");
    };
    const auto closed = [](QTcpSocket& socket) {
        return waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000);
    };

    // Three at the cap: one never sends, one was answered and now waits between requests, and one
    // has sent half a head.
    auto silent = open();
    auto keptAlive = open();
    keptAlive->write(request);
    ASSERT_TRUE(answered(*keptAlive));
    auto halfSent = open();
    halfSent->write("GET /api/bootstrap HTTP/1.1\r\n");
    halfSent->flush();
    spin(50);

    auto first = open();
    first->write(request);
    EXPECT_TRUE(answered(*first));
    // The oldest owed no answer is the silent one; the kept-alive one is left alone.
    EXPECT_TRUE(closed(*silent));
    EXPECT_EQ(keptAlive->state(), QAbstractSocket::ConnectedState);

    auto second = open();
    second->write(request);
    EXPECT_TRUE(answered(*second));
    // Now the kept-alive one is the oldest owed nothing; `first`, also idle after its answer, is
    // newer.
    EXPECT_TRUE(closed(*keptAlive));
    EXPECT_EQ(halfSent->state(), QAbstractSocket::ConnectedState);

    auto third = open();
    third->write(request);
    EXPECT_TRUE(answered(*third));
    // Last, the half-sent one goes.
    EXPECT_TRUE(closed(*halfSent));
}

// On this computer each user has a cap of its own: another user's flood of
// connections, from any loopback address, closes only its own oldest, never
// the owner's connection kept alive between requests.
TEST(ConnectionLimitsTest, AnotherUserOfThisComputerAtTheCapClosesOnlyItsOwn)
{
    // Switching the effective user to 65534 needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user (65534) needs root";
    QTemporaryDir dir;
    AccountStore store;
    ASSERT_TRUE(store.open(dir.filePath(u"account.sqlite"_s), nullptr));
    AccountServer server(store, [] { return qint64(1781000000000); });
    AccountServer::Limits limits;
    limits.perAddress = 3;
    server.setLimits(limits);
    ASSERT_TRUE(server.listenOn(QHostAddress::Any, 0));

    QTcpSocket owner;
    owner.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(owner.waitForConnected(2000));
    owner.write("GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] {
        got += owner.readAll();
        return got.contains("\r\n\r\n");
    }));

    // The other user's sockets: from the owner's loopback address, then
    // each from an address of its own.
    std::vector<int> theirs;
    const auto closeTheirs = qScopeGuard([&] {
        for (const int fd : theirs)
            ::close(fd);
    });
    for (int i = 0; i < 2 * (limits.perAddress + 1); ++i) {
        // The socket is created while the effective user is 65534, so the kernel records that user
        // as its owner; binding and connecting run as root again.
        ASSERT_EQ(::seteuid(65534), 0);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_GE(fd, 0);
        theirs.push_back(fd);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(i <= limits.perAddress ? INADDR_LOOPBACK : 0x7F000002u + quint32(i));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(server.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        spin(50); // accepted in this order
    }
    // Lets the server accept all eight before the owner is checked.
    spin(200);
    EXPECT_EQ(owner.state(), QAbstractSocket::ConnectedState) << "another user's connections closed the owner's";
    got.clear();
    owner.write("GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] {
        got += owner.readAll();
        return got.contains("\r\n\r\n");
    })) << "the owner's kept-alive connection was not answered";
    // Their own oldest went to make room for their newest.
    char byte = 0;
    // Without waiting, 0 means the server closed it and an error other than EAGAIN means it was
    // reset; EAGAIN means it is still open.
    const ssize_t read = ::recv(theirs.front(), &byte, 1, MSG_DONTWAIT);
    EXPECT_TRUE(read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        << "the other user's oldest is still open";
}

} // namespace
} // namespace kestravin::test
