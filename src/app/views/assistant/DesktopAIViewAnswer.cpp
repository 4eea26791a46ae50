// The assistant window's answer: the verdict, its countdown, the clarifying
// conversation and the close after an allowed request.
#include "app/views/assistant/DesktopAIView.h"

#include "app/models/OrlaConversation.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/assistant/CountdownDigits.h"
#include "app/views/assistant/OrlaGlow.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;
using AssistantScenes::Action;

QWidget* DesktopAIView::makeAnswer()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    m_answerGlow = new OrlaGlow(OrlaGlow::Mode::dim, 112, page);
    // Room for the opened light (1.25 × 110 points of radius) around the 190-point stage.
    m_answerGlow->setFixedSize(280, 280);
    column->addWidget(m_answerGlow, 0, Qt::AlignHCenter);

    m_verdict = new QWidget(page);
    auto* verdict = new QVBoxLayout(m_verdict);
    verdict->setContentsMargins(0, 0, 0, 0);
    verdict->setSpacing(10);
    m_eyebrow = textLabel({}, 11, QFont::DemiBold, Tone::muted, m_verdict);
    QFont tracked = m_eyebrow->font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    m_eyebrow->setFont(tracked);
    m_eyebrow->setAlignment(Qt::AlignHCenter);
    verdict->addWidget(m_eyebrow);
    m_headline = textLabel({}, 22, QFont::DemiBold, Tone::ink, m_verdict, BrandFonts::Design::Rounded);
    m_headline->setAlignment(Qt::AlignHCenter);
    m_headline->setFixedWidth(440);
    verdict->addWidget(centred(m_headline, m_verdict));

    m_countdown = new QWidget(m_verdict);
    auto* countdown = new QVBoxLayout(m_countdown);
    countdown->setContentsMargins(0, 0, 0, 0);
    countdown->setSpacing(6);
    m_countdownTime = new CountdownDigits(m_countdown);
    m_countdownTime->setFont(BrandFonts::font(52, QFont::DemiBold, BrandFonts::Design::Rounded));
    setTone(m_countdownTime, Tone::ink);
    countdown->addWidget(m_countdownTime, 0, Qt::AlignHCenter);
    m_countdownLine = textLabel({}, 13, QFont::Medium, Tone::ink, m_countdown);
    m_countdownLine->setAlignment(Qt::AlignHCenter);
    countdown->addWidget(m_countdownLine);
    m_closingNote = textLabel({}, 12, QFont::Normal, Tone::muted, m_countdown);
    m_closingNote->setAlignment(Qt::AlignHCenter);
    countdown->addWidget(m_closingNote);
    // Read as one line that says the end time, not the ticking digits.
    BrandAccessibility::setPaintedText(m_countdown);
    verdict->addWidget(m_countdown);

    m_detail = textLabel({}, 13, QFont::Normal, Tone::muted, m_verdict);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setFixedWidth(420);
    verdict->addWidget(centred(m_detail, m_verdict));
    column->addWidget(m_verdict);

    m_replyBox = new QWidget(page);
    m_replyBox->setFixedWidth(460);
    auto* replyColumn = new QVBoxLayout(m_replyBox);
    replyColumn->setContentsMargins(0, 4, 0, 0);
    replyColumn->setSpacing(6);
    m_replyEditor = new BrandTextEditor(m_replyBox);
    m_replyEditor->editor()->setPlaceholderText(u"Sua resposta"_s);
    m_replyEditor->editor()->setAccessibleName(u"Sua resposta à Orla"_s);
    m_replyEditor->editor()->setFont(BrandFonts::font(14));
    connect(m_replyEditor, &BrandTextEditor::textChanged, this, [this] {
        m_reply = m_replyEditor->text();
        refresh();
    });
    replyColumn->addWidget(m_replyEditor);
    m_replyWarning = textLabel({}, 12, QFont::Normal, Tone::ink, m_replyBox);
    m_replyWarningLine = spokenLine(m_replyWarning);
    replyColumn->addWidget(m_replyWarning);
    column->addWidget(centred(m_replyBox, page));

    column->addStretch(1);
    column->addSpacing(12);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(12);
    column->addLayout(m_buttonRow);
    return page;
}

void DesktopAIView::refreshAnswer()
{
    const AssistantScenes::Answer shown = answer();
    const bool allowed = shown.allowed();
    const auto mode = AssistantScenes::glowMode(shown);
    if (m_answerGlow->mode() != mode) {
        m_answerGlow->restart(mode);
    }
    m_answerGlow->setMascotLit(AssistantScenes::mascotLit(shown));
    m_eyebrow->setText(AssistantScenes::eyebrow(shown));
    setTone(m_eyebrow, allowed ? Tone::accent : Tone::muted);
    const auto headline = AssistantScenes::headline(shown);
    m_headline->parentWidget()->setVisible(headline.has_value());
    m_headline->setText(headline.value_or(QString()));
    m_countdown->setVisible(!headline.has_value());
    refreshCountdown();

    const bool clarifies = shown.clarifies();
    m_detail->setText(AssistantScenes::detail(shown, m_reason));
    QFont detailFont = BrandFonts::font(clarifies ? 12 : 13);
    detailFont.setItalic(clarifies);
    m_detail->setFont(detailFont);
    m_detail->setMaximumHeight(clarifies ? QFontMetrics(detailFont).lineSpacing() * 2 + 2 : QWIDGETSIZE_MAX);

    const bool replyWasHidden = m_replyBox->parentWidget()->isHidden();
    m_replyBox->parentWidget()->setVisible(clarifies);
    if (clarifies) {
        const int lines = std::clamp(static_cast<int>(m_reply.count(u'\n')) + 1, 2, 5);
        const int lineHeight = QFontMetrics(m_replyEditor->editor()->font()).lineSpacing();
        m_replyEditor->setFixedHeight(lines * lineHeight + 22);
        const auto warning = AssistantForm::replyWarning(replyLimits());
        m_replyWarning->setVisible(warning.has_value());
        m_replyWarningLine(warning.value_or(QString()));
        if (replyWasHidden) {
            // The field takes the keyboard once it is on screen.
            m_services.scheduler->runLater(std::chrono::milliseconds(0), m_replyEditor,
                [editor = m_replyEditor] { editor->editor()->setFocus(Qt::OtherFocusReason); });
        }
    }
    rebuildAnswerButtons(shown);
    applyColors();
}

