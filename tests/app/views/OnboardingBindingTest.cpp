// The wizard's screens bound to its model inside the onboarding window: the
// model on a double of its services and virtual time, the screens over the
// real configuration of the services' rig, on the offscreen platform.
#include "OnboardingRig.h"
#include "ViewsTestSupport.h"

#include "FakeOnboardingServices.h"

#include "app/platform/linux/PkexecRunner.h"
#include "app/views/account/MissionsView.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/onboarding/NightScreens.h"
#include "app/views/onboarding/OnboardingBinding.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/onboarding/OnboardingSteps.h"
#include "app/views/onboarding/OnboardingView.h"
#include "app/views/onboarding/OnboardingWidgets.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace kestravin;
using kestravin::test::FakeOnboardingServices;
using kestravin::test::OnboardingRig;
using test::waitFor;
using Step = OnboardingModel::Step;
using Preset = OnboardingPolicy::Preset;

namespace {

// Each test opens the onboarding window through the controller. The controller builds the wizard's
// model on the `services` double, which holds the configuration, the recorded calls and the
// virtual time. Its content factory lays the screens over `rig`, which records the goals sent to
// the account. Tests read the model through `model()` and the screens through `view()`.
class OnboardingBindingTest : public test::AppearanceTest {
protected:
    // Runs before each test body, so these starting values are in place before `open()` creates
    // the window; a test that wants others, such as an empty site list or `reduce` off, changes
    // them before calling `open()`.
    void SetUp() override
    {
        // The screens' own entrances end at once; whether the model moves
        // with motion is the double's `reduce`, set by each test.
        setAppearance(ColorScheme::Light, true);
        services.reduce = true;
        services.helperInstalled = true;
        services.config.blockedSites = { u"youtube.com"_s };
        // The week starts filled with the workday preset's days, so the hours step can be passed
        // unless a test clears `schedule`.
        services.config.schedule = WeekSchedule::schedule(Preset(Preset::workday).days());
        // These tests have no settings window; the factory yields null whenever the wizard asks
        // for one.
        controller.setSettingsWindow([] { return nullptr; });
        // The lambda captures `this`, so `rig.services()` is read each time content is built;
        // `rig` is declared before `controller` and so already exists then.
        controller.setContentFactory(OnboardingBinding::content([this] { return rig.services(); }));
    }

    // The gate of a person without an account opens the wizard.
    void open()
    {
        ASSERT_FALSE(controller.requireAccount());
        // A false return alone does not prove that a window was made; this checks that one exists
        // before it is activated.
        ASSERT_TRUE(controller.window());
        controller.window()->activateWindow();
    }

    // Null once the window has closed, as after the done screen's button; every other helper and
    // most tests dereference it, so they hold only while the window is open.
    OnboardingView* view() const
    {
        return controller.window() ? controller.window()->findChild<OnboardingView*>() : nullptr;
    }
    // Dereferenced without a check, so it is only valid after `open()` has made the wizard.
    OnboardingModel& model() const { return *controller.model(); }

    // Returns the first visible button, in `findChildren` order, whose accessible name or text
    // equals `name`, and null if none matches; hidden buttons are skipped, so a button on a screen
    // that is not shown is never returned.
    static QAbstractButton* button(QWidget* root, const QString& name)
    {
        for (QAbstractButton* candidate : root->findChildren<QAbstractButton*>()) {
            if (candidate->isVisible() && (candidate->accessibleName() == name || candidate->text() == name))
                return candidate;
        }
        return nullptr;
    }

    // Signs in through the welcome screen's button with an account already
    // linked and not yet onboarded.
    void signIn()
    {
        services.session = true;
        // The click is only made once the model reports the welcome ready; the streamed text
        // appears only when the wait fails.
        ASSERT_TRUE(waitFor([&] { return model().welcomeReady(); })) << "the welcome reports that it is ready";
        QAbstractButton* signInButton = button(view(), u"Entrar ou criar conta"_s);
        ASSERT_TRUE(signInButton);
        signInButton->click();
    }

