#pragma once

#include "app/platform/ActivityProbe.h"

#include <memory>

namespace kestravin {

struct DesktopDeps;
struct DesktopSession;

class Workspace;

// The app in front from the X11 workspace (_NET_ACTIVE_WINDOW, resolved to
// its desktop entry) and the idle time from the X screensaver extension,
// read on one X connection of its own. Without a display, or without the
// extension, the idle time is unknown.
class X11ActivityProbe final : public ActivityProbe {
public:
    // `displayName` empty means $DISPLAY.
    X11ActivityProbe(const Workspace& workspace, const QString& displayName = {});
    ~X11ActivityProbe() override;

    // Over the application's X11 workspace (`deps.x11`): the last of the
    // idle list, since its idle time is unknown without a screen saver.
    static std::unique_ptr<ActivityProbe> probe(const DesktopSession& session, const DesktopDeps& deps);

    std::optional<QString> frontmostAppID() const override;
    std::optional<std::chrono::milliseconds> idleTime() const override;

private:
    struct Private;
    const Workspace& m_workspace;
    std::unique_ptr<Private> d;
};

} // namespace kestravin
