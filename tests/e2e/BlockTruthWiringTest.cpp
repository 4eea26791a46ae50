// "Bloqueando agora" as the application itself is wired: the composition root
// that `kestravin` installs first thing (linked in before main), its start-up
// sequence (AppShell over LiveShellServices) with the popover and the status
// icon that sequence builds, the real daemon on a private system-type bus over
// a temporary hosts file, and this project's account service on loopback with
// the session in a private keyring. Each path that hands the daemon a schedule
// is taken in turn: the first-run wizard's finish, the week editor, the
// popover's automatic-hours switch, an edit on the account, a restart of the
// daemon, the end of the hours and a focus started from the popover. After
// each, the popover and the icon say what the hosts file holds, within a
// second of the file's change; a block in force keeps the schedule it started
// with, and the change follows when it ends.
//
// The clocks are the machine's: the hours end at the first full minute far
// enough ahead for the changes made inside them. The zone is one in which it
// is noon as the test starts (the application's, the daemon's and so the
// account's): hours of a whole day, which end at 23:59, hold for the whole
// test at any time of the machine's day. Runs inside
// run-with-keyring.sh (a throw-away home, session bus and keyring); one test
// per process, since the composition root builds each service once.

#include "AccountServerFixture.h"

#include "EventLoop.h"
#include "HelperDaemonProcess.h"
#include "HostsFileAgreement.h"
#include "MenuBarFakes.h"
#include "PrivateSystemBus.h"
#include "SameRunBound.h"
#include "TestFiles.h"
#include "ZoneNearNoon.h"

#include "app/models/AccountJson.h"
#include "app/models/AccountRecords.h"
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "app/services/account/AccountEnvironment.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/SessionStore.h"
#include "app/services/assistant/DesktopAIService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/shell/AppShell.h"
#include "app/shell/LiveShellServices.h"
#include "app/shell/MenuBarController.h"
#include "app/shell/PopoverWindow.h"
#include "app/views/brand/Appearance.h"
#include "app/views/menubar/FocusStartSection.h"
#include "app/views/menubar/FolgaRow.h"
#include "app/views/menubar/MenuBarPopoverView.h"
#include "app/views/menubar/MenuControls.h"
#include "app/views/onboarding/LiveOnboardingServices.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/settings/WeekEditorModel.h"
#include "app/views/settings/WeekScheduleEditor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin::test {
namespace {

// Where the application looks for the daemon's bus.
QString systemBusLink()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/kestravin-test-system-bus"_s;
}

const QString reason = u"Preciso conferir a entrega do trabalho de grupo que vence hoje à tarde."_s;

// Every day from midnight up to `endMinute` of the day.
WeekSchedule::Week hoursUntil(int endMinute)
{
    return WeekSchedule::Week(7, QList<MinuteRange> { MinuteRange { 0, endMinute } });
}

