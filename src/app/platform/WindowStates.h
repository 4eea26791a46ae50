#pragma once

#include <QtCore/qnamespace.h>

class QWindow;

namespace kestravin {

// What the covering panels ask of the window manager for this application's
// own top-level windows, beyond Qt's window flags: staying above other windows
// (full-screen ones included) on every virtual desktop and being brought to the front
// as a pager would. Each request answers whether it could be sent.
class WindowStates {
public:
    virtual ~WindowStates() = default;

    // Above the others and on every virtual desktop.
    virtual bool keepAboveOnEveryVirtualDesktop(QWindow* window) = 0;
    // Brought to the front with the focus, also where the window manager
    // refuses an application's own request.
    virtual bool requestActivation(QWindow* window) = 0;
    // As `requestActivation`, for a window whose owner keeps the states it
    // is meant to be in (a panel over the whole output): where windows come
    // to the front by being mapped anew, it is mapped in `states`, not in the
    // states the window manager reported last, which between a request and
    // its answer may be none.
    virtual bool requestActivationIn(QWindow* window, Qt::WindowStates states)
    {
        static_cast<void>(states);
        return requestActivation(window);
    }
    virtual bool setAbove(QWindow* window, bool above) = 0;
    // Stacked directly above the client window `sibling`.
    virtual bool restackAbove(QWindow* window, unsigned int sibling) = 0;
    // Whether translucent windows show what lies below them.
    virtual bool compositingManagerRunning() = 0;
    // True where a window can be neither kept above another nor placed over
    // it (an application on a Wayland compositor): a covering panel then
    // covers the whole output, and comes to the front by being mapped anew,
    // which `requestActivation` does (a newly mapped window gets the focus;
    // raising one already mapped is refused).
    virtual bool coversWholeOutput() const { return false; }
    // False where no window of this application is kept above others or
    // raised (Qt's wayland platform): a new toplevel is mapped in front with
    // the keyboard instead.
    virtual bool raisesWindows() const;

    // The application's window states: what the shell installed at start-up,
    // or, before that and in tests and tools that install none, requests that
    // do nothing and answer false (translucent windows are drawn as they are
    // off X11).
    static WindowStates& current();
    static void install(WindowStates* states);

    // Installs `states` for as long as it lives and then puts back the ones
    // installed before (a test's own window states end with the test).
    class ScopedInstall {
    public:
        explicit ScopedInstall(WindowStates* states);
        ~ScopedInstall();
        ScopedInstall(const ScopedInstall&) = delete;
        ScopedInstall& operator=(const ScopedInstall&) = delete;

    private:
        WindowStates* m_previous;
    };
};

} // namespace kestravin
