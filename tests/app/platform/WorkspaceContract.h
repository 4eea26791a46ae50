// What every workspace keeps, whatever its desktop: the app in front named
// and announced, each request its capabilities claim carried out and each
// one they do not claim changing nothing, apps' ends seen, and nothing
// claimed where it cannot serve. Each backend runs it on its real display
// (WorkspaceContractTest.cpp), the shared fake on none
// (FakeWorkspaceContractTest.cpp).
#pragma once

#include "app/platform/Workspace.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace kestravin::test {

using namespace Qt::StringLiterals;

// One desktop for the contract: it starts, opens its workspace, and does
// what a person or an app does there.
class WorkspaceRig {
public:
    virtual ~WorkspaceRig() = default;

    // Ends the test (skipped or failed, as RequiredProgram.h rules) where
    // the desktop's programs are missing.
    virtual void require() { }
    // Starts the desktop; says why not in `error`.
    virtual bool start(QString* error) = 0;
    virtual std::unique_ptr<Workspace> open() = 0;
    // The same backend where its desktop does not answer.
    virtual std::unique_ptr<Workspace> openWithoutDesktop() = 0;
    // Starts an app with one window, as a person does: it comes to the
    // front. `id` is what the workspace names it by.
    virtual bool launch(const QString& id, QString* error) = 0;
    // The app quits by itself.
    virtual void quit(const QString& id) = 0;
    // What this desktop lets a client do to another app's windows.
    virtual WindowControl::Actions actions() const = 0;
};

struct WorkspaceBackend {
    const char* name;
    std::function<std::unique_ptr<WorkspaceRig>()> make;
};

inline void PrintTo(const WorkspaceBackend& backend, std::ostream* out)
{
    *out << backend.name;
}

class WorkspaceContractTest : public ::testing::TestWithParam<WorkspaceBackend> {
protected:
    // A real desktop may take this long to answer on a loaded machine.
    static constexpr int answerMs = 10000;
    // How long a request it does not claim is given to do something anyway.
    static constexpr int settleMs = 500;

    struct Seen {
        QList<RunningApp> launched, activated, terminated;
        int frontLost = 0;
    };

    static void record(Workspace& workspace, Seen& seen)
    {
        QObject::connect(&workspace, &FrontAppSource::applicationLaunched,
            [&seen](const RunningApp& app) { seen.launched.append(app); });
        QObject::connect(&workspace, &FrontAppSource::applicationActivated,
            [&seen](const RunningApp& app) { seen.activated.append(app); });
        QObject::connect(&workspace, &FrontAppSource::applicationTerminated,
            [&seen](const RunningApp& app) { seen.terminated.append(app); });
        QObject::connect(&workspace, &FrontAppSource::frontLost, [&seen] { ++seen.frontLost; });
    }

    static bool named(const QList<RunningApp>& apps, const RunningApp& app)
    {
        return std::any_of(apps.cbegin(), apps.cend(),
            [&](const RunningApp& one) { return one.id == app.id && one.desktopFileId == app.desktopFileId; });
    }

    // Launches `id` and answers the app the workspace names in front.
    static RunningApp launchToFront(WorkspaceRig& rig, const Workspace& workspace, const QString& id)
    {
        QString error;
        EXPECT_TRUE(rig.launch(id, &error)) << error.toStdString();
        EXPECT_TRUE(kestravin::test::waitUntil(
            [&] {
                const auto front = workspace.frontmostApplication();
                return front && front->desktopFileId == id;
            },
            answerMs))
            << id.toStdString() << " never came to the front";
        return workspace.frontmostApplication().value_or(RunningApp {});
    }
};

