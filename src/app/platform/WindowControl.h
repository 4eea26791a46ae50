#pragma once

#include "app/platform/RunningApp.h"

#include <QFlags>

namespace kestravin {

// What can be done to another app's windows, and doing it. Backends say per
// app what the desktop lets them do: an X11 window manager hides (iconifies)
// and activates; sway closes and activates but has no minimised state; an app
// seen only on the accessibility bus can be acted on not at all. A request the
// backend cannot honour does nothing.
class WindowControl {
public:
    enum class Action {
        // Take every window of the app off screen, keeping its state.
        Hide = 0x1,
        // Ask every window of the app to close (it may lose unsaved work:
        // the app blocker never asks this by itself).
        Close = 0x2,
        // Bring the app to the front.
        Activate = 0x4,
    };
    Q_DECLARE_FLAGS(Actions, Action)

    virtual ~WindowControl() = default;

    // What this backend can do to `app`'s windows.
    virtual Actions capabilities(const RunningApp& app) const = 0;

    virtual void hide(const RunningApp& app) = 0;
    virtual void unhide(const RunningApp& app) = 0;
    virtual void close(const RunningApp& app) = 0;
    virtual void activate(const RunningApp& app) = 0;
    // Whether every window of `app` is off screen (false where hiding is not
    // possible).
    virtual bool isHidden(const RunningApp& app) const = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WindowControl::Actions)

} // namespace kestravin
