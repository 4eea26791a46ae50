/*
 * Builds the week schedule editor and its painted parts: a yes/no switch, the row of day names
 * with today marked, and an editor that joins the week model, the grid, the day header, the status
 * line and an undo toast. The editor has two layouts. Embedded, the grid is fitted to the height
 * from 06:00. In the settings window the grid scrolls from midnight under a fixed header. Model
 * signals drive the refresh methods, and account service signals feed the model's account state.
 * An event filter on the notice line and on the grid's frame keeps the notice cut to its width and
 * the toast in place.
 */
#include "WeekScheduleEditor.h"

#include "WeekGridWidget.h"
#include "app/platform/Clock.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandScrollBar.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"
#include "contract/LocalTime.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The label gets its parent through plainLabel, so the caller does not delete it.
QLabel* textLabel(const QString& text, int size, QFont::Weight weight, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setFont(BrandFonts::font(size, weight));
    return label;
}

// Only the WindowText role changes; the label keeps the rest of its palette.
void paintLabel(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The hour the settings view scrolls to on first show, multiplied by the grid's hour height.
constexpr int workingHour = 7;
// An hour's label is inked within the first 10 points of its hour in the
// grid's view (10-point digits centred on the hour's line, 6 below the
// hour's top).
constexpr int hourLabelBand = 10;

// A scroll area whose view may stop short of its bottom edge.
class HourScrollArea : public QScrollArea {
public:
    using QAbstractScrollArea::setViewportMargins;
    using QScrollArea::QScrollArea;
};
// The undo toast's distance from the bottom of the grid it lies over.
constexpr int toastInset = 12;

// The card under the undo toast: it lies over the grid, so it has a ground
// and an outline of its own.
class ToastCard : public QWidget {
public:
    explicit ToastCard(QWidget* parent) : QWidget(parent)
    {
        // Repaints whenever the appearance changes, since paintEvent reads the current palette
        // each time.
        connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const BrandPalette& palette = BrandPalette::current();
        // The half-point inset keeps the 1-point outline inside the widget's rectangle.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.fillPath(BrandShapes::continuousRect(card, 10), palette.paper);
        painter.setPen(QPen(palette.hairline, 1));
        painter.drawPath(BrandShapes::continuousRect(card, 10));
    }
};

} // namespace

// ---- ToggleSwitch ----

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    // Pressed through assistive technology, it saves as a click does.
    BrandAccessibility::setButtonRole(this, QAccessible::CheckBox);
    // Being checkable, a click flips isChecked, and paintEvent draws from isChecked alone.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        m_position = on ? 1 : 0;
        update();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const
{
    return { 38, 22 };
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double on = isChecked() ? 1.0 : 0.0;
    painter.fillPath(BrandShapes::capsule(track),
        on > 0 ? BrandTokens::accent() : BrandTokens::mix(palette.paper, palette.ink, 0.18));
    painter.strokePath(BrandShapes::capsule(track.adjusted(0.5, 0.5, -0.5, -0.5)),
        QPen(on > 0 ? palette.accentEdge : palette.controlEdge, 1.0));
    // The knob is the track's height less 4 and slides from left+2 to right-2. At the 38×22 size
    // hint the track is 36×20 and the knob 16: off it starts at x 3, on at 1+2+(36−16−4) = 19.
    const double knob = track.height() - 4;
    const QRectF knobRect(track.left() + 2 + (track.width() - knob - 4) * on, track.top() + 2, knob, knob);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.drawEllipse(knobRect);
    // The 0.75 inset keeps the 1.5-point ring inside the widget and just around the track.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette.focusRing, 1.5));
        painter.drawPath(BrandShapes::capsule(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)));
    }
}

// ---- WeekDayHeader ----

