#pragma once

#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/Workspace.h"

#include <QRect>

#include <memory>
#include <optional>

namespace kestravin {

struct DesktopCandidate;
struct DesktopDeps;
struct DesktopSession;

// The workspace of an X11 desktop, read and driven through EWMH. A running app
// is the group of client windows that share one desktop-file ID; a launch is a
// new group in _NET_CLIENT_LIST, an activation a change of _NET_ACTIVE_WINDOW,
// hiding iconifies every window of the group and closing asks the window
// manager to close each (_NET_CLOSE_WINDOW). The root window's property
// changes arrive on the X connection's socket, so nothing is polled.
class X11Workspace final : public Workspace {
    Q_OBJECT
public:
    struct Options {
        // The X display to open; empty means $DISPLAY.
        QString displayName;
        // The desktop-file ID of this application: windows of this process
        // always carry it, whatever their class says.
        QString ownIdentity;
        // The X server is XWayland inside a Wayland session: no active X11
        // window then means a native Wayland app is in front.
        bool waylandSession = false;
    };

    explicit X11Workspace(DesktopEntryIndex entries, Options options, QObject* parent = nullptr);
    ~X11Workspace() override;

    // The application's X11 workspace (`deps.x11`) where its display answers.
    static DesktopCandidate probe(const DesktopSession& session, const DesktopDeps& deps);

    bool isAvailable() const override;
    QString unavailableReason() const override;

    Reaches reach() const override;
    Events events() const override;
    QList<RunningApp> runningApplications() const override;
    AppInFront front() const override;

    Actions capabilities(const RunningApp& app) const override;
    void hide(const RunningApp& app) override;
    void unhide(const RunningApp& app) override;
    void close(const RunningApp& app) override;
    void activate(const RunningApp& app) override;

    bool isHidden(const RunningApp& app) const override;
    bool isTerminated(const RunningApp& app) const override;

    // One managed window, for the browser shield.
    struct ClientWindow {
        quint32 id = 0;
        quint32 pid = 0;
        // Of the client area, in root coordinates.
        QRect frame;
        // Mapped and not iconified or hidden.
        bool onScreen = false;
        // A normal window (not a dock, desktop, menu...).
        bool normal = true;
        // The class of WM_CLASS, lower-cased.
        QString windowClass;
    };
    std::optional<quint32> activeWindow() const;
    std::optional<ClientWindow> clientWindow(quint32 window) const;
    // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    QString windowTitle(quint32 window) const;
    // The client windows in stacking order, bottom first.
    QList<ClientWindow> clientWindows() const;
    // Whether the window manager still manages the window: a window its
    // client withdrew (a closing browser unmaps its window, and may destroy
    // it only seconds later) has left the client list, an iconified one has
    // not. True where the window manager keeps no client list.
    bool isManaged(quint32 window) const;
    // Asks the window manager to activate one window, as a pager would.
    void activateWindow(quint32 window);

    // How often the client list and new windows' properties were read; a
    // launch should cost one read of the list.
    struct Counters {
        int clientListReads = 0;
        int windowReads = 0;
    };
    Counters counters() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kestravin
