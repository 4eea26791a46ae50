#pragma once

#include "app/platform/FrontAppSource.h"
#include "app/platform/ShieldPlatform.h"
#include "app/platform/WindowControl.h"

#include <QString>

#include <functional>

namespace kestravin {

// The browser shield's view of a desktop that tells the front app but not
// where windows stand (a Wayland session): the front app from a front-app
// source, activation and hiding through a window control where the desktop
// allows them. An app stands for its windows: its reference is the app's run,
// with no frame, and nothing is placed over it (`placesWindows` is false).
// Where the source names no process, the browser's is found by its executable
// among this user's processes.
class FrontAppBrowserWindows final : public BrowserWindows {
    Q_OBJECT
public:
    struct Options {
        // This application's own desktop ID: its panels in front are its own.
        QString ownDesktopId;
        // The process of an app the source names no process for; by default
        // the oldest of this user's processes whose executable is named like
        // the app, whose parent is not.
        std::function<qint64(const RunningApp&)> processOf;
    };

    FrontAppBrowserWindows(FrontAppSource& source, WindowControl& control, Options options, QObject* parent = nullptr);

    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<FrontApp> frontmost() const override;
    qint64 ownPid() const override;
    bool isRunning(qint64 pid) const override;
    bool isTerminated(const RunningApp& app) const override;
    bool placesWindows() const override { return false; }
    std::optional<WindowRef> windowOf(qint64 pid, const std::optional<QRect>& frame) const override;
    std::optional<WindowInfo> windowInfo(WindowRef window) const override;
    std::optional<WindowRef> activeWindow() const override;
    void activateWindow(WindowRef window) override;
    void activate(const RunningApp& app) override;
    void hide(const RunningApp& app) override;
    std::optional<QRect> screen() const override;
    std::optional<Started> startOf(qint64 pid) const override;

    // This user's process whose executable's file name is `name`, the first
    // of its line (its parent runs another executable); 0 when none runs.
    static qint64 processNamed(const QString& name);

private:
    std::optional<FrontApp> describe(const RunningApp& app) const;
    std::optional<RunningApp> appOf(WindowRef window) const;

    FrontAppSource& m_source;
    WindowControl& m_control;
    Options m_options;
    // The apps described, by run, with their processes.
    mutable QHash<quint64, RunningApp> m_seen;
};

} // namespace kestravin
