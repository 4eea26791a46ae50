/*
 * Widgets that show the mascot through a PikoRenderer, kept per width and rebuilt when the paint
 * device's pixel ratio or the rim choice changes. PikoSprite shows it centred, flapping by a
 * shared monotonic clock while flying unless motion is reduced, and eases its glow in and out.
 * FlyingPiko draws it at the pose its PikoArc gives for a progress value, composing offscreen when
 * the pose fades or blurs. Each uses a PikoFrameClock that ticks repaints only while something
 * moves. NightBackground fills with its base colour under an elliptical glow; PikoActivity draws a
 * dot that swings for a while after each start.
 */
#include "app/views/mascot/PikoSprite.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandTokens.h"

#include <QElapsedTimer>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace kestravin {

double pikoMonotonicSeconds()
{
    // The timer starts on the first call and is shared, so every widget's wing phase reads the
    // same clock and flaps in step.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

PikoFrameClock::PikoFrameClock(int intervalMs, QObject* parent) : QObject(parent)
{
    // A precise timer keeps frame spacing close to the interval.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PikoFrameClock::tick);
}

void PikoFrameClock::setRunning(bool running)
{
    // The guards matter because start() on an active QTimer restarts its countdown; repeated calls
    // would otherwise keep delaying the next tick.
    if (running && !m_timer.isActive()) {
        m_timer.start();
    } else if (!running && m_timer.isActive()) {
        m_timer.stop();
    }
}

const PikoRenderer& PikoRendererCache::get(double devicePixelRatio, bool rimmed)
{
    // The width is fixed at construction; a changed ratio (another screen, or a grab) or rim
    // choice rebuilds every cached image. The ratio is compared exactly.
    if (!m_renderer || m_renderer->devicePixelRatio() != devicePixelRatio || m_renderer->isRimmed() != rimmed) {
        m_renderer = std::make_unique<PikoRenderer>(m_width, devicePixelRatio, rimmed);
    }
    return *m_renderer;
}

namespace {

// The pixel ratio of what is really painted on: a widget rendered into an image
// (screenshots, grab) paints through a redirection to that image.
double paintRatio(QPainter& painter, const QWidget* widget)
{
    // A grab paints through a redirection, so the engine's device, not the widget, gives the real
    // ratio.
    if (QPaintEngine* engine = painter.paintEngine(); engine != nullptr && engine->paintDevice() != nullptr) {
        return engine->paintDevice()->devicePixelRatioF();
    }
    return widget->devicePixelRatioF();
}

// Mirrors the renderer's constants: core height 0.22·h, halo +40, blur 34, a glow centre 0.16·h
// above the bottom, and the 22-point shadow margin. Width 120 gives 50. Change both together.
double spillFor(double width)
{
    // Same reach as the renderer's, without building one.
    const double height = width / 1.5;
    const double halo = (0.22 * height + 40.0) / 2.0 + 34.0 - 0.16 * height;
    return std::ceil(std::max(halo, 22.0));
}

} // namespace

PikoSprite::PikoSprite(double width, bool flying, bool lit, QWidget* parent)
    : QWidget(parent),
      m_cache(width),
      m_flying(flying),
      m_lit(lit),
      m_litAmount(lit ? 1.0 : 0.0),
      m_clock(pikoMonotonicSeconds)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Ticks only come while the frame clock runs, so a still sprite causes no repaints.
    connect(&m_frames, &PikoFrameClock::tick, this, qOverload<>(&QWidget::update));
    connect(&m_litAmount, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::reduceMotionChanged, this, [this] {
        updateTimer();
        update();
    });
}

double PikoSprite::spill() const
{
    return spillFor(spriteWidth());
}

QRectF PikoSprite::spriteRect() const
{
    QRectF frame(0, 0, spriteWidth(), spriteHeight());
    // The frame is centred in whatever size the widget gets, so spare room splits evenly around
    // it.
    frame.moveCenter(QRectF(rect()).center());
    return frame;
}

QSize PikoSprite::sizeHint() const
{
    // Width 120 with spill 50 gives 220×180.
    return QSize(qCeil(spriteWidth() + 2 * spill()), qCeil(spriteHeight() + 2 * spill()));
}

void PikoSprite::setFlying(bool flying)
{
    if (flying != m_flying) {
        m_flying = flying;
        updateTimer();
        update();
    }
}

void PikoSprite::setLit(bool lit)
{
    if (lit != m_lit) {
        m_lit = lit;
        // Only a change starts the 600 ms ease; the constructor starts the tween at its end value,
        // so a sprite made lit never fades in.
        m_litAmount.animateTo(lit ? 1.0 : 0.0, BrandMotion::easeOutCurve(), 600);
    }
}

