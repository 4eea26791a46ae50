/*
 * Unit tests for OnboardingModel, the wizard's step machine, run over FakeOnboardingServices. The
 * fake keeps a configuration, logs every service call in order in `calls`, and holds a manual
 * clock whose advance() fires the model's timers, so fades and pauses can be checked to the
 * millisecond. Each test builds a model through the fixture, which counts close callbacks, and
 * usually reaches a step with walkTo. The tests cover the footer's label and hint at each step,
 * the fade between steps, presets, installing the helper, sign-in, the dawn animation, finishing
 * exactly once, and a destroyed model doing nothing more.
 */
#include "app/views/onboarding/OnboardingModel.h"

#include "FakeOnboardingServices.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::FakeOnboardingServices;
using Step = OnboardingModel::Step;
using Preset = OnboardingPolicy::Preset;

// Seven entries with no hours. The tests use it as an empty week: it leaves the hours step
// impassable and matches no preset.
WeekSchedule::Week emptyWeek()
{
    return WeekSchedule::Week(7);
}

class OnboardingModelTest : public ::testing::Test {
protected:
    // Defaults for every test: the workday week, so preset() reads as workday; one blocked site,
    // so the sites step can be passed; and an existing session, which lets walkTo's signIn go on
    // without waiting for a connect answer.
    OnboardingModelTest()
    {
        services.config.blockedSites = { u"youtube.com"_s };
        services.config.schedule = WeekSchedule::schedule(Preset(Preset::workday).days());
        services.session = true;
        services.onboarded = false;
    }

    std::unique_ptr<OnboardingModel> makeModel()
    {
        // The close callback only counts calls. The model keeps `this`, so each model must be
        // destroyed before the fixture, which holds here because the fixture owns the models.
        return std::make_unique<OnboardingModel>(services, [this] { ++closes; });
    }

    // Signs in and moves forward, without motion, until `target` is on screen.
    void walkTo(OnboardingModel& model, Step target)
    {
        // Reduced motion makes each next() change the step at once, without advancing the clock.
        // An installed helper lets the permission step pass. Both settings are restored afterwards
        // so the test's own choices apply from then on. The loop also stops on a night screen
        // (done), so an unreachable target ends in the ASSERT instead of looping forever.
        const bool reduce = std::exchange(services.reduce, true);
        const bool installed = std::exchange(services.helperInstalled, true);
        model.signIn();
        model.helperFound();
        while (model.step() != target && !model.step().isNight())
            model.next();
        services.reduce = reduce;
        services.helperInstalled = installed;
        ASSERT_EQ(model.step(), target);
    }

    FakeOnboardingServices services;
    int closes = 0;
};

TEST_F(OnboardingModelTest, StepsKnowTheirRawValuesAndWhichAreNight)
{
    // Raw values run from 0 for welcome to 5 for done; anything outside that range gives an empty
    // Step.
    EXPECT_EQ(Step::fromRawValue(0), Step(Step::welcome));
    EXPECT_EQ(Step::fromRawValue(5), Step(Step::done));
    EXPECT_FALSE(Step::fromRawValue(6));
    EXPECT_FALSE(Step::fromRawValue(-1));
    for (const Step step : Step::allCases)
        EXPECT_EQ(step.isNight(), step == Step::welcome || step == Step::done) << step.rawValue();
}

TEST_F(OnboardingModelTest, StartsFromTheSavedWeekAndTheInstaller)
{
    services.helperInstalled = true;
    auto model = makeModel();
    EXPECT_EQ(model->step(), Step::welcome);
    EXPECT_EQ(model->look(), StageLook::rest());
    EXPECT_TRUE(model->permitted());
    EXPECT_EQ(model->preset(), Preset(Preset::workday));

    // With an empty saved week there is no preset, and with the helper not installed the
    // permission is not granted.
    services.config.schedule = WeekSchedule::schedule(emptyWeek());
    services.helperInstalled = false;
    auto other = makeModel();
    EXPECT_FALSE(other->permitted());
    EXPECT_FALSE(other->preset());
}

