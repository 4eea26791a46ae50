// The start-up sequence, the deep link, the reopen and the stop steps, run
// against a recording double of the services so that the order of the calls
// can be read back.
#include "app/shell/AppShell.h"
#include "FakeTime.h"
#include "app/models/OnboardingPolicy.h"
#include "app/models/WeekSchedule.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

// A ShellServices double that logs each action's name in calls, in order. Queries only return the
// bool fields and log nothing, so the order checks see only actions. Tests flip the fields between
// passes to stand for state that changes.
class RecordingServices final : public ShellServices {
public:
    QStringList calls;
    bool onboarded = false;
    // Starts true and setFreshInstall writes it back, so after a first run the field shows whether
    // the shell cleared the fresh-install mark.
    bool fresh = true;
    bool helperInstalled = false;
    // With sessionLookedUp true and session false by default, a shell built on this double sees a
    // finished lookup with no session.
    bool sessionLookedUp = true;
    bool session = false;
    bool snapshot = false;
    bool accountGate = true;
    bool visibleWindows = false;
    bool tray = true;
    // Counted apart from calls, so the total still shows the first run's save after calls.clear()
    // in the second run.
    int saves = 0;
    // Before seeding this holds a.com, a default Schedule, true and a discord app. The first-run
    // test expects the seeded result to replace the sites, hours and enabled flag but keep the
    // discord entry.
    Configuration stored { { u"a.com"_s }, Schedule(), true, { BlockedApp { u"discord"_s, u"Discord"_s } } };
    // Holds the configuration last given to syncScheduleToHelper; nullopt means the daemon was
    // never sent one.
    std::optional<Configuration> synced;

    void becomeAccessory() override { calls << u"becomeAccessory"_s; }
    void becomeNotificationDelegate() override { calls << u"becomeNotificationDelegate"_s; }
    bool onboardingCompleted() override { return onboarded; }
    void requestNotificationPermission() override { calls << u"requestNotificationPermission"_s; }
    void enableLaunchAtLogin() override { calls << u"enableLaunchAtLogin"_s; }
    void createConfigurationManager() override { calls << u"createConfigurationManager"_s; }
    bool isFreshInstall() override { return fresh; }
    void setFreshInstall(bool value) override { fresh = value; }
    Configuration configuration() override { return stored; }
    void setConfiguration(const Configuration& configuration) override { stored = configuration; }
    void saveConfiguration() override
    {
        calls << u"saveConfiguration"_s;
        ++saves;
    }
    void createBlockingService() override { calls << u"createBlockingService"_s; }
    void createScheduleManager() override { calls << u"createScheduleManager"_s; }
    void createHelperInstaller() override { calls << u"createHelperInstaller"_s; }
    void createBrowserBridge() override { calls << u"createBrowserBridge"_s; }
    void startBrowserBridgeMonitoring() override { calls << u"startBrowserBridgeMonitoring"_s; }
    void startBrowserShield() override { calls << u"startBrowserShield"_s; }
    void startAppBlocker() override { calls << u"startAppBlocker"_s; }
    void startAccountService() override { calls << u"startAccountService"_s; }
    void startMissionTracker() override { calls << u"startMissionTracker"_s; }
    void setupMenuBar() override { calls << u"setupMenuBar"_s; }
    void startUpdater() override { calls << u"startUpdater"_s; }
    void checkCurrentStatus() override { calls << u"checkCurrentStatus"_s; }
    void checkAndUpdateBlocking() override { calls << u"checkAndUpdateBlocking"_s; }
    bool isHelperInstalled() override { return helperInstalled; }
    void syncScheduleToHelper(const Configuration& configuration) override
    {
        calls << u"syncScheduleToHelper"_s;
        synced = configuration;
    }
    bool requireAccount() override
    {
        calls << u"requireAccount"_s;
        return accountGate;
    }
    bool accountSessionLookedUp() override { return sessionLookedUp; }
    bool hasAccountSession() override { return session; }
    bool hasAccountSnapshot() override { return snapshot; }
    void linkAnalyticsAccount() override { calls << u"linkAnalyticsAccount"_s; }
    void captureAnalytics(const QString& event) override { calls << u"capture "_s + event; }
    void activateApplication() override { calls << u"activateApplication"_s; }
    void showSettingsWindow() override { calls << u"showSettingsWindow"_s; }
    bool hasVisibleWindows() override { return visibleWindows; }
    // Only when there is no tray does this log its name and report the menu as shown. With a tray
    // it returns false and leaves calls untouched.
    bool showMenuWithoutTray() override
    {
        if (tray) {
            return false;
        }
        calls << u"showMenuWithoutTray"_s;
        return true;
    }
    void stopBrowserShield() override { calls << u"stopBrowserShield"_s; }
    void stopAppBlocker() override { calls << u"stopAppBlocker"_s; }
    void settleAccountBeforeQuit() override { calls << u"settleAccountBeforeQuit"_s; }
};

