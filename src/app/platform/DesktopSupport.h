#pragma once

#include "app/platform/FrontAppSource.h"
#include "app/platform/ShellDoor.h"

#include <QString>
#include <QStringList>

namespace kestravin {

// What the session's desktop lets the app blocker and the goal apps' time do,
// as the desktop choice found it at start-up: which backend tells the front
// app, which apps it sees, whether blocked apps can be hidden or only covered.
// The log, the settings' permission page and the account page say from it
// what is missing.
struct DesktopSupport {
    // The serving backend's name for the log ("X11", "wlroots", "X11 +
    // AT-SPI", "GNOME Shell extension"), or empty when nothing tells the
    // front app. Nothing but the log reads it.
    QString backend;
    FrontAppSource::Reaches reach;
    // What the backends behind the shell's door reach: what is seen while the
    // door is shut. The same as `reach` where there is no door or it was shut
    // at the choice.
    FrontAppSource::Reaches reachWithoutDoor;
    // Blocked apps are hidden; otherwise the panel covers them alone.
    bool hides = false;
    // The panels cover the whole output instead of sitting above the app.
    bool coversWholeOutput = false;
    bool waylandSession = false;
    // Why the other backends could not serve, for the log.
    QStringList unavailable;
    // Kestravin's own door into the desktop's shell, where there is one, open
    // or not: the backend while open.
    ShellDoor::Kind door = ShellDoor::Kind::none;

    bool seesFrontApp() const { return !backend.isEmpty(); }

    // What the composition root installed; before that, and in tests that
    // install nothing, an X11 session where everything works.
    static const DesktopSupport& current();
    static void install(const DesktopSupport& support);

    // Installs a support for as long as it lives, then the one before.
    class ScopedInstall;
};

// A test's own desktop support ends with the test: the next test of the same
// program sees what was installed before.
class DesktopSupport::ScopedInstall {
public:
    explicit ScopedInstall(const DesktopSupport& support);
    ~ScopedInstall();
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    DesktopSupport m_previous;
};

} // namespace kestravin
