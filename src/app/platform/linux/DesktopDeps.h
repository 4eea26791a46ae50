#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

#include <functional>
#include <memory>

namespace kestravin {

class X11Workspace;

// What the Linux backends need beyond the session when they probe it.
struct DesktopDeps {
    QDBusConnection bus;
    // This application's desktop-file ID: its own windows are never hidden.
    QString ownDesktopId;
    // The application's one X11 workspace (XWayland's on a Wayland session),
    // shared with the shield's browser windows; made on the first call, so
    // that a desktop served otherwise opens no X connection for it.
    std::function<std::shared_ptr<X11Workspace>()> x11;

    // Whether `service` has an owner on the session bus.
    bool serves(const QString& service) const
    {
        return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
    }
};

} // namespace kestravin
