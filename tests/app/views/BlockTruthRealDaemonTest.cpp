// What the popover and the status icon say about the block against what the
// hosts file holds, through every path that hands the real daemon a schedule:
// the automatic-hours switch, the account's sync, a restart of the daemon and
// a restart of the application. A block in force keeps the schedule it started
// with, and the change follows when it ends.
//
// The daemon runs on a private system-type bus with its clock moved to a
// minute before an hour ends, so that its hours [HH:00, HH+1:00) end during
// the test; the application's clock follows the daemon's.

#include "app/models/TimeCopy.h"
#include "app/services/account/AccountClient.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/DeviceLink.h"
#include "app/services/account/SessionStore.h"
#include "app/shell/MenuBarController.h"
#include "app/views/menubar/FocusStartSection.h"
#include "app/views/menubar/MenuBarPopoverView.h"
#include "app/views/menubar/MenuBlockingPort.h"
#include "contract/HelperConstants.h"

#include "AccountApiDouble.h"
#include "EventLoop.h"
#include "HelperDaemonProcess.h"
#include "HostsFileAgreement.h"
#include "MenuBarFakes.h"
#include "PopoverRig.h"
#include "PrivateBus.h"
#include "PrivateSystemBus.h"
#include "SameRunBound.h"
#include "ServiceRig.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::HelperDaemonProcess;
using test::PrivateBus;
using test::PrivateSystemBus;
using test::readFile;
using test::ServiceRig;
using test::showsText;
using test::waitUntil;

