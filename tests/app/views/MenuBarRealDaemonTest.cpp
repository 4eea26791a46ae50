// A focus started from the popover's start button through the real daemon
// binary on a private system-type bus, with temporary hosts and
// configuration files; and the daemon as scripts/run starts it, on the bus
// the application was pointed at, with no installed files at all.

#include "app/models/MenuBarModel.h"
#include "app/models/TimeCopy.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/menubar/FocusStartSection.h"
#include "app/views/menubar/MenuBarPopoverView.h"
#include "app/views/menubar/MenuBlockingPort.h"
#include "app/views/menubar/MenuControls.h"
#include "app/views/settings/SettingsPages.h"
#include "contract/HelperConstants.h"

#include "EventLoop.h"
#include "HelperDaemonProcess.h"
#include "MenuBarFakes.h"
#include "PopoverRig.h"
#include "PrivateSystemBus.h"
#include "ServiceRig.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::HelperDaemonProcess;
using test::PrivateSystemBus;
using test::readFile;
using test::ServiceRig;
using test::showsText;
using test::waitUntil;

TEST(MenuBarRealDaemonTest, TheStartButtonBlocksAndTheDaemonLiftsTheBlockAtItsEnd)
{
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    ServiceRig::Options options;
    options.installed = true;
    options.busAddress = bus.address();
    options.configJson = Configuration({ u"a.example"_s }, Schedule(), false).toJsonBytes();
    // The application's clock runs 25 min − 8 s behind the daemon's, so a
    // focus of 25 minutes ends 8 real seconds after it starts.
    options.start = QDateTime::currentDateTimeUtc().addSecs(-(25 * 60 - 8));
    ServiceRig rig(options);
    HelperDaemonProcess daemon(bus.address(), rig.hostsPath(), rig.dir.filePath(u"helper-config.json"_s));
    ASSERT_TRUE(daemon.start()) << daemon.errorString().toStdString();
    rig.installer->checkHelperStatus();
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    rig.startScheduleManager();

    test::FakeBrowser bridge;
    test::FakeMenuAccount account;
    test::FakeUpdater updater;
    test::FakeShield shield;
    DesktopMenuBlockingPort blocking(*rig.blocking, *rig.schedule, *rig.config, *rig.installer, bridge);
    MenuBarServices services = test::fakedMenuServices(blocking, account, updater, shield, rig);
    services.timeZone = QTimeZone::utc();
    MenuBarPopoverView view(services);
    view.show();

    FocusStartSection* section = view.focusStartSection();
    ASSERT_TRUE(section->isVisibleTo(&view));
    section->chips()->button(0)->click();
    ASSERT_EQ(section->startButton()->accessibleName(), u"Começar foco de 25 min"_s);
    section->startButton()->click();

    ASSERT_TRUE(waitUntil([&] { return rig.blocking->isBlocking(); }, 15000));
    EXPECT_TRUE(readFile(rig.hostsPath()).contains("127.0.0.1 a.example\n::1 a.example"));
    // The daemon's signal may come before the reply that starts the
    // countdown.
    EXPECT_TRUE(waitUntil([&] { return showsText(view, u"Bloqueando agora"_s); }));
    EXPECT_TRUE(waitUntil([&] { return showsText(view, u"25:00 restantes"_s); }));
    EXPECT_FALSE(section->isVisibleTo(&view));

    // The daemon ends the block by itself.
    ASSERT_TRUE(waitUntil(
        [&] { return !readFile(rig.hostsPath()).contains(HelperConstants::blockMarkerStart.toUtf8()); }, 20000));
    // The application's own end of the session finds it lifted.
    rig.time.advance(25min + 5s);
    ASSERT_TRUE(waitUntil([&] { return !rig.blocking->isBlocking(); }));
    rig.time.advance(5s);
    EXPECT_TRUE(waitUntil([&] { return showsText(view, u"Livre agora"_s); }));
    EXPECT_TRUE(section->isVisibleTo(&view));
}

