#pragma once

#include "PrivateBus.h"
#include "support/HeadlessSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace kestravin::test {

// A Wayland desktop private to one test: sway on its headless backend
// (WLR_BACKENDS=headless, WLR_LIBINPUT_NO_DEVICES=1, WLR_RENDERER=pixman) with
// one 1280x800 output and XWayland, a session bus of its own with the
// accessibility bus of at-spi2-core on it. Sway refuses to run as root, so
// when the test runs as root (CI) the session belongs to an unprivileged uid
// (65534): sway, the accessibility bus and every program started through
// `start` run as that uid through setpriv, in a runtime folder it owns. The
// test itself talks to sway over its IPC socket (`tree`, `command`). Every
// process ends with the object.
class SwaySession : public HeadlessSession {
public:
    struct Options : Home {
        bool xwayland = true;
        // Extra lines for sway's configuration.
        QStringList configLines;
    };

    SwaySession();
    ~SwaySession() override;
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // Starts everything and waits until sway answers on its IPC socket and,
    // with XWayland, until the X display accepts this process. On failure
    // says why in `error`.
    bool start(QString* error);
    bool start(const Options& options, QString* error);
    bool start(const Home& home, QString* error) override;
    void stop() override;
    Compositor compositor() const override { return Compositor::Sway; }

    // The uid the session's programs run as.
    uint uid() const override { return m_uid; }
    // The compositor's socket as an absolute path: a valid WAYLAND_DISPLAY
    // for any uid, whatever its XDG_RUNTIME_DIR.
    QString waylandDisplay() const override { return m_waylandDisplay; }
    // XWayland's ":N"; empty without XWayland.
    QString xDisplay() const override { return m_xDisplay; }
    QString sessionBusAddress() const override;
    QString runtimeDir() const override;
    // A home folder owned by the session's uid.
    QString home() const override;

    // What a program of this desktop sees: WAYLAND_DISPLAY, DISPLAY (with
    // XWayland), XDG_SESSION_TYPE=wayland, XDG_RUNTIME_DIR, HOME and the XDG
    // folders under it, the session bus, Qt's accessibility always on, over
    // the calling process's environment without its X display or Qt platform.
    QProcessEnvironment environment() const override;

    // The focused view, by its pid and name.
    std::optional<FrontApp> frontApp() override;
    // Focuses the client's view, as sway's own keys would.
    bool activate(const SessionClient& client) override;

    // Runs sway commands ("[app_id=x] focus"); true when every one succeeded.
    bool command(const QString& commands) const;
    // The compositor's tree (swaymsg -t get_tree); empty on failure.
    QJsonObject tree() const;

    // Views (windows) of the tree: a native one by app_id, an XWayland one by
    // the class of its WM_CLASS.
    static std::optional<QJsonObject> findView(
        const QJsonObject& tree, const std::function<bool(const QJsonObject&)>& match);
    static bool hasAppId(const QJsonObject& view, const QString& appId);
    static bool hasX11Class(const QJsonObject& view, const QString& windowClass);
    // The view that holds the keyboard focus.
    static std::optional<QJsonObject> focusedView(const QJsonObject& tree);

    // The native test client (tests/support/WaylandTestClientMain.cpp).
    static QString waylandTestClientPath();
    // Starts that client as the session's uid with `appId` and `title` and
    // waits until its window is shown; nullptr with `error` set otherwise.
    std::unique_ptr<QProcess> launchWaylandClient(const QString& appId, const QString& title, QString* error) const;
    // Waits until `predicate` holds for the tree; false after `timeoutMs`.
    bool waitForTree(const std::function<bool(const QJsonObject&)>& predicate, int timeoutMs = 5000) const;

private:
    QJsonDocument ipc(quint32 type, const QByteArray& payload) const;

    uid_t m_uid = 0;
    QTemporaryDir m_base;
    std::unique_ptr<kestravin::test::PrivateBus> m_bus;
    std::unique_ptr<QProcess> m_accessibility;
    std::unique_ptr<QProcess> m_sway;
    QString m_waylandDisplay;
    QString m_xDisplay;
    QString m_ipcSocket;
};

} // namespace kestravin::test
