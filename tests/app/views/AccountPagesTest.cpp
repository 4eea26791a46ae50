/*
 * Tests the account pages: the folga line, the folga statement and its history loads, the folgas
 * page switch, the goals editor's delayed saves and the goals page with its app picker, contrast
 * and scroll-bar clearance. Each test pushes account states through
 * DesktopAccountService::setSnapshot and reads the views' responses. History loads and goal saves
 * are held as callbacks so the test can answer them late, out of order or with failures. FakeTime
 * stands in for the clock, so debounce delays pass only when the test advances it. PickerRig wires
 * a real MissionTracker and InstalledApps to a temporary directory of settings and .desktop files.
 */
#include "FakeTime.h"
#include "ViewsTestSupport.h"

#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/MissionTracker.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/views/account/AccountWidgets.h"
#include "app/views/account/FolgaStatementView.h"
#include "app/views/account/FolgasView.h"
#include "app/views/account/MissionsEditor.h"
#include "app/views/account/MissionsView.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/brand/SettledLayout.h"
#include "app/views/brand/SummaryLink.h"

#include <QAccessible>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace kestravin;
using namespace kestravin::test;
using namespace kestravin::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

DesktopAccountSnapshot snapshotFor(const QString& user, qint64 available = 1, QStringList earned = {})
{
    AccountFolga folga;
    folga.available = available;
    folga.minutes = 15;
    folga.earnedToday = std::move(earned);
    DesktopAccountSnapshot snapshot({}, folga);
    snapshot.user.id = user;
    snapshot.user.email = user + u"@example.com"_s;
    return snapshot;
}

// Each entry expires exactly one day after it was earned (86,400,000 ms later). The default
// earnedAt of 1.7e12 ms since the epoch matches the "now" that the row tests pass in.
FolgaEntry entry(const QString& mission, const QString& status, double earnedAt = 1.7e12)
{
    FolgaEntry e;
    e.mission = mission;
    e.status = status;
    e.earnedAt = earnedAt;
    e.expiresAt = earnedAt + 86400000;
    return e;
}

// History requests whose replies the test releases in the order it chooses.
struct HeldHistory {
    // Holds one callback per load the view started, kept in request order, so index 1 in succeed
    // or fail is the second load the view made.
    QList<FolgaStatementView::HistoryDone> pending;
    FolgaStatementView::HistoryLoader loader()
    {
        // The loader captures this, so the HeldHistory has to outlive every load it records; each
        // test declares it before the view that uses it.
        return [this](FolgaStatementView::HistoryDone done) { pending.append(std::move(done)); };
    }
    // A success passes no failure together with the entries, and a failure passes an
    // unavailable-access error with an empty list.
    void succeed(int index, QList<FolgaEntry> entries) { pending[index](std::nullopt, std::move(entries)); }
    void fail(int index) { pending[index](AccountFailure::accessError(DesktopAccessError::unavailable), {}); }
};

// The fixture comes from AppearanceTest, which provides setAppearance and settleLayouts for the
// layout and contrast tests below.
class AccountPagesTest : public AppearanceTest { };

} // namespace

TEST_F(AccountPagesTest, FolgaLineShowsTheLineAndOnlyAUsableBreakGetsTheButton)
{
    DesktopAccountService account;
    int used = 0;
    QWidget host;
    // The callback counts clicks on "use now". The line is a child of host so that its visibility
    // follows the host once that is shown.
    auto* line = new FolgaLine([&] { ++used; }, account, &host);
    host.show();
    EXPECT_FALSE(line->isVisible()); // no account: not even the divider

    // Two available folgas of 15 minutes produce the sentence "Você tem 2 folgas de 15 min." and a
    // visible button.
    account.setSnapshot(snapshotFor(u"u1"_s, 2));
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), u"Você tem 2 folgas de 15 min."_s);
    ASSERT_TRUE(line->useButton()->isVisible());
    EXPECT_EQ(line->useButton()->accessibleName(), u"Usar agora: 15 minutos de folga"_s);
    line->useButton()->click();
    EXPECT_EQ(used, 1);

    // A folga already running, with none left, changes the sentence to its end time and hides the
    // button, because there is nothing left to start.
    DesktopAccountSnapshot running = snapshotFor(u"u1"_s, 0);
    running.folga->active = AccountFolga::Active { u"2999-01-01T00:00:00Z"_s };
    account.setSnapshot(running);
    EXPECT_TRUE(line->text().startsWith(u"Folga em uso até "_s));
    EXPECT_FALSE(line->useButton()->isVisible());

    // A default snapshot has no user, and the line then hides entirely, divider included.
    account.setSnapshot(DesktopAccountSnapshot {});
    EXPECT_FALSE(line->isVisible());
}

