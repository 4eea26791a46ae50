#pragma once

#include "app/platform/Workspace.h"

namespace kestravin {

// Two workspaces as one: `primary` answers first, and `fallback` names the app
// in front where the primary knows nothing (it has none in front, or only a
// foreign app it cannot name). On GNOME without its own backend the X11
// workspace sees XWayland apps and that "a native app" is in front; the
// accessibility bus may say which. Actions go to the workspace that knows the
// app. Neither is owned.
class MergedWorkspace final : public Workspace {
    Q_OBJECT
public:
    MergedWorkspace(Workspace& primary, Workspace& fallback, QObject* parent = nullptr);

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
    Workspace& owner(const RunningApp& app) const;
    bool primaryKnowsFront() const { return m_primary.front().isKnown(); }

    Workspace& m_primary;
    Workspace& m_fallback;
    bool m_toldForeign = false;
};

} // namespace kestravin
