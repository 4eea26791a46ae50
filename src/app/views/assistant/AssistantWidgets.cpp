/*
 * Shared colouring and small widgets for the assistant window's scenes. `setTone` only tags a
 * widget with a dynamic property holding its `Tone`; `applyTones` later walks every descendant of
 * a root, turns each tag into a colour for the root's scheme and writes it into the palette. Tones
 * must therefore be set before `applyTones` runs, and it has to run again whenever the scheme
 * changes. `spokenLine` attaches a pacing object to a label that delays its accessible-name
 * changes. `retire` and `centred` take widgets out of layouts and place them in rows.
 */
#include "app/views/assistant/AssistantWidgets.h"

#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandMotionIcon.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace kestravin::AssistantWidgets {

QColor inkColor(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? QColor(0xFA, 0xF7, 0xF1) : QColor(0x2C, 0x29, 0x25);
}

QColor mutedColor(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? QColor(0xBD, 0xB6, 0xAC) : QColor(0x71, 0x6B, 0x63);
}

QColor accentTextColor(ColorScheme scheme)
{
    // The accent itself is too pale to read as text on the light paper; there
    // the words take a deeper gold of the same hue.
    return scheme == ColorScheme::Dark ? BrandTokens::accent()
                                       : BrandTokens::mix(BrandTokens::accent(), inkColor(scheme), 0.6);
}

void setTone(QWidget* widget, Tone tone)
{
    widget->setProperty(toneProperty, static_cast<int>(tone));
}

void applyTones(QWidget* root)
{
    const ColorScheme scheme = BrandPalette::schemeOf(root);
    // `findChildren` searches recursively, so nested widgets are coloured too; the root itself is
    // not among them, and a tone set on the root is never applied.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        const QVariant tone = widget->property(toneProperty);
        if (!tone.isValid()) {
            continue;
        }
        // Ink is the fallback, so any tone value other than muted or accent reads as ink.
        QColor color = inkColor(scheme);
        if (tone.toInt() == static_cast<int>(Tone::muted)) {
            color = mutedColor(scheme);
        } else if (tone.toInt() == static_cast<int>(Tone::accent)) {
            color = accentTextColor(scheme);
        }
        QPalette palette = widget->palette();
        // Only `WindowText` is compared, though `Text` is written too. A repeat call for the same
        // scheme therefore skips `setPalette` on every widget already coloured.
        if (palette.color(QPalette::WindowText) != color) {
            palette.setColor(QPalette::WindowText, color);
            palette.setColor(QPalette::Text, color);
            widget->setPalette(palette);
        }
    }
    root->update();
}

QLabel* textLabel(
    const QString& text, int size, QFont::Weight weight, Tone tone, QWidget* parent, BrandFonts::Design design)
{
    QLabel* label = kestravin::plainLabel(text, parent);
    label->setFont(BrandFonts::font(size, weight, design));
    label->setWordWrap(true);
    setTone(label, tone);
    return label;
}

SymbolMark::SymbolMark(QString symbol, int size, bool accent, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_size(size), m_accent(accent)
{
    BrandAccessibility::setDecorative(this);
    // Two pixels larger than the symbol, so the square painted at (1,1) keeps a one-pixel margin
    // all round. For example, size 14 gives a 16×16 widget.
    setFixedSize(size + 2, size + 2);
}

void SymbolMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_accent ? BrandTokens::accent() : mutedColor(BrandPalette::schemeOf(this));
    BrandMotionIcon::paintSymbol(painter, m_symbol, QRectF(1, 1, m_size, m_size), color, {});
}

void NoticeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BrandTokens::sunk(BrandPalette::schemeOf(this)));
    painter.drawPath(BrandShapes::continuousRect(QRectF(rect()), 16));
}

namespace {

class SpokenLine : public QObject {
public:
    static constexpr std::chrono::milliseconds pace { 1000 };

    // Parented to the label, so it is deleted together with it.
    explicit SpokenLine(QLabel* label) : QObject(label), m_label(label)
    {
        m_wait.setSingleShot(true);
        m_wait.setInterval(pace);
        connect(&m_wait, &QTimer::timeout, this, [this] {
            if (m_pending) {
                speak();
            }
        });
    }

    // Equal text does nothing and sends no event. While the wait runs, meaning a name went out
    // less than a second ago, only the visible text changes and the line is marked pending. For
    // example, texts set at 0, 300 and 600 ms send the first at 0 ms and the third at 1000 ms; the
    // second is never sent.
    void setText(const QString& text)
    {
        if (text == m_label->text()) {
            return;
        }
        m_label->setText(text);
        if (m_wait.isActive()) {
            m_pending = true;
        } else {
            speak();
        }
    }

private:
    void speak()
    {
        m_pending = false;
        // A space keeps the name set while the line is empty, so that the
        // label's own text changes never reach the reader unpaced.
        const QString name = m_label->text().isEmpty() ? u" "_s : m_label->text();
        if (m_label->accessibleName() != name) {
            m_label->setAccessibleName(name);
        }
        // The wait restarts after every name actually sent, so two sends are always at least one
        // pace apart.
        m_wait.start();
    }

    QLabel* m_label;
    QTimer m_wait;
    bool m_pending = false;
};

} // namespace

std::function<void(const QString&)> spokenLine(QLabel* label)
{
    // Starts with the placeholder name so that `speak`'s rule holds from the first change.
    label->setAccessibleName(u" "_s);
    auto* line = new SpokenLine(label);
    return [line](const QString& text) { line->setText(text); };
}

void retire(QWidget* widget)
{
    if (widget) {
        widget->hide();
        // The widget is removed from a layout only when its parent has one. `setParent(nullptr)`
        // detaches it at once, so layouts and `findChildren` stop seeing it. `deleteLater` defers
        // the deletion to the event loop.
        if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) {
            parent->layout()->removeWidget(widget);
        }
        widget->setParent(nullptr);
        widget->deleteLater();
    }
}

QWidget* centred(QWidget* widget, QWidget* parent)
{
    // The row has no margins, and the stretch on each side keeps the widget at its own size in the
    // middle.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(widget);
    layout->addStretch();
    return row;
}

} // namespace kestravin::AssistantWidgets
