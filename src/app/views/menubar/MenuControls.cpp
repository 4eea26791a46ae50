/*
 * Paints the popover's small custom controls: an on/off switch, a step button, a button whose
 * label is a row of child widgets, a question card, a status dot and a symbol icon. Colours come
 * from MenuBarPalette and BrandPalette at paint time, not from stored state, so the switch and the
 * step button only need to repaint when the shared Appearance signals a change. RowButton is the
 * one control with a rule to keep: it adds or removes a half-opacity effect on its direct children
 * whenever its enabled state, the appearance or its set of children changes.
 */
#include "MenuControls.h"

#include "MenuBarPalette.h"

#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotionIcon.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/LinkPressStyle.h"

#include <QChildEvent>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The widget is the connection's context object, so the connection ends with it; qOverload<> picks
// the argument-free update() among QWidget's overloads.
void followAppearance(QWidget* widget)
{
    QObject::connect(&Appearance::shared(), &Appearance::changed, widget, qOverload<>(&QWidget::update));
}

// Shifts the origin to the centre before scaling and back after, so later drawing shrinks toward
// the centre rather than the top-left corner; a scale of 0.9 on a 40×30 rect keeps (20, 15) fixed.
void scaleAboutCentre(QPainter& painter, const QRectF& rect, double scale)
{
    painter.translate(rect.center());
    painter.scale(scale, scale);
    painter.translate(-rect.center());
}

} // namespace

MenuSwitch::MenuSwitch(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent)
{
    // Before anything that reaches assistive technology: the first interface
    // made for a widget stays.
    BrandAccessibility::setButtonRole(this, QAccessible::CheckBox);
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followAppearance(this);
}

// The painted sizes follow the widget's rect, so any size works; the values below are for the
// 34×20 size hint.
void MenuSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto palette = MenuBarPalette::current();
    // The 1-pixel inset leaves room for the outer half of the 2-pixel focus ring drawn on the
    // track itself.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    const BrandPalette& brand = BrandPalette::current();
    painter.setPen(QPen(isChecked() ? brand.accentEdge : brand.controlEdge, 1));
    painter.setBrush(isChecked() ? BrandTokens::accent() : palette.divider);
    // The extra half-pixel inset puts the 1-pixel border on whole pixels instead of blurring it
    // across two.
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    // A 2-pixel gap on every side: the 32×18 track gives a 14-pixel knob, at x = 3 when off and x
    // = 33 − 2 − 14 = 17 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(BrandPalette::current().focusRing, 2));
        painter.drawRoundedRect(track, radius, radius);
    }
}

StepButton::StepButton(const QString& symbol, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_press(new LinkPressStyle(this))
{
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setFixedSize(40, 30);
    setCursor(Qt::PointingHandCursor);
    followAppearance(this);
}

void StepButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity is set before anything is drawn, so border, fill and symbol all fade together.
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    // Scaling first makes the press shrink the whole button, border included, about its centre.
    scaleAboutCentre(painter, rect(), m_press->scale());
    const auto palette = MenuBarPalette::current();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.divider, 1));
    painter.setBrush(palette.fieldSurface);
    painter.drawPath(BrandShapes::continuousRect(box, 9));
    // An 11-pixel square centred in the box, e.g. at (14.5, 9.5) for the 40×30 button.
    const double side = 11;
    BrandMotionIcon::paintSymbol(painter, m_symbol,
        QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), palette.muted, {});
}

RowButton::RowButton(bool prominent, QWidget* parent)
    : BrandButton(QString(), prominent, parent), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(12, 7, 12, 7);
    m_row->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Grey or faded depends on the appearance.
    connect(&Appearance::shared(), &Appearance::changed, this, &RowButton::fadeChildren);
}

void RowButton::changeEvent(QEvent* event)
{
    // The base class handles the event first; only a change of the enabled state needs the
    // children refaded.
    BrandButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        fadeChildren();
    }
}

void RowButton::childEvent(QChildEvent* event)
{
    BrandButton::childEvent(event);
    if (event->added()) {
        // A child added while disabled fades once it is in place.
        QMetaObject::invokeMethod(this, &RowButton::fadeChildren, Qt::QueuedConnection);
    }
}

void RowButton::fadeChildren()
{
    // Fades only when disabled and the button does not turn grey instead; with the opacity effect
    // checked before it is added or removed, repeated calls never stack effects.
    const bool fade = !isEnabled() && !greyWhenDisabled();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child whose effect is not an opacity effect counts as unfaded: it gets one when fading
        // is due and keeps its own otherwise.
        auto* faded = qobject_cast<QGraphicsOpacityEffect*>(child->graphicsEffect());
        if (fade && faded == nullptr) {
            faded = new QGraphicsOpacityEffect(child);
            faded->setOpacity(0.5);
            child->setGraphicsEffect(faded);
        } else if (!fade && faded != nullptr) {
            child->setGraphicsEffect(nullptr);
        }
    }
}

QSize RowButton::sizeHint() const
{
    const QSize row = m_row->sizeHint();
    // Height is never below 36: a row hinting 31 pixels (17 of label plus 7 + 7 of margin) still
    // gets 36.
    return { row.width(), std::max(36, row.height()) };
}

QSize RowButton::minimumSizeHint() const
{
    // The height stays at the hint, so only the width can shrink, down to the row's minimum.
    return { m_row->minimumSize().width(), sizeHint().height() };
}

void ConfirmationCard::paintEvent(QPaintEvent*)
{
    const auto palette = MenuBarPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.divider, 1));
    painter.setBrush(palette.fieldSurface);
    // Same half-pixel inset as the other hairlines, with 10-pixel corners.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

StatusDot::StatusDot(QWidget* parent) : QWidget(parent)
{
    BrandAccessibility::setDecorative(this);
    setFixedSize(6, 6);
}

void StatusDot::setColor(const QColor& color)
{
    // Repaints only on an actual change, so refreshing with the same colour costs nothing.
    if (m_color != color) {
        m_color = color;
        update();
    }
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}

SymbolIcon::SymbolIcon(const QString& name, int size, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(BrandTokens::accent())
{
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, so an icon inside a button never takes its press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    BrandAccessibility::setDecorative(this);
}

void SymbolIcon::setColor(const QColor& color)
{
    // Unlike StatusDot, always repaints, even when the colour is unchanged.
    m_color = color;
    update();
}

void SymbolIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BrandMotionIcon::paintSymbol(painter, m_name, QRectF(rect()), m_color, {});
}

} // namespace kestravin
