// The settings window and the week editor on the services' test rig: private
// bus, fake daemon, temporary config.json and a clock the tests advance.
#include "ServiceRig.h"
#include "ViewsTestSupport.h"
#include "WizardOverRig.h"

#include "EventLoop.h"
#include "app/models/AdministratorOutcome.h"
#include "app/platform/DesktopSupport.h"
#include "app/platform/linux/PkexecRunner.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/shell/AdministratorPromptBox.h"
#include "app/views/account/AccountWidgets.h"
#include "app/views/account/FolgasView.h"
#include "app/views/account/OrlaAccountView.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandDialog.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/onboarding/LiveOnboardingServices.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/settings/SettingsPages.h"
#include "app/views/settings/SettingsUpdater.h"
#include "app/views/settings/SettingsView.h"
#include "app/views/settings/SettingsWindowController.h"
#include "app/views/settings/ShellDoorSection.h"
#include "app/views/settings/WeekBlockPainter.h"
#include "app/views/settings/WeekGridWidget.h"
#include "app/views/settings/WeekScheduleEditor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace kestravin;
using kestravin::test::ServiceRig;
using kestravin::test::waitUntil;
using kestravin::test::wizardParts;

namespace {

// The page's button that reads `text`, or null.
QAbstractButton* buttonNamed(const QWidget& page, const QString& text)
{
    QAbstractButton* named = nullptr;
    for (auto* button : page.findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            named = button;
    }
    return named;
}

ServiceRig::Options rigOptions(bool enabled = true)
{
    ServiceRig::Options options;
    options.fakeDaemon = true;
    options.configJson = ServiceRig::configurationWith({ u"a.example"_s }, enabled, 9, 17).toJsonBytes();
    return options;
}

WeekScheduleEditor::Services servicesOf(ServiceRig& rig, ScheduleManager* schedule = nullptr)
{
    return { *rig.config, *rig.blocking, schedule, rig.time, rig.time };
}

Configuration savedConfiguration(const ServiceRig& rig)
{
    QFile file(rig.configPath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Configuration::fromJsonBytes(file.readAll()).value_or(Configuration {});
}

} // namespace

TEST(WeekEditorStatus, SavedMarkLastsFromTheLatestEdit)
{
    ServiceRig rig(rigOptions());
    WeekEditorModel model(*rig.config, *rig.blocking, nullptr, rig.time);
    int uploads = 0;
    model.onLocalEdit = [&] { ++uploads; };
    EXPECT_EQ(model.statusText(), QString());

    model.commit(WeekSchedule::days(rig.config->configuration().schedule), {});
    EXPECT_EQ(model.statusText(), u"Salvo"_s);
    rig.time.advance(1000ms);
    model.edited();
    rig.time.advance(2399ms);
    EXPECT_EQ(model.statusText(), u"Salvo"_s); // 3.399 s after the first, 2.399 after the second
    rig.time.advance(1ms);
    EXPECT_EQ(model.statusText(), QString());
    EXPECT_EQ(uploads, 2);

    // With an onboarded account its save state speaks instead.
    using S = WeekEditorStatus::SaveState;
    model.setAccount({ true, S::saving, {} });
    model.edited();
    EXPECT_EQ(model.statusText(), u"Salvando na conta…"_s);
    model.setAccount({ true, S::saved, {} });
    EXPECT_EQ(model.statusText(), u"Salvo na conta"_s);
    rig.time.advance(2400ms);
    EXPECT_EQ(model.statusText(), QString());
    model.setAccount({ true, S::failed, u"Sem conexão."_s });
    EXPECT_EQ(model.statusText(), QString());
    EXPECT_EQ(model.notice(), u"Sem conexão."_s);
}

TEST(WeekEditorStatus, EditsDuringABlockWaitForItsEnd)
{
    ServiceRig rig(rigOptions());
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    rig.daemon->setBlockingActive(true);
    ScheduleManager& schedule = rig.startScheduleManager();
    ASSERT_TRUE(waitUntil([&] { return rig.blocking->isBlocking(); }));
    schedule.setHasPendingScheduleChanges(false);

    WeekEditorModel model(*rig.config, *rig.blocking, &schedule, rig.time);
    EXPECT_EQ(model.notice(), QString());
    model.edited();
    EXPECT_TRUE(schedule.hasPendingScheduleChanges());
    EXPECT_EQ(model.notice(), WeekEditorStatus::deferredNotice);

    rig.daemon->setBlockingActive(false);
    rig.blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return !rig.blocking->isBlocking(); }));
    EXPECT_EQ(model.notice(), QString());
}

TEST(WeekEditorStatus, TheSwitchSavesAndCountsAsAnEdit)
{
    ServiceRig rig(rigOptions());
    WeekScheduleEditor editor(servicesOf(rig), false);
    ASSERT_TRUE(editor.automaticHoursSwitch());
    EXPECT_TRUE(editor.automaticHoursSwitch()->isChecked());
    editor.automaticHoursSwitch()->click();
    EXPECT_FALSE(rig.config->configuration().enabled);
    EXPECT_FALSE(savedConfiguration(rig).enabled);
    EXPECT_EQ(editor.notice(), WeekEditorStatus::disabledNotice);
    EXPECT_EQ(editor.statusText(), u"Salvo"_s);
}

