// The application's screens walked and driven over AT-SPI: the popover in
// each of its states, every page of the settings window, the two pickers and
// the first-run and assistant windows. Each runs over the services' test rig
// (private bus, scripted daemon, temporary files, a clock the test moves).
#include "app/models/InternetDateTime.h"
#include "app/platform/ScreenReader.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/views/assistant/DesktopAIWindow.h"
#include "app/views/assistant/DesktopAIWindowController.h"
#include "app/views/assistant/SiteSelect.h"
#include "app/views/brand/Appearance.h"
#include "app/views/menubar/MenuBarPopoverView.h"
#include "app/views/menubar/MenuBlockingPort.h"
#include "app/views/onboarding/OnboardingBinding.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/onboarding/OnboardingView.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include "FakeOnboardingServices.h"
#include "app/views/pickers/BlockedAppsView.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/settings/SettingsView.h"
#include "app/views/settings/SettingsWindowController.h"
#include "app/views/settings/WeekGridWidget.h"
#include "app/views/settings/WeekScheduleEditor.h"

#include "AccessibilityWalk.h"
#include "AssistantFakes.h"
#include "EventLoop.h"
#include "FakeTime.h"
#include "MenuBarFakes.h"
#include "OnboardingRig.h"
#include "PopoverRig.h"
#include "ServiceRig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace kestravin;
using kestravin::test::AtspiNode;
using kestravin::test::AtspiWalker;
using kestravin::test::ServiceRig;

namespace {

// Views animate on Qt's own timers; with reduced motion every change lands at
// once, so what the walk reads is the state the screen settles in.
class ScreenWalkTest : public kestravin::test::AccessibilityWalkTest {
protected:
    // Runs before each walk. Subclasses call it before building their views, so every screen is
    // built under the light scheme and reduced motion. Both are overrides on the shared
    // Appearance. TearDown puts back only reduced motion, so the light scheme stays overridden for
    // any later test in the same process.
    void SetUp() override
    {
        Appearance::shared().overrideColorScheme(ColorScheme::Light);
        Appearance::shared().overrideReduceMotion(true);
    }
    void TearDown() override { Appearance::shared().overrideReduceMotion(false); }

    // Walks the window holding `name` again and checks it is still sound.
    QList<AtspiNode> rewalk(const QString& name)
    {
        // The nodes read earlier describe the window as it was. Passing a name that only exists
        // after a change means finding the window also shows the change has happened.
        QList<AtspiNode> tree = walker.windowContaining(name, 5000);
        // EXPECT rather than ASSERT, so the caller still gets the tree back and can report its
        // own, more precise failures.
        EXPECT_TRUE(sound(tree)) << "after the change, looking for " << name.toStdString();
        return tree;
    }
};

// ---- The popover ----

class PopoverWalkTest : public ScreenWalkTest, protected kestravin::test::PopoverRig {
protected:
    void SetUp() override
    {
        ScreenWalkTest::SetUp();
        // daemonInstalled() is virtual and is called from SetUp, after construction is finished. A
        // subclass's override is therefore the one used, which is how PopoverWithoutDaemonWalkTest
        // starts the popover without a daemon. The single blocked site is what the idle screen
        // counts as "1 site".
        startPopover(daemonInstalled(), ServiceRig::configurationWith({ u"a.com"_s }, false));
    }

    virtual bool daemonInstalled() const { return true; }

