#include "app/shell/OrlaStatusIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin::OrlaStatusIcon {
namespace {

void strokeWing(QPainter& painter, QPointF centre, qreal degrees, const QPen& pen)
{
    painter.save();
    painter.translate(centre);
    painter.rotate(degrees);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(-4.4, -2.0, 8.8, 4.0));
    painter.restore();
}

} // namespace

QImage image(bool active, qreal pixelRatio, const QColor& color, const QColor& outline)
{
    const int side = int(std::ceil(logicalSize * pixelRatio));
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    canvas.setDevicePixelRatio(pixelRatio);

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    // The figure is laid out with the origin at the bottom-left corner and
    // angles counter-clockwise; flipping y keeps those numbers as they are.
    painter.translate(0, logicalSize);
    painter.scale(1, -1);
    // `grow` widens every stroke and the body on each side: the rim is the
    // same figure drawn wider beneath it.
    const auto figure = [&painter](const QColor& ink, qreal grow, bool filledBody) {
        const QPen pen(ink, 1.4 + 2 * grow);
        strokeWing(painter, { 8.2, 11.2 }, 58, pen);
        strokeWing(painter, { 11.2, 9.6 }, 18, pen);
        if (filledBody) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(QRectF(3.0 - grow, 2.6 - grow, 5.0 + 2 * grow, 5.0 + 2 * grow));
        } else {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(3.7, 3.3, 3.6, 3.6));
        }
    };
    if (!active) {
        // Free: the figure in thin lines, its body hollow.
        if (outline.isValid()) {
            figure(outline, outlineWidth, false);
        }
        figure(color, 0, false);
        return canvas;
    }
    // Blocking: a solid disc with the figure cut out of it, so that the two
    // states differ in most of their pixels, not in a dot, at any panel size.
    const QRectF disc(0.5, 0.5, logicalSize - 1.0, logicalSize - 1.0);
    painter.setPen(Qt::NoPen);
    if (outline.isValid()) {
        painter.setBrush(outline);
        painter.drawEllipse(disc);
    }
    painter.setBrush(color);
    const qreal inset = outline.isValid() ? outlineWidth : 0.0;
    painter.drawEllipse(disc.adjusted(inset, inset, -inset, -inset));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    // The figure a little smaller, about the disc's centre, so the cut keeps
    // clear of the rim.
    painter.translate(logicalSize / 2.0, logicalSize / 2.0);
    painter.scale(0.8, 0.8);
    painter.translate(-9.4, -8.8);
    figure(Qt::black, 0.15, true);
    return canvas;
}

QString accessibilityDescription(bool active)
{
    return active ? u"Kestravin: bloqueando agora"_s : u"Kestravin: livre agora"_s;
}

} // namespace kestravin::OrlaStatusIcon