class BlockTruthWiring : public AccountServerFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
            GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";
        AccountServerFixture::SetUp();
        // The account service keeps the machine's time, `serverLag` behind.
        now = QDateTime::currentMSecsSinceEpoch() - serverLag;
        QObject::connect(
            &serverClock, &QTimer::timeout, [this] { now = QDateTime::currentMSecsSinceEpoch() - serverLag; });
        serverClock.start(10);

        // Before any service is built: the daemon's bus behind the address
        // main() named, the account's address, the zone the daemon and the
        // application both read.
        qputenv("TZ", zone);
        ASSERT_TRUE(systemBus.start()) << systemBus.errorString().toStdString();
        QFile::remove(systemBusLink());
        ASSERT_TRUE(QFile::link(systemBus.socketPath(), systemBusLink()));
        const QString base = u"http://127.0.0.1:%1"_s.arg(port);
        qputenv("KESTRAVIN_API_URL", base.toUtf8());
        qputenv("KESTRAVIN_WEB_URL", (base + u"/web"_s).toUtf8());
        qputenv("KESTRAVIN_ANALYTICS_URL", "http://127.0.0.1:9");
        writeFile(hostsPath(), "127.0.0.1 localhost\n");
        startDaemon();
    }

    void TearDown() override
    {
        if (daemon)
            daemon->kill();
    }

    void startDaemon()
    {
        daemon = std::make_unique<HelperDaemonProcess>(systemBus.address(), hostsPath(), daemonConfigPath());
        daemon->setEnvironmentVariable(u"TZ"_s, QString::fromLatin1(zone));
        ASSERT_TRUE(daemon->start()) << daemon->errorString().toStdString();
    }

    void restartDaemon()
    {
        daemon->kill();
        ASSERT_TRUE(waitUntil([] { return !HelperInstaller::shared().isHelperInstalled(); }, 10000));
        startDaemon();
        ASSERT_TRUE(waitUntil([] { return HelperInstaller::shared().isHelperInstalled(); }, 10000));
    }

    // The test's zone's time now.
    QDateTime localNow() const { return QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(zone)); }

    // The first full minute at least `lead` from now, in the test's zone,
    // where it is noon: the same day.
    QDateTime hoursEnd(std::chrono::seconds lead) const
    {
        const QDateTime current = localNow();
        const QTime time = current.time();
        QDateTime end = QDateTime(current.date(), QTime(time.hour(), time.minute()), current.timeZone()).addSecs(60);
        while (current.secsTo(end) < lead.count())
            end = end.addSecs(60);
        return end;
    }

    // A person went through the wizard's account, sites and hours steps, as
    // far as the finish: this computer is linked (its session in the keyring),
    // config.json holds the sites and `week` with the automatic hours still
    // off, and the account has not been through a first run. Then the
    // application starts as `kestravin` does.
    void startApplication(
        const WeekSchedule::Week& week, const QStringList& sites = { u"example.com"_s, u"a.example"_s })
    {
        session = link();
        KeychainSessionStore keyring(AccountEnvironment::current().keychainAccount());
        std::optional<std::optional<QString>> saved;
        keyring.save(session, [&](auto error) { saved = error; });
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 15000));
        ASSERT_FALSE(saved->has_value()) << saved->value().toStdString();

        Configuration configuration = Configuration::defaultConfig();
        configuration.blockedSites = sites;
        configuration.schedule = WeekSchedule::schedule(week);
        configuration.enabled = false;
        writeFile(ConfigurationManager::defaultDataFolder() + u"/config.json"_s, configuration.toJsonBytes());

        shellServices = std::make_unique<LiveShellServices>(QDBusConnection::sessionBus());
        shell = std::make_unique<AppShell>(*shellServices, Scheduler::system());
        shell->start();
        ASSERT_TRUE(waitUntil([] { return HelperInstaller::shared().isHelperInstalled(); }, 15000));
        ASSERT_TRUE(waitUntil([] { return DesktopAccountService::shared().snapshot().has_value(); }, 20000));
        ASSERT_NE(popover(), nullptr);
    }

    // The wizard's last step, on the application's own onboarding services.
    static void finishWizard()
    {
        LiveOnboardingServices services;
        OnboardingModel wizard(services, [] {});
        wizard.finish(false);
    }

    static bool sync()
    {
        bool done = false;
        DesktopAccountService::shared().syncNow([&done] { done = true; });
        return waitUntil([&done] { return done; }, 15000);
    }

    // The account as another computer of it reads it.
    std::optional<DesktopAccountSnapshot> accountSnapshot()
    {
        if (!otherComputer)
            otherComputer = link("Ana+Lima+2");
        return AccountJson::decode<DesktopAccountSnapshot>(
            call("GET", u"/api/bootstrap"_s, {}, otherComputer->accessToken).body);
    }

    // That computer changes the settings; this one hears of it at its next
    // sync, which the test brings forward.
    void editOnAccount(const std::function<void(BrowserSettings&)>& change)
    {
        const auto snapshot = accountSnapshot();
        ASSERT_TRUE(snapshot);
        BrowserSettings settings = snapshot->settings;
        change(settings);
        const HttpReply put = call("PUT", u"/api/settings"_s,
            AccountBodies::settingsUpdate({ settings, snapshot->revision }), otherComputer->accessToken);
        ASSERT_EQ(put.status, 200) << put.body.toStdString();
        ASSERT_TRUE(sync());
    }

    MenuBarPopoverView* popover() const
    {
        return qobject_cast<MenuBarPopoverView*>(shellServices->menuBar()->popover().content());
    }

    BlockReading reading() const
    {
        MenuBarPopoverView* view = popover();
        const bool active = view->model().isActive();
        return { active && showsText(*view, u"Bloqueando agora"_s), !active && showsText(*view, u"Livre agora"_s),
            shellServices->menuBar()->active() };
    }

    ::testing::AssertionResult agrees(const char* step, std::chrono::milliseconds settle = 300ms) const
    {
        return agreesWithHostsFile(
            step, hostsPath(), [this] { return reading(); }, settle);
    }

    // The same block: the same hours and the same sites, in whatever order.
    // The account's sync hands the list back sorted, and on a slow machine
    // that can reach the daemon in the first second of the block, before the
    // application has heard that the block began.
    static bool sameBlock(HelperScheduleConfig one, HelperScheduleConfig other)
    {
        one.blockedSites.sort();
        other.blockedSites.sort();
        return one.sameSchedule(other);
    }

    // A change made while the block is in force: past the schedule manager's
    // one-second gathering of edits, the popover and the icon still agree
    // with the hosts file, which still blocks on the schedule the block
    // started with; the change waits for the block's end.
    void heldBack(const char* step, const HelperScheduleConfig& running) const
    {
        EXPECT_TRUE(agrees(step, ScheduleManager::pushDebounce + 300ms));
        EXPECT_TRUE(sectionPresent()) << step;
        const auto handed = daemonSchedule();
        ASSERT_TRUE(handed) << step;
        EXPECT_TRUE(sameBlock(*handed, running)) << step << ": " << readFile(daemonConfigPath()).toStdString()
                                                 << "\nexpected: " << running.toJsonBytes().toStdString();
        EXPECT_TRUE(ScheduleManager::shared().hasPendingScheduleChanges()) << step;
    }

    // The daemon holds what the application's configuration says.
    bool daemonHoldsTheConfiguration() const
    {
        const auto handed = daemonSchedule();
        return handed && sameBlock(*handed, ConfigurationManager::shared().configuration().helperScheduleConfig());
    }

    bool sectionPresent() const { return hostsSectionPresent(hostsPath()); }
    bool hostsHold(const QByteArray& host) const { return readFile(hostsPath()).contains(" " + host); }
    std::optional<HelperScheduleConfig> daemonSchedule() const
    {
        return HelperScheduleConfig::fromJsonBytes(readFile(daemonConfigPath()));
    }
    QString hostsPath() const { return state.filePath(u"hosts"_s); }
    QString daemonConfigPath() const { return state.filePath(u"helper-config.json"_s); }

    const QByteArray zone = zoneNearNoonId();
    qint64 serverLag = 0;
    QTimer serverClock;
    QTemporaryDir state;
    PrivateSystemBus systemBus;
    std::unique_ptr<HelperDaemonProcess> daemon;
    std::unique_ptr<LiveShellServices> shellServices;
    std::unique_ptr<AppShell> shell;
    std::optional<DesktopAccountSession> otherComputer;
};

