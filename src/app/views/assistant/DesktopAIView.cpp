/*
 * Stacks the assistant window's gate and three scenes, and decides after every change which one is
 * on screen. Every trigger leads into `refresh`: the port's `changed`, form edits, reply edits,
 * the screen reader starting or stopping, and showing the view. `refresh` works out the gate and
 * the stage, runs the stage-change work, refreshes and shows the matching page, then updates
 * access-until following and the countdown. `showPage` animates between scenes with
 * `SceneTransition`, flying the mascot using `mascotRect`, `mascotPicture` and `setMascotShown`.
 * Return/Enter is caught by a key monitor that is active only while the view is shown.
 */
#include "app/views/assistant/DesktopAIView.h"

#include "app/models/OrlaConversation.h"
#include "app/models/SiteGrantPolicy.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/ScreenReader.h"
#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/assistant/OrlaGlow.h"
#include "app/views/assistant/SceneTransition.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTextField.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/KeyDownMonitor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;
using AssistantScenes::Stage;

DesktopAIView::DesktopAIView(Services services, QWidget* parent) : QWidget(parent), m_services(std::move(services))
{
    // Every service pointer must be set; nothing below checks them again.
    Q_ASSERT(
        m_services.port && m_services.clock && m_services.scheduler && m_services.screenReader && m_services.icons);
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    // Each of the gate and the form gets a header of its own, built without a parent; the scene
    // that places it in its layout takes ownership.
    m_gatePage = new AssistantGateScene(*m_services.port, m_services.closeWindow, makeHeader(nullptr), this);
    m_formPage
        = new AssistantFormScene(*m_services.port, *m_services.icons, *m_services.scheduler, makeHeader(nullptr), this);
    connect(m_formPage, &AssistantFormScene::edited, this, &DesktopAIView::refresh);
    connect(m_formPage, &AssistantFormScene::sendPressed, this, &DesktopAIView::send);
    m_evaluatingPage = new AssistantEvaluatingScene(this);
    m_answerPage = new AssistantAnswerScene(*m_services.scheduler, this);
    connect(m_answerPage, &AssistantAnswerScene::replyEdited, this, [this](const QString& text) {
        m_reply = text;
        refresh();
    });
    connect(m_answerPage, &AssistantAnswerScene::actionChosen, this, &DesktopAIView::runAction);
    // The insertion order fixes the stack's indices. The first page added, the gate, becomes
    // current until `refresh` picks a page.
    for (QWidget* page : std::initializer_list<QWidget*> { m_gatePage, m_formPage, m_evaluatingPage, m_answerPage }) {
        m_pages->addWidget(page);
    }
    m_transition = new SceneTransition(this);

    AssistantPort* port = m_services.port;
    connect(port, &AssistantPort::changed, this, &DesktopAIView::refresh);
    // Hand-overs that arrive outside the form stage are dropped here. `shown()` takes up the
    // port's platform and link when the form next comes on screen.
    connect(port, &AssistantPort::selectedPlatformPublished, this, [this](const QString& platform) {
        if (stage() == Stage::form) {
            m_formPage->adopt(platform);
            refresh();
        }
    });
    connect(port, &AssistantPort::prefilledURLPublished, this, [this](const QString& link) {
        if (stage() == Stage::form) {
            m_formPage->usePrefilledLink(link);
            refresh();
        }
    });
    connect(m_services.screenReader, &ScreenReader::runningChanged, this, &DesktopAIView::refresh);
    connect(&Appearance::shared(), &Appearance::changed, this, &DesktopAIView::applyColors);

    // `handleKey` returning true consumes the key; false lets it reach the focused widget.
    m_keys = onKeyDown(this, false, [this](QKeyEvent* event) { return handleKey(event); });
    refresh();
    // Runs last, once every page's labels exist and carry their tones.
    applyColors();
}

DesktopAIView::~DesktopAIView() = default;

