/*
 * Holds the first-run wizard's state and moves it through its six steps, publishing each change as
 * a Qt signal that the screens follow. Setters compare before they store, so a signal fires only
 * on a real change, and those that feed canNext, nextLabel or hint also emit footerChanged. Timed
 * work, such as the two halves of a step slide, the dawn and the pause after an install, is queued
 * on the services' scheduler. Callbacks handed to connect and installHelper hold a QPointer and
 * return early if the model is gone. Completion happens at most once, guarded by m_finished,
 * through finish or by admitting a returning user.
 */
#include "app/views/onboarding/OnboardingModel.h"

#include "app/models/AdministratorOutcome.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/views/onboarding/OnboardingServices.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

const QString OnboardingModel::continueLabel = u"Continuar"_s;
const QString OnboardingModel::permitLabel = u"Permitir"_s;
const QString OnboardingModel::sitesHint = u"Escolha pelo menos um"_s;
const QString OnboardingModel::hoursHint = u"Crie pelo menos um horário"_s;
// The administrator step's sentences, as the Permissões page says them, with
// this step's button.
const QString OnboardingModel::cancelledInstallMessage = AdministratorOutcome::sentence(
    AdministratorOutcome::Kind::dismissed, AdministratorOutcome::Verb::install, OnboardingModel::permitLabel);
const QString OnboardingModel::refusedInstallMessage = AdministratorOutcome::sentence(
    AdministratorOutcome::Kind::refused, AdministratorOutcome::Verb::install, OnboardingModel::permitLabel);
const QString OnboardingModel::noAgentInstallMessage = AdministratorOutcome::sentence(
    AdministratorOutcome::Kind::noAgent, AdministratorOutcome::Verb::install, OnboardingModel::permitLabel);
const QString OnboardingModel::daemonDidNotStartMessage = AdministratorOutcome::sentence(
    AdministratorOutcome::Kind::daemonDidNotStart, AdministratorOutcome::Verb::install, OnboardingModel::permitLabel);
// The same command as AdministratorOutcome::command gives (spelled here: a
// static of another file may not be made yet).
const QString OnboardingModel::daemonLogCommand = u"journalctl -u com.kestravin.helper.service -n 20"_s;

namespace {

// Stores `value` and emits the member signal `changed` only when it differs from `field`, so
// publishing the same frame, look or flag again wakes no view.
template <typename T, typename Signal> void assign(OnboardingModel* model, T& field, T value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(model->*changed)();
}

} // namespace

OnboardingModel::OnboardingModel(OnboardingServices& services, std::function<void()> close, QObject* parent)
    : QObject(parent), m_services(services), m_close(std::move(close))
{
    // A computer that already has the helper starts permitted, so the permission step shows
    // Continuar instead of Permitir.
    m_permitted = m_services.isHelperInstalled();
    // Selects the preset whose days match the saved week, if one does.
    m_preset = OnboardingPolicy::Preset::matching(WeekSchedule::days(m_services.configuration().schedule));
    // The footer's button and hint are computed from the configuration, which
    // the embedded pickers and the week editor change behind the model's back.
    QObject::connect(&m_services, &OnboardingServices::configurationChanged, this, &OnboardingModel::footerChanged);
}

void OnboardingModel::setWelcomePiko(std::optional<QRectF> frame)
{
    assign(this, m_welcomePiko, std::move(frame), &OnboardingModel::welcomePikoChanged);
}

void OnboardingModel::setWelcomeReady(bool ready)
{
    assign(this, m_welcomeReady, ready, &OnboardingModel::welcomeReadyChanged);
}

void OnboardingModel::setPreset(std::optional<OnboardingPolicy::Preset> preset)
{
    assign(this, m_preset, std::move(preset), &OnboardingModel::presetChanged);
}

void OnboardingModel::setStep(Step step)
{
    if (m_step == step)
        return;
    // The footer depends on the step, so both signals are emitted.
    m_step = step;
    Q_EMIT stepChanged();
    Q_EMIT footerChanged();
}

void OnboardingModel::setLook(const StageLook& look, StageMotion motion)
{
    // The motion is stored before the look is published, so a view reacting to lookChanged reads
    // the matching lookMotion. When the look is unchanged, the motion is replaced without any
    // signal.
    m_lookMotion = motion;
    assign(this, m_look, look, &OnboardingModel::lookChanged);
}

