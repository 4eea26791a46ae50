// The first-run wizard: the welcome screen, each day step, the done screen and
// one frame of the dawn between the welcome screen and the first step. The
// screens run on the tour's throw-away services; the wizard's state is set by
// hand, as its model would set it.
#include "DemoServices.h"
#include "Shot.h"

#include "app/models/WeekSchedule.h"
#include "app/services/account/MissionTracker.h"
#include "app/shell/OrlaStatusIcon.h"
#include "app/views/onboarding/NightScreens.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/onboarding/OnboardingView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimeZone>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

struct OnboardingTour {
    DemoServices& demo = demoServices();
    QSettings settings { demo.dir.filePath(u"onboarding-defaults.ini"_s), QSettings::IniFormat };
    MissionTracker tracker { { &demo.account, nullptr, &world::clock(), &Scheduler::system(), &settings, world::zone(),
        [](const AccountMission&, std::function<void(std::optional<AccountFailure>)>) {} } };

    OnboardingStepServices services()
    {
        return { demo.config, demo.account, demo.icons, demo.apps, demo.installer,
            WeekScheduleEditor::Services {
                demo.config, demo.blocking, nullptr, Scheduler::system(), world::clock(), nullptr },
            MissionsView::Services { &demo.account, &tracker, &demo.apps, &Scheduler::system(),
                [](const QList<AccountMission>&, std::function<void(std::optional<AccountFailure>)> done) {
                    done(std::nullopt);
                } } };
    }
};

OnboardingTour& tour()
{
    static auto* instance = new OnboardingTour;
    return *instance;
}

std::unique_ptr<QWidget> wizard(const OnboardingView::State& state)
{
    auto view = std::make_unique<OnboardingView>(tour().services());
    view->setState(state);
    return view;
}

OnboardingView::State day(int step, bool canNext, const QString& hint, const QString& nextLabel = u"Continuar"_s)
{
    OnboardingView::State state;
    state.step = step;
    state.canNext = canNext;
    state.hint = hint;
    state.nextLabel = nextLabel;
    return state;
}

// The first run comes before the world's moment: no helper installed yet
// and no account linked; the lists and the week are the world's.
constexpr Departures firstRun { .helperMissing = true, .signedOut = true };

// The welcome stands on the wizard's night scene whatever the appearance:
// one picture.
const ShotRegistrar welcome(
    u"onboarding-welcome"_s, [] { return wizard({}); }, false, true, firstRun);
const ShotRegistrar sites(
    u"onboarding-sites"_s, [] { return wizard(day(1, true, {})); }, firstRun);
const ShotRegistrar hours(
    u"onboarding-hours"_s,
    [] {
        const Configuration& configuration = tour().demo.config.configuration();
        return wizard(day(2, true, WeekSchedule::summary(WeekSchedule::days(configuration.schedule))));
    },
    firstRun);
const ShotRegistrar permission(
    u"onboarding-permission"_s,
    [] {
        OnboardingView::State state = day(3, true, {}, u"Permitir"_s);
        // A refused password: the reason, and what to do.
        state.permissionMessage = OnboardingModel::refusedInstallMessage;
        return wizard(state);
    },
    firstRun);
const ShotRegistrar permitted(
    u"onboarding-permission-ready"_s,
    [] {
        OnboardingView::State state = day(3, true, {});
        state.permitted = true;
        return wizard(state);
    },
    firstRun);
const ShotRegistrar missions(
    u"onboarding-missions"_s, [] { return wizard(day(4, true, {})); }, firstRun);
// The last step stands on the wizard's night scene whatever the appearance:
// one picture, on a desktop whose panel shows the tray: the item's glyph.
const ShotRegistrar done(
    u"onboarding-done"_s,
    [] {
        TrayFacts::current() = [] {
            return TrayFacts { true, [](qreal ratio, const QColor& ink) {
                                  return OrlaStatusIcon::image(false, OrlaStatusIcon::smallSide, ratio, ink);
                              } };
        };
        OnboardingView::State state;
        state.step = 5;
        return wizard(state);
    },
    false, true, firstRun);

// As the dawn starts, the welcome's copy fades out on the night picture that
// the dawn cuts away; the overlay takes that picture when it is first drawn.
// The frame holds the fade at its end, as it holds the light's progress, so
// that every run draws the same picture.
void holdWelcomeFadeAtItsEnd()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* cover = qobject_cast<DawnCover*>(top);
        QElapsedTimer waited;
        waited.start();
        while (cover && cover->layoutView()->isMoving() && waited.elapsed() < 2000) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
}

const ShotRegistrar dawn(
    u"onboarding-dawn"_s,
    [] {
        OnboardingView::State state = day(1, true, {});
        state.dawn = QRectF(365, 226, 150, 100);
        state.dawnProgress = 0.42;
        state.dotHidden = true;
        state.sitesRevealed = false;
        auto view = wizard(state);
        holdWelcomeFadeAtItsEnd();
        return view;
    },
    firstRun);

} // namespace
} // namespace kestravin::tour