    // Puts the browser bridge into a focus. With no minutes the focus has no end time, as the
    // folga test needs. With minutes it ends that far ahead of the rig's clock.
    void runFocus(std::optional<int> minutesLeft)
    {
        bridge.setEnabled(true);
        BrowserFocus focus;
        focus.enabled = true;
        if (minutesLeft) {
            // Taken from rig->time, the clock the test moves. For 25 minutes, endsAt is now plus
            // 1500 s, in milliseconds since the epoch, so the countdown starts at 25:00 and
            // follows every advance of that clock.
            focus.endsAt = double(rig->time.now().addSecs(*minutesLeft * 60).toMSecsSinceEpoch());
        }
        bridge.setFocus(focus);
        // The daemon enforces the browser's focus, and its block is what the
        // popover shows.
        if (rig->daemon) {
            // Without a daemon in the rig, the focus is only set on the bridge and nothing waits.
            rig->daemon->setBlockingActive(true);
            // The status check is asked for explicitly, and waitUntil then polls until the
            // blocking service reports the block, instead of reading it at once.
            rig->blocking->checkCurrentStatus();
            EXPECT_TRUE(kestravin::test::waitUntil([&] { return rig->blocking->isBlocking(); }));
        }
    }
};

TEST_F(PopoverWalkTest, IdleChoosesALengthAndStartsAFocus)
{
    account.session = true; // the start goes to the account
    view->show();
    const QList<AtspiNode> tree = walker.windowContaining(u"Começar um foco agora"_s);
    ASSERT_TRUE(sound(tree));
    for (const QString& name : { u"Livre agora"_s, u"Ficam para depois: 1 site"_s, u"Horários automáticos"_s }) {
        EXPECT_TRUE(AtspiWalker::find(tree, name, u"label"_s)) << name.toStdString();
    }

    // Picks a length before starting. The checked-names check proves the three lengths act as one
    // choice: only the pressed one is checked.
    ASSERT_TRUE(press(tree, u"50 min"_s));
    EXPECT_EQ(checkedNames(tree, { u"25 min"_s, u"50 min"_s, u"1 h 30 min"_s }, walker), QStringList { u"50 min"_s });
    // The start button's name carries the chosen length, so the window is searched again by the
    // new name.
    const QList<AtspiNode> chosen = walker.windowContaining(u"Começar foco de 50 min"_s, 5000);
    ASSERT_TRUE(press(chosen, u"Começar foco de 50 min"_s, u"push button"_s));
    // focusStarts records the minutes of each start request. A single entry of 50 means exactly
    // one focus, of the chosen length, was started.
    EXPECT_EQ(account.focusStarts, QList<int> { 50 });

    // The custom length: its steps and field are named and pressed.
    ASSERT_TRUE(press(tree, u"Outro"_s));
    // The stepper only exists after "Outro" is pressed, so the old tree cannot hold it.
    const QList<AtspiNode> custom = rewalk(u"Mais 5 minutos"_s);
    ASSERT_TRUE(press(custom, u"Mais 5 minutos"_s, u"push button"_s));
    // Qt's own buttons answer a press with an animated click, a moment later.
    EXPECT_TRUE(kestravin::test::waitUntil([&] { return view->focusStart().customMinutes == 55; }, 2000));

    // The switch is read with its state and flips the week's hours.
    const auto hours = AtspiWalker::find(tree, u"Horários automáticos"_s, u"check box"_s);
    // This node comes from the tree read before the custom length was opened. Its state is re-read
    // through refresh below rather than trusted as captured.
    ASSERT_TRUE(hours);
    EXPECT_FALSE(hours->has(ATSPI_STATE_CHECKED));
    // The press is checked twice: in the saved configuration and in the node's state read back
    // from the bus.
    ASSERT_TRUE(press(tree, u"Horários automáticos"_s, u"check box"_s));
    EXPECT_TRUE(rig->config->configuration().enabled);
    EXPECT_TRUE(walker.refresh(*hours).has(ATSPI_STATE_CHECKED));
}

TEST_F(PopoverWalkTest, ARunningFocusCountsDownAndAsksTheAssistant)
{
    view->show();
    // The focus starts after the popover is shown, so the walk reads the popover's change to the
    // running state, not a screen built already running.
    runFocus(25);
    const QList<AtspiNode> tree = walker.windowContaining(u"Pedir ajuda à Orla"_s);
    ASSERT_TRUE(sound(tree));
    EXPECT_TRUE(AtspiWalker::find(tree, u"Bloqueando agora"_s, u"label"_s));
    const auto countdown = AtspiWalker::find(tree, u"25:00 restantes"_s, u"label"_s);
    ASSERT_TRUE(countdown);
    // Moving the fake clock by one second is enough to move the label from 25:00 to 24:59. refresh
    // re-reads the node's name instead of the stale copy.
    rig->time.advance(1s);
    EXPECT_EQ(walker.refresh(*countdown).name, u"24:59 restantes"_s);

    ASSERT_TRUE(press(tree, u"Pedir ajuda à Orla"_s, u"push button"_s));
    EXPECT_EQ(assistantOpened, 1);
}

TEST_F(PopoverWalkTest, TheFolgaOfferIsConfirmedThroughItsButtons)
{
    account.session = true;
    // The account snapshot offers 2 folgas of 15 minutes. The 15 is what appears in the offer's
    // name "Usar 15 min de folga".
    DesktopAccountSnapshot snapshot;
    snapshot.focus.enabled = true;
    AccountFolga folga;
    folga.available = 2;
    folga.minutes = 15;
    snapshot.folga = folga;
    account.current = snapshot;
    view->show();
    // An open-ended focus: the offer is expected while blocking, without any countdown.
    runFocus(std::nullopt);
    const QList<AtspiNode> offer = walker.windowContaining(u"Usar 15 min de folga"_s);
    ASSERT_TRUE(sound(offer));
    EXPECT_TRUE(AtspiWalker::find(offer, u"Ver o extrato de folgas"_s, u"push button"_s));

    ASSERT_TRUE(press(offer, u"Usar 15 min de folga"_s, u"push button"_s));
    // The first press only asks for confirmation. The request is sent by the second button, so
    // exactly one request is expected after it.
    const QList<AtspiNode> confirming = rewalk(u"Usar 15 min de folga?"_s);
    ASSERT_TRUE(press(confirming, u"Usar folga"_s, u"push button"_s));
    EXPECT_EQ(account.folgaRequests.size(), 1);

    // With none left, the row leads to the goals that earn one.
    snapshot.folga->available = 0;
    account.current = snapshot;
    account.publish();
    const QList<AtspiNode> empty = rewalk(u"Ver as metas que rendem folgas"_s);
    EXPECT_TRUE(AtspiWalker::find(empty, u"Cumpra uma meta do dia para ganhar 15 min."_s, u"label"_s));
    ASSERT_TRUE(press(empty, u"Ver as metas que rendem folgas"_s, u"push button"_s));
    // The goals page is requested a moment after the press. waitUntil polls for exactly one
    // request, for the goals page.
    EXPECT_TRUE(kestravin::test::waitUntil([&] { return folgaPages == QList { FolgaPage::goals }; }, 2000));
}

TEST_F(PopoverWalkTest, TheUpdateNoticeRestarts)
{
    // Arranges the fake updater so the popover shows the ready notice. The press must produce
    // exactly one install reply.
    updater.pendingReply = true;
    updater.setPhase(UpdatePhase::ready);
    view->show();
    const QList<AtspiNode> tree = walker.windowContaining(u"Versão 2.0 pronta"_s);
    ASSERT_TRUE(sound(tree));
    ASSERT_TRUE(press(tree, u"Reiniciar para atualizar"_s, u"push button"_s));
    EXPECT_EQ(updater.installReplies, 1);
}

class PopoverWithoutDaemonWalkTest : public PopoverWalkTest {
protected:
    // Picked up by PopoverWalkTest::SetUp through the virtual call, so the popover starts with no
    // daemon installed.
    bool daemonInstalled() const override { return false; }
};

TEST_F(PopoverWithoutDaemonWalkTest, ThePermissionIsAskedFor)
{
    view->show();
    const QList<AtspiNode> tree = walker.windowContaining(u"Permitir bloqueio neste computador"_s);
    ASSERT_TRUE(sound(tree));
    EXPECT_TRUE(
        AtspiWalker::find(tree, u"Falta uma permissão para este computador bloquear de verdade."_s, u"label"_s));
    // Set before the press, so the install that the press starts finds the helper bundled.
    rig->registration.bundled = true;
    ASSERT_TRUE(press(tree, u"Permitir bloqueio neste computador"_s, u"push button"_s));
    EXPECT_TRUE(rig->installer->isInstalling());
    // While the install runs, the button is renamed "Aguardando a permissão…" and must lose the
    // enabled state, so it cannot be pressed twice.
    const auto waiting = AtspiWalker::find(rewalk(u"Aguardando a permissão…"_s), u"Aguardando a permissão…"_s);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->has(ATSPI_STATE_ENABLED));
}

