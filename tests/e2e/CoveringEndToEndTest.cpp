// The real `kestravin` during a focus on each headless desktop, with the real
// daemon on a private system bus: a blocked app, native or XWayland, that
// comes to the front is covered within a second, and again each time it
// returns; an allowed app in front is left alone. Where the desktop's own
// door hides windows (GNOME Shell's extension, the KWin script), a blocked
// XWayland window is minimized too. On weston, which tells no one which app is
// in front, the application says so, blocks sites, and covers nothing.
//
// Each bound is the promise (one second from coming to the front) plus what
// this desktop took, in the same run, to start an allowed Qt window and bring
// it to the front: on a busy machine the application's own cover and the
// test's view of the front slow down alike.
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "support/AppUnderTest.h"
#include "support/EventLoop.h"
#include "support/HeadlessSession.h"
#include "support/RequiredProgram.h"
#include "support/SameRunBound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;
using kestravin::test::hangGuardMs;
using kestravin::test::waitUntil;

namespace kestravin::test {
namespace {

using Compositor = HeadlessSession::Compositor;

struct Desktop {
    Compositor compositor;
    // What the application's log says about how it sees the front app.
    const char* frontAppSource;
    // The Qt platform it picks there; nullptr where either will do.
    const char* qtPlatform;
    // Where the goal apps' idle time comes from; nullptr where not checked.
    const char* idleSource;
    // Whether the desktop's door minimizes blocked windows, not only covers.
    bool hides;
    // The allowed app: on GNOME Shell an X11 one, which the test can bring
    // back to the front as a taskbar would.
    SessionClient::Kind allowedKind;
};

// Names the desktop in test output (ctest's names end in the parameter).
// How long the test waits for the application's start-up steps before it
// gives up: long, since only one that never comes is a fault.
constexpr int startUpMs = 60000;

void PrintTo(const Desktop& desktop, std::ostream* out)
{
    *out << HeadlessSession::nameOf(desktop.compositor).toStdString();
}

const Desktop desktops[] = {
    { Compositor::Sway, "front app from wlroots", "Qt platform xcb", nullptr, false, SessionClient::Kind::Wayland },
    { Compositor::GnomeShell, "front app from GNOME Shell extension", nullptr, "idle time from Mutter's idle monitor",
        true, SessionClient::Kind::X11 },
    { Compositor::KWin, "front app from KWin script", nullptr, "idle time from ext-idle-notify-v1", true,
        SessionClient::Kind::Wayland },
    { Compositor::Weston, nullptr, "Qt platform wayland", nullptr, false, SessionClient::Kind::Wayland },
};

// A person's choices: two blocked apps and a site, a focus all day long; and
// the desktop entries that name the apps.
HeadlessSession::Home personsHome()
{
    Configuration configuration = Configuration::defaultConfig();
    configuration.blockedSites = { u"example.com"_s };
    configuration.blockedApps
        = { BlockedApp(u"org.test.Chat"_s, u"Bate-papo"_s), BlockedApp(u"org.test.Legacy"_s, u"Antigo"_s) };
    configuration.schedule = WeekSchedule::schedule(WeekSchedule::Week(7, { MinuteRange { 0, 1440 } }));
    configuration.enabled = true;
    HeadlessSession::Home home;
    home.desktopEntries = {
        { u"org.test.Chat"_s, u"Name=Bate-papo\nExec=/bin/true"_s },
        { u"org.test.Legacy"_s, u"Name=Antigo\nExec=/bin/true\nStartupWMClass=org.test.Legacy"_s },
        { u"org.test.Notes"_s, u"Name=Notas\nExec=/bin/true"_s },
    };
    home.files = AppUnderTest::homeFiles(configuration);
    return home;
}

constexpr qint64 promiseNs = 1'000'000'000LL;

class Covering : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override
    {
        const Compositor compositor = GetParam().compositor;
        KESTRAVIN_REQUIRE_PROGRAM(HeadlessSession::programOf(compositor), HeadlessSession::packageOf(compositor));
        session = HeadlessSession::create(compositor);
        QString error;
        ASSERT_TRUE(session->start(personsHome(), &error)) << error.toStdString();
        app = std::make_unique<AppUnderTest>(*session);
        ASSERT_TRUE(app->start(&error)) << error.toStdString();
    }

    void TearDown() override
    {
        app.reset();
        session.reset();
    }

    // Whether the desktop has `client`'s window in front.
    bool inFront(const SessionClient& client)
    {
        const auto front = session->frontApp();
        return front && (front->pid != 0 ? front->pid == client.pid() : front->title == client.title());
    }

