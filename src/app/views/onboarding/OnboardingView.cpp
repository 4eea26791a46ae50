/*
 * Turns the State that setState pushes in into the window on show, and turns keys and the pages'
 * signals into request signals for whoever owns that State. Welcome and done are night screens,
 * each built whole. The four day steps share a stage made of the progress row, a step host and the
 * footer, and a move between two day steps replaces only the step inside the host. A night
 * background fades below the screens. During the dawn an overlay above them cuts a growing hole
 * into an off-screen render of the welcome night. Each setState is compared with the State before
 * it, so pulses and rebuilds fire only on change.
 */
#include "app/views/onboarding/OnboardingView.h"

#include "app/models/OnboardingPolicy.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/KeyDownMonitor.h"
#include "app/views/mascot/PikoSprite.h"
#include "app/views/onboarding/NightScreens.h"
#include "app/views/onboarding/OnboardingWidgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The raw step values that State.step holds, in the same order as OnboardingValues.h lists them.
constexpr int welcomeStep = 0;
constexpr int sitesStep = 1;
constexpr int hoursStep = 2;
constexpr int permissionStep = 3;
constexpr int missionsStep = 4;
constexpr int doneStep = 5;

// Welcome and done are drawn over the night background; steps 1–4 are drawn on paper.
bool isNight(int step)
{
    return step == welcomeStep || step == doneStep;
}

// A part that leaves the screen while it holds the keyboard focus lets it go
// instead of passing it on: Qt would hand it to the next control in the chain,
// the continue button, whose corner dot then stayed on after a click.
void releaseFocus(QWidget* leaving)
{
    // Focus is cleared only when it sits inside the leaving part; a null part leaves focus alone.
    QWidget* focus = QApplication::focusWidget();
    if (leaving && focus && (focus == leaving || leaving->isAncestorOf(focus))) {
        focus->clearFocus();
    }
}

} // namespace

// Decides what a key does, without any widget, from the step and flags passed in. Enter passes
// while the user is typing or on the done screen, signs in on a ready welcome screen, and
// otherwise always asks for the next step; the owner of the State decides whether that step is
// allowed. Esc passes while typing, on either night screen, while the week grid holds a selection
// or press, and on welcome and sites, which have no way back. Every other key passes.
OnboardingKey decideOnboardingKey(int key, int step, bool typing, bool welcomeReady, bool weekActive)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (typing || step == doneStep) {
            return OnboardingKey::pass;
        }
        if (step == welcomeStep) {
            return welcomeReady ? OnboardingKey::signIn : OnboardingKey::pass;
        }
        return OnboardingKey::next;
    }
    if (key == Qt::Key_Escape) {
        if (typing || isNight(step) || weekActive || step < hoursStep) {
            return OnboardingKey::pass;
        }
        return OnboardingKey::back;
    }
    return OnboardingKey::pass;
}

// Construction order matters: the night background and the overlay exist before any screen, the
// palette is set before the first page is built, and layoutLayers stacks the layers last.
OnboardingView::OnboardingView(const OnboardingStepServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_night(new NightBackground(this)), m_overlay(new DawnOverlay(this))
{
    setFixedSize(windowSize);
    setAccessibleName(u"Boas-vindas ao Kestravin"_s);
    BrandAccessibility::setDecorative(m_night);
    // The night layer's opacity is driven only through this effect, which follows m_nightOpacity.
    auto* nightLook = new StageEffect(m_night);
    m_night->setGraphicsEffect(nightLook);
    connect(&m_nightOpacity, &BrandTween::valueChanged, this, [nightLook](double opacity) {
        nightLook->setLook({ opacity, 0.0, 0.0 });
    });
    m_overlay->hide();
    // handleKey's return value tells whether the key was used.
    m_keys = onKeyDown(this, true, [this](QKeyEvent* event) { return handleKey(event); });
    // Embedded pages (scroll areas, fields) take the paper and ink of the
    // wizard rather than the desktop's own palette.
    const auto applyPalette = [this] {
        const OnboardingColors& colors = OnboardingColors::forWidget(this);
        QPalette palette = this->palette();
        // Window and Base take the paper colour; the three text roles take the ink.
        for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base }) {
            palette.setColor(role, colors.paper);
        }
        for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
            palette.setColor(role, colors.ink);
        }
        setPalette(palette);
        update();
    };
    applyPalette();
    // A change of colour scheme repaints the wizard in the new scheme.
    connect(&Appearance::shared(), &Appearance::changed, this, applyPalette);
    buildScreen();
    layoutLayers();
}