TEST_F(OnboardingModelTest, EachStepSaysWhetherAndHowItMovesOn)
{
    const QString workdaySummary = WeekSchedule::summary(Preset(Preset::workday).days());
    struct Case {
        Step step;
        QStringList sites;
        bool hours;
        bool permitted;
        bool canNext;
        QString label;
        QString hint;
    };
    // Each case walks to its step, may lose the helper, and then replaces the configuration, so
    // the footer has to refresh from setConfiguration alone. Every case also sets a blocked app,
    // which shows that apps do not count on the sites step.
    const QList<Case> cases = {
        // Apps alone do not make the sites step passable.
        { Step::sites, {}, true, false, false, u"Continuar"_s, u"Escolha pelo menos um"_s },
        { Step::sites, { u"www.youtube.com"_s }, true, false, true, u"Continuar"_s, {} },
        { Step::hours, { u"a.com"_s }, false, false, false, u"Continuar"_s, u"Crie pelo menos um horário"_s },
        { Step::hours, { u"a.com"_s }, true, false, true, u"Continuar"_s, workdaySummary },
        { Step::permission, { u"a.com"_s }, true, false, true, u"Permitir"_s, {} },
        { Step::permission, { u"a.com"_s }, true, true, true, u"Continuar"_s, {} },
        { Step::missions, {}, false, true, true, u"Continuar"_s, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step.rawValue());
        services.config.blockedSites = { u"youtube.com"_s };
        services.config.schedule = WeekSchedule::schedule(Preset(Preset::workday).days());
        auto model = makeModel();
        walkTo(*model, c.step);
        // Needed because walkTo installed the helper and called helperFound. Losing it here puts
        // the permission step back on Permitir.
        if (!c.permitted)
            model->helperLost();
        Configuration changed = services.config;
        changed.blockedSites = c.sites;
        changed.blockedApps = { BlockedApp(u"discord"_s, u"Discord"_s) };
        changed.schedule = WeekSchedule::schedule(c.hours ? Preset(Preset::workday).days() : emptyWeek());
        int footer = 0;
        QObject::connect(model.get(), &OnboardingModel::footerChanged, [&] { ++footer; });
        services.setConfiguration(changed);
        EXPECT_GE(footer, 1);
        EXPECT_EQ(model->canNext(), c.canNext);
        EXPECT_EQ(model->nextLabel(), c.label);
        EXPECT_EQ(model->hint(), c.hint);
        const Step before = model->step();
        model->next();
        // When canNext is true the step is not checked, because with motion on the move lands only
        // after the fade-out.
        if (!c.canNext) {
            EXPECT_EQ(model->step(), before);
        }
    }
}

TEST_F(OnboardingModelTest, NightScreensIgnoreTheFooterActions)
{
    auto model = makeModel();
    // Welcome and done are night screens: next() and back() do nothing there, and even a full
    // second of clock schedules no change of step.
    model->next();
    model->back();
    services.time.advance(1s);
    EXPECT_EQ(model->step(), Step::welcome);

    walkTo(*model, Step::done);
    model->next();
    model->back();
    services.time.advance(1s);
    EXPECT_EQ(model->step(), Step::done);
}

TEST_F(OnboardingModelTest, AStepChangeFadesOutThenInAndDropsAMoveMeanwhile)
{
    auto model = makeModel();
    walkTo(*model, Step::sites);

    // With motion on, next() only starts a 150 ms ease-in fade-out. The step changes at 150 ms and
    // then fades in over 320 ms. A next() and back() at 100 ms fall inside the fade-out, so the
    // step is still sites at 149 ms and hours at 150 ms.
    model->next();
    EXPECT_EQ(model->step(), Step::sites);
    EXPECT_EQ(model->look(), (StageLook { 0, -14, 2 }));
    EXPECT_EQ(model->lookMotion(), (StageMotion { StageMotion::Curve::easeIn, 150ms }));
    services.time.advance(100ms);
    model->next(); // within the outgoing half: dropped
    model->back();
    services.time.advance(49ms);
    EXPECT_EQ(model->step(), Step::sites);
    services.time.advance(1ms);
    EXPECT_EQ(model->step(), Step::hours);
    EXPECT_EQ(model->look(), StageLook::rest());
    EXPECT_EQ(model->lookMotion(), (StageMotion { StageMotion::Curve::entrance, 320ms }));
    // A full second later the step is still hours, so the dropped moves left nothing queued.
    services.time.advance(1s);
    EXPECT_EQ(model->step(), Step::hours);

    // Backwards the content leaves to the right and comes in from the left.
    QList<StageLook> looks;
    QObject::connect(model.get(), &OnboardingModel::lookChanged, [&] { looks << model->look(); });
    model->back();
    services.time.advance(150ms);
    EXPECT_EQ(model->step(), Step::sites);
    // Three looks in order: the outgoing look, then the incoming start offset, then rest.
    EXPECT_EQ(looks, (QList<StageLook> { { 0, 14, 2 }, { 0, -16, 2 }, StageLook::rest() }));
}