// A row asked for the height its detail takes 200 px wide (four lines), so
// the statement scrolled in any page shorter than those heights, with its
// rows on one line and room to spare.
TEST_F(AccountPagesTest, StatementScrollsOnlyWhenItsRowsDoNotFitAtItsWidth)
{
    DesktopAccountService account;
    account.setSnapshot(snapshotFor(u"u1"_s, 2));
    HeldHistory history;
    // A snapshot already exists, so constructing the view starts exactly one history load.
    FolgaStatementView view(account, history.loader(), {});
    ASSERT_EQ(history.pending.size(), 1);
    history.succeed(0,
        { entry(u"focus"_s, u"available"_s), entry(u"steps"_s, u"available"_s), entry(u"app"_s, u"used"_s),
            entry(u"mindful"_s, u"expired"_s) });
    view.resize(560, 600);
    view.show();
    settleLayouts(&view);
    // needed is the height the content asks for at the viewport's width. The ASSERT keeps it below
    // 500 so that the first 600-px layout had room to spare.
    const int needed = view.widget()->heightForWidth(view.viewport()->width());
    ASSERT_LT(needed, 500);
    // At exactly the needed height the scroll range is zero; 40 px less must produce a range.
    view.resize(560, needed);
    settleLayouts(&view);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    view.resize(560, needed - 40);
    settleLayouts(&view);
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0) << "short of room it scrolls";
}

TEST_F(AccountPagesTest, StatementLoadsPerKeyAndDropsRepliesOfOlderLoadsAndOtherUsers)
{
    DesktopAccountService account;
    account.setSnapshot(snapshotFor(u"u1"_s, 1));
    HeldHistory history;
    int goals = 0;
    FolgaStatementView view(account, history.loader(), [&] { ++goals; });
    view.show();
    ASSERT_EQ(history.pending.size(), 1);
    EXPECT_EQ(view.content(), FolgaStatementView::Content::loading);
    EXPECT_EQ(view.headline(), u"1 folga disponível"_s);

    // A goal earned meanwhile changes the key: a second load supersedes the
    // first, whose late reply must not land over the newer list.
    account.setSnapshot(snapshotFor(u"u1"_s, 2, { u"focus"_s }));
    ASSERT_EQ(history.pending.size(), 2);
    // The newer reply arrives first and the older one afterwards. Had the older one been applied,
    // a single "reading" row would have replaced the two rows.
    history.succeed(1, { entry(u"focus"_s, u"available"_s), entry(u"steps"_s, u"used"_s) });
    history.succeed(0, { entry(u"reading"_s, u"expired"_s) });
    ASSERT_EQ(view.content(), FolgaStatementView::Content::rows);
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_TRUE(view.rows()[1]->isVisible());
    // The "focus" mission is titled "Foco". This snapshot lists focus as earned today, and its row
    // is expected to be highlighted.
    EXPECT_EQ(view.rows()[0]->title(), u"Foco"_s);
    EXPECT_TRUE(view.rows()[0]->highlighted());
    EXPECT_EQ(view.rows()[1]->badge(), u"Usada"_s);

    // The same snapshot published again loads nothing.
    account.setSnapshot(snapshotFor(u"u1"_s, 2, { u"focus"_s }));
    EXPECT_EQ(history.pending.size(), 2);

    // A failed reload keeps the rows and says it could not update.
    account.setSnapshot(snapshotFor(u"u1"_s, 1, { u"focus"_s }));
    history.fail(2);
    EXPECT_EQ(view.rows().size(), 2);
    EXPECT_TRUE(view.rows()[0]->isVisible());
    EXPECT_EQ(view.failureText(), u"Não foi possível atualizar o extrato agora."_s);

    // Another user: the rows go at once, and a reply started for the first
    // user that arrives now is dropped.
    account.setSnapshot(snapshotFor(u"u1"_s, 3));
    account.setSnapshot(snapshotFor(u"u2"_s, 0));
    EXPECT_EQ(view.content(), FolgaStatementView::Content::loading);
    EXPECT_TRUE(view.failureText().isEmpty());
    // The late reply for u1 is ignored: the view stays in loading until u2's own reply, an empty
    // list, gives the empty state.
    history.succeed(3, { entry(u"app"_s, u"available"_s) });
    EXPECT_EQ(view.content(), FolgaStatementView::Content::loading);
    history.succeed(4, {});
    EXPECT_EQ(view.content(), FolgaStatementView::Content::empty);

    // Signed out: no request, the prompt to connect.
    account.setSnapshot(std::nullopt);
    EXPECT_EQ(view.loadKey(), u"none"_s);
    EXPECT_EQ(history.pending.size(), 5);
    EXPECT_EQ(view.content(), FolgaStatementView::Content::connect);
    EXPECT_EQ(view.headline(), u"Folgas"_s) << "no count is stated without an account";

    view.goalsButton()->click();
    EXPECT_EQ(goals, 1);
}

