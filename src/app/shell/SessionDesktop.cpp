#include "app/shell/SessionDesktop.h"

#include "app/platform/DesktopChoice.h"
#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/DesktopSession.h"
#include "app/platform/DesktopSupport.h"
#include "app/platform/WindowStates.h"
#include "app/platform/linux/DesktopDeps.h"
#include "app/platform/linux/FrontAppBrowserWindows.h"
#include "app/platform/linux/atspi/AtspiFrontAppSource.h"
#include "app/platform/linux/gnome/GnomeShellWorkspace.h"
#include "app/platform/linux/gnome/MutterIdleMonitor.h"
#include "app/platform/linux/kde/KWinScriptWorkspace.h"
#include "app/platform/linux/wayland/ExtIdleNotifyProbe.h"
#include "app/platform/linux/wayland/WaylandWindowStates.h"
#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"
#include "app/platform/linux/x11/X11ActivityProbe.h"
#include "app/platform/linux/x11/X11BrowserWindows.h"
#include "app/platform/linux/x11/X11WindowStates.h"
#include "app/platform/linux/x11/X11Workspace.h"

#include <QGuiApplication>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kestravin::SessionDesktop {

namespace {

Q_LOGGING_CATEGORY(lcSessionDesktop, "com.kestravin.app.Desktop")

struct Installed {
    DesktopSession session;
    QString ownDesktopId;
};

Installed& installed()
{
    static Installed state;
    return state;
}

DesktopDeps deps()
{
    // The X11 workspace lives as long as the application: the shared
    // pointer does not own it.
    return { QDBusConnection::sessionBus(), installed().ownDesktopId,
        [] { return std::shared_ptr<X11Workspace>(std::shared_ptr<X11Workspace>(), &x11Workspace()); } };
}

using IdleProbe = std::unique_ptr<ActivityProbe> (*)(const DesktopSession&, const DesktopDeps&);

class NoIdleTime final : public ActivityProbe {
public:
    std::optional<QString> frontmostAppID() const override { return std::nullopt; }
    std::optional<std::chrono::milliseconds> idleTime() const override { return std::nullopt; }
};

// Each backend's probe with the Linux dependencies bound.
template <typename Candidate>
std::function<Candidate(const DesktopSession&)> withDeps(Candidate (*probe)(const DesktopSession&, const DesktopDeps&))
{
    return [probe](const DesktopSession& session) { return probe(session, deps()); };
}

} // namespace

void install(const DesktopSession& session, const QString& ownDesktopId)
{
    installed() = { session, ownDesktopId };
    // The panels' window states: X11's; where Qt runs on Wayland, or on
    // XWayland inside a Wayland session, panels cover the whole output and
    // come to the front by being mapped anew.
    static X11WindowStateRequests x11States;
    const bool xcb = QGuiApplication::platformName() == u"xcb"_s;
    static WaylandWindowStates waylandStates(xcb ? static_cast<WindowStates*>(&x11States) : nullptr);
    const bool covers = QGuiApplication::platformName() == u"wayland"_s || (xcb && session.wayland);
    WindowStates::install(covers ? static_cast<WindowStates*>(&waylandStates) : &x11States);
}

const DesktopSession& session()
{
    return installed().session;
}

X11Workspace& x11Workspace()
{
    static auto* workspace = new X11Workspace(
        DesktopEntryIndex(), X11Workspace::Options { session().xDisplay, installed().ownDesktopId, session().wayland });
    return *workspace;
}

Workspace& workspace()
{
    static auto* chosen = [] {
        // The shell's door first, then the compositor's own protocol, then
        // X11 (XWayland's on a Wayland session); the accessibility bus names
        // native apps where the one that serves cannot.
        auto* choice = new DesktopChoice(session(),
            {
                withDeps(&GnomeShellWorkspace::probe),
                withDeps(&KWinScriptWorkspace::probe),
                withDeps(&WlrToplevelWorkspace::probe),
                withDeps(&X11Workspace::probe),
            },
            withDeps(&AtspiFrontAppSource::probe));
        DesktopSupport support = choice->support();
        support.coversWholeOutput = WindowStates::current().coversWholeOutput();
        DesktopSupport::install(support);
        choice->log();
        return choice;
    }();
    return chosen->workspace();
}

BrowserWindows* newBrowserWindows()
{
    if (!session().wayland) {
        return new X11BrowserWindows(x11Workspace());
    }
    return new FrontAppBrowserWindows(workspace(), workspace(), { installed().ownDesktopId, {} });
}

const ActivityProbe& idleTime()
{
    static const ActivityProbe* idle = [] {
        // The shell's own monitor, then the compositor's idle protocol, then
        // the X screen saver (XWayland's on a Wayland session, which hears
        // only what goes to X11 apps).
        const std::pair<const char*, IdleProbe> list[] = {
            { "Mutter's idle monitor", &MutterIdleMonitor::probe },
            { "ext-idle-notify-v1", &ExtIdleNotifyProbe::probe },
            { "the X screen saver", &X11ActivityProbe::probe },
        };
        for (const auto& [name, probe] : list) {
            if (auto made = probe(session(), deps())) {
                qCInfo(lcSessionDesktop, "idle time from %s", name);
                return made.release();
            }
        }
        return static_cast<ActivityProbe*>(nullptr);
    }();
    static const NoIdleTime unknown;
    return idle ? *idle : static_cast<const ActivityProbe&>(unknown);
}

} // namespace kestravin::SessionDesktop
