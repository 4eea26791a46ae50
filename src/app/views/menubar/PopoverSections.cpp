/*
 * Builds the popover's sections (header row, update notice, status header, focus area, schedule
 * info, bottom actions) as widgets that hold no model of their own. A section is handed its values
 * through refresh-style methods and turns its buttons' clicks into signals of its own, which its
 * owner connects. StatusHeader keeps the plain subtext so it can lay it out again on every resize
 * of its label, and it recolours the install label whenever the install button's state changes.
 * BottomActions keeps its quit question hidden until the owner asks for it, and its answers only
 * emit signals.
 */
#include "PopoverSections.h"

#include "FocusStartSection.h"
#include "FolgaRow.h"
#include "MenuBarPalette.h"
#include "MenuControls.h"

#include "app/models/WeekEditorStatus.h"
#include "app/models/WeekSchedule.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotionIcon.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/SummaryLink.h"
#include "app/views/brand/TechnicalNotice.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// While an install runs, the install label shows the second text in place of the first.
const QString& installText = MenuBarModel::installActionText;
const QString awaitingText = u"Aguardando a permissão…"_s;

// Word wrap is on by default; single-line labels such as the status text turn it off after
// creation.
QLabel* textLine(const QString& text, int size, QFont::Weight weight, QWidget* parent, bool muted = false,
    BrandFonts::Design design = BrandFonts::Design::Default)
{
    auto* label = plainLabel(text, parent);
    label->setFont(BrandFonts::font(size, weight, design));
    label->setProperty("muted", muted);
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* columnLayout(QWidget* widget, int spacing)
{
    // Zero margins, so the content of every section starts at the popover column's own edges.
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* column(QWidget* parent, int spacing, const QString& name)
{
    // The column layout is installed on the new widget; callers add to it through layout().
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    columnLayout(widget, spacing);
    return widget;
}

// A text that acts as a button at the column's edge: its width is its text's,
// with no frame, margin or minimum width of the style's push buttons, so the
// text starts (or ends) exactly where the rows above do. Underlined under the
// pointer; reached by the keyboard, a bar in the brand's focus-ring colour
// under it (a ring would cut into the letters, which reach the button's
// edges).
class EdgeTextButton : public QPushButton {
public:
    EdgeTextButton(const QString& text, int size, QFont::Weight weight, bool muted, Qt::Alignment edge, QWidget* parent)
        : QPushButton(text, parent), m_edge(edge)
    {
        setFlat(true);
        setFont(BrandFonts::font(size, weight));
        setCursor(Qt::PointingHandCursor);
        setProperty("muted", muted);
        setAccessibleName(text);
        // Hover attributes make entering and leaving repaint the button, which is what switches
        // the underline on and off.
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width is exactly the text's advance and the height one line plus 4 pixels above and
        // below, e.g. a 16-pixel line gives 24.
        return { metrics.horizontalAdvance(text()), metrics.height() + 2 * verticalPadding };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QPushButton::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        // The bar is shown only for keyboard focus; focus taken by a click leaves it off.
        m_focusVisible
            = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QPushButton::focusOutEvent(event);
        m_focusVisible = false;
        update();
    }

    // Drawn by hand rather than by the style, so no frame or padding moves the text away from the
    // edge.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont shown = font();
        // Underlined only while hovered and enabled, so a disabled button never looks clickable.
        shown.setUnderline(underMouse() && isEnabled());
        painter.setFont(shown);
        QColor ink = palette().color(QPalette::ButtonText);
        if (isDown()) {
            // While pressed the ink drops to 60% alpha as press feedback.
            ink.setAlphaF(0.6);
        }
        painter.setPen(ink);
        // The edge flag decides which side the text sits against: the left for the settings link,
        // the right for quit.
        painter.drawText(rect(), int(m_edge | Qt::AlignVCenter) | Qt::TextSingleLine, text());
        if (m_focusVisible && hasFocus()) {
            // A 2-pixel bar across the full width at the bottom, below the letters rather than
            // around them.
            painter.fillRect(QRectF(0, height() - focusBar, width(), focusBar),
                BrandPalette::of(BrandPalette::schemeOf(this)).focusRing);
        }
    }

private:
    static constexpr int verticalPadding = 4;
    static constexpr int focusBar = 2;
    Qt::Alignment m_edge;
    bool m_focusVisible = false;
};

// Each tone has a light and a dark colour; a freeWithoutDaemon tone, or any tone the switch does
// not name, ends on the palette's muted grey.
QColor toneColor(MenuBarModel::StatusTone tone, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::Dark;
    switch (tone) {
    case MenuBarModel::StatusTone::accent:
        return BrandTokens::accent();
    case MenuBarModel::StatusTone::starting:
        return dark ? QColor(0xFF9F0A) : QColor(0xFF9500);
    case MenuBarModel::StatusTone::free:
        return dark ? QColor(0x30D158) : QColor(0x34C759);
    case MenuBarModel::StatusTone::freeWithoutDaemon:
        break;
    }
    return MenuBarPalette::of(scheme).muted;
}

} // namespace

