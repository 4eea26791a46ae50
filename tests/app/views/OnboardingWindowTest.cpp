/*
 * Tests the first-run gate: OnboardingWindowController decides from a fake set of services whether
 * the settings may open or the wizard must show. The fake holds the keyring lookup state, the
 * completed flag, the session, the account's onboarded snapshot and the helper's presence. The
 * gate may hide the settings window, open one fixed-size wizard window with its model, queue an
 * account sync, and set or clear the completed flag. Time and syncs are both driven by hand: the
 * fake clock advances only when told, and queued sync callbacks in fake.syncs run only when a test
 * takes and calls them.
 */
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/onboarding/OnboardingWindowController.h"
#include "app/views/settings/SettingsPages.h"

#include "FakeOnboardingServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::FakeOnboardingServices;
using Step = OnboardingModel::Step;

// Members are built in declaration order, so services and settings exist before the controller
// that is given a reference to services.
class OnboardingWindowTest : public ::testing::Test {
protected:
    OnboardingWindowTest()
    {
        services.reduce = true;
        services.config.blockedSites = { u"youtube.com"_s };
        services.config.schedule
            = WeekSchedule::schedule(OnboardingPolicy::Preset(OnboardingPolicy::Preset::workday).days());
        // The controller gets the settings window through this callback each time it needs it, and
        // here it always returns the fixture's widget.
        controller.setSettingsWindow([this] { return settings.get(); });
    }

    // True only while a wizard window exists and is visible.
    bool windowShown() const { return controller.window() && controller.window()->isVisible(); }

    // Signs in on the open wizard and walks it to `target`.
    void walkTo(Step target)
    {
        OnboardingModel& model = *controller.model();
        // A session and an installed helper are set first so that signIn and helperFound can move
        // the model past the welcome and helper steps. If next() never reaches target, this loop
        // does not end.
        services.session = true;
        services.helperInstalled = true;
        model.signIn();
        model.helperFound();
        while (model.step() != target)
            model.next();
    }

    FakeOnboardingServices services;
    std::unique_ptr<QWidget> settings = std::make_unique<QWidget>();
    OnboardingWindowController controller { services };
};

