#pragma once

#include "app/platform/ActivityProbe.h"

#include <QString>

#include <chrono>
#include <memory>

namespace kestravin {

struct DesktopDeps;
struct DesktopSession;

// The idle time from the compositor's ext_idle_notifier_v1 (KWin, newer
// wlroots compositors), on a libwayland-client connection of its own whose
// socket a QSocketNotifier watches. The protocol says only when the seat has
// been idle for a timeout and when it resumes: the idle time is zero until
// then, and the timeout plus the time since after. The app in front is not
// its business.
class ExtIdleNotifyProbe final : public ActivityProbe {
public:
    struct Options {
        // The Wayland display to connect to (a name in $XDG_RUNTIME_DIR or a
        // path); empty means $WAYLAND_DISPLAY.
        QString displayName;
        // Idle times shorter than this read as zero.
        std::chrono::milliseconds timeout { 5000 };
    };

    explicit ExtIdleNotifyProbe(Options options);
    ~ExtIdleNotifyProbe() override;

    // On a Wayland session whose compositor offers the protocol.
    static std::unique_ptr<ActivityProbe> probe(const DesktopSession& session, const DesktopDeps& deps);

    // Whether the compositor offers the protocol; `unavailableReason` says
    // why not.
    bool isAvailable() const;
    QString unavailableReason() const;

    std::optional<QString> frontmostAppID() const override { return std::nullopt; }
    std::optional<std::chrono::milliseconds> idleTime() const override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace kestravin
