// The popover's content on the offscreen platform, over the real blocking
// services of the test rig (private bus, scripted daemon, temporary files,
// a clock the test moves) and fakes of the account, updater and shield.

#include "app/models/InternetDateTime.h"
#include "app/models/MenuBarModel.h"
#include "app/models/TimeCopy.h"
#include "app/models/WeekSchedule.h"
#include "app/platform/SharedInstance.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/shell/PopoverWindow.h"
#include "app/views/blocker/AppBlockView.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/blocker/KeyPanel.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/brand/SettledLayout.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/menubar/FocusStartSection.h"
#include "app/views/menubar/FolgaRow.h"
#include "app/views/menubar/MenuBarPopoverView.h"
#include "app/views/menubar/MenuBlockingPort.h"
#include "app/views/menubar/MenuControls.h"
#include "app/views/menubar/PopoverSections.h"
#include "app/views/shield/BrowserShieldView.h"
#include "app/views/shield/ShieldPanel.h"
#include "contract/LocalTime.h"

#include "EventLoop.h"
#include "MenuBarFakes.h"
#include "PopoverRig.h"
#include "ServiceRig.h"
#include "Shot.h"
#include "ViewsTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::FakeBrowser;
using test::FakeMenuAccount;
using test::FakeShield;
using test::FakeUpdater;
using test::ServiceRig;
using test::waitUntil;

class MenuBarPopoverTest : public ::testing::Test, protected test::PopoverRig {
protected:
    void SetUp() override { Appearance::shared().overrideColorScheme(ColorScheme::Light); }

    // The services, with the daemon installed (a scripted one) or not.
    void start(bool installed, Configuration configuration = ServiceRig::configurationWith({ u"a.com"_s }, false))
    {
        startPopover(installed, configuration);
        if (view) {
            view->show();
        }
    }

    bool shown(const QString& name) const
    {
        QWidget* widget = view->section(name);
        return widget && widget->isVisibleTo(view.get());
    }
    // The visible widget whose text or accessible name is `text`.
    template <typename T = QWidget> T* find(const QString& text) const
    {
        for (T* widget : view->findChildren<T*>()) {
            if (!widget->isVisibleTo(view.get())) {
                continue;
            }
            if (widget->accessibleName() == text) {
                return widget;
            }
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->text() == text) {
                return widget;
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->text() == text) {
                return widget;
            }
        }
        return nullptr;
    }
    bool showsText(const QString& text) const { return find(text) != nullptr; }

    // Visible controls that a screen reader could not name.
    QStringList unnamedControls() const
    {
        QStringList unnamed;
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget);
            if (!control || !widget->isVisibleTo(view.get())) {
                continue;
            }
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            if (widget->accessibleName().isEmpty() && (!button || button->text().isEmpty())) {
                unnamed << QString::fromLatin1(widget->metaObject()->className());
            }
        }
        return unnamed;
    }

    void runFocus()
    {
        bridge.setEnabled(true);
        BrowserFocus focus;
        focus.enabled = true;
        bridge.setFocus(focus);
        // The daemon enforces the browser's focus, and its block is what the
        // popover shows.
        if (rig->daemon) {
            rig->daemon->setBlockingActive(true);
            rig->blocking->checkCurrentStatus();
            EXPECT_TRUE(waitUntil([&] { return rig->blocking->isBlocking(); }));
        }
    }

    void endFocus()
    {
        bridge.setEnabled(false);
        if (rig->daemon) {
            rig->daemon->setBlockingActive(false);
            rig->blocking->checkCurrentStatus();
            EXPECT_TRUE(waitUntil([&] { return !rig->blocking->isBlocking(); }));
        }
    }

    static DesktopAccountSnapshot snapshotWith(qint64 available, bool focusEnabled)
    {
        DesktopAccountSnapshot snapshot;
        snapshot.focus.enabled = focusEnabled;
        AccountFolga folga;
        folga.available = available;
        folga.minutes = 15;
        snapshot.folga = folga;
        return snapshot;
    }
};

TEST_F(MenuBarPopoverTest, WithoutTheDaemonOnlyThePermissionIsOffered)
{
    start(false);
    EXPECT_TRUE(showsText(u"Livre agora"_s));
    EXPECT_TRUE(showsText(u"Falta uma permissão para este computador bloquear de verdade."_s));
    auto* install = find<QAbstractButton>(u"Permitir bloqueio neste computador"_s);
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(unnamedControls(), QStringList());
    EXPECT_FALSE(shown(u"focusArea"_s));
    EXPECT_TRUE(shown(u"scheduleInfo"_s));
    EXPECT_TRUE(shown(u"bottomActions"_s));

    // The approval route waits for the system's dialog: the button says so
    // and cannot be pressed twice.
    rig->registration.bundled = true;
    install->click();
    EXPECT_TRUE(rig->installer->isInstalling());
    auto* waiting = find<QAbstractButton>(u"Aguardando a permissão…"_s);
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isEnabled());
}

// "Permitir bloqueio neste computador" fails in the words the wizard and the
// Permissões page use, naming the popover's own button, with the journal's
// command where the daemon did not start; the runner's own text is shown
// nowhere. While the step runs, a second press asks for nothing.
TEST_F(MenuBarPopoverTest, AFailedInstallFromThePopoverSaysWhy)
{
    const QString button = u"Permitir bloqueio neste computador"_s;
    const struct {
        const char* name;
        QString runner; // pkexec's or the setup program's words
        QString notice; // empty: the plain notice stays
        QString command;
    } cases[] = {
        { "refused (exit 127)",
            u"Error executing command as another user: Not authorized\n\nThis incident has been reported."_s,
            u"A senha não foi aceita, ou esta conta não pode instalar programas no sistema. Clique em Permitir "
            u"bloqueio neste computador e digite a senha de administrador; se você não a tiver, peça a quem cuida "
            u"deste computador."_s,
            {} },
        { "no authentication agent", u"Error executing command as another user: No authentication agent found."_s,
            u"Nada nesta sessão pode pedir a senha de administrador (falta o agente de autenticação do sistema). "
            u"Entre numa sessão normal da área de trabalho e clique em Permitir bloqueio neste computador de novo."_s,
            {} },
        { "daemon not started",
            u"Job for com.kestravin.helper.service failed because the control process exited with error code."_s,
            u"O ajudante foi instalado, mas não iniciou. O comando abaixo mostra o motivo; depois, clique em Permitir "
            u"bloqueio neste computador de novo."_s,
            u"journalctl -u com.kestravin.helper.service -n 20"_s },
        { "anything else", u"rm: cannot remove /usr/local/libexec: Read-only file system"_s,
            u"Não deu para instalar o ajudante agora. Tente de novo em instantes."_s, {} },
        { "dismissed", u"Error executing command as another user: Request dismissed (cancel)"_s, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(false);
        rig->runner.setupProgram = true;
        auto* install = find<QAbstractButton>(button);
        ASSERT_NE(install, nullptr);
        install->click();
        ASSERT_EQ(rig->runner.runs.size(), 1);
        auto* waiting = find<QAbstractButton>(u"Aguardando a permissão…"_s);
        ASSERT_NE(waiting, nullptr);
        EXPECT_FALSE(waiting->isEnabled());
        waiting->click();
        EXPECT_EQ(rig->runner.runs.size(), 1);

        rig->runner.finish(false, c.runner);
        QCoreApplication::processEvents();
        auto* notice = view->findChild<TechnicalNotice*>(u"installFailure"_s);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisibleTo(view.get()), !c.notice.isEmpty());
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(notice->message(), c.notice);
            EXPECT_EQ(notice->detail(), c.command);
            EXPECT_FALSE(showsText(MenuBarModel::permissionMissingText));
        } else {
            EXPECT_TRUE(showsText(MenuBarModel::permissionMissingText));
        }
        // Asked again from here.
        EXPECT_NE(find<QAbstractButton>(button), nullptr);
        for (auto* label : view->findChildren<QLabel*>()) {
            if (label->isVisibleTo(view.get())) {
                EXPECT_FALSE(label->text().contains(u"Error executing"_s) || label->text().contains(u"Job for"_s)
                    || label->text().contains(u"Read-only"_s))
                    << label->text().toStdString();
            }
        }
        view.reset();
        blocking.reset();
        rig.reset();
    }
}

