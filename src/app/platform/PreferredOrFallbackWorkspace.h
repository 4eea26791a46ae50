#pragma once

#include "app/platform/Workspace.h"

namespace kestravin {

// Two workspaces of one desktop, the preferred one serving whenever it is
// available and the other filling in while it is not: GNOME's extension or
// KWin's script ahead of XWayland, which sees X11 apps only. Each app is acted
// on by the workspace that reported it (their ids never collide).
class PreferredOrFallbackWorkspace final : public Workspace {
    Q_OBJECT
public:
    PreferredOrFallbackWorkspace(Workspace& preferred, Workspace& fallback, QObject* parent = nullptr);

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

private:
    Workspace& serving() const;
    Workspace& owner(const RunningApp& app) const;
    void forward(Workspace& from);

    Workspace& m_preferred;
    Workspace& m_fallback;
};

} // namespace kestravin
