#pragma once

#include "app/platform/linux/ShellWindowWorkspace.h"
#include "app/platform/linux/gnome/GnomeShellWindows.h"

namespace kestravin {

struct DesktopCandidate;
struct DesktopDeps;
struct DesktopSession;

// The workspace of a GNOME Shell session under Wayland, told by Kestravin's
// own extension: every app in front, native or XWayland, and minimizing it.
// Unavailable while the shell does not run the extension (not installed, not
// enabled, or enabled since the last login).
class GnomeShellWorkspace final : public ShellWindowWorkspace {
    Q_OBJECT
public:
    GnomeShellWorkspace(QDBusConnection bus, DesktopEntryIndex entries, QString ownIdentity, QObject* parent = nullptr);

    // The door of GNOME Shell under Wayland, open or shut, where the shell is
    // on the session bus.
    static DesktopCandidate probe(const DesktopSession& session, const DesktopDeps& deps);

    bool isAvailable() const override;
    QString unavailableReason() const override;

Q_SIGNALS:
    // The extension started or stopped answering.
    void availabilityChanged(bool available);

protected:
    void minimizeWindow(const QString& window) override;
    void activateWindow(const QString& window) override;

private:
    QDBusConnection m_bus;
    GnomeShellWindows m_windows;
};

} // namespace kestravin