TEST_F(BlockTruthWiring, EveryChangeKeepsARunningBlockAndThePopoverAndIconTellTheHostsFile)
{
    const QDateTime end = hoursEnd(40s);
    ASSERT_EQ(end.date(), localNow().date());
    ASSERT_NO_FATAL_FAILURE(startApplication(hoursUntil(end.time().hour() * 60 + end.time().minute())));
    EXPECT_FALSE(sectionPresent());
    EXPECT_TRUE(agrees("started before the finish"));

    // The wizard's finish switches the hours on; they hold now and nothing
    // runs, so the daemon blocks at once. The account's focus follows them.
    finishWizard();
    ASSERT_TRUE(waitUntil([&] { return sectionPresent(); }, 5000)) << readFile(hostsPath()).toStdString();
    EXPECT_TRUE(agrees("wizard finished inside the hours"));
    ASSERT_TRUE(waitUntil([&] { return daemonHoldsTheConfiguration(); }))
        << readFile(daemonConfigPath()).toStdString() << "\n"
        << ConfigurationManager::shared().configuration().helperScheduleConfig().toJsonBytes().toStdString();
    const HelperScheduleConfig running = *daemonSchedule();
    ASSERT_TRUE(sync());
    const AccountFocus focus = DesktopAccountService::shared().snapshot()->focus;
    EXPECT_TRUE(focus.enabled);
    EXPECT_EQ(focus.source, u"schedule"_s);

    // The week editor takes today's hours away.
    WeekScheduleEditor editor(WeekScheduleEditor::Services::shared(), true);
    const int today = localNow().date().dayOfWeek() % 7;
    editor.model().setSelection(BlockRef { today, 0 });
    ASSERT_TRUE(editor.model().deleteSelection());
    heldBack("week editor's edit during the block", running);

    // The popover's automatic-hours switch goes off.
    auto* hoursSwitch = popover()->findChild<MenuSwitch*>();
    ASSERT_NE(hoursSwitch, nullptr);
    hoursSwitch->click();
    heldBack("automatic hours switched off during the block", running);
    EXPECT_FALSE(ConfigurationManager::shared().configuration().enabled);

    // Once the switch has reached the account, another computer adds a site
    // there, the hours still off.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto account = accountSnapshot();
            return account && !account->settings.enabled;
        },
        15000));
    ASSERT_NO_FATAL_FAILURE(editOnAccount([](BrowserSettings& settings) {
        settings.enabled = false;
        settings.sites = settings.sites.value_or(QStringList()) << u"b.example"_s;
    }));
    EXPECT_TRUE(ConfigurationManager::shared().configuration().blockedSites.contains(u"b.example"_s));
    heldBack("account's edit during the block", running);

    // The daemon restarts: it gets the running block's schedule again.
    ASSERT_NO_FATAL_FAILURE(restartDaemon());
    ASSERT_TRUE(waitUntil([&] { return daemonSchedule() && sameBlock(*daemonSchedule(), running); }, 5000));
    heldBack("daemon restarted during the block", running);

    // The hours end: the daemon lifts the block, the popover and the icon
    // follow, and the held-back change (hours off, one more site) goes.
    ASSERT_TRUE(
        waitUntil([&] { return !sectionPresent(); }, int(QDateTime::currentDateTimeUtc().msecsTo(end)) + 10000));
    EXPECT_TRUE(agrees("hours ended"));
    EXPECT_TRUE(waitUntil([&] { return daemonHoldsTheConfiguration(); }));
    EXPECT_FALSE(ScheduleManager::shared().hasPendingScheduleChanges());
    EXPECT_TRUE(agrees("held-back change handed over"));
    EXPECT_FALSE(sectionPresent());

    // A focus started from the popover blocks at once.
    FocusStartSection* focusStart = popover()->focusStartSection();
    ASSERT_NE(focusStart, nullptr);
    focusStart->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sectionPresent(); }, 10000)) << readFile(hostsPath()).toStdString();
    EXPECT_TRUE(agrees("focus started from the popover"));
    EXPECT_TRUE(hostsHold("b.example"));
}

