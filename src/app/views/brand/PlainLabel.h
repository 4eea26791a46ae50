#pragma once

#include <QString>

class QFontMetricsF;
class QLabel;
class QWidget;

namespace kestravin {

// Every label of the views is made here. Its text is always shown as it
// stands, never read as markup: many texts come from outside (the password
// prompt's error output, the server's and the browser extension's messages,
// host and app names), and a label left to guess would render their tags.
// A wrapped label's paragraphs never end on one word alone where the last two
// fit a line together (see balancedText).
QLabel* plainLabel(const QString& text = QString(), QWidget* parent = nullptr);

// Gives a label made elsewhere the wrapping of plainLabel's, and tells
// whether a label draws it so (a selectable label draws through its own text
// control, which wraps as it will).
void balanceWrappedLines(QLabel* label);
bool balancesWrappedLines(const QLabel* label);

// `text` as it is drawn wrapped at `width`: in each paragraph that takes more
// than one line, its last two words are bound by a no-break space when they
// fit a line together, so the paragraph never ends on an orphaned word. The
// lines before it are untouched and no paragraph takes a line more.
QString balancedText(const QString& text, const QFontMetricsF& metrics, double width);

} // namespace kestravin
