/*
 * Builds the settings window: a fixed-width sidebar of page tabs beside a stack holding one page
 * per tab, with a notice strip above the stack. Pages are made once, at construction, from the
 * SettingsPages makers, in sidebar order. A click or arrow key on an item emits the sidebar's
 * picked signal, which reaches setSelectedTab; that checks the item, moves the animated highlight
 * and switches the stack. Requests from elsewhere arrive through the shared SettingsNavigation and
 * are taken once and then cleared.
 */
#include "SettingsView.h"

#include "app/services/core/ConfigurationManager.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotion.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/TechnicalNotice.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The sidebar's symbols live in this static library; naming the resource
// keeps the linker from dropping it.
static void initSettingsResources()
{
    // Qt's resource macro cannot be used inside a namespace, which is why this helper sits outside
    // kestravin.
    Q_INIT_RESOURCE(settings);
}

namespace kestravin {

namespace {

// One sidebar row: its page, the symbol name looked up in BrandAssets, and the visible label.
// UTF-16 literals keep the table constexpr; they become QStrings with fromUtf16.
struct Entry {
    SettingsTab tab;
    const char16_t* symbol;
    const char16_t* label;
};

// The sidebar's order, which is not the case order: the account ("Conta")
// stands between the breaks and the permissions.
constexpr Entry sidebarEntries[] = {
    { SettingsTab::sites, u"globe", u"Sites" },
    { SettingsTab::apps, u"square.grid.2x2", u"Apps" },
    { SettingsTab::schedule, u"calendar", u"Horários" },
    { SettingsTab::missions, u"sparkles", u"Folgas" },
    { SettingsTab::ai, u"person.crop.circle", u"Conta" },
    { SettingsTab::helper, u"lock.shield", u"Permissões" },
    { SettingsTab::about, u"info.circle", u"Sobre" },
};

constexpr int sidebarWidth = 200;
// Item tops step by itemHeight + itemSpacing = 36: 96, 132, 168 and so on, so the seventh row
// starts at 312. The highlight tween also starts at 96, on the first row.
constexpr int itemsTop = 96;
constexpr int itemHeight = 34;
constexpr int itemSpacing = 2;
// Inset on both sides, so items and the highlight are 200 − 24 = 176 wide.
constexpr int sidebarInset = 12;

} // namespace

// ---- SettingsSidebarItem ----

SettingsSidebarItem::SettingsSidebarItem(SettingsTab tab, QString symbol, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_tab(tab), m_symbol(std::move(symbol))
{
    // Read as the tab of its page; pressing it opens the page as a click does.
    // Set first: the first interface made for a widget stays.
    BrandAccessibility::setButtonRole(this, QAccessible::PageTab);
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    // All items share the sidebar as parent, so checking one unchecks the one checked before.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void SettingsSidebarItem::focusInEvent(QFocusEvent* event)
{
    // Remembered so that the focus ring appears only for focus that came from the keyboard; a
    // mouse click sets it false again.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void SettingsSidebarItem::keyPressEvent(QKeyEvent* event)
{
    // The base class runs first so that its arrow handling has already moved the focus before
    // focusWidget is read below.
    QAbstractButton::keyPressEvent(event);
    // Qt's exclusive buttons move the choice with an arrow only from the
    // checked one; here the page follows the focus from any entry, as tabs do.
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right) {
        return;
    }
    auto* focused = qobject_cast<SettingsSidebarItem*>(QApplication::focusWidget());
    // Only a move onto an unchecked item opens its page; click() goes through clicked and so the
    // sidebar's picked signal.
    if (focused && focused != this && !focused->isChecked()) {
        focused->click();
    }
}

void SettingsSidebarItem::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsSidebarItem::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsSidebarItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    // A checked item sits on the highlight the sidebar paints, so it gets no hover tint.
    if (m_hovered && !isChecked()) {
        painter.fillPath(BrandShapes::continuousRect(rect(), 9), withOpacity(palette.ink, 0.05));
    }
    const QColor ink = isChecked() ? palette.ink : withOpacity(palette.ink, 0.75);
    // A missing symbol leaves only the label drawn. The 16×16 icon is centred vertically: in a
    // 34-high item its top is at 9.
    if (const BrandImage* icon = BrandAssets::symbol(m_symbol)) {
        icon->renderTinted(painter, QRectF(12, (height() - 16) / 2.0, 16, 16), ink);
    }
    painter.setPen(ink);
    painter.setFont(BrandFonts::font(13, isChecked() ? QFont::DemiBold : QFont::Medium));
    // The label starts right of the icon at 38 and keeps 6 pixels clear on the right.
    painter.drawText(QRectF(38, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(palette.focusRing, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(BrandShapes::strokeInside(rect(), 9, 1.5));
    }
}

// ---- SettingsSidebar ----

SettingsSidebar::SettingsSidebar(QWidget* parent) : QWidget(parent), m_highlightY(new BrandTween(itemsTop, this))
{
    // Loads the resources before any item paints its symbol.
    initSettingsResources();
    setFixedWidth(sidebarWidth);
    setAccessibleName(u"Seções dos ajustes"_s);
    auto* brand = plainLabel(u"Kestravin"_s, this);
    brand->setFont(BrandFonts::font(17, QFont::Bold));
    brand->setGeometry(sidebarInset + 8, 28, sidebarWidth - 2 * sidebarInset, 24);
    auto* tagline = plainLabel(u"Um passo de cada vez."_s, this);
    tagline->setFont(BrandFonts::font(12, QFont::Medium));
    QPalette palette = tagline->palette();
    palette.setColor(QPalette::WindowText, BrandPalette::current().mutedInk);
    tagline->setPalette(palette);
    tagline->setGeometry(sidebarInset + 8, 52, sidebarWidth - 2 * sidebarInset, 20);

    int y = itemsTop;
    for (const Entry& entry : sidebarEntries) {
        auto* item = new SettingsSidebarItem(
            entry.tab, QString::fromUtf16(entry.symbol), QString::fromUtf16(entry.label), this);
        item->setGeometry(sidebarInset, y, sidebarWidth - 2 * sidebarInset, itemHeight);
        y += itemHeight + itemSpacing;
        // The item is captured so the signal carries that item's tab.
        connect(item, &QAbstractButton::clicked, this, [this, item] { Q_EMIT picked(item->tab()); });
        m_items.append(item);
    }
    // Each tween step repaints the sidebar, which draws the highlight from the tween's current
    // value.
    connect(m_highlightY, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    // The first selection jumps, so the window opens with Sites already highlighted.
    select(SettingsTab::sites, false);
}

void SettingsSidebar::select(SettingsTab tab, bool animated)
{
    m_selected = tab;
    for (SettingsSidebarItem* item : m_items) {
        if (item->tab() == tab) {
            item->setChecked(true);
            // The target is the item's top in sidebar coordinates, the same space highlight()
            // paints in.
            const double target = item->geometry().top();
            // Reduced motion always jumps, even when an animation was asked for.
            if (animated && !Appearance::shared().reduceMotion()) {
                m_highlightY->springTo(target, BrandSpring { 0.35, 0.86 });
            } else {
                m_highlightY->jumpTo(target);
            }
            // Tells assistive tools that the newly chosen tab is selected.
            QAccessible::State state;
            state.selected = true;
            QAccessibleStateChangeEvent event(item, state);
            QAccessible::updateAccessibility(&event);
        }
    }
}

QRectF SettingsSidebar::highlight() const
{
    return QRectF(sidebarInset, m_highlightY->value(), sidebarWidth - 2 * sidebarInset, itemHeight);
}

void SettingsSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    // Paint order: sunk background, then the translucent highlight, then the right-hand hairline.
    // The line sits at width − 0.5 so a 1-pixel pen covers exactly one column of pixels.
    painter.fillRect(rect(), BrandTokens::sunk(Appearance::shared().colorScheme()));
    painter.fillPath(BrandShapes::continuousRect(highlight(), 9), withOpacity(BrandTokens::accent(), 0.32));
    painter.setPen(QPen(palette.hairline, 1));
    painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
}

// ---- SettingsView ----

SettingsView::SettingsView(SettingsPages pages, QWidget* parent)
    : QWidget(parent),
      m_sidebar(new SettingsSidebar(this)),
      m_notice(new TechnicalNotice(this)),
      m_stack(new QStackedWidget(this))
{
    setFixedSize(contentWidth, contentHeight);
    setAccessibleName(u"Ajustes"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    auto* pageArea = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(pageArea);
    pageColumn->setContentsMargins(28, 28, 24, 20);
    pageColumn->setSpacing(16);
    m_notice->setObjectName(u"settingsFileNotice"_s);
    m_notice->setFolderOpener([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    // Stays hidden until setNotice is given non-empty text.
    m_notice->hide();
    pageColumn->addWidget(m_notice);
    pageColumn->addWidget(m_stack, 1);
    row->addWidget(pageArea, 1);

    // Each sidebar entry gets exactly one widget here, so page() finds one for every tab listed in
    // sidebarEntries.
    for (const Entry& entry : sidebarEntries) {
        const SettingsPageMaker& make = pages.maker(entry.tab);
        // A tab without a maker gets a page naming only its title. Makers run now, with the
        // window; DeferredPage is what postpones a page's content.
        QWidget* widget = make ? make() : SettingsPages::placeholder(settingsTabTitle(entry.tab));
        m_stack->addWidget(widget);
        m_pages.append({ entry.tab, widget });
    }
    connect(m_sidebar, &SettingsSidebar::picked, this, &SettingsView::setSelectedTab);
    connect(&SettingsNavigation::shared(), &SettingsNavigation::tabChanged, this, &SettingsView::adoptNavigation);
    // Recolours the window from the current palette now and whenever the appearance changes.
    auto applyInk = [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, BrandPalette::current().ink);
        palette.setColor(QPalette::Text, BrandPalette::current().ink);
        palette.setColor(QPalette::Window, BrandPalette::current().paper);
        palette.setColor(QPalette::Base, BrandPalette::current().paper);
        palette.setColor(QPalette::Button, BrandTokens::sunk(Appearance::shared().colorScheme()));
        palette.setColor(QPalette::Mid, BrandPalette::current().hairline);
        setPalette(palette);
        update();
    };
    connect(&Appearance::shared(), &Appearance::changed, this, applyInk);
    applyInk();
    // The stack starts on m_selected's page before any pending request is taken.
    m_stack->setCurrentWidget(page(m_selected));
    // Takes a page request that was made before this window existed.
    adoptNavigation();
}

void SettingsView::setNotice(const QString& text)
{
    const ConfigurationManager::NoticeParts parts = ConfigurationManager::noticeParts(text);
    // The notice's detail is shown as a command or as a path, as the configuration's parsing of
    // the text decides.
    m_notice->setNotice(parts.message, parts.detail,
        parts.detailIsCommand ? TechnicalNotice::Detail::Command : TechnicalNotice::Detail::Path);
    m_notice->setVisible(!text.isEmpty());
}

void SettingsView::adoptNavigation()
{
    // A request is taken once and then cleared, so that asking for the same
    // page again later still reaches the window.
    const std::optional<SettingsTab> asked = SettingsNavigation::shared().tab();
    if (!asked) {
        return;
    }
    setSelectedTab(*asked);
    // Should clearing emit tabChanged again, the early return above ends that call.
    SettingsNavigation::shared().setTab(std::nullopt);
}

void SettingsView::setSelectedTab(SettingsTab tab)
{
    // A hidden window jumps, so the highlight is already in place when the window appears.
    const bool animated = isVisible();
    m_selected = tab;
    m_sidebar->select(tab, animated);
    m_stack->setCurrentWidget(page(tab));
}

QWidget* SettingsView::page(SettingsTab tab) const
{
    for (const auto& [pageTab, widget] : m_pages) {
        if (pageTab == tab) {
            return widget;
        }
    }
    // Only reached for a tab missing from sidebarEntries.
    return nullptr;
}

QWidget* SettingsView::currentPage() const
{
    return m_stack->currentWidget();
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BrandPalette::current().paper);
}

} // namespace kestravin