TEST_F(OnboardingModelTest, ReducedMotionChangesStepsAtOnceAndTheLookStaysAtRest)
{
    services.reduce = true;
    auto model = makeModel();
    walkTo(*model, Step::sites);
    int looks = 0;
    QObject::connect(model.get(), &OnboardingModel::lookChanged, [&] { ++looks; });
    model->next();
    EXPECT_EQ(model->step(), Step::hours);
    model->back();
    EXPECT_EQ(model->step(), Step::sites);
    EXPECT_EQ(looks, 0);
    // Reduced motion leaves no timers pending at all.
    EXPECT_EQ(services.time.pending(), 0);
}

TEST_F(OnboardingModelTest, BackNeverReturnsToTheSignIn)
{
    services.reduce = true;
    auto model = makeModel();
    walkTo(*model, Step::sites);
    // Sites is the first step after sign-in, so back() stays put there, while from missions it
    // returns to permission.
    model->back();
    EXPECT_EQ(model->step(), Step::sites);
    walkTo(*model, Step::missions);
    model->back();
    EXPECT_EQ(model->step(), Step::permission);
}

TEST_F(OnboardingModelTest, PresetsSaveTheWeekAndPulse)
{
    services.config.schedule = WeekSchedule::schedule(emptyWeek());
    for (const bool blocking : { false, true }) {
        SCOPED_TRACE(blocking);
        services.blocking = blocking;
        services.calls.clear();
        auto model = makeModel();
        walkTo(*model, Step::hours);
        // The week is cleared after walkTo so the empty-week hint shows. Calls are then cleared so
        // that only the preset's own calls are counted.
        services.setWeek(emptyWeek());
        services.calls.clear();
        EXPECT_EQ(model->hint(), u"Crie pelo menos um horário"_s);

        model->apply(Preset::business);
        EXPECT_EQ(model->preset(), Preset(Preset::business));
        EXPECT_EQ(WeekSchedule::days(services.config.schedule), Preset(Preset::business).days());
        EXPECT_EQ(model->hint(), WeekSchedule::summary(Preset(Preset::business).days()));
        ASSERT_TRUE(model->presetPulse());
        EXPECT_EQ(model->presetPulse()->tick, 1);
        EXPECT_EQ(model->presetPulse()->at, services.time.now());

        // Applying the same preset again still saves the week, moves the tick to 2 and restamps
        // the time, so the view can replay the pulse. When blocking, each save adds a pending call
        // between setWeek and localEditChanged.
        services.time.advance(5s);
        model->apply(Preset::business);
        EXPECT_EQ(model->presetPulse()->tick, 2);
        EXPECT_EQ(model->presetPulse()->at, services.time.now());
        const QStringList once = blocking ? QStringList { u"setWeek"_s, u"pending"_s, u"localEditChanged"_s }
                                          : QStringList { u"setWeek"_s, u"localEditChanged"_s };
        EXPECT_EQ(services.calls, once + once);
    }
}

