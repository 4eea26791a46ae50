#pragma once

#include "app/platform/DesktopSession.h"

#include <QByteArray>

#include <optional>

namespace kestravin {

// The Qt platform the application asks for before it makes its QApplication.
// The person's QT_QPA_PLATFORM always wins. With an X display (XWayland on a
// Wayland session) it is `xcb`: the panels keep X11's keep-above and pager
// activation, which GNOME honours above native windows too; Qt 6 would
// otherwise take `wayland` whenever its plugin is installed. Without an X
// display but with a Wayland one, or on a Wayland session, it is `wayland`.
// Nothing otherwise: Qt says itself that it found no display.
std::optional<QByteArray> chooseQtPlatform(const DesktopSession& session);

} // namespace kestravin
