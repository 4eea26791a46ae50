// The application's account client with its session in a real Secret Service
// (gnome-keyring on a private session bus, run-with-keyring.sh) against
// kestravin-account programs over HTTPS: each service's session is its own.

#include "FakeTime.h"
#include "ProgramFixture.h"
#include "TestCertificate.h"

#include "app/services/account/AccountClient.h"
#include "app/services/account/DeviceLink.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

// The account names the keyring holds sessions under, sorted.
QStringList keyringAccounts()
{
    QProcess search;
    search.start(u"secret-tool"_s, { u"search"_s, u"--all"_s, u"server"_s, KeychainSessionStore::service });
    search.waitForFinished(10000);
    QStringList accounts;
    static const QRegularExpression user(u"^attribute\\.user = (.*)$"_s, QRegularExpression::MultilineOption);
    // secret-tool writes the attributes to its standard error.
    const QString found = QString::fromUtf8(search.readAllStandardOutput() + search.readAllStandardError());
    for (auto it = user.globalMatch(found); it.hasNext();)
        accounts.append(it.next().captured(1));
    accounts.sort();
    return accounts;
}

// Every session entry taken out of the keyring, which the tests of this
// program share.
void clearKeyring()
{
    QProcess clear;
    clear.start(u"secret-tool"_s, { u"clear"_s, u"server"_s, KeychainSessionStore::service });
    clear.waitForFinished(10000);
}

// One https account service, and what the application is told about it.
struct Service {
    Service(const QString& data, const TestCertificate& certificate)
        : program(data, { u"--tls-cert"_s, certificate.certificateFile, u"--tls-key"_s, certificate.keyFile }),
          base(u"https://127.0.0.1:%1"_s.arg(program.port)),
          environment(QUrl(base), QUrl(base + u"/web"_s)),
          browser(program.port, certificate.chain)
    {
    }

    Program program;
    QString base;
    AccountEnvironment environment;
    RawHttp browser;
};

class KeyringAgainstServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
            GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";
        clearKeyring();
        certificate = makeTestCertificate(dir.path());
        if (!certificate)
            GTEST_SKIP() << "no openssl command to make a certificate";
        // As after update-ca-certificates: the services' certificate is trusted.
        QSslConfiguration trusting = system;
        trusting.addCaCertificates(certificate->chain);
        QSslConfiguration::setDefaultConfiguration(trusting);
        first = std::make_unique<Service>(dir.filePath(u"first"_s), *certificate);
        second = std::make_unique<Service>(dir.filePath(u"second"_s), *certificate);
        ASSERT_NE(first->program.port, 0) << first->program.output.toStdString();
        ASSERT_NE(second->program.port, 0) << second->program.output.toStdString();
        // Each service's account, made by a first computer.
        for (Service* service : { first.get(), second.get() })
            ASSERT_FALSE(
                sessionThroughPage(service->browser, service->program.setupCode(), service->base.toUtf8()).isEmpty());
    }

    void TearDown() override { QSslConfiguration::setDefaultConfiguration(system); }

    // The store the application builds for `service`.
    static std::unique_ptr<KeychainSessionStore> storeFor(const Service& service)
    {
        return std::make_unique<KeychainSessionStore>(
            service.environment.keychainAccount(), service.environment.formerKeychainAccount());
    }

    // Links through the page the application opens, as the person does, and
    // returns the session the application kept.
    DesktopAccountSession link(Service& service)
    {
        const auto store = storeFor(service);
        AccountClient client(service.environment, *store, time, defaults);
        QList<QUrl> opened;
        DeviceLink link(
            client, time, time, [&](const QUrl& url) { opened.append(url); }, [] { return u"install-1"_s; });
        QSignalSpy linked(&link, &DeviceLink::linked);
        link.connect();
        EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty() || !link.connecting(); }));
        if (opened.size() != 1) {
            ADD_FAILURE() << link.message().toStdString();
            return {};
        }
        const QUrl page = opened.first();
        const HttpReply shown = openAsBrowser(service.browser, page);
        const QString token = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s)
                                  .match(QString::fromUtf8(shown.body))
                                  .captured(1);
        const QByteArray form
            = "code=" + link.code().toUtf8() + "&token=" + token.toUtf8() + "&action=confirm" + personFields;
        EXPECT_EQ(
            service.browser
                .send("POST", u"/web/link"_s, form,
                    { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", service.base.toUtf8() } })
                .status,
            200);
        time.advance(DeviceLink::pollInterval);
        EXPECT_TRUE(waitUntil([&] { return linked.count() == 1 || !link.connecting(); }));
        EXPECT_EQ(linked.count(), 1) << link.message().toStdString();
        return client.session().value_or(DesktopAccountSession {});
    }

    // A new start of the application against `service`: the session it reads
    // from the keyring, and whether the service takes it (the snapshot).
    struct Start {
        std::optional<DesktopAccountSession> session;
        bool synced = false;
    };
    Start startAgainst(const Service& service)
    {
        const auto store = storeFor(service);
        AccountClient client(service.environment, *store, time, defaults);
        bool loaded = false;
        client.loadSession([&] { loaded = true; });
        EXPECT_TRUE(waitUntil([&] { return loaded; }, 15000));
        EXPECT_EQ(client.sessionLookup(), SessionLookup::loaded);
        Start start { client.session() };
        if (!start.session)
            return start;
        std::optional<AccountReply> reply;
        client.request(u"/api/bootstrap"_s, "GET"_ba, std::nullopt, [&](AccountReply r) { reply = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
        AccountFailure failed;
        start.synced = reply && reply->decode<DesktopAccountSnapshot>(failed).has_value();
        return start;
    }

    // Writes `session` as an earlier version did: one entry named
    // "production" for whichever https service it spoke to.
    static void keepAsBefore(const DesktopAccountSession& session)
    {
        KeychainSessionStore before(u"production"_s);
        std::optional<std::optional<QString>> saved;
        before.save(session, [&](std::optional<QString> error) { saved = error; });
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 15000));
        ASSERT_EQ(*saved, std::nullopt);
    }

    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QTemporaryDir dir;
    std::optional<TestCertificate> certificate;
    std::unique_ptr<Service> first;
    std::unique_ptr<Service> second;
    FakeTime time { QDateTime::currentDateTimeUtc() };
    QSettings defaults { dir.filePath(u"defaults.ini"_s), QSettings::IniFormat };
};