class BlockTruth : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(systemBus.start()) << systemBus.errorString().toStdString();
        ASSERT_TRUE(sessionBus.isRunning()) << sessionBus.error().toStdString();
        QFile hosts(hostsPath());
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write("127.0.0.1 localhost\n");
        hosts.close();
        // 40 s before the end of the current hour, on the daemon's clock.
        const QDateTime real = QDateTime::currentDateTimeUtc();
        const QTime time = real.time();
        hourEnd = QDateTime(real.date(), QTime(time.hour(), 0), QTimeZone::utc()).addSecs(3600);
        offsetMs = real.msecsTo(hourEnd.addSecs(-40));
        hourStart = hourEnd.addSecs(-3600).time().hour();
        startDaemon();
    }

    void TearDown() override
    {
        stopApplication();
        if (daemon) {
            daemon->kill();
        }
    }

    QDateTime daemonNow() const { return QDateTime::currentDateTimeUtc().addMSecs(offsetMs); }

    void startDaemon()
    {
        daemon = std::make_unique<HelperDaemonProcess>(systemBus.address(), hostsPath(), daemonConfigPath());
        daemon->setEnvironmentVariable(u"TZ"_s, u"UTC"_s);
        daemon->setEnvironmentVariable(u"KESTRAVIN_HELPER_CLOCK_OFFSET"_s, QString::number(offsetMs / 1000.0));
        ASSERT_TRUE(daemon->start()) << daemon->errorString().toStdString();
    }

    // The application's services, popover and status icon, as `kestravin`
    // wires them, on the files an earlier run left; its clock starts at
    // `start` (the daemon's now by default).
    void startApplication(std::optional<Configuration> configuration, std::optional<QDateTime> start = std::nullopt)
    {
        ServiceRig::Options options;
        options.daemonBusChosen = true;
        options.busAddress = systemBus.address();
        options.folder = appFolder.path();
        if (configuration) {
            options.configJson = configuration->toJsonBytes();
        }
        options.start = start.value_or(daemonNow());
        rig = std::make_unique<ServiceRig>(options);
        rig->startScheduleManager();
        port = std::make_unique<DesktopMenuBlockingPort>(
            *rig->blocking, *rig->schedule, *rig->config, *rig->installer, bridge);
        MenuBarServices services = test::fakedMenuServices(*port, account, updater, shield, *rig);
        services.timeZone = QTimeZone::utc();
        view = std::make_unique<MenuBarPopoverView>(services);
        view->show();
        ServiceRig* services_ = rig.get();
        MenuBarInputs inputs {
            [services_] { return services_->blocking->isBlocking(); },
            [] { return false; },
            [] { return false; },
            [services_] { return services_->schedule->remainingTime(); },
            [] { return true; },
            [] { return true; },
            [services_] { return services_->installer->isHelperInstalled(); },
        };
        menuBar = std::make_unique<MenuBarController>(sessionBus.connect(u"app"_s), std::move(inputs), rig->time,
            rig->time, [](const QString& text) { return text.size() * 7.0; });
        menuBar->setupMenuBar();
        menuBar->followBlocking(*rig->blocking, *rig->installer);
    }

    void stopApplication()
    {
        menuBar.reset();
        view.reset();
        port.reset();
        link.reset();
        client.reset();
        rig.reset();
    }

    // Runs the application's clock up to the daemon's, firing what fell due.
    void catchUp()
    {
        const qint64 behind = rig->time.now().msecsTo(daemonNow());
        if (behind > 0) {
            rig->time.advance(std::chrono::milliseconds(behind));
        }
    }

    bool sectionPresent() const { return test::hostsSectionPresent(hostsPath()); }
    // Waits, on the real clock, until the daemon's clock has passed `instant`.
    bool daemonPassed(const QDateTime& instant) const
    {
        return waitUntil([&] { return daemonNow() > instant; }, 20000);
    }
    // A focus started from the popover's start section.
    void startFocusFromThePopover(int minutes)
    {
        FocusStartSection* section = view->focusStartSection();
        ASSERT_TRUE(section->isVisibleTo(view.get()));
        Q_EMIT section->startRequested(minutes);
        ASSERT_TRUE(waitUntil([&] { return rig->schedule->manualOverride(); }, 15000));
    }
    bool popoverBlocking() const { return showsText(*view, u"Bloqueando agora"_s); }
    bool popoverFree() const { return showsText(*view, u"Livre agora"_s); }

    // The popover and the icon agree with the hosts file within a second
    // of the file's last change, and go on agreeing for `settle`.
    ::testing::AssertionResult agreesWithHostsFile(const char* step, std::chrono::milliseconds settle = 300ms)
    {
        return test::agreesWithHostsFile(
            step, hostsPath(),
            [this] {
                return test::BlockReading { popoverBlocking(), popoverFree(), menuBar->active() };
            },
            settle, [this] { catchUp(); });
    }

    std::optional<HelperScheduleConfig> daemonSchedule() const
    {
        return HelperScheduleConfig::fromJsonBytes(readFile(daemonConfigPath()));
    }

    // Links the application to the account double, whose settings say
    // automatic hours `enabled` with the same hours as `hourStart`.
    void linkAccount(bool enabled)
    {
        api.snapshot.insert(u"settings"_s,
            QJsonObject {
                { u"onboarded"_s, true },
                { u"enabled"_s, enabled },
                { u"timezone"_s, u"UTC"_s },
                { u"platforms"_s, QJsonArray {} },
                { u"schedule"_s,
                    QJsonArray { QJsonObject { { u"days"_s, QJsonArray { 0, 1, 2, 3, 4, 5, 6 } },
                        { u"start"_s, u"%1:00"_s.arg(hourStart, 2, 10, QLatin1Char('0')) },
                        { u"end"_s,
                            hourStart == 23 ? u"23:59"_s
                                            : u"%1:00"_s.arg(hourStart + 1, 2, 10, QLatin1Char('0')) } } } },
                { u"sites"_s, QJsonArray { u"a.example"_s } },
            });
        store.setStored(DesktopAccountSession::fromJson(api.issueSession())->toJsonBytes());
        client = std::make_unique<AccountClient>(
            AccountEnvironment(api.apiBase(), api.webBase()), store, rig->time, *defaults);
        link = std::make_unique<DeviceLink>(
            *client, rig->time, rig->time, [](const QUrl&) {}, [] { return QString(); });
        ServiceRig* services_ = rig.get();
        rig->account.attach({ client.get(), link.get(), [services_] { return services_->config.get(); },
            [services_] { return services_->blocking.get(); }, [services_] { return services_->schedule.get(); },
            [services_] { return services_->connection.get(); }, &rig->time, &rig->time, [] { return u"UTC"_s; } });
        rig->account.start();
    }

    QString hostsPath() const { return state.filePath(u"hosts"_s); }
    QString daemonConfigPath() const { return state.filePath(u"helper-config.json"_s); }

    QTemporaryDir state;
    QTemporaryDir appFolder;
    PrivateSystemBus systemBus;
    PrivateBus sessionBus { PrivateBus::Type::session };
    qint64 offsetMs = 0;
    int hourStart = 0;
    // The end of the daemon's current hour, on its clock.
    QDateTime hourEnd;
    std::unique_ptr<HelperDaemonProcess> daemon;
    std::unique_ptr<ServiceRig> rig;
    test::FakeBrowser bridge;
    test::FakeMenuAccount account;
    test::FakeUpdater updater;
    test::FakeShield shield;
    std::unique_ptr<DesktopMenuBlockingPort> port;
    std::unique_ptr<MenuBarPopoverView> view;
    std::unique_ptr<MenuBarController> menuBar;
    test::AccountApiDouble api;
    MemorySessionStore store;
    std::unique_ptr<QSettings> defaults
        = std::make_unique<QSettings>(appFolder.filePath(u"defaults.ini"_s), QSettings::IniFormat);
    std::unique_ptr<AccountClient> client;
    std::unique_ptr<DeviceLink> link;
};