TEST_F(OnboardingWindowTest, TheGateDecidesFromTheSessionTheFlagAndTheAccount)
{
    struct Case {
        const char* name;
        SessionLookup lookup;
        bool completed;
        bool session;
        std::optional<bool> onboarded;
        bool installed;
        bool admitted;
        bool wizard;
        bool checks;
        std::optional<bool> flagAfter;
    };
    using L = SessionLookup;
    // Columns: the keyring lookup, the completed flag, the session, the onboarded snapshot and the
    // helper. Then come what the gate should answer, whether a wizard opens, whether one sync
    // check is queued, and the flag afterwards. For example, "signed out elsewhere" refuses, opens
    // the wizard and clears a set flag.
    const QList<Case> cases = {
        { "linked and done", L::loaded, true, true, true, true, true, false, false, true },
        { "signed out elsewhere", L::loaded, true, false, std::nullopt, true, false, true, false, std::nullopt },
        { "fresh", L::loaded, false, false, std::nullopt, false, false, true, false, std::nullopt },
        { "returning user", L::loaded, false, true, true, true, true, false, false, true },
        { "no snapshot yet", L::loaded, false, true, std::nullopt, true, false, false, true, std::nullopt },
        { "account not onboarded", L::loaded, false, true, false, true, false, true, false, std::nullopt },
        { "daemon missing", L::loaded, false, true, true, false, false, true, false, std::nullopt },
        { "keyring not answered, done", L::pending, true, false, std::nullopt, true, true, false, false, true },
        { "keyring not answered, fresh", L::pending, false, false, std::nullopt, true, false, false, false,
            std::nullopt },
        { "keyring locked, done", L::unavailable, true, false, std::nullopt, true, true, false, false, true },
        { "keyring missing, fresh", L::unavailable, false, false, std::nullopt, true, false, true, false,
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOnboardingServices fake;
        fake.lookup = c.lookup;
        // The starting flag is either true or unset, never false.
        fake.completed = c.completed ? std::optional(true) : std::nullopt;
        fake.session = c.session;
        fake.onboarded = c.onboarded;
        fake.helperInstalled = c.installed;
        QWidget settingsWindow;
        settingsWindow.show();
        OnboardingWindowController gate(fake);
        gate.setSettingsWindow([&] { return &settingsWindow; });

        // Asked without its side effects first: the same answer, nothing moves.
        EXPECT_EQ(gate.admits(), c.admitted);
        EXPECT_FALSE(gate.window());
        EXPECT_TRUE(fake.syncs.isEmpty());
        EXPECT_EQ(fake.completed, c.completed ? std::optional(true) : std::nullopt);

        // Now the side effects follow the same answer. The settings window is hidden exactly when
        // the wizard opens, and a sync is queued only for a session that has no snapshot yet.
        EXPECT_EQ(gate.requireAccount(), c.admitted);
        EXPECT_EQ(gate.window() != nullptr, c.wizard);
        EXPECT_EQ(settingsWindow.isVisible(), !c.wizard);
        EXPECT_EQ(fake.syncs.size(), c.checks ? 1 : 0);
        EXPECT_EQ(fake.completed, c.flagAfter);
    }
}

TEST_F(OnboardingWindowTest, BackgroundCheckAdmitsAnOnboardedAccountWithoutAWindow)
{
    services.session = true;
    services.helperInstalled = true;
    int admitted = 0;
    QObject::connect(&controller, &OnboardingWindowController::admitted, [&] { ++admitted; });
    // A session with no snapshot is refused, and asking twice still queues one syncNow, not two.
    EXPECT_FALSE(controller.requireAccount());
    EXPECT_FALSE(controller.requireAccount());
    EXPECT_EQ(services.calls.count(u"syncNow"_s), 1);
    EXPECT_TRUE(controller.checking());
    EXPECT_FALSE(controller.window());

    // The first sync brings the snapshot.
    services.onboarded = true;
    EXPECT_EQ(admitted, 0);
    // Running the queued sync callback with the snapshot present ends the check, sets the flag,
    // and emits admitted once.
    services.syncs.takeFirst()();
    EXPECT_FALSE(controller.checking());
    EXPECT_EQ(services.completed, true);
    EXPECT_EQ(admitted, 1) << "a menu held back for the check may open now";
    // After 20 s no wizard has opened, and the gate now lets the settings open.
    services.time.advance(20s);
    EXPECT_FALSE(controller.window());
    EXPECT_TRUE(controller.requireAccount());
}

TEST_F(OnboardingWindowTest, BackgroundCheckOpensTheWizardForANewAccountOrNoSnapshot)
{
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> snapshotAfter; // after the sync; none = never
        std::chrono::milliseconds opensAfter;
    };
    // opensAfter is counted from when the sync returns. A snapshot that arrives at 1100 ms still
    // opens the wizard at 1250 ms, not on arrival. With no snapshot the wizard opens at 10 s.
    const QList<Case> cases = {
        { "arrives with the sync", 0ms, 0ms },
        { "arrives during the wait", 1100ms, 1250ms },
        { "never arrives", std::nullopt, 10s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOnboardingServices fake;
        fake.session = true;
        fake.helperInstalled = true;
        OnboardingWindowController gate(fake);
        gate.setSettingsWindow([] { return nullptr; });
        EXPECT_FALSE(gate.requireAccount());
        if (c.snapshotAfter == 0ms)
            fake.onboarded = false;
        fake.syncs.takeFirst()();
        if (c.snapshotAfter && *c.snapshotAfter > 0ms) {
            fake.time.advance(*c.snapshotAfter);
            fake.onboarded = false;
        }
        const auto waited = c.snapshotAfter.value_or(0ms);
        // Checks that the window is not there 1 ms early and is there right on time. The case with
        // the snapshot at 0 ms skips this, since it must open at once.
        if (c.opensAfter > waited) {
            fake.time.advance(c.opensAfter - waited - 1ms);
            EXPECT_FALSE(gate.window());
            fake.time.advance(1ms);
        }
        ASSERT_TRUE(gate.window());
        EXPECT_TRUE(gate.window()->isVisible());
        EXPECT_FALSE(gate.checking());
        // The flag must stay unset, because an account that is not onboarded never counts as
        // completed.
        EXPECT_FALSE(fake.completed);
        // Deleted by hand so that no wizard from this case is still around when the next case's
        // gate is built.
        delete gate.window();
    }
}

TEST_F(OnboardingWindowTest, TheGateWaitsForTheKeyringBeforeTakingAnythingAway)
{
    // Locked at login: the person who finished the first run is let in and
    // keeps the flag, however often the account reports it still locked.
    services.completed = true;
    services.lookup = SessionLookup::unavailable;
    // A locked keyring with the flag set lets the person in. Repeated account changes while it is
    // still unavailable neither clear the flag nor open the wizard.
    EXPECT_TRUE(controller.requireAccount());
    services.accountMoved();
    services.accountMoved();
    EXPECT_EQ(services.completed, true);
    EXPECT_FALSE(controller.window());

    // Unlocked with the session in it: still in.
    services.lookup = SessionLookup::loaded;
    services.session = true;
    services.accountMoved();
    EXPECT_FALSE(controller.checking());
    EXPECT_EQ(services.completed, true);
    EXPECT_FALSE(controller.window());

    // Unlocked without a session: that is a sign-out after all.
    FakeOnboardingServices fake;
    fake.completed = true;
    fake.lookup = SessionLookup::pending;
    OnboardingWindowController gate(fake);
    gate.setSettingsWindow([] { return nullptr; });
    EXPECT_TRUE(gate.requireAccount());
    fake.lookup = SessionLookup::loaded;
    fake.accountMoved();
    EXPECT_FALSE(fake.completed);
    ASSERT_TRUE(gate.window());
    delete gate.window();
}

TEST_F(OnboardingWindowTest, TheWindowIsTheWizardsAndThereIsOnlyOne)
{
    OnboardingModel* seen = nullptr;
    // The content factory receives the controller's own model, which is later compared with
    // controller.model().
    controller.setContentFactory([&](OnboardingModel& model) {
        seen = &model;
        return new QWidget;
    });
    settings->show();
    EXPECT_FALSE(controller.requireAccount());
    QWidget* window = controller.window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Boas-vindas ao Kestravin"_s);
    EXPECT_EQ(window->size(), QSize(880, 720));
    // Equal minimum and maximum sizes fix the window at 880×720.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(seen, controller.model());
    EXPECT_EQ(controller.model()->step(), Step::welcome);

    OnboardingModel* model = controller.model();
    // A second refusal and an explicit show() reuse the same window and model rather than opening
    // another.
    EXPECT_FALSE(controller.requireAccount());
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.model(), model);
}

