/*
 * Animates a text change as a short roll. The old text slides out and fades while the new one
 * slides in, driven by one tween from 0 to 1. frameAt turns that progress into offsets and
 * opacities, and paintEvent draws both texts clipped to the widget. RollingTime formats a minute
 * of the day and picks the roll direction from its Memory. RollingRange sets two RollingTimes
 * around an en dash and keeps one accessible name for the whole range.
 */
#include "app/views/brand/RollingText.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/PlainLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// How far, in widget units, each text travels over a full roll.
constexpr double rollDistance = 9.0;

} // namespace

// The tween starts at 1.0, so the first paint shows the text settled, with no leaving text.
RollingText::RollingText(const QString& text, QWidget* parent) : QWidget(parent), m_text(text), m_roll(1.0)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_roll, &BrandTween::valueChanged, this, [this] {
        // Once the roll has stopped at its end, the old text is dropped. sizeHint then shrinks
        // back to the new text alone.
        if (!m_roll.isAnimating() && m_roll.value() >= 1.0) {
            m_leaving.clear();
            updateGeometry();
        }
        update();
    });
}

void RollingText::setText(const QString& text, double direction)
{
    // The direction is stored even when the text is unchanged.
    m_direction = direction;
    if (text == m_text) {
        return;
    }
    // A change mid-roll starts from the text shown now; the older one is dropped.
    m_leaving = m_text;
    m_text = text;
    setAccessibleName(text);
    // Reduce motion is read once per roll, so frameAt keeps one mode for the whole roll.
    m_rollReduced = Appearance::shared().reduceMotion();
    // Restarting from 0 also restarts a roll already under way.
    m_roll.jumpTo(0.0);
    if (m_rollReduced) {
        m_roll.animateTo(1.0, QEasingCurve::Linear, 120);
    } else {
        m_roll.animateTo(1.0, BrandMotion::brandCurve(), 260);
    }
    updateGeometry();
    update();
}

RollingText::Frame RollingText::frameAt(double progress, double direction, bool reduceMotion)
{
    Frame frame;
    frame.enterOpacity = progress;
    frame.leaveOpacity = 1.0 - progress;
    if (!reduceMotion) {
        // With direction +1: at progress 0 the new text sits 9 below; at 0.5 it sits 4.5 below
        // while the old one is 4.5 above; at 1 the old one is 9 above.
        frame.enterOffset = (1.0 - progress) * rollDistance * direction;
        frame.leaveOffset = -progress * rollDistance * direction;
    }
    return frame;
}

QSize RollingText::sizeHint() const
{
    // While two texts cross, the label is as wide as the wider, so neither is cut
    // at the sides.
    // A text of several lines ("\n") stands centred line under line.
    const QFontMetricsF metrics(font());
    // An empty rect with AlignCenter measures every line of a multi-line text.
    QSizeF size = metrics.boundingRect(QRectF(), Qt::AlignCenter, m_text).size();
    if (!m_leaving.isEmpty()) {
        size = size.expandedTo(metrics.boundingRect(QRectF(), Qt::AlignCenter, m_leaving).size());
    }
    // The height is at least one line, so an empty text keeps its height.
    return QSize(qCeil(size.width()), qCeil(std::max(size.height(), metrics.height())));
}

void RollingText::hideEvent(QHideEvent* event)
{
    // Hidden, the text stands at its new value: no roll runs unseen.
    if (m_roll.isAnimating()) {
        m_roll.jumpTo(1.0);
    }
    QWidget::hideEvent(event);
}

void RollingText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Clipping cuts off both texts where they slide past the top and bottom edges.
    painter.setClipRect(rect());
    const Frame now = frame();
    if (!m_leaving.isEmpty() && now.leaveOpacity > 0.0) {
        painter.setOpacity(now.leaveOpacity);
        painter.drawText(QRectF(rect()).translated(0, now.leaveOffset), Qt::AlignCenter, m_leaving);
    }
    painter.setOpacity(now.enterOpacity);
    painter.drawText(QRectF(rect()).translated(0, now.enterOffset), Qt::AlignCenter, m_text);
}

double RollingTime::Memory::update(int m)
{
    // A repeated minute, or no earlier one, keeps the last direction. For example, 540 then 570
    // gives +1, and a later 540 gives -1.
    if (last && *last != m) {
        direction = *last < m ? 1.0 : -1.0;
    }
    last = m;
    return direction;
}

RollingTime::RollingTime(int minute, QWidget* parent) : RollingText(label(minute), parent), m_minute(minute)
{
    // The first minute is shown, not rolled in.
    m_memory.update(minute);
}

void RollingTime::setMinute(int minute)
{
    m_minute = minute;
    const double direction = m_memory.update(minute);
    setText(label(minute), direction);
}

QString RollingTime::label(int minute)
{
    // 570 gives "9h30", 65 gives "1h05" (minutes padded to two digits), and 1440 gives "24h".
    const int hours = minute / 60;
    const int minutes = minute % 60;
    QString text = QString::number(hours) + u'h';
    if (minutes != 0) {
        text += QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'));
    }
    return text;
}

RollingRange::RollingRange(int start, int end, QWidget* parent)
    : QWidget(parent), m_start(new RollingTime(start)), m_end(new RollingTime(end))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_start, 0, Qt::AlignVCenter);
    layout->addWidget(plainLabel(u"\u2013"_s), 0, Qt::AlignVCenter);
    layout->addWidget(m_end, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Read as one label, start to end, not as three pieces.
    setAccessibleName(text());
}

void RollingRange::setRange(int start, int end)
{
    // Each end rolls in its own direction, depending on whether that end went up or down.
    m_start->setMinute(start);
    m_end->setMinute(end);
    setAccessibleName(text());
}

QString RollingRange::text() const
{
    return m_start->text() + u"\u2013"_s + m_end->text();
}

} // namespace kestravin
