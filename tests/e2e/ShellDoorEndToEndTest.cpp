// The real `kestravin` on headless GNOME Shell without Kestravin's extension,
// during a focus, with the real daemon on a private system bus: the XWayland
// app is still hidden and the log says what is missing. (With the doors open,
// CoveringEndToEndTest covers both shells.)
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "support/AppUnderTest.h"
#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"
#include "support/SameRunBound.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kestravin::test::hangGuardMs;
using kestravin::test::waitUntil;

namespace kestravin::test {
namespace {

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
    home.desktopEntries
        = { { u"org.test.Legacy"_s, u"Name=Antigo\nExec=/bin/true\nStartupWMClass=org.test.Legacy"_s } };
    home.files = AppUnderTest::homeFiles(configuration);

    HeadlessDesktop desktop(HeadlessDesktop::Shell::Gnome);
    QString error;
    ASSERT_TRUE(desktop.start(home, &error)) << error.toStdString();
    AppUnderTest app(desktop);
    ASSERT_TRUE(app.start(&error)) << error.toStdString();

    ASSERT_TRUE(waitUntil([&] { return app.logSays("front app from X11"); }, hangGuardMs));
    EXPECT_TRUE(app.logSays("GNOME Shell extension shut"));
    ASSERT_TRUE(waitUntil([&] { return app.blocks("example.com"); }, hangGuardMs));
    SessionClient blocked;
    ASSERT_TRUE(blocked.start(desktop, SessionClient::Kind::X11, u"org.test.Legacy"_s, u"Antigo"_s, &error))
        << error.toStdString();
    // Hidden at all is what this shows; how soon is the covering scenario's.
    EXPECT_TRUE(waitUntil([&] { return blocked.isIconic(); }, hangGuardMs));
    EXPECT_TRUE(app.isRunning());
}

} // namespace
} // namespace kestravin::test