// ---- The pickers ----

class PickerWalkTest : public ScreenWalkTest {
protected:
    void SetUp() override
    {
        ScreenWalkTest::SetUp();
        // One blocked site to start with, so the sites page counts "1 para depois" before YouTube
        // is added.
        rig.config->setConfiguration(ServiceRig::configurationWith({ u"reddit.com"_s }, false));
        // The fixture's own applications folder, with two minimal desktop entries. `installed`
        // reads only this folder, so the app picker shows exactly these two apps.
        QDir().mkpath(apps.filePath(u"applications"_s));
        for (const auto& [id, name] : { std::pair { "org.gimp.GIMP", "GIMP" }, std::pair { "firefox", "Firefox" } }) {
            QFile entry(apps.filePath(u"applications/"_s + QLatin1StringView(id) + u".desktop"_s));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            // Writes a Desktop Entry with Type, Name and Exec. Its file name, without ".desktop",
            // is the identifier later expected in blockedApps.
            entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + id + "\n");
        }
    }

    QStringList savedSites() const { return rig.config->configuration().blockedSites; }

    // Members are built in declaration order. iconFolder comes before icons, and apps before
    // installed, because each of those uses the folder declared before it.
    ServiceRig rig;
    QTemporaryDir iconFolder;
    SiteIconStore icons { SiteIconStore::Options {
        iconFolder.path(), [](const QString&, const QString&) { return QUrl(); }, 8000 } };
    QTemporaryDir apps;
    InstalledApps installed { [this] { return QStringList { apps.filePath(u"applications"_s) }; }, std::nullopt };
};