TEST_F(AccountPagesTest, StatementFailureWithoutRowsOffersARetry)
{
    DesktopAccountService account;
    // The snapshot has a user but no folga, and the headline counts zero folgas.
    DesktopAccountSnapshot bare;
    bare.user.id = u"u1"_s;
    account.setSnapshot(bare);
    HeldHistory history;
    FolgaStatementView view(account, history.loader(), {});
    EXPECT_EQ(view.headline(), u"0 folgas disponíveis"_s);
    // A failure before any rows exist leaves no content, uses the "carregar" wording and offers a
    // retry button.
    history.fail(0);
    EXPECT_EQ(view.content(), FolgaStatementView::Content::nothing);
    EXPECT_EQ(view.failureText(), u"Não foi possível carregar o extrato agora."_s);
    EXPECT_EQ(view.retryButton()->accessibleName(), u"Tentar carregar o extrato de novo"_s);

    // Retrying starts a new load, and its key is expected to end with "|1".
    view.retryButton()->click();
    ASSERT_EQ(history.pending.size(), 2);
    EXPECT_TRUE(view.loadKey().endsWith(u"|1"_s));
    EXPECT_EQ(view.content(), FolgaStatementView::Content::loading);
    history.succeed(1, { entry(u"mindful"_s, u"active"_s) });
    EXPECT_EQ(view.rows().size(), 1);
}

// A long detail takes more lines as the row narrows, whole, never cut with "…".
TEST_F(AccountPagesTest, AStatementRowsDetailWrapsInsteadOfBeingCut)
{
    // The second argument is the moment the row treats as now. It equals the entry's earnedAt, so
    // the detail describes a freshly earned folga.
    FolgaStatementRow row(entry(u"focus"_s, u"available"_s), QDateTime::fromMSecsSinceEpoch(qint64(1.7e12)));
    ASSERT_FALSE(row.detail().isEmpty());
    // detailLines splits the detail into whole lines for a given width: one line at 2000 px,
    // several at 150 px.
    const QStringList wide = row.detailLines(2000);
    const QStringList narrow = row.detailLines(150);
    EXPECT_EQ(wide.size(), 1);
    EXPECT_GT(narrow.size(), 1);
    // The lines are compared with spaces removed because a break may take the space at the line's
    // end. Only the characters must survive, and nothing may be elided.
    EXPECT_EQ(QString(narrow.join(QString())).remove(u' '), QString(row.detail()).remove(u' '));
    EXPECT_FALSE(narrow.join(QString()).contains(u'…'));
    EXPECT_GT(row.heightForWidth(150), row.heightForWidth(2000));

    // Laid out in a narrow scrolling page, as the statement is, the row takes
    // the height its lines need.
    QScrollArea page;
    page.setWidgetResizable(true);
    // With no horizontal scrolling the row must fit the 170-px viewport, which forces its detail
    // to wrap.
    page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(
        new FolgaStatementRow(entry(u"focus"_s, u"available"_s), QDateTime::fromMSecsSinceEpoch(qint64(1.7e12))));
    // The stretch takes the spare height, so the row gets the height its own layout gives it
    // rather than being stretched.
    layout->addStretch();
    page.setWidget(column);
    page.resize(170, 400);
    page.show();
    QCoreApplication::processEvents();
    auto* laid = column->findChild<FolgaStatementRow*>();
    EXPECT_GT(laid->detailLines(laid->width()).size(), 1);
    EXPECT_GE(laid->height(), laid->heightForWidth(laid->width()));
}

