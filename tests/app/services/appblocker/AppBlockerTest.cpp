/*
 * Tests AppBlocker by driving it entirely through fakes: FakeWorkspace plays the desktop,
 * FakeInputs supplies focus state and the blocked list, FakePanel records what the blocker shows,
 * and ManualTime provides both the clock and delayed work. The fixture wires these into
 * AppBlocker::Collaborators, so analytics, the break request, the alert sound, the time and every
 * delay go through the test. Tests emit signals on the fakes, call the panel's recorded callbacks,
 * and advance the manual clock. They then read back the recorded hides, unhides, activations,
 * panel contents and event counts.
 */
#include "app/services/appblocker/AppBlocker.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Passed to the blocker as its own identifier and also treated as protected by isProtected, so the
// tests expect it never to be hidden, in any letter case.
const QString ownId = u"com.kestravin.app"_s;

using test::FakeWorkspace;

// Overrides return the public fields as they stand. Only the two setters also emit a signal, so
// assigning a field directly changes what the blocker reads next without notifying it.
class FakeInputs : public AppBlockerInputs {
public:
    bool blocking = false;
    bool syncEnabled = false;
    bool browserFocus = false;
    QList<BlockedApp> list;
    std::optional<QDateTime> sessionEnd;
    std::optional<QDateTime> scheduleEnd;

    bool isBlocking() const override { return blocking; }
    bool browserSyncEnabled() const override { return syncEnabled; }
    bool browserFocusEnabled() const override { return browserFocus; }
    QList<BlockedApp> blockedApps() const override { return list; }
    std::optional<QDateTime> sessionEndTime() const override { return sessionEnd; }
    std::optional<QDateTime> scheduleNextDeactivation() const override { return scheduleEnd; }

    // Tests call this when the blocker must react at once; assigning blocking alone is seen only
    // on a later read.
    void setBlocking(bool value)
    {
        blocking = value;
        Q_EMIT focusInputsChanged();
    }
    void setList(QList<BlockedApp> apps)
    {
        list = std::move(apps);
        Q_EMIT blockedAppsChanged();
    }
};

// Keeps every Content passed to show, so tests can call onReturn or onFolga from shown.last() as a
// user would.
class FakePanel : public AppBlockPanel {
public:
    bool visible = false;
    QList<Content> shown;
    int hides = 0;
    QStringList folgaFailures;
    void show(const Content& content) override
    {
        visible = true;
        shown.append(content);
    }
    void hide() override
    {
        visible = false;
        ++hides;
    }
    void showFolgaFailure(const QString& why) override { folgaFailures << why; }
};

// Clock and delayed work under the test's control.
class ManualTime {
public:
    // A fixed start instant keeps every computed time repeatable; only advance moves it.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);

    // Queues work due at now + delayMs with a rising sequence number. The context is held through
    // a QPointer, so work whose context object has been destroyed is dropped rather than run.
    void runLater(int delayMs, QObject* context, std::function<void()> work)
    {
        m_tasks.push_back({ now.addMSecs(delayMs), m_seq++, context, std::move(work) });
    }
    // Runs due tasks one at a time in time order, rereading the queue after each, so work
    // scheduled by a running task also runs if it falls inside the window. now is set to each
    // task's due time first, so the blocker's clock reads that instant while the task runs.
    void advance(qint64 ms)
    {
        const QDateTime end = now.addMSecs(ms);
        for (;;) {
            auto next = std::min_element(m_tasks.begin(), m_tasks.end(),
                [](const Task& a, const Task& b) { return a.due < b.due || (a.due == b.due && a.seq < b.seq); });
            // A task due exactly at end still runs. For example, a task due 600 ms after a launch
            // stays pending after advancing 300 and 299, and runs on the next advance(1).
            if (next == m_tasks.end() || next->due > end) {
                break;
            }
            // The task is moved out and erased before it runs, because its work may call runLater,
            // whose push_back can reallocate m_tasks and invalidate next.
            Task task = std::move(*next);
            m_tasks.erase(next);
            now = task.due;
            // A null QPointer, whether the context died or none was given, consumes the task
            // without running it.
            if (task.context) {
                task.work();
            }
        }
        now = end;
    }

private:
    struct Task {
        QDateTime due;
        int seq;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    std::vector<Task> m_tasks;
    int m_seq = 0;
};

class AppBlockerTest : public ::testing::Test {
protected:
    FakeWorkspace workspace;
    FakeInputs inputs;
    FakePanel panel;
    ManualTime time;
    int events = 0;
    int alerts = 0;
    // Holds the completion of the last break request; tests answer it with nullopt for success or
    // a message for failure.
    std::function<void(const std::optional<QString>&)> pendingFolga;
    std::unique_ptr<AppBlocker> blocker;

