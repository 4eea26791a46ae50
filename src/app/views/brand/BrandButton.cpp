/*
 * Draws a push button as a rounded, filled rectangle with an optional animated symbol beside a
 * label that may wrap onto several lines. The sizing path (textSize, then labelSize) feeds
 * sizeHint, minimumSizeHint and heightForWidth, while labelLayout places the same pieces inside
 * the current rect for paintEvent. Hover is tracked from Enter and Leave events and corrected on
 * show, enable and activation changes. Press, release and hover all pass through stateChanged,
 * which updates the icon animator, repaints and emits brandStateChanged. The free functions
 * brandHovered and brandPressed let widgets placed inside a button ask for that button's state.
 */
#include "app/views/brand/BrandButton.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"

#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace kestravin {

namespace {

constexpr double cornerRadius = 12.0;
constexpr double paddingX = 12.0;
constexpr double paddingY = 7.0;
constexpr int minimumButtonHeight = 36;
constexpr double iconSpacing = 6.0;
constexpr double focusRingWidth = 2.0;
// Applied through brightened to the fill, label and hairline while the button is pressed.
constexpr double pressedBrightness = -0.04;
constexpr int wrappedTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

// Starts with `widget` itself and walks up its parents, so a button reports on itself as well as
// on its descendants; gives nullptr when no ancestor is a BrandButton.
const BrandButton* enclosingButton(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* button = qobject_cast<const BrandButton*>(w)) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

BrandButton::BrandButton(const QString& text, bool prominent, QWidget* parent)
    : QAbstractButton(parent), m_prominent(prominent)
{
    setText(text);
    setFont(BrandFonts::font(13, QFont::DemiBold));
    setAttribute(Qt::WA_Hover);
    // Keyboard focus (and its ring) comes by Tab; a click must not leave it behind.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Every button repaints when the colour scheme or the reduce-motion setting changes, and again
    // on each frame of the symbol's animation.
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    connect(&m_icon, &BrandIconAnimator::changed, this, qOverload<>(&QWidget::update));
    // Press and release go through stateChanged so that the icon flags and brandStateChanged
    // follow the press, not just the repaint.
    connect(this, &QAbstractButton::pressed, this, &BrandButton::stateChanged);
    connect(this, &QAbstractButton::released, this, &BrandButton::stateChanged);
}

void BrandButton::setWordWrap(bool wrap)
{
    if (m_wordWrap == wrap) {
        return;
    }
    m_wordWrap = wrap;
    // Wrapped lines ask for the height they need at the width they get.
    QSizePolicy policy = sizePolicy();
    // Wrapped buttons need a Preferred vertical policy, or the layout would ignore heightForWidth
    // and keep the fixed sizeHint height.
    policy.setVerticalPolicy(wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void BrandButton::setProminent(bool prominent)
{
    if (m_prominent != prominent) {
        m_prominent = prominent;
        update();
    }
}

void BrandButton::setSymbol(const QString& name, BrandIconMotion motion, IconPosition position)
{
    m_symbol = name;
    m_symbolMotion = motion;
    m_symbolPosition = position;
    updateGeometry();
    update();
}

// Only a prominent, disabled button in the dark scheme qualifies; paintEvent then skips its half
// opacity, and the grey fill and muted label take its place.
bool BrandButton::greyWhenDisabled() const
{
    // Half an accent over a dark page is a muddy brown that hides its label.
    return m_prominent && !isEnabled() && BrandPalette::schemeOf(this) == ColorScheme::Dark;
}

QColor BrandButton::fillColor() const
{
    const BrandPalette& palette = BrandPalette::forWidget(this);
    if (greyWhenDisabled()) {
        return BrandTokens::mix(palette.paper, palette.ink, 0.16);
    }
    QColor fill = m_prominent ? BrandTokens::accent() : (brandHovered() ? palette.highlight : palette.paper);
    return brandPressed() ? brightened(fill, pressedBrightness) : fill;
}

QColor BrandButton::labelColor() const
{
    if (greyWhenDisabled()) {
        return BrandPalette::forWidget(this).mutedInk;
    }
    const QColor color = m_prominent ? BrandTokens::onAccent() : BrandPalette::forWidget(this).ink;
    return brandPressed() ? brightened(color, pressedBrightness) : color;
}

double BrandButton::symbolSide() const
{
    // Side of the square symbol, taken from the font's pixel size: a 13-pixel font gives 14.
    return font().pixelSize() + 1.0;
}

double BrandButton::symbolRoom() const
{
    if (m_symbol.isEmpty()) {
        return 0.0;
    }
    // With that 14-pixel symbol, a label with text reserves 14 + 6 = 20; a symbol with no text
    // gets no gap.
    return symbolSide() + (text().isEmpty() ? 0.0 : iconSpacing);
}

QSizeF BrandButton::textSize(double textWidth) const
{
    const QFontMetricsF metrics(font());
    const double line = metrics.horizontalAdvance(text());
    // A negative width means "unconstrained" and returns the single-line size, as does text that
    // already fits. A 90-pixel line given 60 is measured wrapped at 60 instead.
    if (!m_wordWrap || textWidth < 0 || line <= textWidth) {
        return QSizeF(line, metrics.height());
    }
    return metrics.boundingRect(QRectF(0, 0, textWidth, QWIDGETSIZE_MAX), wrappedTextFlags, text()).size();
}

QSizeF BrandButton::labelSize(double buttonWidth) const
{
    const double room = symbolRoom();
    // With buttonWidth 120 and room 20, the text gets 120 − 24 − 20 = 76; a narrower button clamps
    // the text width to 0 rather than going negative.
    const QSizeF text = textSize(buttonWidth < 0 ? -1 : std::max(0.0, buttonWidth - 2 * paddingX - room));
    const double height = m_symbol.isEmpty() ? text.height() : std::max(text.height(), symbolSide());
    return QSizeF(room + text.width(), height);
}

BrandButton::LabelLayout BrandButton::labelLayout() const
{
    const QRectF bounds = rect();
    const double room = symbolRoom();
    const double textWidth = bounds.width() - 2 * paddingX - room;
    LabelLayout layout;
    // Uses the same single-line test as textSize, so the layout wraps exactly when the measured
    // size assumed it would.
    layout.wrapped = m_wordWrap && QFontMetricsF(font()).horizontalAdvance(text()) > textWidth;
    // One line is centred; wrapped lines take the whole width inside the
    // padding, beside the symbol.
    QRectF label(QPointF(), labelSize(m_wordWrap ? bounds.width() : -1));
    if (layout.wrapped) {
        label.setWidth(bounds.width() - 2 * paddingX);
    }
    // Centres the label block in the button; a wrapped block already spans the whole inner width,
    // so only its vertical position moves.
    label.moveCenter(bounds.center());
    layout.text = label;
    if (!m_symbol.isEmpty()) {
        const double side = symbolSide();
        layout.symbol = QRectF(0, 0, side, side);
        if (m_symbolPosition == IconPosition::Leading) {
            // Leading places the symbol at the block's left edge, centred vertically, and the text
            // starts one gap after it; Trailing mirrors this from the right.
            layout.symbol.moveTopLeft(QPointF(label.left(), label.center().y() - side / 2.0));
            layout.text.setLeft(layout.symbol.right() + iconSpacing);
        } else {
            layout.symbol.moveTopLeft(QPointF(label.right() - side, label.center().y() - side / 2.0));
            layout.text.setRight(layout.symbol.left() - iconSpacing);
        }
    }
    return layout;
}

QRectF BrandButton::textRect() const
{
    return labelLayout().text;
}

QSize BrandButton::sizeHint() const
{
    // For a label of 80 × 17 the hint is 104 × max(36, 31) = 104 × 36.
    const QSizeF label = labelSize();
    return QSize(
        qCeil(label.width() + 2 * paddingX), std::max(minimumButtonHeight, qCeil(label.height() + 2 * paddingY)));
}

QSize BrandButton::minimumSizeHint() const
{
    if (!m_wordWrap) {
        return sizeHint();
    }
    // The widest word beside the symbol, every other line break allowed; as
    // with a wrapped label, the height for a width comes from heightForWidth.
    const double word
        = QFontMetricsF(font()).boundingRect(QRectF(0, 0, 1, QWIDGETSIZE_MAX), wrappedTextFlags, text()).width();
    return QSize(qCeil(word + symbolRoom() + 2 * paddingX), sizeHint().height());
}

bool BrandButton::hasHeightForWidth() const
{
    return m_wordWrap;
}

int BrandButton::heightForWidth(int width) const
{
    if (!m_wordWrap) {
        return QAbstractButton::heightForWidth(width);
    }
    // Same padding and 36-pixel floor as sizeHint, with the label measured at the width offered.
    return std::max(minimumButtonHeight, qCeil(labelSize(width).height() + 2 * paddingY));
}

void BrandButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dims everything painted below, except in the grey case, whose colours already show the
    // disabled state.
    if (!isEnabled() && !greyWhenDisabled()) {
        painter.setOpacity(0.5);
    }
    const BrandPalette& palette = BrandPalette::forWidget(this);
    const QRectF bounds = rect();
    const bool pressed = brandPressed();

    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    // Painted in order: fill, inner hairline, label, then focus ring, so the ring lies on top of
    // everything else.
    painter.drawPath(BrandShapes::continuousRect(bounds, cornerRadius));

    const QColor hairline = pressed ? brightened(palette.hairline, pressedBrightness) : palette.hairline;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(hairline, 1.0));
    painter.drawPath(BrandShapes::strokeInside(bounds, cornerRadius, 1.0));

    // The label: one line centred, or wrapped lines from the leading edge.
    const QColor ink = labelColor();
    const LabelLayout label = labelLayout();
    if (!m_symbol.isEmpty()) {
        BrandMotionIcon::paintSymbol(painter, m_symbol, label.symbol, ink, m_icon.placement(m_symbolMotion));
    }
    painter.setPen(ink);
    painter.setFont(font());
    // Wrapped text goes through balancedText at the text rect's width; a single line is centred as
    // it is.
    painter.drawText(label.text, label.wrapped ? wrappedTextFlags : int(Qt::AlignCenter),
        label.wrapped ? balancedText(text(), QFontMetricsF(font()), label.text.width()) : text());

    if (showsFocusRing()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette.focusRing, focusRingWidth));
        painter.drawPath(BrandShapes::strokeInside(bounds, cornerRadius, focusRingWidth));
    }
}

