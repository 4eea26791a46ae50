/*
 * Builds the still parts of the mascot sprite once, for one width and pixel ratio, and places them
 * again on each frame. The constructor rasterizes the artwork to the frame's device pixels and
 * cuts it into three polygon pieces (wingA, wingB, body). For a rimmed sprite it grows each piece
 * into a tinted rim. It then makes two blurred glow ellipses and a blurred, tinted shadow of the
 * resting pieces. paint draws the shadow, then the glows scaled by `lit`, then the rims and
 * pieces, with the wings placed through their angle transforms; composed runs paint offscreen so a
 * whole pose can be blurred.
 */
#include "app/views/mascot/PikoRenderer.h"

#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/Firefly.h"

#include <QPainter>

#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

const QColor haloColor(255, 202, 86);
const QColor coreColor(255, 201, 90);
const QColor shadowColor(255, 193, 75);
// The halo's opacity is baked into its colour. The blur radii are in points and are multiplied by
// the pixel ratio before blurImage. Twice shadowRadius is both the shadow image's padding and the
// floor of spill.
constexpr double haloOpacity = 0.22;
constexpr double haloBlur = 34.0;
constexpr double coreBlur = 10.0;
constexpr double shadowRadius = 11.0;
constexpr double shadowOpacity = 0.13;

// One box pass of half-width `r` along rows or columns of a premultiplied
// ARGB image, with a running sum per channel.
void boxPass(QImage& image, int r, bool horizontal, std::vector<quint32>& line)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // Rows can be padded past width*4 bytes, so rows are addressed by the stride in pixels rather
    // than by the width.
    const qsizetype stride = image.bytesPerLine() / 4;
    quint32* bits = reinterpret_cast<quint32*>(image.bits());
    const qsizetype step = horizontal ? 1 : stride;
    // The pass writes results back into the image as it goes, so sums are read from this untouched
    // copy; reading the image itself would feed already-blurred pixels into later sums.
    line.resize(static_cast<size_t>(length));
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        quint32* start = horizontal ? bits + l * stride : bits + l;
        for (int i = 0; i < length; ++i) {
            line[static_cast<size_t>(i)] = start[i * step];
        }
        // Plain ints suffice, since a channel sum is at most window*255.
        int a = 0, red = 0, green = 0, blue = 0;
        auto add = [&](int i, int sign) {
            // Pixels past either end count as zero, but the divisor stays `window`, so edges fade.
            // With r=2 and an opaque line, the first output holds three pixels: 3*255/5 = 153.
            if (i < 0 || i >= length) {
                return;
            }
            const quint32 p = line[static_cast<size_t>(i)];
            a += sign * static_cast<int>(p >> 24);
            red += sign * static_cast<int>((p >> 16) & 0xff);
            green += sign * static_cast<int>((p >> 8) & 0xff);
            blue += sign * static_cast<int>(p & 0xff);
        };
        // Primes the window centred on pixel 0; each step below writes pixel i, then slides the
        // window to centre on i+1.
        for (int i = -r; i <= r; ++i) {
            add(i, 1);
        }
        for (int i = 0; i < length; ++i) {
            start[i * step] = (static_cast<quint32>(a / window) << 24) | (static_cast<quint32>(red / window) << 16)
                | (static_cast<quint32>(green / window) << 8) | static_cast<quint32>(blue / window);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

} // namespace

// The half-width is lround(radius/2). A radius of 68 gives r=34 (a window of 69), 1 gives r=1, and
// 0.9 gives r=0, which leaves the image untouched.
void blurImage(QImage& image, double radius)
{
    // Three box passes of this half-width come close to a Gaussian whose
    // standard deviation is half the radius.
    const int r = static_cast<int>(std::lround(radius / 2.0));
    if (r <= 0 || image.isNull()) {
        return;
    }
    // boxPass reads each pixel as one premultiplied 32-bit ARGB word, so any other format is
    // converted first.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    std::vector<quint32> line;
    // Each of the three rounds runs a horizontal pass, then a vertical one.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true, line);
        boxPass(image, r, false, line);
    }
}

