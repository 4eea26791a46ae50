/*
 * Paints a soft radial light, scaled and faded on each frame, with a mascot centred over it.
 * restart() resets the phase clock and the opening tween, and it runs again on every show.
 * follow() then starts or stops the frame clock from the widget's visibility and whether the mode
 * animates under reduced motion. Frame ticks and tween steps only call update(), and paintEvent()
 * reads the current scale and opacity from frame(). The light and the mascot are drawn into image
 * caches keyed by scheme and device pixel ratio (the mascot also by its lit state), and they are
 * rebuilt only when a key changes.
 */
#include "app/views/assistant/OrlaGlow.h"

#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"

#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

namespace kestravin {

namespace {

// Side of the light in points at scale 1; the cached image is drawn largestScale times this, and
// each frame draws it at glowSide times the frame's scale.
constexpr double glowSide = 220;

} // namespace

QColor desktopAIBackdrop(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? QColor(0x1C, 0x1B, 0x19) : QColor(0xFB, 0xFA, 0xF8);
}

QColor OrlaGlow::glowColor(ColorScheme scheme)
{
    // On a light page a light is pale and warm: a deep amber there reads as a
    // brown stain, not as light.
    return scheme == ColorScheme::Dark ? QColor(0xF8, 0xBD, 0x52) : QColor(0xFF, 0xD9, 0x8A);
}

// The frame clock is not started here; it starts only when showEvent runs restart and follow.
OrlaGlow::OrlaGlow(Mode mode, double mascotSize, QWidget* parent, PikoClock clock)
    : QWidget(parent),
      m_mode(mode),
      m_mascotSize(mascotSize),
      m_clock(std::move(clock)),
      m_started(m_clock()),
      m_opened(0.0),
      m_frames(33)
{
    BrandAccessibility::setDecorative(this);
    connect(&m_frames, &PikoFrameClock::tick, this, qOverload<>(&QWidget::update));
    connect(&m_opened, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    // A change of appearance can switch reduced motion on or off, so follow re-decides whether the
    // frame clock ticks.
    connect(&Appearance::shared(), &Appearance::changed, this, &OrlaGlow::follow);
}

void OrlaGlow::restart(Mode mode)
{
    m_mode = mode;
    m_started = m_clock();
    // The opening is reset even while hidden; if hidden, the animation to 1 waits for showEvent,
    // which calls restart again.
    m_opened.jumpTo(0.0);
    if (isVisible()) {
        follow();
        if (m_mode == Mode::open) {
            // Under reduced motion the light is shown fully opened at once, with no tween.
            if (Appearance::shared().reduceMotion()) {
                m_opened.jumpTo(1.0);
            } else {
                m_opened.animateTo(1.0, BrandMotion::brandCurve(), AssistantScenes::openingMs);
            }
        }
    }
    update();
}

void OrlaGlow::setMascotLit(bool lit)
{
    // Repaints even when the value is unchanged; cachedMascot notices a change through
    // m_mascotLitCached and rebuilds on the next paint.
    m_lit = lit;
    update();
}

void OrlaGlow::setMascotShown(bool shown)
{
    if (m_mascotShown != shown) {
        m_mascotShown = shown;
        update();
    }
}

QRectF OrlaGlow::mascotRect() const
{
    QRectF square(0, 0, m_mascotSize, m_mascotSize);
    square.moveCenter(QRectF(rect()).center());
    return square;
}

// Returns the same look paintEvent gives: the cached image as is when lit, otherwise the greyed
// cache composed at 0.75 opacity into a fresh image with the same pixel ratio.
QImage OrlaGlow::mascotPicture()
{
    const QImage& mascot = cachedMascot(devicePixelRatioF());
    if (m_lit) {
        return mascot;
    }
    QImage faded(mascot.size(), QImage::Format_ARGB32_Premultiplied);
    faded.setDevicePixelRatio(mascot.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.75);
    painter.drawImage(QPointF(0, 0), mascot);
    return faded;
}

AssistantScenes::GlowFrame OrlaGlow::frame() const
{
    // Passes the time since the last restart, measured on the injected clock, and the opening's
    // progress from 0 to 1.
    return AssistantScenes::glowFrame(
        m_mode, m_clock() - m_started, m_opened.value(), Appearance::shared().reduceMotion());
}

QSize OrlaGlow::sizeHint() const
{
    return { 200, 200 };
}

void OrlaGlow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restart(m_mode);
}

void OrlaGlow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the frame clock stops; showEvent restarts the phase and the opening when the widget
    // comes back.
    m_frames.setRunning(false);
}