    // Protected here: this application and one system app.
    static bool isProtected(const QString& id, const QString& own)
    {
        return id.compare(own, Qt::CaseInsensitive) == 0
            || id.compare(u"org.gnome.Nautilus"_s, Qt::CaseInsensitive) == 0;
    }

    void SetUp() override
    {
        AppBlocker::Collaborators c;
        c.isProtected = &AppBlockerTest::isProtected;
        // Fails the test on any event other than blocked_attempt with exactly these two
        // properties, and counts the rest.
        c.capture = [this](const QString& event, const QMap<QString, QString>& properties) {
            EXPECT_EQ(event, u"blocked_attempt"_s);
            const QMap<QString, QString> expected { { u"surface"_s, u"mac_app"_s }, { u"service"_s, u"app"_s } };
            EXPECT_EQ(properties, expected);
            ++events;
        };
        // Answers nothing by itself; the stored callback lets a test decide when and how the break
        // ends.
        c.useFolga = [this](QObject*, std::function<void(const std::optional<QString>&)> done) {
            pendingFolga = std::move(done);
        };
        c.alertSound = [this] { ++alerts; };
        // Both the clock and every delay go through ManualTime, so nothing the blocker schedules
        // runs until a test advances time.
        c.now = [this] { return time.now; };
        c.runLater
            = [this](int ms, QObject* ctx, std::function<void()> work) { time.runLater(ms, ctx, std::move(work)); };
        blocker = std::make_unique<AppBlocker>(workspace, inputs, panel, ownId, std::move(c));
        // Assigned without blockedAppsChanged; tests that need another list assign it the same way
        // before starting the blocker.
        inputs.list = { { u"org.example.Chat"_s, u"Chat"_s }, { u"org.example.game"_s, u"Jogo"_s } };
    }

    // A fresh blocker and fakes, for tests that loop over cases.
    void reset()
    {
        // The blocker goes first so it is gone before the fakes it refers to are cleared.
        // ManualTime is not reset, so its clock keeps running from case to case.
        blocker.reset();
        workspace.apps.clear();
        workspace.inFront = AppInFront::none();
        workspace.hidden.clear();
        workspace.hides.clear();
        workspace.unhides.clear();
        workspace.activations.clear();
        inputs.blocking = inputs.syncEnabled = inputs.browserFocus = false;
        inputs.sessionEnd.reset();
        inputs.scheduleEnd.reset();
        panel = FakePanel();
        events = alerts = 0;
        pendingFolga = nullptr;
        // Rebuilds the blocker and restores the default list.
        SetUp();
    }

