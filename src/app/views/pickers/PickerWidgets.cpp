/*
 * Implements the pickers' shared widgets. TileGrid lays tiles out in columns whose count and
 * widths depend only on its width, and in rows sized by each tile's heightForWidth. Both
 * heightForWidth and place go through the same rowHeights, so the height the grid reports is
 * exactly the height its tiles fill. PickerSearchField paints its own rounded surface and a
 * tilting glass around a frameless line edit. LockNotice fades a pill in and out. FlightOverlay
 * covers its parent and animates a light from a tile's check mark to a target, then opens a ring
 * where it lands.
 */
#include "app/views/pickers/PickerWidgets.h"

#include "app/models/FlightPath.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTextField.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/pickers/PickerColors.h"
#include "app/views/pickers/PickerTile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Wide enough that a tile's name reads whole on one line in most cases (a
// domain such as "noticias.uol.com.br", "Visual Studio Code") and on two
// where it is longer: two columns in the settings window, three in the wizard.
constexpr int minColumn = 220;
// The space between columns and between rows.
constexpr int gap = 8;
// The least height of a row; a tile's heightForWidth can only raise it.
constexpr int pickerRowHeight = 60;

} // namespace

TileGrid::TileGrid(QWidget* parent) : QWidget(parent)
{
    // Height-for-width lets a layout ask for the height at the width it actually gives. Without
    // it, the grid's height would follow only sizeHint's 480-wide estimate.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TileGrid::setTiles(const QList<PickerTile*>& tiles)
{
    // Tiles dropped from the list are hidden, not deleted, and only while this grid is still their
    // parent, so a tile moved elsewhere keeps its visibility.
    for (PickerTile* old : std::as_const(m_tiles)) {
        if (!tiles.contains(old) && old->parentWidget() == this) {
            old->hide();
        }
    }
    m_tiles = tiles;
    for (PickerTile* tile : std::as_const(m_tiles)) {
        // setParent leaves a widget hidden, which is why show() follows for every tile, reparented
        // or not.
        if (tile->parentWidget() != this) {
            tile->setParent(this);
        }
        tile->show();
    }
    // place() positions the tiles at the current width; updateGeometry() tells the layout that
    // heightForWidth may now differ.
    place();
    updateGeometry();
}

int TileGrid::columnsFor(int width)
{
    // n columns take n × 220 + (n − 1) × 8 points, so adding one gap to the width counts whole
    // columns. For example, 676 → 684 / 228 = 3, and 675 → 2. A width under one column still gets
    // 1.
    return std::max(1, (width + gap) / (minColumn + gap));
}

std::pair<int, int> TileGrid::column(int index, int columns, int width)
{
    // The column's start and the next column's start are each truncated from exact multiples, and
    // the width is their difference less the gap, so rounding never accumulates. At 701 with 3
    // columns the widths are 228, 228 and 229, and the last ends exactly at 701.
    const double columnWidth = (width - (columns - 1) * gap) / double(columns);
    const int x = int(index * (columnWidth + gap));
    const int next = int((index + 1) * (columnWidth + gap)) - gap;
    return { x, next - x };
}

QList<int> TileGrid::rowHeights(int width) const
{
    const int columns = columnsFor(width);
    QList<int> rows;
    // A row starts at each multiple of `columns`. Its height is the largest of 60 and each of its
    // tiles' heights at that tile's own column width. With no tiles the list is empty.
    for (int i = 0; i < m_tiles.size(); ++i) {
        const auto [x, tileWidth] = column(i % columns, columns, width);
        const int height = std::max(pickerRowHeight, m_tiles.at(i)->heightForWidth(tileWidth));
        if (i % columns == 0) {
            rows.append(height);
        } else {
            rows.last() = std::max(rows.last(), height);
        }
    }
    return rows;
}

int TileGrid::heightForWidth(int width) const
{
    const QList<int> rows = rowHeights(width);
    int total = 0;
    for (const int row : rows) {
        total += row;
    }
    // n rows plus n − 1 gaps; for example, rows of 60 and 76 give 144. An empty grid is 0 high.
    return rows.isEmpty() ? 0 : total + int(rows.size() - 1) * gap;
}

QSize TileGrid::sizeHint() const
{
    // At 480 points wide, columnsFor gives 2 columns (488 / 228).
    return { 480, heightForWidth(480) };
}

QSize TileGrid::minimumSizeHint() const
{
    // One column wide; the height comes from heightForWidth.
    return { minColumn, 0 };
}

void TileGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Column count, widths and row heights all depend on the width, so every resize lays the tiles
    // out again.
    place();
}

