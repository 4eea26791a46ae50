/*
 * Builds two single-choice controls on a shared base. ChoiceRow holds the checkable ChoiceButtons
 * and the current index, and paints a highlight pill behind the chosen button; ChoiceChips lays
 * buttons out as equal-width chips each on its own surface, while SegmentedSwitch sets segments of
 * their own width inside a recessed well. Every selection goes through select(), which sets each
 * button's checked state and label fade, then moves the pill from where it is now to the new
 * button's geometry with a tween whose motion the subclass picks in glide(). Buttons paint only
 * their labels, on top of the surfaces and pill the row paints beneath them. Clicks pass through
 * pick(), which also emits picked; setCurrentIndex does not.
 */
#include "app/views/brand/ChoiceChips.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/LinkPressStyle.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace kestravin {

namespace {

constexpr double chipRadius = 9.0;
constexpr int chipHeight = 30;
constexpr int chipSpacing = 6;
// The least room on either side of a chip's label: a long label ("1 h 30
// min") takes it from its neighbours' wider margins.
constexpr int chipMinimumPadding = 14;
constexpr BrandSpring chipGlide { 0.32, 0.86 };

constexpr double segmentRadius = 11.0;
constexpr double wellRadius = 14.0;
// Used as the layout margins, so the pill and segments sit 3 points inside the well's edge.
constexpr int wellPadding = 3;
constexpr int segmentPadding = 16;
constexpr int segmentMinimumHeight = 32;

// Componentwise interpolation: t 0 gives a, t 1 gives b, and x 0 toward 100 at t 0.5 gives 50.
QRectF lerp(const QRectF& a, const QRectF& b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
        a.height() + (b.height() - a.height()) * t);
}

} // namespace

// The radius serves only the hit test; padding and minimum height feed sizeHint.
ChoiceButton::ChoiceButton(const QString& label, const QFont& font, double radius, int horizontalPadding,
    int minimumHeight, bool pressScale, QWidget* parent)
    : QAbstractButton(parent), m_radius(radius), m_padding(horizontalPadding), m_minimumHeight(minimumHeight)
{
    setText(label);
    setFont(font);
    setCheckable(true);
    // Tab focus only, so a click does not take keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    if (pressScale) {
        // With no press style, pressScale() reports 1 and the label is never scaled.
        m_press = new LinkPressStyle(this);
    }
    // Each tween step repaints, so the label's colour fades between muted ink and ink.
    connect(&m_selected, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void ChoiceButton::setSelected(bool selected, int durationMs)
{
    setChecked(selected);
    const double target = selected ? 1.0 : 0.0;
    // Compares with the tween's target, not its value, so a fade already heading there keeps
    // running instead of restarting; the checked state above is still set.
    if (target == m_selected.target()) {
        return;
    }
    // A zero or negative duration snaps the label to its new colour.
    if (durationMs <= 0) {
        m_selected.jumpTo(target);
    } else {
        m_selected.animateTo(target, BrandMotion::easeOutCurve(), durationMs);
    }
}

double ChoiceButton::pressScale() const
{
    return m_press != nullptr ? m_press->scale() : 1.0;
}

// Width is label advance plus padding on both sides, height at least the minimum: a 50-point label
// with padding 16 gives 82 points.
QSize ChoiceButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(
        qCeil(metrics.horizontalAdvance(text()) + 2 * m_padding), std::max(m_minimumHeight, qCeil(metrics.height())));
}

void ChoiceButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    const QPointF centre = QRectF(rect()).center();
    const double scale = pressScale();
    // Translate to the centre, scale, translate back: a press shrinks the label toward its middle
    // rather than its top-left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.setFont(font());
    // Tween 0 gives muted ink, 1 gives ink, values between give the fading colour.
    painter.setPen(blend(palette.mutedInk, palette.ink, m_selected.value()));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

