/*
 * Builds the goals page: for each mission kind a card with a check-box header and target chips, an
 * app picker inside the app card, and, unless embedded, a heading and a panel of today's progress.
 * Edits go through a MissionsEditor the view owns, whose changed signal drives refreshCards.
 * MissionTracker and InstalledApps signals drive refreshToday and refreshPicker, which rebuild
 * their rows by emptying layouts and creating fresh widgets. applyColors reapplies the palette and
 * runs all three refreshes, so it also does the first fill at the end of construction.
 */
#include "MissionsView.h"

#include "AccountWidgets.h"
#include "MissionsEditor.h"
#include "app/models/FolgaStatement.h"
#include "app/models/MissionGoals.h"
#include "app/platform/Scheduler.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/MissionTracker.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandScrollBar.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandSymbol.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/ChoiceChips.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Shown in the footnote whenever the editor has no save error; refreshCards switches back to it
// once the error clears.
const QString garminNote = u"Passos, treino e meditação são medidos pelo iPhone, no app Saúde. Relógios Garmin entram "
                           u"pelo Garmin Connect, ligado ao Saúde."_s;

// The accent tone of the goals: darker than the accent on light paper.
QColor accentTone()
{
    return BrandPalette::current().accentRing;
}

// The accent tone of a goal's words ("Folga ganha"): small text needs 4.5:1,
// which the accent tone (3.5:1 on the light cards) does not reach.
QColor accentText()
{
    return BrandPalette::current().accentText;
}

void clear(QLayout* layout)
{
    // takeAt(0) empties the layout from the front until it returns null. Widgets are hidden first
    // because deleteLater frees them only when the event loop runs.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Nested layouts are emptied recursively before their item is deleted.
        if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        // For a nested layout the item is that layout, so this deletes it; spacer items such as a
        // stretch are freed here too, and widgets are freed later through deleteLater.
        delete item;
    }
}

