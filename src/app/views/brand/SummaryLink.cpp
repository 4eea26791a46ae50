/*
 * A pill-shaped button showing a title followed by a chevron. A hover tween blends the background
 * from sunk to paper and the ink from muted to full, and unless motion is reduced it nudges the
 * chevron up to 2 units to the right. LinkPressStyle supplies a press scale, which paintEvent
 * applies around the centre. A focus ring is drawn while the button has focus. The accessible name
 * comes from accessibleNameFor.
 */
#include "app/views/brand/SummaryLink.h"

#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotionIcon.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/LinkPressStyle.h"

#include <QEnterEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

constexpr int linkPadding = 10;
constexpr int linkSpacing = 4;
constexpr int chevronSide = 9;
constexpr int pillHeight = 30;

} // namespace

SummaryLink::SummaryLink(const QString& title, const QString& accessibilityText, QWidget* parent)
    : QAbstractButton(parent), m_press(nullptr), m_hover(0.0)
{
    BrandAccessibility::setPressable(this);
    m_press = new LinkPressStyle(this);
    setText(title);
    setAccessibleName(accessibleNameFor(title, accessibilityText));
    setFont(BrandFonts::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so the button takes focus from the keyboard but not from a click.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_hover, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QString SummaryLink::accessibleNameFor(const QString& title, const QString& accessibilityText)
{
    // With no accessibility text, the name is the title plus " na etapa anterior".
    return accessibilityText.isEmpty() ? title + u" na etapa anterior"_s : accessibilityText;
}

double SummaryLink::pressScale() const
{
    return m_press->scale();
}

QSize SummaryLink::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Width is 10 + text + 4 + 9 + 10. A 60-wide title gives 93. The height is always 30.
    return { linkPadding + metrics.horizontalAdvance(text()) + linkSpacing + chevronSide + linkPadding, pillHeight };
}

void SummaryLink::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void SummaryLink::leaveEvent(QEvent* event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void SummaryLink::setHovered(bool hovered)
{
    const double target = hovered ? 1.0 : 0.0;
    // Under reduce motion the hover state changes at once, with no fade.
    if (Appearance::shared().reduceMotion()) {
        m_hover.jumpTo(target);
    } else {
        m_hover.animateTo(target, BrandMotion::brandCurve(), 160);
    }
}

void SummaryLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = m_press->scale();
    const QPointF centre = QRectF(rect()).center();
    // Translating to the centre, scaling, then translating back makes the press shrink the whole
    // pill around its middle.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const ColorScheme scheme = BrandPalette::schemeOf(this);
    const BrandPalette& palette = BrandPalette::of(scheme);
    const double hover = m_hover.value();
    const QRectF pill = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(blend(BrandTokens::sunk(scheme), palette.paper, hover));
    painter.drawPath(BrandShapes::continuousRect(pill, 9));

    const QColor color = blend(palette.mutedInk, palette.ink, hover);
    const QFontMetrics metrics(font());
    // The text rect is exactly as wide as the text, so the chevron follows right after the title.
    const QRectF textRect(linkPadding, 0, metrics.horizontalAdvance(text()), pill.height());
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    // The nudge runs from 0 to 2 as hover grows, and stays 0 under reduce motion.
    const double nudge = Appearance::shared().reduceMotion() ? 0.0 : 2.0 * hover;
    const QRectF chevron(
        textRect.right() + linkSpacing + nudge, (pill.height() - chevronSide) / 2, chevronSide, chevronSide);
    BrandMotionIcon::paintSymbol(painter, u"chevron.right"_s, chevron, color, {});

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette.focusRing, 2));
        // The 2-wide pen inset by 1 keeps the ring inside the pill, and radius 8 follows the
        // pill's 9.
        painter.drawPath(BrandShapes::continuousRect(pill.adjusted(1, 1, -1, -1), 8));
    }
}

} // namespace kestravin
