// Two sources as one: the fallback names the app in front only where the
// primary knows nothing, whichever reports first, and actions go to the
// source that knows the app.
#include "app/platform/MergedWorkspace.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

class FakeSource : public Workspace {
public:
    AppInFront now;
    QSet<quint64> known;
    Actions actions;
    QList<quint64> activations;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    Reaches reach() const override { return {}; }
    Events events() const override { return {}; }
    QList<RunningApp> runningApplications() const override { return {}; }
    AppInFront front() const override { return now; }
    bool isTerminated(const RunningApp& app) const override { return !known.contains(app.id); }
    Actions capabilities(const RunningApp&) const override { return actions; }
    void hide(const RunningApp&) override { }
    void unhide(const RunningApp&) override { }
    void activate(const RunningApp& app) override { activations.append(app.id); }
    bool isHidden(const RunningApp&) const override { return false; }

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
        Q_EMIT applicationActivated(app);
    }
    void lose(AppInFront to = AppInFront::foreign())
    {
        now = to;
        Q_EMIT frontLost();
    }
};

TEST(MergedWorkspaceTest, TheFallbackNamesTheFrontOnlyWhereThePrimaryKnowsNothing)
{
    FakeSource x11, atspi;
    MergedWorkspace merged(x11, atspi);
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

    // Actions go to the source that knows the app.
    x11.actions = WindowControl::Action::Hide | WindowControl::Action::Activate;
    EXPECT_EQ(merged.capabilities(terminal), x11.actions);
    EXPECT_EQ(merged.capabilities(notes), WindowControl::Actions());
    merged.activate(terminal);
    merged.activate(notes);
    EXPECT_EQ(x11.activations, QList<quint64> { 1 });
    EXPECT_EQ(atspi.activations, QList<quint64> { 2 });
    EXPECT_FALSE(merged.isTerminated(notes));
    EXPECT_TRUE(merged.isTerminated(RunningApp {}));
}

} // namespace
} // namespace kestravin