// The thirteen create and start steps, in the order expected between the configuration save and
// the daemon sync on a first run.
const QStringList servicesInOrder {
    u"createBlockingService"_s,
    u"createScheduleManager"_s,
    u"createHelperInstaller"_s,
    u"createBrowserBridge"_s,
    u"startBrowserBridgeMonitoring"_s,
    u"startBrowserShield"_s,
    u"startAppBlocker"_s,
    u"startAccountService"_s,
    u"startMissionTracker"_s,
    u"setupMenuBar"_s,
    u"startUpdater"_s,
    u"checkCurrentStatus"_s,
    u"checkAndUpdateBlocking"_s,
};

// The helper counts as installed, so the sync to the daemon is expected. Onboarding is not
// completed, so notification permission is not asked for and the configuration is seeded and
// saved.
TEST(AppShellStartup, FirstRunRunsEveryStepInOrderAndSeedsTheConfigurationOnce)
{
    RecordingServices services;
    services.helperInstalled = true;
    test::FakeTime time;
    AppShell shell(services, time);
    shell.start();

    // On a first run no requestNotificationPermission is expected. Because the default double has
    // a finished lookup and no session, app_opened is captured at once, right after
    // linkAnalyticsAccount.
    QStringList expected { u"becomeAccessory"_s, u"becomeNotificationDelegate"_s, u"enableLaunchAtLogin"_s,
        u"createConfigurationManager"_s, u"saveConfiguration"_s };
    expected << servicesInOrder;
    expected << u"syncScheduleToHelper"_s << u"requireAccount"_s << u"linkAnalyticsAccount"_s
             << u"capture app_opened"_s;
    EXPECT_EQ(services.calls, expected);

    // Seeded: the first-run sites, the workday hours, automatic hours off,
    // the apps kept; and the daemon got that configuration though it is off.
    EXPECT_EQ(services.stored.blockedSites, OnboardingPolicy::firstRunSites());
    EXPECT_EQ(WeekSchedule::days(services.stored.schedule),
        OnboardingPolicy::Preset(OnboardingPolicy::Preset::workday).days());
    EXPECT_FALSE(services.stored.enabled);
    ASSERT_EQ(services.stored.blockedApps.size(), 1);
    EXPECT_EQ(services.stored.blockedApps.first().bundleIdentifier, u"discord"_s);
    ASSERT_TRUE(services.synced.has_value());
    EXPECT_EQ(*services.synced, services.stored);
    EXPECT_FALSE(services.fresh);

    // A second run of the sequence in the same process does not seed again.
    services.stored.blockedSites = { u"b.com"_s };
    services.calls.clear();
    // The first run set fresh to false, so this run must neither seed nor save. The edited b.com
    // must survive, and saves must stay at 1.
    shell.start();
    EXPECT_FALSE(services.calls.contains(u"saveConfiguration"_s));
    EXPECT_EQ(services.stored.blockedSites, QStringList { u"b.com"_s });
    EXPECT_EQ(services.saves, 1);
}

