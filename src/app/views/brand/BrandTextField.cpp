/*
 * Gives Qt line edits and plain-text editors the brand's input look. useBrandInk sets text,
 * selection and a clear placeholder colour in the field's palette, reapplies them on each
 * appearance change, and adds a PlaceholderOverlay that draws the placeholder itself past the
 * caret. BrandTextFieldStyle, a child of a QLineEdit, intercepts its paint events to put the
 * rounded paper surface beneath the line edit's own drawing and the border over it, tracks focus
 * for the border's weight, and names the field by its placeholder when shown. BrandTextEditor
 * wraps a QPlainTextEdit inside padding, paints the same frame itself and passes on focus and text
 * changes.
 */
#include "app/views/brand/BrandTextField.h"
#include "app/views/brand/BrandScrollBar.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace kestravin {

namespace {

// Shared by surface and border so the two outlines match.
constexpr double fieldRadius = 12.0;
// The line edit's text margin becomes 12 − 2 = 10 so that, with Qt's own 2 pixels, text starts 12
// pixels from the edge.
constexpr int fieldPaddingX = 12;
constexpr int fieldPaddingY = 7;
// QLineEdit keeps 2 pixels of its own between its margin and the text.
constexpr int lineEditInnerMargin = 2;
constexpr int fieldMinimumHeight = 36;
constexpr int editorPadding = 10;
// Also the height of the editor's size hint.
constexpr int editorMinimumHeight = 100;

// Clears Base and Window so the brand surface painted behind the widget shows through.
void makeTransparent(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    widget->setPalette(palette);
    widget->setAutoFillBackground(false);
}

// Reads the current appearance, not the widget's, and sets all three colour groups; only disabled
// text takes muted ink.
void applyBrandInk(QWidget* field)
{
    const BrandPalette& brand = BrandPalette::current();
    QPalette palette = field->palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Text, group == QPalette::Disabled ? brand.mutedInk : brand.ink);
        // The placeholder is drawn by PlaceholderOverlay, past the caret.
        palette.setColor(group, QPalette::PlaceholderText, Qt::transparent);
        palette.setColor(group, QPalette::Highlight, brand.highlight);
        palette.setColor(group, QPalette::HighlightedText, brand.ink);
    }
    field->setPalette(palette);
}

// Qt draws an empty field's placeholder where the caret blinks, so a focused
// field shows the caret over the placeholder's first letter. The field's own
// placeholder ink is clear (applyBrandInk) and this overlay, which takes no
// clicks, no focus and no place in the accessibility tree, draws the words a
// few pixels past the caret instead, in muted ink, focused or not.
class PlaceholderOverlay : public QWidget {
public:
    // Sits on the line edit itself, or on a plain-text editor's viewport, covering it fully; the
    // resize filter keeps it so.
    explicit PlaceholderOverlay(QWidget* field)
        : QWidget(textSurface(field)),
          m_line(qobject_cast<QLineEdit*>(field)),
          m_editor(qobject_cast<QPlainTextEdit*>(field))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        BrandAccessibility::setDecorative(this);
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        // Never consumes the event, so the parent still handles its own resize.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(BrandPalette::current().mutedInk);
        if (m_line != nullptr) {
            // Draws only for an empty field that has a placeholder.
            if (!m_line->text().isEmpty() || m_line->placeholderText().isEmpty()) {
                return;
            }
            painter.setFont(m_line->font());
            // The line edit's cursor rectangle is wider than the caret, which
            // stands at its centre.
            const QRect caret = m_line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            // Starts placeholderInset pixels past the caret's centre.
            const int left = caret.center().x() + placeholderInset;
            // The words stop where typed text would: a field 200 wide with a right margin of 10
            // ends them at 188.
            const int right = m_line->width() - m_line->textMargins().right() - lineEditInnerMargin;
            const QRect line(left, caret.top(), std::max(0, right - left), caret.height());
            // One line, elided at the end; when the caret lies past the right limit the width is
            // 0.
            const QString shown
                = QFontMetrics(m_line->font()).elidedText(m_line->placeholderText(), Qt::ElideRight, line.width());
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, shown);
        } else if (m_editor != nullptr) {
            if (!m_editor->document()->isEmpty() || m_editor->placeholderText().isEmpty()) {
                return;
            }
            painter.setFont(m_editor->font());
            // cursorRect is in viewport coordinates, and the viewport is this overlay's parent, so
            // no mapping is needed.
            const QRect caret = m_editor->cursorRect();
            const int left = caret.center().x() + placeholderInset;
            // Unlike the line edit, the editor's placeholder wraps across the remaining width and
            // runs to the viewport's bottom without eliding.
            const QRect area(left, caret.top(), std::max(0, width() - left), height() - caret.top());
            painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_editor->placeholderText());
        }
    }

private:
    // A plain-text editor paints its text on its viewport, so the overlay must sit there; a line
    // edit paints on itself.
    static QWidget* textSurface(QWidget* field)
    {
        if (auto* editor = qobject_cast<QPlainTextEdit*>(field)) {
            return editor->viewport();
        }
        return field;
    }

    QLineEdit* m_line;
    QPlainTextEdit* m_editor;
};

} // namespace

// Every field gets the ink; only line edits and plain-text editors get an overlay, owned as a
// child. The field as connection context ends the reapplying with the field.
void useBrandInk(QWidget* field)
{
    if (qobject_cast<QLineEdit*>(field) != nullptr || qobject_cast<QPlainTextEdit*>(field) != nullptr) {
        new PlaceholderOverlay(field);
    }
    applyBrandInk(field);
    QObject::connect(&Appearance::shared(), &Appearance::changed, field, [field] { applyBrandInk(field); });
}

