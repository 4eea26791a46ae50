#pragma once

#include "app/platform/Workspace.h"

namespace kestravin {

// A workspace whose front app is filled in by a second source: `primary`
// answers first, and `fallback` names the app in front where the primary
// knows nothing (it has none in front, or only a foreign app it cannot name).
// On GNOME without its own backend the X11 workspace sees XWayland apps and
// that "a native app" is in front; the accessibility bus may say which. Only
// the primary acts on windows: an app that only the fallback knows can be
// covered, not hidden. Neither is owned.
class FrontAppFallbackWorkspace final : public Workspace {
    Q_OBJECT
public:
    FrontAppFallbackWorkspace(Workspace& primary, FrontAppSource& fallback, QObject* parent = nullptr);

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
    // Whether the primary knows `app` and so acts on it.
    bool primaryOwns(const RunningApp& app) const { return !m_primary.isTerminated(app); }
    bool primaryKnowsFront() const { return m_primary.front().isKnown(); }

    Workspace& m_primary;
    FrontAppSource& m_fallback;
    bool m_toldForeign = false;
};

} // namespace kestravin
