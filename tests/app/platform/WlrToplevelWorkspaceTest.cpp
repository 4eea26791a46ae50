// The wlroots workspace against sway headless: native and XWayland apps as
// sway lists them, the front app as sway focuses, and what sway lets a client
// do to them (activate, close; no minimise).
#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"

#include "support/EventLoop.h"
#include "support/RequiredProgram.h"
#include "support/SwaySession.h"
#include "support/XTestClient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using kestravin::test::SwaySession;
using kestravin::test::waitUntil;

namespace kestravin {
namespace {

// Each test starts its own headless sway session and a folder of desktop entries. The launched,
// activated and terminated lists and the frontLost count collect the workspace's signals, so that
// waitUntil can poll them.
class WlrToplevelWorkspaceTest : public ::testing::Test {
protected:
    SwaySession session;
    QTemporaryDir apps;
    QList<RunningApp> launched, activated, terminated;
    int frontLost = 0;

    // KESTRAVIN_REQUIRE_PROGRAM stops the test where sway is missing, before any session starts.
    // Chat's entry has a Name only; Legacy is matched to the X client through
    // StartupWMClass=Legacy, the class that XTestClient is given.
    void SetUp() override
    {
        KESTRAVIN_REQUIRE_PROGRAM(u"sway"_s, u"sway"_s);
        QString error;
        ASSERT_TRUE(session.start(&error)) << error.toStdString();
        ASSERT_TRUE(test::writeDesktopEntry(apps.path(), u"org.kestravin.test.Chat"_s, u"Name=Bate-papo\n"_s));
        ASSERT_TRUE(test::writeDesktopEntry(
            apps.path(), u"org.kestravin.test.Legacy"_s, u"Name=Antigo\nStartupWMClass=Legacy\n"_s));
    }

    // Builds the workspace on the session's Wayland display, with com.kestravin.app as its own
    // identity, and connects each FrontAppSource signal to the fixture's lists. The lambdas
    // capture this, so the workspace must not outlive the fixture.
    std::unique_ptr<WlrToplevelWorkspace> open(bool minimizes = false)
    {
        auto workspace = std::make_unique<WlrToplevelWorkspace>(DesktopEntryIndex({ apps.path() }),
            WlrToplevelWorkspace::Options { session.waylandDisplay(), u"com.kestravin.app"_s, minimizes });
        QObject::connect(workspace.get(), &FrontAppSource::applicationLaunched,
            [this](const RunningApp& app) { launched.append(app); });
        QObject::connect(workspace.get(), &FrontAppSource::applicationActivated,
            [this](const RunningApp& app) { activated.append(app); });
        QObject::connect(workspace.get(), &FrontAppSource::applicationTerminated,
            [this](const RunningApp& app) { terminated.append(app); });
        QObject::connect(workspace.get(), &FrontAppSource::frontLost, [this] { ++frontLost; });
        return workspace;
    }

    // Returns the first app whose desktopFileId equals id, or nullopt when none does.
    static std::optional<RunningApp> named(const QList<RunningApp>& apps, const QString& id)
    {
        for (const RunningApp& app : apps) {
            if (app.desktopFileId == id) {
                return app;
            }
        }
        return std::nullopt;
    }
};

TEST_F(WlrToplevelWorkspaceTest, ListsNativeAndXWaylandAppsAndFollowsTheFocus)
{
    QString error;
    // This client starts before the workspace opens, so it is listed as already running but is not
    // recorded as a launch.
    const auto before = session.launchWaylandClient(u"org.kestravin.test.Chat"_s, u"Conversa"_s, &error);
    ASSERT_TRUE(before) << error.toStdString();
    const auto workspace = open();
    ASSERT_TRUE(workspace->isAvailable()) << workspace->unavailableReason().toStdString();
    // On sway both native and XWayland windows are visible, so the reach holds both flags.
    EXPECT_EQ(workspace->reach(), FrontAppSource::Reach::WaylandApps | FrontAppSource::Reach::X11Apps);

    // An app already open is known at once, with its entry's name, but is no
    // launch.
    const auto chat = named(workspace->runningApplications(), u"org.kestravin.test.Chat"_s);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->name, u"Bate-papo"_s);
    EXPECT_EQ(workspace->title(*chat), u"Conversa"_s);
    EXPECT_TRUE(launched.isEmpty());

    // Two windows of one app are one app; an XWayland window is named through
    // its class.
    const auto second = session.launchWaylandClient(u"org.kestravin.test.Chat"_s, u"Outra"_s, &error);
    ASSERT_TRUE(second) << error.toStdString();
    test::XTestClient legacy;
    ASSERT_TRUE(legacy.start(session.xDisplay(), { u"--class"_s, u"legacy,Legacy"_s }, &error)) << error.toStdString();
    // Only the X client counts as a launch: the second Chat window joins the existing Chat app, so
    // launched grows to exactly one.
    ASSERT_TRUE(waitUntil([&] { return named(launched, u"org.kestravin.test.Legacy"_s).has_value(); }));
    EXPECT_EQ(launched.size(), 1);
    const RunningApp old = *named(launched, u"org.kestravin.test.Legacy"_s);
    EXPECT_EQ(old.name, u"Antigo"_s);

