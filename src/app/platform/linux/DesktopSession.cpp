/*
 * Reads the session type and desktop list from the environment and picks a shell door only on
 * Wayland, where GNOME Shell or KWin is found to own its bus name. Without a bus, the environment
 * alone decides.
 */
#include "app/platform/linux/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

using namespace Qt::StringLiterals;

namespace kestravin {

DesktopSession DesktopSession::detect(const QProcessEnvironment& environment, const QDBusConnection* bus)
{
    DesktopSession session;
    const QString type = environment.value(u"XDG_SESSION_TYPE"_s).toLower();
    // An empty XDG_SESSION_TYPE falls back to WAYLAND_DISPLAY; "x11" with WAYLAND_DISPLAY set
    // still counts as X11.
    session.wayland = type == u"wayland"_s || (type.isEmpty() && !environment.value(u"WAYLAND_DISPLAY"_s).isEmpty());
    const QStringList desktops = environment.value(u"XDG_CURRENT_DESKTOP"_s).split(u':', Qt::SkipEmptyParts);
    // The last entry is the default name: "Unity" alone gives "Unity" and no shell, while
    // "ubuntu:GNOME" is renamed below.
    session.name = desktops.isEmpty() ? QString() : desktops.last();
    const auto served = [bus](const QString& service) {
        // With no bus given, every service counts as served.
        return !bus
            || (bus->isConnected() && bus->interface() && bus->interface()->isServiceRegistered(service).value());
    };
    // The first entry matching GNOME or KDE, in any letter case, decides, and later entries are
    // not looked at.
    for (const QString& desktop : desktops) {
        if (desktop.compare(u"GNOME"_s, Qt::CaseInsensitive) == 0) {
            session.name = u"GNOME"_s;
            if (session.wayland && served(u"org.gnome.Shell"_s)) {
                session.shell = Shell::Gnome;
            }
            break;
        }
        if (desktop.compare(u"KDE"_s, Qt::CaseInsensitive) == 0) {
            session.name = u"KDE Plasma"_s;
            if (session.wayland && served(u"org.kde.KWin"_s)) {
                session.shell = Shell::Plasma;
            }
            break;
        }
    }
    return session;
}

} // namespace kestravin
