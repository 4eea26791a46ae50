/*
 * Builds the assistant's answer screen once and then refreshes it in place from each Answer and
 * Context. showAnswer picks the light's mode, the eyebrow, either the headline or the countdown
 * block, and the detail's style. It shows the reply field only for a clarifying answer and ends by
 * rebuilding the buttons. showCountdown is called on its own and touches only the countdown texts.
 * The button widgets are replaced only when the wanted buttons change. m_buttons and
 * m_shownButtons stay index-aligned, and rebuildButtons and pressProminent rely on that.
 */
#include "app/views/assistant/AssistantAnswerScene.h"

#include "app/platform/Scheduler.h"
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

AssistantAnswerScene::AssistantAnswerScene(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    m_glow = new OrlaGlow(OrlaGlow::Mode::dim, 112, this);
    // Room for the opened light (1.25 × 110 points of radius) around the 190-point stage.
    m_glow->setFixedSize(280, 280);
    column->addWidget(m_glow, 0, Qt::AlignHCenter);

    auto* verdictBox = new QWidget(this);
    auto* verdict = new QVBoxLayout(verdictBox);
    verdict->setContentsMargins(0, 0, 0, 0);
    verdict->setSpacing(10);
    m_eyebrow = textLabel({}, 11, QFont::DemiBold, Tone::muted, verdictBox);
    QFont tracked = m_eyebrow->font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    m_eyebrow->setFont(tracked);
    m_eyebrow->setAlignment(Qt::AlignHCenter);
    verdict->addWidget(m_eyebrow);
    m_headline = textLabel({}, 22, QFont::DemiBold, Tone::ink, verdictBox, BrandFonts::Design::Rounded);
    m_headline->setAlignment(Qt::AlignHCenter);
    m_headline->setFixedWidth(440);
    verdict->addWidget(centred(m_headline, verdictBox));

    m_countdown = new QWidget(verdictBox);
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

    m_detail = textLabel({}, 13, QFont::Normal, Tone::muted, verdictBox);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setFixedWidth(420);
    verdict->addWidget(centred(m_detail, verdictBox));
    column->addWidget(verdictBox);

    m_replyBox = new QWidget(this);
    m_replyBox->setFixedWidth(460);
    auto* replyColumn = new QVBoxLayout(m_replyBox);
    replyColumn->setContentsMargins(0, 4, 0, 0);
    replyColumn->setSpacing(6);
    m_replyEditor = new BrandTextEditor(m_replyBox);
    m_replyEditor->editor()->setPlaceholderText(u"Sua resposta"_s);
    m_replyEditor->editor()->setAccessibleName(u"Sua resposta à Orla"_s);
    m_replyEditor->editor()->setFont(BrandFonts::font(14));
    // Every edit goes up with the whole text; the scene keeps no copy of the reply.
    connect(m_replyEditor, &BrandTextEditor::textChanged, this, [this] { Q_EMIT replyEdited(m_replyEditor->text()); });
    replyColumn->addWidget(m_replyEditor);
    m_replyWarning = textLabel({}, 12, QFont::Normal, Tone::ink, m_replyBox);
    // showAnswer passes the warning, or an empty string, through the stored function instead of
    // setting the label itself.
    m_replyWarningLine = spokenLine(m_replyWarning);
    replyColumn->addWidget(m_replyWarning);
    column->addWidget(centred(m_replyBox, this));

    // The stretch pushes the button row to the bottom of the scene.
    column->addStretch(1);
    column->addSpacing(12);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(12);
    column->addLayout(m_buttonRow);
}