TEST_F(OnboardingModelTest, PermissionInstallsInsteadOfMovingAndMovesOnByItself)
{
    for (const bool reduce : { false, true }) {
        SCOPED_TRACE(reduce);
        services.reduce = reduce;
        services.helperInstalled = false;
        services.calls.clear();
        auto model = makeModel();
        walkTo(*model, Step::permission);
        // Losing the helper puts Permitir in the footer. next() then calls installHelper instead
        // of moving, and while that runs neither another next() nor install() starts a second
        // install.
        model->helperLost();
        ASSERT_EQ(model->nextLabel(), u"Permitir"_s);

        model->next();
        EXPECT_EQ(services.calls.count(u"installHelper"_s), 1);
        EXPECT_TRUE(model->installing());
        EXPECT_FALSE(model->canNext());
        model->next();
        model->install();
        EXPECT_EQ(services.installs.size(), 1);

        // A dismissed prompt leaves the step as it was, ready to try again.
        services.answerInstall(false, u"Request dismissed: cancel"_s);
        EXPECT_EQ(model->permissionMessage(), OnboardingModel::cancelledInstallMessage);
        EXPECT_EQ(model->step(), Step::permission);
        EXPECT_EQ(model->nextLabel(), u"Permitir"_s);
        EXPECT_TRUE(model->canNext());

        model->next();
        EXPECT_FALSE(model->permissionMessage());
        services.calls.clear();
        // Success syncs the schedule to the helper once and marks the step as permitted and
        // advancing, so the footer cannot act.
        services.answerInstall(true);
        EXPECT_EQ(services.calls, QStringList { u"syncScheduleToHelper"_s });
        EXPECT_TRUE(model->permitted());
        EXPECT_TRUE(model->advancing());
        EXPECT_FALSE(model->canNext());
        // Neither Esc nor a momentary loss of the restarting daemon undoes it.
        model->back();
        model->helperLost();
        EXPECT_TRUE(model->permitted());

        // With motion, the move waits a 900 ms pause plus the 150 ms fade-out; reduced, it waits
        // 60 ms with no fade. For example, with motion, 899 ms still shows permission and the next
        // 151 ms reach missions.
        const auto pause = reduce ? 60ms : 900ms;
        services.time.advance(pause - 1ms);
        EXPECT_EQ(model->step(), Step::permission);
        services.time.advance(1ms + (reduce ? 0ms : 150ms));
        EXPECT_FALSE(model->advancing());
        EXPECT_EQ(model->step(), Step::missions);
    }
}

TEST_F(OnboardingModelTest, TheDaemonAppearingOrGoingAwayIsFollowed)
{
    auto model = makeModel();
    walkTo(*model, Step::permission);
    model->helperLost();
    model->next();
    // After a failed install, a daemon that appears clears the message and grants the step, and
    // losing it again withdraws the grant. That is unlike the advancing case above, where the
    // grant stays.
    services.answerInstall(false, u"boom"_s);
    ASSERT_TRUE(model->permissionMessage());
    model->helperFound();
    EXPECT_TRUE(model->permitted());
    EXPECT_FALSE(model->permissionMessage());
    EXPECT_EQ(model->nextLabel(), u"Continuar"_s);
    model->helperLost();
    EXPECT_FALSE(model->permitted());
}

TEST_F(OnboardingModelTest, CalmTurnsInstallerErrorsIntoTheStepsMessage)
{
    const QString cancelled
        = u"A permissão não foi concluída: a janela da senha foi fechada. Quando quiser, clique em Permitir de novo."_s;
    const QList<std::pair<std::optional<QString>, QString>> cases = {
        { std::nullopt, cancelled },
        { u""_s, cancelled },
        { u"User CANCELLED"_s, cancelled },
        { u"cancel"_s, cancelled },
        { u"Error executing command as another user: Not authorized\n\nThis incident has been reported."_s,
            OnboardingModel::refusedInstallMessage },
        { u"Error executing command as another user: No authentication agent found."_s,
            OnboardingModel::noAgentInstallMessage },
        { u"Job for com.kestravin.helper.service failed because the control process exited with error code."_s,
            OnboardingModel::daemonDidNotStartMessage },
        { u"Helper not found in app bundle"_s,
            u"Esta cópia do Kestravin não traz o ajudante do sistema, e por isso nada foi instalado. Baixe o "
            u"Kestravin de novo e clique em Permitir."_s },
        // Anything else: the runner's own words go to the log, not to the step.
        { u"Installation already in progress"_s,
            u"Não deu para instalar o ajudante agora. Tente de novo em instantes."_s },
        { u"<b>x</b>"_s, u"Não deu para instalar o ajudante agora. Tente de novo em instantes."_s },
    };
    // calm turns an optional installer error into the step's text. No error, an empty one, or one
    // containing cancel in any case (as "User CANCELLED" shows) reads as cancelled. The known
    // authorization, agent, service-start and missing-helper texts get their own messages, and
    // everything else gets the generic retry text.
    for (const auto& [error, text] : cases)
        EXPECT_EQ(OnboardingModel::calm(error), text) << error.value_or(u"(none)"_s).toStdString();
}