    void startWithFocus()
    {
        // Set without a signal so that start already finds the focus on.
        inputs.blocking = true;
        blocker->start();
    }
};

// Per the table, the focus is active when the site block is on, or when browser sync and browser
// focus are both on; sync or browser focus alone is not enough.
TEST_F(AppBlockerTest, FocusRuleFollowsSiteBlockOrBrowserFocus)
{
    struct Case {
        bool blocking, sync, browserFocus, active;
    };
    const Case cases[] = { { false, false, false, false }, { true, false, false, true }, { false, true, false, false },
        { false, false, true, false }, { false, true, true, true }, { true, true, true, true } };
    blocker->start();
    for (const Case& c : cases) {
        inputs.blocking = c.blocking;
        inputs.syncEnabled = c.sync;
        inputs.browserFocus = c.browserFocus;
        Q_EMIT inputs.focusInputsChanged();
        EXPECT_EQ(blocker->focusActive(), c.active) << c.blocking << c.sync << c.browserFocus;
    }
}

// With no focus, the launched Chat is simply recorded. Later, with only the game listed, the
// return action from the game's panel activates Chat's ID 1.
TEST_F(AppBlockerTest, WithoutFocusALaunchIsLeftAloneAndBecomesTheLastAllowedApp)
{
    blocker->start();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s, u"Chat"_s);
    workspace.launchToFront(chat);
    EXPECT_TRUE(workspace.hides.isEmpty());
    EXPECT_TRUE(panel.shown.isEmpty());
    EXPECT_EQ(events, 0);

    // It is the app the return action goes back to once a focus runs.
    inputs.setList({ { u"org.example.game"_s, u"Jogo"_s } });
    inputs.setBlocking(true);
    const RunningApp game = workspace.add(2, u"org.example.game"_s);
    workspace.launchToFront(game);
    ASSERT_FALSE(panel.shown.isEmpty());
    panel.shown.last().onReturn();
    EXPECT_EQ(workspace.activations, QList<quint64> { 1 });
}

// A second start must not connect again; a double connection would show up here as two hides and
// two panels for one launch.
TEST_F(AppBlockerTest, StartingTwiceWatchesOnce)
{
    startWithFocus();
    blocker->start();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    Q_EMIT workspace.applicationLaunched(chat);
    EXPECT_EQ(workspace.hides.size(), 1);
    EXPECT_EQ(panel.shown.size(), 1);
}

TEST_F(AppBlockerTest, ALaunchDuringFocusHidesCoversAndCountsOnce)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s, u"Bate-papo"_s);
    workspace.launchToFront(chat);
    // Launch and activation both hide and cover; one event.
    EXPECT_EQ(workspace.hides, (QList<quint64> { 1, 1 }));
    ASSERT_EQ(panel.shown.size(), 2);
    EXPECT_EQ(panel.shown.last().name, u"Bate-papo"_s);
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(events, 1);
}

TEST_F(AppBlockerTest, AnalyticsSendsOncePerAppWithinThreeSeconds)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    const RunningApp game = workspace.add(2, u"org.example.game"_s);
    struct Step {
        qint64 afterMs;
        RunningApp app;
        int eventsAfter;
    };
    // Each attempt restarts the window: 0, 2, 4 s send one; 7.5 s sends
    // again; exactly 3.0 s later is still a repeat; another app in
    // between sends, and so does the first app after it.
    const Step steps[] = { { 0, chat, 1 }, { 2000, chat, 1 }, { 2000, chat, 1 }, { 3500, chat, 2 }, { 3000, chat, 2 },
        { 100, game, 3 }, { 100, chat, 4 } };
    // Trace: sends at 0 s, repeats at 2 s and 4 s since each is within 3 s of the last attempt,
    // sends at 7.5 s, repeats at 10.5 s, sends for the game at 10.6 s and for Chat at 10.7 s.
    for (const Step& step : steps) {
        time.advance(step.afterMs);
        Q_EMIT workspace.applicationLaunched(step.app);
        EXPECT_EQ(events, step.eventsAfter) << "at " << time.now.toString().toStdString();
    }
    // Analytics is throttled, but every attempt is still covered.
    EXPECT_EQ(panel.shown.size(), 7);
}

