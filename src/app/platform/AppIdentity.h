#pragma once

#include "app/platform/DesktopEntryIndex.h"

#include <QString>

#include <optional>

namespace kestravin {

// Who an app is, from what the desktop tells of its windows: the app id (a
// Wayland toplevel's, a GTK application ID) names a desktop entry; else the
// window class matches one; else, where the process is known, the systemd
// scope that GNOME Shell and Plasma start each app in names its desktop ID
// (app-[<launcher>-]<desktop id>-<random>.scope); else the executable matches
// an entry's Exec, or names the app by its file name. Apps started from a
// terminal share the terminal's scope: the scope is asked only after the
// window's own names.
namespace AppIdentity {

struct Resolved {
    // The desktop-file ID, or the app id / executable name when no entry
    // matched; empty when nothing names the app.
    QString id;
    // The matched entry, if any (owned by the index).
    const DesktopEntry* entry = nullptr;
};

// `pid` 0 skips the process steps. `procRoot` is /proc but for tests.
Resolved resolve(DesktopEntryIndex& entries, const QString& appId, const QString& windowClass, qint64 pid,
    const QString& procRoot = QStringLiteral("/proc"));

// The desktop ID an app scope or service of a /proc/PID/cgroup text names;
// none for any other unit (a terminal's, a session's).
std::optional<QString> desktopIdFromCgroup(const QString& cgroupText);

} // namespace AppIdentity

} // namespace kestravin