// One line of today's progress: symbol, title, status and a thin bar; one
// element for a reader.
class TodayLine : public QLabel {
public:
    TodayLine(const MissionLine& line, QWidget* parent) : QLabel(parent), m_line(line)
    {
        m_title = title(line.kind, line.target);
        // The line paints everything itself, so a reader gets title and status through this one
        // name.
        setAccessibleName(m_title + u". "_s + line.status() + u'.');
        setMinimumHeight(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // A missing value counts as 0. Example: 3 of a target of 5 is not reached and 5 of 5 is; an
    // earned line counts as reached whatever its value.
    bool reached() const { return m_line.earned || m_line.value.value_or(0) >= m_line.target; }
    double fraction() const
    {
        if (m_line.earned) {
            return 1;
        }
        // Example: a value of 1500 on a target of 6000 gives 0.25, and 9000 caps at 1.0. The max
        // with 1 keeps a zero target from dividing by zero.
        return std::min(1.0, double(m_line.value.value_or(0)) / double(std::max<qint64>(m_line.target, 1)));
    }

    QSize sizeHint() const override { return { 300, 30 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const BrandPalette& palette = BrandPalette::current();
        const QRectF row(0, 0, width(), 18);
        // Once reached, the kind's symbol gives way to a check mark in the accent.
        const QString symbol = reached() ? u"checkmark.circle.fill"_s : MissionGoals::symbol(m_line.kind);
        if (const BrandImage* image = BrandAssets::symbol(symbol)) {
            image->renderTinted(painter, QRectF(0, 1, 16, 16), reached() ? BrandTokens::accent() : palette.mutedInk);
        }
        painter.setFont(BrandFonts::font(12));
        painter.setPen(reached() ? accentText() : palette.mutedInk);
        const QString status = m_line.status();
        // The status is drawn right-aligned first, and its measured width bounds the title, so a
        // long title is elided with 10 px to spare instead of running into it.
        const int statusWidth = QFontMetrics(painter.font()).horizontalAdvance(status);
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, status);
        painter.setFont(BrandFonts::font(13, QFont::Medium));
        painter.setPen(palette.ink);
        painter.drawText(QRectF(28, 0, width() - 28 - statusWidth - 10, 18), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(painter.font()).elidedText(m_title, Qt::ElideRight, width() - 38 - statusWidth));
        // The 3 px track sits at y 24 under the 18 px text row, inside the fixed 30 px height, and
        // starts under the title.
        const QRectF track(28, 24, width() - 28, 3);
        painter.fillPath(BrandShapes::capsule(track), palette.hairline);
        // Example: on a 300 px wide line the track is 272 px, so a fraction of 0.25 fills 68 px.
        if (fraction() > 0) {
            painter.fillPath(
                BrandShapes::capsule(QRectF(track.topLeft(), QSizeF(track.width() * fraction(), 3))), accentTone());
        }
    }

private:
    MissionLine m_line;
    QString m_title;
};

} // namespace

// ---- GoalHeader ----

GoalHeader::GoalHeader(MissionKind kind, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_subtitle(MissionGoals::subtitle(kind))
{
    // The checked state shows whether the goal is on. A click flips it locally first; the editor's
    // changed signal then sets it again from the list, through present in refreshCards.
    setCheckable(true);
    // A goal is on or off: read as a check box with its state.
    BrandAccessibility::setButtonRole(this, QAccessible::CheckBox);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GoalHeader::present(const QString& title, bool on)
{
    m_title = title;
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(m_subtitle);
    setChecked(on);
    updateGeometry();
    update();
}

QSize GoalHeader::sizeHint() const
{
    const int title = QFontMetrics(BrandFonts::font(13, QFont::DemiBold)).height();
    // The height is the title line plus, with a subtitle, a 2 px gap and one 11 pt line, and never
    // less than 22 px; the width hint stays 300.
    const int subtitle = m_subtitle.isEmpty() ? 0 : 2 + QFontMetrics(BrandFonts::font(11)).height();
    return { 300, std::max(22, title + subtitle) };
}

void GoalHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    const bool on = isChecked();
    // Both symbols are 18 px tall boxes centred on this line.
    const double middle = height() / 2.0;
    if (const BrandImage* image = BrandAssets::symbol(MissionGoals::symbol(m_kind))) {
        image->renderTinted(painter, QRectF(0, middle - 9, 20, 18), on ? accentTone() : palette.mutedInk);
    }
    if (const BrandImage* mark = BrandAssets::symbol(on ? u"checkmark.circle.fill"_s : u"circle"_s)) {
        mark->renderTinted(
            painter, QRectF(width() - 18, middle - 9, 18, 18), on ? BrandTokens::accent() : palette.controlEdge);
    }
    const QFont titleFont = BrandFonts::font(13, QFont::DemiBold);
    const QFont subtitleFont = BrandFonts::font(11);
    const int titleHeight = QFontMetrics(titleFont).height();
    // Text runs from x 32, after the 20 px symbol, to 30 px short of the right edge, which keeps
    // it clear of the 18 px mark.
    const double textWidth = width() - 32 - 30;
    painter.setFont(titleFont);
    painter.setPen(palette.ink);
    painter.drawText(QRectF(32, 0, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (!m_subtitle.isEmpty()) {
        painter.setFont(subtitleFont);
        painter.setPen(palette.mutedInk);
        painter.drawText(QRectF(32, titleHeight + 2, textWidth, height() - titleHeight - 2),
            Qt::AlignLeft | Qt::AlignTop,
            QFontMetrics(subtitleFont).elidedText(m_subtitle, Qt::ElideRight, int(textWidth)));
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette.focusRing, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 px so the 1.5 px ring is not clipped at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

// ---- AppCapsule ----

AppCapsule::AppCapsule(const QIcon& icon, const QString& name, bool result, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_result(result)
{
    BrandAccessibility::setPressable(this); // before anything makes its interface
    setText(name);
    // Chosen capsules remove their app when clicked, and their name says so; result rows keep the
    // plain app name.
    setAccessibleName(result ? name : u"Remover "_s + name);
    setFont(BrandFonts::font(12));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Results stretch across the list; chosen capsules keep their hinted width so several line up
    // in one row.
    setSizePolicy(result ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AppCapsule::sizeHint() const
{
    // A result always reserves 18 px for its icon; a chosen capsule reserves 22 only when it has
    // an icon. Example: a chosen capsule with an icon and 40 px of text is 8 + 22 + 40 + 6 + 9 + 8
    // = 93 px wide and 24 high.
    const int iconSize = m_result ? 18 : (m_icon.isNull() ? 0 : 16 + 6);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    if (m_result) {
        return { iconSize + 8 + textWidth + 8 + 14, 26 };
    }
    return { 8 + iconSize + textWidth + 6 + 9 + 8, 24 };
}

void AppCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    double x = 0;
    if (!m_result) {
        // The half-pixel inset puts the 1 px outline on whole pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.fillPath(BrandShapes::capsule(box), palette.paper);
        painter.setPen(QPen(palette.hairline, 1));
        painter.drawPath(BrandShapes::capsule(box));
        x = 8;
    } else if (underMouse() || hasFocus()) {
        painter.fillPath(BrandShapes::continuousRect(QRectF(rect()), 6), palette.highlight);
    }
    const int iconSize = m_result ? 18 : 16;
    if (!m_icon.isNull()) {
        m_icon.paint(&painter, QRect(int(x), (height() - iconSize) / 2, iconSize, iconSize));
        x += iconSize + (m_result ? 8 : 6);
    }
    painter.setFont(font());
    painter.setPen(palette.ink);
    const QString mark = m_result ? u"plus"_s : u"xmark"_s;
    const int markSize = m_result ? 11 : 9;
    // The mark ends 4 px (result) or 8 px (chosen) from the right edge, and the text box stops 6
    // px before the mark.
    const double markLeft = width() - (m_result ? 4 : 8) - markSize;
    painter.drawText(QRectF(x, 0, markLeft - x - 6, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (const BrandImage* image = BrandAssets::symbol(mark)) {
        image->renderTinted(painter, QRectF(markLeft, (height() - markSize) / 2.0, markSize, markSize),
            m_result ? palette.ink : palette.mutedInk);
    }
}

// ---- MissionsView ----

MissionsView::Services MissionsView::Services::shared()
{
    return { &DesktopAccountService::shared(), &MissionTracker::shared(), &InstalledApps::shared(),
        &Scheduler::system(), {} };
}

MissionsView::MissionsView(bool embedded, QWidget* parent) : MissionsView(Services::shared(), embedded, parent)
{
}

MissionsView::MissionsView(Services services, bool embedded, QWidget* parent)
    : QScrollArea(parent), m_services(std::move(services)), m_embedded(embedded)
{
    setAccessibleName(u"Metas"_s);
    // The editor is a child of this view and goes with it, so its destructor sends any save still
    // waiting when the page is dropped.
    m_editor = new MissionsEditor(*m_services.account, *m_services.scheduler, m_services.save, this);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BrandScrollBarStyle::apply(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(18);

    // An embedded view shows only the cards and footnote. m_lead and m_today then stay null, which
    // the lead connection below, refreshToday and todayShown check.
    if (!m_embedded) {
        auto* heading = new QVBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(AccountWidgets::text(u"Metas que rendem folgas."_s, 24, QFont::DemiBold, content));
        m_lead = AccountWidgets::text({}, 13, QFont::Normal, content);
        // Labels collected in m_muted get the muted ink again in applyColors on every appearance
        // change.
        m_muted << m_lead;
        heading->addWidget(m_lead);
        refreshLead();
        column->addLayout(heading);

        m_today = new RoundedPanel(14, content);
        auto* today = new QVBoxLayout(m_today);
        today->setContentsMargins(16, 16, 16, 16);
        today->setSpacing(12);
        QLabel* todayTitle = AccountWidgets::text(u"Hoje"_s, 12, QFont::DemiBold, m_today);
        m_muted << todayTitle;
        today->addWidget(todayTitle);
        m_todayLines = new QVBoxLayout;
        m_todayLines->setSpacing(12);
        today->addLayout(m_todayLines);
        column->addWidget(m_today);
    }

    auto* cards = new QVBoxLayout;
    cards->setSpacing(8);
    // There is one card per kind, in allMissionKinds order; m_cards keeps that order for the
    // header and chips lookups.
    for (MissionKind kind : allMissionKinds) {
        auto* panel = new RoundedPanel(14, content);
        auto* card = new QVBoxLayout(panel);
        card->setContentsMargins(14, 14, 14, 14);
        card->setSpacing(12);
        auto* header = new GoalHeader(kind, panel);
        connect(header, &QAbstractButton::clicked, this, [this, kind] { m_editor->toggle(kind); });
        card->addWidget(header);
        QStringList labels;
        const auto targets = MissionGoals::targets(kind);
        for (qint64 target : targets) {
            labels << MissionGoals::chipLabel(kind, target);
        }
        // -1 starts with no chip chosen; refreshCards sets the real index.
        auto* chips = new ChoiceChips(labels, -1, panel);
        // The default target's title keeps this name fixed whatever target is chosen.
        chips->setAccessibleName(u"Meta de "_s + title(kind, MissionGoals::defaultTarget(kind)));
        connect(chips, &ChoiceRow::picked, this,
            [this, kind, targets](int index) { m_editor->setTarget(kind, targets[size_t(index)]); });
        card->addWidget(chips);
        // Only the app card builds the picker and its widgets; without it m_picker stays null,
        // which refreshPicker and pickerShown check.
        if (kind == MissionKind::app) {
            m_picker = buildPicker(panel);
            card->addWidget(m_picker);
        }
        cards->addWidget(panel);
        m_cards.append({ kind, panel, header, chips });
    }
    column->addLayout(cards);

    m_footnote = AccountWidgets::text(garminNote, 12, QFont::Normal, content);
    m_muted << m_footnote;
    column->addWidget(m_footnote);
    column->addStretch();
    setWidget(content);
    // This replaces the 2 px right margin set above when the style lays its scroll bar over the
    // page.
    reserveScrollBar();

    // These are connected only after every widget exists, since each of these slots touches them.
    connect(m_editor, &MissionsEditor::changed, this, &MissionsView::refreshCards);
    connect(m_services.tracker, &MissionTracker::linesChanged, this, &MissionsView::refreshToday);
    connect(m_services.tracker, &MissionTracker::appIDsChanged, this, &MissionsView::refreshPicker);
    connect(m_services.installed, &InstalledApps::appsChanged, this, &MissionsView::refreshPicker);
    connect(&Appearance::shared(), &Appearance::changed, this, &MissionsView::applyColors);
    if (m_lead) {
        connect(m_services.account, &DesktopAccountService::snapshotChanged, this, &MissionsView::refreshLead);
    }
    // appear takes the account's list and emits changed into refreshCards. applyColors then runs
    // all the refreshes, filling the today panel and the picker for the first time.
    m_editor->appear();
    applyColors();
}

// The worth of a goal is the account's length of a folga, as the statement
// says it.
void MissionsView::refreshLead()
{
    m_lead->setText(FolgaStatement::worth(m_services.account->snapshot())
        + u" As metas não bloqueiam nada e valem no iPhone e neste computador."_s);
}

void MissionsView::reserveScrollBar()
{
    // A style that lays its scroll bar over the page (a transient bar) would
    // cover the cards' right edges: the column keeps clear of it.
    QScrollBar* bar = verticalScrollBar();
    // A nonzero transient hint means the bar is drawn over the content instead of beside it.
    const bool overlay = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar) != 0;
    // Example: a transient bar with a 10 px extent gives a right margin of 12 px; a classic bar
    // has its own column, so the margin stays 2.
    const int room = overlay ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar) : 0;
    if (widget() && widget()->layout()) {
        widget()->layout()->setContentsMargins(2, 2, 2 + room, 2);
    }
}

void MissionsView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // A style change can switch between overlay and classic bars, so the room is measured again.
    if (event->type() == QEvent::StyleChange) {
        reserveScrollBar();
    }
}

QWidget* MissionsView::buildPicker(QWidget* parent)
{
    auto* picker = new QWidget(parent);
    auto* column = new QVBoxLayout(picker);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_hint = AccountWidgets::text({}, 11, QFont::Normal, picker);
    m_muted << m_hint;
    column->addWidget(m_hint);
    m_chosenRow = new QWidget(picker);
    auto* chosen = new QHBoxLayout(m_chosenRow);
    chosen->setContentsMargins(0, 0, 0, 0);
    chosen->setSpacing(6);
    column->addWidget(m_chosenRow);
    m_search = new QLineEdit(picker);
    m_search->setPlaceholderText(u"Buscar um app, como Kindle ou Anki"_s);
    m_search->setAccessibleName(u"Buscar um app, como Kindle ou Anki"_s);
    m_search->setFont(BrandFonts::font(12));
    column->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &MissionsView::refreshPicker);
    m_resultsBox = new QWidget(picker);
    auto* results = new QVBoxLayout(m_resultsBox);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(8);
    column->addWidget(m_resultsBox);
    m_notFound = AccountWidgets::text(u"Nenhum app com esse nome neste computador."_s, 11, QFont::Normal, picker);
    m_muted << m_notFound;
    column->addWidget(m_notFound);
    return picker;
}

void MissionsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Each showing asks for the installed app list afresh. appear then follows any account list
    // that arrived while hidden, unless a save still waits or runs.
    m_services.installed->refresh();
    m_editor->appear();
}

void MissionsView::refreshCards()
{
    const QList<AccountMission>& missions = m_editor->missions();
    for (const Card& card : m_cards) {
        // A kind is on when it is in the editor's list; an off kind titles itself with its default
        // target.
        const auto index = MissionGoals::indexOf(missions, card.kind);
        const bool on = index.has_value();
        const qint64 target = on ? missions[*index].target : MissionGoals::defaultTarget(card.kind);
        card.header->present(title(card.kind, target), on);
        card.chips->setVisible(on);
        const auto targets = MissionGoals::targets(card.kind);
        const auto found = std::find(targets.begin(), targets.end(), target);
        // A target that matches no chip leaves every chip unselected.
        card.chips->setCurrentIndex(on && found != targets.end() ? int(found - targets.begin()) : -1);
        const BrandPalette& palette = BrandPalette::current();
        // Colours are set here, so the refreshCards call from applyColors repaints the cards after
        // an appearance change.
        card.panel->setColors(on ? withOpacity(palette.highlight, 0.6) : palette.paper,
            on ? withOpacity(accentTone(), 0.55) : palette.hairline);
        if (card.kind == MissionKind::app) {
            m_picker->setVisible(on);
        }
    }
    // A save error takes the note's place until the next edit clears it in MissionsEditor::save.
    m_footnote->setText(m_editor->saveError().value_or(garminNote));
}

void MissionsView::refreshToday()
{
    if (!m_today) {
        return;
    }
    // Rows are rebuilt from scratch on every change of the tracker's lines.
    clear(m_todayLines);
    const QList<MissionLine>& lines = m_services.tracker->lines();
    for (const MissionLine& line : lines) {
        auto* todayLine = new TodayLine(line, m_today);
        m_todayLines->addWidget(todayLine);
        todayLine->show();
    }
    // With no lines the whole panel is hidden, its title included.
    m_today->setVisible(!lines.isEmpty());
}

void MissionsView::refreshPicker()
{
    if (!m_picker) {
        return;
    }
    const QStringList& chosen = m_services.tracker->appIDs();
    m_hint->setText(chosen.isEmpty()
            ? u"Escolha o app do bem neste computador. Conta só o tempo com ele na frente e você usando o computador."_s
            : u"Conta o tempo com estes apps na frente e você usando o computador."_s);

    auto* chosenLayout = static_cast<QHBoxLayout*>(m_chosenRow->layout());
    clear(chosenLayout);
    // An ID not found among the installed apps shows as the raw ID, without an icon.
    for (const QString& entry : chosen) {
        const auto app = m_services.installed->app(entry);
        auto* capsule = new AppCapsule(
            app ? m_services.installed->icon(app->path) : QIcon(), app ? app->name : entry, false, m_chosenRow);
        connect(capsule, &QAbstractButton::clicked, this, [this, entry] {
            // Reads the tracker's list at click time rather than the list this capsule was built
            // from.
            m_services.tracker->setAppIDs(MissionGoals::removed(m_services.tracker->appIDs(), entry));
        });
        chosenLayout->addWidget(capsule);
        capsule->show();
    }
    // The trailing stretch keeps the fixed-width capsules packed to the left; clear takes it out
    // again as a plain item on the next refresh.
    chosenLayout->addStretch();
    m_chosenRow->setVisible(!chosen.isEmpty());

    auto* resultsLayout = static_cast<QVBoxLayout*>(m_resultsBox->layout());
    clear(resultsLayout);
    // A search of only whitespace counts as no search, so the not-found note stays hidden.
    const bool searching = !m_search->text().trimmed().isEmpty();
    const QList<InstalledApp> found
        = MissionGoals::pickerResults(m_services.installed->apps(), m_search->text(), chosen);
    for (const InstalledApp& app : found) {
        auto* row = new AppCapsule(m_services.installed->icon(app.path), app.name, true, m_resultsBox);
        const QString id = app.bundleIdentifier;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            m_services.tracker->setAppIDs(MissionGoals::picked(m_services.tracker->appIDs(), id));
            // Clearing the search fires textChanged and so runs refreshPicker again. The clicked
            // capsule is only scheduled for deletion by clear, so it outlives this handler.
            m_search->clear();
        });
        resultsLayout->addWidget(row);
        row->show();
    }
    m_resultsBox->setVisible(!found.isEmpty());
    // The not-found note appears only for a real search with no results, never for an empty field.
    m_notFound->setVisible(searching && found.isEmpty());
}

void MissionsView::applyColors()
{
    for (QLabel* label : m_muted) {
        AccountWidgets::setInk(label, BrandPalette::current().mutedInk);
    }
    if (m_today) {
        m_today->setColors(withOpacity(BrandPalette::current().highlight, 0.5));
    }
    viewport()->setAutoFillBackground(false);
    refreshCards();
    refreshToday();
    refreshPicker();
}

QString MissionsView::footnote() const
{
    return m_footnote->text();
}

bool MissionsView::todayShown() const
{
    // isHidden tests only an explicit hide, so the answer holds even while the view itself is not
    // on screen.
    return m_today && !m_today->isHidden();
}

GoalHeader* MissionsView::header(MissionKind kind) const
{
    for (const Card& card : m_cards) {
        if (card.kind == kind) {
            return card.header;
        }
    }
    // Returns null for a kind without a card.
    return nullptr;
}

ChoiceChips* MissionsView::chips(MissionKind kind) const
{
    for (const Card& card : m_cards) {
        if (card.kind == kind) {
            return card.chips;
        }
    }
    return nullptr;
}

QList<AppCapsule*> MissionsView::chosenApps() const
{
    QList<AppCapsule*> out;
    // Capsules hidden by clear stay children until the event loop deletes them, so hidden ones are
    // skipped. Only direct children are searched, and the stretch is not a widget.
    for (AppCapsule* capsule : m_chosenRow->findChildren<AppCapsule*>(Qt::FindDirectChildrenOnly)) {
        if (!capsule->isHidden()) {
            out << capsule;
        }
    }
    return out;
}

QList<AppCapsule*> MissionsView::results() const
{
    QList<AppCapsule*> out;
    for (AppCapsule* capsule : m_resultsBox->findChildren<AppCapsule*>(Qt::FindDirectChildrenOnly)) {
        if (!capsule->isHidden()) {
            out << capsule;
        }
    }
    return out;
}

bool MissionsView::notFoundShown() const
{
    return !m_notFound->isHidden();
}

bool MissionsView::pickerShown() const
{
    return m_picker && !m_picker->isHidden();
}

} // namespace kestravin
