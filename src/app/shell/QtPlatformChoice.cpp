/*
 * Picks the Qt platform plugin for the detected session: none when one is already requested, xcb
 * before wayland, otherwise none.
 */
#include "app/shell/QtPlatformChoice.h"

namespace kestravin {

std::optional<QByteArray> chooseQtPlatform(const DesktopSession& session)
{
    if (!session.requestedQtPlatform.isEmpty()) {
        return std::nullopt;
    }
    if (session.hasXDisplay()) {
        return QByteArray("xcb");
    }
    if (session.hasWaylandDisplay() || session.wayland) {
        return QByteArray("wayland");
    }
    return std::nullopt;
}

} // namespace kestravin