    activated.clear();
    // Focusing the second window by its title shows that the app's title follows its front window,
    // from Conversa to Outra.
    ASSERT_TRUE(session.command(u"[app_id=\"org.kestravin.test.Chat\" title=\"Outra\"] focus"_s));
    ASSERT_TRUE(waitUntil([&] { return !activated.isEmpty() && activated.last() == *chat; }));
    EXPECT_TRUE(workspace->isActive(*chat));
    EXPECT_EQ(workspace->title(*chat), u"Outra"_s);
    ASSERT_TRUE(session.command(u"[class=\"Legacy\"] focus"_s));
    ASSERT_TRUE(waitUntil([&] { return activated.last() == old; }));

    // The app closes when its last window goes.
    legacy.kill();
    // Killing Legacy's only window ends that app, while Chat keeps its windows and stays running.
    ASSERT_TRUE(waitUntil([&] { return !terminated.isEmpty(); }));
    EXPECT_EQ(terminated.first(), old);
    EXPECT_TRUE(workspace->isTerminated(old));
    EXPECT_FALSE(workspace->isTerminated(*chat));
}

TEST_F(WlrToplevelWorkspaceTest, ActivatesAndClosesButOffersNoHideOnSway)
{
    QString error;
    const auto chatProcess = session.launchWaylandClient(u"org.kestravin.test.Chat"_s, u"Conversa"_s, &error);
    ASSERT_TRUE(chatProcess) << error.toStdString();
    const auto other = session.launchWaylandClient(u"org.kestravin.test.Other"_s, u"Outro"_s, &error);
    ASSERT_TRUE(other) << error.toStdString();
    // minimizes is false because sway lets no client minimise, so the capabilities leave out Hide.
    const auto workspace = open(false);
    const auto chat = named(workspace->runningApplications(), u"org.kestravin.test.Chat"_s);
    ASSERT_TRUE(chat);
    EXPECT_EQ(workspace->capabilities(*chat), WindowControl::Action::Activate | WindowControl::Action::Close);
    // A default RunningApp matches no app and is offered no actions.
    EXPECT_EQ(workspace->capabilities(RunningApp {}), WindowControl::Actions());

    // The last launched app has the focus; activation hands it to Chat.
    ASSERT_TRUE(waitUntil([&] { return workspace->front().isKnown() && !workspace->isActive(*chat); }));
    workspace->activate(*chat);
    // Checks sway's own tree, not just the workspace's view, so the activation is seen to reach
    // the compositor.
    EXPECT_TRUE(session.waitForTree([](const QJsonObject& tree) {
        const auto view = SwaySession::focusedView(tree);
        return view && SwaySession::hasAppId(*view, u"org.kestravin.test.Chat"_s);
    }));
    ASSERT_TRUE(waitUntil([&] { return workspace->isActive(*chat); }));

    // Hiding is not offered, and asking anyway changes nothing.
    workspace->hide(*chat);
    // Gives hide 200 ms to have any effect before checking that nothing changed.
    test::spin(200);
    EXPECT_FALSE(workspace->isHidden(*chat));

    workspace->close(*chat);
    // close ends the app only once its window is gone, which the workspace reports as termination.
    ASSERT_TRUE(waitUntil([&] { return workspace->isTerminated(*chat); }));
    // Its sanitizer's leak check at the exit of a Qt program takes seconds on
    // a busy machine: only a process that never ends fails here.
    EXPECT_TRUE(chatProcess->waitForFinished(30000));
}

TEST(WlrToplevelWorkspaceUnavailableTest, SaysWhyWithoutADisplayOrTheProtocol)
{
    // With WAYLAND_DISPLAY unset and default Options there is no display to connect to, and the
    // reason names the variable.
    qunsetenv("WAYLAND_DISPLAY");
    WlrToplevelWorkspace none(DesktopEntryIndex(QStringList {}), WlrToplevelWorkspace::Options {});
    EXPECT_FALSE(none.isAvailable());
    EXPECT_TRUE(none.unavailableReason().contains(u"WAYLAND_DISPLAY"_s));
    EXPECT_EQ(none.reach(), FrontAppSource::Reaches());
    EXPECT_FALSE(none.front().isKnown());

    // The display path leads to no socket, so the connection fails: the workspace is unavailable
    // and gives some reason.
    WlrToplevelWorkspace gone(
        DesktopEntryIndex(QStringList {}), WlrToplevelWorkspace::Options { u"/nonexistent/wayland-9"_s, {}, true });
    EXPECT_FALSE(gone.isAvailable());
    EXPECT_FALSE(gone.unavailableReason().isEmpty());
}

} // namespace
} // namespace kestravin