// A daemon that answers but refuses this person: the popover says what to do
// there, never that the daemon stopped, and offers no install.
TEST_F(MenuBarPopoverTest, ADaemonThatRefusesThePersonIsExplained)
{
    start(true);
    ASSERT_TRUE(rig->waitForInstalledDaemon());
    rig->daemon->setRefusal(u"polkit does not admit user 1000"_s);
    rig->connection->activateBlocking({ u"a.com"_s }, [](bool, QString) {});
    ASSERT_TRUE(waitUntil([&] { return showsText(MenuBarModel::callerRefusedText); }));
    EXPECT_FALSE(showsText(MenuBarModel::systemDaemonSilentText));
    EXPECT_EQ(find<QAbstractButton>(u"Permitir bloqueio neste computador"_s), nullptr);

    rig->daemon->setRefusal({});
    rig->connection->activateBlocking({ u"a.com"_s }, [](bool, QString) {});
    EXPECT_TRUE(waitUntil([&] { return !showsText(MenuBarModel::callerRefusedText); }));
}

TEST_F(MenuBarPopoverTest, SectionsFollowTheState)
{
    start(true, Configuration({ u"a.com"_s }, Schedule(), false)); // no hours: no end from the week
    // Idle with the daemon: the start section, no actions, no notice.
    EXPECT_TRUE(showsText(u"Livre agora"_s));
    EXPECT_TRUE(shown(u"focusStart"_s));
    EXPECT_FALSE(shown(u"focusActions"_s));
    EXPECT_FALSE(shown(u"updateNotice"_s));
    EXPECT_FALSE(shown(u"shieldPermission"_s));
    EXPECT_FALSE(showsText(u"Permitir bloqueio neste computador"_s));
    EXPECT_TRUE(showsText(u"Ficam para depois: 1 site"_s));
    EXPECT_FALSE(view->isTicking());

    // A focus without any end: the actions hold only the assistant button.
    runFocus();
    EXPECT_TRUE(showsText(u"Bloqueando agora"_s));
    EXPECT_TRUE(showsText(u"Foco ativo"_s));
    EXPECT_FALSE(shown(u"focusStart"_s));
    EXPECT_TRUE(shown(u"focusActions"_s));
    EXPECT_FALSE(shown(u"folgaRow"_s));
    auto* assistant = find<QAbstractButton>(u"Pedir ajuda à Orla"_s);
    ASSERT_NE(assistant, nullptr);
    QSignalSpy closes(view.get(), &MenuBarPopoverView::closeRequested);
    assistant->click();
    EXPECT_EQ(assistantOpened, 1);
    EXPECT_EQ(closes.count(), 1);

    // A focus with an end counts down, once a second, only while shown.
    BrowserFocus focus = bridge.focus();
    focus.endsAt = double(rig->time.now().addSecs(25 * 60).toMSecsSinceEpoch());
    bridge.setFocus(focus);
    EXPECT_TRUE(showsText(u"25:00 restantes"_s));
    EXPECT_TRUE(showsText(u"Foco até 10h25"_s));
    EXPECT_TRUE(view->isTicking());
    rig->time.advance(1s);
    EXPECT_TRUE(showsText(u"24:59 restantes"_s));
    view->hide();
    EXPECT_FALSE(view->isTicking());
    const auto intervals = rig->time.activeIntervals();
    view->show();
    EXPECT_TRUE(view->isTicking());
    EXPECT_EQ(rig->time.activeIntervals().size(), intervals.size() + 1);

    // A break in use after the focus: neither start nor actions.
    endFocus();
    account.session = true;
    DesktopAccountSnapshot snapshot = snapshotWith(1, false);
    snapshot.folga->active = AccountFolga::Active { InternetDateTime::format(rig->time.now().addSecs(600)) };
    account.current = snapshot;
    account.publish();
    EXPECT_TRUE(showsText(u"Folga em uso"_s));
    EXPECT_TRUE(showsText(u"10:00 restantes de folga"_s));
    EXPECT_TRUE(showsText(u"Livres na folga: 1 site"_s));
    EXPECT_FALSE(shown(u"focusArea"_s));

    // The update notice and the shield button come and go with their services.
    updater.setPhase(UpdatePhase::ready);
    EXPECT_TRUE(shown(u"updateNotice"_s));
    updater.setPhase(UpdatePhase::downloading);
    EXPECT_FALSE(shown(u"updateNotice"_s));
    shield.set(true, false);
    EXPECT_TRUE(shown(u"shieldPermission"_s));
    shield.set(false, false);
    EXPECT_FALSE(shown(u"shieldPermission"_s));
}

// Where the shield reads Chromium by its titles alone, the popover offers the
// consent to read it, with its cost; once given, while that Chromium stays
// open from before, it says that it must be restarted.
TEST_F(MenuBarPopoverTest, TheConsentToReadChromiumIsOfferedWithItsCost)
{
    start(true);
    QTemporaryDir xdg;
    const QString copy = xdg.filePath(u"home/applications/chromium.desktop"_s);
    QDir().mkpath(xdg.filePath(u"system/applications"_s));
    QFile entry(xdg.filePath(u"system/applications/chromium.desktop"_s));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Chromium\nExec=/usr/bin/chromium %U\nType=Application\n");
    entry.close();
    ChromiumConsent consent(std::make_unique<DesktopEntryOverrides>(
        ChromiumConsent::argument, XdgDataFolders { xdg.filePath(u"home"_s), { xdg.filePath(u"system"_s) } }));
    QObject::connect(&consent, &ChromiumConsent::changed, &shield, &MenuShieldPort::changed);
    shield.consentService = &consent;
    shield.set(true, true);
    EXPECT_FALSE(shown(u"chromiumConsent"_s));
    EXPECT_FALSE(shown(u"chromiumConsentLine"_s));

    consent.setTitleOnly(u"chromium"_s, u"Chromium"_s);
    auto* button = find<QAbstractButton>(u"Deixar a Orla ver os endereços no Chromium"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->accessibleDescription().endsWith(ChromiumConsent::costSentence));
    ASSERT_TRUE(shown(u"chromiumConsentLine"_s));
    EXPECT_TRUE(find<QLabel>(consent.line()));
    EXPECT_EQ(unnamedControls(), QStringList());

    button->click();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_FALSE(shown(u"chromiumConsent"_s));
    EXPECT_TRUE(showsText(u"Permissão concedida. Feche e abra o Chromium para a Orla ver os endereços; até lá ela "
                          u"reconhece as páginas bloqueadas pelo título da janela."_s));
    // Restarted and read in full: nothing more to say here.
    consent.setTitleOnly({}, {});
    EXPECT_FALSE(shown(u"chromiumConsentLine"_s));
    shield.consentService = nullptr;
}

