#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kestravin {

// The person's desktop session, read from the environment once at start and
// handed to everything that depends on it: the Qt platform, the choice of the
// front-app backend and the shell's door, the panels' window states, the
// shield's browser windows, the idle time.
//
// Whether it is a Wayland session follows one rule. XDG_SESSION_TYPE, set at
// login for the session the person sits at, decides when it names x11 or
// wayland (in any case); only when it is missing or says something else
// ("tty", "unspecified") does a Wayland display make it Wayland. So
// XDG_SESSION_TYPE=x11 with WAYLAND_DISPLAY set (a compositor nested in an
// X session, sway or weston in a window) is an X11 session: the apps the
// person uses are the X server's, and the nested compositor is one of them.
struct DesktopSession {
    enum class Shell {
        // GNOME Shell: Kestravin's extension under Wayland, Mutter's idle
        // monitor.
        Gnome,
        // KDE Plasma (KWin): Kestravin's KWin script under Wayland.
        Plasma,
        // sway: lists and activates windows but has no minimised state.
        Sway,
        // Anything else, or nothing said.
        Other,
    };
    bool wayland = false;
    // Named from XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE"...) or sway's
    // socket, whatever the session type.
    Shell shell = Shell::Other;
    // The desktop's name for people ("GNOME", "KDE Plasma", "sway"...).
    QString name;
    // $DISPLAY and $WAYLAND_DISPLAY as found.
    QString xDisplay;
    QString waylandDisplay;
    // The Qt platform the person asked for ($QT_QPA_PLATFORM), if any.
    QString requestedQtPlatform;
    // Whether the compositor or window manager honours a request to minimise
    // another app's window.
    bool minimizes = true;

    bool hasXDisplay() const { return !xDisplay.isEmpty(); }
    bool hasWaylandDisplay() const { return !waylandDisplay.isEmpty(); }

    static DesktopSession detect(const QProcessEnvironment& environment);
};

} // namespace kestravin
