// The real backends' probes where they cannot serve (with every desktop
// backend in the build).
#include "app/platform/DesktopChoice.h"
#include "app/platform/linux/DesktopDeps.h"
#include "app/platform/linux/gnome/GnomeShellWorkspace.h"
#include "app/platform/linux/kde/KWinScriptWorkspace.h"
#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"
#include "app/platform/linux/x11/X11Workspace.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Builds an environment from "NAME=value" strings, splitting at the first '=' only, so "A=b=c"
// gives A the value "b=c". It then detects the session from that environment alone, so the test
// does not depend on the variables of the process running it.
DesktopSession sessionOf(const QStringList& variables)
{
    QProcessEnvironment environment;
    for (const QString& variable : variables) {
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    return DesktopSession::detect(environment);
}

// The real backends where they cannot serve: off their desktop they stay
// out of the log; on it they say why.
TEST(DesktopChoiceTest, RealBackendsSayWhyTheyCannotServe)
{
    // An X11 workspace with an empty desktop-entry index and the display name ":4242". The last
    // case expects its probe to hand out no workspace and to give a reason.
    auto x11 = std::make_shared<X11Workspace>(
        DesktopEntryIndex(QStringList()), X11Workspace::Options { u":4242"_s, {}, false });
    // A connection by the name "no bus" that is never opened, so the probes that look for a shell
    // on the bus find nothing. The factory hands out the same X11 workspace each time it is asked.
    const DesktopDeps deps { QDBusConnection(u"no bus"_s), u"com.kestravin.app"_s, [x11] { return x11; } };
    // GNOME named, but an X11 session type: GNOME's and wlroots' probes are off their desktop
    // here. No DISPLAY is set, so the X11 probe has no display to use.
    const DesktopSession onX11 = sessionOf({ u"XDG_SESSION_TYPE=x11"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s });
    const DesktopSession gnome = sessionOf({ u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s });
    const DesktopSession plasma = sessionOf({ u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=KDE"_s });
    // A Wayland session type but no WAYLAND_DISPLAY, which the wlroots probe needs.
    const DesktopSession noDisplay = sessionOf({ u"XDG_SESSION_TYPE=wayland"_s });
    struct Case {
        const char* backend;
        DesktopCandidate candidate;
        // True where the session is the backend's own desktop, so it must say why it cannot serve;
        // false where it must say nothing.
        bool applies;
    };
    const Case cases[] = {
        { "GNOME off GNOME", GnomeShellWorkspace::probe(onX11, deps), false },
        { "GNOME without its shell on the bus", GnomeShellWorkspace::probe(gnome, deps), true },
        { "KWin off Plasma", KWinScriptWorkspace::probe(gnome, deps), false },
        { "KWin without KWin on the bus", KWinScriptWorkspace::probe(plasma, deps), true },
        { "wlroots on X11", WlrToplevelWorkspace::probe(onX11, deps), false },
        { "wlroots without a Wayland display", WlrToplevelWorkspace::probe(noDisplay, deps), true },
        { "X11 without a display", X11Workspace::probe(onX11, deps), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        EXPECT_EQ(c.candidate.workspace, nullptr);
        // A reason is expected exactly where the backend applies, and none is expected off its
        // desktop.
        EXPECT_EQ(!c.candidate.reason.isEmpty(), c.applies);
    }
}

} // namespace
} // namespace kestravin