    // The view shows the model's step, with that step's screen.
    ::testing::AssertionResult follows(Step step) const
    {
        // Polls for up to 2000 ms until the view's step equals the step's raw value. On timeout
        // the failure prints the view's and the model's step side by side, so a view lagging
        // behind the model can be told from a model on the wrong step.
        if (!waitFor([&] { return view()->state().step == step.rawValue(); }, 2000))
            return ::testing::AssertionFailure()
                << "view on " << view()->state().step << ", model on " << model().stepValue();
        // Night steps must show no day screen and day steps must show one; either mismatch fails
        // even when the step numbers agree.
        if (step.isNight() ? view()->dayStep() != nullptr : view()->dayStep() == nullptr)
            return ::testing::AssertionFailure() << "the screen is not the step's";
        return ::testing::AssertionSuccess();
    }

    // `services` and `rig` are declared before `controller`, which is built from `services`;
    // members are destroyed in reverse order, so the controller and its window go first while both
    // still exist.
    FakeOnboardingServices services;
    OnboardingRig rig;
    OnboardingWindowController controller { services };
};

} // namespace

TEST_F(OnboardingBindingTest, TheWindowShowsTheWelcomeAndItsSignInLeadsToTheFirstStep)
{
    open();
    ASSERT_TRUE(view());
    EXPECT_TRUE(view()->isVisible());
    EXPECT_TRUE(qobject_cast<WelcomeStep*>(view()->screen()));
    EXPECT_TRUE(follows(Step::welcome));

    ASSERT_TRUE(waitFor([&] { return model().welcomeReady(); }));
    EXPECT_TRUE(model().welcomePiko()) << "the mascot's frame reaches the model";
    ASSERT_TRUE(button(view(), u"Entrar ou criar conta"_s));
    button(view(), u"Entrar ou criar conta"_s)->click();
    // The click alone sends exactly one connect request; nothing moves until `answerConnect`
    // resolves it.
    EXPECT_EQ(services.calls.count(u"connect"_s), 1);
    services.answerConnect(true, false);
    // The model moves at once on the answer, while the view is polled by `follows`; `permitted` is
    // expected true with the helper reported installed in `SetUp`.
    EXPECT_EQ(model().step(), Step::sites);
    EXPECT_TRUE(follows(Step::sites));
    EXPECT_TRUE(view()->state().permitted);
}

TEST_F(OnboardingBindingTest, TheViewsButtonsAndKeysMoveTheModelAndTheViewFollows)
{
    open();
    signIn();
    ASSERT_TRUE(follows(Step::sites));

    enum class Action { continueButton, backButton, returnKey, escapeKey };
    struct Case {
        const char* name;
        Action action;
        Step expected;
    };
    // Each case starts where the previous one ended, so their order is the walk itself: sites,
    // hours, permission, back to hours by Esc, sites by the back button, sites again by Esc, then
    // on by Return and continue to done. Reordering a row changes the step it acts on.
    const Case cases[] = {
        { "continue on sites", Action::continueButton, Step::hours },
        { "Return on hours", Action::returnKey, Step::permission },
        { "Esc on permission", Action::escapeKey, Step::hours },
        { "back on hours", Action::backButton, Step::sites },
        { "Esc on sites stays", Action::escapeKey, Step::sites },
        { "Return on sites", Action::returnKey, Step::hours },
        { "continue on hours", Action::continueButton, Step::permission },
        { "continue on permission", Action::continueButton, Step::missions },
        { "continue on goals", Action::continueButton, Step::done },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.action) {
        case Action::continueButton:
            view()->footer()->continueButton()->click();
            break;
        case Action::backButton:
            view()->footer()->backButton()->click();
            break;
        case Action::returnKey:
            QTest::keyClick(view(), Qt::Key_Return);
            break;
        case Action::escapeKey:
            QTest::keyClick(view(), Qt::Key_Escape);
            break;
        }
        // The model is checked right after the action with no wait, so each button and key must
        // move it synchronously; only the view is polled.
        EXPECT_EQ(model().step(), c.expected);
        EXPECT_TRUE(follows(c.expected));
        // Only day steps have a place on the progress bar, so the bar is compared just for them.
        if (!c.expected.isNight()) {
            EXPECT_EQ(view()->progress()->step(), c.expected.rawValue());
        }
    }
}