void DesktopAIView::refreshCountdown()
{
    const AssistantScenes::Answer shown = answer();
    if (!shown.allowed()) {
        return;
    }
    const AssistantScenes::Countdown countdown = AssistantScenes::countdown(*shown.accessUntil, m_services.clock->now(),
        m_sent ? std::optional(m_sent->what) : std::nullopt, closesItself(), m_services.locale,
        m_services.timeZone.current());
    m_countdownTime->setText(countdown.time);
    m_countdownLine->setText(countdown.line);
    m_closingNote->setVisible(countdown.closingNote.has_value());
    m_closingNote->setText(countdown.closingNote.value_or(QString()));
    // The reader hears the end time, which changes only when the end moves, the
    // window stops closing by itself or the time runs out; not every second.
    if (m_countdown->accessibleName() != countdown.accessibleText) {
        m_countdown->setAccessibleName(countdown.accessibleText);
    }
}

void DesktopAIView::rebuildAnswerButtons(const AssistantScenes::Answer& shown)
{
    const QList<AssistantScenes::Button> wanted = AssistantScenes::buttons(shown, !m_thread.isEmpty());
    if (wanted != m_shownButtons) {
        for (BrandButton* button : std::as_const(m_answerButtons)) {
            retire(button);
        }
        m_answerButtons.clear();
        while (QLayoutItem* item = m_buttonRow->takeAt(0)) {
            delete item;
        }
        m_buttonRow->addStretch();
        for (const AssistantScenes::Button& choice : wanted) {
            auto* button = new BrandButton(choice.title, choice.prominent, m_answerPage);
            connect(button, &QAbstractButton::clicked, this, [this, action = choice.action] { runAction(action); });
            m_buttonRow->addWidget(button);
            m_answerButtons.append(button);
        }
        m_buttonRow->addStretch();
        m_shownButtons = wanted;
    }
    for (int i = 0; i < m_shownButtons.size(); ++i) {
        if (m_shownButtons[i].action == Action::reply) {
            m_answerButtons[i]->setEnabled(canReply());
        }
    }
}

void DesktopAIView::sendReply()
{
    if (!canReply()) {
        return;
    }
    const QString answerText = m_reply.trimmed();
    m_thread.append({ m_services.port->message(), answerText });
    m_reply.clear();
    m_replyEditor->setText(QString());
    submit(answerText);
}

void DesktopAIView::runAction(Action action)
{
    switch (action) {
    case Action::changeRequest:
        clearConversation();
        m_services.port->startOver();
        break;
    case Action::reply:
        sendReply();
        break;
    case Action::retry:
        if (!m_thread.isEmpty()) {
            submit(m_sent ? m_sent->reason : QString());
        } else {
            m_services.port->startOver();
        }
        break;
    case Action::newRequest:
        m_reason.clear();
        m_reasonEditor->setText(QString());
        clearConversation();
        m_services.port->startOver();
        break;
    case Action::close:
        if (m_services.closeWindow) {
            m_services.closeWindow();
        }
        break;
    }
    refresh();
}

void DesktopAIView::followAccessUntil()
{
    const AssistantPort& port = *m_services.port;
    const std::optional<QDateTime> until = port.accessUntil();
    // Only an applied allow counts: while the grant is still awaited (busy)
    // the request may yet fail, and its failure must stay on screen.
    const bool applied = !port.busy() && !port.applyFailed();
    if (m_accessFollowed && until == m_followedAccessUntil && applied == m_followedApplied) {
        return;
    }
    m_accessFollowed = true;
    m_followedAccessUntil = until;
    m_followedApplied = applied;
    // A new end of access restarts the wait; the window closes 4 s after the last change.
    m_closeTimer.reset();
    if (!applied || !closesItself() || port.decision() != u"allow"_s || !until || *until <= m_services.clock->now()) {
        return;
    }
    m_closeTimer = m_services.scheduler->startTimer(std::chrono::seconds(4), false, [this, remembered = *until] {
        const AssistantPort& now = *m_services.port;
        if (now.decision() == u"allow"_s && now.accessUntil() == remembered && !now.busy() && !now.applyFailed()
            && m_services.closeWindow) {
            m_services.closeWindow();
        }
    });
}

} // namespace kestravin