TEST_F(MenuBarPopoverTest, TheMinutesFieldCommitsOnReturnAndFocusLossAndCancelsOnEscape)
{
    start(true);
    FocusStartSection* section = view->focusStartSection();
    ASSERT_NE(section->chips(), nullptr);
    ASSERT_EQ(section->chips()->count(), 4);
    section->chips()->button(3)->click(); // "Outro", from the preset 50
    EXPECT_TRUE(view->focusStart().showingCustomDuration);
    EXPECT_EQ(section->minutesDisplay()->accessibleName(), u"Duração: 50 min. Clique para digitar."_s);
    EXPECT_EQ(unnamedControls(), QStringList());

    QLineEdit* field = section->minutesField();
    const auto type = [&](const QString& text) {
        section->minutesDisplay()->click();
        EXPECT_TRUE(field->isVisibleTo(view.get()));
        EXPECT_EQ(field->placeholderText(), u"Ex.: 1h30"_s);
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 2000)) << "the field takes the keyboard";
        field->selectAll();
        QTest::keyClicks(field, text);
    };

    view->activateWindow();
    type(u"1h30"_s);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(view->focusStart().customMinutes, 90);
    EXPECT_FALSE(field->isVisibleTo(view.get()));

    type(u"2h"_s);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(view->focusStart().customMinutes, 90);
    EXPECT_FALSE(view->focusStart().typingMinutes);

    type(u"500"_s);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(5, 5)); // the empty margin
    EXPECT_EQ(view->focusStart().customMinutes, 240);

    // Typed and started without Return: the typed duration starts, through
    // the schedule manager (no account session, no browser sync).
    type(u"1h"_s);
    section->startButton()->click();
    EXPECT_EQ(view->focusStart().customMinutes, 60);
    ASSERT_TRUE(waitUntil([&] { return rig->schedule->sessionEndTime().isValid(); }, 15000));
    EXPECT_EQ(rig->schedule->sessionEndTime(), rig->time.now().addSecs(3600));
    ASSERT_TRUE(waitUntil([&] { return showsText(u"1 h restantes"_s); }, 15000));
    EXPECT_TRUE(showsText(u"Bloqueando agora"_s));
    EXPECT_FALSE(shown(u"focusStart"_s));
}

