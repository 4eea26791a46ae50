// The application's own account client and device link against the account
// service: what the client sends is what the service reads, and back.

#include "AccountServerFixture.h"
#include "FakeTime.h"
#include "TestCertificate.h"

#include "app/services/account/DeviceLink.h"

#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSslKey>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

class ClientAgainstServerTest : public AccountServerFixture {
protected:
    void SetUp() override
    {
        AccountServerFixture::SetUp();
        now = time.now().toMSecsSinceEpoch();
        // As scripts/run starts the application: the service's addresses and
        // its setup code in the environment.
        const QString base = u"http://127.0.0.1:%1"_s.arg(port);
        qputenv("KESTRAVIN_API_URL", base.toUtf8());
        qputenv("KESTRAVIN_WEB_URL", (base + u"/web"_s).toUtf8());
        qputenv("KESTRAVIN_ACCOUNT_SETUP_CODE", store.setupCode().toUtf8());
        const AccountEnvironment environment = AccountEnvironment::current();
        for (const char* name : { "KESTRAVIN_API_URL", "KESTRAVIN_WEB_URL", "KESTRAVIN_ACCOUNT_SETUP_CODE" })
            qunsetenv(name);
        client = std::make_unique<AccountClient>(environment, sessions, time, defaults);
        link = std::make_unique<DeviceLink>(
            *client, time, time, [this](const QUrl& url) { opened.append(url); },
            [] { return u"3f2a9c1e-7b7d-4c1a-9d55-0a1b2c3d4e5f"_s; });
    }

    void advance(std::chrono::milliseconds by)
    {
        time.advance(by);
        now = time.now().toMSecsSinceEpoch();
    }

    // Sends a request through the client and waits for its reply.
    AccountReply request(const QString& path, const QByteArray& method, std::optional<QByteArray> body = std::nullopt)
    {
        std::optional<AccountReply> reply;
        client->request(path, method, std::move(body), [&](AccountReply r) { reply = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
        return reply.value_or(AccountReply {});
    }

    // The person opens the page the application opened and confirms there:
    // the application gave the setup code when the link began, so the page
    // that creates the account neither carries it in its address nor asks.
    void linkThroughPage()
    {
        QSignalSpy linked(link.get(), &DeviceLink::linked);
        link->connect();
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() || !link->connecting(); }));
        ASSERT_EQ(opened.size(), 1) << link->message().toStdString();
        EXPECT_FALSE(link->code().isEmpty());

        const QUrl page = opened.first();
        ASSERT_FALSE(store.setupCode().isEmpty());
        EXPECT_FALSE(page.toString().contains(store.setupCode())) << page.toString().toStdString();
        const HttpReply shown = openAsBrowser(*http, page);
        ASSERT_EQ(shown.status, 200);
        EXPECT_TRUE(shown.body.contains(link->code().toUtf8()));
        EXPECT_TRUE(shown.body.contains("Seu nome"));
        EXPECT_FALSE(shown.body.contains("id=\"setup\"")) << shown.body.toStdString();
        const QByteArray form = hiddenFields(shown.body) + "&action=confirm"
            + "&name=Bia&email=ana%40example.com&passphrase=correct%20horse%20battery"
              "&passphrase2=correct%20horse%20battery";
        EXPECT_TRUE(form.contains("&install=3f2a9c1e-")) << form.toStdString();
        ASSERT_EQ(http->send("POST", u"/web/link"_s, form, formHeaders()).status, 200);

        advance(DeviceLink::pollInterval);
        ASSERT_TRUE(waitUntil([&] { return linked.count() == 1 || !link->connecting(); }));
        ASSERT_EQ(linked.count(), 1) << link->message().toStdString();
    }

    // Where the application writes the page file of the first link.
    PrivateRuntimeFolder runtime;
    FakeTime time;
    MemorySessionStore sessions;
    QTemporaryDir folder;
    QSettings defaults { folder.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    QList<QUrl> opened;
    std::unique_ptr<AccountClient> client;
    std::unique_ptr<DeviceLink> link;
};

TEST_F(ClientAgainstServerTest, LinksThroughThePageThenSyncsSavesAndRefreshes)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughPage());
    EXPECT_TRUE(accountPage().body.contains("Computador 3f2a9c1e"));

    AccountFailure failed;
    const auto snapshot = request(u"/api/bootstrap"_s, "GET"_ba).decode<DesktopAccountSnapshot>(failed);
    ASSERT_TRUE(snapshot) << failed.text.toStdString();
    EXPECT_EQ(snapshot->user.name, u"Bia"_s);

    BrowserSettings settings = snapshot->settings;
    settings.onboarded = true;
    settings.sites = QStringList { u"example.com"_s };
    const auto saved = request(u"/api/settings"_s, "PUT"_ba, AccountBodies::settingsUpdate({ settings, 0 }))
                           .decode<SavedSettings>(failed);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->revision, 1);
    const AccountReply stale = request(u"/api/settings"_s, "PUT"_ba, AccountBodies::settingsUpdate({ settings, 0 }));
    ASSERT_TRUE(stale.failure);
    EXPECT_TRUE(stale.failure->isHttp(409));

    // Near the end of the hour the client refreshes first, and goes on.
    advance(std::chrono::minutes(59) + std::chrono::seconds(45));
    const auto later = request(u"/api/bootstrap"_s, "GET"_ba).decode<DesktopAccountSnapshot>(failed);
    ASSERT_TRUE(later) << failed.text.toStdString();
    EXPECT_EQ(later->settings.sites, QStringList { u"example.com"_s });
    EXPECT_GT(client->session()->expiresAt, double(now));
}