TEST_F(BlockTruth, EveryPathThatHandsTheDaemonAScheduleKeepsARunningBlockAndThePopoverTellsTheHostsFile)
{
    // Hours that hold now, switched off: nothing blocks.
    const Configuration hoursOff = ServiceRig::configurationWith({ u"a.example"_s }, false, hourStart, hourStart + 1);
    startApplication(hoursOff);
    ASSERT_TRUE(waitUntil([&] { return rig->installer->isHelperInstalled(); }));
    ASSERT_TRUE(waitUntil([&] {
        catchUp();
        const auto handed = daemonSchedule();
        return handed && handed->sameSchedule(hoursOff.helperScheduleConfig());
    })) << daemon->outputLines().join(u'\n').toStdString()
        << readFile(daemonConfigPath()).toStdString();
    EXPECT_FALSE(sectionPresent());
    EXPECT_TRUE(agreesWithHostsFile("start, hours off"));

    // The automatic-hours switch: nothing runs, so the hours apply at once.
    port->setAutomaticHours(true);
    ASSERT_TRUE(waitUntil([&] {
        catchUp();
        return sectionPresent();
    }));
    EXPECT_TRUE(agreesWithHostsFile("hours switched on"));
    const QString blockEnd = u"Foco até "_s + TimeCopy::untilTime(hourEnd, hourEnd.addSecs(-1), QTimeZone::utc());
    EXPECT_TRUE(showsText(*view, blockEnd));

    // The hours are edited during the block to end later (the last hour of
    // the day has no later end): the daemon keeps the running block's hours,
    // and the popover names the end the daemon enforces, not the edited one.
    if (hourStart < 23) {
        Configuration longer = rig->config->configuration();
        longer.schedule = ServiceRig::configurationWith({}, true, hourStart, 24).schedule;
        rig->config->setConfiguration(longer);
        rig->config->saveConfiguration();
        catchUp();
        rig->time.advance(ScheduleManager::pushDebounce + 100ms);
        EXPECT_TRUE(agreesWithHostsFile("hours edited during the block", 1200ms));
        EXPECT_TRUE(rig->schedule->hasPendingScheduleChanges());
        ASSERT_TRUE(daemonSchedule());
        EXPECT_TRUE(daemonSchedule()->sameSchedule(
            ServiceRig::configurationWith({ u"a.example"_s }, true, hourStart, hourStart + 1).helperScheduleConfig()));
        EXPECT_TRUE(showsText(*view, blockEnd));
        EXPECT_FALSE(showsText(*view, u"Foco até 00:00"_s));
    }

    // Switched off during the block: the block goes on as it is.
    port->setAutomaticHours(false);
    catchUp();
    rig->time.advance(ScheduleManager::pushDebounce + 100ms);
    EXPECT_TRUE(agreesWithHostsFile("hours switched off during the block", 1200ms));
    EXPECT_TRUE(sectionPresent());
    ASSERT_TRUE(daemonSchedule());
    EXPECT_TRUE(daemonSchedule()->enabled);
    EXPECT_TRUE(rig->schedule->hasPendingScheduleChanges());

    // The account's settings, hours off, arrive during the block: they are
    // the application's now, yet the daemon keeps the running block's.
    linkAccount(false);
    ASSERT_TRUE(waitUntil([&] {
        catchUp();
        return rig->account.snapshot().has_value();
    }));
    rig->time.advance(ScheduleManager::pushDebounce + 100ms);
    EXPECT_TRUE(agreesWithHostsFile("account sync during the block", 1200ms));
    EXPECT_TRUE(sectionPresent());
    EXPECT_FALSE(rig->config->configuration().enabled);
    EXPECT_TRUE(daemonSchedule()->enabled);

    // The daemon restarts: it is given back the running block's schedule.
    daemon->kill();
    ASSERT_TRUE(waitUntil([&] { return !rig->installer->isHelperInstalled(); }));
    startDaemon();
    ASSERT_TRUE(waitUntil([&] {
        catchUp();
        return rig->installer->isHelperInstalled();
    }));
    EXPECT_TRUE(agreesWithHostsFile("daemon restarted during the block", 1200ms));
    EXPECT_TRUE(sectionPresent());
    EXPECT_TRUE(daemonSchedule()->enabled);

    // The application restarts: the held-back change is still held back,
    // and the popover says what the file holds from the first answer on:
    // once the blocking service has the daemon's block, so does the popover,
    // without another turn of the event loop.
    stopApplication();
    startApplication(std::nullopt);
    ASSERT_FALSE(rig->config->configuration().enabled);
    ASSERT_TRUE(waitUntil(
        [&] {
            catchUp();
            return rig->blocking->isBlocking();
        },
        test::hangGuardMs));
    EXPECT_TRUE(popoverBlocking()) << "the popover did not follow the daemon's first answer";
    EXPECT_TRUE(agreesWithHostsFile("application restarted during the block", 1500ms));
    EXPECT_TRUE(sectionPresent());
    EXPECT_TRUE(daemonSchedule()->enabled);

    // The hours end: the daemon lifts the block, the popover follows at once,
    // and only then do the held-back hours (off) reach the daemon.
    ASSERT_TRUE(waitUntil(
        [&] {
            catchUp();
            return !sectionPresent();
        },
        80000));
    EXPECT_TRUE(agreesWithHostsFile("hours ended"));
    ASSERT_TRUE(waitUntil([&] {
        catchUp();
        const auto handed = daemonSchedule();
        return handed && !handed->enabled;
    }));
    EXPECT_FALSE(rig->schedule->hasPendingScheduleChanges());
    EXPECT_TRUE(agreesWithHostsFile("held-back hours handed over"));
    EXPECT_FALSE(sectionPresent());
}

