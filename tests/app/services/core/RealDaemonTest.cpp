// The blocking services against the real daemon binary on a private
// system-type bus, with temporary hosts and configuration files.

#include "app/platform/linux/FreedesktopNotifications.h"
#include "app/services/core/AppEvents.h"
#include "contract/HelperConstants.h"

#include "EventLoop.h"
#include "HelperDaemonProcess.h"
#include "NotificationServiceDouble.h"
#include "PrivateBus.h"
#include "PrivateSystemBus.h"
#include "ServiceRig.h"
#include "TestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::HelperDaemonProcess;
using test::PrivateSystemBus;
using test::readFile;
using test::ServiceRig;
using test::waitUntil;

// Fixture that runs the services against a real daemon process on a private bus. startRig must
// come first in each test: it starts the bus before the rig, because the rig needs the bus
// address, and starts the daemon after the rig, because the daemon needs the rig's hosts file.
class RealDaemonTest : public ::testing::Test {
protected:
    void startRig(const Configuration& configuration)
    {
        ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
        ServiceRig::Options options;
        options.installed = true;
        options.busAddress = bus.address();
        options.configJson = configuration.toJsonBytes();
        // The application clock starts at the real time because the real daemon ends a focus by
        // the machine's clock. setClockBehind moves it back afterwards when a test needs that.
        options.start = QDateTime::currentDateTimeUtc();
        // Stays null unless a test points it at a notification center before calling startRig.
        options.notifications = notifications;
        rig = std::make_unique<ServiceRig>(options);
        startDaemon();
        // Status is checked only after the daemon is up, so the installer's first answer comes
        // from the running process.
        rig->installer->checkHelperStatus();
        ASSERT_TRUE(rig->waitForInstalledDaemon());
    }

    void startDaemon()
    {
        // Paths are the same on every call, so a daemon started again after kill() finds the same
        // hosts file and schedule file as the first one.
        daemon = std::make_unique<HelperDaemonProcess>(bus.address(), rig->hostsPath(), daemonConfigPath());
        ASSERT_TRUE(daemon->start()) << daemon->errorString().toStdString();
    }

    // Puts the application's clock `behind` the real one, so that a one-minute
    // focus started now ends 60 s - `behind` real seconds from now.
    void setClockBehind(std::chrono::seconds behind)
    {
        // With behind = 52 s, the app clock reads real time minus 52 s. A one-minute focus then
        // ends at app now + 60 s, which is 8 real seconds from now, and the daemon ends it then.
        rig->time.setNow(QDateTime::currentDateTimeUtc().addSecs(-behind.count()));
    }

    QString daemonConfigPath() const { return rig->dir.filePath(u"helper-config.json"_s); }
    // Empty when the daemon has written no schedule that decodes, so callers wait for has_value()
    // before reading through it.
    std::optional<HelperScheduleConfig> daemonSchedule() const
    {
        return HelperScheduleConfig::fromJsonBytes(readFile(daemonConfigPath()));
    }
    // A block counts as in force exactly while the hosts file holds the start marker.
    bool sectionPresent() const
    {
        return readFile(rig->hostsPath()).contains(HelperConstants::blockMarkerStart.toUtf8());
    }
    qint64 daemonPid() const
    {
        // Uses a separate named connection to ask the bus which process owns the daemon's service
        // name. It is dropped right after, so the name is free for the next query.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), u"pid-query"_s);
        const auto pid = connection.interface()->servicePid(HelperConstants::machServiceName);
        QDBusConnection::disconnectFromBus(u"pid-query"_s);
        // Returns -1 when the bus cannot name an owner, and callers assert the value is positive.
        return pid.isValid() ? qint64(pid.value()) : -1;
    }

    // Declared first, so it is destroyed last, after the daemon and the rig that use it.
    PrivateSystemBus bus;
    NotificationCenter* notifications = nullptr;
    std::unique_ptr<ServiceRig> rig;
    std::unique_ptr<HelperDaemonProcess> daemon;
};

