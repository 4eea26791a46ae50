/*
 * Paints the weekly schedule's columns and time blocks, caching the costly parts. Column
 * backgrounds, block surfaces and blurred shadows are rendered once into pixmaps. These are stored
 * in m_columns, m_surfaces and m_shadows, keyed by every input that changes their pixels,
 * including the device pixel ratio, so repeated frames only draw pixmaps. paintBlock builds a
 * block from a BlockLook in a fixed order: entrance scaling, a shadow blended from three presets,
 * the surface, the label, the badge and grips, then the selection ring and glow. The label helpers
 * choose a rectangle beside or below the badge, then the form and size of the time range that fit.
 */
#include "WeekBlockPainter.h"

#include "app/models/WeekGrid.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/RollingText.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Shared by the surface, the shadow and the glow outline, so all three line up at the corners.
constexpr double blockRadius = 8;
constexpr double columnRadius = 10;
// Blocks shorter than this get no resize grips; gripRects returns empty rectangles for them.
constexpr double gripMinimumHeight = 28;
// Below this height a block shows no time label at all.
constexpr double labelMinimumHeight = 12;

// Three box blurs of the alpha channel approximate a gaussian of `radius`.
void blurAlpha(QImage& image, int radius)
{
    if (radius < 1) {
        return;
    }
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    // Each box spans 2r+1 pixels, with r at half the radius and at least 1. For example, radius 10
    // gives r 5, an 11-pixel box, applied three times in each direction.
    const int r = std::max(1, radius / 2);
    // One pass blurs every row or every column, copying the alphas into `line` first so the
    // running sum reads values that have not yet been blurred while pixels are overwritten.
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> QRgb& {
                QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(horizontal ? o : i));
                return row[horizontal ? i : o];
            };
            for (int i = 0; i < inner; ++i) {
                line[size_t(i)] = qAlpha(at(i));
            }
            int sum = 0;
            for (int i = -r; i <= r; ++i) {
                // Indices past either edge repeat the edge pixel, so an opaque edge stays opaque
                // instead of fading toward the border.
                sum += line[size_t(std::clamp(i, 0, inner - 1))];
            }
            for (int i = 0; i < inner; ++i) {
                const int a = sum / (2 * r + 1);
                // Colour is dropped and each pixel becomes black with the averaged alpha; shadow()
                // applies the tint afterwards.
                at(i) = qRgba(0, 0, 0, a);
                // Slides the window one step: adds the pixel entering at i+r+1 (clamped to the
                // last pixel) and removes the one leaving at i−r (clamped to 0).
                sum += line[size_t(std::min(i + r + 1, inner - 1))] - line[size_t(std::max(i - r, 0))];
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

} // namespace

QColor WeekBlockPainter::hairline(ColorScheme scheme)
{
    QColor color = scheme == ColorScheme::Dark ? QColor(66, 61, 54) : QColor(232, 227, 219);
    color.setAlphaF(0.7f);
    return color;
}

QColor WeekBlockPainter::focusRing(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? QColor(242, 197, 120) : QColor(116, 96, 77);
}

void WeekBlockPainter::paintColumn(
    QPainter& painter, const QRectF& rect, double hourHeight, int firstHour, ColorScheme scheme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = BrandShapes::continuousRect(rect, columnRadius);
    painter.fillPath(shape, BrandTokens::sunk(scheme));
    // Clipping to the rounded shape makes the hour lines stop at the curved corners.
    painter.setClipPath(shape);
    // Lines on whole pixel rows: y − 0.5 centres a 1-pt line on the row above y.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(hairline(scheme), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    for (double y : WeekGrid::hairlineRows(hourHeight, firstHour)) {
        // Rows are floored to whole pixels and filled as 1-high rectangles with antialiasing off.
        // For example, a top of 40.3 with y 60 fills the row at 100.
        const double row = std::floor(rect.top() + y);
        painter.fillRect(QRectF(rect.left(), row, rect.width(), 1), pen.color());
    }
    painter.restore();
}