TEST_P(WorkspaceContractTest, KeepsItsWordOnItsDesktop)
{
    using kestravin::test::waitUntil;
    using Action = WindowControl::Action;
    const auto rig = GetParam().make();
    rig->require();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    QString error;
    ASSERT_TRUE(rig->start(&error)) << error.toStdString();
    const auto workspace = rig->open();
    ASSERT_TRUE(workspace->isAvailable()) << workspace->unavailableReason().toStdString();
    EXPECT_TRUE(workspace->unavailableReason().isEmpty());
    EXPECT_NE(workspace->reach(), FrontAppSource::Reaches());
    const FrontAppSource::Events events = workspace->events();
    Seen seen;
    record(*workspace, seen);

    // An app started comes to the front, named, announced; a second takes
    // the front from it.
    const RunningApp first = launchToFront(*rig, *workspace, u"org.kestravin.test.First"_s);
    ASSERT_NE(first.id, 0u);
    const RunningApp second = launchToFront(*rig, *workspace, u"org.kestravin.test.Second"_s);
    ASSERT_NE(second.id, 0u);
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(waitUntil([&] { return !seen.activated.isEmpty() && seen.activated.last().id == second.id; }));
    EXPECT_TRUE(workspace->isActive(second));
    EXPECT_FALSE(workspace->isActive(first));
    if (events.testFlag(FrontAppSource::Event::Launches)) {
        EXPECT_TRUE(named(seen.launched, first) && named(seen.launched, second));
        EXPECT_TRUE(named(workspace->runningApplications(), first));
        EXPECT_TRUE(named(workspace->runningApplications(), second));
    }
    EXPECT_FALSE(workspace->isTerminated(first));
    EXPECT_FALSE(workspace->isTerminated(second));

    // It claims what the desktop lets it do, and nothing for an app it does
    // not know.
    const WindowControl::Actions can = workspace->capabilities(first);
    EXPECT_EQ(can, rig->actions());
    EXPECT_EQ(workspace->capabilities(second), can);
    RunningApp stranger;
    stranger.id = 0xfffffff0;
    stranger.desktopFileId = u"org.kestravin.test.Nobody"_s;
    EXPECT_EQ(workspace->capabilities(stranger), WindowControl::Actions());
    EXPECT_TRUE(workspace->isTerminated(stranger));

    {
        SCOPED_TRACE("activate");
        workspace->activate(first);
        if (can.testFlag(Action::Activate)) {
            EXPECT_TRUE(waitUntil([&] { return workspace->isActive(first); }, answerMs));
            EXPECT_TRUE(waitUntil([&] { return seen.activated.last().id == first.id; }));
        } else {
            kestravin::test::spin(settleMs);
            EXPECT_TRUE(workspace->isActive(second));
        }
    }
    {
        SCOPED_TRACE("hide");
        const RunningApp inFront = workspace->frontmostApplication().value_or(RunningApp {});
        const int lostBefore = seen.frontLost;
        const qsizetype activatedBefore = seen.activated.size();
        workspace->hide(inFront);
        if (can.testFlag(Action::Hide)) {
            EXPECT_TRUE(waitUntil([&] { return workspace->isHidden(inFront); }, answerMs));
            // The front moves on, and it is said.
            EXPECT_TRUE(waitUntil([&] { return !workspace->isActive(inFront); }, answerMs));
            EXPECT_TRUE(waitUntil(
                [&] { return seen.frontLost > lostBefore || seen.activated.size() > activatedBefore; }, answerMs));
            EXPECT_FALSE(workspace->isTerminated(inFront));
            workspace->unhide(inFront);
            EXPECT_TRUE(waitUntil([&] { return !workspace->isHidden(inFront); }, answerMs));
        } else {
            kestravin::test::spin(settleMs);
            EXPECT_FALSE(workspace->isHidden(inFront));
            EXPECT_TRUE(workspace->isActive(inFront));
        }
    }
    {
        SCOPED_TRACE("close");
        workspace->close(second);
        if (can.testFlag(Action::Close)) {
            EXPECT_TRUE(waitUntil([&] { return workspace->isTerminated(second); }, answerMs));
            if (events.testFlag(FrontAppSource::Event::Terminations)) {
                EXPECT_TRUE(waitUntil([&] { return named(seen.terminated, second); }));
            }
        } else {
            kestravin::test::spin(settleMs);
            EXPECT_FALSE(workspace->isTerminated(second));
        }
    }
    {
        SCOPED_TRACE("quit");
        rig->quit(u"org.kestravin.test.First"_s);
        EXPECT_TRUE(waitUntil([&] { return workspace->isTerminated(first); }, answerMs));
        EXPECT_EQ(workspace->capabilities(first), WindowControl::Actions());
        EXPECT_TRUE(waitUntil([&] { return !workspace->isActive(first); }, answerMs));
        if (events.testFlag(FrontAppSource::Event::Terminations)) {
            EXPECT_TRUE(waitUntil([&] { return named(seen.terminated, first); }));
        }
    }
}

// Where its desktop does not answer it says why and claims nothing.
TEST_P(WorkspaceContractTest, ClaimsNothingWithoutItsDesktop)
{
    const auto rig = GetParam().make();
    const auto workspace = rig->openWithoutDesktop();
    kestravin::test::spin(100);
    EXPECT_FALSE(workspace->isAvailable());
    EXPECT_FALSE(workspace->unavailableReason().isEmpty());
    EXPECT_EQ(workspace->reach(), FrontAppSource::Reaches());
    EXPECT_EQ(workspace->events(), FrontAppSource::Events());
    EXPECT_EQ(workspace->front().kind, AppInFront::Kind::None);
    EXPECT_TRUE(workspace->runningApplications().isEmpty());
    RunningApp app;
    app.id = 1;
    app.desktopFileId = u"org.kestravin.test.First"_s;
    EXPECT_EQ(workspace->capabilities(app), WindowControl::Actions());
    EXPECT_FALSE(workspace->isHidden(app));
}

} // namespace kestravin::test