// A goal switched on less than the editor's save wait before the goals step
// is left, whichever way it is left, is still sent to the account.
TEST_F(OnboardingBindingTest, AGoalSwitchedOnJustBeforeLeavingTheGoalsStepIsSaved)
{
    open();
    signIn();
    ASSERT_TRUE(follows(Step::sites));
    enum class Leave { escapeKey, backButton, continueButton };
    struct Case {
        const char* name;
        Leave leave;
        MissionKind goal;
    };
    const Case cases[] = {
        { "Esc", Leave::escapeKey, MissionKind::focus },
        { "Voltar", Leave::backButton, MissionKind::steps },
        { "Continuar", Leave::continueButton, MissionKind::mindful },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the first case the wizard stands wherever the previous way of leaving put it, so
        // it is walked forward again; each step is awaited in the view so the next click lands on
        // that step's footer.
        while (model().step() != Step::missions) {
            view()->footer()->continueButton()->click();
            ASSERT_TRUE(follows(model().step()));
        }
        auto* step = qobject_cast<MissionsStep*>(view()->dayStep());
        ASSERT_TRUE(step);
        // The goal is switched on and the step is left straight after, with no wait, so leaving
        // falls inside the editor's save wait.
        step->missions()->header(c.goal)->click();
        switch (c.leave) {
        case Leave::escapeKey:
            QTest::keyClick(view(), Qt::Key_Escape);
            break;
        case Leave::backButton:
            view()->footer()->backButton()->click();
            break;
        case Leave::continueButton:
            view()->footer()->continueButton()->click();
            break;
        }
        // Waits for both the model to leave the goals step and the view to drop that step's screen
        // before the saved goals are read.
        ASSERT_TRUE(waitFor([&] { return model().step() != Step::missions && view()->dayStep() != step; }));
        ASSERT_FALSE(rig.savedGoals.isEmpty());
        const QList<AccountMission>& sent = rig.savedGoals.last();
        // Only the last list sent is checked, so the goal must be in the save made on leaving,
        // whichever way the step was left.
        EXPECT_TRUE(std::any_of(sent.cbegin(), sent.cend(),
            [&](const AccountMission& mission) { return mission.kind == rawValue(c.goal); }));
    }
}

TEST_F(OnboardingBindingTest, TheFooterFollowsTheModelsRules)
{
    // With no blocked sites the sites step cannot be passed: the footer is disabled, shows the
    // model's hint, and a click on continue leaves the step where it is.
    services.config.blockedSites.clear();
    open();
    signIn();
    ASSERT_TRUE(follows(Step::sites));
    EXPECT_FALSE(view()->state().canNext);
    EXPECT_EQ(view()->state().hint, OnboardingModel::sitesHint);
    view()->footer()->continueButton()->click();
    EXPECT_EQ(model().step(), Step::sites);

    // A site chosen elsewhere lets the step pass.
    Configuration configuration = services.config;
    configuration.blockedSites = { u"reddit.com"_s };
    services.setConfiguration(configuration);
    ASSERT_TRUE(waitFor([&] { return view()->state().canNext; }));
    EXPECT_TRUE(view()->state().hint.isEmpty());

    // Without the daemon the permission step asks for it and waits while it installs.
    services.helperInstalled = false;
    model().helperLost();
    view()->footer()->continueButton()->click();
    ASSERT_TRUE(follows(Step::hours));
    view()->footer()->continueButton()->click();
    ASSERT_TRUE(follows(Step::permission));
    // While the install runs, `installing` is set and continue is disabled; a refused install
    // clears `installing` and shows the model's cancelled message instead of the runner's raw
    // text.
    ASSERT_TRUE(waitFor([&] { return view()->state().nextLabel == OnboardingModel::permitLabel; }));
    view()->footer()->continueButton()->click();
    EXPECT_EQ(services.calls.count(u"installHelper"_s), 1);
    ASSERT_TRUE(waitFor([&] { return view()->state().installing && !view()->state().canNext; }));
    services.answerInstall(false, u"Request dismissed: cancelled"_s);
    ASSERT_TRUE(waitFor([&] { return view()->state().permissionMessage.has_value(); }));
    EXPECT_EQ(*view()->state().permissionMessage, OnboardingModel::cancelledInstallMessage);
    EXPECT_FALSE(view()->state().installing);
}