WeekDayHeader::WeekDayHeader(Clock& clock, QWidget* parent) : QWidget(parent), m_clock(clock)
{
    // The painted day names only label the columns; each block of the grid
    // is read with its day.
    BrandAccessibility::setDecorative(this);
    setAccessibleName(u"Dias da semana"_s);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void WeekDayHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    // Seven columns share the width left after the WeekGrid gutter and six gaps. The result is
    // clamped at 0 so a narrow widget gets no negative cells.
    const double columnWidth = std::max(0.0, (width() - WeekGrid::gutter - 6 * WeekGrid::gap) / 7);
    // Sunday first: the grid's order, not the Monday-first one of summaries.
    const int today = m_clock.now().toTimeZone(LocalTime::systemZone()).date().dayOfWeek() % 7;
    for (int column = 0; column < 7; ++column) {
        // gridOrder maps a column to its day number, which is also the key into dayShort.
        const int day = WeekSchedule::gridOrder[size_t(column)];
        const QRectF cell(WeekGrid::gutter + (columnWidth + WeekGrid::gap) * column, 0, columnWidth, height());
        const bool isToday = day == today;
        painter.setFont(BrandFonts::font(11, isToday ? QFont::Bold : QFont::DemiBold));
        if (isToday) {
            const QString text = WeekSchedule::dayShort().value(day);
            // The pill is the name's advance plus 14 (7 points on each side) and 18 high, centred
            // on the cell. The text is drawn centred over it.
            const double w = painter.fontMetrics().horizontalAdvance(text) + 14;
            const QRectF pill(cell.center().x() - w / 2, cell.center().y() - 9, w, 18);
            painter.fillPath(BrandShapes::capsule(pill), BrandTokens::accent());
            painter.setPen(BrandTokens::onAccent());
        } else {
            painter.setPen(palette.mutedInk);
        }
        painter.drawText(cell, Qt::AlignCenter, WeekSchedule::dayShort().value(day));
    }
}

// ---- WeekScheduleEditor ----

WeekScheduleEditor::Services WeekScheduleEditor::Services::shared()
{
    // Gathers the process-wide services, with the account service included.
    return { ConfigurationManager::shared(), BlockingService::shared(), &ScheduleManager::shared(), Scheduler::system(),
        Clock::system(), &DesktopAccountService::shared() };
}

