/*
 * Builds plain-text labels whose wrapped paragraphs avoid a lone last word. All such labels share
 * one proxy style that intercepts text drawing. For word-wrapped text it passes the string through
 * balancedText before handing it back to the normal drawing. balancesWrappedLines checks whether a
 * label really draws through that style.
 */
#include "app/views/brand/PlainLabel.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The application's style, but for the text of a wrapped label, which it draws
// balanced.
class BalancedTextStyle final : public QProxyStyle {
public:
    static BalancedTextStyle* shared()
    {
        // Created on first use and kept for the rest of the program, so every label given this
        // style keeps a valid pointer to it.
        static auto* style = new BalancedTextStyle;
        return style;
    }

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
        const QString& text, QPalette::ColorRole role) const override
    {
        // Only word-wrapped text is balanced. It is measured with the painter's current font, and
        // the rect's width is the line width.
        const QString shown
            = (flags & Qt::TextWordWrap) ? balancedText(text, QFontMetricsF(painter->font()), rect.width()) : text;
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, shown, role);
    }
};

} // namespace

QString balancedText(const QString& text, const QFontMetricsF& metrics, double width)
{
    QStringList paragraphs = text.split(u'\n');
    for (QString& paragraph : paragraphs) {
        // Searching from index -2 skips a space at the very end. A blank paragraph gives -1. For
        // "ab cd ef", last is 5.
        const qsizetype last = paragraph.trimmed().isEmpty() ? -1 : paragraph.lastIndexOf(u' ', -2);
        // Skip a paragraph with no inner space, or with one only at index 0, and skip a paragraph
        // that already fits one line.
        if (last <= 0 || metrics.horizontalAdvance(paragraph) <= width) {
            continue;
        }
        // With only two words, before is -1 and lastTwo is the whole paragraph. For "ab cd ef",
        // before is 2 and lastTwo is "cd ef".
        const qsizetype before = paragraph.lastIndexOf(u' ', last - 1);
        const QString lastTwo = paragraph.mid(before + 1);
        if (metrics.horizontalAdvance(lastTwo) <= width) {
            paragraph[last] = QChar(0x00A0);
        }
    }
    return paragraphs.join(u'\n');
}

void balanceWrappedLines(QLabel* label)
{
    label->setStyle(BalancedTextStyle::shared());
}

bool balancesWrappedLines(const QLabel* label)
{
    // A selectable label draws its text through a text control, not the style.
    const Qt::TextInteractionFlags control
        = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    // All three conditions must hold: the shared style, no selection or editing flags (which draw
    // through a text control), and no rich text.
    return label->style() == BalancedTextStyle::shared() && !(label->textInteractionFlags() & control)
        && label->textFormat() != Qt::RichText;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    balanceWrappedLines(label);
    return label;
}

} // namespace kestravin
