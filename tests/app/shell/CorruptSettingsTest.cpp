// The application itself with a settings file it cannot decode and a linked
// account: the file is kept aside byte for byte, the person is told once, and
// the account's sites and hours come back into config.json without the
// defaults ever replacing them on the account. Runs inside run-with-keyring.sh
// (a throw-away home, session bus and keyring).
#include "AccountApiDouble.h"
#include "EventLoop.h"

#include "app/models/BrowserSettings.h"
#include "app/models/Configuration.h"
#include "app/models/DesktopAccountPolicy.h"
#include "app/services/account/AccountEnvironment.h"
#include "app/services/account/SessionStore.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace Qt::StringLiterals;

namespace {

// A notification server of the test's own on the session bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList bodies;

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
        const QVariantMap&, int)
    {
        bodies << body;
        return uint(bodies.size());
    }
    QStringList GetCapabilities() { return { u"body"_s }; }
};

// The week's days and ranges as JSON, without the ranges' generated ids.
QString hoursOf(const Configuration& configuration)
{
    static const QRegularExpression id(uR"("id": "[^"]*",?\s*)"_s);
    Configuration hours;
    hours.schedule = configuration.schedule;
    return QString::fromUtf8(hours.toJsonBytes()).remove(id);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A computer linked to `api` that finished its first run long ago, with a
// notification server of the test's on the session bus.
::testing::AssertionResult linkedAndOnboarded(AccountApiDouble& api, NotificationServer& notifications)
{
    const AccountEnvironment environment(api.apiBase(), api.webBase());
    KeychainSessionStore store(environment.keychainAccount());
    std::optional<std::optional<QString>> saved;
    store.save(*DesktopAccountSession::fromJson(api.issueSession()), [&](auto error) { saved = error; });
    if (!waitUntil([&] { return saved.has_value(); }, 15000) || saved->has_value())
        return ::testing::AssertionFailure()
            << "the keyring kept no session: " << saved.value_or(u"no answer"_s).value_or(QString()).toStdString();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(u"/org/freedesktop/Notifications"_s, &notifications, QDBusConnection::ExportAllSlots)
        || !bus.registerService(u"org.freedesktop.Notifications"_s))
        return ::testing::AssertionFailure() << "no notification server";

    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings(configHome + u"/Kestravin/Kestravin.conf"_s, QSettings::IniFormat)
        .setValue(OnboardingWindowController::onboardingCompletedKey, true);
    return ::testing::AssertionSuccess();
}

// Starts the application itself against `api`, with no daemon.
void startApplication(QProcess& app, const AccountApiDouble& api)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KESTRAVIN_API_URL"_s, api.apiBase().toString());
    env.insert(u"KESTRAVIN_WEB_URL"_s, api.webBase().toString());
    env.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/kestravin-test-bus"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
}

} // namespace

TEST(CorruptSettingsTest, TheAccountsSitesAndHoursComeBackAndStayOnTheAccount)
{
    if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
        GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";

    const QJsonObject accountSettings {
        { u"onboarded"_s, true },
        { u"enabled"_s, true },
        { u"timezone"_s, u"UTC"_s },
        { u"platforms"_s, QJsonArray {} },
        { u"schedule"_s,
            QJsonArray { QJsonObject {
                { u"days"_s, QJsonArray { 1, 3 } }, { u"start"_s, u"07:30"_s }, { u"end"_s, u"11:15"_s } } } },
        { u"sites"_s, QJsonArray { u"account.example"_s } },
    };
    AccountApiDouble api;
    api.snapshot.insert(u"settings"_s, accountSettings);
    api.snapshot.insert(u"revision"_s, 7);
    NotificationServer notifications;
    ASSERT_TRUE(linkedAndOnboarded(api, notifications));

    // This computer's settings file is now cut short.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = dataHome + u"/Kestravin"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray corrupt = "{\n  \"blockedSites\" : [\n    \"account.example\",\n    \"yout\xC3";
    {
        QFile file(folder + u"/config.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(corrupt);
    }

    QProcess app;
    startApplication(app, api);

    // The account's sites and hours are back in config.json.
    const Configuration expected = *DesktopAccountPolicy::configuration(
        *BrowserSettings::fromJson(accountSettings), Configuration::defaultConfig())
                                        .configuration;
    std::optional<Configuration> written;
    const bool restored = waitUntil(
        [&] {
            written = Configuration::fromJsonBytes(readAll(folder + u"/config.json"_s));
            return written && written->blockedSites == expected.blockedSites;
        },
        30000);
    ASSERT_TRUE(restored) << readAll(folder + u"/config.json"_s).toStdString();
    EXPECT_EQ(hoursOf(*written), hoursOf(expected));

    // The undecodable file is kept aside as it was, and named to the person.
    const QStringList aside = QDir(folder).entryList({ u"config.json.corrupt-*"_s }, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    EXPECT_EQ(readAll(folder + u'/' + aside.first()), corrupt);
    ASSERT_TRUE(waitUntil([&] { return !notifications.bodies.isEmpty(); }, 10000));
    EXPECT_EQ(
        notifications.bodies, QStringList { ConfigurationManager::keptAsideNotice(folder + u'/' + aside.first()) });

    // A whole sync period later the account still holds its own settings:
    // nothing was uploaded over them.
    const int downloads = api.count(u"/api/bootstrap"_s);
    ASSERT_TRUE(waitUntil([&] { return api.count(u"/api/bootstrap"_s) > downloads; }, 15000));
    spin(200);
    EXPECT_EQ(api.count(u"/api/settings"_s), 0);
    EXPECT_EQ(api.snapshot.value(u"settings"_s).toObject(), accountSettings);
    EXPECT_EQ(api.snapshot.value(u"revision"_s).toInteger(), 7);
    EXPECT_EQ(Configuration::fromJsonBytes(readAll(folder + u"/config.json"_s))->blockedSites, expected.blockedSites);
    EXPECT_EQ(notifications.bodies.size(), 1) << "said once";

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitCode(), 0);
}

// The application itself with a settings file it cannot read (a folder in
// its place, which no account can read, root included): the person is told
// why and what to do, the file stays as it is, and nothing goes up to the
// account from the defaults that stand in meanwhile.
TEST(CorruptSettingsTest, AnUnreadableFileIsReportedAndNothingIsUploadedFromTheDefaults)
{
    if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
        GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";

    AccountApiDouble api;
    const QJsonObject accountSettings = api.snapshot.value(u"settings"_s).toObject();
    NotificationServer notifications;
    ASSERT_TRUE(linkedAndOnboarded(api, notifications));

    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = dataHome + u"/Kestravin/config.json"_s;
    ASSERT_TRUE(QDir().mkpath(path));

    QProcess app;
    startApplication(app, api);

    ASSERT_TRUE(waitUntil([&] { return !notifications.bodies.isEmpty(); }, 30000));
    EXPECT_EQ(notifications.bodies,
        QStringList { ConfigurationManager::unreadableNotice(path, ConfigurationManager::ReadFailure::folder) });

    // Two downloads later nothing went up, and the folder is still there.
    ASSERT_TRUE(waitUntil([&] { return api.count(u"/api/bootstrap"_s) >= 2; }, 30000));
    spin(200);
    EXPECT_EQ(api.count(u"/api/settings"_s), 0);
    EXPECT_EQ(api.snapshot.value(u"settings"_s).toObject(), accountSettings);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(notifications.bodies.size(), 1) << "said once";

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitCode(), 0);
}

#include "CorruptSettingsTest.moc"
