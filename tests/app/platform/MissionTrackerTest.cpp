// The mission tracker: on a real X server for the app in front and the
// screensaver's idle time, and on a scripted desktop for the claims; time is
// virtual throughout.
#include "app/services/account/MissionTracker.h"
#include "FakeTime.h"
#include "app/platform/linux/x11/X11ActivityProbe.h"
#include "app/platform/linux/x11/X11Workspace.h"
#include "app/services/account/DesktopAccountService.h"
#include "support/EventLoop.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using kestravin::test::FakeTime;
using kestravin::test::writeDesktopEntry;
using kestravin::test::XDisplay;
using kestravin::test::XTestClients;

namespace kestravin {
namespace {

// Creates one QGuiApplication only if none exists yet, and never deletes it; argc and argv are
// static because Qt keeps references to them for as long as the application lives.
void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "mission_tracker_tests";
        static char* argv[] = { name, nullptr };
        new QGuiApplication(argc, argv);
    }
}

// Builds a snapshot for user u1 with a 15-minute folga; `earned` lists mission ids already earned
// today, so passing "app" marks the app mission as done.
DesktopAccountSnapshot withGoals(QList<AccountMission> missions, QStringList earned = {})
{
    AccountFolga folga;
    folga.minutes = 15;
    folga.earnedToday = std::move(earned);
    DesktopAccountSnapshot snapshot({}, folga);
    snapshot.user.id = u"u1"_s;
    snapshot.missions = std::move(missions);
    return snapshot;
}

// Tells the X server to start or stop its screen saver.
void forceScreenSaver(const QString& display, bool on)
{
    // Each call opens its own connection; the checked request plus xcb_request_check waits until
    // the server has handled it, so the saver's state has changed before this returns.
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    xcb_request_check(
        connection, xcb_force_screen_saver_checked(connection, on ? XCB_SCREEN_SAVER_ACTIVE : XCB_SCREEN_SAVER_RESET));
    xcb_disconnect(connection);
}

// A real X display provides the front app and idle time, and FakeTime drives the tracker. Because
// `time` is passed as two of the Environment's pointers, each advance() runs the tracker's tick
// itself.
class MissionTrackerX11Test : public ::testing::Test {
protected:
    XDisplay display;
    QTemporaryDir data;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<X11ActivityProbe> probe;
    XTestClients clients;
    FakeTime time { QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc()) };
    DesktopAccountService account;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<MissionTracker> tracker;

    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(display.start(&error)) << error.toStdString();
        const QString apps = data.filePath(u"applications"_s);
        QDir().mkpath(apps);
        // StartupWMClass ties a window class to its entry: a client launched with class
        // ReaderWindow is reported as org.example.Reader.
        ASSERT_TRUE(writeDesktopEntry(apps, u"org.example.Reader"_s, u"Name=Leitor\nStartupWMClass=ReaderWindow\n"_s));
        ASSERT_TRUE(writeDesktopEntry(apps, u"org.example.Chat"_s, u"Name=Bate-papo\nStartupWMClass=ChatWindow\n"_s));
        workspace
            = std::make_unique<X11Workspace>(DesktopEntryIndex({ apps }), X11Workspace::Options { display.name(), {} });
        ASSERT_TRUE(workspace->isAvailable()) << workspace->unavailableReason().toStdString();
        probe = std::make_unique<X11ActivityProbe>(*workspace, display.name());
        settings = std::make_unique<QSettings>(data.filePath(u"defaults.ini"_s), QSettings::IniFormat);
        // A target of 20 is more than this test ever reaches, so no claim is made here.
        account.setSnapshot(withGoals({ { u"app"_s, 20 } }));
        tracker = std::make_unique<MissionTracker>(
            MissionTracker::Environment { &account, probe.get(), &time, &time, settings.get(), QTimeZone::utc(), {} });
        // This id differs in case from the one the probe reports; the counts below expect the
        // tracker to treat them as the same app.
        tracker->setAppIDs({ u"org.example.reader"_s });
        tracker->start();
    }

    void TearDown() override
    {
        // The tracker goes first so that no tick can read a probe or workspace that has already
        // been destroyed.
        tracker.reset();
        clients.clear();
        probe.reset();
        workspace.reset();
    }

    bool inFront(const QString& id)
    {
        // Focus reaches the workspace asynchronously from the X server, so this polls for up to 15
        // s.
        return kestravin::test::waitUntil([&] { return probe->frontmostAppID() == id; }, 15000);
    }
};

} // namespace

TEST_F(MissionTrackerX11Test, CountsTicksWithAChosenAppInFrontAndNothingForAnotherOrWhenIdle)
{
    clients.launch(display.name(), { u"--class"_s, u"reader,ReaderWindow"_s });
    ASSERT_TRUE(inFront(u"org.example.Reader"_s));
    ASSERT_TRUE(probe->idleTime().has_value()); // the screensaver extension answers
    // Each tick with the chosen app in front adds 10 seconds, so three ticks give the 30 checked
    // below.
    for (int i = 0; i < 3; ++i) {
        time.advance(MissionTracker::tickInterval);
    }
    EXPECT_EQ(tracker->timeLog().seconds, 30);
    EXPECT_EQ(tracker->timeLog().day, u"2026-03-02"_s);

    clients.launch(display.name(), { u"--class"_s, u"chat,ChatWindow"_s });
    ASSERT_TRUE(inFront(u"org.example.Chat"_s));
    // Chat is not among the chosen ids, so these two ticks add nothing.
    time.advance(MissionTracker::tickInterval);
    time.advance(MissionTracker::tickInterval);
    EXPECT_EQ(tracker->timeLog().seconds, 30);

    // Back to the reader, but the screen saver runs: nobody is there.
    workspace->activate(workspace->runningApplications().first());
    ASSERT_TRUE(inFront(u"org.example.Reader"_s));
    forceScreenSaver(display.name(), true);
    ASSERT_TRUE(kestravin::test::waitUntil([&] { return probe->idleTime() >= MissionTracker::idleAfter; }));
    time.advance(MissionTracker::tickInterval);
    EXPECT_EQ(tracker->timeLog().seconds, 30);
    forceScreenSaver(display.name(), false);
    ASSERT_TRUE(kestravin::test::waitUntil([&] { return probe->idleTime() < MissionTracker::idleAfter; }));
    time.advance(MissionTracker::tickInterval);
    // The saver is reset, so the idle time is below the threshold again: 30 + 10 = 40.
    EXPECT_EQ(tracker->timeLog().seconds, 40);
    EXPECT_EQ(settings->value(MissionTracker::appIDsKey).toStringList(), QStringList { u"org.example.reader"_s });
}

