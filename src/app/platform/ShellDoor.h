#pragma once

#include <QString>

namespace kestravin {

// Kestravin's own door into the desktop's shell, where the desktop offers no
// common way to see and hide other apps' windows under Wayland: an extension
// of GNOME Shell, a script of KWin. The settings' permission page and the
// wizard say through it what the app blocker can do there, and the person
// turns it on. Everything runs on the GUI thread.
class ShellDoor {
public:
    enum class Kind {
        // No door: an X11 session, a wlroots compositor, anything else.
        none,
        gnomeExtension,
        kwinScript,
    };
    enum class State {
        // The shell runs it: every app in front is seen and can be hidden.
        open,
        // Turned on; the shell runs it from the next login.
        openFromNextLogin,
        // The shell has it, turned off.
        shut,
        // The shell has no copy of it (GNOME), or refused it (KWin).
        absent,
        // The shell could not run it (`error` says why).
        failed,
    };
    struct Status {
        Kind kind = Kind::none;
        // The desktop as people call it ("GNOME", "KDE Plasma").
        QString desktop;
        State state = State::absent;
        QString error;
    };

    virtual ~ShellDoor() = default;

    virtual Status status() = 0;
    // Turns the door on (GNOME's extension, when the person agrees) and
    // returns the status after.
    virtual Status open() = 0;

    // The composition root's.
    static ShellDoor& shared();
};

} // namespace kestravin