PikoRenderer::PikoRenderer(double width, double devicePixelRatio, bool rimmed)
    : m_width(width), m_ratio(devicePixelRatio), m_rimmed(rimmed)
{
    // Without the artwork the layers stay null, hasArtwork is false and the shadow stays
    // transparent; the glows are still made. At width 120 and ratio 2 the artwork is rasterized at
    // 240×160.
    if (const BrandImage* artwork = BrandAssets::image(u"firefly-approved"_s)) {
        // Stretched to the 3:2 frame, whatever the artwork's own proportions.
        const QSize pixels(qCeil(width * m_ratio), qCeil(height() * m_ratio));
        const QImage full = artwork->rasterize(pixels);
        // Indices 0 and 1 are the wings and 2 is the body; paint's `placed` array relies on this
        // order.
        m_layers[0] = layer(full, PikoPolygon::wingA());
        m_layers[1] = layer(full, PikoPolygon::wingB());
        m_layers[2] = layer(full, PikoPolygon::body());
        if (m_rimmed) {
            for (int i = 0; i < 3; ++i) {
                m_rims[i] = rimOf(m_layers[i]);
            }
        }
    }
    m_halo = glow(haloSize(), withAlpha(haloColor, haloOpacity), haloBlur);
    m_core = glow(coreSize(), coreColor, coreBlur);

    // The shadow is the resting sprite's silhouette, blurred and tinted.
    const double margin = shadowRadius * 2.0;
    // With a 22-point margin on each side, a 120×80 sprite at ratio 2 gives a 328×248 shadow
    // image.
    QImage shadow(qCeil((width + 2 * margin) * m_ratio), qCeil((height() + 2 * margin) * m_ratio),
        QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(m_ratio);
    shadow.fill(Qt::transparent);
    {
        QPainter painter(&shadow);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Piece& piece : m_layers) {
            if (!piece.image.isNull()) {
                // The pieces are drawn at rest, without wing transforms, at their point rects
                // shifted by the margin.
                painter.drawImage(piece.rect.translated(margin, margin), piece.image);
            }
        }
        // SourceIn keeps only the pieces' coverage and replaces their colour with the faint shadow
        // tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(
            QRectF(0, 0, width + 2 * margin, height() + 2 * margin), withAlpha(shadowColor, shadowOpacity));
    }
    // blurImage works in device pixels, so the radius is scaled by the pixel ratio.
    blurImage(shadow, shadowRadius * m_ratio);
    m_shadow = shadow;
}

QColor PikoRenderer::withAlpha(const QColor& color, double alpha)
{
    QColor result = color;
    result.setAlphaF(static_cast<float>(alpha));
    return result;
}

// Worked example at width 120: height is 80 and the halo height is 17.6 + 40 = 57.6. Half of that
// is 28.8, plus 34 is 62.8; subtracting 12.8, the glow centre's distance to the frame's bottom,
// gives 50. That beats the shadow's 22, so spill is 50.
double PikoRenderer::spill() const
{
    // The halo reaches furthest: half its size plus its blur, past the glow centre.
    const double haloReach = haloSize().height() / 2.0 + haloBlur - 0.16 * height();
    return std::ceil(std::max(haloReach, shadowRadius * 2.0));
}

