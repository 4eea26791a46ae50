/*
 * Builds the session from environment variables in one pass. The display variables and the
 * requested Qt platform are copied as found, XDG_SESSION_TYPE decides Wayland, and
 * XDG_CURRENT_DESKTOP's colon-separated list picks the shell and its name. SWAYSOCK is a last hint
 * for sway.
 */
#include "app/platform/DesktopSession.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace kestravin {

DesktopSession DesktopSession::detect(const QProcessEnvironment& environment)
{
    DesktopSession session;
    session.xDisplay = environment.value(u"DISPLAY"_s);
    session.waylandDisplay = environment.value(u"WAYLAND_DISPLAY"_s);
    session.requestedQtPlatform = environment.value(u"QT_QPA_PLATFORM"_s);
    const QString type = environment.value(u"XDG_SESSION_TYPE"_s).toLower();
    // Lowercasing lets "X11" or "Wayland" decide too. For example, "tty" with
    // WAYLAND_DISPLAY=wayland-0 gives true, while "x11" gives false whatever the display says.
    session.wayland = type == u"wayland"_s || (type != u"x11"_s && session.hasWaylandDisplay());

    const QStringList desktops = environment.value(u"XDG_CURRENT_DESKTOP"_s).split(u':', Qt::SkipEmptyParts);
    // The last entry stays the name unless a GNOME or KDE entry matches below; a sway match keeps
    // it.
    session.name = desktops.isEmpty() ? QString() : desktops.last();
    for (const QString& desktop : desktops) {
        if (desktop.compare(u"GNOME"_s, Qt::CaseInsensitive) == 0) {
            session.shell = Shell::Gnome;
            session.name = u"GNOME"_s;
            break;
        }
        if (desktop.compare(u"KDE"_s, Qt::CaseInsensitive) == 0) {
            session.shell = Shell::Plasma;
            session.name = u"KDE Plasma"_s;
            break;
        }
        if (desktop.contains(u"sway"_s, Qt::CaseInsensitive)) {
            session.shell = Shell::Sway;
            break;
        }
    }
    // The socket is checked only when no entry matched, and it names the session only where
    // XDG_CURRENT_DESKTOP gave nothing.
    if (session.shell == Shell::Other && !environment.value(u"SWAYSOCK"_s).isEmpty()) {
        session.shell = Shell::Sway;
        if (session.name.isEmpty()) {
            session.name = u"sway"_s;
        }
    }
    // Only sway is marked as unable to minimise.
    session.minimizes = session.shell != Shell::Sway;
    return session;
}

} // namespace kestravin
