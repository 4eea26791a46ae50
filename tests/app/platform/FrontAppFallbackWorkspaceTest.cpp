// A workspace and a front-app source as one: the source names the app in
// front only where the workspace knows nothing, whichever reports first, and
// only the workspace acts on windows.
#include "app/platform/FrontAppFallbackWorkspace.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::FakeFrontAppSource;
using test::FakeWorkspace;

TEST(FrontAppFallbackWorkspaceTest, TheFallbackNamesTheFrontOnlyWhereThePrimaryKnowsNothing)
{
    FakeWorkspace x11;
    FakeFrontAppSource atspi;
    FrontAppFallbackWorkspace merged(x11, atspi);
    QList<quint64> activated;
    int lost = 0;
    QObject::connect(
        &merged, &FrontAppSource::applicationActivated, [&](const RunningApp& app) { activated.append(app.id); });
    QObject::connect(&merged, &FrontAppSource::frontLost, [&] { ++lost; });

    const RunningApp terminal = x11.add(1, u"app.1"_s);
    const RunningApp notes = atspi.add(2, u"app.2"_s);
    x11.bringToFront(terminal);
    // The accessibility bus also hears the X11 app: the primary answers.
    atspi.bringToFront(atspi.add(3, u"app.3"_s));
    EXPECT_EQ(activated, QList<quint64> { 1 });
    EXPECT_EQ(merged.frontmostApplication()->id, 1u);

    // A native app takes the front: the accessibility bus first...
    atspi.bringToFront(notes);
    x11.loseFront();
    // ...or X11 first (the native app was deactivated as the terminal came).
    atspi.loseFront(AppInFront::none());
    x11.bringToFront(terminal);
    x11.loseFront();
    atspi.bringToFront(notes);
    EXPECT_EQ(activated, (QList<quint64> { 1, 2, 1, 2 }));
    EXPECT_EQ(merged.front().app.id, 2u);

    // An app neither can name: the front is foreign, lost once.
    lost = 0;
    atspi.loseFront(AppInFront::none());
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(merged.front().kind, AppInFront::Kind::Foreign);

    // Only the workspace acts, and only on its own apps: an app that only
    // the fallback names can be covered, not hidden.
    x11.actions = WindowControl::Action::Hide | WindowControl::Action::Activate;
    EXPECT_EQ(merged.capabilities(terminal), x11.actions);
    EXPECT_EQ(merged.capabilities(notes), WindowControl::Actions());
    merged.activate(terminal);
    merged.activate(notes);
    merged.hide(notes);
    EXPECT_EQ(x11.activations, QList<quint64> { 1 });
    EXPECT_TRUE(x11.hides.isEmpty());
    EXPECT_FALSE(merged.isHidden(notes));
    EXPECT_FALSE(merged.isTerminated(notes));
    EXPECT_TRUE(merged.isTerminated(RunningApp {}));
}

} // namespace
} // namespace kestravin