PikoRenderer::Piece PikoRenderer::layer(const QImage& artwork, const PikoPolygon& polygon) const
{
    const QPainterPath clip = polygon.path(QRectF(QPointF(), QSizeF(artwork.size())));
    // Only the polygon's bounds are kept: the wings are redrawn through a
    // perspective transform every frame, and their empty surroundings would cost
    // as much as their pixels.
    const QRect bounds = clip.boundingRect().toAlignedRect().intersected(artwork.rect());
    QImage piece(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    QPainter painter(&piece);
    painter.setRenderHint(QPainter::Antialiasing);
    // The translation puts the artwork at its own place inside the crop, so the clip lines up.
    painter.translate(-bounds.topLeft());
    painter.setClipPath(clip);
    painter.drawImage(0, 0, artwork);
    painter.end();
    // The pixel ratio is set only after painting, so the painting above ran in raw pixels. The
    // rect turns bounds into points: a crop at (40,20) px at ratio 2 sits at (20,10).
    piece.setDevicePixelRatio(m_ratio);
    const QRectF rect(QPointF(bounds.topLeft()) / m_ratio, QSizeF(bounds.size()) / m_ratio);
    return Piece { piece, rect };
}

PikoRenderer::Piece PikoRenderer::rimOf(const Piece& piece) const
{
    // The piece's silhouette grown by one device pixel in every direction (two
    // on a large sprite), in the rim's colour: the still mascot's rim.
    const int reach = m_width * m_ratio >= 64 ? 2 : 1;
    QImage art = piece.image;
    // Ratio 1 here makes the drawImage offsets below count in pixels.
    art.setDevicePixelRatio(1.0);
    QImage rim(art.size() + QSize(2 * reach, 2 * reach), QImage::Format_ARGB32_Premultiplied);
    rim.fill(Qt::transparent);
    {
        QPainter painter(&rim);
        // Drawing (2·reach+1)² shifted copies, 9 or 25, dilates the silhouette by a square of that
        // reach.
        for (int dx = -reach; dx <= reach; ++dx) {
            for (int dy = -reach; dy <= reach; ++dy) {
                painter.drawImage(QPoint(reach + dx, reach + dy), art);
            }
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(rim.rect(), Firefly::rimColor());
    }
    rim.setDevicePixelRatio(m_ratio);
    // Reach is in device pixels; the rect grows in points, so reach 2 at ratio 2 adds 1 point on
    // each side.
    const double margin = reach / m_ratio;
    return Piece { rim, piece.rect.adjusted(-margin, -margin, margin, margin) };
}

QImage PikoRenderer::glow(const QSizeF& ellipse, const QColor& color, double blurRadius) const
{
    // A 1.5× blur margin keeps the blurred falloff inside the image; the halo gets 51 points on
    // each side.
    const double margin = blurRadius * 1.5;
    const QSizeF total = ellipse + QSizeF(2 * margin, 2 * margin);
    QImage image(qCeil(total.width() * m_ratio), qCeil(total.height() * m_ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The ellipse is drawn in points; the blur then runs in device pixels, and setting the
        // ratio last makes deviceIndependentSize report points.
        painter.scale(m_ratio, m_ratio);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(QPointF(margin, margin), ellipse));
    }
    blurImage(image, blurRadius * m_ratio);
    image.setDevicePixelRatio(m_ratio);
    return image;
}

void PikoRenderer::paint(QPainter& painter, const QPointF& origin, const PikoWings::Angles& angles, double lit) const
{
    // save/restore returns the caller's transform, opacity and hints untouched.
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);

    const double shadowMargin = shadowRadius * 2.0;
    // The shadow image was padded by the same 22-point margin, so its pieces land on the sprite's.
    painter.drawImage(QRectF(QPointF(-shadowMargin, -shadowMargin), m_shadow.deviceIndependentSize()), m_shadow);

    // Glow opacity multiplies the caller's opacity, so a faded caller also fades the glows.
    const double baseOpacity = painter.opacity();
    auto drawGlow = [&](const QImage& image, double opacity) {
        if (opacity <= 0.0) {
            return;
        }
        QRectF rect(QPointF(), image.deviceIndependentSize());
        rect.moveCenter(glowCentre());
        painter.setOpacity(baseOpacity * opacity);
        painter.drawImage(rect, image);
    };
    // Unlit, the halo is skipped and the core shows at 0.55; fully lit they show at 1.0 and 0.95.
    drawGlow(m_halo, lit);
    drawGlow(m_core, 0.55 + 0.40 * lit);
    painter.setOpacity(baseOpacity);

    if (hasArtwork()) {
        // The rims first, under every piece: together they run round the
        // whole mascot and never across it.
        const QTransform base = painter.transform();
        // The wing transforms are pre-multiplied onto base, so they act in sprite coordinates
        // before the origin translation; the body uses base alone.
        const QTransform placed[3] = { PikoWings::wingATransform(angles, size()) * base,
            PikoWings::wingBTransform(angles, size()) * base, base };
        // The rims of all three pieces go down before any piece. An unrimmed sprite's rims are
        // null and are skipped.
        for (const Piece* pieces : { m_rims, m_layers }) {
            for (int i = 0; i < 3; ++i) {
                if (!pieces[i].image.isNull()) {
                    painter.setTransform(placed[i]);
                    painter.drawImage(pieces[i].rect, pieces[i].image);
                }
            }
        }
        painter.setTransform(base);
    }
    painter.restore();
}

QImage PikoRenderer::composed(const PikoPose& pose, const PikoWings::Angles& angles, double lit) const
{
    // At width 120 with spill 50 and pose blur 4, the margin is 58 and the canvas is 236×196
    // points.
    const double margin = spill() + pose.blur * 2.0;
    const QSizeF canvas = size() + QSizeF(2 * margin, 2 * margin);
    // A blurred sprite has no detail to lose at one pixel per point; composing
    // it there costs a quarter of the work at pixel ratio 2.
    const double ratio = pose.blur > 0.0 ? 1.0 : m_ratio;
    QImage image(qCeil(canvas.width() * ratio), qCeil(canvas.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // Painting at (margin, margin) keeps the frame centred in the canvas, which FlyingPiko
        // relies on when it centres the image.
        paint(painter, QPointF(margin, margin), angles, lit);
    }
    if (pose.blur > 0.0) {
        // At ratio 1, pose.blur in points is also the radius in pixels.
        blurImage(image, pose.blur * ratio);
        image.setDevicePixelRatio(ratio);
    }
    return image;
}

} // namespace kestravin
