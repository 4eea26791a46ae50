#pragma once

#include "app/views/brand/Appearance.h"

#include <QWidget>

namespace kestravin {

// The mascot artwork in a square frame of `size` × `size`. The artwork is drawn
// in a 3:2 frame, so it is fitted with its aspect kept (size × size/1.5, centred).
// Decorative; draws nothing when the artwork is missing. In the dark
// appearance a light rim runs round it: its dark brown body would otherwise
// sink into a near-black page and leave only the wings and the glow.
class Firefly : public QWidget {
    Q_OBJECT
public:
    explicit Firefly(double size, QWidget* parent = nullptr);

    double artworkSize() const { return m_size; }
    QSize sizeHint() const override;

    // Paints the mascot fitted into a square of side `size` at `topLeft`, for
    // a page of `scheme` (the application's appearance by default).
    static void paint(QPainter& painter, const QPointF& topLeft, double size);
    static void paint(QPainter& painter, const QPointF& topLeft, double size, ColorScheme scheme);
    // The rim's colour on a dark page.
    static QColor rimColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
};

// The mascot beside the product name: a 48-point firefly, 8 points, then
// "Kestravin" in a 20-point semibold rounded face.
class BrandHeader : public QWidget {
    Q_OBJECT
public:
    explicit BrandHeader(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestravin
