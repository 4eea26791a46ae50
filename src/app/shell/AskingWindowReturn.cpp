/*
 * Keeps track of the application's last focused top-level window of plain Qt::Window type, and can
 * later bring that window back to the front. The constructor records the window focused now and
 * then follows every focus change; bringBack reads the remembered window.
 */
#include "app/shell/AskingWindowReturn.h"

#include "app/platform/WindowStates.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace kestravin {

AskingWindowReturn::AskingWindowReturn(WindowStates& states, QObject* parent) : QObject(parent), m_states(states)
{
    remember(QGuiApplication::focusWindow());
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AskingWindowReturn::remember);
}

void AskingWindowReturn::remember(QWindow* focused)
{
    // A null focus (the focus left the application) keeps the window already remembered.
    if (!focused) {
        return;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Dialogs, tools and popups fail the Qt::Window test, so they never replace the remembered
        // window.
        if (top->windowHandle() == focused && top->windowType() == Qt::Window) {
            m_window = top;
        }
    }
}

void AskingWindowReturn::bringBack()
{
    QWidget* window = m_window;
    // The QPointer is null once the widget is destroyed; a hidden window is not reshown.
    if (!window || !window->isVisible()) {
        return;
    }
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
    // The focus went to another program's dialog: an application's own
    // request may be refused, a pager's is honoured.
    m_states.requestActivation(window->windowHandle());
}

} // namespace kestravin
