// The session as read from the environment: one rule for "is this Wayland",
// whatever the case of XDG_SESSION_TYPE and whichever displays are named, and
// the desktop's shell by name.
#include "app/platform/DesktopSession.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Splits each entry at its first '=' and hands back the environment itself, so each case calls
// detect on it directly.
QProcessEnvironment environmentOf(const QStringList& variables)
{
    QProcessEnvironment environment;
    for (const QString& variable : variables) {
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    return environment;
}

// XDG_SESSION_TYPE decides whenever it says x11 or wayland, in any case. For example, "x11" with
// WAYLAND_DISPLAY=wayland-1 is not Wayland. WAYLAND_DISPLAY counts only where the type is missing
// or something else, so "tty" with a Wayland display is Wayland. DISPLAY alone never makes it
// Wayland.
TEST(DesktopSessionTest, TheLoginSessionTypeDecidesAndADisplayOnlyWhereItSaysNothing)
{
    struct Case {
        const char* shape;
        QStringList variables;
        bool wayland;
    };
    const Case cases[] = {
        { "x11", { u"XDG_SESSION_TYPE=x11"_s, u"DISPLAY=:0"_s }, false },
        { "wayland with XWayland", { u"XDG_SESSION_TYPE=wayland"_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"DISPLAY=:0"_s },
            true },
        { "capitalised type", { u"XDG_SESSION_TYPE=Wayland"_s }, true },
        { "a compositor nested in an X session",
            { u"XDG_SESSION_TYPE=x11"_s, u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-1"_s }, false },
        { "no type, a Wayland display", { u"WAYLAND_DISPLAY=wayland-0"_s, u"DISPLAY=:0"_s }, true },
        { "a tty type, a Wayland display", { u"XDG_SESSION_TYPE=tty"_s, u"WAYLAND_DISPLAY=wayland-0"_s }, true },
        { "no type, an X display", { u"DISPLAY=:0"_s }, false },
        { "nothing at all", {}, false },
    };
    for (const Case& c : cases) {
        const DesktopSession session = DesktopSession::detect(environmentOf(c.variables));
        EXPECT_EQ(session.wayland, c.wayland) << c.shape;
    }
}

// XDG_CURRENT_DESKTOP may be a colon list such as "ubuntu:GNOME", still named GNOME. SWAYSOCK
// alone is enough to make sway. An unknown desktop keeps its own name as Other, and no variables
// give an empty name. In these cases only sway has minimizes set to false.
TEST(DesktopSessionTest, NamesTheShellAndWhetherItMinimises)
{
    struct Case {
        QStringList variables;
        DesktopSession::Shell shell;
        QString name;
        bool minimizes;
    };
    const Case cases[] = {
        { { u"XDG_CURRENT_DESKTOP=GNOME"_s }, DesktopSession::Shell::Gnome, u"GNOME"_s, true },
        { { u"XDG_CURRENT_DESKTOP=ubuntu:GNOME"_s }, DesktopSession::Shell::Gnome, u"GNOME"_s, true },
        { { u"XDG_CURRENT_DESKTOP=KDE"_s }, DesktopSession::Shell::Plasma, u"KDE Plasma"_s, true },
        { { u"XDG_CURRENT_DESKTOP=sway"_s }, DesktopSession::Shell::Sway, u"sway"_s, false },
        { { u"SWAYSOCK=/run/user/1000/sway-ipc.sock"_s }, DesktopSession::Shell::Sway, u"sway"_s, false },
        { { u"XDG_CURRENT_DESKTOP=Hyprland"_s }, DesktopSession::Shell::Other, u"Hyprland"_s, true },
        { {}, DesktopSession::Shell::Other, QString(), true },
    };
    for (const Case& c : cases) {
        const DesktopSession session = DesktopSession::detect(environmentOf(c.variables));
        // The cases carry no label, so the joined variables name a failing case.
        const std::string shape = c.variables.join(u' ').toStdString();
        EXPECT_EQ(session.shell, c.shell) << shape;
        EXPECT_EQ(session.name, c.name) << shape;
        EXPECT_EQ(session.minimizes, c.minimizes) << shape;
    }
}

} // namespace
} // namespace kestravin