// The application and the daemon follow the system's zone while they run. TZ
// names a link into the zone database, as /etc/localtime is, and moving the
// link is what a change of zone does.
TEST(MenuBarRealDaemonTest, AChangeOfZoneMovesTheHoursWithoutARestart)
{
    const QString zoneinfo = u"/usr/share/zoneinfo/"_s;
    if (!QFileInfo::exists(zoneinfo + u"Asia/Tokyo"_s) || !QFileInfo::exists(zoneinfo + u"America/Sao_Paulo"_s)) {
        GTEST_SKIP() << "the zone database is missing";
    }
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QTemporaryDir zones;
    ASSERT_TRUE(zones.isValid());
    const QString link = zones.filePath(u"localtime"_s);
    ASSERT_TRUE(QFile::link(zoneinfo + u"America/Sao_Paulo"_s, link));
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", QFile::encodeName(link));
    const auto restore = qScopeGuard([&] { hadTz ? qputenv("TZ", savedTz) : qunsetenv("TZ"); });

    // Hours that hold in Tokyo and not in Sao Paulo, twelve hours behind.
    // Both clocks are set to 10:00 in Tokyo, the hours from 10:00 to 12:00:
    // read from the machine's clock, hours ending at Tokyo's midnight would
    // end during the test when it ran in their last minutes.
    const QTimeZone tokyo("Asia/Tokyo");
    const QTimeZone saoPaulo("America/Sao_Paulo");
    const QDateTime realStart = QDateTime::currentDateTimeUtc();
    const QDateTime start(realStart.toTimeZone(tokyo).date(), QTime(10, 0), tokyo);
    const int startHour = 10;
    const int endHour = 12;

    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    ServiceRig::Options options;
    options.installed = true;
    options.busAddress = bus.address();
    options.configJson = ServiceRig::configurationWith({ u"a.example"_s }, true, startHour, endHour).toJsonBytes();
    options.start = start;
    options.timeZone = ZoneSource();
    ServiceRig rig(options);
    const QString daemonConfig = rig.dir.filePath(u"helper-config.json"_s);
    HelperDaemonProcess daemon(bus.address(), rig.hostsPath(), daemonConfig);
    daemon.setEnvironmentVariable(u"TZ"_s, link);
    daemon.setEnvironmentVariable(
        u"KESTRAVIN_HELPER_CLOCK_OFFSET"_s, QString::number(realStart.msecsTo(start) / 1000.0, 'f', 3));
    ASSERT_TRUE(daemon.start()) << daemon.errorString().toStdString();
    rig.installer->checkHelperStatus();
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    ScheduleManager& manager = rig.startScheduleManager();
    rig.time.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(daemonConfig); }));
    ASSERT_TRUE(rig.syncWithDaemon());
    const auto sectionPresent
        = [&] { return readFile(rig.hostsPath()).contains(HelperConstants::blockMarkerStart.toUtf8()); };

    test::FakeBrowser bridge;
    test::FakeMenuAccount account;
    test::FakeUpdater updater;
    test::FakeShield shield;
    DesktopMenuBlockingPort blocking(*rig.blocking, *rig.schedule, *rig.config, *rig.installer, bridge);
    // The system's zone, as the application's.
    const MenuBarServices services = test::fakedMenuServices(blocking, account, updater, shield, rig);
    MenuBarPopoverView view(services);
    view.show();

    const QDateTime localNow = rig.time.now().toTimeZone(saoPaulo);
    const QDate startDay = localNow.time().hour() >= startHour ? localNow.date().addDays(1) : localNow.date();
    const QDateTime nextStart(startDay, QTime(startHour, 0), saoPaulo);
    EXPECT_FALSE(manager.isScheduleActive());
    EXPECT_EQ(manager.nextScheduledEvent(), u"Starts "_s + QLocale::system().toString(nextStart, u"ddd HH:mm"_s));
    EXPECT_TRUE(showsText(view, MenuBarModel::nextFocusLead + TimeCopy::when(nextStart, localNow, saoPaulo)));
    EXPECT_FALSE(rig.config->removalsLocked());
    EXPECT_FALSE(sectionPresent());

    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(zoneinfo + u"Asia/Tokyo"_s, link));
    // The application's next check, a minute on, counts in Tokyo's hours.
    rig.time.advance(ScheduleManager::checkInterval);
    const QString end = u"%1:00"_s.arg(endHour, 2, 10, QLatin1Char('0'));
    EXPECT_TRUE(manager.isScheduleActive());
    EXPECT_EQ(manager.nextScheduledEvent(), u"Ends at "_s + end);
    EXPECT_TRUE(rig.config->removalsLocked());
    // The running daemon's next full check, within half a minute, blocks.
    ASSERT_TRUE(waitUntil(sectionPresent, 40000));
    EXPECT_TRUE(readFile(rig.hostsPath()).contains("127.0.0.1 a.example\n"));
    rig.time.advance(ScheduleManager::checkInterval);
    ASSERT_TRUE(waitUntil([&] { return rig.blocking->isBlocking(); }));
    EXPECT_TRUE(waitUntil([&] { return showsText(view, u"Bloqueando agora"_s); }));
    const QDateTime tokyoNow = rig.time.now().toTimeZone(tokyo);
    const QDateTime blockEnd = QDateTime(tokyoNow.date(), QTime(0, 0), tokyo).addSecs(endHour * 3600);
    EXPECT_TRUE(showsText(view, u"Foco até "_s + TimeCopy::untilTime(blockEnd, tokyoNow, tokyo)));
}