TEST_F(MenuBarPopoverTest, TheStepButtonsAndTheRoutes)
{
    start(true);
    FocusStartSection* section = view->focusStartSection();
    section->chips()->button(0)->click(); // 25
    section->chips()->button(3)->click(); // Outro
    EXPECT_EQ(view->focusStart().customMinutes, 25);
    // The custom row slides in from the right and fades in, then rests in place.
    QWidget* customRow = section->minusButton()->parentWidget();
    EXPECT_NE(customRow->graphicsEffect(), nullptr);
    EXPECT_GT(customRow->x(), 0);
    ASSERT_TRUE(waitUntil([&] { return customRow->graphicsEffect() == nullptr; }, 2000));
    EXPECT_EQ(customRow->x(), 0);
    for (int i = 0; i < 4; ++i) {
        section->minusButton()->click();
    }
    EXPECT_EQ(view->focusStart().customMinutes, 5);
    EXPECT_FALSE(section->minusButton()->isEnabled());
    section->plusButton()->click();
    EXPECT_EQ(view->focusStart().customMinutes, 10);
    section->backButton()->click();
    EXPECT_FALSE(view->focusStart().showingCustomDuration);
    EXPECT_EQ(section->startButton()->accessibleName(), u"Começar foco de 25 min"_s);

    // With a session and browser sync on, only the account hears of it.
    account.session = true;
    bridge.setEnabled(true);
    section->startButton()->click();
    EXPECT_EQ(account.focusStarts, QList<int> { 25 });
    EXPECT_TRUE(bridge.starts.isEmpty());
    EXPECT_FALSE(rig->schedule->sessionEndTime().isValid());

    account.session = false;
    section->startButton()->click();
    EXPECT_EQ(bridge.starts, QList<int> { 25 });
    EXPECT_FALSE(rig->schedule->sessionEndTime().isValid());

    // The account's start error shows under the button.
    account.error = u"Sem conexão com a conta."_s;
    account.publish();
    EXPECT_TRUE(showsText(u"Sem conexão com a conta."_s));
    // A server's text is shown as it stands, tags and all.
    account.error = u"<b>Sem</b> conexão <img src=x>"_s;
    account.publish();
    auto* error = find<QLabel>(*account.error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

TEST_F(MenuBarPopoverTest, TheOfferFollowsTheNextScheduledFocus)
{
    start(true, ServiceRig::configurationWith({ u"a.com"_s }, true, 11, 12)); // next focus in 60 min
    FocusStartSection* section = view->focusStartSection();
    EXPECT_EQ(section->chips()->count(), 3); // 25, 50, Outro
    EXPECT_TRUE(showsText(u"Dá para focar 1 h antes do próximo horário."_s));
    EXPECT_EQ(section->startButton()->accessibleName(), u"Começar foco de 50 min"_s);

    view->findChild<MenuSwitch*>()->click(); // hours off: every preset, no hint
    EXPECT_EQ(section->chips()->count(), 4);
    EXPECT_EQ(view->findChildren<ChoiceChips*>().size(), 1);
    EXPECT_FALSE(section->hintLine()->isVisibleTo(view.get()));

    // The cap follows the clock while the popover stays open.
    view->findChild<MenuSwitch*>()->click();
    section->chips()->button(2)->click(); // Outro: 50
    bridge.setEnabled(true);
    rig->time.advance(20min);
    section->startButton()->click();
    EXPECT_EQ(bridge.starts, QList<int> { 40 });
    bridge.setEnabled(false);

    // 24 whole minutes before the next focus: nothing to start.
    rig->time.advance(15min + 10s);
    view->refresh();
    EXPECT_TRUE(section->soonLine()->isVisibleTo(view.get()));
    EXPECT_FALSE(section->startButton()->isVisibleTo(view.get()));
}

TEST_F(MenuBarPopoverTest, TheFolgaIsConfirmedInsideThePopover)
{
    start(true);
    account.session = true;
    account.current = snapshotWith(2, true);
    runFocus();
    FolgaRow* row = view->folgaRow();
    ASSERT_TRUE(row->isVisibleTo(view.get()));
    EXPECT_TRUE(row->useButton()->isEnabled());
    EXPECT_EQ(row->useButton()->accessibleName(), u"Usar 15 min de folga"_s);
    EXPECT_EQ(row->badge()->accessibleName(), u"2 disponíveis"_s);
    EXPECT_FALSE(row->confirmation()->isVisibleTo(view.get()));

    // "Continuar no foco" only closes the question.
    row->useButton()->click();
    ASSERT_TRUE(row->confirmation()->isVisibleTo(view.get()));
    EXPECT_EQ(unnamedControls(), QStringList());
    EXPECT_TRUE(showsText(u"Usar 15 min de folga?"_s));
    EXPECT_TRUE(showsText(u"Sites e apps ficam livres por 15 minutos. Depois, o bloqueio volta sozinho."_s));
    row->cancelButton()->click();
    EXPECT_FALSE(row->confirmation()->isVisibleTo(view.get()));
    EXPECT_TRUE(account.folgaRequests.isEmpty());

    // "Usar folga" asks once; the button waits; a failure replaces the detail
    // line until the button is pressed again.
    row->useButton()->click();
    row->confirmButton()->click();
    ASSERT_EQ(account.folgaRequests.size(), 1);
    EXPECT_EQ(row->useButton()->accessibleName(), u"Começando sua folga…"_s);
    EXPECT_FALSE(row->useButton()->isEnabled());
    const QString offline = u"Não foi possível usar a folga sem conexão. O bloqueio foi mantido."_s;
    account.folgaRequests.takeFirst()(offline);
    EXPECT_EQ(row->detail()->text(), offline);
    EXPECT_TRUE(row->useButton()->isEnabled());
    row->useButton()->click();
    EXPECT_EQ(row->detail()->text(), u"2 folgas de 15 min. Cada meta cumprida no dia vale mais uma."_s);
    row->cancelButton()->click();

    // The links open the break pages and close the popover.
    row->statementLink()->click();
    account.current = snapshotWith(0, true);
    account.publish();
    ASSERT_TRUE(row->emptyLayout()->isVisibleTo(view.get()));
    EXPECT_TRUE(showsText(u"Cumpra uma meta do dia para ganhar 15 min."_s));
    row->goalsLink()->click();
    EXPECT_EQ(folgaPages, (QList<FolgaPage> { FolgaPage::statement, FolgaPage::goals }));
}

// The question names where the folga really ends, as the services state
// the focus: a focus by hand or the hours that go on past it bring the
// block back; one that ends first takes the rest of the folga with it.
TEST_F(MenuBarPopoverTest, TheFolgaQuestionSaysWhereTheFolgaEnds)
{
    const QString cutShort = u", antes do fim da folga: ela vale só até lá."_s;
    const struct {
        const char* name;
        QTime start;
        Configuration configuration;
        int byHand; // minutes of a focus started here; 0 = the hours block
        QString expected;
    } cases[] = {
        { "a focus by hand past the folga", QTime(10, 0), Configuration({ u"a.com"_s }, Schedule(), false), 50,
            u"Sites e apps ficam livres. O bloqueio volta às 10h15."_s },
        { "a focus by hand that ends first", QTime(10, 0), Configuration({ u"a.com"_s }, Schedule(), false), 10,
            u"Sites e apps ficam livres. O foco termina às 10h10"_s + cutShort },
        { "hours that end first", QTime(10, 50), ServiceRig::configurationWith({ u"a.com"_s }, true, 9, 11), 0,
            u"Sites e apps ficam livres. O foco dos seus horários termina às 11h"_s + cutShort },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig::Options options;
        options.fakeDaemon = true;
        options.configJson = c.configuration.toJsonBytes();
        options.start = QDateTime(QDate(2026, 3, 1), c.start, QTimeZone::utc());
        startPopover(std::move(options));
        view->show();
        if (c.byHand > 0) {
            rig->schedule->blockForDuration(c.byHand);
            ASSERT_TRUE(waitUntil([&] { return rig->schedule->sessionEndTime().isValid(); }, 15000));
        } else {
            rig->schedule->requestScheduleSync(rig->config->configuration());
            rig->daemon->setBlockingActive(true);
            rig->blocking->checkCurrentStatus();
        }
        ASSERT_TRUE(waitUntil([&] { return showsText(u"Bloqueando agora"_s); }, 15000));
        account.session = true;
        DesktopAccountSnapshot snapshot = snapshotWith(2, true);
        snapshot.folga->endsAtIfUsed = InternetDateTime::format(rig->time.now().addSecs(15 * 60));
        account.current = snapshot;
        account.publish();
        view->folgaRow()->useButton()->click();
        ASSERT_TRUE(view->folgaRow()->confirmation()->isVisibleTo(view.get()));
        EXPECT_TRUE(showsText(u"Usar 15 min de folga?"_s));
        EXPECT_EQ(view->folgaRow()->confirmationMessage()->text(), c.expected);
        view.reset();
        blocking.reset();
        rig.reset();
    }
}

// Both covering panels' folga line weighs a folga against the focus as the
// popover reads it from the same services, and reads it again the moment the
// focus changes (not at its next tick): a focus started by hand that ends
// before the folga makes the offer say so at once. The longer line stays
// whole on each panel, whose card and window grow to hold it.
TEST_F(MenuBarPopoverTest, ThePanelsFolgaLineFollowsTheFocusTheMomentItChanges)
{
    ServiceRig::Options options;
    options.fakeDaemon = true;
    options.configJson = Configuration({ u"a.com"_s }, Schedule(), false).toJsonBytes();
    options.start = QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    startPopover(std::move(options));
    MenuBarServices services = test::fakedMenuServices(*blocking, account, updater, shield, *rig);
    services.timeZone = QTimeZone::utc();
    const FolgaLine::Surroundings before = FolgaLine::install(services.folgaSurroundings());
    const auto restore = qScopeGuard([&] { FolgaLine::install(before); });

    static DesktopAccountService* folgas = nullptr;
    DesktopAccountService service;
    folgas = &service;
    DesktopAccountSnapshot snapshot = snapshotWith(2, false);
    snapshot.user.id = u"u1"_s;
    snapshot.folga->endsAtIfUsed = InternetDateTime::format(rig->time.now().addSecs(15 * 60));
    service.setSnapshot(snapshot);
    const SharedInstance<DesktopAccountService>::ScopedInstall installed(
        +[]() -> DesktopAccountService& { return *folgas; });

    KeyPanel appPanel;
    AppBlockPanel::Content app;
    app.name = u"Discord"_s;
    app.onFolga = app.onReturn = [] {};
    appPanel.show(app);
    ShieldPanel shieldPanel([] {
        BrowserShieldView::Inputs inputs;
        inputs.account = folgas;
        return inputs;
    });
    ShieldPanelHost::Content site;
    site.host = u"a.com"_s;
    site.message = u"Esse clique pode esperar."_s;
    site.onFolga = site.onRequest = site.onCloseTab = site.onDismiss = [] {};
    shieldPanel.show(site, QRect(40, 30, 900, 600));
    ASSERT_TRUE(appPanel.view() && shieldPanel.view());
    const struct {
        const char* name;
        FolgaLine* line;
        QWidget* holder; // what clips the line: the panel's window, the shield's card
    } panels[] = {
        { "app panel", appPanel.view()->folgaLine(), appPanel.window() },
        { "shield panel", shieldPanel.view()->folgaLine(), shieldPanel.view()->card() },
    };
    for (const auto& panel : panels) {
        EXPECT_EQ(panel.line->text(), u"Você tem 2 folgas de 15 min."_s) << panel.name;
    }

    rig->schedule->blockForDuration(10);
    ASSERT_TRUE(waitUntil([&] { return rig->schedule->sessionEndTime().isValid(); }, 15000));
    const QTime end = rig->schedule->sessionEndTime().toTimeZone(LocalTime::systemZone()).time();
    const QString cutShort
        = u"O foco termina às "_s + TimeCopy::clock(end) + u", antes do fim da folga: ela vale só até lá."_s;
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.name);
        EXPECT_EQ(panel.line->text(), u"Você tem 2 folgas de 15 min. "_s + cutShort);
        EXPECT_EQ(panel.line->useButton()->accessibleDescription(), cutShort);
        // Every line of every text on the card shows, inside what holds it.
        QCoreApplication::processEvents();
        for (QLabel* text : panel.holder->findChildren<QLabel*>()) {
            if (!text->isVisibleTo(panel.holder) || text->text().isEmpty()) {
                continue;
            }
            SCOPED_TRACE(text->text().toStdString());
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
            EXPECT_LE(text->mapTo(panel.holder, QPoint(0, text->height())).y(), panel.holder->height());
        }
        // And every button whole: none squeezed to make room for the line.
        for (QAbstractButton* button : panel.holder->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(panel.holder)) {
                continue;
            }
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->height(), button->sizeHint().height());
            EXPECT_TRUE(
                panel.holder->rect().contains(QRect(button->mapTo(panel.holder, QPoint(0, 0)), button->size())));
        }
    }
}