void TileGrid::place()
{
    const int columns = columnsFor(width());
    const QList<int> rows = rowHeights(width());
    int top = 0;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        // A new row's top moves down by the previous row's height plus the gap. Every tile in a
        // row takes the row's full height.
        if (i % columns == 0 && row > 0) {
            top += rows.at(row - 1) + gap;
        }
        const auto [x, tileWidth] = column(i % columns, columns, width());
        m_tiles.at(i)->setGeometry(x, top, tileWidth, rows.at(row));
    }
}

PickerSearchField::PickerSearchField(const QString& placeholder, QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_clear(new QToolButton(this))
{
    setFixedHeight(36);
    setMaximumWidth(340);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(placeholder);
    m_edit->setFont(BrandFonts::font(13));
    // Focus is shown by the border that paintEvent draws instead.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field draws on this widget's surface: no frame, no background of
    // its own, the brand's ink.
    QPalette surface = m_edit->palette();
    surface.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(surface);
    m_edit->setAutoFillBackground(false);
    useBrandInk(m_edit);
    // Focus changes of the edit drive the border and the glass's tilt.
    m_edit->installEventFilter(this);

    m_clear->setAccessibleName(u"Limpar busca"_s);
    m_clear->setToolTip(u"Limpar busca"_s);
    m_clear->setAutoRaise(true);
    m_clear->setFixedSize(22, 22);
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setVisible(false);
    // The xmark is tinted in the current muted colour and baked into a pixmap at this widget's
    // device pixel ratio. That is why it is rendered again whenever the appearance changes.
    auto paintClear = [this] {
        QPixmap pixmap(QSize(20, 20) * devicePixelRatioF());
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        pixmap.fill(Qt::transparent);
        if (const BrandImage* symbol = BrandAssets::symbol(u"xmark"_s)) {
            QPainter painter(&pixmap);
            symbol->renderTinted(painter, QRectF(5, 5, 10, 10), PickerColors::current().muted);
        }
        m_clear->setIcon(QIcon(pixmap));
        m_clear->setIconSize(QSize(20, 20));
    };
    paintClear();
    connect(&Appearance::shared(), &Appearance::changed, this, [this, paintClear] {
        paintClear();
        update();
    });
    // Clearing emits textChanged, which hides the button again; focus goes back to the edit.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        m_edit->setFocus(Qt::OtherFocusReason);
    });
    connect(
        m_edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
    // Each tween step repaints, so the glass's rotation follows m_tilt.
    connect(&m_tilt, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));

    auto* row = new QHBoxLayout(this);
    // The left margin leaves the 12-point inset, the 14-point glass and 8 points of space; these
    // match the icon rectangle in paintEvent.
    row->setContentsMargins(12 + 14 + 8, 0, 6, 0);
    row->setSpacing(8);
    row->addWidget(m_edit, 1);
    row->addWidget(m_clear);
    // Focusing the field focuses the edit.
    setFocusProxy(m_edit);
}

QSize PickerSearchField::sizeHint() const
{
    return { 340, 36 };
}

bool PickerSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        const double target = m_focused ? 1.0 : 0.0;
        // Under reduce motion the tilt stays at 0 whether or not the field has focus.
        if (Appearance::shared().reduceMotion()) {
            m_tilt.jumpTo(0.0);
        } else {
            m_tilt.animateTo(target, BrandTokens::easeOut().curve, BrandTokens::easeOut().durationMs);
        }
        update();
    }
    // The event is passed on, not consumed, so the edit still handles its focus change.
    return QWidget::eventFilter(watched, event);
}

void PickerSearchField::paintEvent(QPaintEvent*)
{
    const PickerColors& c = PickerColors::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.fillPath(BrandShapes::continuousRect(bounds, 12.0), c.surface);
    // A 2-point border in the focused colour, otherwise a 1-point control edge; both follow the
    // same 12-point corners as the fill.
    if (m_focused) {
        painter.strokePath(BrandShapes::strokeInside(bounds, 12.0, 2.0), QPen(c.focusedBorder, 2.0));
    } else {
        painter.strokePath(
            BrandShapes::strokeInside(bounds, 12.0, 1.0), QPen(BrandPalette::current().controlEdge, 1.0));
    }
    if (const BrandImage* glass = BrandAssets::symbol(u"magnifyingglass"_s)) {
        const QRectF icon(12.0, (bounds.height() - 14.0) / 2.0, 14.0, 14.0);
        // The glass is rotated about its own centre, up to −12° when m_tilt reaches 1.
        painter.translate(icon.center());
        painter.rotate(-12.0 * m_tilt.value());
        painter.translate(-icon.center());
        // Inset by 1 point, so the glyph is 12 × 12.
        glass->renderTinted(painter, icon.adjusted(1, 1, -1, -1), c.muted);
    }
}