bool ChoiceButton::hitButton(const QPoint& pos) const
{
    // Only points inside the rounded shape count, so clicks in the corners miss; the half-point
    // offset tests the pixel's centre.
    return BrandShapes::continuousRect(rect(), m_radius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// The glide starts settled at 1, so pillRect returns the current button's geometry until a glide
// begins.
ChoiceRow::ChoiceRow(QWidget* parent) : QWidget(parent), m_glide(1.0)
{
    connect(&m_glide, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    // Colours are read from the palette at paint time, so an appearance change only needs a
    // repaint.
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void ChoiceRow::addButton(ChoiceButton* button)
{
    // The click lambda keeps the index the button had when it was added.
    const int index = count();
    m_buttons.append(button);
    connect(button, &QAbstractButton::clicked, this, [this, index] { pick(index); });
}

void ChoiceRow::setCurrentIndex(int index)
{
    // No animation and no picked signal; currentIndexChanged still fires if the index differs.
    select(index, false);
}

void ChoiceRow::pick(int index)
{
    select(index, true);
    Q_EMIT picked(index);
}

void ChoiceRow::select(int index, bool animated)
{
    // Any out-of-range index becomes -1: no button is checked and the pill is empty.
    if (index < 0 || index >= count()) {
        index = -1;
    }
    // The pill glides only when animated and moving between two real buttons; selecting from or to
    // -1 snaps.
    const bool moving = animated && index != m_current && m_current >= 0 && index >= 0;
    // Taken before m_current changes, so it is the pill where it is drawn now, mid-glide included:
    // a second click redirects from the in-between rectangle.
    const QRectF from = pillRect();
    const bool changed = index != m_current;
    m_current = index;
    // Not animated means 0, so labels snap along with the pill.
    const int fade = animated ? labelFadeMs() : 0;
    for (int i = 0; i < count(); ++i) {
        m_buttons[i]->setSelected(i == index, fade);
    }
    if (moving) {
        m_pillFrom = from;
        // Restart at 0 from the saved rectangle, then the subclass drives the tween to 1.
        m_glide.jumpTo(0.0);
        glide(m_glide);
    } else {
        m_glide.jumpTo(1.0);
    }
    update();
    if (changed) {
        // Emitted last, after buttons and pill already reflect the new index.
        Q_EMIT currentIndexChanged(index);
    }
}

QRectF ChoiceRow::pillRect() const
{
    if (m_current < 0) {
        return {};
    }
    // The button's geometry is read at paint time, so the pill follows layout changes.
    const QRectF target = m_buttons[m_current]->geometry();
    // Settled: the target as it is, skipping the interpolation.
    if (m_glide.value() >= 1.0 && !m_glide.isAnimating()) {
        return target;
    }
    return lerp(m_pillFrom, target, m_glide.value());
}

ChoiceChips::ChoiceChips(const QStringList& labels, int currentIndex, QWidget* parent) : ChoiceRow(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(chipSpacing);
    const QFont font = BrandFonts::font(12, QFont::Medium);
    for (const QString& label : labels) {
        auto* button = new ChoiceButton(label, font, chipRadius, 0, chipHeight, true, this);
        // An ignored horizontal size hint with stretch 1 gives every chip an equal share of the
        // row, while the minimum width below keeps a long label's room.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setFixedHeight(chipHeight);
        // A 60-point label gets at least 60 + 2 × 14 = 88 points.
        button->setMinimumWidth(qCeil(QFontMetricsF(font).horizontalAdvance(label)) + 2 * chipMinimumPadding);
        layout->addWidget(button, 1);
        addButton(button);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(chipHeight);
    setCurrentIndex(currentIndex);
}

QSize ChoiceChips::sizeHint() const
{
    int width = 0;
    for (int i = 0; i < count(); ++i) {
        // Each chip asks for its label width plus 24 or its minimum, whichever is larger: a
        // 60-point label gives max(84, 88) = 88, plus 6 points between chips.
        width += std::max(button(i)->sizeHint().width() + 24, button(i)->minimumWidth());
    }
    return QSize(width + chipSpacing * std::max(0, count() - 1), chipHeight);
}

void ChoiceChips::glide(BrandTween& tween)
{
    // With reduced motion the pill jumps straight to its new place.
    if (Appearance::shared().reduceMotion()) {
        tween.jumpTo(1.0);
    } else {
        tween.springTo(1.0, chipGlide);
    }
}

int ChoiceChips::labelFadeMs() const
{
    // Labels fade over 160 ms unless motion is reduced.
    return Appearance::shared().reduceMotion() ? 0 : 160;
}

void ChoiceChips::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    // Every chip's surface and border first, so the pill below covers the chosen chip's surface.
    for (int i = 0; i < count(); ++i) {
        const QRectF face = button(i)->geometry();
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.paper);
        painter.drawPath(BrandShapes::continuousRect(face, chipRadius));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette.hairline, 1.0));
        painter.drawPath(BrandShapes::strokeInside(face, chipRadius, 1.0));
    }
    const QRectF pill = pillRect();
    if (!pill.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.highlight);
        painter.drawPath(BrandShapes::continuousRect(pill, chipRadius));
        painter.setBrush(Qt::NoBrush);
        // The pill's border is the accent at 70% opacity.
        painter.setPen(QPen(withOpacity(BrandTokens::accent(), 0.7), 1.0));
        painter.drawPath(BrandShapes::strokeInside(pill, chipRadius, 1.0));
    }
}

