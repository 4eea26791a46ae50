#pragma once

#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/Workspace.h"

#include <memory>

namespace kestravin {

struct DesktopCandidate;
struct DesktopDeps;
struct DesktopSession;

// The workspace of a wlroots compositor (sway, Wayfire, labwc, Hyprland)
// through zwlr_foreign_toplevel_manager_v1, on a libwayland-client connection
// of its own whose socket a QSocketNotifier watches, so it works whatever Qt's
// platform is. A running app is the toplevels that share one identity (the
// app id, resolved to a desktop entry); XWayland windows come with their
// WM_CLASS as app id. The protocol gives no process id. The compositor tells
// which toplevel is activated; activating and closing are requests any such
// compositor honours, minimising only some (sway has no minimised state), so
// hiding is offered only where the composition root says it works.
class WlrToplevelWorkspace final : public Workspace {
    Q_OBJECT
public:
    struct Options {
        // The Wayland display to connect to; empty means $WAYLAND_DISPLAY.
        QString displayName;
        // The app id of this application's own windows: they are never
        // hidden and never count as another app.
        QString ownIdentity;
        // Whether the compositor honours set_minimized.
        bool minimizes = true;
    };

    explicit WlrToplevelWorkspace(DesktopEntryIndex entries, Options options, QObject* parent = nullptr);
    ~WlrToplevelWorkspace() override;

    // On a Wayland session whose compositor offers the protocol; hiding where
    // it honours minimising.
    static DesktopCandidate probe(const DesktopSession& session, const DesktopDeps& deps);

    bool isAvailable() const override;
    QString unavailableReason() const override;
    Reaches reach() const override;
    Events events() const override;
    QList<RunningApp> runningApplications() const override;
    AppInFront front() const override;
    bool isTerminated(const RunningApp& app) const override;

    Actions capabilities(const RunningApp& app) const override;
    void hide(const RunningApp& app) override;
    void unhide(const RunningApp& app) override;
    void close(const RunningApp& app) override;
    void activate(const RunningApp& app) override;
    bool isHidden(const RunningApp& app) const override;

    // The title of the app's activated (else last) toplevel; empty when
    // unknown.
    QString title(const RunningApp& app) const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace kestravin
