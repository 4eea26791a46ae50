/*
 * Turns a transition's progress into a Look and draws widgets with one. Every look function clamps
 * `shown` to 0…1 first; under reduce motion the dropdown and tile looks keep only the opacity, and
 * the rise look has no shift. LookEffect paints its source through the look's opacity, shift and
 * scale about its anchor, and bypasses all of this for an identity look. BottomFadeEffect paints a
 * gradient of the page's window colour over the bottom of the rendered pixmap.
 */
#include "app/views/pickers/SiteMotion.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace kestravin {

namespace SiteMotion {

namespace {

double clamped(double shown)
{
    return std::clamp(shown, 0.0, 1.0);
}

} // namespace

Look dropdown(double shown, bool reduceMotion)
{
    const double p = clamped(shown);
    if (reduceMotion) {
        return { p, 1.0, 0.0, Anchor::topLeading };
    }
    // At p = 0.5 the dropdown is at scale 0.985 and 2 points up; at 1 it is in place.
    return { p, 0.97 + 0.03 * p, -4.0 * (1.0 - p), Anchor::topLeading };
}

Look tile(double shown, bool reduceMotion)
{
    const double p = clamped(shown);
    if (reduceMotion) {
        return { p, 1.0, 0.0, Anchor::centre };
    }
    // At p = 0.5 the scale is 0.97.
    return { p, 0.94 + 0.06 * p, 0.0, Anchor::centre };
}

Look rise(double shown, bool reduceMotion)
{
    const double p = clamped(shown);
    // At p = 0 the part sits 10 points below its place.
    return { p, 1.0, reduceMotion ? 0.0 : 10.0 * (1.0 - p), Anchor::centre };
}

int riseDelayMs(int order)
{
    // Orders below 0 count as 0, and orders past 14 share 14's delay: order 20 waits 308 ms.
    return std::clamp(order, 0, riseLastOrder) * riseStepMs;
}

double bottomFadeOpacity(double fromBottom, bool embedded)
{
    if (!embedded) {
        return 1.0;
    }
    // For example, 14 points above the bottom gives 0.5.
    return std::clamp(fromBottom / bottomFadeHeight, 0.0, 1.0);
}

} // namespace SiteMotion

LookEffect::LookEffect(QObject* parent) : QGraphicsEffect(parent)
{
}

void LookEffect::setLook(const SiteMotion::Look& look)
{
    // An unchanged look does not trigger a repaint.
    if (look == m_look) {
        return;
    }
    m_look = look;
    update();
}

void LookEffect::draw(QPainter* painter)
{
    // An identity look draws the source directly, without rendering a pixmap.
    if (m_look.isIdentity()) {
        drawSource(painter);
        return;
    }
    if (m_look.opacity <= 0.0) {
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) {
        return;
    }
    const QRectF bounds = boundingRect();
    const QPointF anchor = m_look.anchor == SiteMotion::Anchor::centre ? bounds.center() : bounds.topLeft();
    painter->save();
    painter->setOpacity(painter->opacity() * m_look.opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The shift is applied before the scale, so it is in unscaled points; the scale is taken about
    // the anchor.
    painter->translate(0.0, m_look.offsetY);
    painter->translate(anchor);
    painter->scale(m_look.scale, m_look.scale);
    painter->translate(-anchor);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

BottomFadeEffect::BottomFadeEffect(int height, QWidget* page) : QGraphicsEffect(page), m_height(height), m_page(page)
{
}

void BottomFadeEffect::draw(QPainter* painter)
{
    QPoint offset;
    QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) {
        return;
    }
    // Without the page, the source is drawn unchanged.
    if (m_page) {
        // What it draws keeps its alpha; the page's own colour rises over its
        // bottom edge, so no hole opens onto whatever lies behind the window.
        QPainter veil(&pixmap);
        // The pixmap is in device pixels, so its sizes are divided back to points. The page colour
        // is forced opaque and runs from clear to solid over the last m_height points.
        const double ratio = pixmap.devicePixelRatio();
        const double bottom = pixmap.height() / ratio;
        const double top = bottom - m_height;
        QColor page = m_page->palette().color(QPalette::Window);
        page.setAlpha(255);
        QColor clear = page;
        clear.setAlpha(0);
        QLinearGradient fade(0.0, top, 0.0, bottom);
        fade.setColorAt(0.0, clear);
        fade.setColorAt(1.0, page);
        veil.fillRect(QRectF(0.0, top, pixmap.width() / ratio, m_height), fade);
    }
    painter->drawPixmap(offset, pixmap);
}

} // namespace kestravin