// The header of the gate and the form.
QWidget* DesktopAIView::makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* mascot = new Firefly(64, header);
    // It flies to the scenes and back; its place stays while it is away.
    QSizePolicy keep = mascot->sizePolicy();
    // The header row keeps the mascot's space while it is hidden during a flight, so the texts
    // beside it do not shift.
    keep.setRetainSizeWhenHidden(true);
    mascot->setSizePolicy(keep);
    mascot->setObjectName(u"headerMascot"_s);
    row->addWidget(mascot);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(textLabel(
        u"O que você precisa para seguir?"_s, 22, QFont::DemiBold, Tone::ink, header, BrandFonts::Design::Rounded));
    texts->addWidget(textLabel(u"A Orla avalia seu pedido e libera só o necessário, por pouco tempo."_s, 13,
        QFont::Normal, Tone::muted, header));
    row->addLayout(texts, 1);
    return header;
}

// MARK: derived values

Stage DesktopAIView::stage() const
{
    // The stage depends only on whether the request service is busy and on its message.
    return AssistantScenes::stage(m_services.port->busy(), m_services.port->message());
}

bool DesktopAIView::focusActive() const
{
    const AssistantPort& port = *m_services.port;
    return AssistantScenes::focusActive(
        { port.isBlocking(), port.bridgeEnabled(), port.bridgeFocus(), port.accountFocus() });
}

bool DesktopAIView::gateShown() const
{
    // The gate covers everything whenever there is no session, or a session but no active focus.
    return !m_services.port->hasSession() || !focusActive();
}

bool DesktopAIView::closesItself() const
{
    const AssistantPort& port = *m_services.port;
    return AssistantScenes::closesItself(
        m_services.screenReader->isRunning(), m_target && m_target->link, port.bridgeEnabled(), port.bridgeConnected());
}

bool DesktopAIView::canSend() const
{
    return m_formPage->canSend();
}

AssistantForm::ReplyLimits DesktopAIView::replyLimits() const
{
    // The original request is the target's text once something was sent, and the form's reason
    // before that.
    const QString original = m_target ? m_target->original : m_formPage->reason();
    const QString question = m_services.port->message();
    // For a candidate answer, the callback builds the full reason that would be sent: the thread
    // so far, plus the current question paired with that answer, merged by
    // `OrlaConversation::reason`. The limits are then measured against `m_reply`.
    return AssistantForm::replyLimits(
        [&](const QString& answer) {
            QList<AssistantForm::Turn> turns = m_thread;
            turns.append({ question, answer });
            return OrlaConversation::reason(original, turns);
        },
        m_reply);
}

bool DesktopAIView::canReply() const
{
    return AssistantForm::canReply(m_reply, replyLimits(), m_services.port->busy(), m_target.has_value());
}

AssistantScenes::Answer DesktopAIView::answer() const
{
    const AssistantPort& port = *m_services.port;
    return { port.decision(), port.message(), port.accessUntil(), port.applyFailed() };
}

QWidget* DesktopAIView::currentPage() const
{
    return m_pages->currentWidget();
}

bool DesktopAIView::isCountdownTicking() const
{
    // The timer pointers are null until started, and null again after `reset`.
    return m_countdownTimer && m_countdownTimer->isActive();
}

bool DesktopAIView::isClosePending() const
{
    return m_closeTimer && m_closeTimer->isActive();
}

// MARK: pages