namespace {

// A desktop whose front app and idle time the test sets.
struct ScriptedDesktop final : ActivityProbe {
    // A value of nullopt means no app is in front.
    std::optional<QString> front;
    std::chrono::milliseconds idle { 0 };
    std::optional<QString> frontmostAppID() const override { return front; }
    std::optional<std::chrono::milliseconds> idleTime() const override { return idle; }
};

} // namespace

TEST(MissionTrackerTest, AReachedTargetIsClaimedOnceAndADayStartsAtZero)
{
    QTemporaryDir dir;
    // The clock starts ten minutes before midnight, so the jumps later in the test cross into the
    // next day.
    FakeTime time { QDateTime(QDate(2026, 3, 2), QTime(23, 50), QTimeZone::utc()) };
    DesktopAccountService account;
    account.setSnapshot(withGoals({ { u"app"_s, 1 }, { u"steps"_s, 4000 } }));
    QSettings settings(dir.filePath(u"defaults.ini"_s), QSettings::IniFormat);
    ScriptedDesktop desktop;
    desktop.front = u"org.example.Reader"_s;
    QList<AccountMission> claims;
    QList<std::function<void(std::optional<AccountFailure>)>> replies;
    // Each claim and its reply callback are kept, so the test decides when and how every claim is
    // answered.
    MissionTracker tracker({ &account, &desktop, &time, &time, &settings, QTimeZone::utc(),
        [&](const AccountMission& mission, std::function<void(std::optional<AccountFailure>)> done) {
            claims << mission;
            replies << std::move(done);
        } });
    tracker.setAppIDs({ u"org.example.reader"_s });
    tracker.start();

    // Five ticks give 50 seconds, which is still under the one-minute target. The steps mission is
    // not measured on this desktop.
    for (int i = 0; i < 5; ++i) {
        time.advance(MissionTracker::tickInterval);
    }
    EXPECT_TRUE(claims.isEmpty());
    ASSERT_EQ(tracker.lines().size(), 2);
    EXPECT_EQ(tracker.lines()[0].status(), u"0 min de 1 min"_s);
    EXPECT_EQ(tracker.lines()[1].status(), u"Medido pelo iPhone"_s);

    // The sixth tick brings the total to 60 seconds, which meets the one-minute target.
    time.advance(MissionTracker::tickInterval); // one minute in front
    ASSERT_EQ(claims.size(), 1);
    EXPECT_EQ(claims[0], (AccountMission { u"app"_s, 1 }));
    for (int i = 0; i < 3; ++i) {
        time.advance(MissionTracker::tickInterval);
    }
    EXPECT_EQ(claims.size(), 1); // still in flight: not asked again
    // The claim fails as unavailable, which clears the in-flight state, so the next tick asks
    // again.
    replies[0](AccountFailure::accessError(DesktopAccessError::unavailable));
    time.advance(MissionTracker::tickInterval);
    ASSERT_EQ(claims.size(), 2); // a failed claim is tried again
    replies[1](std::nullopt);
    // Once the snapshot lists "app" as earned, the target is no longer claimed.
    account.setSnapshot(withGoals({ { u"app"_s, 1 }, { u"steps"_s, 4000 } }, { u"app"_s }));
    time.advance(MissionTracker::tickInterval);
    EXPECT_EQ(claims.size(), 2);
    EXPECT_EQ(tracker.lines()[0].status(), u"Folga ganha"_s);

    // Idle for two minutes: nothing is added. A machine that slept an hour
    // adds one tick at most. The log is kept in the settings.
    const double seconds = tracker.timeLog().seconds;
    // An idle time exactly equal to idleAfter already counts as idle.
    desktop.idle = MissionTracker::idleAfter;
    time.advance(MissionTracker::tickInterval);
    EXPECT_EQ(tracker.timeLog().seconds, seconds);
    desktop.idle = 0ms;
    // Sixty seconds pass between ticks, yet only 10 are added.
    time.setNow(time.now().addSecs(60)); // still 2026-03-02 by a few seconds
    tracker.tick();
    EXPECT_EQ(tracker.timeLog().seconds, seconds + 10);
    EXPECT_TRUE(settings.value(MissionTracker::timeLogKey).toString().contains(u"\"seconds\""_s));

    // Midnight: a new day starts at zero and may be claimed again.
    time.setNow(QDateTime(QDate(2026, 3, 3), QTime(0, 0, 5), QTimeZone::utc()));
    tracker.tick();
    EXPECT_EQ(tracker.timeLog().day, u"2026-03-03"_s);
    EXPECT_LE(tracker.timeLog().seconds, 10);
}

} // namespace kestravin