    std::string front()
    {
        const auto front = session->frontApp();
        return front ? std::to_string(front->pid) + " " + front->title.toStdString() : std::string("nothing");
    }

    // The application's panel is in front, ahead of both `allowed` and
    // `blocked`. GNOME Shell's list leaves out windows kept off the taskbar,
    // as the panel is: there the front has left both apps.
    bool covered(const SessionClient& allowed, const SessionClient& blocked)
    {
        const auto front = session->frontApp();
        if (!front) {
            return false;
        }
        if (front->pid != 0) {
            return front->pid == app->processId();
        }
        return front->title != allowed.title() && front->title != blocked.title();
    }

    std::unique_ptr<HeadlessSession> session;
    std::unique_ptr<AppUnderTest> app;
};

TEST_P(Covering, ABlockedAppInFrontIsCoveredWithinASecondAndAnAllowedOneIsLeftAlone)
{
    const Desktop& desktop = GetParam();
    if (desktop.frontAppSource) {
        ASSERT_TRUE(waitUntil([&] { return app->logSays(desktop.frontAppSource); }, startUpMs));
    } else {
        // It says what it cannot do, and names what the compositor lacks.
        ASSERT_TRUE(waitUntil([&] { return app->logSays("nothing tells which app is in front"); }, startUpMs));
        EXPECT_TRUE(app->logSays("zwlr_foreign_toplevel_manager_v1"));
    }
    if (desktop.qtPlatform) {
        EXPECT_TRUE(waitUntil([&] { return app->logSays(desktop.qtPlatform); }, 15000));
    }
    // The focus runs: the daemon blocks the sites.
    ASSERT_TRUE(waitUntil([&] { return app->blocks("example.com"); }, startUpMs));
    if (desktop.idleSource) {
        // The goal apps' idle time from the compositor, not XWayland's
        // screen saver.
        EXPECT_TRUE(waitUntil([&] { return app->logSays(desktop.idleSource); }, startUpMs));
    }

    QString error;
    if (!session->tellsFrontApp()) {
        // Nothing to cover with: a blocked app brought to the front stays
        // there for as long as a cover would have taken, and longer.
        SessionClient chat;
        ASSERT_TRUE(chat.start(*session, SessionClient::Kind::Wayland, u"org.test.Chat"_s, u"Conversa"_s, &error))
            << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return inFront(chat); }, 5000)) << front();
        const qint64 baselineNs = monotonicNs() - chat.startedAt();
        test::spin(int(2 * (promiseNs + baselineNs) / 1'000'000));
        EXPECT_TRUE(inFront(chat)) << front();
        EXPECT_TRUE(app->isRunning());
        return;
    }

    // The baseline: how long this desktop, on this machine now, takes to
    // start a Qt window (as the application's cover is one), show it and
    // bring it to the front, and the test to see it there. The slower of two
    // such starts, so that one quiet moment of a busy machine does not set
    // the bound for the rest of the run.
    qint64 baselineNs = 0;
    for (int probeRun = 0; probeRun < 2; ++probeRun) {
        SessionClient probe;
        ASSERT_TRUE(probe.start(*session, SessionClient::Kind::Wayland, u"org.test.Notes"_s, u"Sonda"_s, &error))
            << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return inFront(probe); }, hangGuardMs)) << front();
        baselineNs = std::max(baselineNs, monotonicNs() - probe.startedAt());
    }
    const qint64 boundNs = promiseNs + baselineNs;

    // The allowed app in front.
    SessionClient notes;
    ASSERT_TRUE(notes.start(*session, desktop.allowedKind, u"org.test.Notes"_s, u"Notas"_s, &error))
        << error.toStdString();
    if (!waitUntil([&] { return inFront(notes); }, 1000)) {
        // A new X11 window without a user time does not take the focus from
        // one the person used.
        ASSERT_TRUE(session->activate(notes));
    }
    ASSERT_TRUE(waitUntil([&] { return inFront(notes); }, hangGuardMs)) << front();
    std::printf("%s: an allowed Qt window was started and in front in %lld ms\n",
        qPrintable(HeadlessSession::nameOf(desktop.compositor)), baselineNs / 1'000'000);
    // Left alone.
    test::spin(int(boundNs / 1'000'000));
    EXPECT_TRUE(inFront(notes)) << front();

    // Back to the allowed app, as the panel's "Voltar ao foco" does.
    const auto backToNotes
        = [&] { return session->activate(notes) && waitUntil([&] { return inFront(notes); }, hangGuardMs); };

    // When the last activate() took the step that brought a window forward
    // (the key press where the desktop dropped a taskbar's request), or
    // `askedAt`; and the way it used, in the output.
    const auto broughtAt = [&](const char* name, qint64 askedAt) {
        const HeadlessSession::Activation activation = session->lastActivation();
        if (activation.way.isEmpty()) {
            return askedAt;
        }
        std::printf("%s: brought to the front by %s\n", name, qPrintable(activation.way));
        return activation.at;
    };

    struct Case {
        const char* name;
        SessionClient::Kind kind;
        QString appId;
    };
    for (const Case& c : { Case { "native", SessionClient::Kind::Wayland, u"org.test.Chat"_s },
             Case { "XWayland", SessionClient::Kind::X11, u"org.test.Legacy"_s } }) {
        SCOPED_TRACE(c.name);
        // A new window behind the panel would not come to the front.
        ASSERT_TRUE(backToNotes()) << front();
        SessionClient blocked;
        ASSERT_TRUE(blocked.start(*session, c.kind, c.appId, c.appId, &error)) << error.toStdString();
        const auto whereFrom = [&] {
            return "in front: " + front() + "; the blocked app: " + std::to_string(blocked.pid())
                + ", the allowed one: " + std::to_string(notes.pid())
                + ", the application: " + std::to_string(app->processId());
        };
        qint64 cameToFront = blocked.mappedAt();
        if (c.kind == SessionClient::Kind::X11) {
            // Brought forward as a taskbar would, for the same reason; on
            // GNOME, where the shell dropped that request, with Alt+Tab.
            const qint64 askedAt = monotonicNs();
            ASSERT_TRUE(session->activate(blocked)) << "the blocked app never came to the front; " << whereFrom();
            cameToFront = broughtAt(c.name, askedAt);
        } else {
            // A new native window comes to the front at the desktop's pace:
            // GNOME 43 on a busy machine may leave it behind for seconds.
            // The cover is owed from the moment the window itself reports
            // that it has the front. One that has not come there, nor been
            // covered, within the bound is brought there as a person would
            // (Alt+Tab on GNOME Shell), and timed from then.
            qint64 activeAt = -1;
            const auto cameOrCovered = [&] {
                if (activeAt < 0) {
                    activeAt = blocked.waitFor("active", 20);
                }
                return activeAt > 0 || covered(notes, blocked);
            };
            if (!waitUntil(cameOrCovered, int(boundNs / 1'000'000))) {
                const qint64 askedAt = monotonicNs();
                if (session->activate(blocked)) {
                    cameToFront = broughtAt(c.name, askedAt);
                    std::printf("%s: not in front within the bound; brought there\n", c.name);
                }
            }
            ASSERT_TRUE(waitUntil(cameOrCovered, hangGuardMs))
                << "the blocked app never came to the front; " << whereFrom();
            cameToFront = std::max(cameToFront, activeAt);
        }
        // Waited for as long as a hang takes; the promise is the bound below.
        ASSERT_TRUE(waitUntil([&] { return covered(notes, blocked); }, hangGuardMs)) << whereFrom();
        const qint64 coveredNs = monotonicNs() - cameToFront;
        std::printf("%s: covered in %lld ms\n", c.name, coveredNs / 1'000'000);
        EXPECT_LT(coveredNs, boundNs) << "baseline " << baselineNs / 1'000'000 << " ms";
        if (desktop.hides && c.kind == SessionClient::Kind::X11) {
            // Minimized too, which XWayland shows as WM_STATE Iconic.
            EXPECT_TRUE(waitUntil([&] { return blocked.isIconic(); }, int(boundNs / 1'000'000)));
        }
        // It stays covered.
        test::spin(800);
        EXPECT_FALSE(inFront(blocked)) << front();

        // Each time it comes back, it is covered again: wherever the desktop
        // lets the test bring it back (GNOME Shell: X11 apps as a taskbar
        // does, native ones with Alt+Tab).
        ASSERT_TRUE(backToNotes()) << front();
        const qint64 askedAt = monotonicNs();
        if (session->activate(blocked)) {
            const qint64 returnedAt = broughtAt(c.name, askedAt);
            ASSERT_TRUE(waitUntil([&] { return covered(notes, blocked); }, hangGuardMs)) << "in front: " << front();
            const qint64 coveredAgainNs = monotonicNs() - returnedAt;
            std::printf("%s: brought back, covered in %lld ms\n", c.name, coveredAgainNs / 1'000'000);
            EXPECT_LT(coveredAgainNs, boundNs) << "baseline " << baselineNs / 1'000'000 << " ms";
        }
    }
    EXPECT_TRUE(app->isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Covering, ::testing::ValuesIn(desktops), [](const ::testing::TestParamInfo<Desktop>& param) {
        return HeadlessSession::nameOf(param.param.compositor).toStdString();
    });

} // namespace
} // namespace kestravin::test
