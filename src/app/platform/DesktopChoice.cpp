/*
 * Chooses the session's Workspace from probes run in list order. The first candidate that offers a
 * shell door is kept whether it is open or shut. The first available candidate without a door
 * becomes the base and ends the search. Every backend that cannot serve adds "label: reason" to
 * DesktopSupport::unavailable. The base may then be wrapped in FrontAppFallbackWorkspace, and the
 * result in PreferredOrFallbackWorkspace around the door. m_parts owns every piece, so the
 * references each wrapper holds stay valid for as long as the choice exists. log() reports the
 * outcome.
 */
#include "app/platform/DesktopChoice.h"

#include "app/platform/FrontAppFallbackWorkspace.h"
#include "app/platform/PreferredOrFallbackWorkspace.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcDesktop, "com.kestravin.app.Desktop")

// Where no backend serves: sees nothing and does nothing, and says why.
class NoWorkspace final : public Workspace {
public:
    // The reason is the joined list of why each backend could not serve.
    explicit NoWorkspace(QString reason) : m_reason(std::move(reason)) { }

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    Reaches reach() const override { return {}; }
    Events events() const override { return {}; }
    QList<RunningApp> runningApplications() const override { return {}; }
    AppInFront front() const override { return AppInFront::none(); }
    // Every app counts as terminated, and no actions are offered for any of them.
    bool isTerminated(const RunningApp&) const override { return true; }
    Actions capabilities(const RunningApp&) const override { return {}; }
    void hide(const RunningApp&) override { }
    void unhide(const RunningApp&) override { }
    void close(const RunningApp&) override { }
    void activate(const RunningApp&) override { }
    bool isHidden(const RunningApp&) const override { return false; }

private:
    QString m_reason;
};

// What becomes of native Wayland apps where no backend lists them.
QString nativeAppsUnseen(FrontAppSource::Reaches reach)
{
    return reach.testFlag(FrontAppSource::Reach::AccessibleApps)
        ? u"native Wayland apps are seen only where they publish accessibility, and are covered, not hidden"_s
        : u"native Wayland apps are not seen: only XWayland apps can be blocked"_s;
}

} // namespace

DesktopChoice::DesktopChoice(
    const DesktopSession& session, const std::vector<WorkspaceProbe>& workspaces, const FrontAppProbe& frontApps)
{
    m_support.waylandSession = session.wayland;
    // An empty reason adds nothing, so a notThisDesktop candidate leaves no trace in the list.
    const auto unavailable = [this](const QString& label, const QString& reason) {
        if (!reason.isEmpty()) {
            m_support.unavailable.append(label + u": "_s + reason);
        }
    };

    DesktopCandidate door;
    DesktopCandidate base;
    // Door candidates are tested before availability, so a shut door never ends the search, and
    // any later door candidate is dropped.
    for (const WorkspaceProbe& probe : workspaces) {
        DesktopCandidate candidate = probe(session);
        if (!candidate.workspace) {
            unavailable(candidate.label, candidate.reason);
        } else if (candidate.door != ShellDoor::Kind::none) {
            if (!door.workspace) {
                door = std::move(candidate);
            }
        } else if (!candidate.workspace->isAvailable()) {
            unavailable(candidate.label, candidate.workspace->unavailableReason());
        } else {
            base = std::move(candidate);
            // Probes after the first available base are not run, so their reasons are never
            // recorded.
            break;
        }
    }

    if (base.workspace) {
        m_support.backend = base.label;
        m_support.hides = base.hides;
    } else {
        // With no base, the placeholder carries the joined reasons, for example "X: why; Y: why".
        base.workspace = std::make_shared<NoWorkspace>(m_support.unavailable.join(u"; "_s));
    }
    m_parts.push_back(base.workspace);
    // m_workspace always points into m_parts. Each later step wraps the current m_workspace and
    // moves this pointer to the wrapper.
    m_workspace = base.workspace.get();

    // Where the workspace says nothing of native apps, the front-app source
    // may say which one is in front.
    if (session.wayland && frontApps && !m_workspace->reach().testFlag(FrontAppSource::Reach::WaylandApps)) {
        FrontAppCandidate front = frontApps(session);
        if (front.source && front.source->isAvailable()) {
            auto merged = std::make_shared<FrontAppFallbackWorkspace>(*m_workspace, *front.source);
            m_parts.push_back(front.source);
            m_parts.push_back(merged);
            m_workspace = merged.get();
            // backend becomes "base + front", or just the front-app label when no base served.
            m_support.backend = m_support.backend.isEmpty() ? front.label : m_support.backend + u" + "_s + front.label;
        } else {
            unavailable(front.label, front.source ? front.source->unavailableReason() : front.reason);
        }
    }

    // Recorded before the door wraps everything, so the shut-door message in log() describes what
    // serves until the door opens.
    m_support.reachWithoutDoor = m_workspace->reach();
    if (door.workspace) {
        m_support.door = door.door;
        // An open door replaces the backend label and the hiding ability. A shut door is still
        // wrapped as the preferred workspace, so it is there to take over once it opens.
        if (door.workspace->isAvailable()) {
            m_support.backend = door.label;
            m_support.hides = door.hides;
        } else {
            m_shutDoor = door.label + u" shut ("_s + door.workspace->unavailableReason() + u")"_s;
            unavailable(door.label, door.workspace->unavailableReason());
        }
        auto preferred = std::make_shared<PreferredOrFallbackWorkspace>(*door.workspace, *m_workspace);
        m_parts.push_back(door.workspace);
        m_parts.push_back(preferred);
        m_workspace = preferred.get();
    }
    m_support.reach = m_workspace->reach();
}

void DesktopChoice::log() const
{
    if (!m_shutDoor.isEmpty()) {
        // Only a door that was shut at construction is reported. nativeAppsUnseen says what
        // happens to native apps in the meantime.
        qCWarning(lcDesktop).noquote() << m_shutDoor + u": until it opens, "_s
                + nativeAppsUnseen(m_support.reachWithoutDoor) + u"; Settings, Permissões says what to do"_s;
    }
    if (m_support.seesFrontApp()) {
        qCInfo(lcDesktop).noquote() << u"front app from %1 (%2 session); blocked apps are %3"_s.arg(m_support.backend,
            m_support.waylandSession ? u"Wayland"_s : u"X11"_s,
            m_support.hides ? u"hidden and covered"_s : u"covered only (the desktop cannot hide them)"_s);
        // Even with a front app seen, on Wayland native apps may still be out of reach, so that
        // limit is warned about separately.
        if (m_support.waylandSession && !m_support.reach.testFlag(FrontAppSource::Reach::WaylandApps)) {
            qCWarning(lcDesktop).noquote() << nativeAppsUnseen(m_support.reach);
        }
    } else {
        qCWarning(lcDesktop).noquote()
            << u"nothing tells which app is in front; the app blocker and the goal apps' time stay idle: "_s
                + m_support.unavailable.join(u"; "_s);
    }
}

} // namespace kestravin
