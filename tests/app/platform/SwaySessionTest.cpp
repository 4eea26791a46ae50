// The sway fixture itself: a native client and an XWayland client appear in
// the compositor's tree and take the focus when told to.
#include "support/SwaySession.h"
#include "support/RequiredProgram.h"
#include "support/XTestClient.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

TEST(SwaySessionTest, NativeAndXWaylandClientsTakeTheFocusOnCommand)
{
    KESTRAVIN_REQUIRE_PROGRAM(u"sway"_s, u"sway"_s);
    SwaySession session;
    QString error;
    ASSERT_TRUE(session.start(&error)) << error.toStdString();

    const auto native = session.launchWaylandClient(u"org.kestravin.test.Native"_s, u"Nativo"_s, &error);
    ASSERT_TRUE(native) << error.toStdString();
    XTestClient x11;
    ASSERT_TRUE(x11.start(session.xDisplay(), { u"--class"_s, u"legacy,Legacy"_s }, &error)) << error.toStdString();

    const auto focused = [](const QString& appId, const QString& windowClass) {
        return [=](const QJsonObject& tree) {
            const auto view = SwaySession::focusedView(tree);
            return view
                && (appId.isEmpty() ? SwaySession::hasX11Class(*view, windowClass)
                                    : SwaySession::hasAppId(*view, appId));
        };
    };
    // The X client's window reaches sway's tree a little after it maps it.
    ASSERT_TRUE(session.waitForTree([](const QJsonObject& tree) {
        return SwaySession::findView(tree, [](const QJsonObject& view) {
            return SwaySession::hasX11Class(view, u"Legacy"_s);
        }).has_value();
    }));
    ASSERT_TRUE(session.command(u"[app_id=\"org.kestravin.test.Native\"] focus"_s));
    EXPECT_TRUE(session.waitForTree(focused(u"org.kestravin.test.Native"_s, {})));
    ASSERT_TRUE(session.command(u"[class=\"Legacy\"] focus"_s));
    EXPECT_TRUE(session.waitForTree(focused({}, u"Legacy"_s)));
    EXPECT_FALSE(session.command(u"no-such-command"_s));
}

} // namespace
} // namespace kestravin::test
