// Product analytics against a loopback capture service: the event bodies, the
// identify event's once-per-user rule, and that nothing goes out without a
// configured address.
#include "app/services/analytics/ProductAnalytics.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::LoopbackHttpServer;
using test::spin;
using test::waitUntil;

// Each test starts with no stored install id or linked user, and with analytics pointed at a fresh
// loopback server. The provider returns `user`, so assigning that member changes the account the
// next call sees.
class ProductAnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // Clearing both keys means the first capture mints a new install id, and no earlier test's
        // accepted identify is taken as already done.
        QSettings().remove(ProductAnalytics::installIdKey.toString());
        QSettings().remove(ProductAnalytics::linkedUserKey.toString());
        configure(server.baseUrl());
    }

    void TearDown() override
    {
        // Every reply finishes and is gone before the test ends: a post still
        // in flight when the process exits shows up as a leak inside Qt.
        EXPECT_TRUE(waitUntil([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return QCoreApplication::instance()->findChildren<QNetworkReply*>().isEmpty();
        }));
        // An empty configuration has no address, and the last test shows that nothing is sent
        // then.
        ProductAnalytics::configure({});
    }

    void configure(const QUrl& base, const QString& version = u"1.0.0"_s)
    {
        // The lambda captures `this` and reads `user` on every call, so later assignments take
        // effect without configuring again.
        ProductAnalytics::configure({ base, [this] { return user; }, version });
    }

    // `at()` throws on a missing index, so callers wait for the count first.
    QJsonObject body(size_t index) const { return QJsonDocument::fromJson(server.requests().at(index).body).object(); }

    bool waitForRequests(size_t count)
    {
        // Returns false when too few requests arrive in waitUntil's default time, so an ASSERT
        // stops the test there.
        return waitUntil([&] { return server.requests().size() >= count; });
    }

    // An absent key reads as empty text, which the tests treat as "not remembered".
    static QString linkedUser() { return QSettings().value(ProductAnalytics::linkedUserKey.toString()).toString(); }

    LoopbackHttpServer server;
    std::optional<QString> user;
};

TEST_F(ProductAnalyticsTest, CaptureBodyWithoutAnAccount)
{
    // The caller tries to set the reserved keys. The expected body below keeps surface and service
    // but replaces $lib, install_id and app_version with the library's own values.
    ProductAnalytics::capture(u"blocked_attempt"_s,
        { { u"surface"_s, u"mac_app"_s }, { u"service"_s, u"app"_s }, { u"$lib"_s, u"x"_s },
            { u"install_id"_s, u"mine"_s }, { u"app_version"_s, u"9"_s } });
    ASSERT_TRUE(waitForRequests(1));

    const QString install = QSettings().value(ProductAnalytics::installIdKey.toString()).toString();
    // On the first capture a lowercase, hyphenated UUID is stored as the install id. With no
    // account, it also becomes distinct_id.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s)
                    .match(install)
                    .hasMatch())
        << install.toStdString();
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, u"POST"_s);
    EXPECT_EQ(request.path, u"/i/v0/e/"_s);
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_FALSE(request.body.contains('\n')) << "written compactly";
    // The whole object is compared, so any extra top-level field or property fails the test.
    const QJsonObject expected {
        { u"api_key"_s, u"phj_Gu7qF4iDp9SkA1rOs8TaH6fDb2RqX0mWj7YkIbErR8eU"_s },
        { u"event"_s, u"blocked_attempt"_s },
        { u"distinct_id"_s, install },
        { u"properties"_s,
            QJsonObject {
                { u"surface"_s, u"mac_app"_s },
                { u"service"_s, u"app"_s },
                { u"$lib"_s, u"kestravin-mac"_s },
                { u"install_id"_s, install },
                { u"app_version"_s, u"1.0.0"_s },
            } },
    };
    EXPECT_EQ(body(0), expected);

    // The id is kept; an account's events carry its user id instead; a build
    // without a version sends the empty text.
    user = u"user-7"_s;
    // Same server, an empty version, and now a signed-in user.
    configure(server.baseUrl(), QString());
    ProductAnalytics::capture(u"app_opened"_s);
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(body(1).value(u"distinct_id"_s).toString(), u"user-7"_s);
    const QJsonObject properties = body(1).value(u"properties"_s).toObject();
    EXPECT_EQ(properties.value(u"install_id"_s).toString(), install);
    EXPECT_EQ(properties.value(u"app_version"_s), QJsonValue(u""_s));
    // This capture passed no properties, so the three are only what the library adds itself.
    EXPECT_EQ(properties.size(), 3);
}