TEST_F(AccountPagesTest, FolgaPageRequestsAreTakenOnceBeforeOrAfterTheViewExists)
{
    int statements = 0;
    // The factory names each page so that the test can tell which one is shown, and it counts how
    // many statements have been built.
    auto makePage = [&](FolgaPage page, FolgasView*) -> QWidget* {
        auto* widget = new QWidget;
        widget->setObjectName(page == FolgaPage::statement ? u"statement"_s : u"goals"_s);
        statements += page == FolgaPage::statement;
        return widget;
    };
    // A page asked for before the view exists is consumed by the constructor: the view opens on it
    // and the shared request is cleared.
    SettingsNavigation::shared().setFolgaPage(FolgaPage::goals);
    FolgasView view(makePage);
    EXPECT_EQ(view.page(), FolgaPage::goals);
    EXPECT_EQ(view.pageWidget()->objectName(), u"goals"_s);
    // In the switch, index 0 is the statement and index 1 is the goals.
    EXPECT_EQ(view.pageSwitch()->currentIndex(), 1);
    EXPECT_FALSE(SettingsNavigation::shared().folgaPage());

    // A request made while the view is alive switches it at once and is likewise consumed.
    SettingsNavigation::shared().setFolgaPage(FolgaPage::statement);
    EXPECT_EQ(view.pageWidget()->objectName(), u"statement"_s);
    EXPECT_FALSE(SettingsNavigation::shared().folgaPage());

    // Going to the goals and back builds the statement anew (it reloads).
    const int before = statements;
    // Leaving the statement and returning builds one new statement widget, which means a fresh
    // load.
    view.pageSwitch()->button(1)->click();
    view.pageSwitch()->button(0)->click();
    EXPECT_EQ(statements, before + 1);
    EXPECT_EQ(view.page(), FolgaPage::statement);
}

TEST_F(AccountPagesTest, EachShowingStartsOnAFreshStatementUnlessAPageWasAsked)
{
    int statements = 0;
    auto makePage = [&](FolgaPage page, FolgasView*) -> QWidget* {
        statements += page == FolgaPage::statement;
        return new QWidget;
    };
    FolgasView view(makePage);
    view.show();
    // The statement made by the constructor serves the first showing, so the count stays at 1.
    EXPECT_EQ(statements, 1) << "the first showing keeps the statement built with the view";

    // Each case gives the page shown before hiding, an optional page asked for while hidden, the
    // page expected on showing again, and how many statements that showing builds.
    struct Case {
        FolgaPage shownBefore;
        std::optional<FolgaPage> askedWhileHidden;
        FolgaPage shown;
        int statementsBuilt;
    };
    // Without a request, showing again lands on a newly built statement whatever page was open
    // before. A request wins, and a request for the goals builds no statement.
    const Case cases[] = {
        { FolgaPage::statement, std::nullopt, FolgaPage::statement, 1 }, // loaded again
        { FolgaPage::goals, std::nullopt, FolgaPage::statement, 1 },
        { FolgaPage::statement, FolgaPage::goals, FolgaPage::goals, 0 },
        { FolgaPage::goals, FolgaPage::statement, FolgaPage::statement, 1 },
    };
    for (const Case& c : cases) {
        view.setPage(c.shownBefore);
        // The count is taken after setPage, so any build done by setPage itself is left out of
        // statementsBuilt.
        const int before = statements;
        view.hide();
        if (c.askedWhileHidden)
            SettingsNavigation::shared().setFolgaPage(*c.askedWhileHidden);
        view.show();
        EXPECT_EQ(view.page(), c.shown);
        EXPECT_EQ(view.pageSwitch()->currentIndex(), c.shown == FolgaPage::statement ? 0 : 1);
        EXPECT_EQ(statements - before, c.statementsBuilt) << int(c.shownBefore);
    }
}

namespace {

// Order is kept, and the editor's lists are compared in order. Each pair is a mission kind and its
// target, such as { "steps", 8000 }.
QList<AccountMission> goalList(std::initializer_list<std::pair<const char*, qint64>> list)
{
    QList<AccountMission> out;
    for (const auto& [kind, target] : list) {
        out.append({ QString::fromUtf8(kind), target });
    }
    return out;
}

// Saves that the test answers one by one, in the order they were sent.
struct HeldSaves {
    // One save the editor sent: the list it sent and the callback that ends it.
    struct Call {
        QList<AccountMission> missions;
        MissionsEditor::SaveDone done;
    };
    QList<Call> calls;
    int answered = 0;
    // Every save is only recorded. Nothing ends until the test calls answer, so several can stay
    // pending and be answered in any order.
    MissionsEditor::Save save()
    {
        return [this](const QList<AccountMission>& missions, MissionsEditor::SaveDone done) {
            calls.append({ missions, std::move(done) });
        };
    }
    // The save at `index` is done, or failed with `failure`. The empty answer
    // goes to the callback as it is made, not moved from a local: GCC 14
    // reads a moved empty optional's payload as maybe uninitialized.
    void answer(int index)
    {
        ++answered;
        calls[index].done(std::nullopt);
    }
    void answer(int index, const AccountFailure& failure)
    {
        ++answered;
        calls[index].done(failure);
    }
};

// A u1 snapshot with one folga available, plus the given goals.
DesktopAccountSnapshot withGoals(const QList<AccountMission>& missions)
{
    DesktopAccountSnapshot snapshot = snapshotFor(u"u1"_s);
    snapshot.missions = missions;
    return snapshot;
}

} // namespace

