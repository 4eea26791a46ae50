#pragma once

#include "app/platform/ActivityProbe.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace kestravin {

struct DesktopDeps;
struct DesktopSession;

// The idle time as GNOME's compositor keeps it (org.gnome.Mutter.IdleMonitor
// on the session bus), for every app, native or XWayland. The app in front is
// not its business.
class MutterIdleMonitor final : public ActivityProbe {
public:
    static constexpr const char* service = "org.gnome.Mutter.IdleMonitor";

    explicit MutterIdleMonitor(QDBusConnection bus);

    // On GNOME under Wayland, where the monitor is on the session bus.
    static std::unique_ptr<ActivityProbe> probe(const DesktopSession& session, const DesktopDeps& deps);

    std::optional<QString> frontmostAppID() const override { return std::nullopt; }
    // None when the shell does not answer (within a second).
    std::optional<std::chrono::milliseconds> idleTime() const override;

private:
    QDBusConnection m_bus;
};

} // namespace kestravin
