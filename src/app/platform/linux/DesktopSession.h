#pragma once

#include <QProcessEnvironment>
#include <QString>

class QDBusConnection;

namespace kestravin {

// Which desktop the person runs, as far as Kestravin's own doors into it go.
struct DesktopSession {
    enum class Shell {
        // GNOME Shell under Wayland: Kestravin's extension.
        Gnome,
        // KDE Plasma (KWin) under Wayland: Kestravin's KWin script.
        Plasma,
        // An X11 session, a wlroots compositor or anything else.
        Other,
    };
    Shell shell = Shell::Other;
    bool wayland = false;
    // The desktop's name for people ("GNOME", "KDE Plasma", "sway"...).
    QString name;

    // From XDG_SESSION_TYPE / WAYLAND_DISPLAY and XDG_CURRENT_DESKTOP
    // ("ubuntu:GNOME", "KDE"...); the shell counts only where its D-Bus
    // service is on `bus`, when a bus is given.
    static DesktopSession detect(const QProcessEnvironment& environment, const QDBusConnection* bus = nullptr);
};

} // namespace kestravin