bool PikoSprite::isAnimating() const
{
    return m_flying && !Appearance::shared().reduceMotion();
}

PikoWings::Angles PikoSprite::wingAngles() const
{
    // Default angles are the resting wings, used whenever motion is reduced or the sprite is not
    // flying.
    return isAnimating() ? PikoWings::anglesAt(m_clock()) : PikoWings::Angles {};
}

void PikoSprite::updateTimer()
{
    // A hidden sprite stops its timer; show and hide events call this again.
    m_frames.setRunning(isAnimating() && isVisible());
}

void PikoSprite::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void PikoSprite::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void PikoSprite::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const PikoRenderer& renderer
        = m_cache.get(paintRatio(painter, this), BrandPalette::schemeOf(this) == ColorScheme::Dark);
    renderer.paint(painter, spriteRect().topLeft(), wingAngles(), m_litAmount.value());
}

FlyingPiko::FlyingPiko(const PikoArc& arc, double width, bool lit, QWidget* parent)
    : QWidget(parent),
      m_arc(arc),
      m_cache(width),
      m_lit(lit),
      m_litAmount(lit ? 1.0 : 0.0),
      m_clock(pikoMonotonicSeconds)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&m_frames, &PikoFrameClock::tick, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::reduceMotionChanged, this, [this] {
        updateTimer();
        update();
    });
}

void FlyingPiko::setProgress(double progress)
{
    // An unchanged progress does nothing, so a caller may set it on each of its own ticks.
    if (progress == m_progress) {
        return;
    }
    m_progress = progress;
    updateTimer();
    // While the frame clock runs it paces the repaints; otherwise repaint now.
    if (!m_frames.isRunning()) {
        update();
    }
}

void FlyingPiko::setLit(bool lit)
{
    m_lit = lit;
    // Unlike PikoSprite, this jumps straight to the new glow level.
    m_litAmount = lit ? 1.0 : 0.0;
    update();
}

void FlyingPiko::setRestOrigin(const QPointF& origin)
{
    m_restOrigin = origin;
    update();
}

void FlyingPiko::setOnNight(bool onNight)
{
    m_onNight = onNight;
    update();
}

bool FlyingPiko::isRimmed() const
{
    // A night background asks for the rim even in the light scheme.
    return m_onNight || BrandPalette::schemeOf(this) == ColorScheme::Dark;
}

QPointF FlyingPiko::restOrigin() const
{
    if (m_restOrigin) {
        return *m_restOrigin;
    }
    const double w = m_cache.width();
    // Without a set origin the frame is centred: a 220×180 widget with width 120 gives (50, 50).
    return QPointF((width() - w) / 2.0, (height() - w / 1.5) / 2.0);
}

PikoPose FlyingPiko::currentPose() const
{
    // From progress 1 on, the arc is no longer consulted and the rest pose holds.
    return m_progress >= 1.0 ? PikoPose::rest : m_arc.pose(m_progress);
}

PikoWings::Angles FlyingPiko::wingAngles() const
{
    const bool flapping = isFlying() && !Appearance::shared().reduceMotion();
    return flapping ? PikoWings::anglesAt(m_clock()) : PikoWings::Angles {};
}

void FlyingPiko::updateTimer()
{
    m_frames.setRunning(isFlying() && !Appearance::shared().reduceMotion());
}

QSize FlyingPiko::sizeHint() const
{
    const double w = m_cache.width();
    return QSize(qCeil(w + 2 * spillFor(w)), qCeil(w / 1.5 + 2 * spillFor(w)));
}

void FlyingPiko::paintFrame(QPainter& painter, double devicePixelRatio)
{
    const PikoPose pose = currentPose();
    // Mid-turn the sprite is edge-on: nothing to draw (and no inverse to take).
    if (std::abs(pose.scaleX) < 1e-3 || std::abs(pose.scale) < 1e-3 || pose.opacity <= 0.0) {
        return;
    }
    const PikoRenderer& renderer = m_cache.get(devicePixelRatio, isRimmed());
    const QPointF origin = restOrigin();
    const QPointF centre = origin + QPointF(renderer.width() / 2.0, renderer.height() / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Combining with true puts the pose transform, built about the sprite centre, onto the
    // painter's current transform.
    painter.setTransform(pose.transform(centre), true);
    // Fading the composed image once keeps overlapping wings and body from showing through each
    // other, as drawing each piece faded would.
    if (pose.opacity < 1.0 || pose.blur > 0.0) {
        // Fading and blurring act on the whole sprite at once, as one picture.
        const QImage image = renderer.composed(pose, wingAngles(), m_litAmount);
        QRectF target(QPointF(), image.deviceIndependentSize());
        // composed pads the frame evenly, so the image centre is the frame centre.
        target.moveCenter(centre);
        painter.setOpacity(pose.opacity);
        painter.drawImage(target, image);
    } else {
        renderer.paint(painter, origin, wingAngles(), m_litAmount);
    }
    painter.restore();
}

void FlyingPiko::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, paintRatio(painter, this));
}