// scripts/run's way: the daemon first, on a private system-type bus with its
// own hosts and configuration files, then the application pointed at that
// bus, with nothing installed on the system.
class DaemonOnTheChosenBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
        QFile hosts(hostsPath());
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write("127.0.0.1 localhost\n::1 localhost\n");
        hosts.close();
        startDaemon();
    }

    void startDaemon()
    {
        daemon = std::make_unique<HelperDaemonProcess>(bus.address(), hostsPath(), daemonConfigPath());
        ASSERT_TRUE(daemon->start()) << daemon->errorString().toStdString();
    }

    void startApplication(const Configuration& configuration)
    {
        ServiceRig::Options options;
        options.daemonBusChosen = true;
        options.busAddress = bus.address();
        options.configJson = configuration.toJsonBytes();
        options.start = QDateTime::currentDateTimeUtc();
        rig = std::make_unique<ServiceRig>(options);
        rig->startScheduleManager();
        port = std::make_unique<DesktopMenuBlockingPort>(
            *rig->blocking, *rig->schedule, *rig->config, *rig->installer, bridge);
        services.blocking = port.get();
        services.account = &account;
        services.updater = &updater;
        services.shield = &shield;
        services.clock = &rig->time;
        services.scheduler = &rig->time;
        services.timeZone = QTimeZone::utc();
        view = std::make_unique<MenuBarPopoverView>(services);
        view->show();
        permissions = std::make_unique<HelperPermissionPage>(*rig->installer, rig->blocking.get());
    }

    QString hostsPath() const { return state.filePath(u"hosts"_s); }
    QString daemonConfigPath() const { return state.filePath(u"helper-config.json"_s); }
    bool sectionPresent() const { return readFile(hostsPath()).contains(HelperConstants::blockMarkerStart.toUtf8()); }
    bool asksForPermission() const { return showsText(*view, u"Falta uma permissão"_s); }

    QTemporaryDir settings;
    QTemporaryDir state;
    PrivateSystemBus bus;
    std::unique_ptr<HelperDaemonProcess> daemon;
    std::unique_ptr<ServiceRig> rig;
    test::FakeBrowser bridge;
    test::FakeMenuAccount account;
    test::FakeUpdater updater;
    test::FakeShield shield;
    std::unique_ptr<DesktopMenuBlockingPort> port;
    MenuBarServices services;
    std::unique_ptr<MenuBarPopoverView> view;
    std::unique_ptr<HelperPermissionPage> permissions;
};

