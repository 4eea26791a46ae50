#pragma once

#include "support/HeadlessSession.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace kestravin {
class KWinScriptClient;
}

namespace kestravin::test {

// A whole Wayland desktop for one test, headless: GNOME Shell
// (`gnome-shell --wayland --headless`) or KWin (`kwin_wayland --virtual`), each
// with XWayland, its own session bus and scratch home. It runs as an ordinary
// uid: the caller's, or nobody's (65534) when the test runs as root, since
// neither shell is meant to run as root and a session bus admits its owner.
// Everything ends with the object. Several may run at once. It tells the
// window in front as the desktop portal sees it on GNOME (by title) and
// through a KWin script of its own on KWin (by pid).
class HeadlessDesktop : public HeadlessSession {
public:
    enum class Shell { Gnome, KWin };

    struct Options : Home {
        Shell shell = Shell::Gnome;
        // GNOME: a folder named after an extension's uuid, copied into the
        // home's extensions before the shell starts and enabled there.
        QString extensionDir;
        // Whether it is enabled too, or only installed.
        bool enableExtension = true;
    };

    HeadlessDesktop();
    // A desktop whose start(Home) starts `shell`, on GNOME with the extension
    // in `extensionDir` (if any) installed and enabled.
    explicit HeadlessDesktop(Shell shell, QString extensionDir = {});
    ~HeadlessDesktop() override;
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
    bool start(const Home& home, QString* error) override;
    void stop() override;
    Compositor compositor() const override
    {
        return m_shell == Shell::Gnome ? Compositor::GnomeShell : Compositor::KWin;
    }
    // Ends the shell and its buses and starts them again on the same home:
    // the person's next login.
    bool restart(QString* error);

    QString sessionBusAddress() const override { return m_sessionBus; }
    QString home() const override { return m_root.filePath(QStringLiteral("home")); }
    QString runtimeDir() const override { return m_root.filePath(QStringLiteral("run")); }
    QString waylandDisplay() const override { return m_waylandDisplay; }
    QString xDisplay() const override { return m_xDisplay; }
    // The environment of a program of this session: its home, runtime folder,
    // session bus, Wayland socket and X display (with its authority file).
    QProcessEnvironment environment() const override;
    // What the shell printed so far.
    QString shellOutput() const;

    uint uid() const override { return m_uid; }

    std::optional<FrontApp> frontApp() override;
    // GNOME lets a test bring an X client forward (as a taskbar does); KWin
    // any window it has had in front. A native one on GNOME is brought as a
    // person with a keyboard would: Alt+Tab, which switches to the app used
    // before the one in front, so the caller leaves `client`'s app there.
    // On GNOME either way counts once the window in front has changed (to
    // the client's, or to a window that covered it at once) or the client's
    // window was minimized since; an X client's activation that changed
    // nothing is followed by Alt+Tab, and lastActivation() says which way
    // worked.
    bool activate(const SessionClient& client) override;

private:
    bool startBus(const QString& type, std::unique_ptr<QProcess>& process, QString* address, QString* error);
    bool prepareHome(const Options& options, QString* error);
    bool launch(QString* error);
    bool waitForShell(QString* error);
    bool watchFront();
    // The title of the window in front; empty when none is.
    QString frontTitle();
    // Alt+Tab, and whether the window in front then changed from `before`
    // (or `changed` holds).
    bool switchAppsFrom(const QString& before, const std::function<bool()>& changed);
    // Presses Alt+Tab on GNOME's keyboard, through Mutter's remote desktop
    // input, on the test's own connection (the session ends with it).
    bool switchApps();

    Shell m_shell = Shell::Gnome;
    QString m_extensionDir;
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
    // The test's own view of the front: its connection to the session bus,
    // on KWin a script client and each window id it saw by pid.
    QString m_watchConnection;
    QString m_remoteDesktopSession;
    std::unique_ptr<QTemporaryDir> m_scriptDir;
#if KESTRAVIN_WITH_KWIN
    std::unique_ptr<KWinScriptClient> m_kwin;
#endif
    QHash<qint64, QString> m_kwinWindows;
};

} // namespace kestravin::test
