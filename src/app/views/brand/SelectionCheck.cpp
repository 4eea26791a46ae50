/*
 * Draws a round selection mark that fills with the accent colour and draws in a tick as it turns
 * on. A single tween (0 off, 1 on) drives three things: the fill opacity, the ring colour's blend
 * from a control edge to the accent ring, and how much of the tick polyline is drawn. CheckMark
 * gives the tick's three points relative to a rect and trims a polyline to a fraction of its
 * length. The widget ignores the mouse and repaints on tween and appearance changes.
 */
#include "app/views/brand/SelectionCheck.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandTokens.h"

#include <QLineF>
#include <QPainter>

namespace kestravin {

namespace CheckMark {

QPolygonF points(const QRectF& rect)
{
    // Maps fractions of the rect to points, so the tick scales with any box.
    auto at
        = [&rect](double x, double y) { return QPointF(rect.x() + x * rect.width(), rect.y() + y * rect.height()); };
    return QPolygonF { at(0.20, 0.53), at(0.42, 0.74), at(0.82, 0.27) };
}

QPainterPath path(const QRectF& rect)
{
    QPainterPath result;
    result.addPolygon(points(rect));
    return result;
}

QPolygonF trimmed(const QPolygonF& polyline, double fraction)
{
    // Fewer than two points, or a fraction of zero or less, gives an empty polyline. paintEvent
    // then draws no tick.
    if (polyline.size() < 2 || fraction <= 0.0) {
        return {};
    }
    double total = 0.0;
    for (qsizetype i = 1; i < polyline.size(); ++i) {
        total += QLineF(polyline[i - 1], polyline[i]).length();
    }
    // Fractions above 1 are clamped to the full length.
    double remaining = std::min(fraction, 1.0) * total;
    QPolygonF result { polyline.first() };
    for (qsizetype i = 1; i < polyline.size(); ++i) {
        const QLineF segment(polyline[i - 1], polyline[i]);
        // This is the segment where the trimmed length ends. For segments of length 3 and 4 at
        // fraction 0.5, remaining is 3.5: the first segment is kept whole, and the end falls 0.5/4
        // = 0.125 along the second. A zero-length segment uses its start point.
        if (segment.length() >= remaining) {
            result << segment.pointAt(segment.length() > 0.0 ? remaining / segment.length() : 0.0);
            return result;
        }
        remaining -= segment.length();
        result << polyline[i];
    }
    return result;
}

} // namespace CheckMark

SelectionCheck::SelectionCheck(bool on, double size, QWidget* parent)
    : QWidget(parent), m_on(on), m_size(size), m_progress(on ? 1.0 : 0.0)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The mark ignores the mouse, so clicks reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_progress, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void SelectionCheck::setOn(bool on)
{
    // Setting the same state again leaves any running animation alone.
    if (on == m_on) {
        return;
    }
    m_on = on;
    const double target = on ? 1.0 : 0.0;
    if (Appearance::shared().reduceMotion()) {
        m_progress.jumpTo(target);
    } else if (on) {
        // Follows just after the tap: a short pause, then the brand curve.
        m_progress.animateTo(target, BrandTokens::easeOut().curve, BrandTokens::easeOut().durationMs, 60);
    } else {
        // Turning off runs faster and eases in.
        m_progress.animateTo(target, BrandMotion::easeInCurve(), 120);
    }
}

QSize SelectionCheck::sizeHint() const
{
    const int side = qCeil(m_size);
    return QSize(side, side);
}

void SelectionCheck::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    const double p = m_progress.value();
    QRectF box(0, 0, m_size, m_size);
    // The box is centred in the widget, which may be larger than m_size.
    box.moveCenter(QRectF(rect()).center());

    painter.setPen(Qt::NoPen);
    // The fill opacity follows progress: clear when off, solid accent when on.
    painter.setBrush(withOpacity(BrandTokens::accent(), p));
    painter.drawEllipse(box);

    // Off, the ring is a control's edge, at 3:1 against the card, so a card
    // reads as one to pick; a hairline there is all but invisible.
    const QColor ring = blend(palette.controlEdge, withOpacity(palette.accentRing, 0.55), p);
    const double ringWidth = 1.5;
    QPen ringPen(ring, ringWidth);
    ringPen.setCapStyle(Qt::FlatCap);
    ringPen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(ringPen);
    painter.setBrush(Qt::NoBrush);
    // The ellipse is inset by half the pen width, so the 1.5 stroke stays inside the box.
    const double half = ringWidth / 2.0;
    painter.drawEllipse(box.adjusted(half, half, -half, -half));

    const double inset = m_size * 0.2;
    // The tick sits in the box inset by 20% on each side and is trimmed to progress, so it draws
    // itself in from its start.
    const QPolygonF tick = CheckMark::trimmed(CheckMark::points(box.adjusted(inset, inset, -inset, -inset)), p);
    if (tick.size() >= 2) {
        QPen tickPen(BrandTokens::onAccent(), 2.0);
        tickPen.setCapStyle(Qt::RoundCap);
        tickPen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tickPen);
        painter.drawPolyline(tick);
    }
}

} // namespace kestravin
