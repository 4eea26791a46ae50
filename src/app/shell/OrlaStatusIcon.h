#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace kestravin::OrlaStatusIcon {

// The sizes panels show tray icons at; the figure is drawn for each on its own
// pixel grid, its strokes the same weight in both states.
inline constexpr int smallSide = 16;
inline constexpr int largeSide = 22;

// The tray figure, `side` × `side` logical pixels drawn at `pixelRatio`: a
// firefly seen from the side, its body, head, feelers and one wing in strokes.
// While free its tail is hollow; while blocking the tail is lit (filled) and a
// ring of the same stroke encloses the firefly, so the two states part at a
// glance without one of them turning into a heavy blot.
// Panels do not tint icons here, so the caller picks the colour. A valid
// `outline` draws the figure over a rim of that colour, so that it stays
// readable on a panel whose colour does not follow the desktop's scheme.
QImage image(
    bool active, int side, qreal pixelRatio = 1.0, const QColor& color = Qt::black, const QColor& outline = {});

// The stroke of the figure at `side`, in logical pixels.
qreal strokeWidth(int side);

// The rim's width on each side of a stroke, in logical pixels.
inline constexpr qreal outlineWidth = 1.0;

// "Kestravin: bloqueando agora" or "Kestravin: livre agora".
QString accessibilityDescription(bool active);

} // namespace kestravin::OrlaStatusIcon
