/*
 * A proxy over the Fusion style that lays out and paints scroll bars as a single rounded thumb
 * with no arrows and no drawn groove. apply() points both bars of a scroll area at one shared
 * instance and repaints them when the appearance changes. pixelMetric fixes the bar's breadth and
 * least thumb length; subControlRect splits the whole bar into sub-page, thumb and add-page;
 * hitTestComplexControl finds clicks among those same three rects; drawComplexControl paints only
 * the thumb. Any other control goes to the underlying style.
 */
#include "app/views/brand/BrandScrollBar.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandTokens.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace kestravin {

namespace {

// Least thumb length along the bar, in pixels; a bar shorter than this gets a thumb as long as the
// bar (see the clamp in subControlRect).
constexpr int thumbMinimum = 32;

} // namespace

BrandScrollBarStyle::BrandScrollBarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

BrandScrollBarStyle* BrandScrollBarStyle::shared()
{
    // Created on the first call and shared by every bar that apply() styles; no widget is its
    // parent.
    static auto* style = new BrandScrollBarStyle;
    return style;
}

void BrandScrollBarStyle::apply(QAbstractScrollArea* area)
{
    // Both bars get the style, whether or not the area ever shows them.
    for (QScrollBar* bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
        bar->setStyle(shared());
        bar->setAttribute(Qt::WA_Hover);
        bar->setAutoFillBackground(false);
        // Painting reads the palette at draw time, so a repaint is all a change of appearance
        // needs; the bar as context ends the connection when the bar is destroyed.
        QObject::connect(&Appearance::shared(), &Appearance::changed, bar, qOverload<>(&QWidget::update));
    }
}

int BrandScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return breadth;
    case PM_ScrollBarSliderMin:
        return thumbMinimum;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int BrandScrollBarStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const
{
    if (hint == SH_ScrollBar_ContextMenu) {
        // 0 turns off the bar's right-click menu.
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect BrandScrollBarStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl subControl, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // The whole length is the groove: no arrow buttons at either end.
    const QRect groove = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? groove.height() : groove.width();
    // Computed in 64 bits so maximum minus minimum cannot overflow int at extreme ranges.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int thumb = length;
    if (range > 0) {
        // The thumb is the visible share of the content: length 200, range 300, pageStep 100 gives
        // 200·100/400 = 50; range 1000, pageStep 10 gives 1, clamped up to 32. With nothing to
        // scroll the thumb fills the length.
        thumb = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
        thumb = std::clamp(thumb, std::min(thumbMinimum, length), length);
    }
    // Maps sliderPosition linearly onto 0..length−thumb, reversed when upsideDown; with the first
    // example, values 0..300 land on 0..150.
    const int start
        = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
    // A rect starting `from` pixels along the bar's axis, `size` long, spanning the bar's full
    // breadth across.
    const auto span = [&](int from, int size) {
        return vertical ? QRect(groove.left(), groove.top() + from, groove.width(), size)
                        : QRect(groove.left() + from, groove.top(), size, groove.height());
    };
    switch (subControl) {
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSlider:
        return span(start, thumb);
    case SC_ScrollBarSubPage:
        return span(0, start);
    case SC_ScrollBarAddPage:
        return span(start + thumb, length - start - thumb);
    // Arrow and first/last parts get empty rects, so nothing can hit or draw them.
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast:
        return {};
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

QStyle::SubControl BrandScrollBarStyle::hitTestComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, const QPoint& point, const QWidget* widget) const
{
    if (control != CC_ScrollBar) {
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    }
    // Only these three parts can be hit; a point in none of them yields SC_None.
    for (const SubControl part : { SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage }) {
        if (subControlRect(control, option, part, widget).contains(point)) {
            return part;
        }
    }
    return SC_None;
}

void BrandScrollBarStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // When there is nothing to scroll, nothing is drawn, not even the thumb.
    if (bar->maximum <= bar->minimum) {
        return;
    }
    // The thumb alone, on whatever page lies behind the bar; muted ink keeps
    // its edge at 3:1 or more against the paper of either appearance.
    const BrandPalette& palette = BrandPalette::forWidget(widget);
    // Hovering the bar or working the thumb draws it fully opaque; otherwise at 85% alpha.
    const bool active = (bar->state & State_MouseOver) || (bar->activeSubControls & SC_ScrollBarSlider);
    QColor thumb = palette.mutedInk;
    thumb.setAlphaF(active ? 1.0f : 0.85f);
    const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
    const bool vertical = bar->orientation == Qt::Vertical;
    // Across the bar: the clearance on the content's side, the thumb, then
    // what is left at the window's edge (a horizontal bar: content above).
    const double trailing = breadth - clearance - thumbBreadth;
    const bool mirrored = widget != nullptr && widget->layoutDirection() == Qt::RightToLeft;
    const double before = vertical && mirrored ? trailing : clearance;
    const double after = vertical && mirrored ? clearance : trailing;
    const QRectF shape
        = vertical ? QRectF(slider).adjusted(before, 2, -after, -2) : QRectF(slider).adjusted(2, before, -2, -after);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(thumb);
    // Half the thumb's breadth (3) gives fully round ends.
    const double radius = thumbBreadth / 2.0;
    painter->drawRoundedRect(shape, radius, radius);
    painter->restore();
}

} // namespace kestravin