TEST_F(BlockTruthWiring, InsideTheHoursSetByTheFinishOrlaFreesASiteUntilTheGrantEnds)
{
    ASSERT_NO_FATAL_FAILURE(startApplication(hoursUntil(1440)));
    // The baseline: how long this machine, now, takes from a change of the
    // hours (the wizard's) to the daemon's hosts file holding it.
    QElapsedTimer handedOver;
    handedOver.start();
    finishWizard();
    ASSERT_TRUE(waitUntil([&] { return hostsHold("example.com"); }, 5000)) << readFile(hostsPath()).toStdString();
    const qint64 handOverNs = handedOver.nsecsElapsed();
    EXPECT_TRUE(agrees("wizard finished inside the hours"));
    ASSERT_TRUE(sync());
    const AccountFocus focus = DesktopAccountService::shared().snapshot()->focus;
    ASSERT_TRUE(focus.enabled);
    EXPECT_EQ(focus.source, u"schedule"_s);
    EXPECT_FALSE(ScheduleManager::shared().manualOverride());

    // The account service runs 56 s behind while it judges, so that the
    // minute it grants ends 8 s from now on the machine's clock.
    serverLag = 52000;
    DesktopAIService& orla = DesktopAIService::shared();
    orla.request(u"example.com"_s, reason, 1);
    bool freed = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            freed = freed || !hostsHold("example.com");
            return !orla.busy();
        },
        20000));
    serverLag = 0;
    EXPECT_EQ(orla.decision(), u"allow"_s) << orla.message().toStdString();
    EXPECT_TRUE(freed || !hostsHold("example.com")) << readFile(hostsPath()).toStdString();
    EXPECT_TRUE(hostsHold("a.example"));
    ASSERT_EQ(DesktopAccountService::shared().appliedGrants().size(), 1);
    EXPECT_EQ(DesktopAccountService::shared().appliedGrants().first().focusId, focus.id);
    // Blocked again at the grant's end, the block itself never lifted: within
    // the time left to the end (on the machine's clock) and then what a
    // change of the hours took to reach the hosts file (three times it and
    // the scheduler's grain), never less than the 10 s it had before.
    const qint64 untilEndMs = std::max<qint64>(0,
        qint64(DesktopAccountService::shared().appliedGrants().first().expiresAt)
            - QDateTime::currentMSecsSinceEpoch());
    const qint64 boundMs = std::max<qint64>(10000, untilEndMs + test::likeBaselineNs(handOverNs, 3) / 1000000);
    QElapsedTimer blockedAgain;
    blockedAgain.start();
    EXPECT_TRUE(waitUntil([&] { return hostsHold("example.com"); }, int(boundMs)))
        << "not blocked again within " << boundMs << " ms (" << untilEndMs << " ms to the grant's end, a change "
        << "of the hours took " << handOverNs / 1000000 << " ms)\n"
        << readFile(hostsPath()).toStdString();
    std::printf("the grant ended %lld ms from here, blocked again after %lld ms, bound %lld ms\n",
        static_cast<long long>(untilEndMs), static_cast<long long>(blockedAgain.elapsed()),
        static_cast<long long>(boundMs));
    EXPECT_TRUE(agrees("grant ended"));
}