// A computer whose TZ is a rule rather than a zone's name still syncs: the
// client leaves the zone out instead of sending what the service refuses.
TEST_F(ClientAgainstServerTest, AComputerWhoseZoneIsARuleStillSyncs)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughPage());
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] { hadTz ? qputenv("TZ", savedTz) : qunsetenv("TZ"); });
    for (const char* zone : { "EST5EDT,M3.2.0,M11.1.0", "<-03>3", "America/Sao_Paulo" }) {
        qputenv("TZ", zone);
        AccountFailure failed;
        const auto snapshot = request(u"/api/bootstrap"_s, "GET"_ba).decode<DesktopAccountSnapshot>(failed);
        EXPECT_TRUE(snapshot) << zone << ": " << failed.text.toStdString();
    }
}

// "Desconectar" on the account page: the computer's next call is refused,
// its refresh too, and the client takes it as signed out.
TEST_F(ClientAgainstServerTest, AComputerDisconnectedOnTheAccountPageIsSignedOut)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughPage());
    const QByteArray cookie = webCookie();
    const HttpReply page = http->send("GET", u"/web"_s, {}, { { "Cookie", cookie } });
    const auto device = QRegularExpression(u"name=\"device\" value=\"(\\d+)\""_s).match(QString::fromUtf8(page.body));
    ASSERT_TRUE(device.hasMatch()) << page.body.toStdString();
    ASSERT_EQ(webPost(u"/web/disconnect"_s, "device=" + device.captured(1).toUtf8(), cookie).status, 200);

    QSignalSpy expired(client.get(), &AccountClient::sessionExpired);
    const AccountReply reply = request(u"/api/bootstrap"_s, "GET"_ba);
    ASSERT_TRUE(reply.failure);
    EXPECT_TRUE(reply.failure->isHttp(401));
    EXPECT_EQ(expired.count(), 1);
    EXPECT_FALSE(client->session().has_value());
}

// The application over HTTPS: a service whose certificate the system does not
// trust is not spoken to; once its authority is among the trusted ones (as
// update-ca-certificates makes it), the link and the sync go
// through.
TEST(ClientOverHttpsTest, LinksAndSyncsOnlyWithACertificateTheSystemTrusts)
{
    QTemporaryDir dir;
    const auto certificate = makeTestCertificate(dir.path());
    if (!certificate)
        GTEST_SKIP() << "no openssl command to make a certificate";
    FakeTime time;
    AccountStore store;
    store.setPassphraseCost(AccountStore::PassphraseCost::least());
    ASSERT_TRUE(store.open(dir.filePath(u"account.sqlite"_s), nullptr));
    AccountServer server(store, [&time] { return time.now().toMSecsSinceEpoch(); });
    QFile key(certificate->keyFile);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(certificate->chain);
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setTransport({ tls, {}, {}, {} });
    ASSERT_TRUE(server.listenOn(QHostAddress::LocalHost, 0));

    const QString base = u"https://127.0.0.1:%1"_s.arg(server.port());
    MemorySessionStore sessions;
    QSettings defaults(dir.filePath(u"defaults.ini"_s), QSettings::IniFormat);
    const AccountEnvironment environment(QUrl(base), QUrl(base + u"/web"_s));
    QList<QUrl> opened;
    const auto opener = [&](const QUrl& url) { opened.append(url); };
    {
        AccountClient untrusting(environment, sessions, time, defaults);
        DeviceLink link(untrusting, time, time, opener, [] { return u"install-1"_s; });
        link.connect();
        ASSERT_TRUE(waitUntil([&] { return !link.connecting(); }));
        EXPECT_TRUE(opened.isEmpty()) << "spoke to a service the system does not trust";
    }

    // As after update-ca-certificates and a new start of the application.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = system;
    trusting.addCaCertificates(certificate->chain);
    QSslConfiguration::setDefaultConfiguration(trusting);
    struct Restore {
        QSslConfiguration configuration;
        ~Restore() { QSslConfiguration::setDefaultConfiguration(configuration); }
    } restore { system };

    AccountClient client(environment, sessions, time, defaults);
    DeviceLink link(client, time, time, opener, [] { return u"install-1"_s; });
    QSignalSpy linked(&link, &DeviceLink::linked);
    link.connect();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() || !link.connecting(); }));
    ASSERT_EQ(opened.size(), 1) << link.message().toStdString();
    // Opened through a page file of the person's own, which sends the browser
    // to the service over https.
    const QUrl page = opened.first();
    ASSERT_TRUE(page.isLocalFile()) << page.toString().toStdString();
    QFile pageFile(page.toLocalFile());
    ASSERT_TRUE(pageFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pageFile.readAll().contains("action=\"" + base.toUtf8() + "/web/link\""));
    const RawHttp browser(server.port(), certificate->chain);
    const HttpReply shown = openAsBrowser(browser, page);
    ASSERT_EQ(shown.status, 200);
    const QString token
        = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(shown.body)).captured(1);
    const QByteArray form = "code=" + link.code().toUtf8() + "&token=" + token.toUtf8() + "&action=confirm"
        + "&name=Ana&email=ana%40example.com&passphrase=correct%20horse%20battery"
          "&passphrase2=correct%20horse%20battery&setup="
        + store.setupCode().toUtf8();
    ASSERT_EQ(browser
                  .send("POST", u"/web/link"_s, form,
                      { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", base.toUtf8() } })
                  .status,
        200);
    time.advance(DeviceLink::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return linked.count() == 1 || !link.connecting(); }));
    ASSERT_EQ(linked.count(), 1) << link.message().toStdString();

    std::optional<AccountReply> reply;
    client.request(u"/api/bootstrap"_s, "GET"_ba, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    AccountFailure failed;
    EXPECT_TRUE(reply->decode<DesktopAccountSnapshot>(failed)) << failed.text.toStdString();
}

} // namespace
} // namespace kestravin::test
