#pragma once

#include "app/platform/DesktopSession.h"
#include "app/platform/ShellDoor.h"

#include <QDBusConnection>

namespace kestravin {

// The session's door: GNOME Shell's extension (GnomeShellExtension) or the
// KWin script (KWinScriptClient) under Wayland, none elsewhere.
class DesktopShellDoor final : public ShellDoor {
public:
    // `bundledExtensionRoot`: both forms of the GNOME extension when running
    // from the portable bundle; empty for the Debian package.
    DesktopShellDoor(DesktopSession session, QDBusConnection bus, QString bundledExtensionRoot);

    Status status() override;
    Status open() override;

private:
    // The door this session has, where its shell is on the bus now.
    Kind kind() const;

    DesktopSession m_session;
    QDBusConnection m_bus;
    QString m_bundledRoot;
};

} // namespace kestravin