// ---- 1. Header row ----

PopoverHeader::PopoverHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"headerRow"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new BrandHeader(this));
    row->addStretch(1);
    // An empty-text button carrying only a symbol: its accessible name and tooltip are the only
    // words it has.
    auto* gear = new BrandButton(QString(), false, this);
    gear->setSymbol(u"gearshape"_s, BrandIconMotion::Settings, BrandButton::IconPosition::Leading);
    gear->setAccessibleName(u"Ajustes"_s);
    gear->setToolTip(u"Ajustes"_s);
    row->addWidget(gear);
    connect(gear, &QAbstractButton::clicked, this, &PopoverHeader::settingsRequested);
}

// ---- 2. Update notice ----

UpdateNotice::UpdateNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"updateNotice"_s);
    // The lines take the column's whole width and the button stands under
    // them: beside it they were squeezed into a word or two a line.
    auto* column = columnLayout(this, 8);
    auto* notice = new QHBoxLayout();
    notice->setSpacing(10);
    notice->addWidget(new SymbolIcon(u"arrow.down.circle.fill"_s, 18, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    // Kept as a member so refresh can rewrite it with the version.
    m_title = textLine(u"Nova versão pronta"_s, 12, QFont::DemiBold, this);
    m_title->setObjectName(u"updateTitle"_s);
    texts->addWidget(m_title);
    texts->addWidget(textLine(u"Leva poucos segundos."_s, 11, QFont::Normal, this, true));
    notice->addLayout(texts, 1);
    column->addLayout(notice);
    // Not prominent: the column's one primary action is the focus start.
    m_restart = new BrandButton(u"Reiniciar para atualizar"_s, false, this);
    m_restart->setFont(BrandFonts::font(12, QFont::DemiBold));
    column->addWidget(m_restart, 0, Qt::AlignRight);
    connect(m_restart, &QAbstractButton::clicked, this, &UpdateNotice::restartRequested);
}

void UpdateNotice::refresh(UpdatePhase phase, const QString& version)
{
    // Hidden in every phase where UpdatePhaseSource does not report an update ready.
    setVisible(UpdatePhaseSource::updateReady(phase));
    // With version "2.1" the title reads "Versão 2.1 pronta"; an empty version keeps the generic
    // title.
    m_title->setText(version.isEmpty() ? u"Nova versão pronta"_s : u"Versão %1 pronta"_s.arg(version));
    m_restart->setText(phase == UpdatePhase::installing ? u"Reiniciando…"_s : u"Reiniciar para atualizar"_s);
    // Disabled while installing, so a second restart cannot be asked for during the first.
    m_restart->setEnabled(phase != UpdatePhase::installing);
}

// ---- 3. Status header ----

StatusHeader::StatusHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"statusHeader"_s);
    auto* layout = columnLayout(this, 8);
    auto* statusLine = new QHBoxLayout();
    statusLine->setSpacing(7);
    m_statusDot = new StatusDot(this);
    m_statusText = textLine(QString(), 12, QFont::Medium, this);
    // The status text stays on one line, beside its dot.
    m_statusText->setWordWrap(false);
    statusLine->addWidget(m_statusDot);
    statusLine->addWidget(m_statusText, 1);
    layout->addItem(statusLine);
    m_subtext = textLine(QString(), 23, QFont::DemiBold, this, false, BrandFonts::Design::Rounded);
    m_subtext->setObjectName(u"subtext"_s);
    // The header watches its subtext's resizes so layOutSubtext can choose again between one line
    // and two.
    m_subtext->installEventFilter(this);
    layout->addWidget(m_subtext);
    // The countdown's large and small lines take the subtext's place when the main line is a
    // countdown.
    m_countdown = column(this, 2, u"countdown"_s);
    m_countdownLarge = textLine(QString(), 23, QFont::DemiBold, m_countdown, false, BrandFonts::Design::Rounded);
    m_countdownSmall = textLine(QString(), 12, QFont::Normal, m_countdown, true);
    m_countdown->layout()->addWidget(m_countdownLarge);
    m_countdown->layout()->addWidget(m_countdownSmall);
    layout->addWidget(m_countdown);
    auto* summaryRow = new QHBoxLayout();
    summaryRow->setSpacing(8);
    m_summary = textLine(QString(), 12, QFont::Normal, this, true);
    auto* edit = new SummaryLink(u"Editar"_s, u"Editar sites e apps"_s, this);
    summaryRow->addWidget(m_summary, 1);
    summaryRow->addWidget(edit, 0, Qt::AlignTop);
    layout->addItem(summaryRow);
    connect(edit, &QAbstractButton::clicked, this, &StatusHeader::editRequested);
    m_permissionText = textLine(MenuBarModel::permissionMissingText, 12, QFont::Normal, this, true);
    m_permissionText->setObjectName(u"daemonNotice"_s);
    layout->addWidget(m_permissionText);
    // A failed install says why in its place, as a notice: with the command
    // to run where one helps.
    m_installFailure = new TechnicalNotice(this);
    m_installFailure->setObjectName(u"installFailure"_s);
    m_installFailure->setCompact(true);
    m_installFailure->setAccessibleDescription(u"Erro"_s);
    m_installFailure->hide();
    layout->addWidget(m_installFailure);
    m_install = new RowButton(true, this);
    m_install->row()->setSpacing(8);
    m_installLabel = textLine(installText, 13, QFont::DemiBold, m_install);
    m_installLabel->setWordWrap(false);
    // Clicks on the label reach the install button beneath it.
    m_installLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_install->row()->addWidget(m_installLabel);
    // The stretch pushes the arrow to the button's trailing edge.
    m_install->row()->addStretch(1);
    m_install->row()->addWidget(new BrandMotionIcon(u"arrow.right"_s, BrandIconMotion::Forward, m_install));
    layout->addWidget(m_install);
    connect(m_install, &QAbstractButton::clicked, this, &StatusHeader::installRequested);
    // The label follows the button's ink: pressed, or grey while disabled.
    connect(m_install, &BrandButton::brandStateChanged, this, &StatusHeader::applyColors);
}