// The permission step's failure says why and what to do, from what the
// privileged runner reports after a stand-in pkexec answers as the real one
// does: the dialog dismissed, the password refused, the daemon not started.
TEST_F(OnboardingBindingTest, APermissionThatFailsSaysWhyAndWhatToDo)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // Writes `answer` as the body of a shell script named pkexec, runs the privileged runner on it
    // and returns the message the runner reports, or an empty string if no result arrives within
    // 10 s.
    const auto runnerSays = [&](const QByteArray& answer) {
        QFile pkexec(bin.filePath(u"pkexec"_s));
        EXPECT_TRUE(pkexec.open(QIODevice::WriteOnly | QIODevice::Truncate));
        pkexec.write("#!/bin/sh\n" + answer + "\n");
        pkexec.close();
        // Set after closing so the runner can execute the file; without the owner's execute bit it
        // could not start.
        pkexec.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PkexecRunner runner(pkexec.fileName());
        std::optional<PrivilegedRunner::Result> result;
        runner.runSetupProgram(u"install"_s, [&](PrivilegedRunner::Result r) { result = std::move(r); });
        // `waitFor` keeps the event loop running, which lets the runner deliver its result through
        // the callback.
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
        return result ? result->message : QString();
    };

    services.helperInstalled = false;
    open();
    signIn();
    ASSERT_TRUE(follows(Step::sites));
    model().helperLost();
    while (model().step() != Step::permission)
        view()->footer()->continueButton()->click();
    ASSERT_TRUE(follows(Step::permission));
    auto* step = qobject_cast<PermissionStep*>(view()->dayStep());
    ASSERT_TRUE(step);

    // Each case holds the script's body, the status text the step must show, and the command its
    // notice must offer; an empty command means the notice's detail line is hidden.
    const struct {
        QByteArray pkexec;
        QString reason;
        QString command;
    } cases[] = {
        { "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
            u"A permissão não foi concluída: a janela da senha foi fechada. Quando quiser, clique em Permitir de "
            u"novo."_s,
            {} },
        { "echo 'Error executing command as another user: Not authorized' >&2; echo >&2; "
          "echo 'This incident has been reported.' >&2; exit 127",
            u"A senha não foi aceita, ou esta conta não pode instalar programas no sistema. Clique em Permitir e "
            u"digite a senha de administrador; se você não a tiver, peça a quem cuida deste computador."_s,
            {} },
        { "echo 'Job for com.kestravin.helper.service failed because the control process exited with error code.' "
          ">&2; exit 1",
            u"O ajudante foi instalado, mas não iniciou. O comando abaixo mostra o motivo; depois, clique em "
            u"Permitir de novo."_s,
            u"journalctl -u com.kestravin.helper.service -n 20"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pkexec.toStdString());
        // Every case fails on the same step, so each first waits for the footer to offer Permitir
        // again before clicking it.
        ASSERT_TRUE(waitFor([&] { return view()->state().nextLabel == OnboardingModel::permitLabel; }));
        view()->footer()->continueButton()->click();
        ASSERT_TRUE(waitFor([&] { return !services.installs.isEmpty(); }));
        // The step's text comes from the runner's message passed through the double's install
        // answer, not from the script's output directly.
        services.answerInstall(false, runnerSays(c.pkexec));
        ASSERT_TRUE(waitFor([&] { return step->status() == PermissionStep::Status::message; }));
        EXPECT_EQ(step->statusText(), c.reason);
        EXPECT_EQ(step->notice()->detail(), c.command);
        // The detail line is visible exactly when the case names a command.
        EXPECT_EQ(step->notice()->detailLabel()->isVisible(), !c.command.isEmpty());
        EXPECT_EQ(model().step(), Step::permission) << "the step stays, and Permitir tries again";
    }
}