void OnboardingModel::setDawn(std::optional<Dawn> dawn)
{
    assign(this, m_dawn, std::move(dawn), &OnboardingModel::dawnChanged);
}

void OnboardingModel::setDawnProgress(double progress, StageMotion motion)
{
    // The motion is stored first for the same reason as in setLook.
    m_dawnMotion = motion;
    assign(this, m_dawnProgress, progress, &OnboardingModel::dawnProgressChanged);
}

void OnboardingModel::setSitesRevealed(bool revealed)
{
    assign(this, m_sitesRevealed, revealed, &OnboardingModel::sitesRevealedChanged);
}

void OnboardingModel::setDotHidden(bool hidden)
{
    assign(this, m_dotHidden, hidden, &OnboardingModel::dotHiddenChanged);
}

void OnboardingModel::setPermitted(bool permitted)
{
    if (m_permitted == permitted)
        return;
    m_permitted = permitted;
    Q_EMIT permittedChanged();
    Q_EMIT footerChanged();
}

void OnboardingModel::setInstalling(bool installing)
{
    if (m_installing == installing)
        return;
    m_installing = installing;
    Q_EMIT installingChanged();
    Q_EMIT footerChanged();
}

void OnboardingModel::setPermissionMessage(std::optional<QString> message)
{
    assign(this, m_permissionMessage, std::move(message), &OnboardingModel::permissionMessageChanged);
}

void OnboardingModel::setAdvancing(bool advancing)
{
    if (m_advancing == advancing)
        return;
    m_advancing = advancing;
    Q_EMIT advancingChanged();
    Q_EMIT footerChanged();
}

bool OnboardingModel::hasHours() const
{
    // True when at least one day has a range. An all-empty week disables Continuar and shows
    // hoursHint.
    const WeekSchedule::Week week = WeekSchedule::days(m_services.configuration().schedule);
    return std::ranges::any_of(week, [](const QList<MinuteRange>& day) { return !day.isEmpty(); });
}

bool OnboardingModel::canNext() const
{
    // Welcome, missions and done always allow next. Permission blocks it while an install runs and
    // during the pause after one.
    switch (m_step.value()) {
    case Step::sites:
        return OnboardingPolicy::blockedCount(m_services.configuration().blockedSites) > 0;
    case Step::hours:
        return hasHours();
    case Step::permission:
        return !m_installing && !m_advancing;
    default:
        return true;
    }
}

QString OnboardingModel::nextLabel() const
{
    // Permitir appears only on the permission step while the helper is missing.
    return m_step == Step::permission && !m_permitted ? permitLabel : continueLabel;
}

QString OnboardingModel::hint() const
{
    switch (m_step.value()) {
    case Step::sites:
        // The hint appears only when no site is blocked.
        return OnboardingPolicy::blockedCount(m_services.configuration().blockedSites) < 1 ? sitesHint : QString();
    case Step::hours:
        // Once some hours exist, the hint becomes the week's summary instead of a warning.
        return hasHours() ? WeekSchedule::summary(WeekSchedule::days(m_services.configuration().schedule)) : hoursHint;
    default:
        return {};
    }
}

void OnboardingModel::next()
{
    // Night steps have no footer, and a move requested during a slide's first half is dropped.
    if (m_step.isNight() || !canNext() || m_transitioning)
        return;
    // On the permission step the primary action installs instead of moving on.
    if (m_step == Step::permission && !m_permitted) {
        install();
        return;
    }
    // Moves to the next raw step, for example hours (2) to permission (3). The last reachable
    // target is done (5).
    if (const auto following = Step::fromRawValue(m_step.rawValue() + 1))
        go(*following, +1, false);
}

void OnboardingModel::back()
{
    // The wizard never returns to the sign-in screen.
    if (m_step.isNight() || m_step.rawValue() < Step(Step::hours).rawValue() || m_advancing)
        return;
    // Permission (3) goes back to hours (2). Sites (1) is stopped by the guard above.
    if (const auto previous = Step::fromRawValue(m_step.rawValue() - 1))
        go(*previous, -1, false);
}

