// A workspace and a front-app source as one: the source names the app in
// front only where the workspace knows nothing, whichever reports first, and
// only the workspace acts on windows.
#include "app/platform/FrontAppFallbackWorkspace.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// A source whose front app the test sets by hand.
template <typename Base> class FakeSource : public Base {
public:
    AppInFront now;
    QSet<quint64> known;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    FrontAppSource::Reaches reach() const override { return {}; }
    FrontAppSource::Events events() const override { return {}; }
    QList<RunningApp> runningApplications() const override { return {}; }
    AppInFront front() const override { return now; }
    bool isTerminated(const RunningApp& app) const override { return !known.contains(app.id); }

    RunningApp app(quint64 id)
    {
        RunningApp made;
        made.id = id;
        made.bundleIdentifier = u"app.%1"_s.arg(id);
        known.insert(id);
        return made;
    }
    void bringToFront(const RunningApp& app)
    {
        now = AppInFront::known(app);
        Q_EMIT this->applicationActivated(app);
    }
    void lose(AppInFront to = AppInFront::foreign())
    {
        now = to;
        Q_EMIT this->frontLost();
    }
};

// A workspace that records what is asked of its windows.
class FakeWorkspace : public FakeSource<Workspace> {
public:
    Actions actions;
    QList<quint64> activations;
    QList<quint64> hides;

    Actions capabilities(const RunningApp&) const override { return actions; }
    void hide(const RunningApp& app) override { hides.append(app.id); }
    void unhide(const RunningApp&) override { }
    void close(const RunningApp&) override { }
    void activate(const RunningApp& app) override { activations.append(app.id); }
    bool isHidden(const RunningApp& app) const override { return hides.contains(app.id); }
};

TEST(FrontAppFallbackWorkspaceTest, TheFallbackNamesTheFrontOnlyWhereThePrimaryKnowsNothing)
{
    FakeWorkspace x11;
    FakeSource<FrontAppSource> atspi;
    FrontAppFallbackWorkspace merged(x11, atspi);
    QList<quint64> activated;
    int lost = 0;
    QObject::connect(
        &merged, &FrontAppSource::applicationActivated, [&](const RunningApp& app) { activated.append(app.id); });
    QObject::connect(&merged, &FrontAppSource::frontLost, [&] { ++lost; });

    const RunningApp terminal = x11.app(1);
    const RunningApp notes = atspi.app(2);
    x11.bringToFront(terminal);
    // The accessibility bus also hears the X11 app: the primary answers.
    atspi.bringToFront(atspi.app(3));
    EXPECT_EQ(activated, QList<quint64> { 1 });
    EXPECT_EQ(merged.frontmostApplication()->id, 1u);

    // A native app takes the front: the accessibility bus first...
    atspi.bringToFront(notes);
    x11.lose();
    // ...or X11 first (the native app was deactivated as the terminal came).
    atspi.lose(AppInFront::none());
    x11.bringToFront(terminal);
    x11.lose();
    atspi.bringToFront(notes);
    EXPECT_EQ(activated, (QList<quint64> { 1, 2, 1, 2 }));
    EXPECT_EQ(merged.front().app.id, 2u);

    // An app neither can name: the front is foreign, lost once.
    lost = 0;
    atspi.lose(AppInFront::none());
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