TEST(WeekEditorStatus, ACutNoticeEndsInAnEllipsisAndTheUndoToastLiesOverTheGrid)
{
    ServiceRig rig(rigOptions());
    WeekScheduleEditor editor(servicesOf(rig), false);
    editor.resize(360, 600);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.automaticHoursSwitch()->click();
    const QString whole = WeekEditorStatus::disabledNotice;
    ASSERT_EQ(editor.notice(), whole);
    EXPECT_TRUE(editor.shownNotice().endsWith(u'…')) << editor.shownNotice().toStdString();
    EXPECT_LT(editor.shownNotice().size(), whole.size());
    EXPECT_EQ(editor.noticeLine()->accessibleDescription(), whole);
    editor.resize(1400, 600);
    EXPECT_TRUE(waitUntil([&] { return editor.shownNotice() == whole; }));
    EXPECT_EQ(editor.noticeLine()->accessibleDescription(), u"Aviso"_s);

    // Deleting a block shows the toast over the grid: nothing below moves.
    auto* scroll = editor.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QRect gridFrame = scroll->geometry();
    editor.model().setSelection(BlockRef { 1, 540 });
    ASSERT_TRUE(editor.model().deleteSelection());
    QWidget* toast = editor.undoToast();
    ASSERT_TRUE(toast->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(scroll->geometry(), gridFrame);
    EXPECT_TRUE(gridFrame.contains(toast->geometry()))
        << "toast " << toast->geometry().y() << " grid bottom " << gridFrame.bottom();
    EXPECT_GT(toast->geometry().center().y(), gridFrame.center().y()) << "at the bottom of the grid";
    const QImage drawn = editor.grab().toImage();
    EXPECT_TRUE(test::sameColor(drawn.pixelColor(toast->geometry().left() + 4, toast->geometry().center().y()),
        BrandPalette::current().paper, 3))
        << "the toast has a ground of its own over the grid";
    auto* undo = toast->findChild<QAbstractButton*>();
    ASSERT_NE(undo, nullptr);
    undo->click();
    EXPECT_FALSE(toast->isVisible());
    EXPECT_EQ(WeekSchedule::days(rig.config->configuration().schedule)[1], (QList<MinuteRange> { { 540, 1020 } }));
}

// What the desktop keeps the app blocker from doing is named on the
// permission page, with what the person can do; nothing where nothing is
// missing.
TEST(HelperPermissionPageTest, NamesWhatTheDesktopKeepsTheAppBlockerFromDoing)
{
    using Reach = FrontAppSource::Reach;
    struct Case {
        const char* desktop;
        DesktopSupport support;
        QString mentions;
    };
    const auto desktop = [](QString backend, FrontAppSource::Reaches reach, bool hides, bool wayland,
                             ShellDoor::Kind door = ShellDoor::Kind::none) {
        DesktopSupport support;
        support.backend = std::move(backend);
        support.reach = support.reachWithoutDoor = reach;
        support.hides = hides;
        support.coversWholeOutput = support.waylandSession = wayland;
        support.door = door;
        return support;
    };
    const Case cases[] = {
        { "weston", desktop({}, {}, false, true), u"não diz ao Kestravin qual app está em uso"_s },
        { "GNOME on XWayland", desktop(u"X11"_s, Reach::X11Apps, true, true), u"sessão \"Xorg\""_s },
        { "GNOME with the extension shut",
            desktop(u"X11"_s, Reach::X11Apps, true, true, ShellDoor::Kind::gnomeExtension),
            u"Sem a extensão do Kestravin ativa no GNOME"_s },
        { "Plasma with the script shut", desktop(u"X11"_s, Reach::X11Apps, true, true, ShellDoor::Kind::kwinScript),
            u"Sem o script do Kestravin no KWin"_s },
        { "GNOME with accessibility", desktop(u"X11 + AT-SPI"_s, Reach::X11Apps | Reach::AccessibleApps, true, true),
            u"publicam acessibilidade"_s },
        { "sway", desktop(u"wlroots"_s, Reach::X11Apps | Reach::WaylandApps, false, true),
            u"não deixa esconder apps"_s },
        { "X11", desktop(u"X11"_s, Reach::X11Apps, true, false), QString() },
    };
    ServiceRig rig;
    for (const Case& c : cases) {
        const DesktopSupport::ScopedInstall installed(c.support);
        HelperPermissionPage page(*rig.installer, rig.blocking.get());
        if (c.mentions.isEmpty()) {
            EXPECT_TRUE(page.desktopLimitsText().isEmpty()) << c.desktop;
        } else {
            EXPECT_TRUE(page.desktopLimitsText().contains(c.mentions)) << c.desktop;
        }
    }
}

// On GNOME under Wayland the page's desktop line is the door's: the sentence
// and the button that turns the extension on, in place of the generic text.
TEST(HelperPermissionPageTest, OnGnomeTheDoorLineTakesThePlaceOfTheDesktopText)
{
    DesktopSupport support;
    support.backend = u"X11"_s;
    support.reach = FrontAppSource::Reach::X11Apps;
    support.hides = support.coversWholeOutput = support.waylandSession = true;
    support.door = ShellDoor::Kind::gnomeExtension;
    const DesktopSupport::ScopedInstall installed(support);
    ServiceRig rig;
    int opened = 0;
    const ShellDoor::Status shut { ShellDoor::Kind::gnomeExtension, u"GNOME"_s, ShellDoor::State::absent, {} };
    HelperPermissionPage page(*rig.installer, rig.blocking.get(), nullptr,
        { [&] { return shut; },
            [&] {
                ++opened;
                return ShellDoor::Status { ShellDoor::Kind::gnomeExtension, u"GNOME"_s,
                    ShellDoor::State::openFromNextLogin, {} };
            } });
    EXPECT_TRUE(page.desktopLimitsText().isEmpty());
    auto* door = page.findChild<ShellDoorSection*>();
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(door->sentence().startsWith(u"GNOME: sem a extensão do Kestravin"_s));
    door->enableButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(door->sentence().contains(u"próximo login"_s));
}

// The person dismisses the system's authentication dialog: the page reads as
// before the attempt, with nothing of an error.
TEST(HelperPermissionPageTest, ADismissedAdministratorPromptShowsNoError)
{
    ServiceRig rig;
    rig.registration.bundled = true;
    rig.registration.current = DaemonRegistration::Status::notRegistered;
    HelperPermissionPage page(*rig.installer, rig.blocking.get());
    const QString before = page.statusText();
    EXPECT_EQ(before, u"Ajudante não instalado"_s);
    QAbstractButton* install = buttonNamed(page, u"Instalar o ajudante"_s);
    ASSERT_NE(install, nullptr);
    install->click();
    EXPECT_EQ(page.statusText(), u"Aguardando sua aprovação"_s);
    rig.time.advance(5s);
    rig.registration.current = DaemonRegistration::Status::notRegistered; // the dialog was closed
    rig.time.advance(500ms);
    EXPECT_EQ(page.statusText(), before);
    EXPECT_EQ(page.errorText(), QString());
    for (auto* label : page.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisible() && label->text().contains(u"cancel"_s, Qt::CaseInsensitive))
            << label->text().toStdString();
    }
}