TEST_F(OnboardingWindowTest, ClosingOnTheLastStepFinishesOnceAndElsewhereAbandons)
{
    struct Case {
        Step step;
        bool pressDone;
        bool finishes;
    };
    const QList<Case> cases = {
        { Step::done, false, true },
        { Step::done, true, true },
        { Step::hours, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step.rawValue());
        // Each case resets the flag, the enabled state and the call log, because the fixture's
        // services are shared across the loop.
        services.completed.reset();
        services.config.enabled = false;
        services.calls.clear();
        controller.show();
        walkTo(c.step);
        int closed = 0;
        int admitted = 0;
        // Both connections capture the loop's local counters by reference. They are disconnected
        // before those counters go out of scope, so later signals never touch a dead variable.
        auto watch = QObject::connect(&controller, &OnboardingWindowController::windowClosed, [&] { ++closed; });
        auto admission = QObject::connect(&controller, &OnboardingWindowController::admitted, [&] { ++admitted; });
        if (c.pressDone)
            controller.model()->finish(true);
        else
            controller.window()->close();
        QObject::disconnect(watch);
        QObject::disconnect(admission);
        // Closing always reports once. Only a close on the done step, or pressing finish, counts
        // as finishing: it records completion once, enables the configuration and admits. Closing
        // on hours abandons and does none of these.
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(admitted, c.finishes ? 1 : 0);
        EXPECT_FALSE(controller.window());
        EXPECT_FALSE(controller.model());
        EXPECT_EQ(services.calls.count(u"setOnboardingCompleted"_s), c.finishes ? 1 : 0);
        EXPECT_EQ(services.config.enabled, c.finishes);
        // Lets queued events run before the wizard is opened again.
        QApplication::processEvents();

        // The next gate starts a new wizard from the beginning.
        services.session = false;
        // With no session, the gate's next wizard is a fresh model on the welcome step.
        controller.show();
        EXPECT_EQ(controller.model()->step(), Step::welcome);
        delete controller.window();
        EXPECT_FALSE(controller.window());
    }
}

