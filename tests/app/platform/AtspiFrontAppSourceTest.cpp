// The app in front from the accessibility bus: a Qt window that publishes its
// tree is named (through its executable's desktop entry) when it is
// activated, and the front is lost when an app without a tree takes it.
#include "app/platform/linux/atspi/AtspiFrontAppSource.h"

#include "support/AccessibleSession.h"
#include "support/EventLoop.h"
#include "support/SwaySession.h"
#include "support/XTestClient.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using kestravin::test::waitUntil;

namespace kestravin {
namespace {

bool activateWindowNamed(const QString& title)
{
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, { u"search"_s, u"--name"_s, title, u"windowactivate"_s, u"--sync"_s });
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

TEST(AtspiFrontAppSourceTest, NamesAnAccessibleAppInFrontAndLosesTheFrontToOneWithoutATree)
{
    test::AccessibleSession session;
    QString error;
    ASSERT_TRUE(session.start(&error)) << error.toStdString();
    QTemporaryDir apps;
    const QString program = QFileInfo(test::SwaySession::waylandTestClientPath()).fileName();
    ASSERT_TRUE(test::writeDesktopEntry(apps.path(), u"org.kestravin.test.Notes"_s,
        u"Name=Notas\nExec=%1 --app-id org.kestravin.test.Notes\n"_s.arg(program)));

    AtspiFrontAppSource source(DesktopEntryIndex({ apps.path() }),
        AtspiFrontAppSource::Options { session.accessibilityBusAddress(), u"com.kestravin.app"_s, u"/proc"_s });
    ASSERT_TRUE(source.isAvailable()) << source.unavailableReason().toStdString();
    EXPECT_EQ(source.reach(), FrontAppSource::Reach::AccessibleApps);
    QList<RunningApp> activated;
    int lost = 0;
    QObject::connect(
        &source, &FrontAppSource::applicationActivated, [&](const RunningApp& app) { activated.append(app); });
    QObject::connect(&source, &FrontAppSource::frontLost, [&] { ++lost; });
    test::spin(300);

    QProcess notes;
    // Qt's xcb keymap code trips ASan's strndup check (see XApplicationMain).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":intercept_strndup=0"_s);
    notes.setProcessEnvironment(environment);
    notes.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    notes.start(test::SwaySession::waylandTestClientPath(),
        { u"--app-id"_s, u"org.kestravin.test.Notes"_s, u"--title"_s, u"Notas"_s });
    ASSERT_TRUE(waitUntil([&] { return notes.readAllStandardOutput().contains("shown"); }, 15000));
    // An X client publishes no tree; it takes the focus first, so that the
    // Qt window's activation is a change whatever the window manager did on
    // mapping it.
    test::XTestClient silent;
    ASSERT_TRUE(silent.start(session.displayName(), { u"--title"_s, u"Mudo"_s }, &error)) << error.toStdString();
    ASSERT_TRUE(activateWindowNamed(u"Mudo"_s));
    test::spin(300);
    ASSERT_TRUE(activateWindowNamed(u"Notas"_s));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto front = source.frontmostApplication();
            return front && front->desktopFileId == u"org.kestravin.test.Notes"_s;
        },
        10000));
    const RunningApp app = *source.frontmostApplication();
    ASSERT_FALSE(activated.isEmpty());
    EXPECT_EQ(activated.last(), app);
    EXPECT_EQ(app.desktopFileId, u"org.kestravin.test.Notes"_s);
    EXPECT_EQ(app.name, u"Notas"_s);
    EXPECT_EQ(app.pid, notes.processId());
    EXPECT_TRUE(source.isActive(app));

    // Focus to the app without a tree: only the deactivation is heard.
    lost = 0;
    ASSERT_TRUE(activateWindowNamed(u"Mudo"_s));
    ASSERT_TRUE(waitUntil([&] { return lost > 0; }, 10000));
    EXPECT_FALSE(source.front().isKnown());

    // Back to the same run of the same app.
    ASSERT_TRUE(activateWindowNamed(u"Notas"_s));
    ASSERT_TRUE(waitUntil([&] { return source.isActive(app); }, 10000));
    notes.kill();
    notes.waitForFinished(3000);
    EXPECT_TRUE(source.isTerminated(app));
}

TEST(AtspiFrontAppSourceTest, UnavailableWithoutAnAccessibilityBus)
{
    AtspiFrontAppSource source(
        DesktopEntryIndex(QStringList {}), AtspiFrontAppSource::Options { u"unix:path=/nonexistent/bus"_s, {}, {} });
    EXPECT_FALSE(source.isAvailable());
    EXPECT_FALSE(source.unavailableReason().isEmpty());
    EXPECT_EQ(source.reach(), FrontAppSource::Reaches());
}

} // namespace
} // namespace kestravin
