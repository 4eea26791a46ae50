// The X11 workspace and the app blocker on a real X server: Xvfb with openbox,
// real client windows, identities from desktop entries in a temporary folder.
#include "app/platform/linux/x11/X11Workspace.h"
#include "app/platform/linux/x11/X11BrowserWindows.h"
#include "app/services/appblocker/AppBlocker.h"
#include "support/EventLoop.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Qt::StringLiterals;
using kestravin::test::writeDesktopEntry;
using kestravin::test::XDisplay;
using kestravin::test::XTestClient;
using kestravin::test::XTestClients;

namespace kestravin {
namespace {

const QString ownId = u"com.kestravin.app"_s;
// How long a window manager may take to change a window's state on a loaded
// machine running sanitizer builds in parallel.
constexpr int stateWaitMs = 15000;

// The workspace needs an event loop; the offscreen platform keeps Qt itself
// off the test display.
void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "x11_workspace_tests";
        static char* argv[] = { name, nullptr };
        new QGuiApplication(argc, argv);
    }
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    return kestravin::test::waitUntil(done, timeoutMs);
}

// Lets the event loop run for a while, for checks that nothing happens.
void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

class X11WorkspaceTest : public ::testing::Test {
protected:
    XDisplay display;
    QTemporaryDir data;
    std::unique_ptr<X11Workspace> workspace;
    QList<RunningApp> launched, activated, terminated;
    XTestClients clients;

    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(display.start(&error)) << error.toStdString();
        const QString apps = data.filePath(u"applications"_s);
        QDir().mkpath(apps);
        entry(apps, u"org.example.Chat"_s, u"Name=Bate-papo\nStartupWMClass=ChatWindow\nExec=chat\n"_s);
        entry(apps, u"org.example.Editor"_s, u"Name=Editor\nStartupWMClass=EditorWindow\nExec=editor\n"_s);
        entry(apps, u"org.example.Game"_s, u"Name=Jogo\nExec=game\n"_s);
        entry(apps, u"example-tool"_s, u"Name=Ferramenta\nExec="_s + XTestClient::programPath() + u" %U\n"_s);
        entry(apps, u"org.gnome.Nautilus"_s, u"Name=Arquivos\nStartupWMClass=org.gnome.Nautilus\nExec=nautilus\n"_s);
        entry(apps, ownId, u"Name=Kestravin\nStartupWMClass=kestravin\nExec=kestravin\n"_s);

        workspace = std::make_unique<X11Workspace>(
            DesktopEntryIndex({ apps }), X11Workspace::Options { display.name(), ownId });
        ASSERT_TRUE(workspace->isAvailable()) << workspace->unavailableReason().toStdString();
        QObject::connect(
            workspace.get(), &Workspace::applicationLaunched, [this](const RunningApp& app) { launched.append(app); });
        QObject::connect(workspace.get(), &Workspace::applicationActivated,
            [this](const RunningApp& app) { activated.append(app); });
        QObject::connect(workspace.get(), &Workspace::applicationTerminated,
            [this](const RunningApp& app) { terminated.append(app); });
    }

    void TearDown() override
    {
        clients.clear();
        workspace.reset();
    }

    static void entry(const QString& dir, const QString& id, const QString& body)
    {
        ASSERT_TRUE(writeDesktopEntry(dir, id, body));
    }

    XTestClient* launch(const QStringList& arguments) { return clients.launch(display.name(), arguments); }

    // Launches a client and waits until the workspace reports its app.
    RunningApp launchApp(const QStringList& arguments)
    {
        const qsizetype before = launched.size();
        launch(arguments);
        EXPECT_TRUE(waitFor([&] { return launched.size() > before; })) << arguments.join(u' ').toStdString();
        return launched.isEmpty() ? RunningApp() : launched.last();
    }

    std::optional<quint64> frontId() const
    {
        const auto front = workspace->frontmostApplication();
        return front ? std::optional<quint64>(front->id) : std::nullopt;
    }
};