// During a block that holds a change back, Orla's exception for a whole
// platform (TikTok, whose root is not on the list, so not a site grant) is
// stated against the hours the daemon enforces, as grants are, and so the
// daemon applies it.
TEST_F(BlockTruthWiring, DuringABlockThatHoldsAChangeBackOrlaFreesAWholePlatform)
{
    ASSERT_NO_FATAL_FAILURE(startApplication(hoursUntil(1440), { u"www.tiktok.com"_s, u"a.example"_s }));
    finishWizard();
    ASSERT_TRUE(waitUntil([&] { return hostsHold("www.tiktok.com"); }, 5000)) << readFile(hostsPath()).toStdString();
    ASSERT_TRUE(sync());
    ASSERT_TRUE(DesktopAccountService::shared().snapshot()->focus.enabled);
    ASSERT_TRUE(waitUntil([&] { return daemonHoldsTheConfiguration(); }));
    const HelperScheduleConfig running = *daemonSchedule();

    // The hours are edited during the block, still holding now, and reach
    // the account: the change waits for the block's end.
    ConfigurationManager::shared().setWeek(hoursUntil(1430));
    DesktopAccountService::shared().localEditChanged();
    DesktopAccountService::shared().flushSave();
    ASSERT_TRUE(sync());
    heldBack("hours edited during the block", running);
    ASSERT_FALSE(sameBlock(ConfigurationManager::shared().configuration().helperScheduleConfig(), running));

    DesktopAIService& orla = DesktopAIService::shared();
    orla.request(u"tiktok"_s, reason, 5);
    bool freed = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            freed = freed || !hostsHold("www.tiktok.com");
            return !orla.busy();
        },
        20000));
    EXPECT_EQ(orla.decision(), u"allow"_s) << orla.message().toStdString();
    EXPECT_TRUE(orla.accessUntil().has_value()) << orla.message().toStdString();
    EXPECT_TRUE(freed) << readFile(hostsPath()).toStdString();
    EXPECT_TRUE(hostsHold("a.example")) << "the block itself runs on";
    heldBack("platform freed during the block", running);
}

// What holds the block when the person uses a folga.
enum class BlockHeldBy { hours, popoverFocus, accountFocus };

class FolgaAtOnce : public BlockTruthWiring, public ::testing::WithParamInterface<BlockHeldBy> { };