// On the approval route (the package's unit enabled through systemd) what
// systemd answers is said as the password route says it: no agent to ask
// the password in is said; polkit's refusal, which systemd cannot tell from a
// dismissed dialog, reads as called off.
TEST(HelperPermissionPageTest, TheApprovalRoutesRefusalIsSaidAsThePasswordRoutes)
{
    const struct {
        const char* name;
        QString refusal;
        QString error;
    } cases[] = {
        { "no agent",
            u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: Interactive authentication required."_s,
            AdministratorOutcome::sentence(AdministratorOutcome::Kind::noAgent, AdministratorOutcome::Verb::install) },
        { "refused or dismissed", u"org.freedesktop.DBus.Error.AccessDenied: Access denied"_s, {} },
        { "a unit systemd will not enable", u"org.freedesktop.systemd1.NoSuchUnit: Unit file does not exist."_s,
            AdministratorOutcome::sentence(AdministratorOutcome::Kind::other, AdministratorOutcome::Verb::install) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        rig.registration.bundled = true;
        rig.registration.current = DaemonRegistration::Status::notRegistered;
        HelperPermissionPage page(*rig.installer, rig.blocking.get());
        QAbstractButton* install = buttonNamed(page, u"Instalar o ajudante"_s);
        ASSERT_NE(install, nullptr);
        install->click();
        ASSERT_EQ(page.statusText(), u"Aguardando sua aprovação"_s);
        rig.time.advance(2s);
        rig.registration.refusal = c.refusal;
        rig.registration.current = DaemonRegistration::Status::notRegistered; // systemd answered
        rig.time.advance(500ms);
        EXPECT_EQ(page.statusText(), u"Ajudante não instalado"_s);
        EXPECT_EQ(page.errorText(), c.error);
        for (auto* label : page.findChildren<QLabel*>()) {
            EXPECT_FALSE(label->isVisibleTo(&page) && label->text().contains(u"org.freedesktop"_s))
                << label->text().toStdString();
        }
    }
}

// Removing the daemon lifts its block at once: during a focus the page says
// so beside the button, before the removal asks for the password, and says
// nothing of it outside a focus.
TEST(HelperPermissionPageTest, DuringAFocusThePageSaysTheRemovalEndsIt)
{
    ServiceRig::Options options = rigOptions();
    QList<AdministratorPrompt> prompts;
    options.installerEnvironment = [&prompts](HelperInstaller::Environment& environment) {
        environment.confirmAdministratorPrompt = [&prompts](const AdministratorPrompt& prompt) {
            prompts << prompt;
            return true;
        };
    };
    ServiceRig rig(options);
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    HelperPermissionPage page(*rig.installer, rig.blocking.get());
    QAbstractButton* remove = buttonNamed(page, u"Remover o ajudante"_s);
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(waitUntil([&] { return remove->isVisibleTo(&page); }));
    EXPECT_EQ(page.removalNoteText(), QString());

    rig.daemon->setBlockingActive(true);
    rig.blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return rig.blocking->isBlocking(); }));
    const QString note = u"Remover o ajudante termina o foco atual agora. A senha de administrador protege a "
                         u"instalação do ajudante, não o foco: nesta sessão, o foco também pode ser encerrado sem "
                         u"ela."_s;
    EXPECT_EQ(page.removalNoteText(), note);
    EXPECT_EQ(remove->accessibleDescription(), page.removalNoteText());

    // Still said when the password is asked for, and the application's own
    // prompt before it says it too, with staying as its default.
    remove->click();
    ASSERT_EQ(rig.runner.runs.size(), 1);
    EXPECT_EQ(page.removalNoteText(), note);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts.first(), AdministratorPrompt::removal(true));
    EXPECT_TRUE(prompts.first().text.endsWith(u" Remover o ajudante termina o foco atual agora."_s));
    EXPECT_EQ(administratorPromptBox(prompts.first())->defaultButton()->text(), u"Cancelar"_s);
    rig.runner.finish(false, u"cancel"_s);

    rig.daemon->setBlockingActive(false);
    rig.blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return !rig.blocking->isBlocking(); }));
    EXPECT_EQ(page.removalNoteText(), QString());
    EXPECT_EQ(remove->accessibleDescription(), QString());
}