void WeekBlockPainter::paintCachedColumn(
    QPainter& painter, const QRectF& rect, double hourHeight, int firstHour, ColorScheme scheme)
{
    // Uses a ratio of 1 when the painter has no device.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The key leaves out position, so columns of equal size share one pixmap. Because the ratio is
    // in the key, a screen with another ratio gets a fresh render rather than a scaled copy.
    const QString key = u"%1x%2 %3 %4 %5 @%6"_s.arg(rect.width())
                            .arg(rect.height())
                            .arg(hourHeight)
                            .arg(firstHour)
                            .arg(int(scheme))
                            .arg(ratio);
    auto found = m_columns.find(key);
    if (found == m_columns.end()) {
        // Rendered in device pixels and tagged with the ratio, so drawPixmap lays it out at the
        // rectangle's logical size.
        QImage image((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintColumn(p, QRectF(QPointF(0, 0), rect.size()), hourHeight, firstHour, scheme);
        p.end();
        found = m_columns.insert(key, QPixmap::fromImage(image));
    }
    painter.drawPixmap(rect.topLeft(), *found);
}

const QPixmap& WeekBlockPainter::surface(QSizeF size, qreal ratio)
{
    // Keyed by size and ratio only, since the accent and the sheen do not vary by colour scheme.
    const QString key = u"%1x%2 @%3"_s.arg(size.width()).arg(size.height()).arg(ratio);
    auto found = m_surfaces.find(key);
    if (found != m_surfaces.end()) {
        return *found;
    }
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), size);
    const QPainterPath shape = BrandShapes::continuousRect(r, blockRadius);
    p.fillPath(shape, BrandTokens::accent());
    QLinearGradient sheen(r.topLeft(), r.bottomLeft());
    // The sheen fades from white at alpha 46 at the top to fully clear at the bottom.
    sheen.setColorAt(0, QColor(255, 255, 255, 46));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(shape, sheen);
    p.end();
    return *m_surfaces.insert(key, QPixmap::fromImage(image));
}

QString WeekBlockPainter::labelText(MinuteRange range, double height)
{
    if (height < labelMinimumHeight) {
        return {};
    }
    // Start and end are joined with an en dash, as in "10h–11h30".
    return RollingTime::label(range.start) + u"–"_s + RollingTime::label(range.end);
}

QRectF WeekBlockPainter::labelRect(const QRectF& block, bool badgeShown)
{
    if (block.height() < labelMinimumHeight) {
        return {};
    }
    // The label is inset 7 on the left, and 22 on the right when the badge shows (4 otherwise), so
    // the text clears the badge.
    const QRectF inner = block.adjusted(7, 0, badgeShown ? -22 : -4, 0);
    if (block.height() < WeekGrid::compactHeight) {
        return inner;
    }
    return QRectF(inner.left(), block.top() + 5, inner.width(), 13);
}

QRectF WeekBlockPainter::labelRect(const QRectF& block, bool badgeShown, double textWidth)
{
    const QRectF beside = labelRect(block, badgeShown);
    // In a tall block whose text would not fit beside the badge, the label moves below the badge
    // at full width; a compact block always keeps the label beside the badge.
    if (!badgeShown || textWidth <= beside.width() || block.height() < WeekGrid::compactHeight) {
        return beside;
    }
    const QRectF wide = labelRect(block, false);
    return QRectF(wide.left(), badgeRect(block).bottom() + 2, wide.width(), wide.height());
}

QFont WeekBlockPainter::labelFont()
{
    return BrandFonts::font(10, QFont::DemiBold);
}

WeekBlockPainter::BlockLabel WeekBlockPainter::labelLines(MinuteRange range, const QRectF& block, bool badgeShown)
{
    // A range is one line, never broken at its dash: where "10h–11h30" is too
    // wide for its column it reads "10–11h30" (the hour of its start without
    // its "h"), then a point smaller; only a column too narrow for even that
    // shortens it.
    const QString text = labelText(range, block.height());
    if (text.isEmpty()) {
        return {};
    }
    // Forms are tried in order: the full text first, then the form with the start hour's "h"
    // dropped.
    QStringList forms { text };
    const QString start = RollingTime::label(range.start);
    if (start.endsWith(u'h')) {
        forms << start.chopped(1) + u"–"_s + RollingTime::label(range.end);
    }
    BlockLabel label;
    // The rectangle is chosen from the full text's width at the default font, before any shorter
    // form or smaller size is tried.
    label.rect = labelRect(block, badgeShown, QFontMetricsF(labelFont()).horizontalAdvance(text));
    const double width = std::max(0.0, label.rect.width());
    QFont font = labelFont();
    // Tries the font's pixel size, then one pixel smaller, and tries every form at a size before
    // shrinking. For example, if "10h–11h30" is too wide, "10–11h30" is tried at the same size,
    // then both are tried one pixel smaller.
    for (const int pixels : { font.pixelSize(), font.pixelSize() - 1 }) {
        font.setPixelSize(pixels);
        const QFontMetricsF metrics(font);
        for (const QString& form : std::as_const(forms)) {
            if (metrics.horizontalAdvance(form) <= width) {
                label.lines = QStringList { form };
                label.font = font;
                return label;
            }
        }
    }
    // When nothing fits even at the smaller size, the last form is elided at the right and the
    // label is flagged as shortened.
    label.lines = QStringList { QFontMetricsF(font).elidedText(forms.constLast(), Qt::ElideRight, width) };
    label.font = font;
    label.shortened = true;
    return label;
}

