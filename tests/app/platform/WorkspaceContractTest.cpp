// Every workspace backend keeps the contract on its real display: X11 on
// Xvfb with openbox, wlroots on headless sway, and Kestravin's doors into
// GNOME Shell and KWin on those shells run headless.
#include "WorkspaceContract.h"

#include "app/platform/linux/gnome/GnomeShellWorkspace.h"
#include "app/platform/linux/kde/KWinScriptWorkspace.h"
#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"
#include "app/platform/linux/x11/X11Workspace.h"

#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"
#include "support/SwaySession.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <map>

namespace kestravin::test {
namespace {

// Every rig hands this same application ID to each workspace it opens, including the ones made
// without a desktop.
const QString ownId = u"com.kestravin.app"_s;

// Opens X11 workspaces on the display that XDisplay starts, with an empty desktop entry index, so
// only the launched clients' own names can identify them.
class X11Rig final : public WorkspaceRig {
public:
    bool start(QString* error) override { return m_display.start(error); }
    std::unique_ptr<Workspace> open() override
    {
        return std::make_unique<X11Workspace>(
            DesktopEntryIndex(QStringList {}), X11Workspace::Options { m_display.name(), ownId });
    }
    std::unique_ptr<Workspace> openWithoutDesktop() override
    {
        // A display number nothing serves.
        return std::make_unique<X11Workspace>(
            DesktopEntryIndex(QStringList {}), X11Workspace::Options { u":4242"_s, ownId });
    }
    bool launch(const QString& id, QString* error) override
    {
        // operator[] creates the slot on first use; launching the same id again replaces the
        // earlier client, which is destroyed.
        auto& client = m_clients[id];
        client = std::make_unique<XTestClient>();
        // The client gets the id both as its application ID and as both halves of its class, so
        // "org.a" is passed as "org.a,org.a".
        return client->start(m_display.name(), { u"--app-id"_s, id, u"--class"_s, id + u',' + id }, error);
    }
    // at() throws std::out_of_range for an id that was never launched, so quit needs a matching
    // launch first.
    void quit(const QString& id) override { m_clients.at(id)->kill(); }
    // The actions this rig declares for X11: hiding, closing and activating.
    WindowControl::Actions actions() const override
    {
        return WindowControl::Action::Hide | WindowControl::Action::Close | WindowControl::Action::Activate;
    }

private:
    XDisplay m_display;
    std::map<QString, std::unique_ptr<XTestClient>> m_clients;
};

// Opens wlroots toplevel workspaces on the Wayland display of a sway session started per rig.
class WlrootsRig final : public WorkspaceRig {
public:
    void require() override { KESTRAVIN_REQUIRE_PROGRAM(u"sway"_s, u"sway"_s); }
    bool start(QString* error) override { return m_session.start(error); }
    std::unique_ptr<Workspace> open() override
    {
        // sway has no minimised state.
        return std::make_unique<WlrToplevelWorkspace>(DesktopEntryIndex(QStringList {}),
            WlrToplevelWorkspace::Options { m_session.waylandDisplay(), ownId, false });
    }
    std::unique_ptr<Workspace> openWithoutDesktop() override
    {
        // A socket path at which nothing listens, so the workspace has no compositor to reach.
        return std::make_unique<WlrToplevelWorkspace>(DesktopEntryIndex(QStringList {}),
            WlrToplevelWorkspace::Options { u"/nonexistent/wayland-9"_s, ownId, false });
    }
    bool launch(const QString& id, QString* error) override
    {
        // launch reports success only when launchWaylandClient returns a process.
        m_clients[id] = m_session.launchWaylandClient(id, id, error);
        return m_clients[id] != nullptr;
    }
    void quit(const QString& id) override { m_clients.at(id)->kill(); }
    WindowControl::Actions actions() const override
    {
        // Hide is absent here, while the X11 rig and the shell doors both declare it.
        return WindowControl::Action::Close | WindowControl::Action::Activate;
    }

private:
    SwaySession m_session;
    std::map<QString, std::unique_ptr<QProcess>> m_clients;
};

// The shell's door: GNOME Shell's extension or KWin's scripts, over the
// session bus of a headless shell.
class ShellDoorRig final : public WorkspaceRig {
public:
    // The shell decides which program require checks, whether start installs the extension, and
    // which workspace class open builds.
    explicit ShellDoorRig(HeadlessDesktop::Shell shell) : m_shell(shell) { }
    ~ShellDoorRig() override
    {
        // The clients are released before the named bus connection closes; m_desktop and m_scripts
        // outlive this body and go afterwards.
        m_clients.clear();
        QDBusConnection::disconnectFromBus(m_connection);
    }