TEST_F(OnboardingModelTest, FinishRunsOnceWhoeverCallsFirst)
{
    for (const bool blocking : { false, true }) {
        SCOPED_TRACE(blocking);
        services.blocking = blocking;
        services.completed.reset();
        services.config.enabled = false;
        auto model = makeModel();
        walkTo(*model, Step::done);
        services.calls.clear();
        closes = 0;

        // Only the first of the three finish() calls acts. It passes true, which gives exactly one
        // close. The expected order below is: completed is recorded, notifications are asked for,
        // the account starts, the config is set and saved, pending comes only when blocking, then
        // localEditChanged and finishOnboarding, and only when not blocking the schedule with the
        // switch on is sent to the helper.
        model->finish(true);
        model->finish(false);
        model->finish(true);
        EXPECT_TRUE(model->finished());
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(services.completed, true);
        EXPECT_TRUE(services.config.enabled);
        QStringList expected = { u"setOnboardingCompleted"_s, u"requestNotificationPermission"_s, u"startAccount"_s,
            u"setConfiguration"_s, u"saveConfiguration"_s };
        if (blocking)
            expected << u"pending"_s;
        expected << u"localEditChanged"_s << u"finishOnboarding"_s;
        if (!blocking)
            expected << u"syncScheduleToHelper"_s;
        EXPECT_EQ(services.calls, expected);
        if (!blocking) {
            ASSERT_EQ(services.sentToHelper.size(), 1);
            EXPECT_TRUE(services.sentToHelper.last().enabled);
        }
        services.sentToHelper.clear();
    }
}

TEST_F(OnboardingModelTest, FinishFromTheWindowLeavesTheWindowAlone)
{
    auto model = makeModel();
    walkTo(*model, Step::done);
    // finish(false) is the path taken when the window closes itself, so the close callback is not
    // called, yet the switch is still turned on.
    model->finish(false);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(services.config.enabled);
}