TEST(MissionsEditorTest, ABurstOfChangesIsOneSaveOfTheLastList)
{
    FakeTime time;
    DesktopAccountService account;
    HeldSaves saves;
    MissionsEditor editor(account, time, saves.save());
    // The account has no snapshot here, so the editor starts with no goals.
    editor.appear();
    EXPECT_TRUE(editor.missions().isEmpty());

    // Changes come at 0, 200 and 400 ms. The save waits 600 ms after the last change, so nothing
    // is sent at 999 ms, and at 1000 ms one save carries all three.
    editor.toggle(MissionKind::app);
    time.advance(200ms);
    editor.toggle(MissionKind::focus);
    time.advance(200ms);
    editor.toggle(MissionKind::steps);
    time.advance(599ms);
    EXPECT_TRUE(saves.calls.isEmpty());
    time.advance(1ms);
    ASSERT_EQ(saves.calls.size(), 1);
    // Although app was toggled first, the list comes out as focus, steps, app, with default
    // targets of 60, 8000 and 20.
    EXPECT_EQ(saves.calls[0].missions, goalList({ { "focus", 60 }, { "steps", 8000 }, { "app", 20 } }));

    // While the save runs the account's snapshots are not followed.
    account.setSnapshot(withGoals(goalList({ { "mindful", 5 } })));
    EXPECT_EQ(editor.missions().size(), 3);
    saves.answer(0);
    EXPECT_FALSE(editor.saving());
    // Afterwards a different list from the account replaces the edit.
    account.setSnapshot(withGoals(goalList({ { "mindful", 10 } })));
    EXPECT_EQ(editor.missions(), goalList({ { "mindful", 10 } }));
}

TEST(MissionsEditorTest, SavesGoOutOneAfterAnotherAndOnlyTheNewestReports)
{
    FakeTime time;
    DesktopAccountService account;
    HeldSaves saves;
    MissionsEditor editor(account, time, saves.save());
    editor.appear();

    editor.toggle(MissionKind::focus);
    time.advance(600ms);
    ASSERT_EQ(saves.calls.size(), 1); // being sent

    // A change while the first list is on its way: its save waits for the
    // first call to end instead of overtaking it.
    editor.setTarget(MissionKind::focus, 180);
    time.advance(600ms);
    EXPECT_EQ(saves.calls.size(), 1);
    EXPECT_TRUE(editor.saving());

    // The older call fails: its failure is not the editor's news, the newer
    // save still counts as pending and goes out now.
    saves.answer(0, AccountFailure::accessError(DesktopAccessError::unavailable));
    EXPECT_FALSE(editor.saveError());
    EXPECT_TRUE(editor.saving());
    // The queued save counts as saving, so this snapshot with no goals is ignored and the edit
    // survives.
    account.setSnapshot(withGoals({}));
    EXPECT_EQ(editor.missions(), goalList({ { "focus", 180 } }));
    ASSERT_EQ(saves.calls.size(), 2);
    EXPECT_EQ(saves.calls[1].missions, goalList({ { "focus", 180 } }));

    // The newest failure is shown until the next change.
    AccountFailure refused = AccountFailure::httpError(500, {});
    refused.text = u"Erro do servidor."_s;
    saves.answer(1, refused);
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(editor.saveError(), u"As metas não foram salvas na conta: Erro do servidor."_s);
    // Any new change clears the shown error.
    editor.toggle(MissionKind::mindful);
    EXPECT_FALSE(editor.saveError());
}

TEST(MissionsEditorTest, AFailedSaveKeepsTheEditUntilTheAccountSaysOtherwise)
{
    FakeTime time;
    DesktopAccountService account;
    // The editor starts from the account's steps goal of 6000.
    account.setSnapshot(withGoals(goalList({ { "steps", 6000 } })));
    HeldSaves saves;
    MissionsEditor editor(account, time, saves.save());
    editor.appear();

    editor.toggle(MissionKind::focus);
    time.advance(600ms);
    saves.answer(0);
    editor.toggle(MissionKind::app);
    EXPECT_EQ(editor.missions().size(), 3);
    time.advance(600ms);
    // The second save fails with a configuration error after the first succeeded, so no newer save
    // hides the failure.
    saves.answer(1, AccountFailure::accessError(DesktopAccessError::configuration));
    // The person's edit stays, with the failure beside it.
    EXPECT_EQ(editor.missions(), goalList({ { "focus", 60 }, { "steps", 6000 }, { "app", 20 } }));
    EXPECT_EQ(
        editor.saveError(), u"As metas não foram salvas na conta: "_s + describe(DesktopAccessError::configuration));
    // The account's own list, when it differs, replaces the edit; the
    // message stays until the next change.
    account.setSnapshot(withGoals(goalList({ { "focus", 60 }, { "steps", 6000 }, { "app", 20 } })));
    EXPECT_EQ(editor.missions().size(), 3);
    account.setSnapshot(withGoals(goalList({ { "focus", 60 } })));
    EXPECT_EQ(editor.missions(), goalList({ { "focus", 60 } }));
    EXPECT_TRUE(editor.saveError().has_value());
}