TEST_F(OnboardingBindingTest, APresetChipAppliesThePresetAndAHandEditClearsIt)
{
    // An empty week keeps the hours step from passing until a preset is chosen.
    services.config.schedule = {};
    open();
    signIn();
    ASSERT_TRUE(follows(Step::sites));
    view()->footer()->continueButton()->click();
    ASSERT_TRUE(follows(Step::hours));
    auto* hours = qobject_cast<HoursStep*>(view()->dayStep());
    ASSERT_TRUE(hours);
    EXPECT_FALSE(view()->state().canNext) << "an empty week";

    // Clicking the same chip twice applies the preset twice: `setWeek` is called each time and the
    // pulse's tick counts 1 then 2, which lets the view replay its pulse even though the preset
    // did not change.
    for (const int tick : { 1, 2 }) {
        hours->chip(Preset::business)->click();
        EXPECT_EQ(model().preset(), Preset(Preset::business));
        ASSERT_TRUE(model().presetPulse());
        EXPECT_EQ(model().presetPulse()->tick, tick);
        ASSERT_TRUE(waitFor([&] { return view()->state().presetPulse == tick; }));
    }
    EXPECT_EQ(services.calls.count(u"setWeek"_s), 2);
    // The preset is read back from the week the double now holds, so the chip must have written
    // the business days themselves.
    EXPECT_EQ(Preset::matching(WeekSchedule::days(services.config.schedule)), Preset(Preset::business));
    EXPECT_EQ(view()->state().preset, Preset(Preset::business));
    EXPECT_TRUE(hours->chip(Preset::business)->isSelected());
    EXPECT_FALSE(hours->chip(Preset::workday)->isSelected());
    EXPECT_TRUE(view()->state().canNext);

    // A hand edit on the grid leaves no chip selected; while the grid holds
    // an edit, Esc is its own.
    Q_EMIT hours->weekEdited();
    EXPECT_FALSE(model().preset());
    ASSERT_TRUE(waitFor([&] { return !view()->state().preset; }));
    EXPECT_FALSE(hours->chip(Preset::business)->isSelected());
    // While the week reports an active edit, Esc stays on hours; once it reports none, Esc goes
    // back to sites.
    Q_EMIT hours->weekActiveChanged(true);
    EXPECT_TRUE(model().weekActive());
    ASSERT_TRUE(waitFor([&] { return view()->state().weekActive; }));
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_EQ(model().step(), Step::hours);
    Q_EMIT hours->weekActiveChanged(false);
    ASSERT_TRUE(waitFor([&] { return !view()->state().weekActive; }));
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_EQ(model().step(), Step::sites);
}

TEST_F(OnboardingBindingTest, TheDoneScreensButtonFinishesOnceAndClosesTheWindow)
{
    open();
    signIn();
    ASSERT_TRUE(follows(Step::sites));
    // Continue is clicked until the model reaches done; with the helper reported installed, no
    // step stops the walk.
    while (model().step() != Step::done)
        view()->footer()->continueButton()->click();
    ASSERT_TRUE(follows(Step::done));
    // The done screen is read through `screen()`, not `dayStep()`.
    auto* done = qobject_cast<DoneStep*>(view()->screen());
    ASSERT_TRUE(done);
    int closed = 0;
    QObject::connect(&controller, &OnboardingWindowController::windowClosed, [&] { ++closed; });

    // Closing happens within the click: the signal fires once, the window is gone, onboarding is
    // marked complete and blocking enabled, each call made once.
    done->closeButton()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(controller.window());
    EXPECT_EQ(services.completed, true);
    EXPECT_TRUE(services.config.enabled);
    EXPECT_EQ(services.calls.count(u"setOnboardingCompleted"_s), 1);
    EXPECT_EQ(services.calls.count(u"finishOnboarding"_s), 1);
    // The window and its wizard go on the next turn; nothing reaches the
    // model after it.
    QApplication::processEvents();
    // Runs the deferred deletes that destroy the window and its wizard; the count staying at one
    // shows that their destruction sends nothing more to the model.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(services.calls.count(u"setOnboardingCompleted"_s), 1);
}