TEST_F(AppBlockerTest, BlockDecisionIgnoresCaseButSparesProtectedAndNamelessApps)
{
    // Chat is listed in upper case; the system app and this application are listed but protected;
    // an empty ID is listed as well.
    inputs.list = { { u"ORG.EXAMPLE.CHAT"_s, u"Chat"_s }, { u"org.gnome.nautilus"_s, u"Arquivos"_s },
        { ownId, u"Kestravin"_s }, { u""_s, u"Sem nome"_s } };
    startWithFocus();
    struct Case {
        QString identifier;
        bool hidden;
    };
    const Case cases[] = { { u"org.example.chat"_s, true }, { u"org.gnome.Nautilus"_s, false },
        { u"COM.KESTRAVIN.APP"_s, false }, { u""_s, false }, { u"org.example.other"_s, false } };
    quint64 id = 1;
    for (const Case& c : cases) {
        const RunningApp app = workspace.add(id++, c.identifier);
        // Cleared per case so each check sees only its own launch. Only the Chat launch counts as
        // an attempt, hence the single event.
        workspace.hides.clear();
        workspace.launchToFront(app);
        EXPECT_EQ(!workspace.hides.isEmpty(), c.hidden) << c.identifier.toStdString();
    }
    EXPECT_EQ(events, 1);
}

// Turning the focus on hides the running listed apps Chat (1) and game (3). It leaves the unlisted
// editor and the protected listed system app alone, covers only the game in front, and sends no
// event since nothing was launched.
TEST_F(AppBlockerTest, FocusStartHidesEveryListedAppAndCoversOnlyTheFrontOne)
{
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s, u"Chat"_s);
    const RunningApp editor = workspace.add(2, u"org.example.Editor"_s);
    const RunningApp game = workspace.add(3, u"org.example.game"_s, u"Jogo"_s);
    const RunningApp files = workspace.add(4, u"org.gnome.Nautilus"_s);
    inputs.list.append({ u"org.gnome.Nautilus"_s, u"Arquivos"_s });
    workspace.inFront = AppInFront::known(game);
    blocker->start();
    EXPECT_TRUE(workspace.hides.isEmpty());

    inputs.setBlocking(true);
    EXPECT_EQ(workspace.hides, (QList<quint64> { 1, 3 }));
    ASSERT_EQ(panel.shown.size(), 1);
    EXPECT_EQ(panel.shown.first().name, u"Jogo"_s);
    EXPECT_EQ(events, 0);
    // These apps exist only to be running and left untouched.
    Q_UNUSED(editor);
    Q_UNUSED(files);
}

// An allowed app in front keeps the panel away, while the listed Chat behind it is still hidden.
TEST_F(AppBlockerTest, FocusStartWithAnAllowedAppInFrontShowsNoPanel)
{
    workspace.add(1, u"org.example.Chat"_s);
    workspace.inFront = AppInFront::known(workspace.add(2, u"org.example.Editor"_s));
    blocker->start();
    inputs.setBlocking(true);
    EXPECT_EQ(workspace.hides, QList<quint64> { 1 });
    EXPECT_TRUE(panel.shown.isEmpty());
}

// Listing the running editor hides it even though it is in front, and shows no panel. Delivering
// the same list again adds no hide, and emptying the list unhides nothing.
TEST_F(AppBlockerTest, ListChangesDuringFocusHideNewAppsWithoutPanelAndNeverUnhide)
{
    inputs.list = {};
    const RunningApp editor = workspace.add(1, u"org.example.Editor"_s);
    workspace.inFront = AppInFront::known(editor);
    startWithFocus();
    EXPECT_TRUE(workspace.hides.isEmpty());

    inputs.setList({ { u"org.example.Editor"_s, u"Editor"_s } });
    EXPECT_EQ(workspace.hides, QList<quint64> { 1 });
    EXPECT_TRUE(panel.shown.isEmpty());

    // An equal list delivered again changes nothing.
    inputs.setList({ { u"org.example.Editor"_s, u"Editor"_s } });
    EXPECT_EQ(workspace.hides.size(), 1);

    inputs.setList({});
    EXPECT_TRUE(workspace.unhides.isEmpty());
}

