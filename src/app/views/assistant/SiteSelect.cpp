/*
 * Implements a drop-down that picks one host from a list: SiteSelect is the field, SiteSelectList
 * the pop-up window it creates on each open(), and SiteSelectRow one button per host. Clicking the
 * field toggles the list. A row's click calls pick(), which updates the selection, closes the list
 * and emits picked. The list is deleted on close, and the field's event filter on it resets the
 * open look when it hides. Three accessibility interfaces, installed by a factory before any
 * selector exists, present the field as a combo box whose one child is the visible list, whose
 * children are the rows.
 */
#include "app/views/assistant/SiteSelect.h"

#include "app/models/AssistantForm.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotionIcon.h"
#include "app/views/brand/BrandScrollBar.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/LinkPressStyle.h"
#include "app/views/pickers/SiteIcon.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

constexpr int listWidth = 320;
constexpr int scrollHeight = 340;
// A list of this many hosts or more goes into a scroll area of fixed height; a shorter list takes
// its natural height.
constexpr int scrollFrom = 8;

// Draws `text` on one line in `rect`, shortened in the middle or at the end.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::TextElideMode elide)
{
    painter.setFont(font);
    painter.setPen(color);
    // The width is floored so the elided text never overruns the rectangle by a fraction of a
    // pixel.
    const QString shown = QFontMetrics(font).elidedText(text, elide, qFloor(rect.width()));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// A name equal to its host is shortened in the middle, so both ends of the
// host stay readable.
Qt::TextElideMode nameElide(const SiteTileItem& item, const QString& host)
{
    return item.name == host ? Qt::ElideMiddle : Qt::ElideRight;
}

// The field: a combo box named for the chosen site, expanded while its list is
// open, with that list as its one child (Qt leaves a pop-up window out of its
// parent's children).
class SiteSelectAccessible : public QAccessibleWidget {
public:
    // Reports the field itself as a combo box, for SiteSelect only.
    explicit SiteSelectAccessible(SiteSelect* select) : QAccessibleWidget(select, QAccessible::ComboBox) { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // Reads live state, so expanded follows the list's visibility at each query.
        state.expanded = select() && select()->isOpen();
        state.hasPopup = true;
        return state;
    }
    int childCount() const override { return list() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        // The list is reported as a child only while it is visible; Qt would not find a pop-up
        // window among the field's children on its own.
        return index == 0 && list() ? QAccessible::queryAccessibleInterface(list()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && list() && child->object() == list() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* open = child(0);
        // The list's rectangle is in screen coordinates, which are the same coordinates as x and
        // y.
        return open != nullptr && open->rect().contains(x, y) ? open : nullptr;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && select() && select()->isEnabled()) {
            // Clicking the field toggles its list, the same as a mouse click.
            select()->click();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    SiteSelect* select() const { return qobject_cast<SiteSelect*>(object()); }
    SiteSelectList* list() const
    {
        SiteSelectList* open = select() ? select()->popup() : nullptr;
        // popup() yields null while the list is being taken down, and a hidden list counts as no
        // child.
        return open != nullptr && open->isVisible() ? open : nullptr;
    }
};

// The open list: its items are the rows, whatever holds them (a scroll area
// from 8 sites on), and its parent is the field.
class SiteSelectListAccessible : public QAccessibleWidget {
public:
    explicit SiteSelectListAccessible(SiteSelectList* list) : QAccessibleWidget(list, QAccessible::List) { }

    QAccessibleInterface* parent() const override
    {
        // The list is built with the field as its owner, so its parent widget is the field.
        return QAccessible::queryAccessibleInterface(widget()->parentWidget());
    }
    int childCount() const override { return static_cast<int>(rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<SiteSelectRow*> all = rows();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr) {
            return -1;
        }
        // A child that is not a row casts to null, which is never in the list, so the result is
        // -1.
        return static_cast<int>(rows().indexOf(qobject_cast<SiteSelectRow*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (SiteSelectRow* row : rows()) {
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
            if (item != nullptr && item->rect().contains(x, y)) {
                return item;
            }
        }
        return nullptr;
    }

private:
    QList<SiteSelectRow*> rows() const
    {
        // Asked while the list is taken down, it has no rows left.
        const auto* list = qobject_cast<const SiteSelectList*>(object());
        // findChildren searches the whole tree, so the rows are found both directly in the inner
        // widget and inside the scroll area's viewport.
        return list ? list->rows() : QList<SiteSelectRow*> {};
    }
};

// A row: an item of the list, selectable, selected when it is the chosen
// site; its action picks it, as a click does.
class SiteSelectRowAccessible : public QAccessibleWidget {
public:
    explicit SiteSelectRowAccessible(SiteSelectRow* row) : QAccessibleWidget(row, QAccessible::ListItem) { }

    QAccessibleInterface* parent() const override
    {
        // Walks past the inner column widget, the viewport and the scroll area up to the list, so
        // a row's parent matches the list's child list.
        for (QWidget* above = widget()->parentWidget(); above != nullptr; above = above->parentWidget()) {
            if (auto* list = qobject_cast<SiteSelectList*>(above)) {
                return QAccessible::queryAccessibleInterface(list);
            }
        }
        return QAccessibleWidget::parent();
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Selected means the row of the chosen host, fixed when the row was built, not the focused
        // row.
        state.selected = row() && row()->isSelectedRow();
        return state;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && row() && row()->isEnabled()) {
            row()->click();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    SiteSelectRow* row() const { return qobject_cast<SiteSelectRow*>(object()); }
};

QAccessibleInterface* siteSelectFactory(const QString& className, QObject* object)
{
    // Qt asks the factories with the object's own class name and then with each base class name;
    // answering only on an exact match gives these classes the custom interfaces and leaves every
    // other class to the default ones.
    if (object == nullptr || className != QLatin1StringView(object->metaObject()->className())) {
        return nullptr;
    }
    if (auto* select = qobject_cast<SiteSelect*>(object)) {
        return new SiteSelectAccessible(select);
    }
    if (auto* list = qobject_cast<SiteSelectList*>(object)) {
        return new SiteSelectListAccessible(list);
    }
    if (auto* row = qobject_cast<SiteSelectRow*>(object)) {
        return new SiteSelectRowAccessible(row);
    }
    return nullptr;
}

// Installed while the program starts, ahead of every selector.
const bool accessibleAtStart = (QAccessible::installFactory(siteSelectFactory), true);

} // namespace

SiteSelectList::SiteSelectList(QWidget* owner) : QFrame(owner, Qt::Popup | Qt::FramelessWindowHint)
{
    Q_UNUSED(accessibleAtStart);
    // Each open builds a new list; closing deletes it, and the field's QPointer to it becomes
    // null.
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(u"Sites bloqueados"_s);
}

QList<SiteSelectRow*> SiteSelectList::rows() const
{
    return findChildren<SiteSelectRow*>();
}

void SiteSelectList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The list is a separate window, so it takes the field's palette for its scheme.
    const BrandPalette& palette = BrandPalette::forWidget(parentWidget());
    painter.fillRect(rect(), palette.paper);
    painter.setPen(QPen(palette.hairline, 1));
    // The half-pixel inset puts the 1-pixel border on whole pixels inside the edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

SiteSelectRow::SiteSelectRow(const QString& host, bool selected, SiteIconStore& store, QWidget* parent)
    : QAbstractButton(parent), m_host(host), m_item(AssistantForm::siteItem(host)), m_selected(selected), m_store(store)
{
    // Example: a name equal to its host reads as that host alone; otherwise the row reads as the
    // name, then the host.
    setAccessibleName(m_item.name == host ? host : m_item.name + u", "_s + host);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SiteIconPainter::request(m_item, m_store);
}

void SiteSelectRow::keyPressEvent(QKeyEvent* event)
{
    // The arrows walk the list; Return picks, as Space does.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // All rows are direct children of one column widget, so their order in this list is the
        // visual order.
        const QList<SiteSelectRow*> rows = parentWidget()->findChildren<SiteSelectRow*>(Qt::FindDirectChildrenOnly);
        const qsizetype next = rows.indexOf(this) + (event->key() == Qt::Key_Down ? 1 : -1);
        // Up on the first row or Down on the last row does nothing, and the key is not passed on.
        if (next >= 0 && next < rows.size()) {
            rows[next]->setFocus(Qt::TabFocusReason);
        }
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Space reaches the base class, which clicks the button on its own.
        click();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void SiteSelectRow::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    for (QWidget* above = parentWidget(); above != nullptr; above = above->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
            // Zero margins scroll just far enough to show the whole row; with no scroll area
            // above, nothing scrolls.
            scroll->ensureWidgetVisible(this, 0, 0);
            break;
        }
    }
}

QSize SiteSelectRow::sizeHint() const
{
    // 12 matches the column's 6-point margins on both sides. A name equal to its host needs one
    // line (36 high); otherwise two lines need 46.
    return { listWidth - 12, m_item.name == m_host ? 36 : 46 };
}

void SiteSelectRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SiteSelectRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SiteSelectRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::forWidget(this);
    const QRectF box(rect());
    if (m_hovered || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.highlight);
        painter.drawPath(BrandShapes::continuousRect(box, 8));
    }
    const double icon = 20;
    SiteIconPainter::paint(painter, QRectF(10, (box.height() - icon) / 2, icon, icon), m_item, m_store);
    const double left = 10 + icon + 10;
    // Reserves room for the 11-point check mark and an 8-point gap on the chosen row only.
    const double right = box.width() - 10 - (m_selected ? 11 + 8 : 0);
    const QFont nameFont = BrandFonts::font(13, QFont::DemiBold);
    if (m_item.name == m_host) {
        drawLine(
            painter, QRectF(left, 0, right - left, box.height()), m_item.name, nameFont, palette.ink, Qt::ElideMiddle);
    } else {
        // Two lines meet at the middle. Example: at height 46 the middle is 23, so the name fills
        // 6–23 and the host fills 24–39.
        const double middle = box.height() / 2;
        drawLine(painter, QRectF(left, middle - 17, right - left, 17), m_item.name, nameFont, palette.ink,
            nameElide(m_item, m_host));
        drawLine(painter, QRectF(left, middle + 1, right - left, 15), m_host, BrandFonts::font(11), palette.mutedInk,
            Qt::ElideMiddle);
    }
    if (m_selected) {
        BrandMotionIcon::paintSymbol(painter, u"checkmark"_s,
            QRectF(box.width() - 10 - 11, (box.height() - 11) / 2, 11, 11), BrandTokens::accent(), {});
    }
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette.focusRing, 2));
        painter.drawPath(BrandShapes::strokeInside(box, 8, 2));
    }
}

