#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace kestravin::test {

class SessionClient;

// A desktop private to one test, headless: sway, GNOME Shell, KWin, weston
// (each a Wayland compositor) or Xvfb with openbox. Every one is started,
// hands out the environment its clients need, runs programs as the session's
// user (an unprivileged uid when the test runs as root, through setpriv),
// shows native and X test clients, and says which app is in front and brings
// one forward where the desktop lets a test do that. Everything ends with the
// object.
class HeadlessSession {
public:
    enum class Compositor { Sway, GnomeShell, KWin, Weston, X11 };

    // What the session's home holds before its desktop starts.
    struct Home {
        // Desktop entries (id -> lines after the header) in the home's
        // applications, for the desktop and the apps to name apps by.
        QList<std::pair<QString, QString>> desktopEntries;
        // Further files of the home (path below it -> content).
        QList<std::pair<QString, QByteArray>> files;
    };

    // The window in front as the desktop tells it; `pid` is 0 where the
    // desktop names windows by title alone (GNOME Shell).
    struct FrontApp {
        qint64 pid = 0;
        QString title;
    };

    virtual ~HeadlessSession();

    // A session of that desktop, not started yet; GNOME Shell's with
    // Kestravin's extension installed and enabled, as a person has it.
    static std::unique_ptr<HeadlessSession> create(Compositor compositor);
    // The desktop's program and the Debian package that installs it, for
    // KESTRAVIN_REQUIRE_PROGRAM (RequiredProgram.h).
    static QString programOf(Compositor compositor);
    static QString packageOf(Compositor compositor);
    // A short name for test names and messages ("Sway", "GnomeShell", ...).
    static QString nameOf(Compositor compositor);

    virtual Compositor compositor() const = 0;
    // Writes `home`, starts the desktop and waits until it serves clients. On
    // failure says why in `error`.
    virtual bool start(const Home& home, QString* error) = 0;
    virtual void stop() = 0;

    // The uid the session's programs run as.
    virtual uint uid() const = 0;
    virtual QString home() const = 0;
    virtual QString runtimeDir() const = 0;
    virtual QString sessionBusAddress() const = 0;
    // The Wayland socket; empty on an X display.
    virtual QString waylandDisplay() const = 0;
    // The X display (XWayland's or Xvfb's); empty without one.
    virtual QString xDisplay() const = 0;
    // What a program of this desktop sees: its displays, XDG_SESSION_TYPE,
    // XDG_CURRENT_DESKTOP, the runtime folder, the home and its XDG folders,
    // the session bus.
    virtual QProcessEnvironment environment() const = 0;

    // Prepares `process` (program and arguments already set) to run as the
    // session's uid with `environment`; it ends when the test does.
    void runAsSessionUser(QProcess& process, const QProcessEnvironment& environment) const;
    // Starts `program` as the session's uid in its home with `environment`
    // (by default environment()).
    void startAsSessionUser(QProcess& process, const QString& program, const QStringList& arguments,
        std::optional<QProcessEnvironment> environment = std::nullopt) const;
    // Hands `path` and everything below it to the session's uid (files a
    // test wrote into its home).
    bool giveToSession(const QString& path) const;

    // Whether the desktop tells anyone which app is in front (weston does not).
    virtual bool tellsFrontApp() const { return true; }
    // The window in front; nullopt when none is or the desktop does not say.
    virtual std::optional<FrontApp> frontApp() = 0;
    // Brings `client`'s window to the front as a taskbar would; false where
    // the desktop lets no test do that for this kind of client.
    virtual bool activate(const SessionClient& client) = 0;

    // How the last activate() that returned true brought the window forward,
    // where a session has more than one way ("xdotool", "Alt+Tab"), and
    // when it took the step that worked (CLOCK_MONOTONIC, nanoseconds):
    // what a cover is owed from. Empty and 0 where the session has one way
    // and the caller's own clock before activate() is as good.
    struct Activation {
        QString way;
        qint64 at = 0;
    };
    Activation lastActivation() const { return m_lastActivation; }

protected:
    HeadlessSession() = default;
    Activation m_lastActivation;
    // Writes `content` into the folder `home` (not yet handed to the session).
    static bool writeHome(const QString& home, const Home& content, QString* error);
    // Puts the session's type and desktop, its runtime folder, its home and
    // the XDG folders below that home into `env`.
    void addSessionPlaces(QProcessEnvironment& env, const QString& sessionType, const QString& desktop) const;
};

// One test client shown on a HeadlessSession, run as the session's uid:
// kestravin_wayland_test_client (native Wayland; reports "active"/"inactive")
// or kestravin_x_test_client (X11, through XWayland on a compositor; reports
// "iconic"/"normal").
class SessionClient {
public:
    enum class Kind { Wayland, X11 };

    SessionClient() = default;
    ~SessionClient();
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    // Starts the client with the given app id (and, for X11, the WM_CLASS of
    // that name) and title, and waits until its window is shown.
    bool start(const HeadlessSession& session, Kind kind, const QString& appId, const QString& title, QString* error);
    void kill();

    Kind kind() const { return m_kind; }
    QString appId() const { return m_appId; }
    QString title() const { return m_title; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    // When start() was called and when its window was shown
    // (CLOCK_MONOTONIC, nanoseconds).
    qint64 startedAt() const { return m_startedAt; }
    qint64 mappedAt() const { return m_mappedAt; }
    // The X client's window; 0 for a Wayland client.
    quint32 xWindow() const { return m_xWindow; }
    // Whether the window manager iconified (minimized) the X client's window,
    // read from its WM_STATE now.
    bool isIconic() const;
    // Waits for the next report starting with `what` and returns its
    // monotonic stamp in nanoseconds, or -1 after `timeoutMs`.
    qint64 waitFor(const QByteArray& what, int timeoutMs);

private:
    bool readLine(QByteArray* line, int timeoutMs);

    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    qint64 m_startedAt = 0;
    qint64 m_mappedAt = 0;
    quint32 m_xWindow = 0;
    Kind m_kind = Kind::Wayland;
    QString m_appId;
    QString m_title;
    const HeadlessSession* m_session = nullptr;
};

// CLOCK_MONOTONIC in nanoseconds, the clock of the test clients' reports.
qint64 monotonicNs();

} // namespace kestravin::test