void StatusHeader::refresh(const MenuBarModel& header, bool installing)
{
    // The dot's colour follows the tone and the appearance current at refresh time.
    m_statusDot->setColor(toneColor(header.statusTone(), Appearance::shared().colorScheme()));
    m_statusText->setText(header.statusText());
    const auto line = header.mainLine();
    // Exactly one of subtext and countdown is visible: subtext for the subtext main line, the
    // countdown for both countdown lines.
    m_subtext->setVisible(line == MenuBarModel::MainLine::subtext);
    // The unbroken text is kept, both for re-layout on resize and as the accessible name.
    m_subtextPlain = header.statusSubtext();
    layOutSubtext();
    m_subtext->setAccessibleName(m_subtextPlain);
    m_countdown->setVisible(line != MenuBarModel::MainLine::subtext);
    m_summary->setText(header.blockedSummary());
    // A failure is hidden while an install runs, so a retry does not keep showing the previous
    // failure.
    const bool failed = header.installFailure().has_value() && !installing;
    m_permissionText->setText(header.daemonNotice());
    // While the failure notice shows, it carries the daemon notice together with its command, so
    // the plain line is hidden to avoid saying the same twice.
    m_permissionText->setVisible(!failed && !m_permissionText->text().isEmpty());
    if (failed) {
        m_installFailure->setNotice(
            header.daemonNotice(), header.daemonNoticeCommand(), TechnicalNotice::Detail::Command);
    }
    m_installFailure->setVisible(failed);
    m_install->setVisible(header.offersInstall());
    m_install->setEnabled(!installing);
    // The accessible name follows the label, so assistive technology hears the awaiting text
    // during an install.
    m_installLabel->setText(installing ? awaitingText : installText);
    m_install->setAccessibleName(m_installLabel->text());
}