TEST_F(RealDaemonTest, AManualFocusRunsAndTheDaemonEndsItOnTime)
{
    startRig(ServiceRig::configurationWith({ u"a.example"_s }, false));
    auto& manager = rig->startScheduleManager();
    int changes = 0;
    // Counts every blocking status change while the rig's blocking service lives.
    QObject::connect(&AppEvents::shared(), &AppEvents::blockingStatusChanged, rig->blocking.get(), [&] { ++changes; });

    setClockBehind(52s);
    const QDateTime realEnd = QDateTime::currentDateTimeUtc().addSecs(8);
    // The clock is 52 s behind, so this one-minute focus ends 8 real seconds from now.
    manager.blockForDuration(1); // ends 8 real seconds from now
    ASSERT_TRUE(waitUntil([&] { return manager.manualOverride(); }, 15000));
    EXPECT_TRUE(rig->blocking->isBlocking());
    EXPECT_EQ(rig->blocking->status(), BlockingStatus::active());
    EXPECT_TRUE(readFile(rig->hostsPath()).contains("127.0.0.1 a.example\n::1 a.example"));
    // The app clock has not moved, so the full minute is still shown.
    EXPECT_EQ(manager.remainingTime(), u"1:00"_s);
    EXPECT_EQ(changes, 1);

    // The daemon lifts the block at its end by itself.
    ASSERT_TRUE(waitUntil([&] { return !sectionPresent(); }, 20000));
    // The daemon's lifting time, measured against the real end. It may come at most 100 ms early
    // or 3 s late.
    const qint64 late = realEnd.msecsTo(QDateTime::currentDateTimeUtc());
    EXPECT_GE(late, -100);
    EXPECT_LE(late, 3000);
    // Moving the app clock past the focus end makes the in-app end run. It asks the daemon and
    // finds the block already lifted.
    rig->time.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return changes == 2; })); // the in-app end found it lifted
    EXPECT_FALSE(rig->blocking->isBlocking());
    // Five seconds after the end, the manual override ends too, which is the third status change.
    rig->time.advance(5s);
    EXPECT_FALSE(manager.manualOverride());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(rig->notices.titles(), (QStringList { u"Foco começou"_s, u"Foco concluído"_s }));
}

TEST_F(RealDaemonTest, AManualFocusSurvivesADaemonRestart)
{
    startRig(ServiceRig::configurationWith({ u"a.example"_s }, false));
    auto& manager = rig->startScheduleManager();
    // 45 s behind, so the one-minute focus ends 15 real seconds from now, which leaves room for
    // the restart.
    setClockBehind(45s);
    manager.blockForDuration(1); // ends 15 real seconds from now
    ASSERT_TRUE(waitUntil([&] { return manager.manualOverride(); }, 15000));
    ASSERT_TRUE(sectionPresent());

    daemon->kill();
    startDaemon();
    // The restarted daemon is asked afresh, and the block must still be reported and kept in the
    // hosts file.
    rig->blocking->checkCurrentStatus();
    test::spin(200);
    EXPECT_TRUE(rig->blocking->isBlocking());
    EXPECT_TRUE(sectionPresent());
    // The restarted daemon still ends the block at the focus's end.
    ASSERT_TRUE(waitUntil([&] { return !sectionPresent(); }, 30000));
}