TEST_F(PickerWalkTest, ASiteIsToggledByItsTile)
{
    // The page is built on its own, outside the settings window, and sized so its tiles fit.
    BlockedSitesView page(false, *rig.config, rig.account, icons);
    page.resize(720, 560);
    page.show();
    const QList<AtspiNode> tree = walker.windowContaining(u"YouTube"_s);
    ASSERT_TRUE(sound(tree));
    const auto youtube = AtspiWalker::find(tree, u"YouTube"_s, u"check box"_s);
    ASSERT_TRUE(youtube);
    EXPECT_FALSE(youtube->has(ATSPI_STATE_CHECKED));

    // The count is read as one line.
    const auto count = AtspiWalker::find(tree, u"1 para depois"_s, u"label"_s);
    ASSERT_TRUE(count);
    // No children: the count is a single node, not its words split into pieces.
    EXPECT_EQ(count->childCount, 0);

    ASSERT_TRUE(press(tree, u"YouTube"_s, u"check box"_s));
    EXPECT_TRUE(savedSites().contains(u"youtube.com"_s));
    EXPECT_TRUE(walker.refresh(*youtube).has(ATSPI_STATE_CHECKED));
    // reddit.com from SetUp plus youtube.com makes 2. The second press then removes YouTube again.
    EXPECT_EQ(walker.refresh(*count).name, u"2 para depois"_s);
    ASSERT_TRUE(press(tree, u"YouTube"_s, u"check box"_s));
    EXPECT_FALSE(savedSites().contains(u"youtube.com"_s));

    // Typing a new address offers it; choosing the offer adds it.
    const auto field = std::find_if(tree.begin(), tree.end(), [](const AtspiNode& n) { return n.role == u"text"_s; });
    ASSERT_NE(field, tree.end());
    ASSERT_TRUE(walker.setText(*field, u"receitas.com.br"_s));
    // The offer only appears after typing, so it is found in a fresh walk.
    const QList<AtspiNode> offered = rewalk(u"Adicionar receitas.com.br"_s);
    ASSERT_TRUE(press(offered, u"Adicionar receitas.com.br"_s));
    EXPECT_TRUE(savedSites().contains(u"receitas.com.br"_s));

    // A refused removal during a focus is explained in a line that is read.
    rig.config->noteLocked();
    EXPECT_TRUE(AtspiWalker::find(rewalk(u"YouTube"_s),
        u"Durante o foco, dá para acrescentar, não tirar. Mude depois que ele terminar."_s, u"label"_s));
}

TEST_F(PickerWalkTest, AnAppIsToggledByItsTile)
{
    BlockedAppsView page(false, *rig.config, rig.account, installed);
    page.resize(720, 560);
    page.show();
    const QList<AtspiNode> tree = walker.windowContaining(u"GIMP"_s);
    ASSERT_TRUE(sound(tree));
    ASSERT_TRUE(press(tree, u"GIMP"_s, u"check box"_s));
    const QList<BlockedApp> blocked = rig.config->configuration().blockedApps;
    ASSERT_EQ(blocked.size(), 1);
    // The identifier is the desktop file's name written in SetUp: org.gimp.GIMP.
    EXPECT_EQ(blocked.first().bundleIdentifier, u"org.gimp.GIMP"_s);
    EXPECT_TRUE(walker.refresh(*AtspiWalker::find(tree, u"GIMP"_s, u"check box"_s)).has(ATSPI_STATE_CHECKED));
}

// ---- The settings window ----

class SettingsWalkTest : public PickerWalkTest {
protected:
    void SetUp() override
    {
        PickerWalkTest::SetUp();
        // The standard pages, with the sites, apps, schedule and helper pages built over this
        // fixture's rig. The controller is shared, so each test sets its pages before showing it.
        SettingsPages pages = SettingsPages::standard();
        pages.sites = [this] { return new BlockedSitesView(false, *rig.config, rig.account, icons); };
        pages.apps = [this] { return new BlockedAppsView(false, *rig.config, rig.account, installed); };
        pages.schedule = [this] {
            return new WeekScheduleEditor({ *rig.config, *rig.blocking, nullptr, rig.time, rig.time }, false);
        };
        pages.helper = [this] { return new HelperPermissionPage(*rig.installer, rig.blocking.get()); };
        SettingsWindowController::shared().setPages(pages);
    }
    void TearDown() override
    {
        // The shared controller outlives the test. Its window is deleted so the next test builds a
        // new one with its own pages.
        delete SettingsWindowController::shared().window();
        PickerWalkTest::TearDown();
    }
};