namespace {

// Member order matters: dir is declared first because settings, the tracker and the app list are
// built from it or from the members before them.
struct PickerRig {
    QTemporaryDir dir;
    FakeTime time;
    DesktopAccountService account;
    QSettings settings { dir.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    MissionTracker tracker { { &account, nullptr, &time, &time, &settings, QTimeZone::utc(), {} } };
    // The installed-app list looks only in the rig's own applications folder. Its loading
    // completes asynchronously, so tests wait for loaded().
    InstalledApps installed { [this] { return QStringList { dir.filePath(u"applications"_s) }; }, std::nullopt };
    HeldSaves saves;

    // Writes two minimal desktop entries. The mixed-case id "org.AnkiWeb.Anki" is expected back as
    // "org.ankiweb.anki" once picked.
    PickerRig()
    {
        QDir(dir.path()).mkpath(u"applications"_s);
        const QList<std::pair<QString, QString>> apps {
            { u"org.AnkiWeb.Anki"_s, u"Anki"_s },
            { u"cafe.timer"_s, u"Café Timer"_s },
        };
        for (const auto& [id, name] : apps) {
            QFile file(dir.filePath(u"applications/"_s + id + u".desktop"_s));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\n");
        }
    }

    // The view gets the real account, tracker, app list and fake clock, but saves go to the held
    // queue so no save ever ends unless answered.
    MissionsView::Services services() { return { &account, &tracker, &installed, &time, saves.save() }; }
};

} // namespace

// The goals' lead said "15 minutos livres" whatever the account's folgas
// last; it says the statement's sentence, with the account's length.
TEST_F(AccountPagesTest, TheGoalsLeadFollowsTheAccountsLengthOfAFolga)
{
    PickerRig r;
    r.account.setSnapshot(withGoals(goalList({ { "steps", 6000 } })));
    MissionsView view(r.services(), false);
    view.show();
    // Finds the lead by its opening words and turns no-break spaces (U+00A0) into plain spaces, so
    // the comparison ignores how the view binds words together.
    const auto lead = [&] {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text().startsWith(u"Cada meta"_s)) {
                return label->text().replace(QChar(0x00A0), u' ');
            }
        }
        return QString();
    };
    EXPECT_EQ(lead(),
        u"Cada meta cumprida no dia vale 15 min livres durante o foco. As metas não bloqueiam nada e valem no "
        u"iPhone e neste computador."_s);
    DesktopAccountSnapshot longer = withGoals(goalList({ { "steps", 6000 } }));
    // Only the folga length changes, from 15 to 20 minutes, and the lead is expected to state the
    // new number.
    longer.folga->minutes = 20;
    r.account.setSnapshot(longer);
    EXPECT_TRUE(lead().startsWith(u"Cada meta cumprida no dia vale 20 min livres durante o foco."_s))
        << lead().toStdString();
}

TEST_F(AccountPagesTest, GoalCardsChipsAndTodayPanel)
{
    PickerRig r;
    r.account.setSnapshot(withGoals(goalList({ { "steps", 6000 } })));
    MissionsView view(r.services(), false);
    view.show();
    // The checked steps goal with target 6000 selects chip index 1. The unchecked focus goal keeps
    // its chips hidden.
    EXPECT_TRUE(view.header(MissionKind::steps)->isChecked());
    EXPECT_EQ(view.header(MissionKind::steps)->accessibleName(), u"Caminhar 6.000 passos"_s);
    EXPECT_EQ(view.chips(MissionKind::steps)->currentIndex(), 1);
    EXPECT_FALSE(view.header(MissionKind::focus)->isChecked());
    EXPECT_EQ(view.header(MissionKind::focus)->accessibleName(), u"Focar 1 h além dos seus horários"_s);
    EXPECT_FALSE(view.chips(MissionKind::focus)->isVisible());
    // Goals read as check boxes with their state.
    for (const MissionKind kind : { MissionKind::steps, MissionKind::focus }) {
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(view.header(kind));
        ASSERT_TRUE(a11y);
        EXPECT_EQ(a11y->role(), QAccessible::CheckBox);
        EXPECT_TRUE(a11y->state().checkable);
        EXPECT_EQ(bool(a11y->state().checked), kind == MissionKind::steps);
    }
    EXPECT_FALSE(view.pickerShown());
    EXPECT_TRUE(view.todayShown()); // today's line of the steps goal

    // Checking app opens the picker. Chip 3 sets a 45-minute target, appended after steps.
    view.header(MissionKind::app)->click();
    EXPECT_TRUE(view.pickerShown());
    view.chips(MissionKind::app)->button(3)->click();
    EXPECT_EQ(view.editor().missions(), goalList({ { "steps", 6000 }, { "app", 45 } }));
    r.time.advance(600ms);
    ASSERT_EQ(r.saves.calls.size(), 1);
    // The delayed save fails, and the footnote shows the failure. Unchecking app is a new change,
    // so it clears the error and the footnote returns to its usual text.
    r.saves.answer(0, AccountFailure::accessError(DesktopAccessError::unavailable));
    EXPECT_TRUE(view.footnote().startsWith(u"As metas não foram salvas na conta: "_s));
    view.header(MissionKind::app)->click();
    EXPECT_TRUE(view.footnote().startsWith(u"Passos, treino e meditação"_s));

    // Embedded in the first-run wizard the panel never shows.
    MissionsView embedded(r.services(), true);
    embedded.show();
    EXPECT_FALSE(embedded.todayShown());
}