// Ending the focus removes the cover only; hidden apps stay hidden.
TEST_F(AppBlockerTest, FocusEndTakesThePanelAwayAndLeavesAppsHidden)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    workspace.launchToFront(chat);
    ASSERT_TRUE(panel.visible);

    inputs.setBlocking(false);
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(workspace.unhides.isEmpty());
    EXPECT_TRUE(workspace.isHidden(chat));
}

// Name order: the app's own name, then the list's name for an exact ID match, then the fixed
// fallback text.
TEST_F(AppBlockerTest, PanelNameFallsBackToTheListThenToThisApp)
{
    inputs.list = { { u"org.example.Chat"_s, u"Chat da lista"_s }, { u"org.example.game"_s, u"Jogo"_s } };
    startWithFocus();
    struct Case {
        QString identifier, appName, shown;
    };
    const Case cases[] = {
        { u"org.example.Chat"_s, u"Chat do sistema"_s, u"Chat do sistema"_s },
        { u"org.example.Chat"_s, u""_s, u"Chat da lista"_s },
        // The list's name is taken only on an exact match of the ID.
        { u"ORG.example.game"_s, u""_s, u"Este app"_s },
    };
    quint64 id = 1;
    for (const Case& c : cases) {
        workspace.launchToFront(workspace.add(id++, c.identifier, c.appName));
        ASSERT_FALSE(panel.shown.isEmpty());
        EXPECT_EQ(panel.shown.last().name, c.shown);
    }
}

TEST_F(AppBlockerTest, PanelAnnouncesTheManualEndWhileItLiesAheadElseTheSchedule)
{
    startWithFocus();
    // The ends are assigned without signals and are read at each launch.
    const QDateTime scheduleEnd = time.now.addSecs(3600);
    inputs.scheduleEnd = scheduleEnd;
    inputs.sessionEnd = time.now.addSecs(600);
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    Q_EMIT workspace.applicationLaunched(chat);
    // The session end, 10 minutes ahead, wins over the schedule end.
    EXPECT_EQ(panel.shown.last().endsAt, inputs.sessionEnd);

    // One second in the past, so the schedule end is shown instead; with neither, no end is shown.
    inputs.sessionEnd = time.now.addSecs(-1);
    Q_EMIT workspace.applicationLaunched(chat);
    EXPECT_EQ(panel.shown.last().endsAt, scheduleEnd);

    inputs.scheduleEnd.reset();
    Q_EMIT workspace.applicationLaunched(chat);
    EXPECT_FALSE(panel.shown.last().endsAt.has_value());
}

// Editor becomes the last allowed app and is activated on return only in the unchanged case. After
// endUnannounced or after being listed (matched case-insensitively) it is not. Every case takes
// the panel away.
TEST_F(AppBlockerTest, ReturnActivatesTheLastAllowedAppOnlyWhileItRunsAndIsAllowed)
{
    enum class Then { nothing, terminates, getsListed };
    for (const Then then : { Then::nothing, Then::terminates, Then::getsListed }) {
        reset();
        startWithFocus();
        const RunningApp own = workspace.add(9, ownId);
        const RunningApp editor = workspace.add(1, u"org.example.Editor"_s);
        const RunningApp dock = workspace.add(3, u"org.example.Dock"_s, {}, false);
        workspace.bringToFront(editor);
        // Neither this application nor a helper window replaces it.
        workspace.bringToFront(own);
        workspace.bringToFront(dock);
        // A launch that is not in front yet does not either.
        Q_EMIT workspace.applicationLaunched(workspace.add(4, u"org.example.Other"_s));
        workspace.launchToFront(workspace.add(2, u"org.example.game"_s));
        if (then == Then::terminates) {
            workspace.endUnannounced(editor);
        } else if (then == Then::getsListed) {
            inputs.list.append({ u"org.example.editor"_s, u"Editor"_s });
        }
        ASSERT_TRUE(panel.visible);
        panel.shown.last().onReturn();
        EXPECT_FALSE(panel.visible);
        // (Two empty QLists compare through a null memcmp that UBSan rejects.)
        if (then == Then::nothing) {
            EXPECT_EQ(workspace.activations, QList<quint64> { 1 });
        } else {
            EXPECT_TRUE(workspace.activations.isEmpty()) << int(then);
        }
    }
}