void DesktopAIView::refresh()
{
    // A refresh asked for while one runs, for instance through a signal a page emits during its
    // own refresh, returns at once. What it would have shown is picked up only by the next
    // refresh.
    if (m_refreshing) {
        return;
    }
    m_refreshing = true;
    const bool gate = gateShown();
    const Stage now = stage();
    // The very first refresh counts as a stage move, but `stageChanged` is skipped because there
    // is no earlier stage to leave.
    const bool stageMoved = !m_shownStage || *m_shownStage != now;
    const bool gateMoved = gate != m_shownGate;
    const std::optional<Stage> before = m_shownStage;
    m_shownStage = now;
    m_shownGate = gate;
    if (stageMoved && before) {
        stageChanged(*before, now);
    }
    if (gate) {
        m_gatePage->refresh();
        showPage(m_gatePage);
    } else {
        // `shown()` runs when the stage enters the form, and also when the gate lifts while the
        // stage stays at form. For example, if the account connects while the gate is up,
        // `gateMoved` turns true and the form takes up the hand-over.
        if (now == Stage::form && (stageMoved || gateMoved)) {
            m_formPage->shown();
        }
        switch (now) {
        case Stage::form:
            m_formPage->refresh();
            showPage(m_formPage);
            break;
        case Stage::evaluating:
            m_evaluatingPage->setRequest(m_sent);
            showPage(m_evaluatingPage);
            break;
        case Stage::answer:
            refreshAnswer();
            showPage(m_answerPage);
            break;
        }
    }
    // Both followers run even while the gate is shown.
    followAccessUntil();
    followTicking();
    m_refreshing = false;
}

void DesktopAIView::stageChanged(Stage, Stage to)
{
    // Coming back to the form discards the clarifying thread and the typed reply.
    if (to == Stage::form) {
        clearConversation();
    }
}

void DesktopAIView::clearConversation()
{
    m_thread.clear();
    m_reply.clear();
    // The editor is written only when its text differs from the emptied reply.
    if (m_answerPage->replyEditor()->text() != m_reply) {
        m_answerPage->replyEditor()->setText(m_reply);
    }
}

void DesktopAIView::showPage(QWidget* page)
{
    QWidget* before = m_pages->currentWidget();
    if (before == page) {
        return;
    }
    // Scenes change with the transition; the gate comes and goes at once.
    const bool scenes = isVisible() && before && before != m_gatePage && page != m_gatePage;
    // Any running transition ends before the switch, so two never overlap.
    m_transition->finish();
    if (!scenes) {
        m_pages->setCurrentWidget(page);
        return;
    }
    // The old scene as a picture, without its mascot, which flies.
    const std::optional<QRectF> from = mascotRect(before);
    const QImage fromPicture = mascotPicture(before);
    setMascotShown(before, false);
    // Drawn without a background of its own: the window's backdrop stays behind it.
    QPixmap leaving(before->size() * devicePixelRatioF());
    leaving.setDevicePixelRatio(devicePixelRatioF());
    leaving.fill(Qt::transparent);
    // Only `DrawChildren` is passed, without `DrawWindowBackground`, so the uncovered areas stay
    // transparent.
    before->render(&leaving, QPoint(), QRegion(), QWidget::DrawChildren);
    // The old scene's mascot is shown again as soon as the picture is taken; the stack hides that
    // scene anyway.
    setMascotShown(before, true);
    m_pages->setCurrentWidget(page);
    // Laid out now, so that the mascot knows where it lands.
    page->layout()->activate();
    std::optional<SceneTransition::Flight> flight;
    // A flight exists only when both pages report a mascot square. The gate has none, and `scenes`
    // already excludes it.
    if (const std::optional<QRectF> to = mascotRect(page); from && to) {
        flight = SceneTransition::Flight { *from, *to, [this, page](bool shown) { setMascotShown(page, shown); },
            fromPicture, mascotPicture(page) };
    }
    m_transition->play(leaving, page, flight);
}

std::optional<QRectF> DesktopAIView::mascotRect(QWidget* page) const
{
    // Translates a rectangle from a child widget's coordinates into this view's coordinates.
    const auto within
        = [this](QWidget* widget, const QRectF& rect) { return rect.translated(widget->mapTo(this, QPoint(0, 0))); };
    if (Firefly* mascot = m_formPage->mascot(); page == m_formPage && mascot) {
        // The artwork square is centred in the mascot widget. A 64-wide widget with a 56-wide
        // artwork gives a square starting 4 in on each axis.
        const double side = mascot->artworkSize();
        QRectF square(0, 0, side, side);
        square.moveCenter(QRectF(mascot->rect()).center());
        return within(mascot, square);
    }
    if (page == m_evaluatingPage) {
        return within(m_evaluatingPage->glow(), m_evaluatingPage->glow()->mascotRect());
    }
    if (page == m_answerPage) {
        return within(m_answerPage->glow(), m_answerPage->glow()->mascotRect());
    }
    return std::nullopt;
}