TEST_F(X11WorkspaceTest, IdentifiesAppsFromTheirDesktopEntries)
{
    struct Case {
        QStringList arguments;
        QString identity, name;
    };
    const Case cases[] = {
        { { u"--class"_s, u"chat,ChatWindow"_s }, u"org.example.Chat"_s, u"Bate-papo"_s },
        // The GTK application ID wins over a class that names another app.
        { { u"--app-id"_s, u"org.example.Game"_s, u"--class"_s, u"editor,EditorWindow"_s }, u"org.example.Game"_s,
            u"Jogo"_s },
        // Nothing but the process: its executable against the entries' Exec.
        { {}, u"example-tool"_s, u"Ferramenta"_s },
        // An application ID without an entry still names the app.
        { { u"--app-id"_s, u"org.example.Unlisted"_s, u"--no-pid"_s }, u"org.example.Unlisted"_s, u""_s },
        { { u"--class"_s, u"nobody,Nobody"_s, u"--no-pid"_s }, u""_s, u""_s },
    };
    for (const Case& c : cases) {
        const RunningApp app = launchApp(c.arguments);
        EXPECT_EQ(app.desktopFileId, c.identity) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(app.name, c.name) << c.arguments.join(u' ').toStdString();
    }
    // A second window of a running app is no launch: once the workspace
    // has read it, the list of apps is unchanged.
    const qsizetype apps = launched.size();
    const int reads = workspace->counters().windowReads;
    launch({ u"--class"_s, u"chat,ChatWindow"_s });
    ASSERT_TRUE(waitFor([&] { return workspace->counters().windowReads > reads; }));
    EXPECT_EQ(launched.size(), apps);
    EXPECT_EQ(workspace->runningApplications().size(), apps);
}

TEST_F(X11WorkspaceTest, HidesActivatesAndSeesAppsEnd)
{
    const RunningApp chat = launchApp({ u"--class"_s, u"chat,ChatWindow"_s });
    ASSERT_TRUE(waitFor([&] { return frontId() == chat.id; }));
    XTestClient* editorClient = nullptr;
    const RunningApp editor = [&] {
        const RunningApp app = launchApp({ u"--class"_s, u"editor,EditorWindow"_s });
        editorClient = clients.last();
        return app;
    }();
    ASSERT_TRUE(waitFor([&] { return frontId() == editor.id; }));
    EXPECT_EQ(activated.last().id, editor.id);

    // A second window of the editor belongs to the same app and goes with it.
    const int reads = workspace->counters().windowReads;
    XTestClient* secondEditorWindow = launch({ u"--class"_s, u"editor,EditorWindow"_s });
    ASSERT_TRUE(waitFor([&] { return workspace->counters().windowReads > reads; }));
    EXPECT_EQ(workspace->runningApplications().size(), 2);

    workspace->hide(editor);
    EXPECT_GT(editorClient->waitForState(u"iconic"_s, stateWaitMs), 0);
    EXPECT_GT(secondEditorWindow->waitForState(u"iconic"_s, stateWaitMs), 0);
    EXPECT_TRUE(waitFor([&] { return workspace->isHidden(editor); }));
    EXPECT_FALSE(workspace->isHidden(chat));

    // Activating the previous app brings it to the front.
    workspace->activate(chat);
    ASSERT_TRUE(waitFor([&] { return frontId() == chat.id; }));
    EXPECT_EQ(activated.last().id, chat.id);

    workspace->unhide(editor);
    workspace->activate(editor);
    EXPECT_GT(editorClient->waitForState(u"normal"_s, stateWaitMs), 0);
    EXPECT_TRUE(waitFor([&] { return frontId() == editor.id && !workspace->isHidden(editor); }));

    // The app ends with its last window, not before.
    const int listReads = workspace->counters().clientListReads;
    editorClient->kill();
    ASSERT_TRUE(waitFor([&] { return workspace->counters().clientListReads > listReads; }));
    EXPECT_TRUE(terminated.isEmpty());
    secondEditorWindow->kill();
    ASSERT_TRUE(waitFor([&] { return !terminated.isEmpty(); }));
    EXPECT_EQ(terminated.last().id, editor.id);
    EXPECT_TRUE(workspace->isTerminated(editor));
    EXPECT_FALSE(workspace->isTerminated(chat));
}