void StatusHeader::layOutSubtext()
{
    // "Próximo foco hoje às 14h": on one line when it fits; otherwise the
    // line breaks after "Próximo foco", and the moment (its day with its
    // time) stays together. A screen reader reads the plain text.
    const QString lead = MenuBarModel::nextFocusLead;
    if (!m_subtextPlain.startsWith(lead)) {
        m_subtext->setText(m_subtextPlain);
        return;
    }
    const QString head = lead.trimmed();
    // Every space in the tail becomes a no-break space, so the moment can never wrap inside
    // itself, e.g. "hoje às 14h" stays one unit.
    const QString tail = m_subtextPlain.mid(lead.size()).replace(u' ', QChar(QChar::Nbsp));
    const QString oneLine = head + u' ' + tail;
    const int width = m_subtext->contentsRect().width();
    // A width of 0 or less means the label is not yet laid out; the one-line form is chosen and
    // revisited on the first resize.
    const bool fits = width <= 0 || m_subtext->fontMetrics().horizontalAdvance(oneLine) <= width;
    // A line separator breaks the line without starting a new paragraph.
    const QString shown = fits ? oneLine : head + QChar(QChar::LineSeparator) + tail;
    // Setting only on change means a resize that alters nothing does not set the text again.
    if (m_subtext->text() != shown) {
        m_subtext->setText(shown);
    }
}

bool StatusHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_subtext && event->type() == QEvent::Resize) {
        layOutSubtext();
    }
    // The event is never consumed; the label still receives its resize.
    return QWidget::eventFilter(watched, event);
}

// Takes the time from the caller, so one tick can drive every countdown with the same moment.
void StatusHeader::updateCountdown(const MenuBarModel& header, const QDateTime& now)
{
    switch (header.mainLine()) {
    case MenuBarModel::MainLine::focusCountdown: {
        // Dereferenced without a check: the model must hold a focus end whenever its main line is
        // the focus countdown, and likewise a folga end for the folga countdown.
        const QDateTime end = *header.focusEnd();
        m_countdownLarge->setText(MenuBarModel::focusCountdownText(end, now));
        m_countdownSmall->setText(header.focusCountdownDetail(end));
        break;
    }
    case MenuBarModel::MainLine::folgaCountdown: {
        const QDateTime end = *header.folgaUntil();
        m_countdownLarge->setText(MenuBarModel::folgaCountdownText(end, now));
        m_countdownSmall->setText(header.folgaCountdownDetail(end));
        break;
    }
    // The subtext case leaves the countdown labels as they are; they are hidden then.
    case MenuBarModel::MainLine::subtext:
        break;
    }
}

bool StatusHeader::showsCountdown() const
{
    // Visibility relative to the header, so the answer holds even while the header or the popover
    // is hidden.
    return m_countdown->isVisibleTo(this);
}

void StatusHeader::applyColors()
{
    // The stylesheet is set only when its text changes, since setting one makes the label restyle
    // itself.
    if (const QString style = u"QLabel { color: %1; }"_s.arg(m_install->labelColor().name());
        m_installLabel->styleSheet() != style) {
        m_installLabel->setStyleSheet(style);
    }
}

// ---- 4. Focus area ----

