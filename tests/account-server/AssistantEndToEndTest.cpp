// The assistant's requests end to end: the request service and the account
// service of the application, this project's account server on loopback and
// the real daemon on a private system-type bus with a temporary hosts file.

#include "AccountServerFixture.h"

#include "HelperDaemonProcess.h"
#include "PrivateSystemBus.h"
#include "ServiceRig.h"
#include "TestFiles.h"
#include "ZoneNearNoon.h"

#include "app/models/WeekSchedule.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/services/assistant/DesktopAIService.h"

#include <QElapsedTimer>
#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

// The account server's clock runs this far behind the real one, so that an
// exception of one minute it grants ends a few seconds from now on the real
// clock that the daemon and the application follow.
constexpr qint64 shortGrantLag = 56000;
constexpr qint64 grantLeftMs = 60000 - shortGrantLag;

const QString longReason = u"Preciso conferir a entrega do trabalho de grupo que vence hoje à tarde."_s;

class AssistantEndToEndTest : public AccountServerFixture {
protected:
    void SetUp() override
    {
        AccountServerFixture::SetUp();
        followRealTime();
        ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
        ServiceRig::Options options;
        options.installed = true;
        options.busAddress = bus.address();
        options.configJson = ServiceRig::configurationWith({ u"local.example"_s }, false).toJsonBytes();
        options.start = QDateTime::currentDateTimeUtc();
        options.timeZone = QTimeZone(zone);
        rig = std::make_unique<ServiceRig>(options);
        daemon = std::make_unique<HelperDaemonProcess>(
            bus.address(), rig->hostsPath(), rig->dir.filePath(u"helper-config.json"_s));
        daemon->setEnvironmentVariable(u"TZ"_s, QString::fromLatin1(zone));
        ASSERT_TRUE(daemon->start()) << daemon->errorString().toStdString();
        rig->installer->checkHelperStatus();
        ASSERT_TRUE(rig->waitForInstalledDaemon());
    }

    // Links this computer, gives the account focus hours all day with
    // `sites`, and starts an account focus of an hour. The hours' zone is
    // the application's and the daemon's, and noon there.
    void linkAccount(const QStringList& sites)
    {
        followRealTime();
        session = link();
        BrowserSettings settings;
        settings.onboarded = true;
        settings.enabled = true;
        settings.timezone = QString::fromLatin1(zone);
        settings.schedule = { BrowserScheduleSlot { { 0, 1, 2, 3, 4, 5, 6 }, u"00:00"_s, u"23:59"_s } };
        settings.sites = sites;
        ASSERT_EQ(authed("PUT", u"/api/settings"_s, AccountBodies::settingsUpdate({ settings, 0 })).status, 200);
        ASSERT_EQ(authed("POST", u"/api/focus"_s, AccountBodies::focusStart(60)).status, 200);
        connectApplication();
    }

    // The application's account and request services on the linked session.
    void connectApplication()
    {
        const QString base = u"http://127.0.0.1:%1"_s.arg(port);
        // The account side follows the real clock, as the daemon does: a grant
        // that ended is no longer handed over.
        client = std::make_unique<AccountClient>(
            AccountEnvironment(QUrl(base), QUrl(base + u"/web"_s)), sessions, Clock::system(), defaults);
        deviceLink = std::make_unique<DeviceLink>(
            *client, Clock::system(), rig->time, [](const QUrl&) {}, [] { return QString(); });
        client->setSession(session);
        rig->account.attach({ client.get(), deviceLink.get(), [this] { return rig->config.get(); },
            [this] { return rig->blocking.get(); }, [this] { return rig->schedule.get(); },
            [this] { return rig->connection.get(); }, &Clock::system(), &rig->time,
            [this] { return QString::fromLatin1(zone); } });

        DesktopAIService::Environment environment;
        environment.account = &rig->account;
        environment.configuration = [this] { return rig->config->configuration(); };
        environment.manualOverride = [] { return false; };
        environment.supportsTemporaryAccess = [this] { return rig->installer->supportsTemporaryAccess(); };
        environment.grantScheduledAccess
            = [this](const QString& platform, const QDateTime& expiresAt, const HelperScheduleConfig& expected,
                  HelperConnection::Completion done) {
                  rig->connection->grantScheduledAccess(platform, expiresAt, expected, std::move(done));
              };
        environment.browserSyncEnabled = [] { return false; };
        environment.extensionConnected = [] { return false; };
        environment.openUrl = [](const QUrl&) {};
        environment.clock = &Clock::system();
        environment.scheduler = &Scheduler::system();
        environment.timeZone = [this] { return QTimeZone(zone); };
        environment.defaults = &defaults;
        environment.locale = QLocale(u"pt_BR"_s);
        assistant = std::make_unique<DesktopAIService>(std::move(environment));
    }