// The question belongs to the popover it was asked in: closing the popover
// dismisses it, and the next opening offers the folga afresh.
TEST_F(MenuBarPopoverTest, ClosingThePopoverDismissesTheFolgaQuestion)
{
    start(true);
    account.session = true;
    account.current = snapshotWith(2, true);
    runFocus();
    view->hide();
    FolgaRow* row = view->folgaRow();
    PopoverWindow window(rig->time);
    window.setContent(view.release()); // the window owns it from here
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint anchor(available.right() - 5, available.top());

    for (const bool byEscape : { false, true }) {
        window.showAt(anchor);
        row->useButton()->click();
        ASSERT_TRUE(row->confirmation()->isVisibleTo(&window));
        if (byEscape) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            window.hide();
        }
        ASSERT_FALSE(window.isVisible());
        window.showAt(anchor);
        EXPECT_FALSE(row->confirmation()->isVisibleTo(&window)) << "closed by Escape: " << byEscape;
        EXPECT_TRUE(row->useButton()->isVisibleTo(&window));
        EXPECT_TRUE(row->useButton()->isEnabled());
        window.hide();
    }
    EXPECT_TRUE(account.folgaRequests.isEmpty());
}

// Six ranges on six days: the hours line under the switch reads whole, on as
// many lines as it takes, inside the popover's column.
TEST_F(MenuBarPopoverTest, TheSummaryOfAFullWeekReadsWhole)
{
    start(true, ServiceRig::configurationWith({ u"a.com"_s }, true));
    const auto day = [](int start, int end) { return QList<MinuteRange> { { start, end } }; };
    const WeekSchedule::Week week { {}, day(480, 540), day(540, 630), day(600, 660), day(780, 1050), day(840, 1080),
        day(600, 690) };
    rig->config->setWeek(week);
    settleLayouts(view.get());
    QApplication::processEvents();
    auto* summary = qobject_cast<QLabel*>(view->section(u"weekSummary"_s));
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(summary->isVisibleTo(view.get()));
    EXPECT_EQ(summary->text(), WeekSchedule::summary(week));
    EXPECT_TRUE(summary->text().contains(u"Seg 8h–9h"_s) && summary->text().contains(u"Sáb 10h–11h30"_s));
    EXPECT_TRUE(summary->wordWrap());
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    const QRect onView(summary->mapTo(view.get(), QPoint()), summary->size());
    EXPECT_TRUE(view->rect().contains(onView));
}

TEST_F(MenuBarPopoverTest, TheSwitchSavesTheConfigurationAndTellsTheAccount)
{
    start(true, ServiceRig::configurationWith({ u"a.com"_s }, false, 9, 18));
    auto* toggle = view->findChild<MenuSwitch*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleName(), u"Horários automáticos"_s);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shown(u"weekSummary"_s));

    const auto stored = [&] {
        QFile file(rig->configPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    toggle->click();
    EXPECT_TRUE(stored().value(u"enabled"_s).toBool());
    EXPECT_EQ(stored().value(u"blockedSites"_s).toArray().size(), 1);
    EXPECT_EQ(account.localEdits, 1);
    EXPECT_TRUE(shown(u"weekSummary"_s));
    EXPECT_TRUE(showsText(u"Todos os dias 9h–18h"_s));
    toggle->click();
    EXPECT_FALSE(stored().value(u"enabled"_s).toBool());
    EXPECT_EQ(account.localEdits, 2);
    EXPECT_FALSE(shown(u"weekSummary"_s));

    rig->config->setWeek({});
    toggle->click();
    EXPECT_TRUE(showsText(u"Nenhum horário de foco ainda"_s));
}

// The hours switched off while a block runs on them: the switch shows the
// change, and the line under it says that the block goes on to its end, as
// the daemon keeps the hours it holds until then.
TEST_F(MenuBarPopoverTest, HoursSwitchedOffDuringABlockSayThatTheBlockRunsToItsEnd)
{
    start(true, ServiceRig::configurationWith({ u"a.com"_s }, true, 9, 17));
    // The start-up hand-over of the hours, as the application makes it.
    rig->schedule->requestScheduleSync(rig->config->configuration());
    ASSERT_TRUE(waitUntil([&] { return rig->schedule->daemonSchedule() && rig->schedule->daemonSchedule()->enabled; }));
    rig->daemon->setBlockingActive(true);
    rig->blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return rig->blocking->isBlocking(); }));
    EXPECT_FALSE(shown(u"hoursHeldBack"_s));

    auto* toggle = view->findChild<MenuSwitch*>();
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(shown(u"hoursHeldBack"_s));
    EXPECT_TRUE(showsText(u"Seu foco atual continua como está. As mudanças valem quando ele terminar."_s));
    rig->time.advance(2s);
    ASSERT_TRUE(rig->syncWithDaemon());
    EXPECT_TRUE(rig->schedule->daemonSchedule()->enabled) << "the daemon keeps the hours until the block's end";
    // Closed and opened again, the popover still says it.
    view->hide();
    view->show();
    EXPECT_TRUE(shown(u"hoursHeldBack"_s));

    // On again, nothing waits.
    toggle->click();
    EXPECT_FALSE(shown(u"hoursHeldBack"_s));
    toggle->click();
    EXPECT_TRUE(shown(u"hoursHeldBack"_s));
    // The block over, the line goes.
    rig->daemon->setBlockingActive(false);
    rig->blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return !rig->blocking->isBlocking(); }));
    EXPECT_FALSE(shown(u"hoursHeldBack"_s));
}