TEST_F(OnboardingWindowTest, AReturningUserClosesTheWizardFromTheWelcomeStep)
{
    controller.show();
    services.helperInstalled = true;
    controller.model()->signIn();
    // A returning user who signs in on the welcome step is marked completed and the window closes.
    // Unlike finishing on the done step, the configuration stays disabled.
    services.answerConnect(true, true);
    EXPECT_FALSE(controller.window());
    EXPECT_EQ(services.completed, true);
    EXPECT_EQ(services.calls.count(u"setOnboardingCompleted"_s), 1);
    EXPECT_FALSE(services.config.enabled);
}

TEST_F(OnboardingWindowTest, ReviewingTheWelcomeFromTheAboutPageStartsTheFirstRunAgain)
{
    services.session = true;
    services.completed = true;
    ASSERT_TRUE(controller.requireAccount());
    // The hook is a static that outlives this test and captures this. It is reset to nullptr right
    // after the click so no later test calls into a dead fixture.
    AboutPage::reviewWelcomeHook() = [this] { controller.reviewWelcome(); };
    AboutPage about(*new NoUpdater(u"1.0"_s));
    const auto buttons = about.findChildren<QAbstractButton*>();
    // The review button is found by its visible text, and its accessible name must match that
    // text.
    const auto review = std::ranges::find_if(
        buttons, [](const QAbstractButton* button) { return button->text() == u"Rever as boas-vindas"_s; });
    ASSERT_NE(review, buttons.end());
    EXPECT_EQ((*review)->accessibleName(), u"Rever as boas-vindas"_s);
    (*review)->click();
    AboutPage::reviewWelcomeHook() = nullptr;
    // Reviewing clears the flag and reopens the wizard from the welcome step.
    EXPECT_FALSE(services.completed);
    ASSERT_TRUE(windowShown());
    EXPECT_EQ(controller.model()->step(), Step::welcome);
    // Until the wizard is finished again, the gate keeps the settings closed.
    EXPECT_FALSE(controller.requireAccount());
}

TEST_F(OnboardingWindowTest, ClosingTheWizardLeavesTheApplicationRunning)
{
    // With quit-on-last-window-closed on, closing the wizard at the first turn of the loop could
    // end the loop early. exec() returning 7 proves only the 300 ms exit timer ended it.
    QApplication::setQuitOnLastWindowClosed(true);
    controller.show();
    QTimer::singleShot(0, controller.window(), [this] { controller.window()->close(); });
    QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
}

} // namespace
} // namespace kestravin
