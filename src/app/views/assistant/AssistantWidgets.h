#pragma once

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandFonts.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace kestravin {

// The small pieces the assistant window's scenes share: its coloured texts,
// the symbol beside a line, the gate's notice card and the lines read out
// while the person types.
namespace AssistantWidgets {

// How a text of the window is coloured; applied again when the scheme changes.
enum class Tone { ink, muted, accent };
inline constexpr const char* toneProperty = "kestravinAssistantTone";

QColor inkColor(ColorScheme scheme);
QColor mutedColor(ColorScheme scheme);
// Text in the accent's colour (the allowed answer's eyebrow).
QColor accentTextColor(ColorScheme scheme);
void setTone(QWidget* widget, Tone tone);
// Colours every toned text under `root` for its current scheme.
void applyTones(QWidget* root);

// Every text from outside (the assistant's answer, the account's message) is
// shown as plain text.
QLabel* textLabel(const QString& text, int size, QFont::Weight weight, Tone tone, QWidget* parent,
    BrandFonts::Design design = BrandFonts::Design::Default);

// A symbol beside a text, for the hint and the link's problem.
class SymbolMark : public QWidget {
public:
    SymbolMark(QString symbol, int size, bool accent, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    int m_size;
    bool m_accent;
};

// The notice card of the gate: a rounded rectangle on the sunk surface.
class NoticeCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A line that changes while the person types (the link's problem, the reply's
// length warning). Readers on this desktop have no way to watch an element for
// changes, so the line tells them: its accessible name follows its text and
// each change sends one name-change event, at most one a second, the last text
// always delivered once the second is over. Returns the setter of the line.
std::function<void(const QString&)> spokenLine(QLabel* label);

// Takes a widget out of its layout and deletes it once the event that may be
// running inside it (a click on it) has ended.
void retire(QWidget* widget);

// The widget in the middle of a row of its own.
QWidget* centred(QWidget* widget, QWidget* parent);

} // namespace AssistantWidgets

} // namespace kestravin