    void require() override
    {
        KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(m_shell), HeadlessDesktop::packageOf(m_shell));
    }
    bool start(QString* error) override
    {
        HeadlessDesktop::Options options;
        options.shell = m_shell;
        // Only GNOME gets an extension directory; KWin instead receives the m_scripts folder when
        // open runs.
        if (m_shell == HeadlessDesktop::Shell::Gnome) {
            options.extensionDir = HeadlessDesktop::kestravinExtensionDir();
        }
        // The shells name apps after their desktop entries.
        options.desktopEntries = {
            { u"org.kestravin.test.First"_s, u"Name=First\nExec=/bin/true"_s },
            { u"org.kestravin.test.Second"_s, u"Name=Second\nExec=/bin/true"_s },
        };
        if (!m_desktop.start(options, error)) {
            return false;
        }
        // Each start uses a fresh name, such as "contract-" followed by a braceless UUID, so the
        // rigs for the two shells never share one entry in Qt's connection registry.
        m_connection = u"contract-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // start succeeds only once this connection to the headless desktop's session bus is up.
        return QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), m_connection).isConnected();
    }
    std::unique_ptr<Workspace> open() override
    {
        // Looks up, by name, the connection that start made.
        QDBusConnection bus(m_connection);
        // Entries are read from the applications folder under the headless desktop's home.
        const DesktopEntryIndex entries({ m_desktop.home() + u"/.local/share/applications"_s });
        std::unique_ptr<Workspace> workspace;
        if (m_shell == HeadlessDesktop::Shell::Gnome) {
            // The extension serves the connection that holds the application's name.
            bus.registerService(GnomeShellWindows::clientName.toString());
            workspace = std::make_unique<GnomeShellWorkspace>(bus, entries, ownId);
        } else {
            // KWin reads the scripts as the session's uid, which may not be
            // the test's.
            QFile::setPermissions(m_scripts.path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                    | QFileDevice::ExeOther);
            workspace = std::make_unique<KWinScriptWorkspace>(bus, entries, ownId, m_scripts.path());
        }
        // The extension answers once it has seen the name.
        kestravin::test::waitUntil([&] { return workspace->isAvailable(); }, answerMs);
        return workspace;
    }
    std::unique_ptr<Workspace> openWithoutDesktop() override
    {
        // This name was never connected, so the workspace is given a bus that is not connected.
        const QDBusConnection none(u"no bus"_s);
        if (m_shell == HeadlessDesktop::Shell::Gnome) {
            return std::make_unique<GnomeShellWorkspace>(none, DesktopEntryIndex(QStringList {}), ownId);
        }
        return std::make_unique<KWinScriptWorkspace>(none, DesktopEntryIndex(QStringList {}), ownId, m_scripts.path());
    }
    bool launch(const QString& id, QString* error) override
    {
        auto& client = m_clients[id];
        client = std::make_unique<SessionClient>();
        // Every client starts as a Wayland client of the headless desktop, with the id as both of
        // its names.
        return client->start(m_desktop, SessionClient::Kind::Wayland, id, id, error);
    }
    void quit(const QString& id) override { m_clients.at(id)->kill(); }
    WindowControl::Actions actions() const override
    {
        // These doors declare hiding and activating, but not closing.
        return WindowControl::Action::Hide | WindowControl::Action::Activate;
    }

private:
    // Ten seconds for the shell to answer.
    static constexpr int answerMs = 10000;
    HeadlessDesktop::Shell m_shell;
    HeadlessDesktop m_desktop;
    QString m_connection;
    // Removed together with the rig; the KWin workspaces receive its path.
    QTemporaryDir m_scripts;
    std::map<QString, std::unique_ptr<SessionClient>> m_clients;
};

// Four backends; the name lambda turns each one's name into the test suffix, e.g. ".../KWinDoor".
INSTANTIATE_TEST_SUITE_P(Desktops, WorkspaceContractTest,
    ::testing::Values(WorkspaceBackend { "X11", [] { return std::make_unique<X11Rig>(); } },
        WorkspaceBackend { "Wlroots", [] { return std::make_unique<WlrootsRig>(); } },
        WorkspaceBackend {
            "GnomeShellDoor", [] { return std::make_unique<ShellDoorRig>(HeadlessDesktop::Shell::Gnome); } },
        WorkspaceBackend { "KWinDoor", [] { return std::make_unique<ShellDoorRig>(HeadlessDesktop::Shell::KWin); } }),
    [](const ::testing::TestParamInfo<WorkspaceBackend>& backend) { return std::string(backend.param.name); });

} // namespace
} // namespace kestravin::test