TEST_F(OnboardingModelTest, SignInAdmitsAReturningUserOrLeavesForTheSites)
{
    struct Case {
        const char* name;
        std::optional<bool> onboarded;
        bool installed;
        bool admitted;
    };
    const QList<Case> cases = {
        { "onboarded with the daemon", true, true, true },
        { "onboarded without the daemon", true, false, false },
        { "new account", false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.session = false;
        services.helperInstalled = c.installed;
        services.completed.reset();
        services.config.enabled = false;
        services.calls.clear();
        closes = 0;
        auto model = makeModel();

        // The second signIn comes while the connect is still waiting and starts no second connect.
        // A user is let straight in only when onboarded with the helper installed: the model then
        // finishes and closes from welcome. Otherwise it moves on to the sites.
        model->signIn();
        model->signIn(); // while the link waits
        EXPECT_EQ(services.calls, QStringList { u"connect"_s });
        services.answerConnect(true, c.onboarded);
        EXPECT_EQ(model->finished(), c.admitted);
        EXPECT_EQ(closes, c.admitted ? 1 : 0);
        EXPECT_EQ(model->step(), c.admitted ? Step::welcome : Step::sites);
        EXPECT_EQ(services.completed.has_value(), c.admitted);
        // The returning user's hours switch stays as it was.
        EXPECT_FALSE(services.config.enabled);
        EXPECT_FALSE(services.calls.contains(u"setConfiguration"_s));
        EXPECT_FALSE(services.calls.contains(u"saveConfiguration"_s));
        if (c.admitted) {
            EXPECT_TRUE(services.calls.contains(u"requestNotificationPermission"_s));
        }
    }
}

TEST_F(OnboardingModelTest, AFailedSignInStaysOnTheWelcomeStep)
{
    services.session = false;
    auto model = makeModel();
    // A failed connect leaves the wizard on welcome, and even 5 seconds later no step change has
    // been scheduled.
    model->signIn();
    services.answerConnect(false);
    services.time.advance(5s);
    EXPECT_EQ(model->step(), Step::welcome);
    EXPECT_FALSE(model->finished());
    model->signIn();
    EXPECT_EQ(services.connects.size(), 1);
}

TEST_F(OnboardingModelTest, TheDawnWaitsUntilWeAreBackInFront)
{
    services.session = false;
    // While the app is not in front, a successful connect does not start the dawn.
    services.active = false;
    auto model = makeModel();
    // The mascot's frame is the rectangle the dawn grows from.
    model->setWelcomePiko(QRectF(400, 300, 60, 40));
    model->signIn();
    services.answerConnect(true, false);
    services.time.advance(5s);
    EXPECT_EQ(model->step(), Step::welcome);

    // The step moves 450 ms after the app comes back to the front. The sites are then revealed 517
    // ms into the 1150 ms linear dawn. By 1169 ms the dawn is gone and the dot shows with a single
    // pulse that does not repeat.
    services.activate();
    services.time.advance(449ms);
    EXPECT_EQ(model->step(), Step::welcome);
    services.time.advance(1ms);
    EXPECT_EQ(model->step(), Step::sites);
    ASSERT_TRUE(model->dawn());
    EXPECT_EQ(model->dawn()->origin, QRectF(400, 300, 60, 40));
    EXPECT_FALSE(model->sitesRevealed());
    EXPECT_TRUE(model->dotHidden());

    // A second activation does not play it again.
    services.activate();
    services.time.advance(1ms);
    EXPECT_EQ(model->dawnProgress(), 1);
    EXPECT_EQ(model->dawnMotion(), (StageMotion { StageMotion::Curve::linear, 1150ms }));
    services.time.advance(516ms);
    EXPECT_FALSE(model->sitesRevealed());
    services.time.advance(1ms);
    EXPECT_TRUE(model->sitesRevealed());
    EXPECT_TRUE(model->dawn());
    services.time.advance(652ms);
    EXPECT_FALSE(model->dawn());
    EXPECT_FALSE(model->dotHidden());
    EXPECT_EQ(model->dotPulse(), 1);
    services.time.advance(5s);
    EXPECT_EQ(model->step(), Step::sites);
    EXPECT_EQ(model->dotPulse(), 1);
}

TEST_F(OnboardingModelTest, WithoutTheMascotsFrameOrMotionSignInJumpsStraightToTheSites)
{
    // Both paths skip the dawn: with motion on but no mascot frame, and with a frame but reduced
    // motion.
    for (const bool reduce : { false, true }) {
        services.reduce = reduce;
        auto model = makeModel();
        if (reduce)
            model->setWelcomePiko(QRectF(1, 2, 3, 4));
        model->signIn();
        EXPECT_EQ(model->step(), Step::sites);
        EXPECT_FALSE(model->dawn());
        EXPECT_TRUE(model->sitesRevealed());
        EXPECT_EQ(model->look(), StageLook::rest());
    }
}

// Nothing: once the wizard is gone, neither its timers (the dawn after the
// sign-in) nor an install that answers late reach the services (an open
// wizard sends the schedule to the daemon after an install) or close a window.
TEST_F(OnboardingModelTest, DelayedWorkOfAClosedWizardDoesNothing)
{
    auto model = makeModel();
    // A frame with motion on schedules the dawn timers. Destroying the model before advancing the
    // clock checks that those timers reach no service.
    model->setWelcomePiko(QRectF(1, 2, 3, 4));
    model->signIn();
    ASSERT_EQ(model->step(), Step::sites);
    model.reset();
    const QStringList callsAtFirstClose = services.calls;
    services.time.advance(5s);
    EXPECT_EQ(services.calls, callsAtFirstClose);

    auto installing = makeModel();
    walkTo(*installing, Step::permission);
    installing->helperLost();
    installing->next();
    ASSERT_EQ(services.installs.size(), 1);
    // The model is destroyed while its install is outstanding. The late success must neither sync,
    // save nor close.
    installing.reset();
    const QStringList callsAtSecondClose = services.calls;
    const int savesAtSecondClose = services.saves;
    services.answerInstall(true);
    services.time.advance(5s);
    EXPECT_EQ(services.calls, callsAtSecondClose);
    EXPECT_EQ(services.saves, savesAtSecondClose);
    EXPECT_EQ(closes, 0);
}

} // namespace
} // namespace kestravin
