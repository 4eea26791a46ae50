#include "SettingsPages.h"

#include "WeekScheduleEditor.h"
#include "app/models/AdministratorOutcome.h"
#include "app/models/MenuBarModel.h"
#include "app/platform/DesktopSupport.h"
#include "app/services/core/BlockingService.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/views/account/AccountWidgets.h"
#include "app/views/account/FolgasView.h"
#include "app/views/account/OrlaAccountView.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/pickers/BlockedAppsView.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/shared/DesktopLimitsText.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

QLabel* label(const QString& text, int size, QFont::Weight weight, QWidget* parent, bool muted = false)
{
    auto* l = plainLabel(text, parent);
    l->setFont(BrandFonts::font(size, weight));
    l->setWordWrap(true);
    if (muted) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, BrandPalette::current().mutedInk);
        l->setPalette(palette);
    }
    return l;
}

QVBoxLayout* pageColumn(QWidget* page, const QString& title, const QString& subtitle)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The same title as the other pages of the window (Sites, Apps, Conta).
    column->addWidget(label(title, 24, QFont::DemiBold, page));
    column->addWidget(label(subtitle, 12, QFont::Normal, page, true));
    column->addSpacing(8);
    return column;
}

// A row of two page actions, named by their labels, closing the page's column.
std::pair<BrandButton*, BrandButton*> actionRow(
    QWidget* page, QVBoxLayout* column, const QString& secondary, const QString& primary, bool primaryFirst)
{
    auto* buttons = new QHBoxLayout;
    auto* first = new BrandButton(primaryFirst ? primary : secondary, primaryFirst, page);
    auto* second = new BrandButton(primaryFirst ? secondary : primary, !primaryFirst, page);
    for (BrandButton* button : { first, second }) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();
    return { first, second };
}

} // namespace

NoUpdater::NoUpdater(QString version, QObject* parent) : NoUpdater(std::move(version), runningBuild(), parent)
{
}

NoUpdater::NoUpdater(QString version, Build build, QObject* parent)
    : SettingsUpdater(parent), m_version(std::move(version)), m_build(build)
{
}

NoUpdater::Build NoUpdater::runningBuild()
{
    // The portable bundle carries its marker beside the program.
    const QString folder = QCoreApplication::applicationDirPath();
    if (!folder.isEmpty() && QFileInfo(folder + u"/bundle.ini"_s).isFile()) {
        return Build::bundle;
    }
    // The Debian package puts the program in /usr/bin; a build tree or a
    // hand install under /usr/local is nobody's package.
    return folder.startsWith(u"/usr/"_s) && !folder.startsWith(u"/usr/local/"_s) ? Build::package : Build::development;
}

QString NoUpdater::message() const
{
    switch (m_build) {
    case Build::package:
        return u"As atualizações chegam pelo gerenciador de pacotes do sistema."_s;
    case Build::bundle:
        return u"Esta cópia não procura atualizações. A versão nova fica em kestravin.com."_s;
    case Build::development:
        return u"Compilada a partir do código-fonte: não se atualiza sozinha."_s;
    }
    return {};
}

const SettingsPageMaker& SettingsPages::maker(SettingsTab tab) const
{
    switch (tab) {
    case SettingsTab::sites:
        return sites;
    case SettingsTab::apps:
        return apps;
    case SettingsTab::schedule:
        return schedule;
    case SettingsTab::missions:
        return missions;
    case SettingsTab::helper:
        return helper;
    case SettingsTab::about:
        return about;
    case SettingsTab::ai:
        return ai;
    }
    return sites;
}

QWidget* SettingsPages::placeholder(const QString& title, const QString& body)
{
    auto* page = new QWidget;
    page->setAccessibleName(title);
    auto* column = pageColumn(page, title, body);
    column->addStretch();
    return page;
}

SettingsPages SettingsPages::standard()
{
    SettingsPages pages;
    pages.sites = [] { return new BlockedSitesView; };
    pages.apps = [] { return new BlockedAppsView; };
    pages.schedule = [] { return new WeekScheduleEditor(WeekScheduleEditor::Services::shared(), false); };
    pages.missions = [] { return new DeferredPage(u"Folgas"_s, [] { return new FolgasView; }); };
    pages.helper = [] {
        return new HelperPermissionPage(
            HelperInstaller::shared(), &BlockingService::shared(), nullptr, ShellDoorSection::Services::shared());
    };
    pages.about = [] {
        auto* page = new AboutPage(*new NoUpdater(QCoreApplication::applicationVersion()));
        return page;
    };
    pages.ai = [] { return new OrlaAccountView; };
    return pages;
}

// ---- DeferredPage ----