void OnboardingModel::go(Step target, double direction, bool instant)
{
    // Ignores a target equal to the current step, and any move while the leaving half runs.
    if (m_transitioning || target == m_step)
        return;
    // These jumps never set m_transitioning, so they cannot block a later move.
    if (instant || m_services.reduceMotion()) {
        setStep(target);
        setLook(StageLook::rest(), StageMotion::instant());
        return;
    }
    // The old content slides against the direction of travel while it fades;
    // a second move during this half is dropped, not queued.
    m_transitioning = true;
    // Going forward (+1), the content fades to opacity 0 while sliding to x = -14 with blur 2 over
    // 150 ms.
    setLook({ 0, direction * -leaveShift, transitionBlur }, { StageMotion::Curve::easeIn, leaveDuration });
    m_services.scheduler().runLater(leaveDuration, this, [this, target, direction] {
        setStep(target);
        // A night target gets no entrance: its content is put at rest at once.
        if (target.isNight()) {
            setLook(StageLook::rest(), StageMotion::instant());
        } else {
            // The new content waits on the side it comes from.
            setLook({ 0, direction * enterShift, transitionBlur }, StageMotion::instant());
        }
        m_transitioning = false;
        if (target.isNight())
            return;
        // The zero delay lets the view apply the instant offset, for example x = +16 going
        // forward, before the 320 ms slide back to rest. The check skips the entrance if another
        // move has already begun.
        m_services.scheduler().runLater(std::chrono::milliseconds(0), this, [this] {
            if (!m_transitioning)
                setLook(StageLook::rest(), { StageMotion::Curve::entrance, enterDuration });
        });
    });
}

// Applying writes the preset's days into the configuration through the services.
void OnboardingModel::apply(OnboardingPolicy::Preset preset)
{
    setPreset(preset);
    m_services.setWeek(preset.days());
    // The tick starts at 1 and grows on each application, so applying the same preset twice still
    // gives an unequal pulse, and the editor animates again.
    m_presetPulse = WeekPresetPulse { m_presetPulse ? m_presetPulse->tick + 1 : 1, m_services.clock().now() };
    Q_EMIT presetPulseChanged();
    // A running block keeps its hours; the new week applies when it ends.
    if (m_services.isBlocking())
        m_services.markScheduleChangesPending();
    m_services.localEditChanged();
}

bool OnboardingModel::returningUser() const
{
    // All three must hold: a snapshot, an onboarded account and an installed helper.
    return m_services.hasSnapshot() && m_services.accountOnboarded() && m_services.isHelperInstalled();
}

void OnboardingModel::admitReturningUser()
{
    // The account already went through the first run on another computer or
    // an earlier installation: nothing here is changed, the window just goes.
    if (m_finished)
        return;
    m_finished = true;
    m_services.setOnboardingCompleted(true);
    m_services.requestNotificationPermission();
    if (m_close)
        m_close();
}

void OnboardingModel::signIn()
{
    // Only on the welcome step, never during the dawn, and not while a connection is pending.
    if (m_step != Step::welcome || m_dawn || m_services.connecting())
        return;
    if (m_services.hasSession()) {
        continueSignedIn();
        return;
    }
    // Once connected, a returning user is admitted before anything else. Without a session nothing
    // happens.
    m_services.connect([self = QPointer(this)] {
        if (!self)
            return;
        if (self->returningUser())
            self->admitReturningUser();
        else if (self->m_services.hasSession())
            self->continueSignedIn();
    });
}

void OnboardingModel::continueSignedIn()
{
    if (returningUser()) {
        admitReturningUser();
        return;
    }
    if (m_services.isApplicationActive()) {
        start(Step::sites);
        return;
    }
    // The sign-in was confirmed in the browser: play the dawn only once the
    // person is back with us.
    if (m_activation)
        return;
    m_activation = QObject::connect(&m_services, &OnboardingServices::applicationActivated, this, [this] {
        // The connection removes itself at the first activation, then waits 450 ms before
        // starting.
        QObject::disconnect(std::exchange(m_activation, {}));
        m_services.scheduler().runLater(returnDelay, this, [this] { start(Step::sites); });
    });
}