TEST_F(SettingsWalkTest, EverySidebarItemOpensItsPage)
{
    SettingsWindowController::shared().show();
    SettingsView* view = SettingsWindowController::shared().view();
    ASSERT_NE(view, nullptr);
    QList<AtspiNode> tree = walker.windowContaining(u"Seções dos ajustes"_s);
    ASSERT_TRUE(sound(tree));

    // Each item, and an element only its page holds.
    const struct {
        QString item;
        SettingsTab tab;
        QString onPage;
        QString role;
    } tabs[] = {
        { u"Apps"_s, SettingsTab::apps, u"GIMP"_s, u"check box"_s },
        { u"Horários"_s, SettingsTab::schedule, u"Horários automáticos"_s, u"check box"_s },
        { u"Folgas"_s, SettingsTab::missions, u"Extrato"_s, u"push button"_s },
        { u"Conta"_s, SettingsTab::ai, u"Sua conta e seus navegadores."_s, u"label"_s },
        { u"Permissões"_s, SettingsTab::helper, u"Ajudante não instalado"_s, u"label"_s },
        { u"Sobre"_s, SettingsTab::about, u"Versão de desenvolvimento"_s, u"label"_s },
        { u"Sites"_s, SettingsTab::sites, u"YouTube"_s, u"check box"_s },
    };
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.item.toStdString());
        // `tree` is replaced by each page's walk, so the sidebar item must still be present in the
        // window read after the previous page.
        ASSERT_TRUE(press(tree, tab.item));
        EXPECT_EQ(view->selectedTab(), tab.tab);
        // Only the pressed item is checked, so the sidebar reads as a single choice.
        EXPECT_EQ(checkedNames(tree, { tab.item }, walker), QStringList { tab.item });
        tree = rewalk(tab.onPage);
        EXPECT_TRUE(AtspiWalker::find(tree, tab.onPage, tab.role));
        if (tab.tab == SettingsTab::schedule) {
            // No blank status line; the week's switch saves when pressed, as
            // a click does, and the save is read by its words.
            EXPECT_FALSE(AtspiWalker::find(tree, QString(), u"label"_s));
            const bool before = rig.config->configuration().enabled;
            ASSERT_TRUE(press(tree, u"Horários automáticos"_s, u"check box"_s));
            EXPECT_NE(rig.config->configuration().enabled, before);
            // The save is confirmed by a "Salvo" label found in a fresh walk, not by the
            // configuration alone.
            EXPECT_TRUE(AtspiWalker::find(rewalk(u"Salvo"_s), u"Salvo"_s, u"label"_s));
        }
    }
}

// The week grid under the keyboard: an hour without a block is read by its
// day and hour, focused, and its press makes the block Return would make.
TEST_F(SettingsWalkTest, TheWeekGridReadsTheEmptyHourUnderTheKeyboard)
{
    SettingsWindowController::shared().show();
    SettingsView* view = SettingsWindowController::shared().view();
    ASSERT_NE(view, nullptr);
    view->setSelectedTab(SettingsTab::schedule);
    auto* grid = view->findChild<WeekGridWidget*>();
    ASSERT_NE(grid, nullptr);
    // The window is activated before focusing the grid. Focus arrives later, so the wait comes
    // before any key is sent.
    view->window()->activateWindow();
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(kestravin::test::waitUntil([&] { return grid->hasFocus(); }));
    // At most three Up presses, stopping as soon as the keyboard place is an hour without a block.
    for (int i = 0; i < 3 && !grid->emptyKeyPlace(); ++i) {
        QTest::keyClick(grid, Qt::Key_Up);
    }
    ASSERT_TRUE(grid->emptyKeyPlace());
    const WeekGridWidget::KeyPlace place = *grid->emptyKeyPlace();
    // The accessible name for that day and hour, used to find the same hour on the bus.
    const QString name = WeekGridWidget::emptyHourName(place);

    const QList<AtspiNode> tree = rewalk(name);
    const auto hour = AtspiWalker::find(tree, name, u"push button"_s);
    ASSERT_TRUE(hour);
    EXPECT_TRUE(walker.refresh(*hour).has(ATSPI_STATE_FOCUSED));
    EXPECT_EQ(hour->description, u"Hora sem bloco. Enter cria um bloco de uma hora."_s);
    // The Press action must make a one-hour block. For a place at minute 540, some range of that
    // day must start at or before 540 and end at or after 600.
    ASSERT_TRUE(walker.doAction(*hour, u"Press"_s));
    const auto day = WeekSchedule::days(rig.config->configuration().schedule).value(place.day);
    EXPECT_TRUE(std::any_of(day.begin(), day.end(),
        [&](const MinuteRange& range) { return range.start <= place.minute && range.end >= place.minute + 60; }));
}

// ---- The first-run wizard, screen by screen ----

class WizardWalkTest : public ScreenWalkTest {
protected:
    void SetUp() override
    {
        ScreenWalkTest::SetUp();
        // rig.rig is the service rig inside the onboarding rig. reddit.com becomes the one blocked
        // site the sites screen starts with.
        rig.rig.config->setConfiguration(ServiceRig::configurationWith({ u"reddit.com"_s }, false));
        // One installed app, so that the app tab has a tile to show.
        QFile entry(rig.dir.filePath(u"applications/org.gimp.GIMP.desktop"_s));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=GIMP\nExec=gimp\n");
        entry.close();
        // Built after the configuration and the app file are in place, so the view is created over
        // them.
        view = std::make_unique<OnboardingView>(rig.services());
    }

    // Each call starts from a fresh State with only the step set. Fields set by an earlier call do
    // not carry over unless `adjust` sets them again.
    void show(int step, std::function<void(OnboardingView::State&)> adjust = {})
    {
        OnboardingView::State state;
        state.step = step;
        if (adjust) {
            adjust(state);
        }
        view->setState(state);
        view->show();
    }

    kestravin::test::OnboardingRig rig;
    std::unique_ptr<OnboardingView> view;
};