FocusArea::FocusArea(FocusStartModel& model, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"focusArea"_s);
    auto* layout = columnLayout(this, 0);
    m_startSection = new FocusStartSection(model, this);
    m_startSection->setObjectName(u"focusStart"_s);
    layout->addWidget(m_startSection);
    // Running-focus actions stacked 8 pixels apart: an error line, the folga row and the assistant
    // button.
    m_focusActions = column(this, 8, u"focusActions"_s);
    m_actionsError = textLine(QString(), 11, QFont::Normal, m_focusActions, true);
    m_focusActions->layout()->addWidget(m_actionsError);
    m_folgaRow = new FolgaRow(m_focusActions);
    m_folgaRow->setObjectName(u"folgaRow"_s);
    m_focusActions->layout()->addWidget(m_folgaRow);
    m_assistant = new RowButton(false, m_focusActions);
    m_assistant->setAccessibleName(u"Pedir ajuda à Orla"_s);
    m_assistant->row()->setSpacing(10);
    auto* firefly = new Firefly(30, m_assistant);
    m_assistant->row()->addWidget(firefly);
    auto* assistantTexts = new QVBoxLayout();
    assistantTexts->setSpacing(3);
    auto* assistantTitle = textLine(u"Pedir ajuda à Orla"_s, 13, QFont::Medium, m_assistant);
    auto* assistantLine
        = textLine(u"Libera só o que você precisa, por pouco tempo"_s, 11, QFont::Normal, m_assistant, true);
    // The firefly and both texts let presses through, so the whole row acts as the one button.
    for (QWidget* part : { static_cast<QWidget*>(firefly), static_cast<QWidget*>(assistantTitle),
             static_cast<QWidget*>(assistantLine) }) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    assistantTexts->addWidget(assistantTitle);
    assistantTexts->addWidget(assistantLine);
    m_assistant->row()->addLayout(assistantTexts, 1);
    m_assistant->row()->addWidget(new BrandMotionIcon(u"arrow.up.right"_s, BrandIconMotion::Forward, m_assistant));
    m_focusActions->layout()->addWidget(m_assistant);
    layout->addWidget(m_focusActions);
    connect(m_assistant, &QAbstractButton::clicked, this, &FocusArea::assistantRequested);
}

// The two flags are independent: the actions, the start section, both or neither may show.
void FocusArea::showRunning(bool running, bool startShown)
{
    m_focusActions->setVisible(running);
    m_startSection->setVisible(startShown);
}

void FocusArea::setActionsError(const std::optional<QString>& error)
{
    // Without an error the line is hidden and its text cleared, so no old message remains.
    m_actionsError->setVisible(error.has_value());
    m_actionsError->setText(error.value_or(QString()));
}

void FocusArea::setAssistantShown(bool shown)
{
    m_assistant->setVisible(shown);
}

// ---- 6. Schedule info ----

ScheduleInfo::ScheduleInfo(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"scheduleInfo"_s);
    auto* layout = columnLayout(this, 12);
    auto* hoursRow = new QHBoxLayout();
    auto* hoursTitle = textLine(u"Horários automáticos"_s, 12, QFont::DemiBold, this);
    hoursTitle->setWordWrap(false);
    hoursRow->addWidget(hoursTitle);
    hoursRow->addStretch(1);
    // The switch's accessible name matches the title next to it, since the title is a separate
    // label.
    m_hoursSwitch = new MenuSwitch(u"Horários automáticos"_s, this);
    hoursRow->addWidget(m_hoursSwitch);
    layout->addItem(hoursRow);
    m_refusal = new TechnicalNotice(this);
    m_refusal->setObjectName(u"hoursRefusal"_s);
    m_refusal->hide();
    layout->addWidget(m_refusal);
    // The week editor's own sentence for a change made during a block.
    m_heldBack = textLine(WeekEditorStatus::deferredNotice, 11, QFont::Normal, this, true);
    m_heldBack->setObjectName(u"hoursHeldBack"_s);
    m_heldBack->hide();
    layout->addWidget(m_heldBack);
    m_weekSummary = textLine(QString(), 11, QFont::Normal, this, true);
    m_weekSummary->setObjectName(u"weekSummary"_s);
    layout->addWidget(m_weekSummary);
    // clicked fires only on the person's action, not on setChecked in refresh, so refreshing never
    // reports a toggle.
    connect(m_hoursSwitch, &QAbstractButton::clicked, this, &ScheduleInfo::automaticHoursToggled);
}

