#pragma once

#include "app/platform/linux/ShellWindowWorkspace.h"
#include "app/platform/linux/kde/KWinScriptClient.h"

namespace kestravin {

struct DesktopCandidate;
struct DesktopDeps;
struct DesktopSession;

// The workspace of a KDE Plasma session under Wayland, told by Kestravin's
// KWin script: every app in front, native or XWayland, and minimizing it by a
// script run once. The script is loaded on construction and unloaded when the
// application quits.
class KWinScriptWorkspace final : public ShellWindowWorkspace {
    Q_OBJECT
public:
    KWinScriptWorkspace(QDBusConnection bus, DesktopEntryIndex entries, QString ownIdentity, QString scriptDir = {},
        QObject* parent = nullptr);
    ~KWinScriptWorkspace() override;

    // The door of KWin under Wayland, open or shut, where KWin is on the
    // session bus.
    static DesktopCandidate probe(const DesktopSession& session, const DesktopDeps& deps);

    bool isAvailable() const override;
    QString unavailableReason() const override;

protected:
    void minimizeWindow(const QString& window) override;
    void activateWindow(const QString& window) override;

private:
    KWinScriptClient m_kwin;
    QString m_error;
};

} // namespace kestravin