TEST_F(DaemonOnTheChosenBus, HoursActiveNowReachTheHostsFileAndARestartedDaemonGetsThemAgain)
{
    QElapsedTimer started;
    started.start();
    startApplication(ServiceRig::configurationWith({ u"a.example"_s }, true, 0, 24));
    ASSERT_TRUE(waitUntil([&] { return sectionPresent(); }, 2000 - int(started.elapsed())));
    EXPECT_TRUE(rig->installer->isHelperInstalled());
    EXPECT_TRUE(readFile(hostsPath()).contains("127.0.0.1 a.example"));
    EXPECT_FALSE(asksForPermission());
    EXPECT_EQ(permissions->statusText(), u"Ajudante instalado e ativo"_s);

    // Stopped: both the popover and the permission page say so. The popover
    // says what to do where scripts/run keeps the daemon, offers no
    // administrator install, and no longer claims the block that the
    // daemon had reported.
    EXPECT_TRUE(waitUntil([&] { return showsText(*view, u"Bloqueando agora"_s); }));
    daemon->kill();
    ASSERT_TRUE(waitUntil([&] { return !rig->installer->isHelperInstalled(); }));
    EXPECT_EQ(rig->installer->daemonSetup(), DaemonSetup::privateBus);
    EXPECT_TRUE(waitUntil([&] { return showsText(*view, MenuBarModel::privateDaemonSilentText); }));
    EXPECT_FALSE(asksForPermission());
    EXPECT_FALSE(showsText(*view, u"Permitir bloqueio neste computador"_s));
    EXPECT_FALSE(rig->blocking->isBlocking());
    EXPECT_FALSE(showsText(*view, u"Bloqueando agora"_s));
    EXPECT_EQ(permissions->statusText(), u"Ajudante com problema"_s);
    // In the popover's words, not the connection's.
    EXPECT_EQ(permissions->detailText(), MenuBarModel::privateDaemonSilentText);

    // Back, with no schedule of its own: it is handed ours again, long after
    // the installer's own re-checks have run out.
    QFile::remove(daemonConfigPath());
    rig->time.advance(5min);
    startDaemon();
    ASSERT_TRUE(waitUntil([&] { return rig->installer->isHelperInstalled(); }));
    ASSERT_TRUE(waitUntil([&] {
        const auto handed = HelperScheduleConfig::fromJsonBytes(readFile(daemonConfigPath()));
        return handed && handed->sameSchedule(rig->config->configuration().helperScheduleConfig());
    }));
    EXPECT_TRUE(waitUntil([&] { return sectionPresent(); }));
    EXPECT_FALSE(asksForPermission());
    EXPECT_EQ(permissions->statusText(), u"Ajudante instalado e ativo"_s);
}

TEST_F(DaemonOnTheChosenBus, AFocusOf25MinutesFromThePopoverBlocks)
{
    startApplication(Configuration({ u"a.example"_s }, Schedule(), false));
    ASSERT_TRUE(waitUntil([&] { return rig->installer->isHelperInstalled(); }));
    ASSERT_FALSE(asksForPermission());

    FocusStartSection* section = view->focusStartSection();
    ASSERT_TRUE(section->isVisibleTo(view.get()));
    section->chips()->button(0)->click();
    ASSERT_EQ(section->startButton()->accessibleName(), u"Começar foco de 25 min"_s);
    section->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sectionPresent(); }, 15000));
    EXPECT_TRUE(readFile(hostsPath()).contains("127.0.0.1 a.example\n::1 a.example"));
    EXPECT_TRUE(waitUntil([&] { return showsText(*view, u"Bloqueando agora"_s); }));
}

} // namespace
} // namespace kestravin
