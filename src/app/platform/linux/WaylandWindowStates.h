#pragma once

#include "app/platform/WindowStates.h"

namespace kestravin {

// The window states of an application on Qt's wayland platform: xdg-shell has
// no "above" and no placing of a window over another's, so those requests
// answer false, and a panel comes to the front by being unmapped and mapped
// again (compositors give a new toplevel the focus; GNOME, KWin and sway
// refuse to raise one already mapped). Wayland compositors always composite.
// On XWayland (Qt's xcb platform in a Wayland session) the X11 requests of
// `x11` are made too: GNOME keeps such a window above native ones, sway does
// not, and both focus a window mapped anew.
class WaylandWindowStates final : public WindowStates {
public:
    explicit WaylandWindowStates(WindowStates* x11 = nullptr) : m_x11(x11) { }

    bool keepAboveOnEveryVirtualDesktop(QWindow* window) override;
    bool requestActivation(QWindow* window) override;
    bool requestActivationIn(QWindow* window, Qt::WindowStates states) override;
    bool setAbove(QWindow* window, bool above) override;
    bool restackAbove(QWindow* window, unsigned int sibling) override;
    bool compositingManagerRunning() override;
    bool coversWholeOutput() const override;

private:
    WindowStates* m_x11;
};

} // namespace kestravin