WeekScheduleEditor::WeekScheduleEditor(Services services, bool embedded, QWidget* parent)
    : QWidget(parent), m_embedded(embedded)
{
    // The model is parented to the editor, so it lives as long as the editor.
    m_model = new WeekEditorModel(services.config, services.blocking, services.schedule, services.scheduler, this);
    // With no account the model gets neither onLocalEdit nor an account state, and edits stay
    // local.
    if (DesktopAccountService* account = services.account) {
        m_model->onLocalEdit = [account] { account->localEditChanged(); };
        // Counts as signed in only with a session, a snapshot and onboarded settings. It runs on
        // both account signals and once right away, so the model starts from the current state.
        const auto followAccount = [this, account] {
            const auto& snapshot = account->snapshot();
            const AccountSaveState& save = account->saveState();
            m_model->setAccount(
                { account->session() && snapshot && snapshot->settings.onboarded, save.state, save.message });
        };
        connect(account, &DesktopAccountService::snapshotChanged, this, followAccount);
        connect(account, &DesktopAccountService::stateChanged, this, followAccount);
        followAccount();
    }
    // Grid and header have no parent yet; the layouts below reparent them, into the column when
    // embedded or into the scroll body and day row otherwise.
    m_grid = new WeekGridWidget(*m_model);
    m_header = new WeekDayHeader(services.clock);
    const BrandPalette& palette = BrandPalette::current();
    {
        // Children inherit this WindowText ink unless paintLabel gives them a colour of their own.
        QPalette ink = this->palette();
        ink.setColor(QPalette::WindowText, palette.ink);
        setPalette(ink);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // Both layouts end with this hint line.
    auto* hint = textLabel(
        u"Arraste para criar · ↑↓ move 30 min · ←→ troca o dia · Del apaga · Esc cancela"_s, 11, QFont::Normal, this);
    paintLabel(hint, palette.mutedInk);

    // Not in the column: the toast lies over the bottom of the grid.
    m_undoToast = new ToastCard(this);
    {
        auto* row = new QHBoxLayout(m_undoToast);
        row->setContentsMargins(14, 6, 8, 6);
        row->setSpacing(10);
        auto* removed = textLabel(u"Bloco removido."_s, 12, QFont::Medium, m_undoToast);
        auto* undo = new BrandButton(u"Desfazer"_s, false, m_undoToast);
        undo->setAccessibleName(u"Desfazer remoção do bloco"_s);
        // The button calls the model directly; whether the toast shows is decided only by
        // undoChanged.
        connect(undo, &QAbstractButton::clicked, m_model, &WeekEditorModel::undoDelete);
        row->addWidget(removed);
        row->addWidget(undo);
        m_undoToast->hide();
    }
    // The toast shows exactly while the model has something to undo. placeUndoToast returns early
    // for a hidden toast, so it only positions a visible one.
    connect(m_model, &WeekEditorModel::undoChanged, this, [this] {
        m_undoToast->setVisible(m_model->undoable().has_value());
        placeUndoToast();
    });

    // Embedded, the grid starts at 06:00 with the fitted hour height (20 until fit changes it).
    // There is no scroll area, so the grid itself is the toast's frame.
    if (embedded) {
        column->setSpacing(8);
        m_grid->setFirstHour(6);
        m_grid->setHourHeight(m_fittedHour);
        column->addWidget(m_header);
        column->addWidget(m_grid, 1);
        column->addWidget(hint);
    } else {
        column->setSpacing(12);
        auto* headerRow = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto* title = textLabel(u"Horários automáticos"_s, 24, QFont::DemiBold, this);
        auto* subtitle = textLabel(u"Escolha quando os bloqueios começam sozinhos."_s, 12, QFont::Normal, this);
        paintLabel(subtitle, palette.mutedInk);
        titles->addWidget(title);
        titles->addWidget(subtitle);
        headerRow->addLayout(titles, 1);
        m_switch = new ToggleSwitch(this);
        m_switch->setAccessibleName(u"Horários automáticos"_s);
        m_switch->setChecked(m_model->enabled());
        // This listens to clicked rather than toggled, so the setChecked in refreshEnabled does
        // not write back to the model.
        connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { m_model->setEnabled(on); });
        headerRow->addWidget(m_switch, 0, Qt::AlignVCenter);
        column->addLayout(headerRow);

        auto* statusRow = new QHBoxLayout;
        m_status = textLabel({}, 12, QFont::DemiBold, this);
        // The text is what is read; what the line is about goes to the description.
        m_status->setAccessibleDescription(u"Estado do salvamento"_s);
        m_notice = textLabel({}, 12, QFont::Normal, this);
        m_notice->setAccessibleDescription(u"Aviso"_s);
        // The Ignored width policy lets the line shrink below its text; fitNotice then cuts the
        // text to the width it gets.
        m_notice->setMinimumWidth(0);
        m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // One line: a notice wider than its room ends in "…".
        m_notice->installEventFilter(this);
        paintLabel(m_notice, palette.mutedInk);
        // An empty line leaves the tree (a reader would stop on a blank) but
        // keeps its room, so the grid does not jump when a status appears.
        for (QLabel* line : { m_status, m_notice }) {
            QSizePolicy policy = line->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            line->setSizePolicy(policy);
        }
        statusRow->addWidget(m_status);
        statusRow->addWidget(m_notice, 1);
        column->addLayout(statusRow);

        // The settings view shows the whole day from midnight at 28 points per hour.
        m_grid->setFirstHour(0);
        m_grid->setHourHeight(28);
        auto* body = new QWidget;
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 8, 0);
        bodyColumn->setSpacing(4);
        bodyColumn->addWidget(m_grid);
        // The day names stay in view while the hours scroll beneath them.
        auto* dayRow = new QHBoxLayout;
        // The day row's right margin matches the body's 8 plus the vertical scroll bar's width, so
        // the names stay over the grid's columns.
        dayRow->setContentsMargins(0, 0, 8 + style()->pixelMetric(QStyle::PM_ScrollBarExtent), 0);
        dayRow->addWidget(m_header);
        column->addLayout(dayRow);
        // HourScrollArea only makes setViewportMargins public, for endViewBetweenHours.
        m_scroll = new HourScrollArea(this);
        // The grid inside takes the keys; the area itself is no tab stop.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        BrandScrollBarStyle::apply(m_scroll);
        m_scroll->setWidget(body);
        m_scroll->setAccessibleName(u"Grade da semana"_s);
        // Both layers are left unfilled, so the editor's own background shows through the grid.
        m_scroll->viewport()->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
        column->addWidget(m_scroll, 1);
        column->addWidget(hint);
    }

    // Watches the scroll area in settings or the grid when embedded; its resizes and moves
    // reposition the toast.
    toastArea()->installEventFilter(this);
    connect(m_model, &WeekEditorModel::statusChanged, this, &WeekScheduleEditor::refreshStatus);
    connect(m_model, &WeekEditorModel::changed, this, &WeekScheduleEditor::refreshEnabled);
    connect(m_model, &WeekEditorModel::activeChanged, this, [this](bool active) {
        if (onActiveChange) {
            onActiveChange(active);
        }
    });
    // The signals only report later changes, so the first state is pulled here, once every widget
    // exists.
    refreshStatus();
    refreshEnabled();
}

void WeekScheduleEditor::refreshStatus()
{
    // Status and notice lines exist only in the settings layout; embedded, this does nothing.
    if (m_status) {
        m_status->setText(m_model->statusText());
        m_status->setVisible(!m_status->text().isEmpty());
        m_noticeText = m_model->notice();
        m_notice->setToolTip(m_noticeText);
        m_notice->setVisible(!m_noticeText.isEmpty());
        fitNotice();
    }
}