QImage DesktopAIView::mascotPicture(QWidget* page)
{
    if (page == m_evaluatingPage) {
        return m_evaluatingPage->glow()->mascotPicture();
    }
    if (page == m_answerPage) {
        return m_answerPage->glow()->mascotPicture();
    }
    if (page == m_formPage && m_formPage->mascot()) {
        const double ratio = devicePixelRatioF();
        const double side = m_formPage->mascot()->artworkSize();
        // Sized in device pixels and rounded up. For example, side 56 at ratio 1.5 gives 84×84
        // pixels.
        QImage picture(QSize(qCeil(side * ratio), qCeil(side * ratio)), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        Firefly::paint(painter, QPointF(0, 0), side);
        return picture;
    }
    // The gate and any other widget yield a null image.
    return {};
}

void DesktopAIView::setMascotShown(QWidget* page, bool shown)
{
    if (page == m_formPage && m_formPage->mascot()) {
        m_formPage->mascot()->setVisible(shown);
    } else if (page == m_evaluatingPage) {
        m_evaluatingPage->glow()->setMascotShown(shown);
    } else if (page == m_answerPage) {
        m_answerPage->glow()->setMascotShown(shown);
    }
}

void DesktopAIView::applyColors()
{
    applyTones(this);
}

// MARK: behaviour

void DesktopAIView::followTicking()
{
    // The countdown repaints every second only while it is on screen.
    const bool ticking = isVisible() && m_pages->currentWidget() == m_answerPage && answer().allowed();
    // When nothing changes, a running timer keeps running instead of restarting.
    if (ticking == isCountdownTicking()) {
        return;
    }
    if (!ticking) {
        m_countdownTimer.reset();
        return;
    }
    // The timer comes from the scheduler and calls `refreshCountdown` each second; resetting the
    // pointer ends it.
    m_countdownTimer = m_services.scheduler->startTimer(std::chrono::seconds(1), true, [this] { refreshCountdown(); });
}

bool DesktopAIView::handleKey(QKeyEvent* event)
{
    // Only Return and Enter are handled; every other key goes on to the focused widget.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        return false;
    }
    // The window's focus widget, which keys go to even while another window is active.
    QWidget* focus = window()->focusWidget();
    // The request text is a multi-line editor: Return starts a new line there.
    const QWidget* reasonEditor = m_formPage->reasonEditor()->editor();
    // Return inside the request editor, or any widget within it, is left to the editor.
    if (focus && (focus == reasonEditor || reasonEditor->isAncestorOf(focus))) {
        return false;
    }
    // Under the gate, Return is not consumed, so the gate's own buttons keep the key.
    if (gateShown()) {
        return false;
    }
    // In the reply editor, Shift+Return is left to the editor, and a plain Return sends the reply.
    if (focus == m_answerPage->replyEditor()->editor()) {
        if (event->modifiers() & Qt::ShiftModifier) {
            return false;
        }
        sendReply();
        return true;
    }
    switch (stage()) {
    case Stage::form:
        send();
        return true;
    case Stage::answer:
        m_answerPage->pressProminent();
        return true;
    // While the request is being evaluated, Return is not consumed.
    case Stage::evaluating:
        break;
    }
    return false;
}

void DesktopAIView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The key monitor listens only while the view is shown. The refresh runs again because the
    // transitions and the countdown both depend on visibility.
    m_keys->setActive(true);
    refresh();
    followTicking();
}

void DesktopAIView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_keys->setActive(false);
    // Ends a running transition, and `followTicking` then sees the view as hidden and drops the
    // countdown timer.
    m_transition->finish();
    followTicking();
}

} // namespace kestravin