// A focus started from the popover outlives a restart of the application:
// the daemon holds its end, and the application that comes back takes the
// session up from it with the same countdown, title and panel end, and
// none of the notices of the hours.
TEST_F(BlockTruth, AFocusFromThePopoverRunsOnAcrossARestartOfTheApplication)
{
    // The application's clock runs 3 min − 10 s behind the daemon's, so a
    // focus of three minutes ends 10 real seconds after it starts.
    const Configuration hoursOff = ServiceRig::configurationWith({ u"a.example"_s }, false, hourStart, hourStart + 1);
    startApplication(hoursOff, daemonNow().addSecs(-(3 * 60 - 10)));
    ASSERT_TRUE(waitUntil([&] { return rig->installer->isHelperInstalled(); }));
    startFocusFromThePopover(3);
    ASSERT_TRUE(waitUntil([&] { return sectionPresent() && popoverBlocking(); }));
    rig->time.advance(20s);
    const QDateTime end = rig->schedule->sessionEndTime();
    const QDateTime lastSeen = rig->time.now();
    const QString remaining = TimeCopy::countdown(lastSeen.secsTo(end));
    ASSERT_EQ(rig->schedule->remainingTime(), remaining);
    ASSERT_TRUE(showsText(*view, remaining + u" restantes"_s));
    // The title follows at its own tick; asked now, it says what it shows.
    menuBar->updateMenuBarTitle();
    ASSERT_EQ(menuBar->title().title(), u" "_s + remaining);
    EXPECT_EQ(rig->notices.titles(), QStringList { u"Foco começou"_s });

    // The application restarts, its clock where it stopped.
    stopApplication();
    startApplication(std::nullopt, lastSeen);
    ASSERT_TRUE(waitUntil([&] { return rig->schedule->manualOverride() && popoverBlocking(); }))
        << daemon->outputLines().join(u'\n').toStdString();
    EXPECT_EQ(rig->schedule->sessionEndTime(), end) << "the end the app-block panel names";
    EXPECT_EQ(rig->schedule->remainingTime(), remaining);
    EXPECT_TRUE(showsText(*view, remaining + u" restantes"_s));
    menuBar->updateMenuBarTitle();
    EXPECT_EQ(menuBar->title().title(), u" "_s + remaining);
    // Past the checks that would have taken the block for the hours' start.
    rig->time.advance(ScheduleManager::checkInterval);
    ASSERT_TRUE(rig->schedule->manualOverride());
    EXPECT_EQ(rig->notices.titles(), QStringList()) << daemon->outputLines().join(u'\n').toStdString();

    // The daemon ends the block by itself; the session ends as it would have
    // without the restart.
    ASSERT_TRUE(waitUntil([&] { return !sectionPresent(); }, 20000));
    rig->time.advance(std::chrono::milliseconds(rig->time.now().msecsTo(end)) + ScheduleManager::sessionTail + 100ms);
    EXPECT_TRUE(waitUntil([&] { return popoverFree(); }));
    EXPECT_FALSE(rig->schedule->manualOverride());
    EXPECT_EQ(menuBar->title().title(), QString());
    rig->time.advance(ScheduleManager::checkInterval);
    EXPECT_EQ(rig->notices.titles(), QStringList { u"Foco concluído"_s });
}