TEST_F(WizardWalkTest, EveryScreenIsNamedAndItsButtonsWork)
{
    // The welcome screen signs in through its button.
    show(0);
    QList<AtspiNode> tree = walker.windowContaining(u"Entrar ou criar conta"_s);
    ASSERT_TRUE(sound(tree));
    EXPECT_TRUE(AtspiWalker::find(tree, u"Oi. Eu sou a Orla."_s, u"label"_s));
    // The spy exists before the press, so the single emission is caught.
    QSignalSpy signIn(view.get(), &OnboardingView::signInRequested);
    ASSERT_TRUE(press(tree, u"Entrar ou criar conta"_s, u"push button"_s));
    EXPECT_EQ(signIn.count(), 1);

    // Sites: the progress is read as one line, the tabs switch, continue moves on.
    show(1);
    // The step line is read as one label, words and number together.
    tree = rewalk(u"Etapa 1 de 4: Sites"_s);
    EXPECT_TRUE(AtspiWalker::find(tree, u"Etapa 1 de 4: Sites"_s, u"label"_s));
    EXPECT_FALSE(AtspiWalker::find(tree, u"Voltar"_s)) << "no way back to the sign-in";
    // This spy is kept for the rest of the test. The Permission screen's press later raises its
    // count to 2.
    QSignalSpy next(view.get(), &OnboardingView::nextRequested);
    ASSERT_TRUE(press(tree, u"Continuar"_s, u"push button"_s));
    EXPECT_EQ(next.count(), 1);
    // The apps tab is named with its count of chosen apps, 0 here. Its subtitle is searched in a
    // walk taken once the GIMP tile is there.
    ASSERT_TRUE(press(tree, u"Apps do computador · 0"_s));
    EXPECT_TRUE(AtspiWalker::find(
        rewalk(u"GIMP"_s), u"Opcional. Os apps marcados ficam escondidos durante o foco."_s, u"label"_s));

    // Hours: the presets sit in their named row and report the chosen one.
    show(2, [](OnboardingView::State& s) { s.preset = OnboardingPolicy::Preset::business; });
    tree = rewalk(u"Modelos de horário"_s);
    const auto business = AtspiWalker::find(tree, u"Horário comercial, 9h–12h, 13h–18h"_s, u"radio button"_s);
    ASSERT_TRUE(business);
    EXPECT_TRUE(business->has(ATSPI_STATE_CHECKED));
    QSignalSpy preset(view.get(), &OnboardingView::presetChosen);
    // Pressing another preset only emits presetChosen. The state stays the one the test set.
    ASSERT_TRUE(press(tree, u"Expediente, 9h–18h"_s, u"radio button"_s));
    EXPECT_EQ(preset.count(), 1);
    QSignalSpy back(view.get(), &OnboardingView::backRequested);
    ASSERT_TRUE(press(tree, u"Voltar"_s, u"push button"_s));
    EXPECT_EQ(back.count(), 1);

    // Permission: the button asks for it, its status is read.
    show(3, [](OnboardingView::State& s) {
        // The next button is renamed "Permitir" and the refused-install message is shown as the
        // status.
        s.nextLabel = u"Permitir"_s;
        s.permissionMessage = OnboardingModel::refusedInstallMessage;
    });
    tree = rewalk(u"Permitir"_s);
    EXPECT_TRUE(AtspiWalker::find(tree, OnboardingModel::refusedInstallMessage, u"label"_s));
    ASSERT_TRUE(press(tree, u"Permitir"_s, u"push button"_s));
    EXPECT_EQ(next.count(), 2);

    // Goals: the embedded editor's cards are there.
    show(4);
    tree = rewalk(u"Ganhe folgas com suas metas."_s);
    EXPECT_TRUE(AtspiWalker::find(tree, u"Etapa 4 de 4: Metas"_s, u"label"_s));

    // Done: one button closes the wizard.
    show(5);
    tree = rewalk(u"Tudo pronto."_s);
    QSignalSpy close(view.get(), &OnboardingView::closeRequested);
    ASSERT_TRUE(press(tree, u"Fechar"_s, u"push button"_s));
    EXPECT_EQ(close.count(), 1);
}

// ---- The first-run and assistant windows, as they are now ----

