/*
 * Window-state requests for a Wayland session: requests that Wayland cannot make are forwarded to
 * the optional X11 implementation m_x11, or answer false without one, and activation works by
 * unmapping and mapping the window again.
 */
#include "app/platform/linux/WaylandWindowStates.h"

#include <QWindow>

namespace kestravin {

bool WaylandWindowStates::keepAboveOnEveryVirtualDesktop(QWindow* window)
{
    return m_x11 && m_x11->keepAboveOnEveryVirtualDesktop(window);
}

bool WaylandWindowStates::requestActivation(QWindow* window)
{
    return window && requestActivationIn(window, window->windowStates());
}

bool WaylandWindowStates::requestActivationIn(QWindow* window, Qt::WindowStates states)
{
    // A hidden window is left hidden, since remapping would show it.
    if (!window || !window->isVisible()) {
        return false;
    }
    // Hiding and showing again makes a new toplevel; the states are set before it is shown so the
    // new mapping starts with them.
    window->hide();
    window->setWindowStates(states);
    window->setVisible(true);
    window->requestActivate();
    if (m_x11) {
        m_x11->keepAboveOnEveryVirtualDesktop(window);
        m_x11->requestActivation(window);
    }
    return true;
}

bool WaylandWindowStates::setAbove(QWindow* window, bool above)
{
    return m_x11 && m_x11->setAbove(window, above);
}

bool WaylandWindowStates::restackAbove(QWindow*, unsigned int)
{
    return false;
}

bool WaylandWindowStates::compositingManagerRunning()
{
    // With no X11 side, composition is assumed.
    return m_x11 ? m_x11->compositingManagerRunning() : true;
}

bool WaylandWindowStates::coversWholeOutput() const
{
    return true;
}

} // namespace kestravin
