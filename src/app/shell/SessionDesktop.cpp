#include "app/shell/SessionDesktop.h"

#include "app/platform/ActivityProbe.h"
#include "app/platform/DesktopChoice.h"
#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/DesktopSession.h"
#include "app/platform/DesktopSupport.h"
#include "app/platform/ShieldPlatform.h"
#include "app/platform/WindowStates.h"
#include "app/platform/linux/DesktopDeps.h"
#include "app/platform/linux/DesktopShellDoor.h"
#include "app/platform/linux/FrontAppBrowserWindows.h"
#include "app/platform/linux/WaylandWindowStates.h"
#include "app/platform/linux/atspi/AtspiFrontAppSource.h"

// The desktops this build knows, each a library of its own
// (src/app/platform/linux) that the build may leave out: these switches are
// read here and nowhere else.
#if KESTRAVIN_WITH_X11
#include "app/platform/linux/x11/X11ActivityProbe.h"
#include "app/platform/linux/x11/X11BrowserWindows.h"
#include "app/platform/linux/x11/X11WindowStates.h"
#include "app/platform/linux/x11/X11Workspace.h"
#endif
#if KESTRAVIN_WITH_WAYLAND
#include "app/platform/linux/wayland/ExtIdleNotifyProbe.h"
#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"
#endif
#if KESTRAVIN_WITH_GNOME
#include "app/platform/linux/gnome/GnomeShellExtension.h"
#include "app/platform/linux/gnome/GnomeShellWorkspace.h"
#include "app/platform/linux/gnome/MutterIdleMonitor.h"
#endif
#if KESTRAVIN_WITH_KWIN
#include "app/platform/linux/kde/KWinScriptClient.h"
#include "app/platform/linux/kde/KWinScriptWorkspace.h"
#endif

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

#if KESTRAVIN_WITH_X11
// The application's X11 workspace (XWayland's on a Wayland session), shared by
// the choice of desktop, the idle time and the shield's browser windows.
X11Workspace& x11Workspace()
{
    static auto* workspace = new X11Workspace(DesktopEntryIndex(),
        X11Workspace::Options { installed().session.xDisplay, installed().ownDesktopId, installed().session.wayland });
    return *workspace;
}
#endif

DesktopDeps deps()
{
    DesktopDeps deps { QDBusConnection::sessionBus(), installed().ownDesktopId, nullptr };
#if KESTRAVIN_WITH_X11
    // The X11 workspace lives as long as the application: the shared
    // pointer does not own it.
    deps.x11 = [] { return std::shared_ptr<X11Workspace>(std::shared_ptr<X11Workspace>(), &x11Workspace()); };
#endif
    return deps;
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
    const bool xcb = QGuiApplication::platformName() == u"xcb"_s;
#if KESTRAVIN_WITH_X11
    static X11WindowStateRequests x11States;
    static WaylandWindowStates waylandStates(xcb ? static_cast<WindowStates*>(&x11States) : nullptr);
    const bool covers = QGuiApplication::platformName() == u"wayland"_s || (xcb && session.wayland);
    WindowStates::install(covers ? static_cast<WindowStates*>(&waylandStates) : &x11States);
#else
    // Without X11 a panel can only cover the whole output.
    static_cast<void>(xcb);
    static WaylandWindowStates waylandStates;
    WindowStates::install(&waylandStates);
#endif
}

const DesktopSession& session()
{
    return installed().session;
}

Workspace& workspace()
{
    static auto* chosen = [] {
        // The shell's door first, then the compositor's own protocol, then
        // X11 (XWayland's on a Wayland session); the accessibility bus names
        // native apps where the one that serves cannot. A new desktop is its
        // backend's probe, one line here.
        auto* choice = new DesktopChoice(
            session(),
            {
#if KESTRAVIN_WITH_GNOME
                withDeps(&GnomeShellWorkspace::probe),
#endif
#if KESTRAVIN_WITH_KWIN
                    withDeps(&KWinScriptWorkspace::probe),
#endif
#if KESTRAVIN_WITH_WAYLAND
                    withDeps(&WlrToplevelWorkspace::probe),
#endif
#if KESTRAVIN_WITH_X11
                    withDeps(&X11Workspace::probe),
#endif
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

ShellDoor* newShellDoor(const QString& bundledExtensionRoot)
{
    std::vector<DesktopShellDoor::Door> doors;
#if KESTRAVIN_WITH_GNOME
    doors.push_back(GnomeShellExtension::door(QDBusConnection::sessionBus(), bundledExtensionRoot));
#else
    static_cast<void>(bundledExtensionRoot);
#endif
#if KESTRAVIN_WITH_KWIN
    doors.push_back(KWinScriptClient::door(QDBusConnection::sessionBus()));
#endif
    return new DesktopShellDoor(session(), QDBusConnection::sessionBus(), std::move(doors));
}

BrowserWindows* newBrowserWindows()
{
#if KESTRAVIN_WITH_X11
    if (!session().wayland) {
        return new X11BrowserWindows(x11Workspace());
    }
#endif
    return new FrontAppBrowserWindows(workspace(), workspace(), { installed().ownDesktopId, {} });
}

KeySender* newKeySender()
{
#if KESTRAVIN_WITH_X11
    return new XTestKeySender();
#else
    class NoKeys final : public KeySender {
    public:
        bool send(ShieldKey) override { return false; }
    };
    return new NoKeys();
#endif
}

const ActivityProbe& idleTime()
{
    static const ActivityProbe* idle = [] {
        // The shell's own monitor, then the compositor's idle protocol, then
        // the X screen saver (XWayland's on a Wayland session, which hears
        // only what goes to X11 apps).
        const std::vector<std::pair<const char*, IdleProbe>> list = {
#if KESTRAVIN_WITH_GNOME
            { "Mutter's idle monitor", &MutterIdleMonitor::probe },
#endif
#if KESTRAVIN_WITH_WAYLAND
            { "ext-idle-notify-v1", &ExtIdleNotifyProbe::probe },
#endif
#if KESTRAVIN_WITH_X11
            { "the X screen saver", &X11ActivityProbe::probe },
#endif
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