TEST_F(ScreenWalkTest, TheFirstRunAndAssistantWindowsAreNamed)
{
    // Static, so the services handed to the shared controller stay alive after this test returns.
    static kestravin::test::FakeOnboardingServices signedOut;
    kestravin::test::OnboardingRig screens;
    OnboardingWindowController& gate = OnboardingWindowController::shared();
    gate.setServices(signedOut);
    // The factory captures `screens` by reference. It is cleared below before `screens` goes out
    // of scope.
    gate.setContentFactory(OnboardingBinding::content([&screens] { return screens.services(); }));
    // With signedOut, requireAccount is expected to answer false, and the walk then finds the
    // wizard window it leaves on screen.
    EXPECT_FALSE(gate.requireAccount());
    // The window holds the wizard, whose sign-in reaches the model.
    const QList<AtspiNode> wizard = walker.windowContaining(u"Entrar ou criar conta"_s);
    EXPECT_TRUE(sound(wizard));
    EXPECT_TRUE(AtspiWalker::find(wizard, u"Boas-vindas ao Kestravin"_s));
    EXPECT_TRUE(press(wizard, u"Entrar ou criar conta"_s, u"push button"_s));
    // The sign-in goes through the shared controller to the signedOut services, which record a
    // "connect" call a moment later.
    EXPECT_TRUE(kestravin::test::waitUntil([] { return signedOut.calls.contains(u"connect"_s); }, 2000));
    DesktopAIWindowController::shared().showWindow();
    EXPECT_TRUE(sound(walker.windowContaining(u"Pedir ajuda à Orla"_s)));
    // The window and factory are torn down before `screens` is destroyed. The assistant's shared
    // window is deleted too, so no later test finds these windows.
    delete gate.window();
    gate.setContentFactory({});
    delete DesktopAIWindowController::shared().window();
}

// ---- The assistant window in each stage ----

class AssistantWalkTest : public ScreenWalkTest {
protected:
    void open()
    {
        // Every service points at a fixture member. The same FakeTime serves as clock and
        // scheduler, so moving it also runs whatever the view has scheduled.
        DesktopAIView::Services services;
        services.port = &port;
        services.clock = &time;
        services.scheduler = &time;
        services.screenReader = &reader;
        services.icons = &icons;
        // A fixed locale and UTC zone, so the times the view writes do not depend on the machine.
        services.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        services.timeZone = QTimeZone::utc();
        window = std::make_unique<DesktopAIWindow>(services);
        window->show();
    }

    kestravin::test::FakeAssistantPort port;
    kestravin::test::FakeTime time;
    // Reports a screen reader as running. The allowed scene's countdown relies on this.
    FixedScreenReader reader { true };
    QTemporaryDir iconFolder;
    SiteIconStore icons { SiteIconStore::Options {
        iconFolder.path(), [](const QString&, const QString&) { return QUrl(); }, 8000 } };
    // Declared last, so it is destroyed first, before the port, clock, reader and icons it was
    // given.
    std::unique_ptr<DesktopAIWindow> window;
};

TEST_F(AssistantWalkTest, TheFormIsSentTheQuestionAnsweredAndTheAnswerClosedByName)
{
    // The first blocked site is what the site field shows when "Outro site" opens it.
    port.blocked = { u"example.com"_s };
    open();
    QList<AtspiNode> tree = walker.windowContaining(u"Pedir à Orla"_s);
    ASSERT_TRUE(sound(tree));
    ASSERT_TRUE(press(tree, u"Outro site"_s, u"push button"_s));
    tree = rewalk(u"Site: example.com"_s);
    ASSERT_TRUE(press(tree, u"TikTok"_s, u"push button"_s));
    ASSERT_TRUE(press(tree, u"15 min"_s, u"push button"_s));
    const auto reason = AtspiWalker::find(tree, u"Para que você precisa disso?"_s, u"text"_s);
    ASSERT_TRUE(reason && walker.setText(*reason, u"preciso ver uma aula"_s));
    // Walked again after typing, so the send button is read in its state after the text change.
    tree = rewalk(u"Pedir à Orla"_s);
    ASSERT_TRUE(press(tree, u"Pedir à Orla"_s, u"push button"_s));
    ASSERT_EQ(port.calls.size(), 1);
    // Choosing TikTok sends the target "tiktok" with the 15 minutes chosen.
    EXPECT_EQ(port.calls[0].target, u"tiktok"_s);
    EXPECT_EQ(port.calls[0].minutes, 15);
    // The evaluating scene is one element: its title, with the request as its description.
    tree = rewalk(u"A Orla está avaliando seu pedido"_s);
    const auto judging = AtspiWalker::find(tree, u"A Orla está avaliando seu pedido"_s, u"label"_s);
    ASSERT_TRUE(judging);
    // No children, and the request line is not a node of its own: the whole scene is read as one
    // element.
    EXPECT_EQ(judging->childCount, 0);
    EXPECT_EQ(judging->description, u"TikTok · 15 min\n“preciso ver uma aula”"_s);
    EXPECT_FALSE(AtspiWalker::find(tree, u"TikTok · 15 min"_s));

    port.answer(u"clarify"_s, u"Qual aula?"_s);
    tree = rewalk(u"A ORLA PRECISA DE MAIS CONTEXTO"_s);
    const auto reply = AtspiWalker::find(tree, u"Sua resposta à Orla"_s, u"text"_s);
    ASSERT_TRUE(reply && walker.setText(*reply, u"Cálculo"_s));
    tree = rewalk(u"Responder"_s);
    ASSERT_TRUE(press(tree, u"Responder"_s, u"push button"_s));
    ASSERT_EQ(port.calls.size(), 2);
    // The second call carries the first reason with the reply appended at its end.
    EXPECT_TRUE(port.calls[1].reason.endsWith(u"Minha resposta: Cálculo"_s));

    // Allowed until 15 minutes after the fake clock's present, which the allowed scene writes as
    // its end time.
    port.answer(u"allow"_s, u"Pode ver a aula."_s, time.now().addSecs(15 * 60));
    tree = rewalk(u"LIBERADO"_s);
    // A screen reader runs here: the countdown says the end, not that the window closes.
    EXPECT_TRUE(AtspiWalker::find(tree, u"Liberado até 10h15"_s));
    ASSERT_TRUE(press(tree, u"OK"_s, u"push button"_s));
    // OK closes the window by hiding it.
    EXPECT_FALSE(window->isVisible());
}