// With the settings file unreadable the sites are not known: the summary
// says so instead of counting the stand-in defaults, and the focus start is
// disabled with the reason beside it, never refused in silence.
TEST_F(MenuBarPopoverTest, UnreadableSettingsOfferNoFocusAndListNoSites)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        QFile hosts(home.filePath(u"hosts"_s));
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write("127.0.0.1 localhost\n");
    }
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"data/Kestravin/config.json"_s)));
    ServiceRig::Options options;
    options.fakeDaemon = true;
    options.folder = home.path();
    startPopover(std::move(options));
    ASSERT_TRUE(view);
    view->show();
    ASSERT_FALSE(rig->config->loadError().isEmpty());

    EXPECT_TRUE(showsText(MenuBarModel::sitesUnreadableText));
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisibleTo(view.get()) && label->text().startsWith(u"Ficam para depois"_s))
            << label->text().toStdString();
    }
    FocusStartSection* section = view->focusStartSection();
    ASSERT_TRUE(section->isVisibleTo(view.get()));
    EXPECT_FALSE(section->startButton()->isEnabled());
    EXPECT_TRUE(section->unavailableLine()->isVisibleTo(view.get()));
    // The reason points at the fix where it is: the settings, whose notice
    // says how; once a refused switch shows that notice below, there.
    const QString inTheSettings = u"Não dá para começar um foco enquanto o arquivo de ajustes não puder ser lido. "
                                  u"Veja como resolver em “Sites, apps e horários”."_s;
    EXPECT_EQ(section->unavailableLine()->text(), inTheSettings);
    EXPECT_EQ(section->startButton()->accessibleDescription(), inTheSettings);
    section->startButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig->schedule->sessionEndTime().isValid()) << "no focus was asked for";

    view->findChild<MenuSwitch*>()->click();
    ASSERT_TRUE(shown(u"hoursRefusal"_s));
    EXPECT_EQ(section->unavailableLine()->text(),
        u"Não dá para começar um foco enquanto o arquivo de ajustes não puder ser lido. Veja abaixo como resolver."_s);
}

// The shield switched on while the desktop's accessibility is off: the
// popover says that it cannot work, as the Conta page does, with the same
// fix, and promises no prompt of the system.
TEST_F(MenuBarPopoverTest, TheShieldThatCannotWorkSaysSoWithTheFix)
{
    start(true);
    shield.set(true, false);
    ASSERT_TRUE(shown(u"shieldWarning"_s));
    auto* notice = view->findChild<TechnicalNotice*>(u"shieldWarning"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(), DesktopBrowserShield::permissionOffWarning());
    auto* fix = find<QAbstractButton>(u"Ligar a acessibilidade"_s);
    ASSERT_NE(fix, nullptr);
    EXPECT_TRUE(fix->toolTip().isEmpty());
    fix->click();
    EXPECT_EQ(shield.requests, 1);
    shield.set(true, true);
    EXPECT_FALSE(shown(u"shieldWarning"_s));
    EXPECT_FALSE(shown(u"shieldPermission"_s));
}

TEST_F(MenuBarPopoverTest, RestartSettingsAndQuit)
{
    start(true);
    updater.pendingReply = true;
    updater.setPhase(UpdatePhase::ready);
    // The notice names the version; the column keeps one primary action,
    // the focus start.
    EXPECT_TRUE(showsText(u"Versão 2.0 pronta"_s));
    QStringList prominent;
    for (const BrandButton* button : view->findChildren<BrandButton*>()) {
        if (button->isVisibleTo(view.get()) && button->isProminent()) {
            prominent << button->accessibleName();
        }
    }
    EXPECT_EQ(prominent.size(), 1) << prominent.join(u", "_s).toStdString();
    auto* restart = find<QAbstractButton>(u"Reiniciar para atualizar"_s);
    ASSERT_NE(restart, nullptr);
    restart->click();
    restart->click();
    EXPECT_EQ(updater.installReplies, 1);
    EXPECT_EQ(restart->text(), u"Reiniciando…"_s);
    EXPECT_FALSE(restart->isEnabled());

    QSignalSpy closes(view.get(), &MenuBarPopoverView::closeRequested);
    find<QAbstractButton>(u"Sites, apps e horários"_s)->click();
    find<QAbstractButton>(u"Ajustes"_s)->click();
    find<QAbstractButton>(u"Editar sites e apps"_s)->click();
    EXPECT_EQ(settingsOpened, 3);
    EXPECT_EQ(closes.count(), 3);
    // A focus that covers no app loses nothing by quitting: at once.
    runFocus();
    find<QAbstractButton>(u"Sair"_s)->click();
    EXPECT_EQ(quits, 1);
}

// Only the running application covers apps (the daemon keeps the sites):
// "Sair" during a focus that covers some asks first, and says so.
TEST_F(MenuBarPopoverTest, QuittingDuringAFocusSaysThatTheAppsOpen)
{
    start(true, Configuration({ u"a.com"_s }, Schedule(), false, { BlockedApp(u"discord"_s, u"Discord"_s) }));
    BottomActions* bottom = view->bottomActions();
    const auto asked = [&] { return bottom->quitQuestion()->isVisibleTo(view.get()); };
    bottom->quitButton()->click();
    EXPECT_EQ(quits, 1) << "outside a focus it quits at once";
    EXPECT_FALSE(asked());

    runFocus();
    bottom->quitButton()->click();
    ASSERT_TRUE(asked());
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(showsText(u"Sair durante o foco?"_s));
    EXPECT_TRUE(showsText(u"Os sites seguem bloqueados até o fim do foco, mas os apps ficam liberados até você "
                          u"abrir o Kestravin de novo. Sair mesmo assim?"_s));
    EXPECT_EQ(unnamedControls(), QStringList());
    bottom->stayButton()->click();
    EXPECT_FALSE(asked());
    EXPECT_EQ(quits, 1) << "staying keeps the application running";

    // Closing the popover answers it as staying; the next press asks again.
    bottom->quitButton()->click();
    view->hide();
    view->show();
    EXPECT_FALSE(asked());
    EXPECT_EQ(quits, 1);
    bottom->quitButton()->click();
    ASSERT_TRUE(asked());
    bottom->confirmQuitButton()->click();
    EXPECT_EQ(quits, 2);
    EXPECT_FALSE(asked());

    // A question left open when the focus ends goes with it.
    bottom->quitButton()->click();
    ASSERT_TRUE(asked());
    endFocus();
    EXPECT_FALSE(asked());
    bottom->quitButton()->click();
    EXPECT_EQ(quits, 3);
}