QRectF WeekBlockPainter::badgeRect(const QRectF& block)
{
    const double h = block.height();
    const double s = WeekGrid::badgeSide(h);
    // The badge sits 3 in from the right edge; it is centred vertically in compact blocks and
    // placed 3 below the top in taller ones.
    const double top = block.top() + (h < WeekGrid::compactHeight ? (h - s) / 2 : 3);
    return QRectF(block.right() - 3 - s, top, s, s);
}

std::pair<QRectF, QRectF> WeekBlockPainter::gripRects(const QRectF& block)
{
    if (block.height() < gripMinimumHeight) {
        return {};
    }
    // Each grip is 16 by 3, centred horizontally, one 2 below the top and one 5 above the bottom.
    const double x = block.center().x() - 8;
    return { QRectF(x, block.top() + 2, 16, 3), QRectF(x, block.bottom() - 5, 16, 3) };
}

const QPixmap& WeekBlockPainter::shadow(
    QSizeF size, double radius, double blur, const QColor& color, bool ring, qreal ratio)
{
    const QString key = u"%1x%2 r%3 b%4 %5 %6 @%7"_s.arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(color.name(QColor::HexArgb))
                            .arg(ring)
                            .arg(ratio);
    auto found = m_shadows.find(key);
    if (found != m_shadows.end()) {
        return *found;
    }
    // A margin of twice the blur on each side lets the blur spread without being cut off; callers
    // offset the pixmap by this same margin.
    const int margin = int(std::ceil(blur * 2));
    const QSize pixels = ((size + QSizeF(2 * margin, 2 * margin)) * ratio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        const QPainterPath shape = BrandShapes::continuousRect(QRectF(QPointF(margin, margin), size), radius);
        if (ring) {
            // A ring strokes only the outline, giving the halo used for the glow; otherwise the
            // filled shape casts a solid shadow.
            p.strokePath(shape, QPen(Qt::black, 2));
        } else {
            p.fillPath(shape, Qt::black);
        }
    }
    // The blur radius is given in device pixels, to match the scaled image.
    blurAlpha(image, int(std::round(blur * ratio)));
    // Tint: keep the blurred alpha, take the colour.
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Filled with the colour, then DestinationIn keeps it only where the blurred image has alpha,
    // scaled by that alpha.
    tinted.fill(color);
    {
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, image);
    }
    QPixmap pixmap = QPixmap::fromImage(tinted);
    pixmap.setDevicePixelRatio(ratio);
    return *m_shadows.insert(key, pixmap);
}

