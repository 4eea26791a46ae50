/*
 * Paints the mascot artwork, on its own as a fixed-size widget or beside the product name in a
 * header. On a light page the artwork is rendered straight into a square; on a dark page an image
 * with a rim is used, built by rimmedArtwork and cached by size and pixel ratio. Widgets take the
 * scheme from BrandPalette::schemeOf, so a parent with a fixed dark scheme brings the rim even in
 * a light appearance.
 */
#include "app/views/brand/Firefly.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTokens.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

constexpr double headerFirefly = 48.0;
constexpr double headerSpacing = 8.0;

QString productName()
{
    return u"Kestravin"_s;
}

// The artwork with its rim, drawn once per size and pixel ratio.
QImage rimmedArtwork(const BrandImage& artwork, double size, double ratio)
{
    // Keyed only by size and ratio: the one caller always hands it the same artwork, and the rim
    // colour does not change.
    static QHash<QString, QImage> drawn;
    const QString key = QString::number(size) + u'@' + QString::number(ratio);
    if (const auto found = drawn.constFind(key); found != drawn.cend()) {
        return *found;
    }
    // The rim is the silhouette grown by one pixel in every direction (a
    // little more on a large picture), in the rim's colour, under the artwork.
    const int margin = 2;
    // Room for the rim on every side: 48 points at ratio 2 gives 96 + 4 = 100 pixels square.
    const QSize pixels(qCeil(size * ratio) + 2 * margin, qCeil(size * ratio) + 2 * margin);
    QImage art(pixels, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    {
        QPainter painter(&art);
        painter.setRenderHint(QPainter::Antialiasing);
        // The margin offset leaves space for the rim to spread past the artwork's edge.
        painter.translate(margin, margin);
        painter.scale(ratio, ratio);
        artwork.renderFitted(painter, QRectF(0, 0, size, size));
    }
    QImage rim(pixels, QImage::Format_ARGB32_Premultiplied);
    rim.fill(Qt::transparent);
    {
        QPainter painter(&rim);
        // The rim grows 2 pixels once the artwork is 64 pixels or more: 48 points at ratio 2 (96
        // pixels) gets 2, at ratio 1 gets 1.
        const int reach = size * ratio >= 64 ? 2 : 1;
        // Copies of the artwork at each neighbouring offset (8 at reach 1, 24 at reach 2) together
        // make the grown silhouette.
        for (int dx = -reach; dx <= reach; ++dx) {
            for (int dy = -reach; dy <= reach; ++dy) {
                if (dx != 0 || dy != 0) {
                    painter.drawImage(QPoint(dx, dy), art);
                }
            }
        }
        // SourceIn keeps the silhouette's coverage and fills it with the rim colour; switching
        // back to SourceOver puts the artwork on top.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(rim.rect(), Firefly::rimColor());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPoint(0, 0), art);
    }
    // With the ratio set, deviceIndependentSize reports points, which paint uses to size the
    // drawing.
    rim.setDevicePixelRatio(ratio);
    // The whole cache is dropped once it holds more than 32 images, bounding its memory.
    if (drawn.size() > 32) {
        drawn.clear();
    }
    drawn.insert(key, rim);
    return rim;
}

} // namespace

Firefly::Firefly(double size, QWidget* parent) : QWidget(parent), m_size(size)
{
    // The mascot may be the only brand view of a window (the approval guide's
    // card): its container must still leave it out.
    BrandAccessibility::install();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Firefly::sizeHint() const
{
    const int side = qCeil(m_size);
    return QSize(side, side);
}

QColor Firefly::rimColor()
{
    // The rim is always the dark palette's muted ink at 80%, since it is only drawn on dark pages.
    return withOpacity(BrandPalette::of(ColorScheme::Dark).mutedInk, 0.8);
}

void Firefly::paint(QPainter& painter, const QPointF& topLeft, double size)
{
    // This overload follows the application's appearance, not any scheme fixed on a widget.
    paint(painter, topLeft, size, Appearance::shared().colorScheme());
}

void Firefly::paint(QPainter& painter, const QPointF& topLeft, double size, ColorScheme scheme)
{
    const BrandImage* artwork = BrandAssets::image(u"firefly-approved"_s);
    // A missing artwork or non-positive size draws nothing.
    if (artwork == nullptr || size <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (scheme == ColorScheme::Dark) {
        // A painter with no device draws at ratio 1.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage rimmed = rimmedArtwork(*artwork, size, ratio);
        // The 2-pixel margin in points (1 point at ratio 2), drawn up and left by that much so the
        // artwork itself lands at topLeft.
        const double margin = 2.0 / ratio;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(topLeft - QPointF(margin, margin), rimmed.deviceIndependentSize()), rimmed);
    } else {
        artwork->renderFitted(painter, QRectF(topLeft, QSizeF(size, size)));
    }
    painter.restore();
}

void Firefly::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The artwork is centred when the widget is larger than its size.
    const QPointF topLeft((width() - m_size) / 2.0, (height() - m_size) / 2.0);
    paint(painter, topLeft, m_size, BrandPalette::schemeOf(this));
}

BrandHeader::BrandHeader(QWidget* parent) : QWidget(parent)
{
    setFont(BrandFonts::font(20, QFont::DemiBold, BrandFonts::Design::Rounded));
    setAccessibleName(productName());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize BrandHeader::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(qCeil(headerFirefly + headerSpacing + metrics.horizontalAdvance(productName())),
        qCeil(std::max(headerFirefly, metrics.height())));
}

void BrandHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 48-point firefly is centred vertically in the header.
    const double top = (height() - headerFirefly) / 2.0;
    Firefly::paint(painter, QPointF(0, top), headerFirefly, BrandPalette::schemeOf(this));
    painter.setFont(font());
    // The name takes the widget's own window-text colour, not the brand palette.
    painter.setPen(palette().color(QPalette::WindowText));
    // The name starts 56 points in, after the firefly and spacing, and is centred vertically.
    const QRectF textRect(headerFirefly + headerSpacing, 0, width() - headerFirefly - headerSpacing, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, productName());
}

} // namespace kestravin
