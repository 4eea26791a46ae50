/*
 * Builds the small widgets the account pages share: helpers that give labels the design system's
 * font and text colour, a text-only link button, a disclosure link whose chevron follows its open
 * state, a rounded panel, and a label that can break inside long words. The two link buttons track
 * hover through enter and leave events, underline while hovered or focused, and darken while
 * pressed. MessageLabel measures and paints through one private layOut, so heightForWidth,
 * sizeHint and paintEvent break the lines at the same places and feed Qt's height-for-width
 * layout.
 */
#include "AccountWidgets.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>

#include <cmath>

namespace kestravin {

QLabel* AccountWidgets::text(const QString& content, int size, QFont::Weight weight, QWidget* parent, bool wrap)
{
    auto* label = plainLabel(content, parent);
    label->setFont(BrandFonts::font(size, weight));
    label->setWordWrap(wrap);
    return label;
}

QLabel* AccountWidgets::message(int size, QFont::Weight weight, QWidget* parent)
{
    // Unlike text(), the content is set later by the caller; wrapping comes from MessageLabel
    // itself, which also breaks inside a word too long for the line.
    auto* label = new MessageLabel(parent);
    label->setFont(BrandFonts::font(size, weight));
    return label;
}

void AccountWidgets::setInk(QWidget* widget, const QColor& color)
{
    // Both roles are set because labels draw with WindowText while text-editing widgets use Text;
    // starting from the widget's own palette keeps its other roles.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

LinkButton::LinkButton(const QString& title, const QString& accessibleText, int size, QWidget* parent)
    : QAbstractButton(parent), m_color(BrandTokens::accent())
{
    BrandAccessibility::setPressable(this); // before anything makes its interface
    setText(title);
    setAccessibleName(accessibleText);
    setFont(BrandFonts::font(size, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void LinkButton::setTextColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Four pixels over the text's advance and line height leave a 2-pixel margin on each side of
    // the text.
    return { metrics.horizontalAdvance(text()) + 4, metrics.height() + 4 };
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    QColor color = m_color;
    if (isDown()) {
        // darker(120) divides the colour's value by 1.2, so a value of 240 becomes 200 while the
        // button is held down.
        color = color.darker(120);
    }
    painter.setPen(color);
    QFont font = this->font();
    // The underline marks both hover and keyboard focus, so focus shows without a focus frame.
    font.setUnderline(m_hovered || hasFocus());
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void LinkButton::enterEvent(QEnterEvent*)
{
    // Hover is kept by hand because paintEvent needs it; update() repaints to add or drop the
    // underline.
    m_hovered = true;
    update();
}

void LinkButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

namespace {

// The chevron after the title: its gap, half its size and its stroke, the
// weight of the title's own strokes.
constexpr double chevronGap = 5;
constexpr double chevronHalf = 3.2;
constexpr double chevronStroke = 1.5;

} // namespace

DisclosureLink::DisclosureLink(const QString& title, int size, QWidget* parent) : QAbstractButton(parent)
{
    BrandAccessibility::setPressable(this); // before anything makes its interface
    BrandAccessibility::setExpanded(this, false);
    setText(title);
    setAccessibleName(title);
    setFont(BrandFonts::font(size, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The colour is read from the palette at paint time, so a repaint on every appearance change
    // is enough to follow the scheme.
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void DisclosureLink::setOpen(bool open)
{
    // Returning early keeps an unchanged state from reaching accessibility again or repainting.
    if (open == m_open) {
        return;
    }
    m_open = open;
    BrandAccessibility::setExpanded(this, open);
    update();
}

QSize DisclosureLink::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Worked example: a 60 px title plus 5 gap, 6.4 chevron and 1.5 stroke gives 72.9, rounded up
    // to 73; the stroke term covers half a stroke past each side of the chevron's points.
    const double width = metrics.horizontalAdvance(text()) + chevronGap + 2 * chevronHalf + chevronStroke;
    return { qCeil(width), qCeil(metrics.height()) + 4 };
}

void DisclosureLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = BrandPalette::forWidget(this).accentText;
    if (isDown()) {
        color = color.darker(120);
    }
    QFont font = this->font();
    font.setUnderline(m_hovered || hasFocus());
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text());
    // The text box starts at x 0 and is exactly as wide as the text, so the chevron can be placed
    // right after it.
    painter.drawText(QRectF(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    // Centred on the small letters: right while closed, down while open.
    const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    // Worked example: height 20, font height 16, ascent 13 put the baseline at 2 + 13 = 15; with
    // an x-height of 7 the centre is at y 11.5.
    const QPointF centre(textWidth + chevronGap + chevronHalf, baseline - metrics.xHeight() / 2.0);
    const double h = chevronHalf;
    QPainterPath chevron;
    // Open draws a V whose arms rise h/2 above the centre and meet h/2 below it; closed draws a >
    // whose point is h/2 right of the centre.
    if (m_open) {
        chevron.moveTo(centre + QPointF(-h, -h / 2));
        chevron.lineTo(centre + QPointF(0, h / 2));
        chevron.lineTo(centre + QPointF(h, -h / 2));
    } else {
        chevron.moveTo(centre + QPointF(-h / 2, -h));
        chevron.lineTo(centre + QPointF(h / 2, 0));
        chevron.lineTo(centre + QPointF(-h / 2, h));
    }
    QPen pen(color, chevronStroke);
    // Round caps and joins keep the stroke from jutting square past the computed points.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(chevron, pen);
}

void DisclosureLink::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void DisclosureLink::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

RoundedPanel::RoundedPanel(double radius, QWidget* parent) : QWidget(parent), m_radius(radius)
{
}

void RoundedPanel::setColors(const QColor& fill, const QColor& outline)
{
    m_fill = fill;
    m_outline = outline;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel centres the 1-pixel outline on pixel centres, so it stays inside
    // the widget and is not cut at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = BrandShapes::continuousRect(box, m_radius);
    painter.fillPath(path, m_fill);
    // An invalid outline, which setColors gives by default, or a fully transparent one skips the
    // stroke and leaves only the fill.
    if (m_outline.isValid() && m_outline.alpha() > 0) {
        painter.setPen(QPen(m_outline, 1));
        painter.drawPath(path);
    }
}

MessageLabel::MessageLabel(QWidget* parent) : QLabel(parent)
{
    balanceWrappedLines(this);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the layout ask heightForWidth, so the label grows taller as it gets
    // narrower.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double MessageLabel::layOut(QTextLayout& layout, double width) const
{
    QString shown = text();
    // QTextLayout lays out a single paragraph, so hard breaks become line separators, which force
    // a new line inside it.
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment());
    // Breaks between words where it can, and inside a word only when that word is wider than the
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is clamped to at least one pixel so that a zero or negative width, from
        // margins wider than the label, still lays the text out.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, height));
        // Lines are stacked top to bottom; the sum of their heights is the height returned.
        height += line.height();
    }
    layout.endLayout();
    // An empty label keeps one line, as QLabel does.
    return height;
}

int MessageLabel::heightForWidth(int width) const
{
    // Both the contents margins and QLabel's own margin() shrink the text area, so both come off
    // the width and are added back to the height.
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    QTextLayout layout;
    const double height = layOut(layout, width - margins.left() - margins.right());
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize MessageLabel::sizeHint() const
{
    // As wide as the text on one line, up to about 80 characters, as QLabel.
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    QTextLayout layout;
    // A width of 1e6 lets each hard line run unbroken, so the bounding box gives the text's
    // natural one-line width.
    layOut(layout, 1e6);
    const double natural = layout.lineCount() > 0 ? layout.boundingRect().width() : 0.0;
    // Worked example: a natural width of 900 with an average character width of 7 is capped at
    // min(900, 560) = 560, plus margins; a 200 px text stays 200.
    const int width
        = int(std::ceil(std::min(natural, metrics.averageCharWidth() * 80))) + margins.left() + margins.right();
    // The height is taken at that same width, so the hint matches what the label will paint at
    // that width.
    return { width, heightForWidth(width) };
}

QSize MessageLabel::minimumSizeHint() const
{
    // Any width will do: the lines break where they must.
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    // One pixel of text width plus margins, one line high; layOut's one-pixel clamp lays text out
    // even at this size.
    return { margins.left() + margins.right() + 1,
        int(std::ceil(metrics.height())) + margins.top() + margins.bottom() };
}

void MessageLabel::paintEvent(QPaintEvent*)
{
    // contentsRect already leaves out the contents margins, so only margin() is removed here.
    const QMargins margins = QMargins(margin(), margin(), margin(), margin());
    const QRect area = contentsRect().marginsRemoved(margins);
    QTextLayout layout;
    layOut(layout, area.width());
    QPainter painter(this);
    // The pen takes the foreground role, which for a label is WindowText, so setInk's colour
    // applies; a disabled label uses the disabled group.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}

} // namespace kestravin