void WeekScheduleEditor::fitNotice()
{
    // The notice is cut with "…" to the line's current width. Setting the text only when it
    // differs avoids resetting an unchanged label.
    const QString shown = m_notice->fontMetrics().elidedText(m_noticeText, Qt::ElideRight, m_notice->width());
    if (m_notice->text() != shown) {
        m_notice->setText(shown);
    }
    // A reader hears the whole notice, also when the line shows it cut.
    m_notice->setAccessibleDescription(shown == m_noticeText ? u"Aviso"_s : m_noticeText);
}

QWidget* WeekScheduleEditor::toastArea() const
{
    return m_scroll ? static_cast<QWidget*>(m_scroll) : static_cast<QWidget*>(m_grid);
}

void WeekScheduleEditor::placeUndoToast()
{
    if (!m_undoToast->isVisible()) {
        return;
    }
    const QWidget* area = toastArea();
    // The frame's rectangle in the editor's coordinates, since the toast is a child of the editor.
    const QRect over(area->mapTo(this, QPoint(0, 0)), area->size());
    const QSize size = m_undoToast->sizeHint().boundedTo(over.size());
    // Centred across the frame, with its bottom toastInset above the frame's bottom. For a frame
    // from y 100 to 399 and a toast 30 high, bottom()+1 = 400, so the top is 400−12−30 = 358.
    m_undoToast->setGeometry(over.center().x() - size.width() / 2, over.bottom() + 1 - toastInset - size.height(),
        size.width(), size.height());
    // Widgets created later, such as the scroll area, stack above the toast, so it is raised each
    // time it is placed.
    m_undoToast->raise();
}

bool WeekScheduleEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_notice && event->type() == QEvent::Resize) {
        fitNotice();
    } else if (watched == toastArea() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // Only a resize changes the scroll area's height; a move just repositions the toast.
        if (m_scroll && event->type() == QEvent::Resize) {
            endViewBetweenHours();
        }
        placeUndoToast();
    }
    // Events pass on to the base filter and are never swallowed here.
    return QWidget::eventFilter(watched, event);
}

void WeekScheduleEditor::endViewBetweenHours()
{
    // The view opens on a whole hour; its bottom edge would otherwise cut the
    // last hour's label in half where the page's height falls: the view then
    // ends just above that label.
    const int hour = qRound(m_grid->hourHeight());
    // At 28 points an hour and a 400-point view, rest = 400 % 28 = 8. That is under the 10-point
    // label band, so an 8-point bottom margin leaves exactly 14 hours. At 410 the rest is 18 and
    // no margin is set. A zero hour height is guarded against the modulo.
    const int rest = hour > 0 ? m_scroll->height() % hour : 0;
    static_cast<HourScrollArea*>(m_scroll)->setViewportMargins(0, 0, 0, rest < hourLabelBand ? rest : 0);
}

void WeekScheduleEditor::refreshEnabled()
{
    const bool enabled = m_model->enabled();
    // The switch exists only in settings; a checked state that already matches is left alone.
    if (m_switch && m_switch->isChecked() != enabled) {
        m_switch->setChecked(enabled);
    }
    // Fading marks automatic hours as off in the settings window only; the embedded grid is never
    // faded.
    if (!m_embedded) {
        m_grid->setFaded(!enabled);
    }
}

QString WeekScheduleEditor::statusText() const
{
    return m_model->statusText();
}

QString WeekScheduleEditor::notice() const
{
    return m_model->notice();
}

QString WeekScheduleEditor::shownNotice() const
{
    // Empty in the embedded layout, which has no notice line.
    return m_notice ? m_notice->text() : QString();
}

void WeekScheduleEditor::setPresetPulse(std::optional<int> tick)
{
    m_grid->setPresetPulse(tick);
}

void WeekScheduleEditor::fit(double height)
{
    // The fitted hour height is recorded in both layouts but only applied to the grid when
    // embedded. An unchanged value returns early.
    const int hour = WeekGrid::fit(height, m_embedded);
    if (hour == m_fittedHour) {
        return;
    }
    m_fittedHour = hour;
    if (m_embedded) {
        m_grid->setHourHeight(hour);
    }
}

void WeekScheduleEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the embedded layout fits its hour height to the editor's full height.
    if (m_embedded) {
        fit(height());
    }
}

void WeekScheduleEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_scrolled limits this to the first show, so later shows keep the user's scroll position.
    if (m_scroll && !m_scrolled) {
        m_scrolled = true;
        // Open on the working day rather than on midnight.
        m_scroll->verticalScrollBar()->setValue(int(workingHour * m_grid->hourHeight()));
    }
}

} // namespace kestravin