LockNotice::LockNotice(QWidget* parent) : QWidget(parent)
{
    // The text is painted, so the accessible name carries it; it starts empty, like the hidden
    // pill.
    BrandAccessibility::setPaintedText(this);
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(&m_opacity, &BrandTween::valueChanged, this, [this](double value) {
        // The pill is hidden only if the text is still empty when the fade ends, so a setText
        // during a fade-out keeps it shown.
        if (value <= 0.0 && m_text.isEmpty()) {
            hide();
        }
        update();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    hide();
}

void LockNotice::setText(const QString& text)
{
    m_text = text;
    // 200 ms, or 0 under reduce motion.
    const int fadeMs = Appearance::shared().reduceMotion() ? 0 : 200;
    if (text.isEmpty()) {
        if (isVisible()) {
            m_opacity.animateTo(0.0, BrandMotion::easeOutCurve(), fadeMs);
        }
        // With no fade the pill is hidden at once. m_shown keeps the old text, so a fading pill
        // still shows its last message.
        if (fadeMs == 0) {
            hide();
        }
        return;
    }
    m_shown = text;
    setAccessibleName(text);
    // sizeHint depends on m_shown.
    updateGeometry();
    show();
    m_opacity.animateTo(1.0, BrandMotion::easeOutCurve(), fadeMs);
}

QSize LockNotice::sizeHint() const
{
    const QFontMetricsF metrics(BrandFonts::font(12, QFont::Medium));
    // 12 padding + 14 for the lock + 6 + the text + 12 padding, and the text's height plus 8 above
    // and below. For example, text 100 wide gives 144.
    return { int(std::ceil(12 + 14 + 6 + metrics.horizontalAdvance(m_shown) + 12)),
        int(std::ceil(metrics.height() + 16)) };
}

void LockNotice::paintEvent(QPaintEvent*)
{
    const bool dark = Appearance::shared().isDark();
    const QColor fill = dark ? QColor(0x3A, 0x30, 0x21) : QColor(0xFF, 0xF5, 0xDF);
    const QColor ink = dark ? QColor(0xFA, 0xF7, 0xF1) : QColor(0x2C, 0x29, 0x25);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity.value());
    const QSize hint = sizeHint();
    // The pill never grows past its hint; a narrower widget clips it.
    const QRectF pill(0, 0, std::min(width(), hint.width()), height());
    painter.fillPath(BrandShapes::continuousRect(pill, 12.0), fill);
    if (const BrandImage* lock = BrandAssets::symbol(u"lock.fill"_s)) {
        lock->renderTinted(painter, QRectF(12, (pill.height() - 12) / 2.0, 12, 12), ink);
    }
    painter.setPen(ink);
    painter.setFont(BrandFonts::font(12, QFont::Medium));
    painter.drawText(pill.adjusted(12 + 14 + 6, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, m_shown);
}

FlightOverlay::FlightOverlay(QWidget* parent) : QWidget(parent)
{
    // Clicks go through to the picker underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The mascot's flight only echoes the tile that was just chosen.
    BrandAccessibility::setDecorative(this);
    // Needs a parent: it covers the parent's rect, and the filter keeps it covering the parent and
    // on top after each resize.
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
}

bool FlightOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void FlightOverlay::follow(int tick, const PickerTile* tile, const QWidget* target)
{
    // Tick 0 and a tick already followed do nothing. The tick is recorded before the visibility
    // check, so a tick for a hidden tile is used up and never flies.
    if (tick < 1 || tick == m_followedTick) {
        return;
    }
    m_followedTick = tick;
    if (!tile || !tile->isVisible() || !parentWidget()) {
        return;
    }
    QWidget* page = parentWidget();
    // Both points are mapped into the parent's coordinates, so the tile and the target must lie
    // inside the parent.
    fly(QPointF(tile->mapTo(page, tile->checkCentre())), QPointF(target->mapTo(page, target->rect().center())));
}

void FlightOverlay::hideEvent(QHideEvent* event)
{
    // A flight does not go on behind a hidden screen.
    for (QVariantAnimation* animation : { m_flight.data(), m_ringAnimation.data() }) {
        if (animation) {
            animation->stop();
        }
    }
    m_flying = false;
    QWidget::hideEvent(event);
}

void FlightOverlay::fly(QPointF from, QPointF to)
{
    // Any flight or ring still running is stopped and let go before the new one starts.
    if (m_flight) {
        m_flight->stop();
        m_flight->deleteLater();
    }
    if (m_ringAnimation) {
        m_ringAnimation->stop();
        m_ringAnimation->deleteLater();
    }
    // Reset before anything is drawn, so an earlier ring does not show during the new flight.
    m_from = from;
    m_to = to;
    m_progress = 0.0;
    m_ring = 0.0;
    m_landed = false;
    m_flying = true;
    raise();

    // Ends the flight phase and opens the ring at m_to over FlightPath::ringSeconds.
    auto land = [this] {
        m_flying = false;
        m_landed = true;
        m_ringAnimation = new QVariantAnimation(this);
        m_ringAnimation->setStartValue(0.0);
        m_ringAnimation->setEndValue(1.0);
        m_ringAnimation->setDuration(int(FlightPath::ringSeconds * 1000));
        m_ringAnimation->setEasingCurve(BrandMotion::cubicCurve(0.2, 0.8, 0.2, 1.0));
        connect(m_ringAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_ring = v.toDouble();
            update();
        });
        m_ringAnimation->start(QAbstractAnimation::DeleteWhenStopped);
        update();
    };
    // When FlightPath has the light land at once, only the ring plays.
    if (FlightPath::landsAtOnce(from, to)) {
        land();
        return;
    }
    m_flight = new QVariantAnimation(this);
    m_flight->setStartValue(0.0);
    m_flight->setEndValue(1.0);
    // The length follows FlightPath's duration for these two points, rounded to milliseconds.
    m_flight->setDuration(int(std::lround(FlightPath::durationSeconds(from, to) * 1000)));
    const auto& k = FlightPath::curve;
    m_flight->setEasingCurve(BrandMotion::cubicCurve(k[0], k[1], k[2], k[3]));
    connect(m_flight, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    connect(m_flight, &QVariantAnimation::finished, this, land);
    m_flight->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void FlightOverlay::paintEvent(QPaintEvent*)
{
    // Nothing is drawn while idle.
    if (!m_flying && !m_landed) {
        return;
    }
    const bool dark = Appearance::shared().isDark();
    const QColor accentLine = dark ? QColor(0xF8, 0xBD, 0x52) : QColor(0xB1, 0x7A, 0x20);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_flying) {
        // The light's position and size both follow the eased progress along FlightPath's path.
        const QPointF at = FlightPath::pointAt(m_from, m_to, m_progress);
        const double side = FlightPath::lightSide * FlightPath::scaleAt(m_progress);
        // The glow: the accent at 0.7 fading out over 3 points.
        QRadialGradient glow(at, side / 2.0 + 3.0);
        glow.setColorAt(0.0, withOpacity(BrandTokens::accent(), 0.7));
        glow.setColorAt(1.0, withOpacity(BrandTokens::accent(), 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        // The glow disc reaches 3 points past the solid core drawn next.
        painter.drawEllipse(at, side / 2.0 + 3.0, side / 2.0 + 3.0);
        painter.setBrush(accentLine);
        painter.drawEllipse(at, side / 2.0, side / 2.0);
    }
    if (m_landed) {
        // The ring grows from 0.2 to full size while its opacity falls from 0.9 to 0. At m_ring
        // 0.5 it is at 0.6 size and 0.45 opacity; at its end it is no longer drawn.
        const double scale = 0.2 + 0.8 * m_ring;
        const double opacity = 0.9 * (1.0 - m_ring);
        if (opacity > 0.0) {
            const double radius = FlightPath::ringSide / 2.0 * scale;
            painter.setOpacity(opacity);
            painter.setPen(QPen(accentLine, 1.0));
            painter.setBrush(Qt::NoBrush);
            // The half-point inset keeps the 1-point pen within ringSide.
            painter.drawEllipse(m_to, radius - 0.5, radius - 0.5);
        }
    }
}

} // namespace kestravin