// During a folga the daemon brings the sites back when it ends, but the apps
// only come back with the application: "Sair" asks as during the focus when
// the focus goes on after the folga, and quits at once when it ends first.
TEST_F(MenuBarPopoverTest, QuittingDuringAFolgaInsideAFocusAsksAsDuringTheFocus)
{
    const struct {
        const char* name;
        int byHand; // minutes of the focus started here; the folga takes 15
        bool asks;
    } cases[] = {
        { "the focus comes back after the folga", 50, true },
        { "the focus ends before the folga", 10, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig::Options options;
        options.fakeDaemon = true;
        options.configJson
            = Configuration({ u"a.com"_s }, Schedule(), false, { BlockedApp(u"discord"_s, u"Discord"_s) })
                  .toJsonBytes();
        startPopover(std::move(options));
        view->show();
        rig->schedule->blockForDuration(c.byHand);
        ASSERT_TRUE(waitUntil([&] { return rig->schedule->sessionEndTime().isValid(); }, 15000));
        // The folga runs: the daemon has lifted its block until it ends.
        account.session = true;
        DesktopAccountSnapshot snapshot = snapshotWith(1, true);
        snapshot.folga->active = AccountFolga::Active { InternetDateTime::format(rig->time.now().addSecs(15 * 60)) };
        account.current = snapshot;
        account.publish();
        rig->daemon->setBlockingActive(false);
        rig->blocking->checkCurrentStatus();
        ASSERT_TRUE(waitUntil([&] { return view->model().statusText() == u"Folga em uso"_s; }, 15000));

        const int before = quits;
        BottomActions* bottom = view->bottomActions();
        bottom->quitButton()->click();
        EXPECT_EQ(bottom->quitQuestion()->isVisibleTo(view.get()), c.asks);
        EXPECT_EQ(quits, before + (c.asks ? 0 : 1));
        if (c.asks) {
            EXPECT_TRUE(showsText(u"Sair durante o foco?"_s));
            EXPECT_TRUE(showsText(u"Quando a folga acabar, os sites voltam a ser bloqueados, mas os apps ficam "
                                  u"liberados até você abrir o Kestravin de novo. Sair mesmo assim?"_s));
        }
        view.reset();
        blocking.reset();
        rig.reset();
    }
}

// The bottom row's two texts stand on the column's edges, as every row above
// does: "Sites, apps e horários" starts where "Horários automáticos" starts,
// "Sair" ends where the hours' switch ends, each button as wide as its text.
TEST_F(MenuBarPopoverTest, TheBottomRowSitsOnTheColumnsEdges)
{
    start(true);
    view->resize(view->sizeHint());
    QCoreApplication::processEvents();
    const auto box
        = [&](const QWidget* widget) { return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size()); };
    const QLabel* hoursTitle = find<QLabel>(u"Horários automáticos"_s);
    const auto* hoursSwitch = view->findChild<MenuSwitch*>();
    auto* settings = find<QAbstractButton>(u"Sites, apps e horários"_s);
    QAbstractButton* quit = view->bottomActions()->quitButton();
    ASSERT_TRUE(hoursTitle && hoursSwitch && settings);
    EXPECT_EQ(box(settings).left(), box(hoursTitle).left());
    EXPECT_EQ(box(quit).right(), box(hoursSwitch).right());
    for (const QAbstractButton* button : { settings, quit }) {
        EXPECT_EQ(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
            << button->text().toStdString();
    }

    // Reached by the keyboard, each shows that it has the focus; by the
    // pointer, it does not.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (QAbstractButton* button : { settings, quit }) {
        button->setFocus(Qt::MouseFocusReason);
        const QImage byPointer = button->grab().toImage();
        button->clearFocus();
        const QImage unfocused = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        const QImage byKeyboard = button->grab().toImage();
        EXPECT_EQ(byPointer, unfocused) << button->text().toStdString();
        EXPECT_NE(byKeyboard, unfocused) << button->text().toStdString();
        button->clearFocus();
    }
}

// One question at a time: asking to quit closes the folga's question, and
// asking for the folga closes the quit's; the quit's answers keep their
// padding, one above the other.
TEST_F(MenuBarPopoverTest, OneQuestionIsOpenAtATimeAndItsButtonsKeepTheirSize)
{
    start(true, Configuration({ u"a.com"_s }, Schedule(), false, { BlockedApp(u"discord"_s, u"Discord"_s) }));
    account.session = true;
    account.current = snapshotWith(2, true);
    runFocus();
    account.publish();
    BottomActions* bottom = view->bottomActions();
    QWidget* folgaQuestion = view->folgaRow()->confirmation();
    const auto quitAsked = [&] { return bottom->quitQuestion()->isVisibleTo(view.get()); };
    const auto folgaAsked = [&] { return folgaQuestion->isVisibleTo(view.get()); };
    ASSERT_TRUE(view->folgaRow()->useButton()->isVisibleTo(view.get()));

    view->folgaRow()->useButton()->click();
    ASSERT_TRUE(folgaAsked());
    bottom->quitButton()->click();
    EXPECT_TRUE(quitAsked());
    EXPECT_FALSE(folgaAsked());
    view->folgaRow()->useButton()->click();
    EXPECT_TRUE(folgaAsked());
    EXPECT_FALSE(quitAsked());

    bottom->quitButton()->click();
    ASSERT_TRUE(quitAsked());
    view->resize(view->sizeHint());
    QCoreApplication::processEvents();
    for (QAbstractButton* answer : { bottom->stayButton(), bottom->confirmQuitButton() }) {
        EXPECT_GE(answer->width(), answer->minimumSizeHint().width()) << answer->text().toStdString();
        const int textWidth = answer->fontMetrics().horizontalAdvance(answer->text());
        EXPECT_GE(answer->width() - textWidth, 24) << answer->text().toStdString();
    }
}

