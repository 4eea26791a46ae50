#pragma once

#include "app/platform/Clock.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace kestravin {

// The frameless window under the tray item that hosts the popover's view.
// It closes when it loses the focus; a tray click that arrives right after
// such a close (the click that took the focus away) does not reopen it.
// Escape closes it too, as it closes a menu. While open it takes the
// height its content asks for, so a line that wraps or a section that comes
// or goes never leaves the column clipped or a gap below it. Only a column
// taller than the screen's available height is cut to it, and then scrolls.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 360;
    // A tray click this soon after a focus-loss close belongs to that close.
    static constexpr qint64 reopenGuardMs = 400;
    // The popover content's own margin: the note's lines start where the
    // content's do, and the content's top margin spaces the two.
    static constexpr int noteMargin = 22;

    explicit PopoverWindow(Clock& clock = Clock::system(), QWidget* parent = nullptr);

    // The view shown inside; the window takes it over and drops the old one.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // The tray item's action: closes an open popover, otherwise opens it at
    // `anchor` (the cursor when null).
    void toggle(QPoint anchor);
    void showAt(QPoint anchor);

    // Without any tray to open it from: the same content in an ordinary
    // window with the desktop's frame, centred on the screen. It stays when
    // it loses the focus. `note`, when not empty, stands above the content.
    void showAsWindow(const QString& note = QString());
    bool isStandalone() const { return m_standalone; }
    QLabel* note() const { return m_note; }
    // Holds the content; its bar shows only while the column is taller than
    // the screen allows.
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sizes the window to its content and places it for the last anchor.
    void fitToContent();
    int noteHeight() const;
    // The height the content asks for in the popover's width.
    int columnHeight() const;
    QRect contentRect() const;

    Clock& m_clock;
    QPointer<QWidget> m_content;
    QLabel* m_note = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_standalone = false;
    QDateTime m_closedByFocusLossAt;
    QPoint m_anchor;
};

} // namespace kestravin