// What came of the administrator step, as the real runner reports it after a
// stand-in pkexec answers as the real one does, reads the same on the
// Permissões page (one line, under a status that does not repeat it) and in
// the wizard's permission step, for installing and for removing; the
// runner's own words are shown nowhere.
TEST(HelperPermissionPageTest, TheAdministratorStepsOutcomesReadTheSameOnThePageAndInTheWizard)
{
    using Verb = AdministratorOutcome::Verb;
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString daemonProgram = bin.filePath(u"com.kestravin.helper"_s);
    const auto writeProgram = [](const QString& path, const QByteArray& body) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    writeProgram(daemonProgram, "exit 0");
    const QString pkexec = bin.filePath(u"pkexec"_s);
    PkexecRunner runner(pkexec);

    const QByteArray dismissed = "echo 'Error executing command as another user: Request dismissed' >&2; exit 126";
    const QByteArray refused = "echo 'Error executing command as another user: Not authorized' >&2; echo >&2; "
                               "echo 'This incident has been reported.' >&2; exit 127";
    const QByteArray noAgent
        = "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127";
    const QByteArray notStarted = "echo 'Job for com.kestravin.helper.service failed because the control process "
                                  "exited with error code.' >&2; exit 1";
    const QByteArray other = "echo 'rm: cannot remove /usr/local/libexec: Read-only file system' >&2; exit 1";
    const QString command = u"journalctl -u com.kestravin.helper.service -n 20"_s;
    const struct {
        const char* name;
        Verb verb;
        QByteArray pkexec;
        bool daemonProgram; // the daemon's program is beside the application
        QString status;
        QString error; // the page's one line
        QString command; // under it
        QString wizard; // the permission step's text (installs only)
    } cases[] = {
        { "install dismissed", Verb::install, dismissed, true, u"Ajudante não instalado"_s, {}, {},
            u"A permissão não foi concluída: a janela da senha foi fechada. Quando quiser, clique em Permitir de "
            u"novo."_s },
        { "install refused (exit 127)", Verb::install, refused, true, u"Ajudante não instalado"_s,
            u"A senha não foi aceita, ou esta conta não pode instalar programas no sistema. Clique em Instalar o "
            u"ajudante e digite a senha de administrador; se você não a tiver, peça a quem cuida deste computador."_s,
            {},
            u"A senha não foi aceita, ou esta conta não pode instalar programas no sistema. Clique em Permitir e "
            u"digite a senha de administrador; se você não a tiver, peça a quem cuida deste computador."_s },
        { "install without an agent", Verb::install, noAgent, true, u"Ajudante não instalado"_s,
            u"Nada nesta sessão pode pedir a senha de administrador (falta o agente de autenticação do sistema). "
            u"Entre numa sessão normal da área de trabalho e clique em Instalar o ajudante de novo."_s,
            {},
            u"Nada nesta sessão pode pedir a senha de administrador (falta o agente de autenticação do sistema). "
            u"Entre numa sessão normal da área de trabalho e clique em Permitir de novo."_s },
        { "install without the daemon's program", Verb::install, {}, false, u"Ajudante não instalado"_s,
            u"Esta cópia do Kestravin não traz o ajudante do sistema, e por isso nada foi instalado. Baixe o "
            u"Kestravin de novo e clique em Instalar o ajudante."_s,
            {},
            u"Esta cópia do Kestravin não traz o ajudante do sistema, e por isso nada foi instalado. Baixe o "
            u"Kestravin de novo e clique em Permitir."_s },
        { "install, daemon not started", Verb::install, notStarted, true, u"Ajudante não instalado"_s,
            u"O ajudante foi instalado, mas não iniciou. O comando abaixo mostra o motivo; depois, clique em "
            u"Instalar o ajudante de novo."_s,
            command,
            u"O ajudante foi instalado, mas não iniciou. O comando abaixo mostra o motivo; depois, clique em "
            u"Permitir de novo."_s },
        { "install, anything else", Verb::install, other, true, u"Ajudante não instalado"_s,
            u"Não deu para instalar o ajudante agora. Tente de novo em instantes."_s, {},
            u"Não deu para instalar o ajudante agora. Tente de novo em instantes."_s },
        { "removal dismissed", Verb::removal, dismissed, true, u"Ajudante instalado e ativo"_s, {}, {}, {} },
        { "removal refused (exit 127)", Verb::removal, refused, true, u"Ajudante instalado e ativo"_s,
            u"A senha não foi aceita, ou esta conta não pode remover programas do sistema. O ajudante continua "
            u"instalado; para removê-lo, clique em Remover o ajudante e digite a senha de administrador; se você não "
            u"a tiver, peça a quem cuida deste computador."_s,
            {}, {} },
        { "removal without an agent", Verb::removal, noAgent, true, u"Ajudante instalado e ativo"_s,
            u"Nada nesta sessão pode pedir a senha de administrador (falta o agente de autenticação do sistema). O "
            u"ajudante continua instalado; entre numa sessão normal da área de trabalho e clique em Remover o "
            u"ajudante de novo."_s,
            {}, {} },
        { "removal, anything else", Verb::removal, other, true, u"Ajudante instalado e ativo"_s,
            u"Não deu para remover o ajudante agora. Tente de novo em instantes."_s, {}, {} },
    };
    const QStringList runnersWords = { u"Error executing"_s, u"Not authorized"_s, u"incident"_s, u"Helper not found"_s,
        u"Job for"_s, u"Read-only"_s, u"exit status"_s, u"cancel"_s };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeProgram(pkexec, c.pkexec);
        ServiceRig::Options options;
        options.fakeDaemon = c.verb == Verb::removal;
        options.runner = &runner;
        options.installerEnvironment = [&](HelperInstaller::Environment& environment) {
            environment.helperSourceCandidates = { c.daemonProgram ? daemonProgram : bin.filePath(u"none"_s) };
        };
        ServiceRig rig(options);
        if (c.verb == Verb::removal) {
            ASSERT_TRUE(rig.waitForInstalledDaemon());
        }
        HelperPermissionPage page(*rig.installer, rig.blocking.get());
        if (c.verb == Verb::install) {
            // The wizard asks; the page, open beside it, follows the installer.
            LiveOnboardingServices services(wizardParts(rig));
            OnboardingModel wizard(services, [] {});
            wizard.install();
            ASSERT_TRUE(waitUntil([&] { return !wizard.installing(); }, 15000));
            EXPECT_EQ(wizard.permissionMessageText(), c.wizard);
            EXPECT_EQ(OnboardingModel::commandFor(wizard.permissionMessageText()), c.command);
        } else {
            QAbstractButton* remove = buttonNamed(page, u"Remover o ajudante"_s);
            ASSERT_NE(remove, nullptr);
            remove->click();
            ASSERT_TRUE(waitUntil([&] { return !rig.installer->isRemoving(); }, 15000));
        }
        EXPECT_EQ(page.statusText(), c.status);
        EXPECT_EQ(page.errorText(), c.error);
        EXPECT_EQ(page.errorCommand(), c.command);
        for (auto* label : page.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&page))
                continue;
            for (const QString& words : runnersWords) {
                EXPECT_FALSE(label->text().contains(words)) << label->text().toStdString();
            }
            // Said once: the status's line does not repeat the error.
            EXPECT_TRUE(c.error.isEmpty() || label == page.findChild<TechnicalNotice*>()->messageLabel()
                || label->text() != c.error)
                << label->text().toStdString();
        }
    }
}

// The wizard's "Permitir" pressed while the page's install runs asks for no
// second password: the wizard waits for that install and says its outcome in
// the same sentence as the page, each naming its own button.
TEST(HelperPermissionPageTest, TheWizardPressedDuringThePagesInstallWaitsForItsOutcome)
{
    ServiceRig rig;
    rig.runner.setupProgram = true;
    HelperPermissionPage page(*rig.installer, rig.blocking.get());
    QAbstractButton* install = buttonNamed(page, u"Instalar o ajudante"_s);
    ASSERT_NE(install, nullptr);
    LiveOnboardingServices services(wizardParts(rig));
    OnboardingModel wizard(services, [] {});

    install->click();
    ASSERT_EQ(rig.runner.runs.size(), 1);
    wizard.install();
    EXPECT_EQ(rig.runner.runs.size(), 1);
    EXPECT_TRUE(wizard.installing());
    EXPECT_EQ(wizard.permissionMessageText(), QString());

    rig.runner.finish(false, u"Error executing command as another user: Not authorized"_s);
    EXPECT_FALSE(wizard.installing());
    EXPECT_EQ(wizard.permissionMessageText(),
        AdministratorOutcome::sentence(
            AdministratorOutcome::Kind::refused, AdministratorOutcome::Verb::install, OnboardingModel::permitLabel));
    EXPECT_EQ(page.errorText(),
        AdministratorOutcome::sentence(AdministratorOutcome::Kind::refused, AdministratorOutcome::Verb::install));
}