void OrlaGlow::follow()
{
    // A switch of the colour scheme only repaints; the phase and the opening go on.
    m_frames.setRunning(isVisible() && AssistantScenes::glowAnimates(m_mode, Appearance::shared().reduceMotion()));
    update();
}

const QImage& OrlaGlow::cachedLight(ColorScheme scheme, double ratio)
{
    // Drawn once at full strength and the largest scale; each frame only
    // scales it down and fades it.
    if (m_light.isNull() || m_lightScheme != scheme || !qFuzzyCompare(m_light.devicePixelRatio(), ratio)) {
        const double side = glowSide * largestScale;
        m_light = QImage(QSize(qCeil(side * ratio), qCeil(side * ratio)), QImage::Format_ARGB32_Premultiplied);
        m_light.setDevicePixelRatio(ratio);
        m_light.fill(Qt::transparent);
        QPainter painter(&m_light);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = glowColor(scheme);
        const double radius = side / 2;
        QRadialGradient gradient(QPointF(radius, radius), radius);
        gradient.setColorAt(0, color);
        // Keeps a solid core before the fade. 4 / 110 of the 137.5-point radius is 5 points at the
        // largest scale, which is 4 points when drawn at scale 1.
        gradient.setColorAt(4.0 / (glowSide / 2), color);
        gradient.setColorAt(1, withOpacity(color, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QPointF(radius, radius), radius, radius);
        m_lightScheme = scheme;
    }
    return m_light;
}

const QImage& OrlaGlow::cachedMascot(double ratio)
{
    const ColorScheme scheme = BrandPalette::schemeOf(this);
    if (m_mascot.isNull() || m_mascotLitCached != m_lit || m_mascotScheme != scheme
        || !qFuzzyCompare(m_mascot.devicePixelRatio(), ratio)) {
        m_mascot = QImage(
            QSize(qCeil(m_mascotSize * ratio), qCeil(m_mascotSize * ratio)), QImage::Format_ARGB32_Premultiplied);
        m_mascot.setDevicePixelRatio(ratio);
        m_mascot.fill(Qt::transparent);
        {
            QPainter artwork(&m_mascot);
            artwork.setRenderHint(QPainter::Antialiasing);
            Firefly::paint(artwork, QPointF(0, 0), m_mascotSize, scheme);
        }
        if (!m_lit) {
            // Greyed: most of the colour drained.
            for (int y = 0; y < m_mascot.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(m_mascot.scanLine(y));
                for (int x = 0; x < m_mascot.width(); ++x) {
                    const QRgb pixel = line[x];
                    const int grey = qGray(pixel);
                    // Keeps 35 % of each channel's distance from grey. Example: red 200 with grey
                    // 120 becomes 120 + 0.35 × 80 = 148. The result lies between the grey and the
                    // channel, so in this premultiplied format it never exceeds alpha.
                    const auto towards = [grey](int channel) { return qRound(grey + 0.35 * (channel - grey)); };
                    line[x] = qRgba(towards(qRed(pixel)), towards(qGreen(pixel)), towards(qBlue(pixel)), qAlpha(pixel));
                }
            }
        }
        m_mascotLitCached = m_lit;
        m_mascotScheme = scheme;
    }
    return m_mascot;
}

void OrlaGlow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ColorScheme scheme = BrandPalette::schemeOf(this);
    const AssistantScenes::GlowFrame shown = frame();
    const QPointF centre = QRectF(rect()).center();
    const double ratio = devicePixelRatioF();

    // The light is a soft gradient: scaled without smoothing it looks the same,
    // at a fraction of the cost (smooth scaling also wakes Qt's painting
    // threads on every frame).
    const QImage& light = cachedLight(scheme, ratio);
    const double side = glowSide * shown.scale;
    painter.setOpacity(shown.opacity);
    // The cache is drawn centred at glowSide × scale, so at scale 1.25 it is shown at its full
    // cached size.
    painter.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), light);

    if (m_mascotSize > 0 && m_mascotShown) {
        // The unlit mascot is both greyed in the cache and drawn at 0.75 opacity, matching
        // mascotPicture.
        painter.setOpacity(m_lit ? 1.0 : 0.75);
        painter.drawImage(mascotRect().topLeft(), cachedMascot(ratio));
    }
}

} // namespace kestravin
