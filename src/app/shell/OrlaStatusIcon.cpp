#include "app/shell/OrlaStatusIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin::OrlaStatusIcon {
namespace {

// The figure on a 16-unit square, y downwards: the body low on the left, two
// wings rising from just above it, one upwards and one to the right, apart
// from each other so that each reads as a loop at 16 pixels.
QPainterPath wing(QPointF root, qreal degrees)
{
    QPainterPath path;
    path.addEllipse(QRectF(0, -1.7, 6.2, 3.4));
    return QTransform().translate(root.x(), root.y()).rotate(degrees).map(path);
}

QPainterPath wings()
{
    QPainterPath path = wing({ 7.0, 8.0 }, -78);
    path.addPath(wing({ 8.2, 9.0 }, -12));
    return path;
}

const QPointF bodyCentre(4.8, 11.2);
constexpr qreal bodyRadius = 2.4;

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
        place = QTransform().translate(8, 8).scale(0.66, 0.66).translate(-8.6, -8.2) * place;
    }
    const QPainterPath figureWings = place.map(wings());
    QPainterPath body;
    body.addEllipse(bodyCentre, bodyRadius, bodyRadius);
    body = place.map(body);
    QPainterPath ring;
    const qreal ringRadius = side / 2.0 - stroke / 2.0 - (outline.isValid() ? outlineWidth : 0.0);
    ring.addEllipse(QPointF(side / 2.0, side / 2.0), ringRadius, ringRadius);

    // `grow` widens every stroke and the lit body on each side: the rim is the
    // same figure drawn wider beneath it.
    const auto figure = [&](const QColor& ink, qreal grow) {
        QPen pen(ink, stroke + 2 * grow);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(figureWings, pen);
        if (active) {
            painter.strokePath(ring, pen);
            painter.fillPath(body, ink);
            if (grow > 0) {
                painter.strokePath(body, QPen(ink, 2 * grow));
            }
        } else {
            painter.strokePath(body, pen);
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
