#pragma once

#include "app/platform/DesktopSession.h"
#include "app/platform/DesktopSupport.h"
#include "app/platform/FrontAppSource.h"
#include "app/platform/ShellDoor.h"
#include "app/platform/Workspace.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kestravin {

// What one backend found when it probed the session: a workspace, or why it
// cannot serve here.
struct DesktopCandidate {
    // Its name in the log and in DesktopSupport::backend ("X11", "wlroots",
    // "GNOME Shell extension").
    QString label;
    // Null where it cannot serve: `reason` says why, and is empty where the
    // backend is not this desktop's at all (an X11 session for wlroots).
    std::shared_ptr<Workspace> workspace;
    QString reason;
    // A door into the shell is offered open or shut: the shell may run it
    // later, and until then the next workspace of the list fills in.
    ShellDoor::Kind door = ShellDoor::Kind::none;
    // Blocked apps are hidden, not only covered, while it serves.
    bool hides = false;

    static DesktopCandidate notThisDesktop(QString label) { return { std::move(label), nullptr, {}, {}, false }; }
    static DesktopCandidate cannotServe(QString label, QString reason)
    {
        return { std::move(label), nullptr, std::move(reason), {}, false };
    }
};

// A source that tells the front app only (the accessibility bus), or why
// there is none.
struct FrontAppCandidate {
    QString label;
    std::shared_ptr<FrontAppSource> source;
    QString reason;
};

// The session's front-app source and window control, chosen once from an
// ordered list of backends that each probe the session themselves:
//
// - the first door into the shell that runs here is kept, open or shut;
// - the first other workspace that is available serves (none available: a
//   workspace that sees nothing, and the log says why);
// - on a Wayland session where that workspace does not see native Wayland
//   apps, the front-app fallback (the accessibility bus) names the app in
//   front where it knows nothing (FrontAppFallbackWorkspace);
// - the door goes ahead of all that while it is open (PreferredOrFallbackWorkspace).
//
// A new desktop is then one backend with its probe and one line in the list
// the composition root hands over. What was chosen, and why the others could
// not serve, is in `support()`.
class DesktopChoice {
public:
    using WorkspaceProbe = std::function<DesktopCandidate(const DesktopSession&)>;
    using FrontAppProbe = std::function<FrontAppCandidate(const DesktopSession&)>;

    DesktopChoice(const DesktopSession& session, const std::vector<WorkspaceProbe>& workspaces,
        const FrontAppProbe& frontApps = {});

    Workspace& workspace() const { return *m_workspace; }
    const DesktopSupport& support() const { return m_support; }

    // Says in the log what serves and what is missing.
    void log() const;

private:
    // Everything the chosen workspace is made of, kept alive with it.
    std::vector<std::shared_ptr<QObject>> m_parts;
    Workspace* m_workspace = nullptr;
    DesktopSupport m_support;
    // "<door> shut (<why>)" while the door is there but shut.
    QString m_shutDoor;
};

} // namespace kestravin