void WeekBlockPainter::paintBlock(QPainter& painter, const BlockLook& look, ColorScheme scheme)
{
    // Blocks that are invisible or have no area draw nothing.
    if (look.opacity <= 0 || look.rect.width() <= 0 || look.rect.height() <= 0) {
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Full dimming leaves 28 % opacity, multiplied with the block's own opacity and the painter's.
    painter.setOpacity(painter.opacity() * look.opacity * (1.0 - 0.72 * look.dimmed));

    // Entrance stretch and lift act on the whole block with its decorations.
    const QRectF r = look.rect;
    // Scaling is anchored at the centre when scaleFromCentre is set, and otherwise at the top edge
    // so a vertical stretch grows downward.
    const QPointF anchor(r.center().x(), look.scaleFromCentre ? r.center().y() : r.top());
    painter.translate(anchor);
    painter.scale(look.lift, look.lift * look.verticalScale);
    painter.translate(-anchor);

    // Drop shadow: resting (0.1, 1, y 1), raised when active (0.18, 5, y 3),
    // deep while a drop is lifted (0.28, 12, y 8).
    const double a = look.active;
    const double d = look.deepShadow;
    auto mixed
        = [&](double rest, double raised, double deep) { return (rest + (raised - rest) * a) * (1 - d) + deep * d; };
    const double shadowOpacity = mixed(0.1, 0.18, 0.28);
    const double shadowBlur = mixed(1, 5, 12);
    const double shadowY = mixed(1, 3, 8);
    {
        // Rounding the blur lets nearby animation frames reuse the same cached shadow.
        const double blur = std::round(shadowBlur);
        const QPixmap& pixmap = shadow(r.size(), blockRadius, blur, Qt::black, false, ratio);
        const double margin = std::ceil(blur * 2);
        painter.save();
        painter.setOpacity(painter.opacity() * shadowOpacity);
        // Drawn back by the pixmap's margin and shifted down by shadowY.
        painter.drawPixmap(r.topLeft() + QPointF(-margin, -margin + shadowY), pixmap);
        painter.restore();
    }

    // Surface: accent, then a white sheen fading downwards.
    painter.drawPixmap(r.topLeft(), surface(r.size(), ratio));

    // The label makes room for the badge as soon as active is above zero, even while the badge is
    // still fading in.
    const BlockLabel label = labelLines(look.range, r, a > 0);
    if (!label.lines.isEmpty()) {
        painter.setPen(BrandTokens::onAccent());
        painter.setFont(label.font);
        const int alignment
            = r.height() < WeekGrid::compactHeight ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignTop;
        const double spacing = QFontMetricsF(label.font).lineSpacing();
        painter.save();
        // Clipping keeps text inside the block even when the label rectangle is wider than the
        // block.
        painter.setClipRect(r);
        QRectF line = label.rect;
        for (const QString& text : label.lines) {
            painter.drawText(line, alignment | Qt::TextSingleLine, text);
            line.translate(0, spacing);
        }
        painter.restore();
    }

    if (a > 0) {
        // Badge: fades in and grows from 80 % about its centre.
        const QRectF badge = badgeRect(r);
        painter.save();
        painter.setOpacity(painter.opacity() * a);
        // The badge grows from 80 % at active 0 to full size at active 1.
        const double scale = 0.8 + 0.2 * a;
        painter.translate(badge.center());
        painter.scale(scale, scale);
        painter.translate(-badge.center());
        painter.fillPath(BrandShapes::continuousRect(badge, 5), QColor(0, 0, 0, 26));
        if (const BrandImage* cross = BrandAssets::symbol(u"xmark"_s)) {
            const double glyph = badge.width() * 0.5;
            cross->renderTinted(painter, QRectF(badge.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
                BrandTokens::onAccent());
        }
        painter.restore();

        // Grips: shown at 28 pt and more, widening from 60 %.
        const auto [topGrip, bottomGrip] = gripRects(r);
        if (!topGrip.isEmpty()) {
            painter.save();
            painter.setOpacity(painter.opacity() * a);
            // Grips widen from 60 % to full width as active rises, staying centred.
            for (const QRectF& grip : { topGrip, bottomGrip }) {
                const double width = grip.width() * (0.6 + 0.4 * a);
                const QRectF scaled(grip.center().x() - width / 2, grip.top(), width, grip.height());
                painter.fillPath(BrandShapes::capsule(scaled), QColor(0, 0, 0, 71));
            }
            painter.restore();
        }
    }

    if (look.selected) {
        // A 1.5-wide ring in the scheme's focus colour sits 3 outside the block.
        const QRectF ring = r.adjusted(-3, -3, 3, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::NoBrush);
        painter.strokePath(BrandShapes::strokeInside(ring, 10, 1.5), QPen(focusRing(scheme), 1.5));
    }

    if (look.glow > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * look.glow);
        QColor halo = BrandTokens::accent();
        halo.setAlphaF(0.8f);
        // The ring shadow has blur 10 and so a margin of 20, which the −20 offset matches; a
        // 2-wide accent outline is then drawn on the block itself.
        const QPixmap& glowPixmap = shadow(r.size(), blockRadius, 10, halo, true, ratio);
        painter.drawPixmap(r.topLeft() - QPointF(20, 20), glowPixmap);
        painter.strokePath(BrandShapes::continuousRect(r, blockRadius), QPen(BrandTokens::accent(), 2));
        painter.restore();
    }
    painter.restore();
}

} // namespace kestravin