// A removal shows that it runs: its status, and both buttons off until the
// runner returns, so a second press asks for no second password.
TEST(HelperPermissionPageTest, ARemovalThatRunsShowsItAndASecondPressStartsNothing)
{
    ServiceRig rig(rigOptions());
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    HelperPermissionPage page(*rig.installer, rig.blocking.get());
    QList<QAbstractButton*> buttons;
    QAbstractButton* remove = nullptr;
    for (auto* button : page.findChildren<QAbstractButton*>()) {
        if (button->text() == u"Remover o ajudante"_s || button->text() == u"Instalar o ajudante"_s)
            buttons << button;
        if (button->text() == u"Remover o ajudante"_s)
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    ASSERT_EQ(buttons.size(), 2);
    remove->click();
    ASSERT_EQ(rig.runner.runs.size(), 1);
    EXPECT_EQ(page.statusText(), u"Removendo o ajudante…"_s);
    for (auto* button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();

    // A second press, and a second call that reaches the installer all the
    // same, start no second run.
    remove->click();
    int refused = 0;
    rig.installer->uninstallHelper([&](bool success, const QString&) { refused += success ? 0 : 1; });
    rig.installer->installHelper([&](bool success, const QString&) { refused += success ? 0 : 1; });
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(rig.runner.runs.size(), 1);
    EXPECT_EQ(page.statusText(), u"Removendo o ajudante…"_s);

    rig.runner.finish(true);
    EXPECT_EQ(page.statusText(), u"Ajudante não instalado"_s);
    EXPECT_EQ(page.errorText(), QString());
    for (auto* button : buttons)
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
}

// The about page says how this very build is updated, shows no check button
// where no updater is (one with an updater keeps it), and gives the
// project's site, the copyright and the credits.
TEST(AboutPageTest, SaysHowThisBuildIsUpdatedAndWhoMadeIt)
{
    using Build = NoUpdater::Build;
    const struct {
        Build build;
        const char16_t* says;
    } builds[] = {
        { Build::package, u"gerenciador de pacotes" },
        { Build::bundle, u"não procura atualizações" },
        { Build::development, u"código-fonte" },
    };
    for (const auto& c : builds) {
        SCOPED_TRACE(int(c.build));
        AboutPage page(*new NoUpdater(u"1.0.0"_s, c.build));
        page.show();
        EXPECT_TRUE(page.phaseText().contains(QString::fromUtf16(c.says))) << page.phaseText().toStdString();
        EXPECT_FALSE(page.checkButton()->isVisible()) << "no button that leads nowhere";
        QStringList shown;
        for (QLabel* label : page.findChildren<QLabel*>()) {
            if (label->isVisible())
                shown << label->text();
        }
        EXPECT_TRUE(shown.contains(u"Versão 1.0.0"_s));
        EXPECT_TRUE(shown.contains(AboutPage::copyrightText()));
        // The credits wait behind their link.
        EXPECT_FALSE(shown.contains(AboutPage::creditsText()));
        EXPECT_TRUE(page.creditsToggle()->isVisible());
        EXPECT_EQ(page.creditsToggle()->accessibleName(), u"Créditos e licenças"_s);
        page.creditsToggle()->click();
        EXPECT_TRUE(page.credits()->isVisible());
        EXPECT_EQ(page.credits()->text(), AboutPage::creditsText());
        page.creditsToggle()->click();
        EXPECT_FALSE(page.credits()->isVisible());
        // The sidebar's header is not repeated beside it.
        EXPECT_FALSE(shown.contains(u"Um passo de cada vez."_s));
    }

    // Name and version first, then the updates, the site and the credits;
    // the way back to the first run last.
    {
        AboutPage page(*new NoUpdater(u"1.0.0"_s, Build::package));
        page.resize(560, 600);
        page.show();
        QApplication::processEvents();
        const auto top = [&](const QString& text) {
            for (QWidget* widget : page.findChildren<QWidget*>()) {
                const auto* label = qobject_cast<QLabel*>(widget);
                const auto* button = qobject_cast<QAbstractButton*>(widget);
                if ((label && label->text() == text) || (button && button->text() == text)) {
                    return widget->mapTo(&page, QPoint()).y();
                }
            }
            ADD_FAILURE() << text.toStdString();
            return -1;
        };
        const QList<int> order { top(u"Kestravin"_s), top(u"Versão 1.0.0"_s), top(page.phaseText()),
            top(u"kestravin.com"_s), top(AboutPage::creditsLabel), top(AboutPage::reviewWelcomeLabel) };
        for (qsizetype i = 1; i < order.size(); ++i) {
            EXPECT_LT(order[i - 1], order[i]) << "item " << i;
        }
    }
    EXPECT_TRUE(AboutPage::creditsText().contains(QString::fromLatin1(qVersion())));

    // The running test is nobody's package nor a bundle.
    EXPECT_EQ(NoUpdater::runningBuild(), Build::development);

    class Updater final : public SettingsUpdater {
    public:
        QString version() const override { return u"1.0.0"_s; }
        Phase phase() const override { return Phase::idle; }
        void checkNow() override { ++checks; }
        void installNow() override { }
        int checks = 0;
    };
    auto* updater = new Updater;
    AboutPage withUpdater(*updater);
    withUpdater.show();
    ASSERT_TRUE(withUpdater.checkButton()->isVisible());
    withUpdater.checkButton()->click();
    EXPECT_EQ(updater->checks, 1);

    QList<QUrl> opened;
    AboutPage::openUrlHook() = [&](const QUrl& url) { opened << url; };
    withUpdater.siteButton()->click();
    AboutPage::openUrlHook() = nullptr;
    EXPECT_EQ(opened, QList<QUrl> { QUrl(u"https://kestravin.com"_s) });
}

TEST(WeekEditorStatus, EntryMarksClearASecondAfterTheCommit)
{
    ServiceRig rig(rigOptions());
    WeekEditorModel model(*rig.config, *rig.blocking, nullptr, rig.time);
    const GridLayout layout { 100, 4, 28, 0 };
    model.begin({ 150, 20 * 28 }, layout); // Monday 20:00, empty
    model.finish();
    EXPECT_EQ(model.entries().value(u"1-1200-1260"_s), BlockEntry::fresh());
    EXPECT_EQ(model.selection(), (BlockRef { 1, 1200 }));
    rig.time.advance(999ms);
    EXPECT_FALSE(model.entries().isEmpty());
    rig.time.advance(1ms);
    EXPECT_TRUE(model.entries().isEmpty());

    // The deleted block can be put back.
    ASSERT_TRUE(model.deleteSelection());
    EXPECT_EQ(WeekSchedule::days(rig.config->configuration().schedule)[1], (QList<MinuteRange> { { 540, 1020 } }));
    ASSERT_TRUE(model.undoable());
    model.undoDelete();
    EXPECT_EQ(WeekSchedule::days(rig.config->configuration().schedule)[1],
        (QList<MinuteRange> { { 540, 1020 }, { 1200, 1260 } }));
}

// The account sync may replace the week during a drag: the drop must not
// cut into the new week.
TEST(WeekEditorStatus, ADragOverAReplacedWeekWritesNothing)
{
    ServiceRig rig(rigOptions());
    WeekEditorModel model(*rig.config, *rig.blocking, nullptr, rig.time);
    const GridLayout layout { 100, 4, 28, 0 };
    model.begin({ 150, 12 * 28 }, layout); // the body of Monday 9-17
    model.update({ 350, 14 * 28 }, layout);
    WeekSchedule::Week replaced(7);
    replaced[1] = { { 480, 1080 } };
    rig.config->setWeek(replaced);
    const QByteArray before = QFile(rig.configPath()).exists() ? [&] {
        QFile f(rig.configPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }()
                                                               : QByteArray();
    model.finish();
    EXPECT_EQ(WeekSchedule::days(rig.config->configuration().schedule), replaced);
    QFile after(rig.configPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(model.statusText(), QString());
}

// A drawn block fades in with motion allowed, and is shown at once in its
// final look when motion is reduced; a block with no entry is opaque at once.
TEST(WeekGridEntrance, FreshBlocksFadeInUnlessMotionIsReduced)
{
    for (const bool reduce : { false, true }) {
        Appearance::shared().overrideReduceMotion(reduce);
        ServiceRig rig(rigOptions());
        WeekEditorModel model(*rig.config, *rig.blocking, nullptr, rig.time);
        WeekGridWidget grid(model);
        double t = 100;
        grid.setAnimationClock([&t] { return t; });
        grid.resize(560, grid.sizeHint().height());
        const GridLayout layout = grid.gridLayout();
        // Beside each block's hours label, which now sits across its middle.
        const auto fill = [&grid](int from, int to) {
            const QRect block = grid.blockRect(0, { from, to }).toRect();
            return QPoint(block.left() + 3, block.center().y());
        };
        const QPoint oldBlock = fill(540, 1020);
        const QPoint newBlock = fill(1200, 1260);
        grid.grab(); // the blocks already there are seen with no entry

        model.begin({ layout.columnLeft(0) + 20, layout.y(1200) + 2 }, layout);
        model.finish();
        const QColor accent = BrandTokens::accent();
        const QImage first = grid.grab().toImage();
        EXPECT_TRUE(test::sameColor(first.pixelColor(oldBlock), accent, 40));
        if (reduce) {
            EXPECT_TRUE(test::sameColor(first.pixelColor(newBlock), accent, 40));
        } else {
            EXPECT_TRUE(
                test::sameColor(first.pixelColor(newBlock), BrandTokens::sunk(Appearance::shared().colorScheme()), 3));
            t += 2;
            EXPECT_TRUE(test::sameColor(grid.grab().toImage().pixelColor(newBlock), accent, 40));
        }
    }
    Appearance::shared().overrideReduceMotion(false);
}

// While a block is dragged it alone may look selected: the ring of the block
// selected before leaves it until the drop, and comes back if the drag is
// given up.
TEST(WeekGridSelection, ADraggedBlockIsTheOnlyOneThatLooksSelected)
{
    Appearance::shared().overrideReduceMotion(true);
    ServiceRig rig(rigOptions());
    WeekEditorModel model(*rig.config, *rig.blocking, nullptr, rig.time);
    WeekGridWidget grid(model);
    grid.resize(560, grid.sizeHint().height());
    const GridLayout layout = grid.gridLayout();
    // 3 pt out of Wednesday's left edge, half-way down: its ring's stroke.
    const QRect wednesday = grid.blockRect(3, { 540, 1020 }).toRect(); // columns from Sunday
    const QPoint ring(wednesday.left() - 3, wednesday.center().y());
    const QColor ringColor = WeekBlockPainter::focusRing(Appearance::shared().colorScheme());
    const auto ringed = [&] { return test::sameColor(grid.grab().toImage().pixelColor(ring), ringColor, 40); };
    EXPECT_FALSE(ringed());
    model.setSelection(BlockRef { 3, 540 });
    EXPECT_TRUE(ringed());

    // Monday's block taken by its body towards Sunday.
    model.begin({ layout.columnLeft(1) + 30, layout.y(720) }, layout);
    model.update({ layout.columnLeft(0) + 30, layout.y(780) }, layout);
    EXPECT_FALSE(ringed()) << "Wednesday still looks selected while Monday's block is dragged";
    EXPECT_EQ(model.selection(), (BlockRef { 3, 540 }));
    model.cancelDrag(); // Escape, before the button is let go
    EXPECT_TRUE(ringed());
    model.finish();
    EXPECT_TRUE(ringed());

    // Dragging the selected block itself keeps its selection.
    model.begin({ layout.columnLeft(3) + 30, layout.y(720) }, layout);
    EXPECT_EQ(model.shownSelection(), (BlockRef { 3, 540 }));
    model.cancelDrag();
    model.finish();
    Appearance::shared().overrideReduceMotion(false);
}

// Assistive technology sees each block as a button named by its day and
// hours; pressing it selects the block.
TEST(WeekGridAccessibility, BlocksAreNamedButtonsThatSelect)
{
    ServiceRig rig(rigOptions());
    WeekEditorModel model(*rig.config, *rig.blocking, nullptr, rig.time);
    WeekGridWidget grid(model);
    grid.resize(560, grid.sizeHint().height());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), u"Semana de horários"_s);
    ASSERT_EQ(iface->childCount(), 7);
    QAccessibleInterface* monday = iface->child(1);
    ASSERT_NE(monday, nullptr);
    EXPECT_EQ(monday->role(), QAccessible::Button);
    EXPECT_EQ(monday->text(QAccessible::Name), u"Seg 9h–17h"_s);
    EXPECT_EQ(iface->indexOfChild(monday), 1);
    // Shown only while the grid is on screen.
    EXPECT_TRUE(monday->state().invisible);
    grid.show();
    EXPECT_FALSE(monday->state().invisible);
    grid.hide();
    EXPECT_TRUE(monday->state().invisible);
    ASSERT_NE(monday->actionInterface(), nullptr);
    monday->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.selection(), (BlockRef { 1, 540 }));
    EXPECT_TRUE(monday->state().selected);

    // A deleted block's interface goes away with it.
    ASSERT_TRUE(model.deleteSelection());
    EXPECT_FALSE(monday->isValid());
    EXPECT_EQ(iface->childCount(), 6);
    EXPECT_EQ(iface->child(1)->text(QAccessible::Name), u"Ter 9h–17h"_s);
}

// A week grid on screen with the keyboard focus, as a screen reader meets it.
class WeekGridKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(560, grid.sizeHint().height());
        grid.show();
        grid.activateWindow();
        grid.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return grid.hasFocus(); }));
        iface = QAccessible::queryAccessibleInterface(&grid);
        ASSERT_NE(iface, nullptr);
    }

    ServiceRig rig { rigOptions() };
    WeekEditorModel model { *rig.config, *rig.blocking, nullptr, rig.time };
    WeekGridWidget grid { model };
    QAccessibleInterface* iface = nullptr;
};

