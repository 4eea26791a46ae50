#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace kestravin::OrlaStatusIcon {

inline constexpr int logicalSize = 18;

// The tray figure, 18 × 18 logical pixels drawn at `pixelRatio`: while free,
// two stroked wings over a hollow round body; while blocking, a solid disc
// with that figure (its body filled) cut out of it, so the two states part at
// a glance at any panel size.
// Panels do not tint icons here, so the caller picks the colour. A valid
// `outline` draws the figure (or the disc) over a rim of that colour, so that it stays
// readable on a panel whose colour does not follow the desktop's scheme.
QImage image(bool active, qreal pixelRatio = 1.0, const QColor& color = Qt::black, const QColor& outline = {});

// The rim's width on each side of a stroke, in logical pixels.
inline constexpr qreal outlineWidth = 1.0;

// "Kestravin: bloqueando agora" or "Kestravin: livre agora".
QString accessibilityDescription(bool active);

} // namespace kestravin::OrlaStatusIcon