void OnboardingModel::start(Step target)
{
    if (m_step != Step::welcome || m_dawn)
        return;
    // Without a measured welcome frame there is nothing for the light to grow from, so the step
    // changes at once.
    if (m_services.reduceMotion() || !m_welcomePiko) {
        go(target, +1, true);
        return;
    }
    const QRectF origin = *m_welcomePiko;
    setDawnProgress(0, StageMotion::instant());
    setSitesRevealed(false);
    setDotHidden(true);
    // The dawn is published before the step, so a view reacting to stepChanged already finds it
    // and can draw the new step behind the cover.
    setDawn(Dawn { origin });
    setStep(target);
    setLook(StageLook::rest(), StageMotion::instant());
    Scheduler& scheduler = m_services.scheduler();
    // Progress is set to 0 at once above. It only starts moving to 1 on the next turn, linearly
    // over 1150 ms.
    scheduler.runLater(std::chrono::milliseconds(0), this, [this] {
        setDawnProgress(1, { StageMotion::Curve::linear, dawnDuration });
    });
    // The sites appear at 518 ms. The dawn is cleared at 1170 ms, just after progress reaches 1,
    // and the dot is shown with a fresh pulse.
    scheduler.runLater(dawnRevealAfter, this, [this] { setSitesRevealed(true); });
    scheduler.runLater(dawnEndAfter, this, [this] {
        setDawn(std::nullopt);
        setDotHidden(false);
        ++m_dotPulse;
        Q_EMIT dotPulseChanged();
    });
}

void OnboardingModel::install()
{
    // A second press during an install does nothing, and the previous failure message is cleared.
    if (m_installing)
        return;
    setPermissionMessage(std::nullopt);
    setInstalling(true);
    m_services.installHelper([self = QPointer(this)](bool success, const QString& error) {
        if (!self)
            return;
        self->setInstalling(false);
        if (!success) {
            // A failure shows the classified sentence and leaves the user on the permission step.
            self->setPermissionMessage(calm(error));
            return;
        }
        OnboardingServices& services = self->m_services;
        services.syncScheduleToHelper(services.configuration());
        self->setPermitted(true);
        self->setAdvancing(true);
        // The pause is 900 ms, or 60 ms under reduced motion. `advancing` blocks next, back and
        // helperLost until it ends.
        const auto pause = services.reduceMotion() ? reducedAdvanceDelay : advanceDelay;
        services.scheduler().runLater(pause, self, [self] {
            self->setAdvancing(false);
            // Moves on only if the user is still on the permission step.
            if (self->m_step == Step::permission)
                self->go(Step::missions, +1, false);
        });
    });
}

void OnboardingModel::helperFound()
{
    if (m_permitted)
        return;
    setPermitted(true);
    // A helper appearing by itself also clears any failure message left from an install.
    setPermissionMessage(std::nullopt);
}

void OnboardingModel::helperLost()
{
    // Our own install restarts the daemon; a loss reported meanwhile is momentary.
    if (m_permitted && !m_installing && !m_advancing)
        setPermitted(false);
}

void OnboardingModel::finish(bool closeWindow)
{
    if (m_finished)
        return;
    // Set first, so a call made from any of the steps below is ignored.
    m_finished = true;
    m_services.setOnboardingCompleted(true);
    m_services.requestNotificationPermission();
    m_services.startAccount();
    Configuration configuration = m_services.configuration();
    // The wizard ends by enabling blocking and saving the configuration.
    configuration.enabled = true;
    m_services.setConfiguration(configuration);
    m_services.saveConfiguration();
    if (m_services.isBlocking())
        m_services.markScheduleChangesPending();
    m_services.localEditChanged();
    // The upload runs on without us: the local completion never waits for it.
    m_services.finishOnboarding();
    // During a running block the helper keeps its current hours, matching the pending mark above.
    if (!m_services.isBlocking())
        m_services.syncScheduleToHelper(m_services.configuration());
    // With closeWindow false the window stays open, but later finish calls still do nothing.
    if (closeWindow && m_close)
        m_close();
}

QString OnboardingModel::calm(const std::optional<QString>& error)
{
    // A missing error is classified as an empty one, with the outcome marked as failed.
    const auto kind = AdministratorOutcome::of(false, error.value_or(QString()));
    return AdministratorOutcome::sentence(kind, AdministratorOutcome::Verb::install, permitLabel);
}

QString OnboardingModel::commandFor(const QString& message)
{
    // An exact comparison: only the daemon-did-not-start sentence carries a command.
    return message == daemonDidNotStartMessage ? daemonLogCommand : QString();
}

} // namespace kestravin
