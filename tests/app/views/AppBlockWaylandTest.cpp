// The app blocker on a Wayland desktop, as a person on sway meets it: Qt on
// its wayland platform inside a headless sway session, the wlroots workspace,
// the real blocker and covering panel. Sway cannot minimise, so the panel
// covers the blocked app alone: full screen, focused, the app not visible,
// back each time the app returns to the front. Native and XWayland apps alike.
#include "app/platform/FrontAppActivityProbe.h"
#include "app/platform/linux/WaylandWindowStates.h"
#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"
#include "app/services/appblocker/AppBlocker.h"
#include "app/views/blocker/AppBlockView.h"
#include "app/views/blocker/KeyPanel.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandButton.h"
#include "support/EventLoop.h"
#include "support/RequiredProgram.h"
#include "support/SameRunBound.h"
#include "support/SwaySession.h"
#include "support/XTestClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using kestravin::test::SwaySession;
using kestravin::test::waitUntil;

namespace kestravin {
namespace {

SwaySession* session = nullptr;

const QString ownId = u"com.kestravin.app"_s;

class Inputs : public AppBlockerInputs {
public:
    bool blocking = true;
    QList<BlockedApp> list;
    bool isBlocking() const override { return blocking; }
    bool browserSyncEnabled() const override { return false; }
    bool browserFocusEnabled() const override { return false; }
    QList<BlockedApp> blockedApps() const override { return list; }
    std::optional<QDateTime> sessionEndTime() const override { return QDateTime::currentDateTime().addSecs(3600); }
    std::optional<QDateTime> scheduleNextDeactivation() const override { return std::nullopt; }
};

// The real panel, remembering what it was last given.
class RecordingPanel : public AppBlockPanel {
public:
    KeyPanel panel;
    std::optional<Content> last;
    void show(const Content& content) override
    {
        last = content;
        panel.show(content);
    }
    void hide() override { panel.hide(); }
    void showFolgaFailure(const QString& why) override { panel.showFolgaFailure(why); }
};

bool ownPanelFocused(const QJsonObject& tree)
{
    const auto view = SwaySession::focusedView(tree);
    return view && SwaySession::hasAppId(*view, ownId) && view->value(u"fullscreen_mode"_s).toInt() != 0;
}

// The panel holds the focus and `isApp` names a view that is not visible.
bool covers(const QJsonObject& tree, const std::function<bool(const QJsonObject&)>& isApp)
{
    const auto app = SwaySession::findView(tree, isApp);
    return ownPanelFocused(tree) && app && !app->value(u"visible"_s).toBool();
}

bool focused(const QJsonObject& tree, const std::function<bool(const QJsonObject&)>& isApp)
{
    const auto view = SwaySession::focusedView(tree);
    return view && isApp(*view);
}

class AppBlockWaylandTest : public ::testing::Test {
protected:
    QTemporaryDir apps;
    Inputs inputs;
    RecordingPanel panel;
    std::unique_ptr<WlrToplevelWorkspace> workspace;
    std::unique_ptr<AppBlocker> blocker;
    std::function<void(const std::optional<QString>&)> pendingFolga;

    void SetUp() override
    {
        KESTRAVIN_REQUIRE_PROGRAM(u"sway"_s, u"sway"_s);
        ASSERT_TRUE(session) << "sway did not start (its reason is above)";
        ASSERT_TRUE(test::writeDesktopEntry(apps.path(), u"org.kestravin.test.Chat"_s, u"Name=Bate-papo\n"_s));
        ASSERT_TRUE(test::writeDesktopEntry(
            apps.path(), u"org.kestravin.test.Legacy"_s, u"Name=Antigo\nStartupWMClass=Legacy\n"_s));
        ASSERT_TRUE(test::writeDesktopEntry(apps.path(), u"org.kestravin.test.Notes"_s, u"Name=Notas\n"_s));
        inputs.list = { BlockedApp(u"org.kestravin.test.Chat"_s, u"Bate-papo"_s),
            BlockedApp(u"org.kestravin.test.Legacy"_s, u"Antigo"_s) };
        workspace = std::make_unique<WlrToplevelWorkspace>(DesktopEntryIndex({ apps.path() }),
            WlrToplevelWorkspace::Options { session->waylandDisplay(), ownId, false });
        ASSERT_TRUE(workspace->isAvailable()) << workspace->unavailableReason().toStdString();
        AppBlocker::Collaborators c;
        c.isProtected = [](const QString& id, const QString& own) { return id == own; };
        c.useFolga = [this](QObject*, std::function<void(const std::optional<QString>&)> done) {
            pendingFolga = std::move(done);
        };
        blocker = std::make_unique<AppBlocker>(*workspace, inputs, panel, ownId, std::move(c));
        blocker->start();
    }

