#pragma once

#include "app/platform/DesktopSession.h"
#include "app/platform/ShellDoor.h"

#include <QDBusConnection>

#include <functional>
#include <vector>

namespace kestravin {

// The session's door under Wayland, from the doors the application was built
// with (GNOME Shell's extension, the KWin script), none elsewhere.
class DesktopShellDoor final : public ShellDoor {
public:
    // One shell's door, as its backend reads and opens it.
    struct Door {
        Kind kind = Kind::none;
        // The shell it belongs to, and that shell's name on the session bus.
        DesktopSession::Shell shell = DesktopSession::Shell::Other;
        QString service;
        // Fills in `state` and `error`.
        std::function<void(Status&)> read;
        // Turns it on, where the shell lets the application do so.
        std::function<void()> open;
    };

    DesktopShellDoor(DesktopSession session, QDBusConnection bus, std::vector<Door> doors);

    Status status() override;
    Status open() override;

private:
    // The door this session has, where its shell is on the bus now.
    const Door* door() const;

    DesktopSession m_session;
    QDBusConnection m_bus;
    std::vector<Door> m_doors;
};

} // namespace kestravin
