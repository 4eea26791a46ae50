#pragma once

#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/Workspace.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>

namespace kestravin {

// The window in front as a desktop shell tells it through Kestravin's own door
// into it (the GNOME Shell extension, the KWin script).
struct ShellFrontWindow {
    // The shell's own id of the window; empty when no window is in front.
    QString window;
    // The app's desktop-file ID as the shell names it, with or without
    // ".desktop"; empty when it does not know.
    QString appId;
    // The window's class (X11 WM_CLASS or KWin's resource class), if told.
    QString windowClass;
    qint64 pid = 0;
    QString title;
};

// A workspace fed by a desktop shell that reports each window coming to the
// front and minimizes or activates one window on request: it sees native
// Wayland and XWayland apps alike. A running app is the windows that share one
// identity (AppIdentity: the shell's app id, the window's class, the systemd
// scope, the executable);
// it is known from the first time one of its windows comes to the front, and
// ends when its process is gone. The shells tell no launches.
class ShellWindowWorkspace : public Workspace {
    Q_OBJECT
public:
    ShellWindowWorkspace(DesktopEntryIndex entries, QString ownIdentity, QObject* parent = nullptr);
    ~ShellWindowWorkspace() override;

    Reaches reach() const override;
    Events events() const override { return {}; }
    QList<RunningApp> runningApplications() const override;
    AppInFront front() const override;
    bool isTerminated(const RunningApp& app) const override;

    Actions capabilities(const RunningApp& app) const override;
    void hide(const RunningApp& app) override;
    void unhide(const RunningApp& app) override;
    // The shell's doors close no window: `capabilities` never offers it.
    void close(const RunningApp&) override { }
    void activate(const RunningApp& app) override;
    bool isHidden(const RunningApp& app) const override;

    // The identity of a window the shell reported: exposed for tests.
    QString identityOf(const ShellFrontWindow& window);

protected:
    // Called by the backend with each change of the window in front.
    void report(const ShellFrontWindow& window);
    // Forgets everything (the door closed: the shell restarted).
    void forget();

    virtual void minimizeWindow(const QString& window) = 0;
    virtual void activateWindow(const QString& window) = 0;

private:
    struct App {
        RunningApp app;
        // In the order they came to the front; the last is the app's front window.
        QStringList windows;
    };
    App* find(const RunningApp& app);
    const App* find(const RunningApp& app) const;

    DesktopEntryIndex m_entries;
    QString m_ownIdentity;
    std::map<quint64, App> m_apps; // by id, which grows with appearance
    QHash<QString, quint64> m_appByKey;
    QHash<QString, quint64> m_appOfWindow;
    QSet<QString> m_minimized;
    quint64 m_front = 0;
};

} // namespace kestravin