TEST_F(RealDaemonTest, TheScheduleIsHandedOverAfterEditsAndHeldDuringABlock)
{
    startRig(ServiceRig::configurationWith({ u"a.example"_s }, false, 9, 17));
    auto& manager = rig->startScheduleManager();
    // Moves the app clock past the push debounce so the schedule reaches the daemon.
    rig->time.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return daemonSchedule().has_value(); }));
    EXPECT_TRUE(daemonSchedule()->sameSchedule(rig->config->configuration().helperScheduleConfig()));

    // A focus of one minute that the daemon ends 8 real seconds from now.
    setClockBehind(52s);
    manager.blockForDuration(1);
    ASSERT_TRUE(waitUntil([&] { return manager.manualOverride(); }, 15000));
    const QDateTime end = manager.sessionEndTime();
    // A snapshot of the hours the daemon held before the edit, used to show that the edit waits.
    const auto before = *daemonSchedule();

    // Changed hours wait for the end of the block.
    rig->config->setWeek({ {}, { { 600, 660 } } });
    rig->time.advance(1s);
    test::spin(300);
    // During the block the daemon keeps its old hours.
    EXPECT_EQ(daemonSchedule()->daySchedules, before.daySchedules);

    // The daemon lifts the block at the focus's end and says so: the hours go.
    ASSERT_TRUE(waitUntil([&] { return !sectionPresent(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return daemonSchedule()->daySchedules != before.daySchedules; }));
    EXPECT_TRUE(daemonSchedule()->sameSchedule(rig->config->configuration().helperScheduleConfig()));
    // Moves the app clock to the focus end plus the session tail, which ends the manual override.
    rig->time.advance(std::chrono::milliseconds(rig->time.now().msecsTo(end)) + ScheduleManager::sessionTail);
    EXPECT_FALSE(manager.manualOverride());
}

TEST_F(RealDaemonTest, SitesAddedDuringAFocusStayBlocked)
{
    startRig(ServiceRig::configurationWith({ u"a.example"_s }, false));
    auto& manager = rig->startScheduleManager();
    manager.blockForDuration(30);
    ASSERT_TRUE(waitUntil([&] { return manager.manualOverride(); }, 15000));
    rig->config->addSites({ u"b.example"_s });
    rig->time.advance(1s);
    // The added site reaches the hosts file once the edit's refresh fires.
    ASSERT_TRUE(waitUntil([&] { return readFile(rig->hostsPath()).contains("127.0.0.1 b.example"); }));
    // The daemon's own checks keep it (it polls every second during a focus).
    test::spin(2500);
    EXPECT_TRUE(readFile(rig->hostsPath()).contains("127.0.0.1 b.example"));
    EXPECT_TRUE(readFile(rig->hostsPath()).contains("127.0.0.1 a.example"));
}

TEST_F(RealDaemonTest, SitesAddedDuringAScheduledBlockReachTheDaemonsSchedule)
{
    // Hours from 0 to 24, switched on, so the schedule blocks at any time of day.
    startRig(ServiceRig::configurationWith({ u"a.example"_s }, true, 0, 24)); // hours all day
    rig->startScheduleManager();
    rig->time.advance(1s); // the schedule reaches the daemon, which blocks
    ASSERT_TRUE(waitUntil([&] { return sectionPresent(); }, 15000));
    // The service learns of the daemon's own block only when asked.
    rig->blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return rig->blocking->isBlocking(); }));

    rig->config->addSites({ u"b.example"_s });
    rig->time.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return readFile(rig->hostsPath()).contains("127.0.0.1 b.example"); }));
    // The daemon's own schedule has the site, so its next check keeps it.
    ASSERT_TRUE(waitUntil([&] { return daemonSchedule()->blockedSites.contains(u"b.example"_s); }));
    EXPECT_TRUE(daemonSchedule()->sameSchedule(rig->config->configuration().helperScheduleConfig()));
}