TEST_F(AccountPagesTest, AppPickerFindsPicksAndRemovesApps)
{
    PickerRig r;
    r.account.setSnapshot(withGoals(goalList({ { "app", 20 } })));
    MissionsView view(r.services(), false);
    view.show();
    // The app list loads asynchronously, so the search is tried only after it has loaded.
    ASSERT_TRUE(waitFor([&] { return r.installed.loaded(); }));
    EXPECT_TRUE(view.hint()->text().startsWith(u"Escolha o app do bem neste computador."_s));
    EXPECT_TRUE(view.chosenApps().isEmpty());

    // Surrounding whitespace and case are ignored, so "  ANKI \n" still finds Anki.
    view.search()->setText(u"  ANKI \n"_s);
    ASSERT_EQ(view.results().size(), 1);
    EXPECT_EQ(view.results()[0]->text(), u"Anki"_s);
    view.results()[0]->click();
    // Picking stores the lowercased id in the tracker and clears the search and its results.
    EXPECT_EQ(r.tracker.appIDs(), QStringList { u"org.ankiweb.anki"_s });
    EXPECT_TRUE(view.search()->text().isEmpty());
    EXPECT_TRUE(view.results().isEmpty());
    EXPECT_FALSE(view.notFoundShown());
    // Chosen apps go into the local settings under appIDsKey, never into an account save.
    EXPECT_TRUE(r.saves.calls.isEmpty()); // the chosen apps stay on this computer
    EXPECT_EQ(r.settings.value(MissionTracker::appIDsKey).toStringList(), QStringList { u"org.ankiweb.anki"_s });

    // Apps already chosen are left out of the results, so "anki" now shows "not found", while
    // "cafe" still matches.
    view.search()->setText(u"anki"_s);
    EXPECT_TRUE(view.notFoundShown()); // only chosen apps match
    view.search()->setText(u"cafe"_s);
    ASSERT_EQ(view.results().size(), 1);

    // A chosen app that is no longer installed shows its identifier.
    r.tracker.setAppIDs({ u"org.ankiweb.anki"_s, u"gone.app"_s });
    ASSERT_EQ(view.chosenApps().size(), 2);
    EXPECT_EQ(view.chosenApps()[0]->accessibleName(), u"Remover Anki"_s);
    EXPECT_EQ(view.chosenApps()[1]->accessibleName(), u"Remover gone.app"_s);
    // Removing a chosen app leaves the search text as it was.
    view.chosenApps()[1]->click();
    EXPECT_EQ(r.tracker.appIDs(), QStringList { u"org.ankiweb.anki"_s });
    EXPECT_EQ(view.search()->text(), u"cafe"_s);
}