TEST_F(ProductAnalyticsTest, IdentifyIsSentOncePerUserAndRememberedOnlyWhenAccepted)
{
    user = u"user-1"_s;
    // Held replies keep the first identify in flight, so the second linkAccount meets it.
    server.setHoldReplies(true);
    ProductAnalytics::linkAccount();
    ProductAnalytics::linkAccount();
    ASSERT_TRUE(waitForRequests(1));
    // Gives a duplicate time to arrive before the count is checked.
    spin(200);
    ASSERT_EQ(server.requests().size(), 1u) << "one identify while one is in flight";
    const QString install = ProductAnalytics::installId();
    const QJsonObject identify = body(0);
    EXPECT_EQ(identify.value(u"event"_s).toString(), u"$identify"_s);
    EXPECT_EQ(identify.value(u"distinct_id"_s).toString(), u"user-1"_s);
    EXPECT_EQ(identify.value(u"api_key"_s).toString(), ProductAnalytics::apiKey.toString());
    EXPECT_EQ(identify.value(u"properties"_s).toObject(),
        (QJsonObject { { u"$anon_distinct_id"_s, install }, { u"$lib"_s, u"kestravin-mac"_s } }));

    server.releaseHeld();
    // The user is stored only once the held reply is released and accepted.
    ASSERT_TRUE(waitUntil([] { return linkedUser() == u"user-1"_s; }));
    ProductAnalytics::linkAccount();
    spin(200);
    EXPECT_EQ(server.requests().size(), 1u) << "accepted: not sent again";
}

TEST_F(ProductAnalyticsTest, IdentifyStoresNothingWhenRefusedOrWhenTheWorldChanged)
{
    // `meanwhile` runs while the identify's reply is held, changing state between send and answer.
    struct Case {
        const char* what;
        int status;
        std::function<void(std::optional<QString>& user)> meanwhile;
    };
    const std::vector<Case> cases {
        { "refused", 500, [](auto&) {} },
        { "signed out", 200, [](auto& u) { u.reset(); } },
        { "another user", 200, [](auto& u) { u = u"user-2"_s; } },
        { "install id renewed", 200, [](auto&) { QSettings().remove(ProductAnalytics::installIdKey.toString()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the recorded requests restarts the indices and counts for each case.
        server.clear();
        QSettings().remove(ProductAnalytics::linkedUserKey.toString());
        user = u"user-1"_s;
        server.setHoldReplies(true);
        server.setStatus(c.status);
        ProductAnalytics::linkAccount();
        ASSERT_TRUE(waitForRequests(1));
        c.meanwhile(user);
        server.releaseHeld();
        spin(300);
        // Whether the reply was refused or the state changed, nothing is remembered.
        EXPECT_TRUE(linkedUser().isEmpty());

        // The next call tries again.
        user = u"user-1"_s;
        server.setHoldReplies(false);
        server.setStatus(200);
        ProductAnalytics::linkAccount();
        // Two requests: the released first identify and this retry.
        ASSERT_TRUE(waitForRequests(2));
        ASSERT_TRUE(waitUntil([] { return linkedUser() == u"user-1"_s; }));
    }
}

TEST_F(ProductAnalyticsTest, AnUnansweredIdentifyTimesOutAfterFiveSecondsAndIsSentAgain)
{
    user = u"user-1"_s;
    server.setHoldReplies(true);
    QElapsedTimer clock;
    clock.start();
    ProductAnalytics::linkAccount();
    ASSERT_TRUE(waitForRequests(1));
    // Only the first identify stays unanswered; the retry after the time-out gets a reply.
    server.setHoldReplies(false);
    // Until the time-out the identify counts as in flight.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each call before the time-out is dropped because one identify still counts as in
            // flight. The first call after it sends.
            ProductAnalytics::linkAccount();
            return server.requests().size() >= 2;
        },
        9000));
    // The bounds bracket the five-second time-out: the lower one allows early timer firing, the
    // upper one loop latency.
    EXPECT_GE(clock.elapsed(), 4500); // Qt's coarse timers may fire 5 % early
    EXPECT_LT(clock.elapsed(), 8000);
    ASSERT_TRUE(waitUntil([] { return linkedUser() == u"user-1"_s; }));
}

TEST_F(ProductAnalyticsTest, NothingIsSentWithoutACaptureAddress)
{
    // An empty address disables both capture and identify.
    configure(QUrl());
    user = u"user-1"_s;
    ProductAnalytics::capture(u"app_opened"_s);
    ProductAnalytics::linkAccount();
    spin(300);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(linkedUser().isEmpty());

    // Configured later, the identify is not stuck as "in flight".
    configure(server.baseUrl());
    // Once configured, the call sends, so the earlier call left nothing marked as pending.
    ProductAnalytics::linkAccount();
    EXPECT_TRUE(waitForRequests(1));
}

TEST(ProductAnalyticsAddress, TheEnvironmentReplacesTheBuiltInAddress)
{
    qputenv("KESTRAVIN_ANALYTICS_URL", "http://127.0.0.1:9");
    // A set variable becomes the capture base as given.
    EXPECT_EQ(ProductAnalytics::configuredCaptureBase(), QUrl(u"http://127.0.0.1:9"_s));
    qunsetenv("KESTRAVIN_ANALYTICS_URL");
    // With the variable unset, the result here is an empty URL.
    EXPECT_EQ(ProductAnalytics::configuredCaptureBase(), QUrl(QString()));
}

} // namespace
} // namespace kestravin