SiteSelect::SiteSelect(QStringList sites, QString selection, SiteIconStore& store, QWidget* parent)
    : QAbstractButton(parent), m_sites(std::move(sites)), m_store(store), m_openAmount(0.0)
{
    m_press = new LinkPressStyle(this);
    setAccessibleDescription(u"Escolher outro site da sua lista"_s);
    setToolTip(u"Escolher outro site da sua lista"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Not checked against the host list; any host is shown.
    setSelection(selection);
    connect(this, &QAbstractButton::clicked, this, &SiteSelect::toggle);
    connect(&m_openAmount, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

SiteSelect::~SiteSelect()
{
    if (m_popup) {
        // Events the list sends after this destructor has run no longer reach this object's
        // filter.
        m_popup->removeEventFilter(this);
    }
}

QString SiteSelect::accessibleNameFor(const SiteTileItem& item, const QString& selection)
{
    QString name = u"Site: "_s + item.name;
    if (item.name != selection) {
        // Example: name "A" for host "a.com" gives "Site: A, a.com"; a name equal to its selection
        // gives "Site: a.com".
        name += u", "_s + selection;
    }
    return name;
}

void SiteSelect::setSelection(const QString& host)
{
    m_selection = host;
    m_item = AssistantForm::siteItem(host);
    SiteIconPainter::request(m_item, m_store);
    setAccessibleName(accessibleNameFor(m_item, m_selection));
    update();
}

SiteSelectList* SiteSelect::popup() const
{
    // qobject_cast fails while the list is being destroyed, so callers get null then rather than a
    // half-torn-down list.
    return qobject_cast<SiteSelectList*>(m_popup.data());
}

QList<SiteSelectRow*> SiteSelect::rows() const
{
    return m_popup ? m_popup->findChildren<SiteSelectRow*>() : QList<SiteSelectRow*> {};
}

void SiteSelect::toggle()
{
    if (isOpen()) {
        close();
    } else {
        open();
    }
}

void SiteSelect::open()
{
    // Opening while already open does nothing, so no second list is built.
    if (isOpen()) {
        return;
    }
    auto* popup = new SiteSelectList(this);
    m_popup = popup;
    popup->installEventFilter(this);
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    SiteSelectRow* chosen = nullptr;
    for (const QString& host : std::as_const(m_sites)) {
        auto* row = new SiteSelectRow(host, host == m_selection, m_store, list);
        // The host is captured by value, so each row picks its own host.
        connect(row, &QAbstractButton::clicked, this, [this, host] { pick(host); });
        column->addWidget(row);
        if (host == m_selection) {
            chosen = row;
        }
    }
    // Reset on every open; it stays null when the list does not scroll.
    m_scroll = nullptr;
    if (m_sites.size() >= scrollFrom) {
        m_scroll = new QScrollArea(popup);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        BrandScrollBarStyle::apply(m_scroll);
        m_scroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        m_scroll->setWidget(list);
        outer->addWidget(m_scroll);
        // From 8 hosts the size is fixed at 320 × 340; below that, only the width is fixed and
        // adjustSize fits the height to the rows.
        popup->setFixedSize(listWidth, scrollHeight);
    } else {
        outer->addWidget(list);
        popup->setFixedWidth(listWidth);
        popup->adjustSize();
    }
    // Placed 4 points below the field, in screen coordinates, because the list is its own window.
    popup->move(mapToGlobal(QPoint(0, height() + 4)));
    popup->show();
    if (m_scroll && chosen) {
        list->adjustSize();
        // Laying out the list after it is shown gives the chosen row a valid geometry to centre
        // on.
        popup->layout()->activate();
        const int centre = chosen->geometry().center().y();
        // Example: a row centred at y 400 in a 340-high viewport gives 400 − 170 = 230; the scroll
        // bar clamps values past either end.
        m_scroll->verticalScrollBar()->setValue(centre - m_scroll->viewport()->height() / 2);
    }
    setOpenLook(true);
    // The keyboard (and a screen reader with it) lands on the chosen row.
    if (SiteSelectRow* first = chosen ? chosen : rows().value(0)) {
        first->setFocus(Qt::PopupFocusReason);
    }
    QAccessibleStateChangeEvent expanded(this, [] {
        QAccessible::State changed;
        // The flag marks the expanded state as the one that changed; a reader takes the new value
        // from state(), which now reports expanded.
        changed.expanded = true;
        return changed;
    }());
    QAccessible::updateAccessibility(&expanded);
}

void SiteSelect::close()
{
    if (m_popup) {
        // Closing deletes the list, and its Hide event runs eventFilter, which restores the closed
        // look.
        m_popup->close();
    }
}

void SiteSelect::pick(const QString& host)
{
    // The field shows the new site before listeners hear picked, and picked is sent even when the
    // host was already chosen.
    setSelection(host);
    close();
    Q_EMIT picked(host);
}

bool SiteSelect::eventFilter(QObject* watched, QEvent* event)
{
    // The system closes the list on a click outside it.
    if (watched == m_popup && event->type() == QEvent::Hide) {
        setOpenLook(false);
        QAccessible::State changed;
        // The flag again marks only that expanded changed; state() now reports the list as
        // collapsed because it is hidden.
        changed.expanded = true;
        QAccessibleStateChangeEvent collapsed(this, changed);
        QAccessible::updateAccessibility(&collapsed);
    }
    return QAbstractButton::eventFilter(watched, event);
}

void SiteSelect::setOpenLook(bool open)
{
    const double target = open ? 1.0 : 0.0;
    if (Appearance::shared().reduceMotion()) {
        m_openAmount.jumpTo(target);
    } else {
        // A 160 ms ease-out from the current value, so a quick toggle reverses smoothly; under
        // reduced motion it jumps at once.
        m_openAmount.animateTo(target, BrandMotion::easeOutCurve(), 160);
    }
    update();
}

QSize SiteSelect::sizeHint() const
{
    return { 320, 36 };
}

void SiteSelect::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SiteSelect::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SiteSelect::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = m_press->scale();
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    // The whole field is scaled about its centre by the press effect's current factor.
    painter.scale(scale, scale);
    painter.translate(-centre);

    const BrandPalette& palette = BrandPalette::forWidget(this);
    const double open = m_openAmount.value();
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    // Fully highlighted while hovered or open; while closing, the fill fades from highlight back
    // to paper with the open amount.
    painter.setBrush(m_hovered || isOpen() ? palette.highlight : blend(palette.paper, palette.highlight, open));
    painter.drawPath(BrandShapes::continuousRect(box, 12));
    const QColor border = blend(palette.hairline, withOpacity(BrandTokens::accent(), 0.7), open);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    painter.drawPath(BrandShapes::strokeInside(box, 12, 1));

    const double icon = 18;
    SiteIconPainter::paint(painter, QRectF(12, (box.height() - icon) / 2, icon, icon), m_item, m_store);
    const double left = 12 + icon + 10;
    const double chevron = 10;
    const double right = box.width() - 12 - chevron - 8;
    const QFont nameFont = BrandFonts::font(13, QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont);
    double nameWidth = right - left;
    const bool twoTexts = m_item.name != m_selection;
    if (twoTexts) {
        // The name gets its natural width plus 2, but at most 60 % of the text room. Example: room
        // 200 and a 150-point name give 120, and the host starts 10 points later.
        nameWidth = std::min<double>(nameMetrics.horizontalAdvance(m_item.name) + 2, (right - left) * 0.6);
    }
    drawLine(painter, QRectF(left, 0, nameWidth, box.height()), m_item.name, nameFont, palette.ink,
        nameElide(m_item, m_selection));
    if (twoTexts) {
        const double hostLeft = left + nameWidth + 10;
        // Clamped at zero, so a narrow field draws no host instead of a reversed rectangle.
        drawLine(painter, QRectF(hostLeft, 0, std::max(0.0, right - hostLeft), box.height()), m_selection,
            BrandFonts::font(12), palette.mutedInk, Qt::ElideMiddle);
    }
    painter.save();
    const QRectF chevronRect(box.width() - 12 - chevron, (box.height() - chevron) / 2, chevron, chevron);
    painter.translate(chevronRect.center());
    // The chevron turns with the open amount and points up when fully open.
    painter.rotate(180 * open);
    painter.translate(-chevronRect.center());
    BrandMotionIcon::paintSymbol(painter, u"chevron.down"_s, chevronRect, palette.mutedInk, {});
    // Restoring drops the rotation so the focus ring is drawn unrotated.
    painter.restore();

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette.focusRing, 2));
        // Inset by 1 with radius 11, so the 2-point ring follows the field's 12-radius outline
        // inside its edge.
        painter.drawPath(BrandShapes::continuousRect(box.adjusted(1, 1, -1, -1), 11));
    }
}

} // namespace kestravin
