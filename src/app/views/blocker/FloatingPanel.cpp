#include "app/views/blocker/FloatingPanel.h"

#include "app/platform/WindowStates.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace kestravin::FloatingPanel {

namespace {

bool translucent()
{
    return WindowStates::current().compositingManagerRunning();
}

} // namespace

void prepare(QWidget* window)
{
    window->setAttribute(Qt::WA_TranslucentBackground, translucent());
}

void shape(QWidget* window, QSize size, double radius)
{
    if (window->testAttribute(Qt::WA_TranslucentBackground)) {
        window->clearMask();
        return;
    }
    // The card's soft edge then blends into its own colour.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, BrandPalette::current().paper);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setMask(cardRegion(size, radius));
}

QRegion cardRegion(QSize size, double radius)
{
    // Every pixel the card's soft edge touches, so that the border drawn
    // half a pixel inside the edge stays whole along the corners; a polygon
    // of the outline would cut its curve in steps.
    QImage coverage(size, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(BrandShapes::continuousRect(QRectF(QPointF(0, 0), QSizeF(size)), radius), Qt::black);
    }
    QRegion region;
    for (int y = 0; y < coverage.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= coverage.width(); ++x) {
            const bool inside = x < coverage.width() && qAlpha(line[x]) > 0;
            if (inside && start < 0) {
                start = x;
            } else if (!inside && start >= 0) {
                region += QRect(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    return region;
}

} // namespace kestravin::FloatingPanel