TEST_F(AppBlockerTest, AnAppThatComesBackWithinTheDelayIsHiddenAgain)
{
    enum class After { comesBack, staysHidden, terminates, focusEnds };
    for (const After after : { After::comesBack, After::staysHidden, After::terminates, After::focusEnds }) {
        reset();
        startWithFocus();
        const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
        Q_EMIT workspace.applicationLaunched(chat);
        ASSERT_EQ(workspace.hides.size(), 1);
        // The two steps bracket the re-check at 600 ms after the hide: at 599 ms there is still
        // one hide.
        time.advance(300);
        if (after == After::comesBack) {
            // It re-activates itself without a notification reaching us.
            workspace.hidden.remove(chat.id);
            workspace.inFront = AppInFront::known(chat);
        } else if (after == After::terminates) {
            workspace.endUnannounced(chat);
        } else if (after == After::focusEnds) {
            workspace.hidden.remove(chat.id);
            inputs.setBlocking(false);
        }
        time.advance(299);
        EXPECT_EQ(workspace.hides.size(), 1);
        time.advance(1);
        // Only an app that is back in front, unhidden, while the focus still runs, is hidden a
        // second time.
        EXPECT_EQ(workspace.hides.size(), after == After::comesBack ? 2 : 1) << int(after);
    }
}

// A successful break drops the panel but unhides nothing until the focus falls. When it falls 1 s
// later, Chat is unhidden and activated 100 ms after that.
TEST_F(AppBlockerTest, ABreakOpensTheAppOnceTheFocusFalls)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    workspace.launchToFront(chat);
    panel.shown.last().onFolga();
    ASSERT_TRUE(pendingFolga);
    EXPECT_TRUE(panel.visible);
    pendingFolga(std::nullopt);
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(workspace.unhides.isEmpty());

    time.advance(1000);
    inputs.setBlocking(false);
    EXPECT_TRUE(workspace.unhides.isEmpty());
    time.advance(100);
    EXPECT_EQ(workspace.unhides, QList<quint64> { 1 });
    EXPECT_EQ(workspace.activations, QList<quint64> { 1 });
}

// Falling 3.1 s after the break is too late to open the app. Together with the previous test, this
// brackets the wait between 1 s and 3.1 s.
TEST_F(AppBlockerTest, ABreakLeavesTheAppHiddenWhileTheFocusOutlastsTheWait)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    workspace.launchToFront(chat);
    panel.shown.last().onFolga();
    pendingFolga(std::nullopt);
    time.advance(3100);
    inputs.setBlocking(false);
    time.advance(1000);
    EXPECT_TRUE(workspace.unhides.isEmpty());
    EXPECT_TRUE(workspace.activations.isEmpty());
}

// A failed break keeps everything in place: the panel stays, Chat stays hidden, and no later
// unhide happens.
TEST_F(AppBlockerTest, AFailedBreakSaysWhyOnThePanelAndSoundsTheAlert)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    workspace.launchToFront(chat);
    panel.shown.last().onFolga();
    const QString why = u"Não foi possível usar a folga sem conexão. O bloqueio foi mantido."_s;
    pendingFolga(why);
    EXPECT_EQ(panel.folgaFailures, QStringList { why });
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(panel.visible);
    EXPECT_TRUE(workspace.isHidden(chat));
    time.advance(5000);
    EXPECT_TRUE(workspace.unhides.isEmpty());
}

