/*
 * Under Wayland, picks the door whose shell matches the detected session and whose service is
 * served on the bus, then reads its state or opens it. Status and open look the door up again on
 * each call, so when no door fits, the status carries only the desktop's name.
 */
#include "app/platform/linux/DesktopShellDoor.h"

#include "app/platform/linux/DesktopDeps.h"

namespace kestravin {

DesktopShellDoor::DesktopShellDoor(DesktopSession session, QDBusConnection bus, std::vector<Door> doors)
    : m_session(std::move(session)), m_bus(std::move(bus)), m_doors(std::move(doors))
{
}

const DesktopShellDoor::Door* DesktopShellDoor::door() const
{
    if (!m_session.wayland) {
        return nullptr;
    }
    const DesktopDeps deps { m_bus, {}, nullptr };
    for (const Door& door : m_doors) {
        // The first door in the given order that fits wins, and the bus is asked about its service
        // on every lookup rather than once.
        if (m_session.shell == door.shell && deps.serves(door.service)) {
            return &door;
        }
    }
    return nullptr;
}

ShellDoor::Status DesktopShellDoor::status()
{
    Status status;
    status.desktop = m_session.name;
    if (const Door* found = door()) {
        status.kind = found->kind;
        found->read(status);
    }
    return status;
}

ShellDoor::Status DesktopShellDoor::open()
{
    if (const Door* found = door(); found && found->open) {
        found->open();
    }
    return status();
}

} // namespace kestravin