SegmentedSwitch::SegmentedSwitch(const QStringList& labels, int currentIndex, QWidget* parent) : ChoiceRow(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(wellPadding, wellPadding, wellPadding, wellPadding);
    layout->setSpacing(0);
    const QFont font = BrandFonts::font(13, QFont::DemiBold);
    for (const QString& label : labels) {
        // Segments get 16 points of padding, a 32-point minimum height and no press scaling.
        auto* button = new ChoiceButton(label, font, segmentRadius, segmentPadding, segmentMinimumHeight, false, this);
        // Fixed policy keeps each segment at its size hint, so segments differ in width with their
        // labels.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        addButton(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCurrentIndex(currentIndex);
}

void SegmentedSwitch::glide(BrandTween& tween)
{
    if (Appearance::shared().reduceMotion()) {
        tween.jumpTo(1.0);
    } else {
        // The pill glides along the brand curve over 380 ms unless motion is reduced.
        tween.animateTo(1.0, BrandMotion::brandCurve(), 380);
    }
}

void SegmentedSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    const QRectF well = rect();
    painter.setPen(Qt::NoPen);
    // The well takes the recessed colour of the appearance's scheme.
    painter.setBrush(BrandTokens::sunk(Appearance::shared().colorScheme()));
    painter.drawPath(BrandShapes::continuousRect(well, wellRadius));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.hairline, 0.7), 1.0));
    painter.drawPath(BrandShapes::strokeInside(well, wellRadius, 1.0));

    const QRectF pill = pillRect();
    if (pill.isEmpty()) {
        return;
    }
    // A soft one-point shadow below the pill.
    painter.setPen(Qt::NoPen);
    const QColor shadow(0x28, 0x1E, 0x0A);
    painter.setBrush(withOpacity(shadow, 0.05));
    // Two translucent layers under the pill: one grown half a point at the sides and shifted down,
    // one moved down a point; the paper drawn next hides all but their lower edge.
    painter.drawPath(BrandShapes::continuousRect(pill.adjusted(-0.5, 0.5, 0.5, 1.5), segmentRadius + 0.5));
    painter.setBrush(withOpacity(shadow, 0.08));
    painter.drawPath(BrandShapes::continuousRect(pill.translated(0, 1), segmentRadius));
    painter.setBrush(palette.paper);
    painter.drawPath(BrandShapes::continuousRect(pill, segmentRadius));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.hairline, 0.7), 1.0));
    painter.drawPath(BrandShapes::strokeInside(pill, segmentRadius, 1.0));
}

} // namespace kestravin