TEST_F(RealDaemonTest, TimeOutMissingDaemonAndOtherVersionGiveTheirMessages)
{
    startRig(ServiceRig::configurationWith({ u"a.example"_s }, false));
    HelperConnection& client = *rig->connection;

    // A daemon that hangs.
    const qint64 pid = daemonPid();
    ASSERT_GT(pid, 0);
    // SIGSTOP freezes the daemon, so the call below gets no reply at all.
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    std::optional<std::pair<bool, QString>> hung;
    client.activateBlocking({ u"a.example"_s }, [&](bool ok, QString text) { hung = std::make_pair(ok, text); });
    // Lets the call go out before the app clock jumps 10 s and the call times out.
    test::spin(100);
    rig->time.advance(10s);
    ASSERT_TRUE(hung.has_value());
    EXPECT_EQ(*hung, std::make_pair(false, u"O ajudante de bloqueio não respondeu."_s));
    ::kill(pid_t(pid), SIGCONT);

    // No daemon at all.
    daemon->kill();
    std::optional<std::pair<bool, QString>> missing;
    client.activateBlocking({ u"a.example"_s }, [&](bool ok, QString text) { missing = std::make_pair(ok, text); });
    ASSERT_TRUE(waitUntil([&] { return missing.has_value(); }));
    EXPECT_FALSE(missing->first);
    // With no daemon, the message starts with the same sentence as a hang, followed by a detail.
    EXPECT_TRUE(missing->second.startsWith(u"O ajudante de bloqueio não respondeu. "_s))
        << missing->second.toStdString();
    rig->installer->checkHelperStatus();
    ASSERT_TRUE(waitUntil([&] { return !rig->installer->isHelperInstalled(); }));
    EXPECT_TRUE(rig->installer->installationError().startsWith(u"O ajudante de bloqueio não respondeu. "_s));

    // A daemon of another version.
    test::FakeHelperDaemon older(bus.address());
    ASSERT_TRUE(older.isRegistered());
    older.setVersion(u"1.6.9"_s);
    rig->installer->checkHelperStatus();
    ASSERT_TRUE(waitUntil([&] {
        return rig->installer->installationError() == u"Helper version mismatch: installed=1.6.9, expected=1.7.0"_s;
    }));
    EXPECT_FALSE(rig->installer->isHelperInstalled());
    std::optional<QString> gated;
    client.setSiteAccess({}, HelperScheduleConfig(), [&](bool, QString text) { gated = text; });
    ASSERT_TRUE(waitUntil([&] { return gated.has_value(); }));
    EXPECT_EQ(*gated, u"Atualize o helper do Kestravin."_s);
    // The refusal happens in the application, so the fake never sees the call.
    EXPECT_EQ(older.count(u"setSiteAccess"_s), 0);
}

// org.freedesktop.Notifications on a private session bus, recording Notify.
TEST_F(RealDaemonTest, NoticesGoToTheDesktopNotificationService)
{
    test::PrivateBus session(test::PrivateBus::Type::session);
    ASSERT_TRUE(session.isRunning());
    QDBusConnection appSession = QDBusConnection::connectToBus(session.address(), u"app-session"_s);
    FreedesktopNotifications desktop(appSession);
    // No notification service is on the private session bus yet, so the status is denied.
    EXPECT_EQ(desktop.authorizationStatus(), NotificationCenter::Authorization::denied);

    test::NotificationServiceDouble service(session.address());
    // Once the double registers, the same object reports authorized.
    EXPECT_EQ(desktop.authorizationStatus(), NotificationCenter::Authorization::authorized);
    // Set before startRig so the rig posts its notices through the desktop service.
    notifications = &desktop;
    startRig(ServiceRig::configurationWith({ u"a.example"_s }, false));
    auto& manager = rig->startScheduleManager();
    manager.blockForDuration(25);
    ASSERT_TRUE(waitUntil([&] { return service.notices().size() == 1; }, 15000));
    const auto notice = service.notices().first();
    EXPECT_EQ(notice.appName, u"Kestravin"_s);
    EXPECT_EQ(notice.summary, u"Foco começou"_s);
    EXPECT_EQ(notice.body, u"Os sites e apps escolhidos ficam para depois por 25 min."_s);
    EXPECT_EQ(notice.hints.value(u"sound-name"_s).toString(), u"message-new-instant"_s);
    // The rig is destroyed first because it uses `desktop`. The named session connection is
    // dropped after it.
    rig.reset(); // before the notification center it uses
    QDBusConnection::disconnectFromBus(u"app-session"_s);
}

} // namespace
} // namespace kestravin
