// When the shield's passes run, on the fake clock: the two periods, the
// sleep without a browser, the announcements of the browser read last and
// the pass owed while one is under way.
#include "app/services/shield/ShieldScanPacing.h"

#include "support/FakeTime.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using Periods = std::vector<std::chrono::milliseconds>;

// The first callback counts passes and the second answers whether a window is covered; the third
// is left empty. `context` is declared before `pacing`, so it is constructed first and destroyed
// after it.
struct PacingRig {
    test::FakeTime time;
    QObject context;
    int passes = 0;
    bool covering = false;
    ShieldScanPacing pacing { time, &context, { [this] { ++passes; }, [this] { return covering; }, {} } };
};

TEST(ShieldScanPacing, RunsFastUntilTheBrowserAnnouncesThenSteadyUnlessCovering)
{
    PacingRig rig;
    EXPECT_EQ(rig.time.activeIntervals(), Periods {}) << "nothing before the start";
    rig.pacing.start();
    // Starting arms the fast 500 ms period, so advancing 1000 ms yields two passes.
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 500ms });
    rig.time.advance(1000ms);
    EXPECT_EQ(rig.passes, 2);

    rig.pacing.browserRead(u":1.7"_s);
    rig.pacing.announced(u":1.7"_s);
    // An announcement from the browser read last switches to the steady 2000 ms period. Covering a
    // window brings back 500 ms.
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 2000ms });
    rig.covering = true;
    rig.pacing.pace();
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 500ms }) << "a covered window is watched closely";
    rig.covering = false;
    rig.pacing.pace();
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 2000ms });

    // Another browser has still to show that it announces anything.
    rig.pacing.browserRead(u":1.9"_s);
    // A different browser is read, so the fast period returns. Reading it again does not change
    // this, because it has not announced yet.
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 500ms });
    rig.pacing.browserRead(u":1.9"_s);
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 500ms });

    rig.pacing.sleep();
    // Sleep leaves no timer running. Wake brings back the fast period.
    EXPECT_EQ(rig.time.activeIntervals(), Periods {}) << "asleep without a browser";
    rig.pacing.wake();
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 500ms });

    rig.pacing.stop();
    EXPECT_EQ(rig.time.activeIntervals(), Periods {});
    EXPECT_TRUE(rig.pacing.browserService().isEmpty());
    // After a stop, waking arms nothing, and the browser read last is forgotten.
    rig.pacing.wake();
    EXPECT_EQ(rig.time.activeIntervals(), Periods {}) << "a stopped scan does not wake";
}

TEST(ShieldScanPacing, ABurstOfTheBrowserReadLastBringsOnePassAndOthersNone)
{
    PacingRig rig;
    rig.pacing.start();
    rig.pacing.sleep();
    rig.pacing.announced(u":1.7"_s);
    rig.time.advance(100ms);
    // Announcements before any browser has been read bring no pass, even while asleep.
    EXPECT_EQ(rig.passes, 0) << "no browser read yet";

    rig.pacing.browserRead(u":1.7"_s);
    // Five rounds, 1 ms apart, mixing the read browser's announcements with another service's.
    // Only the read browser's announcements count, and together they bring exactly one pass after
    // `announcementDelay`.
    for (int i = 0; i < 5; ++i) {
        rig.pacing.announced(u":1.7"_s);
        rig.pacing.announced(u":1.4"_s);
        rig.time.advance(1ms);
    }
    rig.time.advance(ShieldScanPacing::announcementDelay);
    EXPECT_EQ(rig.passes, 1);

    rig.pacing.announced(u":1.7"_s);
    rig.pacing.stop();
    rig.time.advance(100ms);
    EXPECT_EQ(rig.passes, 1) << "a stop drops the pass the burst asked for";
}

// A browser in front whose window no pass could read yet (one starting):
// any announcement may be its first and brings a pass, without the browser
// counting as one that announces; once its window is read, only its own do.
TEST(ShieldScanPacing, WhileABrowserInFrontIsAwaitedEveryAnnouncementBringsAPass)
{
    PacingRig rig;
    rig.pacing.start();
    // While a browser is awaited, even the announcement of an unread service brings a pass, yet
    // the period stays fast.
    rig.pacing.awaitBrowser(true);
    rig.pacing.announced(u":1.12"_s);
    rig.time.advance(ShieldScanPacing::announcementDelay);
    EXPECT_EQ(rig.passes, 1);
    EXPECT_EQ(rig.time.activeIntervals(), Periods { 500ms }) << "not yet a browser that announces";

    rig.pacing.browserRead(u":1.12"_s);
    // Reading the browser ends the wait, so the unrelated ":1.4" announcement that follows brings
    // no pass.
    EXPECT_FALSE(rig.pacing.awaitingBrowser());
    rig.pacing.announced(u":1.4"_s);
    rig.time.advance(ShieldScanPacing::announcementDelay);
    EXPECT_EQ(rig.passes, 1) << "another application's announcement";

    rig.pacing.awaitBrowser(true);
    rig.pacing.stop();
    EXPECT_FALSE(rig.pacing.awaitingBrowser());
}

TEST(ShieldScanPacing, WhatIsAskedDuringAPassIsOwedOnceAfterIt)
{
    PacingRig rig;
    rig.pacing.start();
    rig.pacing.browserRead(u":1.7"_s);
    EXPECT_FALSE(rig.pacing.deferWhileRunning());
    rig.pacing.passStarted();
    // Between `passStarted` and `passEnded`, an announcement is held even past twice the delay. It
    // becomes an owed pass that `takeOwedPass` hands out once.
    EXPECT_TRUE(rig.pacing.deferWhileRunning());
    rig.pacing.announced(u":1.7"_s);
    rig.time.advance(ShieldScanPacing::announcementDelay * 2);
    EXPECT_EQ(rig.passes, 0) << "an announcement during a pass waits for it, not for the burst";
    rig.pacing.passEnded();
    EXPECT_TRUE(rig.pacing.takeOwedPass());
    EXPECT_FALSE(rig.pacing.takeOwedPass()) << "owed once";
}

TEST(ShieldScanPacing, NoPassOnceTheContextIsGone)
{
    test::FakeTime time;
    int passes = 0;
    auto context = std::make_unique<QObject>();
    ShieldScanPacing pacing(time, context.get(), { [&] { ++passes; }, {}, {} });
    pacing.start();
    pacing.sleep();
    pacing.browserRead(u":1.7"_s);
    pacing.announced(u":1.7"_s);
    // Destroying the context before the delayed pass fires cancels that pass.
    context.reset();
    time.advance(100ms);
    EXPECT_EQ(passes, 0);
}

} // namespace
} // namespace kestravin
