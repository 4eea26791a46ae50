// Without an X display the workspace says why, once, and does nothing.
#include "app/platform/linux/x11/X11Workspace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Filled by collect while it replaces Qt's message handler, so that each message the workspace
// logs can be counted.
QStringList messages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    messages.append(message);
}

TEST(X11WorkspaceUnavailableTest, SaysWhyOnceAndDoesNothing)
{
    struct Case {
        QByteArray display;
        bool waylandSession;
        QString optionDisplay, reasonPart;
    };
    const Case cases[] = {
        { "", false, u""_s, u"no X display"_s },
        { "", true, u""_s, u"Wayland"_s },
        // A display number that nothing serves.
        { "", false, u":4093"_s, u"cannot open the X display :4093"_s },
    };
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    for (const Case& c : cases) {
        // DISPLAY is empty in every case, so the environment never supplies a display; only the
        // option can.
        qputenv("DISPLAY", c.display);
        messages.clear();
        X11Workspace workspace(
            DesktopEntryIndex(QStringList {}), { c.optionDisplay, u"com.kestravin.app"_s, c.waylandSession });
        EXPECT_FALSE(workspace.isAvailable());
        EXPECT_TRUE(workspace.unavailableReason().contains(c.reasonPart))
            << workspace.unavailableReason().toStdString();
        EXPECT_TRUE(workspace.runningApplications().isEmpty());
        EXPECT_FALSE(workspace.frontmostApplication().has_value());
        // These calls on an unavailable workspace, with empty apps, must log nothing more.
        workspace.hide(RunningApp {});
        workspace.activate(RunningApp {});
        EXPECT_FALSE(workspace.isHidden(RunningApp {}));
        // Exactly one message per workspace, even after construction, the queries and the hide and
        // activate calls.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith(u"X11Workspace: "_s));
        EXPECT_TRUE(messages.first().contains(c.reasonPart));
    }
    // Restores whatever handler was installed before this test.
    qInstallMessageHandler(previous);
}

} // namespace
} // namespace kestravin