// The goals read at the contrast their roles need, in both appearances: an
// empty goal circle is a control (3:1 against its card), a reached goal's
// "Folga ganha" is small text (4.5:1).
TEST_F(AccountPagesTest, GoalCirclesAndAReachedGoalsWordsStandOut)
{
    // Each scheme is checked on its own, with a fresh rig and view, after switching the
    // appearance.
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        setAppearance(scheme, true);
        PickerRig r;
        DesktopAccountSnapshot snapshot = withGoals(goalList({ { "steps", 6000 } }));
        AccountFolga folga;
        folga.earnedToday = { u"steps"_s };
        snapshot.folga = folga;
        r.account.setSnapshot(snapshot);
        MissionsView view(r.services(), false);
        // On the page's paper, as the settings window lays it.
        QPalette page = view.palette();
        for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base }) {
            page.setColor(role, BrandPalette::current().paper);
        }
        view.setPalette(page);
        view.resize(760, 640);
        view.show();
        QCoreApplication::processEvents();
        // The image is filled with paper before rendering, so any area the view leaves unpainted
        // reads as the page.
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(BrandPalette::current().paper);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Returns the highest contrast ratio of any pixel in the area against one colour. It
        // starts at 1.0, the ratio of identical colours, and skips pixels outside the image.
        const auto strongestIn = [&](const QRect& area, const QColor& against) {
            double strongest = 1.0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (image.rect().contains(x, y)) {
                        strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), against));
                    }
                }
            }
            return strongest;
        };
        const qreal ratio = image.devicePixelRatio();
        // Maps a rectangle in a child widget to view coordinates, then scales it by the image's
        // device pixel ratio to get pixel positions.
        const auto onImage = [&](const QWidget* widget, const QRect& rect) {
            const QRect mapped(widget->mapTo(&view, rect.topLeft()), rect.size());
            return QRect((QRectF(mapped).topLeft() * ratio).toPoint(), (QSizeF(mapped.size()) * ratio).toSize());
        };

        // The unchecked focus goal: its circle's left edge against the card
        // inside the circle.
        const QWidget* header = view.header(MissionKind::focus);
        ASSERT_FALSE(view.header(MissionKind::focus)->isChecked());
        // A 4×4 patch 18 px from the header's right edge is sampled as the circle's edge. A single
        // pixel 10 px from that edge is sampled as the card colour inside the circle.
        const int middle = header->height() / 2;
        const QRect ring = onImage(header, QRect(header->width() - 18, middle - 2, 4, 4));
        const QRect inside = onImage(header, QRect(header->width() - 10, middle, 1, 1));
        const QColor card = image.pixelColor(inside.topLeft());
        EXPECT_GE(strongestIn(ring, card), 3.0) << card.name().toStdString();

        // Today's line of the reached goal: its status at the right end.
        const QList<QLabel*> labels = view.findChildren<QLabel*>();
        const auto line = std::find_if(labels.cbegin(), labels.cend(),
            [](const QLabel* label) { return label->accessibleName().contains(u"Folga ganha"_s); });
        ASSERT_NE(line, labels.cend());
        // The status words are taken to sit in the rightmost 70 × 18 px of the line's label.
        const QRect status = onImage(*line, QRect((*line)->width() - 70, 0, 70, 18));
        // What lies behind the words: the commonest colour around them.
        QHash<QRgb, int> counts;
        for (int y = status.top(); y <= status.bottom(); ++y) {
            for (int x = status.left(); x <= status.right(); ++x) {
                ++counts[image.pixel(x, y)];
            }
        }
        // The most frequent colour in that patch is taken as the background, since the words cover
        // fewer pixels than the space around them.
        const QColor behind = QColor::fromRgb(std::max_element(counts.cbegin(), counts.cend()).key());
        EXPECT_GE(strongestIn(status, behind), 4.5) << behind.name().toStdString();
    }
}

// Where the style lays its scroll bar over the page (transient bars), the
// cards keep clear of it: their right edges are never covered.
TEST_F(AccountPagesTest, GoalCardsKeepClearOfAnOverlayScrollBar)
{
    // The proxy style reports scroll bars as transient, meaning they are drawn over the content
    // instead of beside it.
    class OverlayBars : public QProxyStyle {
    public:
        int styleHint(
            StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
        {
            return hint == SH_ScrollBar_Transient ? 1 : QProxyStyle::styleHint(hint, option, widget, data);
        }
    };
    OverlayBars style;
    PickerRig r;
    r.account.setSnapshot(withGoals(
        goalList({ { "steps", 6000 }, { "focus", 60 }, { "workout", 30 }, { "mindful", 10 }, { "app", 20 } })));
    MissionsView view(r.services(), true);
    view.setStyle(&style);
    view.resize(760, 420);
    view.show();
    QCoreApplication::processEvents();
    // The bar's width in this style is the margin that the cards must leave free on the right.
    const int bar = style.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view.verticalScrollBar());
    ASSERT_GT(bar, 0);
    for (const MissionKind kind : { MissionKind::focus, MissionKind::app }) {
        // The card is the header's parent. Its right edge is mapped into viewport coordinates and
        // compared with the viewport's width minus the bar.
        const QWidget* card = view.header(kind)->parentWidget();
        const int right = card->mapTo(view.viewport(), QPoint(card->width(), 0)).x();
        EXPECT_LE(right, view.viewport()->width() - bar);
    }
    // Puts the view back on the application style before the test ends.
    view.setStyle(nullptr);
}