void AssistantAnswerScene::showAnswer(const AssistantScenes::Answer& shown, const Context& context)
{
    const bool allowed = shown.allowed();
    const auto mode = AssistantScenes::glowMode(shown);
    // The light restarts only when its mode changes, so refreshes that keep the mode leave it
    // running as it is.
    if (m_glow->mode() != mode) {
        m_glow->restart(mode);
    }
    m_glow->setMascotLit(AssistantScenes::mascotLit(shown));
    m_eyebrow->setText(AssistantScenes::eyebrow(shown));
    setTone(m_eyebrow, allowed ? Tone::accent : Tone::muted);
    const auto headline = AssistantScenes::headline(shown);
    // The headline and the countdown exclude each other: a headline hides the countdown block, and
    // no headline shows it.
    m_headline->parentWidget()->setVisible(headline.has_value());
    m_headline->setText(headline.value_or(QString()));
    m_countdown->setVisible(!headline.has_value());

    const bool clarifies = shown.clarifies();
    m_detail->setText(AssistantScenes::detail(shown, context.reason));
    QFont detailFont = BrandFonts::font(clarifies ? 12 : 13);
    detailFont.setItalic(clarifies);
    m_detail->setFont(detailFont);
    // A clarifying detail is limited to two lines. With a line spacing of 15 that is 32 pixels;
    // otherwise the height is not limited.
    m_detail->setMaximumHeight(clarifies ? QFontMetrics(detailFont).lineSpacing() * 2 + 2 : QWIDGETSIZE_MAX);

    // Read before the visibility changes, so the focus step below runs only on the switch from
    // hidden to shown, not on every refresh while the person types.
    const bool replyWasHidden = m_replyBox->parentWidget()->isHidden();
    m_replyBox->parentWidget()->setVisible(clarifies);
    if (clarifies) {
        // The field grows with the reply, clamped from 2 to 5 lines. "a\nb\nc" gives 3 lines, 3 ×
        // lineSpacing + 22 pixels high; an empty reply gives 2, and eight lines give 5.
        const int lines = std::clamp(static_cast<int>(context.reply.count(u'\n')) + 1, 2, 5);
        const int lineHeight = QFontMetrics(m_replyEditor->editor()->font()).lineSpacing();
        m_replyEditor->setFixedHeight(lines * lineHeight + 22);
        m_replyWarning->setVisible(context.replyWarning.has_value());
        m_replyWarningLine(context.replyWarning.value_or(QString()));
        if (replyWasHidden) {
            // The field takes the keyboard once it is on screen.
            m_scheduler.runLater(std::chrono::milliseconds(0), m_replyEditor,
                [editor = m_replyEditor] { editor->editor()->setFocus(Qt::OtherFocusReason); });
        }
    }
    // Called on every refresh, so the reply button's enabled state follows canReply even when the
    // set of buttons is unchanged.
    rebuildButtons(shown, context);
}

void AssistantAnswerScene::showCountdown(const AssistantScenes::Countdown& countdown)
{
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

void AssistantAnswerScene::rebuildButtons(const AssistantScenes::Answer& shown, const Context& context)
{
    const QList<AssistantScenes::Button> wanted = AssistantScenes::buttons(shown, context.hasThread);
    // Identical buttons keep their widgets, which avoids replacing buttons under the pointer or
    // keyboard on every refresh.
    if (wanted != m_shownButtons) {
        for (BrandButton* button : std::as_const(m_buttons)) {
            // The old buttons are handed to retire instead of being deleted here.
            retire(button);
        }
        m_buttons.clear();
        // Empties the row, old stretches included. takeAt does not delete widgets, so only the
        // layout items are deleted here.
        while (QLayoutItem* item = m_buttonRow->takeAt(0)) {
            delete item;
        }
        // Stretches on both sides centre the buttons in the row.
        m_buttonRow->addStretch();
        for (const AssistantScenes::Button& choice : wanted) {
            auto* button = new BrandButton(choice.title, choice.prominent, this);
            connect(button, &QAbstractButton::clicked, this,
                [this, action = choice.action] { Q_EMIT actionChosen(action); });
            m_buttonRow->addWidget(button);
            m_buttons.append(button);
        }
        m_buttonRow->addStretch();
        // Stored with the new widgets so that index i names the same button in both lists.
        m_shownButtons = wanted;
    }
    // Only reply buttons follow canReply; every other button keeps its state.
    for (int i = 0; i < m_shownButtons.size(); ++i) {
        if (m_shownButtons[i].action == AssistantScenes::Action::reply) {
            m_buttons[i]->setEnabled(context.canReply);
        }
    }
}

void AssistantAnswerScene::pressProminent()
{
    // Clicks the first prominent button that is enabled. A disabled prominent button is skipped,
    // and with none enabled nothing happens.
    for (int i = 0; i < m_shownButtons.size(); ++i) {
        if (m_shownButtons[i].prominent && m_buttons[i]->isEnabled()) {
            // click() emits clicked, so this reaches actionChosen just as a real press would.
            m_buttons[i]->click();
            return;
        }
    }
}

} // namespace kestravin