// A focus by hand inside the hours, an edit of the hours that drops the
// running range, and the end of the focus: the block runs on to the range's
// end, and only then does the edit reach the daemon.
TEST_F(BlockTruth, AHeldBackEditOfTheHoursWaitsForTheRangesEndWhenAFocusByHandEnds)
{
    // The application's clock runs 55 s behind the daemon's: a focus of one
    // minute ends 5 real seconds after it starts, some 30 s before the hours.
    const Configuration hours = ServiceRig::configurationWith({ u"a.example"_s }, true, hourStart, hourStart + 1);
    startApplication(hours, daemonNow().addSecs(-55));
    ASSERT_TRUE(waitUntil([&] { return sectionPresent() && popoverBlocking(); }));
    ASSERT_TRUE(waitUntil([&] {
        const auto handed = daemonSchedule();
        return handed && handed->sameSchedule(hours.helperScheduleConfig());
    }));
    // During the hours' block the popover shows the running block, not the
    // start section; its port takes the focus as the start button would.
    port->blockForDuration(1);
    ASSERT_TRUE(waitUntil([&] { return rig->schedule->manualOverride(); }, 15000));
    const QDateTime focusEnd = rig->schedule->sessionEndTime();
    ASSERT_LT(focusEnd, hourEnd) << "the focus must end inside the hours";

    // The hours move to another time of day during the focus.
    const int other = (hourStart + 12) % 24;
    Configuration edited = rig->config->configuration();
    edited.schedule = ServiceRig::configurationWith({}, true, other, other + 1).schedule;
    rig->config->setConfiguration(edited);
    rig->config->saveConfiguration();
    rig->time.advance(ScheduleManager::pushDebounce + 100ms);
    EXPECT_TRUE(rig->schedule->hasPendingScheduleChanges());

    // The focus ends: the daemon lifts its own block, the hours' block stays.
    ASSERT_TRUE(daemonPassed(focusEnd.addSecs(1)));
    rig->time.advance(
        std::chrono::milliseconds(rig->time.now().msecsTo(focusEnd)) + ScheduleManager::sessionTail + 100ms);
    ASSERT_FALSE(rig->schedule->manualOverride());
    ASSERT_LT(daemonNow(), hourEnd.addSecs(-5)) << "too slow to tell";
    EXPECT_TRUE(agreesWithHostsFile("focus by hand ended inside the hours", 1500ms));
    EXPECT_TRUE(sectionPresent());
    EXPECT_TRUE(rig->schedule->hasPendingScheduleChanges());
    ASSERT_TRUE(daemonSchedule());
    EXPECT_TRUE(daemonSchedule()->sameSchedule(hours.helperScheduleConfig()));
    EXPECT_EQ(rig->notices.titles().count(u"Hora de focar"_s), 1) << "only when the hours' block began";

    // The range ends: the block goes, and the edit follows.
    ASSERT_TRUE(waitUntil(
        [&] {
            catchUp();
            return !sectionPresent();
        },
        80000))
        << readFile(daemonConfigPath()).toStdString();
    EXPECT_TRUE(agreesWithHostsFile("hours ended"));
    ASSERT_TRUE(waitUntil([&] {
        catchUp();
        const auto handed = daemonSchedule();
        return handed && handed->sameSchedule(edited.helperScheduleConfig());
    }));
    EXPECT_FALSE(rig->schedule->hasPendingScheduleChanges());
    EXPECT_EQ(rig->notices.titles(),
        (QStringList { u"Hora de focar"_s, u"Foco começou"_s, u"Foco concluído"_s, u"Horário de foco concluído"_s }));
}

} // namespace
} // namespace kestravin