DeferredPage::DeferredPage(const QString& title, SettingsPageMaker make, QWidget* parent)
    : QWidget(parent), m_make(std::move(make))
{
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void DeferredPage::showEvent(QShowEvent* event)
{
    if (!m_content && m_make) {
        m_content = m_make();
        layout()->addWidget(m_content);
        // Shown with the page, not a turn of the loop later: a page that
        // follows its own showings sees this first one.
        m_content->show();
    }
    QWidget::showEvent(event);
}

// ---- HelperPermissionPage ----

const QString HelperPermissionPage::removalEndsFocusText = AdministratorPrompt::removalEndsFocusText();
const QString HelperPermissionPage::sessionEndsFocusText
    = u"A senha de administrador protege a instalação do ajudante, não o foco: nesta sessão, o foco também pode ser "
      u"encerrado sem ela."_s;

HelperPermissionPage::HelperPermissionPage(
    HelperInstaller& installer, const BlockingService* blocking, QWidget* parent, ShellDoorSection::Services doors)
    : QWidget(parent), m_installer(installer), m_blocking(blocking)
{
    setAccessibleName(u"Permissões"_s);
    auto* column = pageColumn(this, u"Permissões"_s,
        u"Para bloquear sites em todos os navegadores, o Kestravin usa um pequeno ajudante do sistema. "
        u"Instalar pede a senha de administrador uma única vez."_s);
    m_status = label({}, 14, QFont::DemiBold, this);
    // The text is what is read; what the line is about goes to the description.
    m_status->setAccessibleDescription(u"Estado do ajudante"_s);
    m_detail = label({}, 12, QFont::Normal, this, true);
    // A failed install or removal: one sentence in the person's words, with
    // the command to run where one helps.
    m_error = new TechnicalNotice(this);
    m_error->setObjectName(u"administratorFailure"_s);
    m_error->setAccessibleDescription(u"Erro"_s);
    column->addWidget(m_status);
    column->addWidget(m_detail);
    column->addWidget(m_error);
    // Said on the page, before the password: with the package, the system's
    // dialog shows only the removal's fixed message.
    m_removalNote = label(removalEndsFocusText + u' ' + sessionEndsFocusText, 12, QFont::Medium, this, true);
    m_removalNote->setAccessibleDescription(u"Aviso"_s);
    column->addWidget(m_removalNote);

    std::tie(m_install, m_uninstall)
        = actionRow(this, column, AdministratorOutcome::removeLabel, AdministratorOutcome::installLabel, true);
    // What the desktop itself keeps the app blocker from doing; on GNOME and
    // Plasma under Wayland, Kestravin's door into the shell says it, with what
    // to do.
    const QString limits = DesktopLimitsText::of(DesktopSupport::current());
    m_desktopTitle = label(u"Apps bloqueados nesta área de trabalho"_s, 14, QFont::DemiBold, this);
    m_desktopLimits = label(limits, 12, QFont::Normal, this, true);
    m_desktopLimits->setAccessibleDescription(u"Limites da área de trabalho"_s);
    column->addSpacing(12);
    column->addWidget(m_desktopTitle);
    column->addWidget(m_desktopLimits);
    if (doors.status) {
        m_doors = new ShellDoorSection(std::move(doors), this);
        column->addWidget(m_doors);
    }
    const bool door = m_doors && !m_doors->isHidden();
    m_desktopTitle->setVisible(!limits.isEmpty() || door);
    m_desktopLimits->setVisible(!limits.isEmpty() && !door);

    connect(m_install, &QAbstractButton::clicked, this, [this] { run(true); });
    connect(m_uninstall, &QAbstractButton::clicked, this, [this] { run(false); });
    for (auto signal : { &HelperInstaller::isHelperInstalledChanged, &HelperInstaller::isInstallingChanged,
             &HelperInstaller::isRemovingChanged, &HelperInstaller::awaitingApprovalChanged,
             &HelperInstaller::installationErrorChanged, &HelperInstaller::administratorFailureChanged,
             &HelperInstaller::callerRefusedChanged, &HelperInstaller::daemonSetupChanged }) {
        connect(&m_installer, signal, this, &HelperPermissionPage::refresh);
    }
    if (m_blocking) {
        connect(m_blocking, &BlockingService::isBlockingChanged, this, &HelperPermissionPage::refresh);
    }
    refresh();
}

bool HelperPermissionPage::busy() const
{
    return m_installer.isInstalling() || m_installer.isRemoving() || m_installer.awaitingApproval();
}

void HelperPermissionPage::run(bool install)
{
    // The buttons are off while a step runs; a press queued before that asks
    // for nothing either.
    if (busy()) {
        return;
    }
    // The outcome, failed or not, is the installer's state, which the page
    // follows.
    auto done = [](bool, const QString&) {};
    if (install) {
        m_installer.installHelper(std::move(done));
    } else {
        m_installer.uninstallHelper(std::move(done), endsFocus());
    }
}

bool HelperPermissionPage::endsFocus() const
{
    return m_installer.isHelperInstalled() && m_blocking && m_blocking->isBlocking();
}

QString HelperPermissionPage::statusText() const
{
    return m_status->text();
}

QString HelperPermissionPage::detailText() const
{
    return m_detail->isVisibleTo(this) ? m_detail->text() : QString();
}

QString HelperPermissionPage::desktopLimitsText() const
{
    return m_desktopLimits->isVisibleTo(this) ? m_desktopLimits->text() : QString();
}

QString HelperPermissionPage::errorText() const
{
    return m_error->isVisibleTo(this) ? m_error->message() : QString();
}

QString HelperPermissionPage::errorCommand() const
{
    return m_error->isVisibleTo(this) ? m_error->detail() : QString();
}

QString HelperPermissionPage::removalNoteText() const
{
    return m_removalNote->isVisibleTo(this) ? m_removalNote->text() : QString();
}

void HelperPermissionPage::refresh()
{
    const auto& failure = m_installer.administratorFailure();
    QString status;
    QString detail;
    if (m_installer.awaitingApproval()) {
        status = u"Aguardando sua aprovação"_s;
        detail = u"Confirme na janela de autenticação do sistema para ativar o ajudante."_s;
    } else if (m_installer.isInstalling()) {
        status = u"Instalando…"_s;
    } else if (m_installer.isRemoving()) {
        status = u"Removendo o ajudante…"_s;
    } else if (m_installer.callerRefused()) {
        // Installing again would not help: the daemon runs and says no.
        status = u"Ajudante sem permissão para esta conta"_s;
        detail = daemonRefusesCallerText;
    } else if (m_installer.isHelperInstalled()) {
        status = u"Ajudante instalado e ativo"_s;
        detail = u"Os sites da sua lista são bloqueados em todos os navegadores durante o foco."_s;
    } else if (!failure && !m_installer.installationError().isEmpty()
        && !HelperInstaller::wasCancelled(m_installer.installationError())) {
        // The daemon does not answer; a failed install says so below instead.
        // Said as the popover says it, by how the daemon is set up; the
        // connection's own words went to the log.
        status = u"Ajudante com problema"_s;
        switch (m_installer.daemonSetup()) {
        case DaemonSetup::system:
            detail = MenuBarModel::systemDaemonSilentText;
            break;
        case DaemonSetup::privateBus:
            detail = MenuBarModel::privateDaemonSilentText;
            break;
        case DaemonSetup::none:
            detail = m_installer.installationError();
            break;
        }
    } else {
        status = u"Ajudante não instalado"_s;
        detail = u"Sem ele, os sites não são bloqueados."_s;
    }
    m_status->setText(status);
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    const bool failed = failure && !busy();
    if (failed) {
        const QString command = AdministratorOutcome::command(failure->kind, failure->verb);
        m_error->setNotice(
            AdministratorOutcome::sentence(failure->kind, failure->verb), command, TechnicalNotice::Detail::Command);
    }
    m_error->setVisible(failed);
    m_install->setVisible(!m_installer.isHelperInstalled());
    m_install->setEnabled(!busy());
    m_uninstall->setVisible(m_installer.isHelperInstalled());
    m_uninstall->setEnabled(!busy());
    // The daemon's removal lifts the block it holds there and then: a focus
    // does not run to its end. Nor does the password hold it: the daemon
    // lifts a block for this session without one.
    const bool endsFocus = this->endsFocus();
    m_removalNote->setVisible(endsFocus);
    m_uninstall->setAccessibleDescription(endsFocus ? m_removalNote->text() : QString());
}

// ---- AboutPage ----

const QString AboutPage::reviewWelcomeLabel = u"Rever as boas-vindas"_s;
const QString AboutPage::projectUrl = u"https://kestravin.com"_s;

std::function<void()>& AboutPage::reviewWelcomeHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(const QUrl&)>& AboutPage::openUrlHook()
{
    static std::function<void(const QUrl&)> hook = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return hook;
}

QString AboutPage::copyrightText()
{
    return u"© 2026 Kestravin. Todos os direitos reservados."_s;
}

const QString AboutPage::creditsLabel = u"Créditos e licenças"_s;

QString AboutPage::creditsText()
{
    return u"Feito com Qt %1, sob a licença LGPLv3, e com um protocolo do wlroots, © 2018 Ilia Bozhinov."_s.arg(
        QString::fromLatin1(qVersion()));
}

AboutPage::AboutPage(SettingsUpdater& updater, QWidget* parent) : QWidget(parent), m_updater(updater)
{
    if (!updater.parent()) {
        updater.setParent(this);
    }
    setAccessibleName(u"Sobre"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The program first: its mark, its name and the version that runs.
    auto* identity = new QHBoxLayout;
    identity->setSpacing(14);
    identity->addWidget(new Firefly(44, this), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(label(u"Kestravin"_s, 24, QFont::DemiBold, this));
    m_version = label({}, 13, QFont::Medium, this);
    // The text is what is read; what the line is about goes to the description.
    m_version->setAccessibleDescription(u"Versão"_s);
    names->addWidget(m_version);
    identity->addLayout(names, 1);
    column->addLayout(identity);
    column->addSpacing(8);

    // How this build is updated.
    m_phase = label({}, 12, QFont::Normal, this, true);
    m_phase->setAccessibleDescription(u"Atualizações"_s);
    column->addWidget(m_phase);
    std::tie(m_check, m_install) = actionRow(this, column, u"Procurar atualizações"_s, u"Instalar agora"_s, false);
    connect(m_check, &QAbstractButton::clicked, &m_updater, &SettingsUpdater::checkNow);
    connect(m_install, &QAbstractButton::clicked, &m_updater, &SettingsUpdater::installNow);

    // The project's site, then who made it and with what.
    m_site = new BrandButton(u"kestravin.com"_s, false, this);
    m_site->setSymbol(u"arrow.up.right"_s, BrandIconMotion::None);
    m_site->setAccessibleName(u"Abrir o site kestravin.com"_s);
    auto* site = new QHBoxLayout;
    site->addWidget(m_site);
    site->addStretch();
    auto* copyright = label(copyrightText(), 12, QFont::Normal, this, true);
    copyright->setAccessibleDescription(u"Direitos autorais"_s);
    // The toolkit and the code this build carries, with their licences: owed
    // to whoever asks, and of no use to whoever does not, so behind a link.
    m_creditsToggle = new DisclosureLink(creditsLabel, 12, this);
    m_credits = label(creditsText(), 11, QFont::Normal, this, true);
    m_credits->setAccessibleDescription(u"Créditos"_s);
    m_credits->hide();
    connect(m_creditsToggle, &QAbstractButton::clicked, this, [this] {
        m_creditsToggle->setOpen(!m_creditsToggle->isOpen());
        m_credits->setVisible(m_creditsToggle->isOpen());
    });
    // Above the stretch that closes the column.
    column->insertSpacing(column->count() - 1, 14);
    column->insertLayout(column->count() - 1, site);
    column->insertWidget(column->count() - 1, copyright);
    column->insertWidget(column->count() - 1, m_creditsToggle, 0, Qt::AlignLeft);
    column->insertWidget(column->count() - 1, m_credits);
    connect(m_site, &QAbstractButton::clicked, this, [] {
        if (openUrlHook())
            openUrlHook()(QUrl(projectUrl));
    });

    // Last, the way back to the first run.
    m_reviewWelcome = new BrandButton(reviewWelcomeLabel, false, this);
    m_reviewWelcome->setAccessibleName(reviewWelcomeLabel);
    auto* review = new QHBoxLayout;
    review->addWidget(m_reviewWelcome);
    review->addStretch();
    column->insertSpacing(column->count() - 1, 14);
    column->insertLayout(column->count() - 1, review);
    connect(m_reviewWelcome, &QAbstractButton::clicked, this, [] {
        if (reviewWelcomeHook())
            reviewWelcomeHook()();
    });
    connect(&m_updater, &SettingsUpdater::changed, this, &AboutPage::refresh);
    refresh();
}

QString AboutPage::phaseText() const
{
    return m_phase->text();
}

QString AboutPage::phaseText(const SettingsUpdater& updater)
{
    using Phase = SettingsUpdater::Phase;
    switch (updater.phase()) {
    case Phase::unavailable:
    case Phase::failed:
        return updater.message();
    case Phase::idle:
        return {};
    case Phase::checking:
        return u"Procurando atualizações…"_s;
    case Phase::upToDate:
        return u"Você está com a versão mais recente."_s;
    case Phase::available:
        return u"Versão %1 disponível."_s.arg(updater.availableVersion());
    case Phase::downloading:
        return u"Baixando a atualização…"_s;
    case Phase::readyToInstall:
        return u"Atualização pronta. O Kestravin reinicia ao instalar."_s;
    }
    return {};
}

void AboutPage::refresh()
{
    using Phase = SettingsUpdater::Phase;
    const QString version = m_updater.version();
    m_version->setText(version.isEmpty() ? u"Versão de desenvolvimento"_s : u"Versão %1"_s.arg(version));
    m_phase->setText(phaseText(m_updater));
    m_phase->setVisible(!m_phase->text().isEmpty());
    const Phase phase = m_updater.phase();
    // Without an updater there is nothing to look for: no button that leads nowhere.
    m_check->setVisible(phase != Phase::unavailable);
    m_check->setEnabled(phase != Phase::checking && phase != Phase::downloading);
    m_install->setVisible(phase == Phase::available || phase == Phase::readyToInstall);
}

} // namespace kestravin