TEST(AppShellStartup, OnboardedLaunchAsksForNotificationsAndNeverSeeds)
{
    RecordingServices services;
    services.onboarded = true;
    // Seeding depends on onboarding, not on the fresh-install mark alone. Here fresh stays true
    // and still nothing is saved.
    services.fresh = true; // even with the configuration file missing
    test::FakeTime time;
    AppShell shell(services, time);
    shell.start();

    // Only the first five calls are compared; the rest of the sequence is covered by the first-run
    // test.
    EXPECT_EQ(services.calls.mid(0, 5),
        (QStringList { u"becomeAccessory"_s, u"becomeNotificationDelegate"_s, u"requestNotificationPermission"_s,
            u"enableLaunchAtLogin"_s, u"createConfigurationManager"_s }));
    EXPECT_EQ(services.saves, 0);
    EXPECT_TRUE(services.fresh) << "left untouched when onboarding is completed";
    // helperInstalled keeps its default of false, so no sync is expected.
    EXPECT_FALSE(services.calls.contains(u"syncScheduleToHelper"_s)) << "the daemon is not installed";
}

// The shell checks every 0.5 s and sends app_opened at the first check that finds a snapshot, a
// finished lookup with no session, or the twentieth check. Example: a snapshot at 2.2 s is first
// seen by the check at 2.5 s.
TEST(AppShellStartup, AppOpenedWaitsOnlyForTheFirstSnapshotOfASession)
{
    using std::nullopt;
    struct Case {
        const char* what;
        bool session;
        // nullopt means the snapshot never arrives.
        std::optional<std::chrono::milliseconds> snapshotAfter;
        std::chrono::milliseconds sentAfter;
        // When the keyring answers the session lookup; never while it stays
        // locked.
        std::optional<std::chrono::milliseconds> lookedUpAfter = 0ms;
    };
    // A snapshot at 2900 ms is set after that step's advance, so the check at 3000 ms sees it. At
    // exactly 3000 ms the check would run before the flag is set, and the send would slip to 3500
    // ms.
    const std::vector<Case> cases {
        { "no session: at once", false, nullopt, 0ms },
        { "snapshot already there: at once", true, 0ms, 0ms },
        { "snapshot just before 3 s: at the 3 s pass", true, 2900ms, 3000ms },
        { "snapshot after 2.2 s: at the pass after it", true, 2200ms, 2500ms },
        { "no snapshot: after 20 passes of 0.5 s", true, nullopt, 10000ms },
        { "slow keyring, then a session whose snapshot comes at 2.2 s", true, 2200ms, 2500ms, 1200ms },
        { "slow keyring, then no session: at the pass after its answer", false, nullopt, 1500ms, 1200ms },
        { "locked keyring: after 20 passes, not as a sign-out", false, nullopt, 10000ms, nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingServices services;
        services.onboarded = true;
        // Only an immediate keyring answer counts as looked up at start; otherwise session stays
        // false until the answer arrives.
        services.sessionLookedUp = c.lookedUpAfter == 0ms;
        // Unknown until the keyring answers.
        services.session = services.sessionLookedUp && c.session;
        // A snapshot counts as present at start only for a 0 ms arrival.
        services.snapshot = c.snapshotAfter == 0ms;
        test::FakeTime time;
        AppShell shell(services, time);
        std::optional<std::chrono::milliseconds> sentAt;
        auto elapsed = 0ms;
        // Taken before start so that sentAt measures fake time from launch.
        const QDateTime started = time.now();
        QObject::connect(
            &shell, &AppShell::appOpenedSent, [&] { sentAt = std::chrono::milliseconds(started.msecsTo(time.now())); });
        shell.start();
        // The loop stops after 20 s of fake time so that a shell that never sends still ends the
        // case; the ASSERT below then fails it.
        while (!sentAt && elapsed < 20000ms) {
            // Each advance may fire the shell's timed checks before this pass's flags change,
            // which decides which check first sees the new state.
            time.advance(100ms);
            elapsed += 100ms;
            // From this point the keyring has answered, and session takes the case's real value.
            if (c.lookedUpAfter && elapsed >= *c.lookedUpAfter) {
                services.sessionLookedUp = true;
                services.session = c.session;
            }
            if (c.snapshotAfter && elapsed >= *c.snapshotAfter) {
                services.snapshot = true;
            }
        }
        ASSERT_TRUE(sentAt.has_value());
        EXPECT_EQ(*sentAt, c.sentAfter == 0ms ? 0ms : c.sentAfter);
        EXPECT_EQ(services.calls.count(u"capture app_opened"_s), 1);
        // Checks that linkAnalyticsAccount comes directly before the capture.
        EXPECT_EQ(
            services.calls.indexOf(u"linkAnalyticsAccount"_s) + 1, services.calls.indexOf(u"capture app_opened"_s));
        // Another 20 s must not produce a second app_opened.
        time.advance(20000ms);
        EXPECT_EQ(services.calls.count(u"capture app_opened"_s), 1) << "once per launch";
    }
}

// Only a lower-case kestravin scheme counts, anywhere in the list. The path does not matter. A
// matching link activates the application and asks the gate, and the settings open only when the
// gate passes. Foreign links, an upper-case scheme and an empty list log nothing.
TEST(AppShellLinks, DeepLinkOpensTheSettingsOnlyThroughTheGate)
{
    struct Case {
        QStringList urls;
        bool gate;
        QStringList calls;
    };
    const QStringList opened { u"activateApplication"_s, u"requireAccount"_s, u"showSettingsWindow"_s };
    const QStringList gated { u"activateApplication"_s, u"requireAccount"_s };
    const std::vector<Case> cases {
        { { u"kestravin://any/path?q=1"_s }, true, opened },
        { { u"https://x.com"_s, u"kestravin:settings"_s }, true, opened },
        { { u"kestravin://x"_s }, false, gated },
        { { u"KESTRAVIN://x"_s }, true, {} },
        { { u"mailto:a@b.c"_s }, true, {} },
        { {}, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urls.join(u' ').toStdString());
        RecordingServices services;
        services.accountGate = c.gate;
        test::FakeTime time;
        AppShell shell(services, time);
        shell.openUrls(c.urls);
        EXPECT_EQ(services.calls, c.calls);
    }
}

TEST(AppShellLinks, ReopenShowsTheSettingsOnlyWithoutAVisibleWindow)
{
    struct Case {
        bool gate;
        bool visible;
        bool tray;
        bool showsSettings;
        bool showsMenu;
    };
    // Each case is gate, visible, tray, then whether settings and the trayless menu are expected.
    // The gate must pass for either to show. Without a tray the menu is shown even if no window is
    // visible. With a tray the settings open only when no window is visible.
    for (const Case c : { Case { true, false, true, true, false }, Case { true, true, true, false, false },
             Case { false, false, true, false, false }, Case { true, false, false, false, true },
             Case { true, true, false, false, true }, Case { false, false, false, false, false } }) {
        RecordingServices services;
        services.accountGate = c.gate;
        services.visibleWindows = c.visible;
        services.tray = c.tray;
        test::FakeTime time;
        AppShell shell(services, time);
        shell.reopen();
        // The gate is asked first in every case, before the shell looks at windows or the tray.
        EXPECT_EQ(services.calls.first(), u"requireAccount"_s);
        EXPECT_EQ(services.calls.contains(u"showSettingsWindow"_s), c.showsSettings) << c.gate << c.visible << c.tray;
        EXPECT_EQ(services.calls.contains(u"showMenuWithoutTray"_s), c.showsMenu) << c.gate << c.visible << c.tray;
    }
}

TEST(AppShellLinks, TerminationStopsTheShieldThenTheAppBlockerThenSettlesTheAccount)
{
    RecordingServices services;
    test::FakeTime time;
    AppShell shell(services, time);
    shell.terminate();
    // The stop order checked here is the shield, then the app blocker, then the account.
    EXPECT_EQ(
        services.calls, (QStringList { u"stopBrowserShield"_s, u"stopAppBlocker"_s, u"settleAccountBeforeQuit"_s }));
}

} // namespace
} // namespace kestravin