// m_cover is created in updateDawn without a parent widget, so it is deleted by hand here as well
// as there.
OnboardingView::~OnboardingView()
{
    delete m_cover;
    m_cover = nullptr;
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OnboardingColors::forWidget(this).paper);
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

// The layers are stacked night, then screen, then overlay. Each rebuild creates a new screen, so
// the night is lowered and the overlay raised again every time.
void OnboardingView::layoutLayers()
{
    m_night->setGeometry(rect());
    if (m_screen) {
        m_screen->setGeometry(rect());
    }
    m_overlay->setGeometry(rect());
    m_night->lower();
    m_overlay->raise();
}

// Only a focused text field that holds text counts as typing; an empty field lets Enter and Esc
// through to the wizard.
bool OnboardingView::typing()
{
    QWidget* focus = QApplication::focusWidget();
    if (const auto* line = qobject_cast<QLineEdit*>(focus)) {
        return !line->text().isEmpty();
    }
    if (const auto* text = qobject_cast<QTextEdit*>(focus)) {
        return !text->document()->isEmpty();
    }
    if (const auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        return !plain->document()->isEmpty();
    }
    return false;
}

// Returns true when the key was turned into a signal, false to let it go on.
bool OnboardingView::handleKey(QKeyEvent* event)
{
    switch (decideOnboardingKey(event->key(), m_state.step, typing(), m_state.welcomeReady, m_state.weekActive)) {
    case OnboardingKey::pass:
        return false;
    case OnboardingKey::signIn:
        Q_EMIT signInRequested();
        return true;
    case OnboardingKey::next:
        Q_EMIT nextRequested();
        return true;
    case OnboardingKey::back:
        Q_EMIT backRequested();
        return true;
    }
    return false;
}

// The earlier State is kept so that applyState can react only to what changed.
void OnboardingView::setState(const State& state)
{
    const State previous = m_state;
    m_state = state;
    applyState(previous);
}

void OnboardingView::buildScreen()
{
    // Only the screen on show exists: a step that is gone runs no timer.
    releaseFocus(m_screen);
    // Every pointer into the deleted tree is reset, so the later checks on m_stage and m_dayStep
    // see only the new screen.
    delete m_screen;
    m_screen = nullptr;
    m_stage = nullptr;
    m_progress = nullptr;
    m_stepHost = nullptr;
    m_dayStep = nullptr;
    m_look = nullptr;
    m_footer = nullptr;
    const int step = m_state.step;
    if (step == welcomeStep) {
        // The welcome page's own signals are forwarded as the view's.
        auto* welcome = new WelcomeStep(m_services.account, this, this);
        connect(welcome, &WelcomeStep::signInRequested, this, &OnboardingView::signInRequested);
        connect(welcome, &WelcomeStep::mascotMeasured, this, &OnboardingView::welcomeMeasured);
        connect(welcome, &WelcomeStep::ready, this, &OnboardingView::welcomeReady);
        m_screen = welcome;
    } else if (step == doneStep) {
        ConfigurationManager& config = m_services.config;
        // The done page gets getters rather than values, so it reads the configuration and the
        // tray facts each time it refreshes. An empty TrayFacts::current gives default facts.
        auto* done
            = new DoneStep([&config] { return OnboardingPolicy::blockedCount(config.configuration().blockedSites); },
                [&config] { return int(config.configuration().blockedApps.size()); },
                [] { return TrayFacts::current() ? TrayFacts::current()() : TrayFacts {}; }, this);
        connect(done, &DoneStep::closeClicked, this, &OnboardingView::closeRequested);
        // The count follows the list as it is now.
        connect(&config, &ConfigurationManager::configurationChanged, done, &DoneStep::refresh);
        m_screen = done;
    } else {
        // The stage is a column: 28 px of space, the progress row, the step host (which takes all
        // the stretch), then the footer.
        m_stage = new QWidget(this);
        auto* column = new QVBoxLayout(m_stage);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(28);
        m_progress = new OnboardingProgress(step, m_stage);
        m_progress->setDotHidden(m_state.dotHidden);
        column->addWidget(m_progress);
        m_stepHost = new QWidget(m_stage);
        auto* host = new QHBoxLayout(m_stepHost);
        host->setContentsMargins(44, 6, 44, 0);
        // m_look carries the transition's opacity, blur and horizontal offset for the step alone;
        // the progress row and the footer are not affected.
        m_look = new StageEffect(m_stepHost);
        m_stepHost->setGraphicsEffect(m_look);
        column->addWidget(m_stepHost, 1);
        m_footer = new OnboardingFooter(m_stage);
        column->addWidget(m_footer);
        connect(m_footer, &OnboardingFooter::backClicked, this, &OnboardingView::backRequested);
        connect(m_footer, &OnboardingFooter::nextClicked, this, &OnboardingView::nextRequested);
        // buildDayStep needs m_stepHost and its layout, so it runs after both exist.
        m_dayStep = buildDayStep(step);
        m_screen = m_stage;
    }
    m_screen->setGeometry(rect());
    // Children of a hidden view are shown along with it later; only an already visible view needs
    // this.
    if (isVisible()) {
        m_screen->show();
    }
    layoutLayers();
}