// In its window the column is never clipped and leaves no gap: the window
// follows what the column needs when it opens (texts changed while it was
// closed) and while it is open (a break starts, the focus area goes).
TEST_F(MenuBarPopoverTest, TheWindowFitsTheColumnWhateverChanges)
{
    start(true, ServiceRig::configurationWith({ u"a.com"_s }, false, 11, 12));
    view->hide();
    MenuBarPopoverView* column = view.get();
    PopoverWindow window(rig->time);
    window.setContent(view.release()); // the window owns it from here
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint anchor(available.right() - 5, available.top());

    // What lies between the column's last row and the window's bottom edge,
    // and the wrapped labels whose lines do not fit their height.
    const auto gapBelow = [&] {
        const QWidget* bottom = column->section(u"bottomActions"_s);
        return window.height() - bottom->mapTo(&window, QPoint(0, bottom->height())).y();
    };
    const auto clipped = [&] {
        QStringList texts;
        for (QLabel* label : column->findChildren<QLabel*>()) {
            if (label->isVisibleTo(column) && label->wordWrap() && !label->text().isEmpty()
                && label->height() < label->heightForWidth(label->width())) {
                texts << label->text();
            }
        }
        return texts;
    };
    const auto why = [&] {
        return "clipped: " + clipped().join(u" | "_s).toStdString() + "; gap below: " + std::to_string(gapBelow());
    };
    const auto fits = [&] {
        QCoreApplication::processEvents();
        return clipped().isEmpty() && gapBelow() == 22; // the column's own margin
    };

    window.showAt(anchor);
    ASSERT_TRUE(waitUntil(fits)) << why();
    window.hide();

    // Closed, the hours go on: the next opening shows the next focus and the
    // week under the switch.
    blocking->setAutomaticHours(true);
    window.showAt(anchor);
    const int opened = window.height();
    const QLabel* subtext = column->findChild<QLabel*>(u"subtext"_s);
    EXPECT_EQ(subtext->accessibleName(), u"Próximo foco hoje às 11h"_s);
    // Wrapped in the popover's width, a line breaks only after "Próximo
    // foco": the day keeps its time.
    QTextLayout wrapped(subtext->text(), subtext->font());
    QTextOption wordWrap;
    wordWrap.setWrapMode(QTextOption::WordWrap);
    wrapped.setTextOption(wordWrap);
    wrapped.beginLayout();
    QStringList lines;
    for (QTextLine line = wrapped.createLine(); line.isValid(); line = wrapped.createLine()) {
        line.setLineWidth(subtext->contentsRect().width());
        lines << subtext->text().mid(line.textStart(), line.textLength()).trimmed();
    }
    wrapped.endLayout();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(u"Próximo foco"_s)) << lines.join(u" / "_s).toStdString();
    EXPECT_TRUE(lines.last().endsWith(u"hoje\u00A0às\u00A011h"_s)) << lines.join(u" / "_s).toStdString();
    EXPECT_TRUE(waitUntil(fits)) << why();
    EXPECT_EQ(window.height(), opened) << "the right height from the start";
    window.hide();

    // Open during a focus with a break on offer, then the break starts.
    account.session = true;
    account.current = snapshotWith(1, true);
    runFocus();
    window.showAt(anchor);
    ASSERT_TRUE(waitUntil(fits)) << why();
    const int withFocus = window.height();
    endFocus();
    DesktopAccountSnapshot snapshot = snapshotWith(0, false);
    snapshot.folga->active = AccountFolga::Active { InternetDateTime::format(rig->time.now().addSecs(900)) };
    account.current = snapshot;
    account.publish();
    ASSERT_EQ(column->model().statusText(), u"Folga em uso"_s);
    EXPECT_TRUE(waitUntil(fits)) << why();
    EXPECT_LT(window.height(), withFocus);
}

// Every popover state of the tour (tools/tour), each in the popover's real
// window, the tall ones included: the window takes the column's whole height
// where the screen has room for it, and scrolls the column where it has not;
// nothing of the column is squeezed, and the bottom row stands whole inside.
TEST(PopoverTourWalk, EveryStateStandsWholeInTheWindow)
{
    Appearance::shared().overrideColorScheme(ColorScheme::Light);
    int walked = 0;
    int tallest = 0;
    for (const tour::Shot& shot : tour::shots()) {
        if (!shot.name.startsWith(u"menubar-"_s)) {
            continue;
        }
        SCOPED_TRACE(shot.name.toStdString());
        const std::unique_ptr<QWidget> made = shot.make();
        auto* window = qobject_cast<PopoverWindow*>(made.get());
        ASSERT_NE(window, nullptr) << "the tour shows the real window";
        auto* column = qobject_cast<MenuBarPopoverView*>(window->content());
        ASSERT_NE(column, nullptr);
        ++walked;
        QCoreApplication::processEvents();

        const int asked = column->heightForWidth(PopoverWindow::popoverWidth);
        // The note's banner and its margins above the column.
        const int note = window->note() && window->note()->isVisible() ? window->scrollArea()->y() : 0;
        if (note > 0) {
            EXPECT_GE(note, window->note()->geometry().bottom());
        }
        const QRect available = window->screen()->availableGeometry();
        tallest = std::max(tallest, asked);
        EXPECT_EQ(column->height(), asked) << "the column has the height it asks for";
        QScrollBar* bar = window->scrollArea()->verticalScrollBar();
        if (note + asked <= available.height()) {
            EXPECT_EQ(window->height(), note + asked);
            EXPECT_FALSE(bar->isVisible());
        } else {
            EXPECT_EQ(window->height(), available.height());
            ASSERT_TRUE(bar->isVisible());
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        if (!window->isStandalone()) {
            EXPECT_TRUE(available.contains(window->geometry()));
        }

        // The bottom row stands whole inside what the window shows.
        QWidget* viewport = window->scrollArea()->viewport();
        const QRect shown(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
        QStringList bottom;
        for (auto* button : column->section(u"bottomActions"_s)->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(column)) {
                bottom << button->text();
                EXPECT_TRUE(shown.contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
                    << button->text().toStdString();
            }
        }
        // "Sair" pressed during the focus adds its question under the row,
        // its default answer first.
        QStringList expected { u"Sites, apps e horários"_s, u"Sair"_s };
        if (column->confirmingQuit()) {
            expected << u"Continuar no foco"_s << u"Sair mesmo assim"_s;
        }
        EXPECT_EQ(bottom, expected);

        // Nothing is squeezed: each section and each wrapped text has at
        // least the height it asks for.
        for (QWidget* section : column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!section->isVisibleTo(column)) {
                continue;
            }
            const int needs = section->hasHeightForWidth() ? section->heightForWidth(section->width())
                                                           : section->minimumSizeHint().height();
            EXPECT_GE(section->height(), needs) << section->metaObject()->className();
        }
        for (QLabel* label : column->findChildren<QLabel*>()) {
            if (label->isVisibleTo(column) && label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            }
        }

        // Nothing is cut at the column's width: each text stands inside the
        // column's margins, a one-line label as wide as its text, and a
        // button's text laid out whole (wrapped where it wraps) in its button.
        const QRectF inside = column->layout()->contentsRect();
        const auto in = [&](const QWidget* widget, const QRectF& rect) {
            return rect.translated(widget->mapTo(column, QPoint(0, 0)));
        };
        for (QLabel* label : column->findChildren<QLabel*>()) {
            if (label->isVisibleTo(column) && !label->text().isEmpty()) {
                EXPECT_TRUE(inside.contains(in(label, label->rect()))) << label->text().toStdString();
                if (!label->wordWrap()) {
                    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                }
            }
        }
        for (BrandButton* button : column->findChildren<BrandButton*>()) {
            if (!button->isVisibleTo(column) || button->text().isEmpty()) {
                continue;
            }
            const QRectF text = button->textRect();
            const QRectF needs = QFontMetricsF(button->font()).boundingRect(text, Qt::TextWordWrap, button->text());
            EXPECT_TRUE(inside.contains(in(button, button->rect()))) << button->text().toStdString();
            EXPECT_TRUE(QRectF(button->rect()).contains(text)) << button->text().toStdString();
            EXPECT_LE(needs.width(), text.width() + 0.5) << button->text().toStdString();
            EXPECT_LE(needs.height(), text.height() + 0.5) << button->text().toStdString();
        }
    }
    EXPECT_GE(walked, 9);
    EXPECT_GT(tallest, 520) << "the walk reaches the states taller than the former cap";
}

} // namespace
} // namespace kestravin

// The tour's popover states, without the tour's program around them.
std::vector<kestravin::tour::Shot>& kestravin::tour::shots()
{
    static std::vector<Shot> all;
    return all;
}