    void TearDown() override
    {
        blocker.reset();
        panel.hide();
        test::spin(100);
    }
};

struct BlockedCase {
    const char* name;
    bool native;
};

TEST_F(AppBlockWaylandTest, ABlockedAppIsCoveredWithinASecondAndAgainEachTimeItReturns)
{
    QString error;
    // The baseline: how long a Qt window takes, on this machine now, from its
    // start until the workspace names it in front. The bounds are the
    // promise (one second) plus as much.
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    const auto notes = session->launchWaylandClient(u"org.kestravin.test.Notes"_s, u"Notas"_s, &error);
    ASSERT_TRUE(notes) << error.toStdString();
    const auto isNotes = [](const QJsonObject& v) { return SwaySession::hasAppId(v, u"org.kestravin.test.Notes"_s); };
    // An allowed app in front: no panel, and it is what the goal apps' time
    // reads.
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace->frontmostApplication();
        return front && front->desktopFileId == u"org.kestravin.test.Notes"_s;
    }));
    const qint64 boundMs = 1000 + sinceLaunch.elapsed();
    EXPECT_EQ(FrontAppActivityProbe(*workspace).frontmostAppID(), u"org.kestravin.test.Notes"_s);
    test::spin(300);
    EXPECT_FALSE(panel.panel.isVisible());

    for (const BlockedCase c : { BlockedCase { "native", true }, BlockedCase { "XWayland", false } }) {
        SCOPED_TRACE(c.name);
        const auto isApp = [&](const QJsonObject& v) {
            return c.native ? SwaySession::hasAppId(v, u"org.kestravin.test.Chat"_s)
                            : SwaySession::hasX11Class(v, u"Legacy"_s);
        };
        const QString criteria = c.native ? u"[app_id=\"org.kestravin.test.Chat\"]"_s : u"[class=\"Legacy\"]"_s;
        std::unique_ptr<QProcess> nativeApp;
        test::XTestClient x11App;
        QElapsedTimer sinceShown;
        QElapsedTimer start;
        start.start();
        if (c.native) {
            nativeApp = session->launchWaylandClient(u"org.kestravin.test.Chat"_s, u"Conversa"_s, &error);
            ASSERT_TRUE(nativeApp) << error.toStdString();
        } else {
            ASSERT_TRUE(x11App.start(session->xDisplay(), { u"--class"_s, u"legacy,Legacy"_s }, &error))
                << error.toStdString();
        }
        // Timed from the app's window on screen (both starts return then).
        // A first cover also builds and maps the panel's window, a window's
        // start as the baseline measured it: one baseline more; a return to
        // the front is the 1 s case. The machine's pace then is the slower
        // of the baseline and this app's own start, just before it: on two
        // cores with two builds and a browser beside, a baseline of 1.3 s
        // was once followed by a first cover of 6 s. A first cover held back
        // 3.5 s still fails it on quiet cores (4.6 s against 3.4 s).
        const qint64 pace = std::max(boundMs - 1000, start.elapsed());
        sinceShown.start();
        const auto tree = [&] { return session->tree(); };
        ASSERT_TRUE(waitUntil([&] { return covers(tree(), isApp); }, test::hangGuardMs));
        EXPECT_LT(sinceShown.elapsed(), 2 * (1000 + pace)) << "a window's start took " << pace << " ms";

        // The app brought to the front again is covered again within 1 s.
        ASSERT_TRUE(session->command(criteria + u" focus"_s));
        QElapsedTimer sinceFocus;
        sinceFocus.start();
        ASSERT_TRUE(waitUntil([&] { return covers(tree(), isApp); }, 10000));
        EXPECT_LT(sinceFocus.elapsed(), boundMs);

        // "Voltar ao foco" goes back to the last allowed app.
        ASSERT_NE(panel.panel.view(), nullptr);
        panel.panel.view()->returnButton()->click();
        EXPECT_TRUE(waitUntil([&] { return focused(tree(), isNotes); }, 3000));
        EXPECT_FALSE(panel.panel.isVisible());

        // A folga frees the app: the panel goes and the app comes to the front.
        ASSERT_TRUE(session->command(criteria + u" focus"_s));
        ASSERT_TRUE(waitUntil([&] { return covers(tree(), isApp); }, 10000));
        ASSERT_TRUE(panel.last && panel.last->onFolga);
        panel.last->onFolga();
        ASSERT_TRUE(pendingFolga);
        inputs.blocking = false;
        Q_EMIT inputs.focusInputsChanged();
        std::exchange(pendingFolga, nullptr)(std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return focused(tree(), isApp); }, 3000));
        EXPECT_FALSE(panel.panel.isVisible());

        // The next focus starts covered again from the allowed app.
        ASSERT_TRUE(session->command(u"[app_id=\"org.kestravin.test.Notes\"] focus"_s));
        ASSERT_TRUE(waitUntil([&] { return focused(tree(), isNotes); }, 3000));
        inputs.blocking = true;
        Q_EMIT inputs.focusInputsChanged();
        if (nativeApp) {
            nativeApp->kill();
            nativeApp->waitForFinished(3000);
        }
        x11App.kill();
        ASSERT_TRUE(waitUntil([&] { return !SwaySession::findView(tree(), isApp); }, 3000));
    }
}

} // namespace
} // namespace kestravin

// Qt's wayland platform keeps its globals until the process ends: full
// stacks let the leak suppression (tests/support/lsan.supp) name its library.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Without sway each test says so (failed, or skipped where a developer
    // allowed missing programs).
    kestravin::test::SwaySession sway;
    QString error;
    if (!QStandardPaths::findExecutable(u"sway"_s).isEmpty()) {
        if (sway.start(&error)) {
            kestravin::session = &sway;
        } else {
            std::fprintf(stderr, "no sway session: %s\n", qPrintable(error));
        }
    }
    if (kestravin::session) {
        qputenv("WAYLAND_DISPLAY", sway.waylandDisplay().toLocal8Bit());
    }
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("QT_QPA_PLATFORM", kestravin::session ? "wayland" : "offscreen");
    qunsetenv("DISPLAY");
    int result = 0;
    {
        QApplication app(argc, argv);
        QGuiApplication::setDesktopFileName(kestravin::ownId);
        kestravin::Appearance::shared().overrideColorScheme(kestravin::ColorScheme::Light);
        kestravin::WaylandWindowStates states;
        const kestravin::WindowStates::ScopedInstall installed(&states);
        result = RUN_ALL_TESTS();
    }
    kestravin::session = nullptr;
    return result;
}