TEST_F(OnboardingBindingTest, TheStepSlidesAlongTheModelsMotion)
{
    services.reduce = false;
    open();
    signIn();
    ASSERT_TRUE(follows(Step::sites));
    // Starts fully shown, with `reduce` off so the model's moves are animated.
    EXPECT_EQ(view()->state().opacity, 1.0);

    view()->footer()->continueButton()->click();
    // The model sets the target look at once, but after one pass of the event loop the view's
    // opacity is still above zero, which shows it animates towards it.
    EXPECT_EQ(model().look().opacity, 0.0);
    QApplication::processEvents();
    EXPECT_GT(view()->state().opacity, 0.0) << "the old step fades, it does not vanish";
    ASSERT_TRUE(waitFor([&] { return view()->state().opacity == 0.0; }));
    // Compared with a tolerance because the animated position is a floating-point result.
    EXPECT_NEAR(view()->state().x, -OnboardingModel::leaveShift, 1e-9);
    // The view still shows sites after fading out, since the model changes step only when
    // `leaveDuration` has passed on the virtual clock.
    EXPECT_EQ(view()->state().step, Step(Step::sites).rawValue());

    services.time.advance(OnboardingModel::leaveDuration);
    ASSERT_TRUE(follows(Step::hours));
    // Advancing by zero lets the virtual clock fire what is due at this instant, which starts the
    // new step's entrance.
    services.time.advance(0ms);
    // Read at once: on a busy machine the animation may pass every frame
    // between its two ends before a later poll would look.
    EXPECT_LT(view()->state().opacity, 1.0) << "the new step comes in, it does not appear";
    ASSERT_TRUE(waitFor([&] { return view()->state().opacity == 1.0; }));
    EXPECT_EQ(view()->state().x, 0.0);
    EXPECT_EQ(view()->state().blur, 0.0);
}

TEST_F(OnboardingBindingTest, TheDawnRunsFromTheWelcomeMascotToTheFirstDot)
{
    services.reduce = false;
    open();
    signIn();
    // One change, once the model has set the dawn, the step and the held-back
    // content together: the overlay starts over the day chrome.
    ASSERT_TRUE(follows(Step::sites));
    // The dawn begins at the mascot's frame taken from the welcome, with the sites content still
    // held back and the overlay shown from progress zero.
    ASSERT_TRUE(view()->state().dawn);
    EXPECT_EQ(*view()->state().dawn, *model().welcomePiko());
    EXPECT_FALSE(view()->state().sitesRevealed);
    EXPECT_TRUE(view()->dawnOverlay()->isVisible());
    EXPECT_EQ(view()->state().dawnProgress, 0.0);

    services.time.advance(0ms);
    // Advancing by zero starts the dawn; a value strictly between 0 and 1 shows it advances in
    // frames rather than jumping to its end.
    ASSERT_TRUE(waitFor([&] { return view()->state().dawnProgress > 0.0 && view()->state().dawnProgress < 1.0; }))
        << "the light grows frame by frame";
    ASSERT_TRUE(waitFor([&] { return view()->state().dawnProgress == 1.0; }, 4000));
    // The first dot's centre is mapped from the progress bar into the view's coordinates so it can
    // be compared with the overlay's mascot position, within one pixel on each axis.
    const QPointF dot = view()->progress()->mapTo(view(), view()->progress()->dotCentre(1).toPoint());
    EXPECT_NEAR(view()->dawnOverlay()->frame().mascot.x(), dot.x(), 1.0);
    EXPECT_NEAR(view()->dawnOverlay()->frame().mascot.y(), dot.y(), 1.0);

    // Once `dawnEndAfter` passes on the virtual clock the overlay goes, the sites content is
    // revealed and the first dot pulses once.
    services.time.advance(OnboardingModel::dawnEndAfter);
    ASSERT_TRUE(waitFor([&] { return !view()->state().dawn; }));
    EXPECT_FALSE(view()->dawnOverlay()->isVisible());
    EXPECT_TRUE(view()->state().sitesRevealed);
    EXPECT_EQ(view()->state().dotPulse, 1);
}
