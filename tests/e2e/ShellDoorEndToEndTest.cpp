// The real `kestravin` on headless GNOME Shell without Kestravin's extension,
// during a focus, with the real daemon on a private system bus: the XWayland
// app is still hidden, within a second of coming to the front, and the log
// says what is missing. (With the doors open, CoveringEndToEndTest covers both
// shells.)
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "support/AppUnderTest.h"
#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"
#include "support/SameRunBound.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using kestravin::test::hangGuardMs;
using kestravin::test::waitUntil;

namespace kestravin::test {
namespace {

constexpr qint64 promiseNs = 1'000'000'000LL;

TEST(ShellDoorEndToEnd, OnGnomeWithoutTheExtensionTheXWaylandAppIsStillHiddenAndTheLogSaysWhatIsMissing)
{
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
    Configuration configuration = Configuration::defaultConfig();
    configuration.blockedSites = { u"example.com"_s };
    configuration.blockedApps = { BlockedApp(u"org.test.Legacy"_s, u"Antigo"_s) };
    configuration.schedule = WeekSchedule::schedule(WeekSchedule::Week(7, { MinuteRange { 0, 1440 } }));
    configuration.enabled = true;
    HeadlessSession::Home home;
    home.desktopEntries = {
        { u"org.test.Legacy"_s, u"Name=Antigo\nExec=/bin/true\nStartupWMClass=org.test.Legacy"_s },
        { u"org.test.Notes"_s, u"Name=Notas\nExec=/bin/true\nStartupWMClass=org.test.Notes"_s },
    };
    home.files = AppUnderTest::homeFiles(configuration);

    HeadlessDesktop desktop(HeadlessDesktop::Shell::Gnome);
    QString error;
    ASSERT_TRUE(desktop.start(home, &error)) << error.toStdString();
    AppUnderTest app(desktop);
    ASSERT_TRUE(app.start(&error)) << error.toStdString();

    ASSERT_TRUE(waitUntil([&] { return app.logSays("front app from X11"); }, hangGuardMs));
    EXPECT_TRUE(app.logSays("GNOME Shell extension shut"));
    ASSERT_TRUE(waitUntil([&] { return app.blocks("example.com"); }, hangGuardMs));

    const auto inFront = [&](const SessionClient& client) {
        const auto front = desktop.frontApp();
        return front && front->title == client.title();
    };
    const auto minimize = [&](const SessionClient& client) {
        QProcess xdotool;
        xdotool.setProgram(u"xdotool"_s);
        xdotool.setArguments({ u"windowminimize"_s, QString::number(client.xWindow()) });
        desktop.runAsSessionUser(xdotool, desktop.environment());
        xdotool.start();
        return xdotool.waitForFinished(hangGuardMs) && xdotool.exitCode() == 0;
    };
    // The next time `client` reported its window minimized at or after
    // `since`, or -1.
    const auto iconicSince = [&](SessionClient& client, qint64 since) {
        for (;;) {
            const qint64 at = client.waitFor("iconic", hangGuardMs);
            if (at < 0 || at >= since) {
                return at;
            }
        }
    };

    // The baseline: how long this desktop, on this machine now, takes to
    // bring an allowed app's X11 window to the front as a taskbar does, show
    // the test it is there, and minimize it when a client asks, as the
    // application asks for a blocked one. The slower of two such rounds.
    SessionClient allowed;
    ASSERT_TRUE(allowed.start(desktop, SessionClient::Kind::X11, u"org.test.Notes"_s, u"Notas"_s, &error))
        << error.toStdString();
    qint64 baselineNs = 0;
    for (int round = 0; round < 2; ++round) {
        const qint64 askedAt = monotonicNs();
        ASSERT_TRUE(desktop.activate(allowed));
        ASSERT_TRUE(waitUntil([&] { return inFront(allowed); }, hangGuardMs));
        ASSERT_TRUE(minimize(allowed));
        const qint64 iconicAt = iconicSince(allowed, askedAt);
        ASSERT_GT(iconicAt, 0) << "the allowed app was not minimized";
        baselineNs = std::max(baselineNs, iconicAt - askedAt);
    }
    ASSERT_TRUE(desktop.activate(allowed));
    ASSERT_TRUE(waitUntil([&] { return inFront(allowed); }, hangGuardMs));

    // The blocked app brought to the front as a taskbar would (a new X11
    // window does not take the focus from one the person used) is minimized
    // within the promised second, plus the baseline. Fails when the hiding
    // waits on anything but the front window's change: a poll, a retry
    // timer, or a hide only on a later event.
    SessionClient blocked;
    ASSERT_TRUE(blocked.start(desktop, SessionClient::Kind::X11, u"org.test.Legacy"_s, u"Antigo"_s, &error))
        << error.toStdString();
    const qint64 cameToFront = monotonicNs();
    ASSERT_TRUE(desktop.activate(blocked));
    const qint64 iconicAt = iconicSince(blocked, cameToFront);
    ASSERT_GT(iconicAt, 0) << "the blocked app was not minimized";
    const qint64 hiddenNs = iconicAt - cameToFront;
    std::printf("GNOME without the extension: blocked app minimized in %lld ms, baseline %lld ms\n",
        hiddenNs / 1'000'000, baselineNs / 1'000'000);
    EXPECT_LT(hiddenNs, promiseNs + baselineNs);
    EXPECT_TRUE(app.isRunning());
}

} // namespace
} // namespace kestravin::test