// Builds the page for `step` inside the step host. Any value other than 1–3 builds the goals step.
QWidget* OnboardingView::buildDayStep(int step)
{
    QWidget* view = nullptr;
    switch (step) {
    case sitesStep:
        view = new SitesStep(m_services, m_stepHost);
        break;
    case hoursStep: {
        auto* hours = new HoursStep(m_services, m_state.preset, m_stepHost);
        // A new hours page starts without a pulse; later pulses come from applyState when
        // presetPulse changes.
        hours->setPresetPulse(std::nullopt);
        connect(hours, &HoursStep::presetChosen, this, &OnboardingView::presetChosen);
        connect(hours, &HoursStep::weekEdited, this, &OnboardingView::weekEdited);
        connect(hours, &HoursStep::weekActiveChanged, this, &OnboardingView::weekActiveChanged);
        view = hours;
        break;
    }
    case permissionStep: {
        auto* permission = new PermissionStep(m_services.installer, m_stepHost, m_services.doors);
        // The new page starts from the current State rather than waiting for the next setState.
        permission->setState({ m_state.permitted, m_state.permissionMessage });
        connect(permission, &PermissionStep::helperFound, this, &OnboardingView::helperFound);
        connect(permission, &PermissionStep::helperLost, this, &OnboardingView::helperLost);
        connect(permission, &PermissionStep::approvalHelpRequested, this, &OnboardingView::approvalHelpRequested);
        view = permission;
        break;
    }
    default:
        view = new MissionsStep(m_services.missions, m_stepHost);
        break;
    }
    view->setMaximumWidth(760);
    // Centred at most 760 wide; the two stretches share what is left.
    auto* host = static_cast<QHBoxLayout*>(m_stepHost->layout());
    // The host's layout items are emptied: the old step's item and both stretches. The caller
    // deletes the old widget itself.
    while (QLayoutItem* item = host->takeAt(0)) {
        delete item;
    }
    host->addStretch(1);
    // With factors 1000 to 1, the page takes nearly all of the width up to its 760 maximum; past
    // that, the two stretches share the rest.
    host->addWidget(view, 1000);
    host->addStretch(1);
    // Held back while the dawn still covers the first step.
    RiseIn::setRiseVisible(m_stepHost, m_state.sitesRevealed);
    return view;
}

