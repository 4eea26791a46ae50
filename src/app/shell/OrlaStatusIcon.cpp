#include "app/shell/OrlaStatusIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin::OrlaStatusIcon {
namespace {

// The figure on a 16-unit square, y downwards, seen from the side and facing
// up to the right as the mascot flies: the body slants from the tail, low on
// the left, to the head with its two feelers, high on the right; a line across
// the body parts the tail (the lantern) from the rest; one wing rises from the
// back. The parts are laid out along the body's axis, then slanted.
constexpr qreal slant = -40;
const QPointF tailEnd(2.8, 13.7);
constexpr qreal bodyLength = 8.6;
constexpr qreal bodyWidth = 4.2;
constexpr qreal tailLength = 4.0;

QTransform alongBody()
{
    return QTransform().translate(tailEnd.x(), tailEnd.y()).rotate(slant);
}

// Unslanted.
QPainterPath capsule()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, -bodyWidth / 2, bodyLength, bodyWidth), bodyWidth / 2, bodyWidth / 2);
    return path;
}

QPainterPath body()
{
    return alongBody().map(capsule());
}

QPainterPath tail()
{
    QPainterPath end;
    end.addRect(QRectF(-1, -bodyWidth, tailLength + 1, 2 * bodyWidth));
    return alongBody().map(capsule().intersected(end));
}

QPainterPath lines()
{
    QPainterPath path;
    // The line across, and the two feelers.
    path.moveTo(tailLength, -bodyWidth / 2);
    path.lineTo(tailLength, bodyWidth / 2);
    path.moveTo(12.3, -1.3);
    path.lineTo(13.0, -3.5);
    path.moveTo(13.1, -0.3);
    path.lineTo(15.3, -0.9);
    return alongBody().map(path);
}

QPainterPath head()
{
    QPainterPath path;
    path.addEllipse(QPointF(11.5, 0), 1.6, 1.6);
    return alongBody().map(path);
}

QPainterPath wing()
{
    QPainterPath path;
    path.addEllipse(QRectF(0, -1.6, 7.4, 3.2));
    return alongBody().map(QTransform().translate(5.0, -1.6).rotate(-74).map(path));
}

} // namespace

qreal strokeWidth(int side)
{
    // 1.5 on the small grid, 2 on the large one: the weight of the desktop's
    // own symbolic icons at those sizes.
    return side <= smallSide ? 1.5 : 2.0;
}

QImage image(bool active, int side, qreal pixelRatio, const QColor& color, const QColor& outline)
{
    const int pixels = int(std::ceil(side * pixelRatio));
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    canvas.setDevicePixelRatio(pixelRatio);

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = side / 16.0;
    const qreal stroke = strokeWidth(side);
    // Blocking, the firefly sits a little smaller inside its ring; the pen
    // keeps its width, so both states have the same weight.
    QTransform place = QTransform::fromScale(unit, unit);
    if (active) {
        place = QTransform().translate(8, 8).scale(0.72, 0.72).translate(-8.2, -8.0) * place;
    }
    const QPainterPath figureLines = place.map(lines());
    const QPainterPath figureBody = place.map(body());
    const QPainterPath figureWing = place.map(wing());
    const QPainterPath figureHead = place.map(head());
    const QPainterPath figureTail = place.map(tail());
    QPainterPath ring;
    const qreal ringRadius = side / 2.0 - stroke / 2.0 - (outline.isValid() ? outlineWidth : 0.0);
    ring.addEllipse(QPointF(side / 2.0, side / 2.0), ringRadius, ringRadius);

    // `grow` widens every stroke and every filled part on each side: the rim
    // is the same figure drawn wider beneath it.
    const auto figure = [&](const QColor& ink, qreal grow) {
        QPen pen(ink, stroke + 2 * grow);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        const QPen edge(ink, 2 * grow);
        const auto fill = [&](const QPainterPath& part) {
            painter.fillPath(part, ink);
            if (grow > 0) {
                painter.strokePath(part, edge);
            }
        };
        painter.strokePath(figureWing, pen);
        painter.strokePath(figureBody, pen);
        painter.strokePath(figureLines, pen);
        fill(figureHead);
        if (active) {
            // The lantern lit.
            fill(figureTail);
            painter.strokePath(ring, pen);
        }
    };
    if (outline.isValid()) {
        figure(outline, outlineWidth);
    }
    figure(color, 0);
    return canvas;
}

QString accessibilityDescription(bool active)
{
    return active ? u"Kestravin: bloqueando agora"_s : u"Kestravin: livre agora"_s;
}

} // namespace kestravin::OrlaStatusIcon