// The editor is whole without a pointer: the keyboard walks the blocks and
// the hours, selects a block and makes one where there is none.
TEST_F(WeekGridKeyboard, ArrowsWalkBlocksAndHoursAndReturnMakesABlock)
{
    const auto focusedName = [&] {
        QAccessibleInterface* focused = iface->focusChild();
        return focused ? focused->text(QAccessible::Name) : QString();
    };

    // The focus lands on the first block; every block can take it.
    EXPECT_EQ(focusedName(), u"Dom 9h–17h"_s);
    EXPECT_TRUE(iface->child(3)->state().focusable);
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(focusedName(), u"Seg 9h–17h"_s);
    QTest::keyClick(&grid, Qt::Key_Left);
    QTest::keyClick(&grid, Qt::Key_Left);
    EXPECT_EQ(focusedName(), u"Sáb 9h–17h"_s) << "the week wraps";
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Right);

    // Down past the block's end: an empty hour, where Return makes a block.
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(&grid, Qt::Key_Down);
    }
    EXPECT_EQ(grid.keyPlace(), (WeekGridWidget::KeyPlace { 1, 18 * 60 }));
    EXPECT_EQ(focusedName(), u"Seg 18h–19h, vazio"_s) << "an empty hour is read too";
    EXPECT_EQ(iface->childCount(), 8);
    EXPECT_EQ(iface->indexOfChild(iface->focusChild()), 7);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(focusedName(), u"Seg 17h–18h, vazio"_s);
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(model.week()[1], (QList<MinuteRange> { { 540, 1020 }, { 1080, 1140 } }));
    EXPECT_EQ(model.selection(), (BlockRef { 1, 1080 }));
    EXPECT_EQ(focusedName(), u"Seg 18h–19h"_s);

    // Selected, the arrows move the block (as before); Escape returns to walking.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(model.week()[1].last(), (MinuteRange { 1110, 1170 }));
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_FALSE(model.selection());
    QTest::keyClick(&grid, Qt::Key_Up);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(focusedName(), u"Seg 9h–17h"_s);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(model.selection(), (BlockRef { 1, 540 }));
}