// Applied in a fixed order: rebuild what the step needs, fade the night, push the stage's look and
// its parts' states, then the dawn.
void OnboardingView::applyState(const State& previous)
{
    const State& s = m_state;
    const bool stepChanged = s.step != previous.step;
    const bool nightChanged = isNight(s.step) != isNight(previous.step);
    if (stepChanged) {
        // Only a move between two day steps, with the stage still in place, keeps the progress row
        // and the footer.
        const bool bothDay = !isNight(s.step) && !isNight(previous.step) && m_stage;
        if (bothDay) {
            // The progress row and the footer stay; only the step is replaced.
            releaseFocus(m_dayStep);
            delete m_dayStep;
            m_dayStep = buildDayStep(s.step);
            // A child added to a window that is already visible stays hidden until it is shown
            // explicitly.
            m_dayStep->show();
            // A move between two day steps starts the progress row's travelling light.
            m_progress->setStep(s.step);
        } else {
            buildScreen();
        }
    }
    // The fade is run again when the night side changes. It also runs while a dawn is on and the
    // fade is still animating, so that the fade is cut to its end at once.
    if (nightChanged || (s.dawn && m_nightOpacity.isAnimating())) {
        const double opacity = isNight(s.step) ? 1.0 : 0.0;
        // Under reduced motion, or during the dawn, the night jumps; otherwise it fades over 400
        // ms.
        if (Appearance::shared().reduceMotion() || s.dawn) {
            m_nightOpacity.jumpTo(opacity);
        } else {
            m_nightOpacity.animateTo(opacity, QEasingCurve(QEasingCurve::InOutQuad), 400);
        }
    }
    if (m_stage) {
        m_look->setLook({ s.opacity, 0.0, s.blur }, s.x);
        // Hidden at the turn of a transition, where it would be drawn not at all.
        keepPlaceWhenHidden(m_stepHost);
        // Focus is released before the host hides, so Qt does not pass it to the footer's button.
        if (s.opacity <= 0.0) {
            releaseFocus(m_stepHost);
        }
        m_stepHost->setVisible(s.opacity > 0.0);
        // The rise is set only when it differs, so an unchanged State does not restart every
        // item's rise animation.
        if (s.sitesRevealed != RiseIn::riseVisible(m_stepHost)) {
            RiseIn::setRiseVisible(m_stepHost, s.sitesRevealed);
        }
        m_progress->setDotHidden(s.dotHidden);
        // The pulse values are compared with the previous State, so a State with the same value
        // does not pulse again.
        if (s.dotPulse != previous.dotPulse) {
            m_progress->pulse();
        }
        // The back button is hidden only on the sites step, the first day step.
        m_footer->setState({ s.step == sitesStep, s.canNext, s.nextLabel, s.hint, s.installing });
        if (auto* hours = qobject_cast<HoursStep*>(m_dayStep)) {
            hours->setPreset(s.preset);
            if (s.presetPulse != previous.presetPulse) {
                hours->setPresetPulse(s.presetPulse);
            }
        }
        if (auto* permission = qobject_cast<PermissionStep*>(m_dayStep)) {
            permission->setState({ s.permitted, s.permissionMessage });
        }
    }
    updateDawn(previous);
}

// The dawn is on while s.dawn holds the mascot's frame on the welcome screen. When it ends, the
// overlay hides and the off-screen cover is dropped. When it starts, or when the cover is missing,
// a new cover is built and the overlay is restarted. Progress is passed on for every State in
// between.
void OnboardingView::updateDawn(const State& previous)
{
    const State& s = m_state;
    if (!s.dawn) {
        if (m_overlay->isVisible()) {
            m_overlay->hide();
            delete m_cover;
            m_cover = nullptr;
        }
        return;
    }
    if (!previous.dawn || !m_cover) {
        delete m_cover;
        // The night picture is drawn off screen and cut away in the overlay.
        m_cover = new DawnCover(WelcomePhase::ready);
        // With this attribute the cover can be shown, laid out and rendered without ever appearing
        // as a window.
        m_cover->setAttribute(Qt::WA_DontShowOnScreen);
        m_cover->resize(size());
        m_cover->show();
        m_cover->leave();
        QImage cache;
        // The lambda is mutable and captures the cache by value, so the copy held by the overlay
        // keeps its image between frames. It returns a null image once the cover is gone.
        const auto night = [this, cache]() mutable {
            if (!m_cover) {
                return QImage();
            }
            // The cover is rendered again only while its layout is moving; a still picture is
            // reused from the cache.
            if (cache.isNull() || m_cover->layoutView()->isMoving()) {
                const double ratio = devicePixelRatioF();
                cache = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
                cache.setDevicePixelRatio(ratio);
                cache.fill(Qt::transparent);
                m_cover->render(&cache);
            }
            return cache;
        };
        QPointF target = s.dawn->center();
        if (m_progress) {
            // The layout is activated first so that the progress row has its final geometry before
            // the first dot's centre is read. Without a progress row, the flight ends at the
            // centre of the mascot's own frame.
            m_stage->layout()->activate();
            target = m_progress->mapTo(this, m_progress->dotCentre(sitesStep).toPoint());
        }
        m_overlay->start(night, *s.dawn, target);
        m_overlay->show();
        m_overlay->raise();
    }
    m_overlay->setProgress(s.dawnProgress);
}

} // namespace kestravin