NightBackground::NightBackground(QWidget* parent) : QWidget(parent)
{
    // The paint event fills the whole rect itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRectF NightBackground::glowRect(const QSizeF& size)
{
    // A 400×300 widget gives a 480×300 ellipse centred at (200, 114), wider than the widget.
    QRectF glow(0, 0, 1.2 * size.width(), size.height());
    glow.moveCenter(QPointF(0.5 * size.width(), 0.38 * size.height()));
    return glow;
}

void NightBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), baseColor());
    const QRectF glow = glowRect(size());
    if (glow.isEmpty()) {
        return;
    }
    // The gradient is a unit circle at the origin. The brush transform scales it by the half-axes
    // first, then moves it to the glow centre.
    QRadialGradient gradient(QPointF(0, 0), 1.0);
    QColor warm(216, 161, 60);
    warm.setAlphaF(0.08f);
    QColor clear = warm;
    clear.setAlphaF(0.0f);
    gradient.setColorAt(0.0, warm);
    gradient.setColorAt(1.0, clear);
    QBrush brush(gradient);
    // The unit circle stretched to the glow's ellipse: clear at its edge.
    brush.setTransform(QTransform::fromScale(glow.width() / 2.0, glow.height() / 2.0)
        * QTransform::fromTranslate(glow.center().x(), glow.center().y()));
    // The whole rect is filled; past the ellipse the gradient's clear end leaves the base colour.
    painter.fillRect(rect(), brush);
}

PikoActivity::PikoActivity(bool active, QWidget* parent)
    : QWidget(parent), m_active(active), m_frames(33), m_clock(pikoMonotonicSeconds)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_frames, &PikoFrameClock::tick, this, qOverload<>(&QWidget::update));
    // An appearance change can switch reduce-motion, and the swing restarts only when whether it
    // is wanted actually changes.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        if (swingWanted() != m_swingWanted) {
            restartSwing();
        }
        update();
    });
}

bool PikoActivity::swingWanted() const
{
    return m_active && !Appearance::shared().reduceMotion();
}

void PikoActivity::setActive(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (swingWanted() != m_swingWanted) {
        restartSwing();
    }
    update();
}

void PikoActivity::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show starts a fresh swing.
    restartSwing();
}

void PikoActivity::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Raising the generation voids any pending steps of the last swing.
    ++m_generation;
    setTraveling(false);
}

void PikoActivity::restartSwing()
{
    m_swingWanted = swingWanted();
    // A newer start (or a stop) makes the pending steps of the older one void.
    const quint64 generation = ++m_generation;
    setTraveling(false);
    if (!m_swingWanted || !isVisible()) {
        return;
    }
    QTimer::singleShot(300, this, [this, generation] {
        if (generation != m_generation) {
            return;
        }
        // Resetting the start time makes the swing begin at offset 0.
        m_started = m_clock();
        setTraveling(true);
        QTimer::singleShot(2700, this, [this, generation] {
            if (generation == m_generation) {
                setTraveling(false);
            }
        });
    });
}

void PikoActivity::setTraveling(bool traveling)
{
    m_traveling = traveling;
    // Frames run only while the dot travels, so a resting dot causes no repaints.
    m_frames.setRunning(m_traveling && m_active && !Appearance::shared().reduceMotion());
    update();
}

double PikoActivity::offsetAt(double elapsed, bool traveling, bool reduceMotion)
{
    if (!traveling || reduceMotion) {
        return 0.0;
    }
    // The dot moves 4 points either side with a period of 0.9 s: at 0.225 s it is at +4. 2.7 s is
    // three whole periods, so the swing ends back at 0.
    return 4.0 * std::sin(2.0 * std::numbers::pi * elapsed / 0.9);
}

double PikoActivity::offset() const
{
    return offsetAt(m_clock() - m_started, m_traveling, Appearance::shared().reduceMotion());
}

QColor PikoActivity::dotColor() const
{
    return Appearance::shared().isDark() ? BrandTokens::accent() : BrandPalette::of(ColorScheme::Light).accentRing;
}

void PikoActivity::paintEvent(QPaintEvent*)
{
    // An inactive widget paints nothing.
    if (!m_active) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    const QPointF centre = QRectF(rect()).center() + QPointF(offset(), 0);
    painter.drawEllipse(centre, 1.5, 1.5);
}

} // namespace kestravin
