#pragma once

#include <QIcon>
#include <QMetaType>
#include <QString>

#include <atomic>

namespace kestravin {

// One running application as a front-app source sees it. On X11 that is the
// group of client windows that share one identity, on a Wayland compositor the
// toplevels that share one app id; `id` tells two runs of the same app apart,
// so a terminated run never answers for a new one, and ids come from one
// counter (nextRunningAppId) so that two sources never hand out the same one.
struct RunningApp {
    quint64 id = 0;
    // The desktop-file ID without ".desktop" ("org.mozilla.firefox"); else the
    // desktop ID named by the app's systemd scope; else its executable's file
    // name; empty when nothing identifies it.
    QString desktopFileId;
    // The entry's display name; empty when there is none.
    QString name;
    QIcon icon;
    // An ordinary app with windows of its own, as opposed to docks, desktops
    // and other helper windows.
    bool regular = true;
    // The process that owns the app's windows; 0 where the desktop does not
    // say (Wayland compositors do not).
    qint64 pid = 0;

    bool operator==(const RunningApp& other) const { return id == other.id; }
};

// A new running-app id, unique in this process.
inline quint64 nextRunningAppId()
{
    static std::atomic<quint64> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace kestravin

Q_DECLARE_METATYPE(kestravin::RunningApp)