// Two services, two links: each later start reads its own service's session
// and the service takes it; the other's tokens never reach it.
TEST_F(KeyringAgainstServerTest, TwoServicesKeepTwoSessionsAndNeitherIsSentToTheOther)
{
    const DesktopAccountSession firstSession = link(*first);
    const DesktopAccountSession secondSession = link(*second);
    ASSERT_FALSE(firstSession.accessToken.isEmpty());
    ASSERT_FALSE(secondSession.accessToken.isEmpty());
    QStringList both { first->environment.keychainAccount(), second->environment.keychainAccount() };
    both.sort();
    EXPECT_EQ(keyringAccounts().join(u' ').toStdString(), both.join(u' ').toStdString());

    const std::pair<Service*, DesktopAccountSession> linked[] { { first.get(), firstSession },
        { second.get(), secondSession } };
    for (const auto& [service, own] : linked) {
        const Start start = startAgainst(*service);
        EXPECT_EQ(start.session, own) << service->base.toStdString();
        EXPECT_TRUE(start.synced) << service->base.toStdString();
    }
}

// The session an earlier version kept as "production" belongs to the service
// the application is pointed at when it first starts after the upgrade: it
// moves there and the old entry is gone, so another service finds nothing.
// An old entry written again later (a downgraded version) is dropped, not
// handed on, once the origin has a session of its own.
TEST_F(KeyringAgainstServerTest, AnOldProductionEntryMovesToItsServiceAndNoFurther)
{
    const QJsonObject issued = sessionThroughPage(first->browser, {}, first->base.toUtf8());
    const auto old = AccountJson::decode<DesktopAccountSession>(QJsonDocument(issued).toJson());
    ASSERT_TRUE(old && !old->accessToken.isEmpty()) << QJsonDocument(issued).toJson().toStdString();
    ASSERT_NO_FATAL_FAILURE(keepAsBefore(*old));
    ASSERT_EQ(keyringAccounts().join(u' ').toStdString(), "production");

    const Start upgraded = startAgainst(*first);
    EXPECT_EQ(upgraded.session, old);
    EXPECT_TRUE(upgraded.synced);
    EXPECT_EQ(keyringAccounts().join(u' ').toStdString(), first->environment.keychainAccount().toStdString());
    EXPECT_EQ(startAgainst(*second).session, std::nullopt);

    const DesktopAccountSession mine = startAgainst(*first).session.value_or(DesktopAccountSession {});
    ASSERT_NO_FATAL_FAILURE(keepAsBefore(*old));
    EXPECT_EQ(startAgainst(*first).session, mine);
    EXPECT_TRUE(waitUntil([&] { return keyringAccounts() == QStringList { first->environment.keychainAccount() }; }))
        << keyringAccounts().join(u' ').toStdString();
    EXPECT_EQ(startAgainst(*second).session, std::nullopt);
}

} // namespace
} // namespace kestravin::test