void ScheduleInfo::refresh(const Configuration& configuration, const std::optional<QString>& refusal, bool heldBack)
{
    // The held-back note is suppressed while a refusal shows, so only one message sits under the
    // switch.
    m_heldBack->setVisible(heldBack && !refusal);
    m_hoursSwitch->setChecked(configuration.enabled);
    // The refusal is split into a message and a detail, shown either as a command or as a path; an
    // absent refusal is split as an empty string and its notice then hidden.
    const ConfigurationManager::NoticeParts parts = ConfigurationManager::noticeParts(refusal.value_or(QString()));
    m_refusal->setNotice(parts.message, parts.detail,
        parts.detailIsCommand ? TechnicalNotice::Detail::Command : TechnicalNotice::Detail::Path);
    m_refusal->setVisible(refusal.has_value());
    // The week summary shows only while the automatic hours are on.
    m_weekSummary->setVisible(configuration.enabled);
    m_weekSummary->setText(WeekSchedule::summary(WeekSchedule::days(configuration.schedule)));
}

// ---- 8. Bottom actions ----

const QString BottomActions::quitQuestionTitle = u"Sair durante o foco?"_s;
// Shown while a focus runs; the folga text below replaces it during a folga.
const QString BottomActions::quitQuestionText
    = u"Os sites seguem bloqueados até o fim do foco, mas os apps ficam liberados até você abrir o Kestravin "
      u"de novo. Sair mesmo assim?"_s;
const QString BottomActions::quitDuringFolgaText
    = u"Quando a folga acabar, os sites voltam a ser bloqueados, mas os apps ficam liberados até você abrir o "
      u"Kestravin de novo. Sair mesmo assim?"_s;

BottomActions::BottomActions(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"bottomActions"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    auto* row = new QHBoxLayout();
    // The settings link sits against the left edge and quit against the right, with a stretch
    // between them.
    auto* settings = new EdgeTextButton(u"Sites, apps e horários"_s, 12, QFont::Medium, false, Qt::AlignLeft, this);
    m_quit = new EdgeTextButton(u"Sair"_s, 11, QFont::Normal, true, Qt::AlignRight, this);
    row->addWidget(settings);
    row->addStretch(1);
    row->addWidget(m_quit);
    column->addLayout(row);

    // The question lives inside the popover and stays hidden until setQuitQuestionShown asks for
    // it.
    m_question = new ConfirmationCard(this);
    m_question->setObjectName(u"quitQuestion"_s);
    m_question->setAccessibleName(u"Confirmar saída"_s);
    auto* question = new QVBoxLayout(m_question);
    question->setContentsMargins(12, 10, 12, 10);
    question->setSpacing(6);
    auto* title = plainLabel(quitQuestionTitle, m_question);
    title->setFont(BrandFonts::font(13, QFont::DemiBold));
    m_questionText = plainLabel(quitQuestionText, m_question);
    m_questionText->setFont(BrandFonts::font(11));
    m_questionText->setWordWrap(true);
    m_questionText->setProperty("muted", true);
    question->addWidget(title);
    question->addWidget(m_questionText);
    // The two answers do not fit side by side at their full padding in the
    // card's width: one above the other, each the card's width. Staying is
    // the default (the focus the person started goes on), and comes first.
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(8);
    // The prominent answer is staying, the default.
    m_stay = new BrandButton(u"Continuar no foco"_s, true, m_question);
    m_confirmQuit = new BrandButton(u"Sair mesmo assim"_s, false, m_question);
    buttons->addWidget(m_stay);
    buttons->addWidget(m_confirmQuit);
    question->addSpacing(2);
    question->addLayout(buttons);
    column->addWidget(m_question);
    m_question->hide();

    // Every click becomes a signal of the section; no answer hides the card itself, the owner does
    // that through setQuitQuestionShown.
    connect(settings, &QAbstractButton::clicked, this, &BottomActions::settingsRequested);
    connect(m_quit, &QAbstractButton::clicked, this, &BottomActions::quitRequested);
    connect(m_confirmQuit, &QAbstractButton::clicked, this, &BottomActions::quitConfirmed);
    connect(m_stay, &QAbstractButton::clicked, this, &BottomActions::stayChosen);
}

void BottomActions::setQuitQuestionShown(bool shown, bool duringFolga)
{
    // The text is chosen before the card is shown, so it never appears with the other sentence; it
    // is set on hiding too.
    m_questionText->setText(duringFolga ? quitDuringFolgaText : quitQuestionText);
    m_question->setVisible(shown);
}

} // namespace kestravin