// After stop, launches and input signals are ignored, so the focus flag keeps its old true value.
// start then rereads the inputs, turning the flag off, and hiding resumes once the focus comes
// back.
TEST_F(AppBlockerTest, StopTakesThePanelAwayAndStartWatchesAgain)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    workspace.launchToFront(chat);
    blocker->stop();
    EXPECT_FALSE(panel.visible);
    const int hides = int(workspace.hides.size());
    workspace.launchToFront(chat);
    inputs.setBlocking(false);
    EXPECT_EQ(workspace.hides.size(), hides);
    EXPECT_TRUE(blocker->focusActive()) << "a stopped blocker keeps its flag";

    blocker->start();
    EXPECT_FALSE(blocker->focusActive());
    inputs.setBlocking(true);
    EXPECT_GT(workspace.hides.size(), hides);
}

// An unavailable workspace leaves start without effect, so launches are neither hidden nor
// covered.
TEST_F(AppBlockerTest, StaysIdleWhenTheWorkspaceIsUnavailable)
{
    workspace.available = false;
    startWithFocus();
    EXPECT_FALSE(blocker->isStarted());
    workspace.launchToFront(workspace.add(1, u"org.example.Chat"_s));
    EXPECT_TRUE(workspace.hides.isEmpty());
    EXPECT_TRUE(panel.shown.isEmpty());
}

// Once the blocker is destroyed, neither its queued work nor a copied return action acts: hides
// stays at 1 and nothing is activated.
TEST_F(AppBlockerTest, DelayedWorkEndsWithTheBlocker)
{
    startWithFocus();
    const RunningApp chat = workspace.add(1, u"org.example.Chat"_s);
    Q_EMIT workspace.applicationLaunched(chat);
    auto onReturn = panel.shown.last().onReturn;
    blocker.reset();
    workspace.hidden.clear();
    time.advance(1000);
    onReturn();
    EXPECT_EQ(workspace.hides.size(), 1);
    EXPECT_TRUE(workspace.activations.isEmpty());
}

} // namespace
} // namespace kestravin

namespace kestravin {
namespace {

// Sway and apps seen only on the accessibility bus: the panel covers alone.
TEST_F(AppBlockerTest, WhereAppsCannotBeHiddenThePanelCoversAloneAndTheWayBackIsNotCovered)
{
    // Only activation is offered, so nothing is hidden and the panel alone covers Chat.
    workspace.actions = WindowControl::Action::Activate;
    const RunningApp notes = workspace.add(1, u"org.example.Notes"_s);
    const RunningApp chat = workspace.add(2, u"org.example.Chat"_s, u"Chat"_s);
    startWithFocus();
    workspace.launchToFront(notes);
    workspace.launchToFront(chat);
    EXPECT_TRUE(workspace.hides.isEmpty());
    ASSERT_TRUE(panel.visible);
    time.advance(1000);
    EXPECT_TRUE(workspace.hides.isEmpty()) << "no hide is retried either";

    // Back to Notes: the panel going hands Chat the front for a moment; Notes
    // is asked for again and Chat is not covered.
    const int shows = int(panel.shown.size());
    panel.shown.last().onReturn();
    EXPECT_FALSE(panel.visible);
    workspace.bringToFront(chat);
    // Notes (1) is activated by the return and again when Chat briefly takes the front, without a
    // new panel.
    EXPECT_EQ(workspace.activations, (QList<quint64> { 1, 1 }));
    EXPECT_EQ(panel.shown.size(), shows);
    workspace.bringToFront(notes);
    time.advance(2000);
    EXPECT_FALSE(panel.visible);

    // If Chat still holds the front when that moment has passed (the desktop
    // refused Notes), it is covered; and once it has passed, at once again.
    panel.shown.last().onReturn();
    workspace.bringToFront(chat);
    workspace.inFront = AppInFront::known(chat);
    time.advance(1499);
    EXPECT_FALSE(panel.visible);
    time.advance(1);
    EXPECT_TRUE(panel.visible);
    workspace.bringToFront(notes);
    time.advance(5000);
    workspace.bringToFront(chat);
    // The later return to Chat, well past that moment, is covered at once, for two extra panels in
    // all.
    EXPECT_EQ(panel.shown.size(), shows + 2);
}

} // namespace
} // namespace kestravin