    // The first run on a linked computer: the wizard keeps the sites and the
    // hours in the configuration and its finish hands them to the account.
    bool finishFirstRun(const QStringList& sites, const WeekSchedule::Week& week)
    {
        followRealTime();
        session = link();
        connectApplication();
        Configuration configuration = rig->config->configuration();
        configuration.blockedSites = sites;
        configuration.enabled = true;
        rig->config->setConfiguration(configuration);
        rig->config->setWeek(week);
        rig->account.localEditChanged();
        bool done = false;
        rig->account.finishOnboarding([&done] { done = true; });
        return waitUntil([&done] { return done; }, 15000) && sync();
    }

    void followRealTime()
    {
        now = QDateTime::currentMSecsSinceEpoch() - serverLag;
        if (rig)
            rig->time.setNow(QDateTime::currentDateTimeUtc());
    }

    bool sync()
    {
        followRealTime();
        bool done = false;
        rig->account.syncNow([&done] { done = true; });
        return waitUntil([&done] { return done; }, 15000);
    }

    bool hostsHold(const QByteArray& host) const { return readFile(rig->hostsPath()).contains(" " + host); }

    // Asks for one minute of `platform`; returns the milliseconds from the
    // request until `host` left the hosts file, or -1.
    qint64 requestAndTimeFreeing(const QString& platform, const QByteArray& host)
    {
        followRealTime();
        QElapsedTimer elapsed;
        elapsed.start();
        assistant->request(platform, longReason, 1);
        qint64 freedAt = -1;
        waitUntil(
            [&] {
                if (freedAt < 0 && !hostsHold(host))
                    freedAt = elapsed.elapsed();
                return !assistant->busy();
            },
            15000);
        return freedAt;
    }