// A folga used from the popover during a block: within a second of the
// account's reply the popover says "Folga em uso" with its countdown and no
// longer offers the folga, and the hosts file lets the sites through; for
// the following seconds neither goes back.
TEST_P(FolgaAtOnce, WithinASecondOfTheReplyThePopoverAndTheHostsFileShowTheFolga)
{
    const BlockHeldBy heldBy = GetParam();
    ASSERT_NO_FATAL_FAILURE(startApplication(heldBy == BlockHeldBy::hours ? hoursUntil(1440) : WeekSchedule::Week(7)));
    finishWizard();
    switch (heldBy) {
    case BlockHeldBy::hours:
        break;
    case BlockHeldBy::popoverFocus:
        ASSERT_NE(popover()->focusStartSection(), nullptr);
        popover()->focusStartSection()->startButton()->click();
        break;
    case BlockHeldBy::accountFocus:
        if (!otherComputer)
            otherComputer = link("Ana+Lima+2");
        ASSERT_EQ(call("POST", u"/api/focus"_s, AccountBodies::focusStart(30), otherComputer->accessToken).status, 200);
        ASSERT_TRUE(sync());
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return hostsHold("example.com"); }, 10000)) << readFile(hostsPath()).toStdString();
    ASSERT_TRUE(agrees("blocking before the folga"));

    // A goal met today earns a folga; the popover offers it.
    const AccountMission goal { u"focus"_s, 60 };
    ASSERT_EQ(call("PUT", u"/api/missions"_s, AccountBodies::missions({ goal }), session.accessToken).status, 200);
    ASSERT_EQ(call("POST", u"/api/folga/earn"_s, AccountBodies::folgaEarn(goal), session.accessToken).status, 200);
    ASSERT_TRUE(sync());
    auto* row = popover()->findChild<FolgaRow*>();
    ASSERT_NE(row, nullptr);
    const auto offered = [&] { return row->isVisibleTo(popover()) && row->useButton()->isEnabled(); };
    ASSERT_TRUE(waitUntil(offered, 5000));

    // The reply: the account's snapshot carries the folga in use.
    QElapsedTimer sinceReply;
    QObject context;
    QObject::connect(&DesktopAccountService::shared(), &DesktopAccountService::snapshotChanged, &context, [&] {
        const auto& snapshot = DesktopAccountService::shared().snapshot();
        if (!sinceReply.isValid() && snapshot && snapshot->folga && snapshot->folga->active)
            sinceReply.start();
    });
    row->useButton()->click();
    ASSERT_TRUE(row->confirmButton()->isVisibleTo(popover()));
    row->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sinceReply.isValid(); }, 10000));

    std::optional<qint64> shownAt;
    std::optional<qint64> freedAt;
    QStringList relapses;
    while (sinceReply.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const qint64 at = sinceReply.elapsed();
        MenuBarPopoverView* view = popover();
        const bool shown = showsText(*view, u"Folga em uso"_s) && showsText(*view, u" de folga"_s)
            && !showsText(*view, u"Bloqueando agora"_s) && !offered();
        const bool freed = !hostsHold("example.com");
        if (shown && !shownAt)
            shownAt = at;
        if (freed && !freedAt)
            freedAt = at;
        if (shownAt && !shown)
            relapses << u"popover at %1 ms"_s.arg(at);
        if (freedAt && !freed)
            relapses << u"hosts file at %1 ms"_s.arg(at);
    }
    ASSERT_TRUE(shownAt) << "the popover never showed the folga";
    ASSERT_TRUE(freedAt) << readFile(hostsPath()).toStdString();
    std::fprintf(stderr, "folga shown by the popover %lld ms, by the hosts file %lld ms after the reply\n",
        static_cast<long long>(*shownAt), static_cast<long long>(*freedAt));
    EXPECT_LE(*shownAt, 1000);
    EXPECT_LE(*freedAt, 1000);
    EXPECT_TRUE(relapses.isEmpty()) << relapses.join(u", "_s).toStdString();
    EXPECT_FALSE(shellServices->menuBar()->active()) << "the icon says the block is lifted";
}

INSTANTIATE_TEST_SUITE_P(BlockTruthWiring, FolgaAtOnce,
    ::testing::Values(BlockHeldBy::hours, BlockHeldBy::popoverFocus, BlockHeldBy::accountFocus),
    [](const ::testing::TestParamInfo<BlockHeldBy>& held) {
        switch (held.param) {
        case BlockHeldBy::hours:
            return std::string("Hours");
        case BlockHeldBy::popoverFocus:
            return std::string("PopoverFocus");
        case BlockHeldBy::accountFocus:
            return std::string("AccountFocus");
        }
        return std::string();
    });

} // namespace
} // namespace kestravin::test

// libdbus reads the buses' addresses once, at the process's first connection
// (the accessibility bridge's, inside QApplication): the daemon's bus is named
// before that, and each test puts its private bus behind the name.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", (u"unix:path="_s + kestravin::test::systemBusLink()).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(u"KestravinTest"_s);
    QApplication::setApplicationName(u"KestravinTest"_s);
    kestravin::Appearance::shared().overrideColorScheme(kestravin::ColorScheme::Light);
    return RUN_ALL_TESTS();
}