// The site list opens from its field, is read as a list of named items with
// the chosen one selected, and a site is chosen by its item's action.
TEST_F(AssistantWalkTest, ASiteIsChosenFromTheListOfBlockedSites)
{
    port.blocked = { u"example.com"_s, u"receitas.com.br"_s, u"meusite.net"_s };
    open();
    QList<AtspiNode> tree = walker.windowContaining(u"Pedir à Orla"_s);
    ASSERT_TRUE(press(tree, u"Outro site"_s, u"push button"_s));
    tree = rewalk(u"Site: example.com"_s);
    const auto field = AtspiWalker::find(tree, u"Site: example.com"_s, u"combo box"_s);
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->has(ATSPI_STATE_EXPANDED));
    EXPECT_FALSE(AtspiWalker::find(tree, u"Sites bloqueados"_s));
    // Pressing the combo box opens the list. It must also change the box's expanded state.
    ASSERT_TRUE(press(tree, u"Site: example.com"_s, u"combo box"_s));

    tree = rewalk(u"Sites bloqueados"_s);
    EXPECT_TRUE(walker.refresh(*field).has(ATSPI_STATE_EXPANDED));
    const auto list = AtspiWalker::find(tree, u"Sites bloqueados"_s, u"list"_s);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->childCount, 3);
    QStringList items;
    QStringList selected;
    for (const AtspiNode& node : tree) {
        // Only direct children of the list: one level deeper than the list node itself.
        if (node.role == u"list item"_s && node.depth == list->depth + 1) {
            items << node.name;
            EXPECT_TRUE(node.has(ATSPI_STATE_SELECTABLE)) << node.describe().toStdString();
            if (node.has(ATSPI_STATE_SELECTED)) {
                selected << node.name;
            }
        }
    }
    // The items keep the order of port.blocked, and only the site in the field is selected.
    EXPECT_EQ(items, (QStringList { u"example.com"_s, u"receitas.com.br"_s, u"meusite.net"_s }));
    EXPECT_EQ(selected, QStringList { u"example.com"_s });
    const auto chosen = AtspiWalker::find(tree, u"example.com"_s, u"list item"_s);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(walker.refresh(*chosen).has(ATSPI_STATE_FOCUSED)) << "the keyboard lands on the chosen site";

    ASSERT_TRUE(press(tree, u"meusite.net"_s, u"list item"_s));
    tree = rewalk(u"Site: meusite.net"_s);
    EXPECT_FALSE(AtspiWalker::find(tree, u"Sites bloqueados"_s));
    // The choice reaches the port as well as the field's name.
    EXPECT_EQ(port.selectedPlatformValue, u"meusite.net"_s);
    ASSERT_TRUE(press(tree, u"Site: meusite.net"_s, u"combo box"_s));
    tree = rewalk(u"Sites bloqueados"_s);
    const auto now = AtspiWalker::find(tree, u"meusite.net"_s, u"list item"_s);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->has(ATSPI_STATE_SELECTED));
    // After choosing meusite.net, example.com must no longer be selected: one selection at a time.
    EXPECT_FALSE(AtspiWalker::find(tree, u"example.com"_s, u"list item"_s)->has(ATSPI_STATE_SELECTED));
    // Closes the open list before the fixture's window is destroyed.
    window->view()->siteSelect()->close();
}

TEST_F(AssistantWalkTest, TheGateCardsAreRead)
{
    // Signed out: the gate card shows the port's code and message and offers to connect.
    port.session = false;
    port.codeValue = u"K7Q2"_s;
    port.accountMessageValue = u"Confirme o código no navegador."_s;
    open();
    QList<AtspiNode> tree = walker.windowContaining(u"Conecte sua conta para pedir à Orla."_s);
    ASSERT_TRUE(sound(tree));
    EXPECT_TRUE(AtspiWalker::find(tree, u"Código K7Q2"_s));
    ASSERT_TRUE(press(tree, u"Conectar minha conta"_s, u"push button"_s));
    EXPECT_EQ(port.connects, 1);

    port.session = true;
    port.accountFocusValue = false;
    // Signed in with no focus. Publishing moves the window to the free card, and the connect
    // button must be gone.
    port.publish();
    tree = rewalk(u"Você está livre agora."_s);
    EXPECT_FALSE(AtspiWalker::find(tree, u"Conectar minha conta"_s));
}

} // namespace