// What a screen reader is told while the keyboard walks the grid: each
// place is the grid's focused child, a block or the empty hour there, and
// the empty hour's press makes the block that Return makes.
TEST_F(WeekGridKeyboard, EmptyHoursAreReadToo)
{
    QStringList heard;
    const auto listen = [&] {
        QAccessibleInterface* focused = iface->focusChild();
        heard << (focused ? focused->text(QAccessible::Name) : QString());
        EXPECT_TRUE(!focused || (focused->state().focused && focused->state().focusable));
        EXPECT_TRUE(!focused || iface->indexOfChild(focused) >= 0);
    };
    listen();
    for (const auto key : { Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up }) {
        QTest::keyClick(&grid, key);
        listen();
    }
    EXPECT_EQ(heard,
        (QStringList {
            u"Dom 9h–17h"_s, u"Dom 8h–9h, vazio"_s, u"Seg 8h–9h, vazio"_s, u"Seg 9h–17h"_s, u"Seg 8h–9h, vazio"_s }));

    QAccessibleInterface* empty = iface->focusChild();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->role(), QAccessible::Button);
    EXPECT_EQ(empty->text(QAccessible::Description), u"Hora sem bloco. Enter cria um bloco de uma hora."_s);
    ASSERT_NE(empty->actionInterface(), nullptr);
    empty->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.week()[1], (QList<MinuteRange> { { 480, 1020 } })) << "joined to the block below";
    EXPECT_FALSE(empty->isValid());
    EXPECT_EQ(iface->childCount(), 7);

    // Without the focus no empty hour is offered.
    grid.clearFocus();
    EXPECT_EQ(iface->focusChild(), nullptr);
}

// A settings file kept aside (or one that cannot be read) is said across the
// top of the content, not in the sidebar: the sentence, the path whole on
// its line, and "Abrir pasta" opening the folder that holds the file.
TEST(SettingsFileNotice, SpansTheContentWithThePathWholeAndOpensItsFolder)
{
    SettingsView view { SettingsPages {} };
    view.show();
    EXPECT_FALSE(view.notice()->isVisible());
    const QString path = u"/home/ana/.local/share/Kestravin/config.json.corrupt-20261211T120000Z"_s;
    view.setNotice(ConfigurationManager::keptAsideNotice(path));
    QApplication::processEvents();
    TechnicalNotice* notice = view.notice();
    ASSERT_TRUE(notice->isVisible());
    const QRect placed(notice->mapTo(&view, QPoint(0, 0)), notice->size());
    EXPECT_GE(placed.left(), view.sidebar()->width()) << "beside the sidebar, not in it";
    EXPECT_GE(placed.width(), 500);
    EXPECT_LT(placed.top(), 60) << "at the top of the content";
    EXPECT_EQ(notice->detail(), path);
    EXPECT_EQ(notice->detailLabel()->linesFor(notice->detailLabel()->width()), QStringList { path });

    QStringList opened;
    notice->setFolderOpener([&](const QString& folder) { opened << folder; });
    ASSERT_TRUE(notice->openButton()->isVisible());
    EXPECT_EQ(notice->openButton()->text(), u"Abrir pasta"_s);
    notice->openButton()->click();
    EXPECT_EQ(opened, QStringList { u"/home/ana/.local/share/Kestravin"_s });

    view.setNotice(QString());
    EXPECT_FALSE(notice->isVisible());
}

class SettingsWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        rig = new ServiceRig(rigOptions());
        ASSERT_TRUE(rig->waitForInstalledDaemon());
        schedule = &rig->startScheduleManager();
        SettingsPages pages = SettingsPages::standard();
        pages.schedule = [] { return new WeekScheduleEditor(servicesOf(*rig, schedule), false); };
        pages.helper = [] { return new HelperPermissionPage(*rig->installer, rig->blocking.get()); };
        SettingsWindowController::shared().setPages(pages);
    }
    static void TearDownTestSuite()
    {
        delete SettingsWindowController::shared().window();
        delete rig;
        rig = nullptr;
    }

    static inline ServiceRig* rig = nullptr;
    static inline ScheduleManager* schedule = nullptr;
};

TEST_F(SettingsWindowTest, OneFixedWindowWithTheSidebarInItsOrder)
{
    auto& controller = SettingsWindowController::shared();
    EXPECT_EQ(controller.window(), nullptr);
    QElapsedTimer opening;
    opening.start();
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    window->grab(); // the first frame
    RecordProperty("firstShowMs", int(opening.elapsed()));
    ASSERT_NE(window, nullptr);
    const QPoint placed = window->pos();
    controller.show();
    EXPECT_EQ(controller.window(), window);

    EXPECT_EQ(window->windowTitle(), u"Kestravin · Ajustes"_s);
    EXPECT_EQ(window->size(), QSize(820, 640));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Closing only hides; the same window comes back where it was.
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), placed);

    QStringList labels;
    for (const SettingsSidebarItem* item : controller.view()->sidebar()->items()) {
        labels << item->text();
        EXPECT_EQ(item->accessibleName(), item->text());
    }
    EXPECT_EQ(labels,
        (QStringList { u"Sites"_s, u"Apps"_s, u"Horários"_s, u"Folgas"_s, u"Conta"_s, u"Permissões"_s, u"Sobre"_s }));
    QStringList titles;
    for (SettingsTab tab : { SettingsTab::sites, SettingsTab::apps, SettingsTab::schedule, SettingsTab::missions,
             SettingsTab::helper, SettingsTab::about, SettingsTab::ai }) {
        titles << settingsTabTitle(tab);
    }
    EXPECT_EQ(titles,
        (QStringList { u"Sites bloqueados"_s, u"Apps bloqueados"_s, u"Horários"_s, u"Folgas"_s, u"Permissões"_s,
            u"Sobre"_s, u"IA"_s }));
}

