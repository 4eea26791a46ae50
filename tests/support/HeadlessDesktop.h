#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kestravin::test {

// A whole Wayland desktop for one test, headless: GNOME Shell
// (`gnome-shell --wayland --headless`) or KWin (`kwin_wayland --virtual`), each
// with XWayland, its own session bus and scratch home. It runs as an ordinary
// uid: the caller's, or nobody's (65534) when the test runs as root, since
// neither shell is meant to run as root and a session bus admits its owner.
// Everything ends with the object. Several may run at once.
class HeadlessDesktop {
public:
    enum class Shell { Gnome, KWin };

    struct Options {
        Shell shell = Shell::Gnome;
        // GNOME: a folder named after an extension's uuid, copied into the
        // home's extensions before the shell starts and enabled there.
        QString extensionDir;
        // Whether it is enabled too, or only installed.
        bool enableExtension = true;
        // Desktop entries (id -> lines after the header) in the home's
        // applications, for the shell to name apps by.
        QList<std::pair<QString, QString>> desktopEntries;
        // Further files of the home (path below it -> content).
        QList<std::pair<QString, QByteArray>> files;
    };

    HeadlessDesktop() = default;
    ~HeadlessDesktop();
    HeadlessDesktop(const HeadlessDesktop&) = delete;
    HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

    // The shell's program and the Debian package that installs it, for
    // KESTRAVIN_REQUIRE_PROGRAM (RequiredProgram.h).
    static QString programOf(Shell shell);
    static QString packageOf(Shell shell);
    // The major version `gnome-shell --version` names; 0 without one.
    static int gnomeShellMajorVersion();
    // The form of Kestravin's extension (built into the build folder) that
    // the installed GNOME Shell takes: legacy below 45, the ES module from 45.
    static QString kestravinExtensionDir();

    // Starts the buses and the shell and waits until it serves its D-Bus
    // interfaces and XWayland (GNOME: with the overview closed). On failure
    // says why in `error`, with the end of the shell's output.
    bool start(const Options& options, QString* error);
    void stop();
    // Ends the shell and its buses and starts them again on the same home:
    // the person's next login.
    bool restart(QString* error);

    QString sessionBusAddress() const { return m_sessionBus; }
    QString home() const { return m_root.filePath(QStringLiteral("home")); }
    QString runtimeDir() const { return m_root.filePath(QStringLiteral("run")); }
    QString waylandDisplay() const { return m_waylandDisplay; }
    QString xDisplay() const { return m_xDisplay; }
    // The environment of a program of this session: its home, runtime folder,
    // session bus, Wayland socket and X display (with its authority file).
    QProcessEnvironment environment() const;
    // What the shell printed so far.
    QString shellOutput() const;

    // Prepares `process` to run as the session's uid with `environment`.
    void runAsSessionUser(QProcess& process, const QProcessEnvironment& environment) const;
    uint uid() const { return m_uid; }

private:
    bool startBus(const QString& type, std::unique_ptr<QProcess>& process, QString* address, QString* error);
    bool prepareHome(const Options& options, QString* error);
    bool launch(QString* error);
    bool waitForShell(QString* error);

    Shell m_shell = Shell::Gnome;
    QTemporaryDir m_root;
    uint m_uid = 0;
    std::unique_ptr<QProcess> m_systemBusProcess;
    std::unique_ptr<QProcess> m_sessionBusProcess;
    std::unique_ptr<QProcess> m_shellProcess;
    QString m_systemBus;
    QString m_sessionBus;
    QString m_waylandDisplay;
    QString m_xDisplay;
    QString m_xAuthority;
    mutable QString m_output;
};

// One test client on a HeadlessDesktop, run as the session's uid:
// kestravin_wayland_test_client (native Wayland; reports "active"/"inactive")
// or kestravin_x_test_client (through XWayland; reports "iconic"/"normal").
class DesktopClient {
public:
    enum class Kind { Wayland, X11 };

    DesktopClient() = default;
    ~DesktopClient();
    DesktopClient(const DesktopClient&) = delete;
    DesktopClient& operator=(const DesktopClient&) = delete;

    // Starts the client with the given app id and title and waits until its
    // window is shown.
    bool start(const HeadlessDesktop& desktop, Kind kind, const QString& appId, const QString& title, QString* error);
    void kill();

    qint64 pid() const { return m_process ? m_process->processId() : 0; }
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
    qint64 m_mappedAt = 0;
    quint32 m_xWindow = 0;
    const HeadlessDesktop* m_desktop = nullptr;
};

} // namespace kestravin::test