void paintBrandInputSurface(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BrandPalette::current().paper);
    painter.drawPath(BrandShapes::continuousRect(rect, fieldRadius));
    painter.restore();
}

void paintBrandInputBorder(QPainter& painter, const QRectF& rect, bool focused)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    // Focus doubles the stroke from 1 to 2 and switches to the focus-ring colour; the path is
    // built from that width as well as the rect and radius.
    const double width = focused ? 2.0 : 1.0;
    painter.setPen(QPen(focused ? palette.focusRing : palette.controlEdge, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(BrandShapes::strokeInside(rect, fieldRadius, width));
    painter.restore();
}

// Surface first, border over it; used where the field's inside is a separate child, as in
// BrandTextEditor.
void paintBrandInputFrame(QPainter& painter, const QRectF& rect, bool focused)
{
    paintBrandInputSurface(painter, rect);
    paintBrandInputBorder(painter, rect, focused);
}

BrandTextFieldStyle* BrandTextFieldStyle::apply(QLineEdit* field)
{
    return new BrandTextFieldStyle(field);
}

// A child of the field, so it is deleted with it; apply() hands back the pointer but the field
// owns it.
BrandTextFieldStyle::BrandTextFieldStyle(QLineEdit* field) : QObject(field), m_field(field)
{
    field->setFrame(false);
    // 10 pixels each side horizontally and 7 vertically, plus the line edit's own 2 pixels.
    field->setTextMargins(
        fieldPaddingX - lineEditInnerMargin, fieldPaddingY, fieldPaddingX - lineEditInnerMargin, fieldPaddingY);
    field->setMinimumHeight(fieldMinimumHeight);
    // The platform focus ring is off because the border's weight and colour show focus.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    makeTransparent(field);
    useBrandInk(field);
    // The field may already hold focus when it is styled.
    m_focused = field->hasFocus();
    field->installEventFilter(this);
    connect(&Appearance::shared(), &Appearance::changed, field, qOverload<>(&QWidget::update));
}

void BrandTextFieldStyle::nameByPlaceholder()
{
    // A field that nobody captioned is read by what it asks for, as its
    // placeholder says; a caption (labelField, or a QLabel buddy) names it instead.
    if (!m_field->accessibleName().isEmpty() || m_field->placeholderText().isEmpty()) {
        return;
    }
    if (QWidget* parent = m_field->parentWidget()) {
        // Only the field's siblings are searched for a QLabel whose buddy it is.
        for (QObject* child : parent->children()) {
            auto* label = qobject_cast<QLabel*>(child);
            if (label != nullptr && label->buddy() == m_field) {
                return;
            }
        }
    }
    m_field->setAccessibleName(m_field->placeholderText());
}

bool BrandTextFieldStyle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field) {
        return false;
    }
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        m_focused = event->type() == QEvent::FocusIn;
        m_field->update();
        return false;
    case QEvent::Show:
        nameByPlaceholder();
        return false;
    case QEvent::Paint: {
        // Surface under the field's own drawing, border over it.
        {
            // The first painter ends with this scope, before the line edit paints: a widget can
            // only have one active painter at a time.
            QPainter painter(m_field);
            paintBrandInputSurface(painter, m_field->rect());
        }
        // Reaches the line edit's own handler through QObject, where event() is public, so its
        // text and caret are drawn between surface and border; returning true keeps Qt from
        // delivering the paint event again.
        static_cast<QObject*>(m_field.data())->event(event);
        QPainter painter(m_field);
        paintBrandInputBorder(painter, m_field->rect(), m_focused);
        return true;
    }
    default:
        return false;
    }
}

// The editor sits 10 pixels inside this widget, which paints the frame in that margin.
BrandTextEditor::BrandTextEditor(QWidget* parent) : QWidget(parent), m_editor(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(editorPadding, editorPadding, editorPadding, editorPadding);
    layout->addWidget(m_editor);
    m_editor->setFrameShape(QFrame::NoFrame);
    makeTransparent(m_editor);
    makeTransparent(m_editor->viewport());
    useBrandInk(m_editor);
    BrandScrollBarStyle::apply(m_editor);
    // Zero document margin leaves the layout's padding as the only inset.
    m_editor->document()->setDocumentMargin(0);
    m_editor->installEventFilter(this);
    // Focusing the wrapper focuses the editor.
    setFocusProxy(m_editor);
    setMinimumHeight(editorMinimumHeight);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &BrandTextEditor::textChanged);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QString BrandTextEditor::text() const
{
    return m_editor->toPlainText();
}

void BrandTextEditor::setText(const QString& text)
{
    // Equal text is not set again, so the document is not reset and textChanged is not emitted for
    // nothing.
    if (text != this->text()) {
        m_editor->setPlainText(text);
    }
}

QSize BrandTextEditor::sizeHint() const
{
    return QSize(240, editorMinimumHeight);
}

QSize BrandTextEditor::minimumSizeHint() const
{
    // 2·10 + 20 = 40 wide: the padding on both sides plus a little room for text.
    return QSize(2 * editorPadding + 20, editorMinimumHeight);
}

void BrandTextEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBrandInputFrame(painter, rect(), m_focused);
}

bool BrandTextEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Focus is tracked from the inner editor, since the wrapper never holds focus itself, and the
    // frame repaints for the border's weight.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    // Events still reach the editor normally.
    return QWidget::eventFilter(watched, event);
}

} // namespace kestravin