    qint64 serverLag = shortGrantLag;
    // The zone of the account's hours, the application and the daemon: a
    // whole day of hours holds in it for hours on, wherever the machine's
    // own clock and zone are.
    const QByteArray zone = zoneNearNoonId();
    PrivateSystemBus bus;
    std::unique_ptr<ServiceRig> rig;
    std::unique_ptr<HelperDaemonProcess> daemon;
    MemorySessionStore sessions;
    QTemporaryDir folder;
    QSettings defaults { folder.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    std::unique_ptr<AccountClient> client;
    std::unique_ptr<DeviceLink> deviceLink;
    std::unique_ptr<DesktopAIService> assistant;
};

TEST_F(AssistantEndToEndTest, AllowedTikTokAndSiteAreFreedUntilTheGrantsEnd)
{
    // TikTok blocked as the platform's other host, not as the site root:
    // an allow goes through the daemon's timed platform access.
    linkAccount({ u"example.com"_s, u"www.tiktok.com"_s });
    ASSERT_TRUE(sync());
    ASSERT_TRUE(waitUntil([&] { return hostsHold("example.com") && hostsHold("www.tiktok.com"); }, 15000))
        << readFile(rig->hostsPath()).toStdString();

    const qint64 tiktokFreed = requestAndTimeFreeing(u"tiktok"_s, "www.tiktok.com");
    EXPECT_EQ(assistant->decision(), u"allow"_s) << assistant->message().toStdString();
    EXPECT_TRUE(assistant->message().contains(u" O site inteiro está liberado até "_s))
        << assistant->message().toStdString();
    ASSERT_GE(tiktokFreed, 0) << readFile(rig->hostsPath()).toStdString();
    ASSERT_TRUE(assistant->accessUntil());
    EXPECT_LE(*assistant->accessUntil(), QDateTime::currentDateTimeUtc().addMSecs(grantLeftMs));
    EXPECT_TRUE(hostsHold("example.com"));
    // The daemon blocks TikTok again at the grant's end by itself.
    EXPECT_TRUE(waitUntil([&] { return hostsHold("www.tiktok.com"); }, int(grantLeftMs) + 5000));

    const qint64 siteFreed = requestAndTimeFreeing(u"example.com"_s, "example.com");
    EXPECT_EQ(assistant->decision(), u"allow"_s) << assistant->message().toStdString();
    EXPECT_TRUE(assistant->message().contains(u" example.com está liberado até "_s))
        << assistant->message().toStdString();
    ASSERT_GE(siteFreed, 0);
    EXPECT_TRUE(hostsHold("www.tiktok.com"));
    ASSERT_EQ(rig->account.appliedGrants().size(), 1);
    EXPECT_EQ(rig->account.appliedGrants().first().site, u"example.com"_s);
    // Freed until the grant's end, then blocked again.
    EXPECT_TRUE(waitUntil([&] { return hostsHold("example.com"); }, int(grantLeftMs) + 5000));
}

TEST_F(AssistantEndToEndTest, InsideTheHoursOrlaFreesASiteWithoutAFocusStartedByHand)
{
    // The whole day, every day, as the wizard's hours step keeps it; its
    // last minute is free on every computer, hours away in the test's zone.
    const WeekSchedule::Week allDay(7, QList<MinuteRange> { MinuteRange { 0, 1440 } });
    ASSERT_TRUE(finishFirstRun({ u"example.com"_s }, allDay));
    ASSERT_TRUE(rig->account.snapshot());
    EXPECT_TRUE(rig->account.snapshot()->settings.onboarded);
    const AccountFocus focus = rig->account.snapshot()->focus;
    EXPECT_TRUE(focus.enabled);
    EXPECT_EQ(focus.source, u"schedule"_s);
    ASSERT_TRUE(waitUntil([&] { return hostsHold("example.com"); }, 15000)) << readFile(rig->hostsPath()).toStdString();

    const qint64 freed = requestAndTimeFreeing(u"example.com"_s, "example.com");
    EXPECT_EQ(assistant->decision(), u"allow"_s) << assistant->message().toStdString();
    EXPECT_TRUE(assistant->message().contains(u" example.com está liberado até "_s))
        << assistant->message().toStdString();
    ASSERT_GE(freed, 0) << readFile(rig->hostsPath()).toStdString();
    ASSERT_EQ(rig->account.appliedGrants().size(), 1);
    EXPECT_EQ(rig->account.appliedGrants().first().focusId, focus.id);
    // Blocked again at the grant's end.
    EXPECT_TRUE(waitUntil([&] { return hostsHold("example.com"); }, int(grantLeftMs) + 5000));
}

// From the request to the site's hosts freed, with the account server on
// loopback: the median of several requests, each for another blocked site.
// It prints the figure; the bound is loose because the machine is shared.
TEST_F(AssistantEndToEndTest, TimeFromAllowToTheHostsFreed)
{
    serverLag = 0; // every grant outlasts the run
    QStringList sites;
    for (int i = 1; i <= 7; ++i)
        sites.append(u"site%1.example"_s.arg(i));
    linkAccount(sites);
    ASSERT_TRUE(sync());
    ASSERT_TRUE(waitUntil([&] { return hostsHold("site7.example"); }, 15000));

    std::vector<qint64> times;
    for (const QString& site : sites) {
        const qint64 freed = requestAndTimeFreeing(site, site.toUtf8());
        ASSERT_EQ(assistant->decision(), u"allow"_s) << assistant->message().toStdString();
        ASSERT_GE(freed, 0);
        times.push_back(freed);
    }
    std::sort(times.begin(), times.end());
    const qint64 median = times[times.size() / 2];
    std::cout << "request to hosts freed, ms (sorted):";
    for (const qint64 t : times)
        std::cout << ' ' << t;
    std::cout << "; median " << median << std::endl;
    EXPECT_LT(median, 1500);
}

} // namespace
} // namespace kestravin::test