bool BrandButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    // Both the window-system Enter and the HoverEnter enabled by WA_Hover lead here; setHovered
    // ignores a repeat.
    case QEvent::HoverEnter:
        setHovered(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        setHovered(false);
        break;
    case QEvent::Show:
        // A button shown again may have missed its Leave while hidden.
        forgetLeftHover();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void BrandButton::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // The ring appears only for focus gained from the keyboard; focus from a click or from code
    // leaves it hidden.
    m_focusVisible
        = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    update();
}

void BrandButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    m_focusVisible = false;
    update();
}

void BrandButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Both changes can alter the fill and the label colour, so the state is recomputed even when
    // hover stays the same.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ActivationChange) {
        forgetLeftHover();
        stateChanged();
    }
}

void BrandButton::forgetLeftHover()
{
    // Enter and Leave come from the window system, which keeps them back
    // while another program grabs the pointer (the administrator password
    // dialog does): a button that was disabled, hidden or in an inactive
    // window meanwhile would otherwise keep its hover highlight, with the
    // pointer long gone. Only a Leave is made up here; hover starts with Enter.
    if (m_hovered && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        setHovered(false);
    }
}

bool BrandButton::hitButton(const QPoint& pos) const
{
    // The rounded shape, not its bounding box, takes the clicks.
    return BrandShapes::continuousRect(rect(), cornerRadius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void BrandButton::setHovered(bool hovered)
{
    // A repeated value returns early, so brandStateChanged is emitted only when hover actually
    // changes.
    if (m_hovered == hovered) {
        return;
    }
    m_hovered = hovered;
    stateChanged();
}

void BrandButton::stateChanged()
{
    // The icon animator receives the current hover and press flags before the repaint; listeners
    // learn of the change last.
    m_icon.setFlags(brandHovered(), brandPressed());
    update();
    Q_EMIT brandStateChanged();
}

bool brandHovered(const QWidget* widget)
{
    // False for any widget outside a BrandButton, so children drawn outside a button never look
    // hovered.
    const BrandButton* button = enclosingButton(widget);
    return button != nullptr && button->brandHovered();
}

bool brandPressed(const QWidget* widget)
{
    const BrandButton* button = enclosingButton(widget);
    return button != nullptr && button->brandPressed();
}

} // namespace kestravin