// The daemon answers but refuses this person: the page says what to do instead
// of "installed and active" or an install that would change nothing.
TEST_F(SettingsWindowTest, ThePermissionPageTellsARefusedPersonWhatToDo)
{
    HelperPermissionPage page(*rig->installer, rig->blocking.get());
    rig->daemon->setRefusal(u"polkit does not admit user 1000"_s);
    rig->connection->activateBlocking({ u"a.com"_s }, [](bool, QString) {});
    ASSERT_TRUE(waitUntil([&] { return page.statusText() == u"Ajudante sem permissão para esta conta"_s; }));
    for (const QAbstractButton* button : page.findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->isVisibleTo(&page) && button->text() == u"Instalar o ajudante"_s);

    rig->daemon->setRefusal({});
    rig->connection->deactivateBlocking([](bool, QString) {});
    EXPECT_TRUE(waitUntil([&] { return page.statusText() == u"Ajudante instalado e ativo"_s; }));
}

TEST_F(SettingsWindowTest, NavigationAndTheSidebarChoosePages)
{
    auto& controller = SettingsWindowController::shared();
    controller.show();
    SettingsView* view = controller.view();

    SettingsNavigation::shared().setTab(SettingsTab::ai);
    EXPECT_EQ(view->selectedTab(), SettingsTab::ai);
    EXPECT_NE(qobject_cast<OrlaAccountView*>(view->currentPage()), nullptr);
    EXPECT_EQ(SettingsNavigation::shared().tab(), std::nullopt); // taken, so it can be asked again

    // The highlight glides to the picked entry and the page follows.
    SettingsSidebarItem* helper = view->sidebar()->items().at(5);
    QTest::mouseClick(helper, Qt::LeftButton);
    EXPECT_EQ(view->selectedTab(), SettingsTab::helper);
    EXPECT_TRUE(helper->isChecked());
    EXPECT_TRUE(waitUntil([&] { return view->sidebar()->highlight().top() == helper->geometry().top(); }));
    auto* page = qobject_cast<HelperPermissionPage*>(view->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->statusText(), u"Ajudante instalado e ativo"_s);

    // Arrows move the page with the focus, also from an entry that is not
    // the selected one.
    SettingsSidebarItem* sites = view->sidebar()->items().at(0);
    controller.window()->activateWindow();
    sites->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return sites->hasFocus(); }));
    ASSERT_FALSE(sites->isChecked());
    QTest::keyClick(sites, Qt::Key_Down);
    EXPECT_EQ(view->selectedTab(), SettingsTab::apps);
    EXPECT_TRUE(view->sidebar()->items().at(1)->hasFocus());
    QTest::keyClick(view->sidebar()->items().at(1), Qt::Key_Up);
    EXPECT_EQ(view->selectedTab(), SettingsTab::sites);

    SettingsNavigation::shared().setTab(SettingsTab::about);
    EXPECT_EQ(view->selectedTab(), SettingsTab::about);
    auto* about = qobject_cast<AboutPage*>(view->currentPage());
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->phaseText().isEmpty());

    // The folgas page is built when its tab is first shown, not with the
    // window, and takes the page asked for meanwhile.
    auto* folgas = qobject_cast<DeferredPage*>(view->page(SettingsTab::missions));
    ASSERT_NE(folgas, nullptr);
    EXPECT_EQ(folgas->content(), nullptr);
    EXPECT_EQ(view->findChild<FolgasView*>(), nullptr);
    SettingsNavigation::shared().setFolgaPage(FolgaPage::goals);
    SettingsNavigation::shared().setTab(SettingsTab::missions);
    auto* built = qobject_cast<FolgasView*>(folgas->content());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->page(), FolgaPage::goals);
    EXPECT_FALSE(SettingsNavigation::shared().folgaPage());
    SettingsNavigation::shared().setTab(SettingsTab::sites);
    SettingsNavigation::shared().setTab(SettingsTab::missions);
    EXPECT_EQ(folgas->content(), built) << "built once";
    EXPECT_EQ(built->page(), FolgaPage::statement) << "each showing starts on the statement";
}

TEST_F(SettingsWindowTest, ADragOnTheGridIsSavedAndHandedToTheDaemon)
{
    auto& controller = SettingsWindowController::shared();
    controller.show();
    SettingsNavigation::shared().setTab(SettingsTab::schedule);
    auto* editor = qobject_cast<WeekScheduleEditor*>(controller.view()->currentPage());
    ASSERT_NE(editor, nullptr);
    WeekGridWidget& grid = editor->grid();
    ASSERT_TRUE(waitUntil([&] { return grid.width() > 400 && grid.isVisible(); }));

    // Let the start-up hand-over pass, then count from here.
    rig->time.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return rig->daemon->count(u"updateSchedule"_s) >= 1; }));
    const int handed = rig->daemon->count(u"updateSchedule"_s);

    // Draw Tuesday 18:00 to 20:00 with the mouse.
    const GridLayout layout = grid.gridLayout();
    auto point = [&](int column, int minute) {
        return grid
            .fromGrid({ layout.columnLeft(column) + layout.columnWidth / 2, layout.y(minute) + layout.hourHeight / 4 })
            .toPoint();
    };
    QTest::mousePress(&grid, Qt::LeftButton, {}, point(2, 18 * 60));
    QTest::mouseMove(&grid, point(2, 19 * 60));
    QTest::mouseMove(&grid, point(2, 19 * 60 + 30));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, point(2, 19 * 60 + 30));

    const QList<MinuteRange> expected { { 540, 1020 }, { 1080, 1200 } };
    EXPECT_EQ(WeekSchedule::days(savedConfiguration(*rig).schedule)[2], expected);
    EXPECT_EQ(editor->statusText(), u"Salvo"_s);
    EXPECT_EQ(editor->model().selection(), (BlockRef { 2, 1080 }));

    // The schedule manager hands the new week over a second later.
    rig->time.advance(999ms);
    kestravin::test::spin(30);
    EXPECT_EQ(rig->daemon->count(u"updateSchedule"_s), handed);
    rig->time.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return rig->daemon->count(u"updateSchedule"_s) == handed + 1; }));

    // Escape lets go of the selection; Delete then does nothing.
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(editor->model().selection(), std::nullopt);
}