// A read of the active window (any round trip to the display) takes the
// change's announcement off the socket into xcb's queue, where the socket no
// longer tells of it: an event loop driven by processEvents, which never
// waits, still sees the activation.
TEST_F(X11WorkspaceTest, AnActivationReadInPassingStillCounts)
{
    const RunningApp chat = launchApp({ u"--class"_s, u"chat,ChatWindow"_s });
    const RunningApp editor = launchApp({ u"--class"_s, u"editor,EditorWindow"_s });
    ASSERT_TRUE(waitFor([&] { return frontId() == editor.id; }));

    workspace->activate(chat);
    const auto chatActive = [this] {
        const auto active = workspace->activeWindow();
        const auto window = active ? workspace->clientWindow(*active) : std::nullopt;
        return window && window->windowClass == u"chatwindow"_s;
    };
    QDeadlineTimer deadline(stateWaitMs);
    while (!chatActive() && !deadline.hasExpired()) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(chatActive());
    EXPECT_TRUE(waitFor([&] { return frontId() == chat.id; }, 3000));
    EXPECT_EQ(activated.last().id, chat.id);
}

// A browser closing a window may unmap it seconds before destroying it: the
// window it withdrew is closed for the shield, while an iconified one is
// still there.
TEST_F(X11WorkspaceTest, AWithdrawnWindowIsClosedAnIconifiedOneIsNot)
{
    const RunningApp chat = launchApp({ u"--class"_s, u"chat,ChatWindow"_s });
    XTestClient* client = clients.last();
    const X11BrowserWindows windows(*workspace);
    const auto window = WindowRef::x11(client->window());
    ASSERT_TRUE(waitFor([&] { return windows.windowInfo(window) && windows.windowInfo(window)->onScreen; }));

    workspace->hide(chat);
    ASSERT_GT(client->waitForState(u"iconic"_s, stateWaitMs), 0);
    EXPECT_TRUE(waitFor([&] { return windows.windowInfo(window) && !windows.windowInfo(window)->onScreen; }));

    workspace->unhide(chat);
    workspace->activate(chat);
    ASSERT_GT(client->waitForState(u"normal"_s, stateWaitMs), 0);
    // Unmapped by another client, as a closing toolkit does: the window
    // manager lets it go, and the window itself lives on.
    xcb_connection_t* c = xcb_connect(display.name().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_unmap_window(c, client->window());
    xcb_flush(c);
    EXPECT_TRUE(waitFor([&] { return !windows.windowInfo(window); }, stateWaitMs));
    EXPECT_TRUE(workspace->clientWindow(client->window()).has_value());
    xcb_disconnect(c);
}

// The blocker's rules on the real workspace, with a recording panel and fixed
// focus inputs (the real panel has its own test under views).
class RecordingPanel : public AppBlockPanel {
public:
    QList<Content> shown;
    bool visible = false;
    void show(const Content& content) override
    {
        shown.append(content);
        visible = true;
    }
    void hide() override { visible = false; }
    void showFolgaFailure(const QString&) override { }
};

class StaticInputs : public AppBlockerInputs {
public:
    bool blocking = false;
    QList<BlockedApp> list;
    bool isBlocking() const override { return blocking; }
    bool browserSyncEnabled() const override { return false; }
    bool browserFocusEnabled() const override { return false; }
    QList<BlockedApp> blockedApps() const override { return list; }
    std::optional<QDateTime> sessionEndTime() const override { return std::nullopt; }
    std::optional<QDateTime> scheduleNextDeactivation() const override { return std::nullopt; }
};

class X11AppBlockerTest : public X11WorkspaceTest {
protected:
    RecordingPanel panel;
    StaticInputs inputs;
    int events = 0;
    std::unique_ptr<AppBlocker> blocker;

    void SetUp() override
    {
        X11WorkspaceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        inputs.list = { { u"org.example.Chat"_s, u"Chat"_s }, { u"org.gnome.Nautilus"_s, u"Arquivos"_s },
            { ownId, u"Kestravin"_s } };
        AppBlocker::Collaborators c;
        c.isProtected = [](const QString& id, const QString& own) {
            return id.compare(own, Qt::CaseInsensitive) == 0
                || id.compare(u"org.gnome.Nautilus"_s, Qt::CaseInsensitive) == 0;
        };
        c.capture = [this](const QString&, const QMap<QString, QString>&) { ++events; };
        blocker = std::make_unique<AppBlocker>(*workspace, inputs, panel, ownId, std::move(c));
    }
    void TearDown() override
    {
        blocker.reset();
        X11WorkspaceTest::TearDown();
    }
    void setFocus(bool on)
    {
        inputs.blocking = on;
        Q_EMIT inputs.focusInputsChanged();
    }
};

TEST_F(X11AppBlockerTest, AListedAppLaunchedDuringFocusIsIconifiedAndReturnGoesBack)
{
    blocker->start();
    const RunningApp editor = launchApp({ u"--class"_s, u"editor,EditorWindow"_s });
    ASSERT_TRUE(waitFor([&] { return frontId() == editor.id; }));
    setFocus(true);

    XTestClient* chat = launch({ u"--class"_s, u"chat,ChatWindow"_s });
    EXPECT_GT(chat->waitForState(u"iconic"_s, stateWaitMs), 0);
    ASSERT_FALSE(panel.shown.isEmpty());
    EXPECT_EQ(panel.shown.last().name, u"Bate-papo"_s);
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(events, 1);

    panel.shown.last().onReturn();
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(waitFor([&] { return frontId() == editor.id; }));
}

TEST_F(X11AppBlockerTest, ProtectedAppsThisAppAndAppsOutsideAFocusStayUp)
{
    blocker->start();
    setFocus(true);
    XTestClient* files = launch({ u"--class"_s, u"org.gnome.Nautilus,org.gnome.Nautilus"_s });
    // Windows of this process carry this application's identity.
    XTestClient* own = launch({ u"--class"_s, u"kestravin,kestravin"_s, u"--no-pid"_s });
    EXPECT_TRUE(waitFor([&] { return launched.size() == 2; }));
    setFocus(false);
    XTestClient* chat = launch({ u"--class"_s, u"chat,ChatWindow"_s });
    EXPECT_TRUE(waitFor([&] { return launched.size() == 3; }));

    settle(1500); // longer than the re-hide delay
    for (XTestClient* client : { files, own, chat }) {
        EXPECT_EQ(client->waitForState(u"iconic"_s, 0), -1);
    }
    for (const RunningApp& app : workspace->runningApplications()) {
        EXPECT_FALSE(workspace->isHidden(app)) << app.desktopFileId.toStdString();
    }
    EXPECT_TRUE(panel.shown.isEmpty());
    EXPECT_EQ(events, 0);
}

TEST_F(X11AppBlockerTest, MeasuresMapToIconifyAndReadsTheClientListOncePerLaunch)
{
    blocker->start();
    setFocus(true);
    QList<double> millis;
    for (int i = 0; i < 5; ++i) {
        const auto before = workspace->counters();
        XTestClient* chat = launch({ u"--class"_s, u"chat,ChatWindow"_s });
        const qint64 iconic = chat->waitForState(u"iconic"_s, stateWaitMs);
        ASSERT_GT(iconic, 0);
        millis.append(double(iconic - chat->mappedAt()) / 1e6);
        const auto after = workspace->counters();
        EXPECT_EQ(after.clientListReads - before.clientListReads, 1);
        EXPECT_EQ(after.windowReads - before.windowReads, 1);

        // End it so that the next window is a new launch.
        const qsizetype ended = terminated.size();
        chat->kill();
        ASSERT_TRUE(waitFor([&] { return terminated.size() > ended; }));
    }
    std::sort(millis.begin(), millis.end());
    std::cout << "map to iconify (ms): min " << millis.first() << ", median " << millis.at(2) << ", max "
              << millis.last() << std::endl;
    RecordProperty("map_to_iconify_median_ms", std::to_string(millis.at(2)));
    // A generous bound for sanitizer builds on a loaded machine.
    EXPECT_LT(millis.at(2), 1000.0);
}

} // namespace
} // namespace kestravin
