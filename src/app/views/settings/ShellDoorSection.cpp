#include "ShellDoorSection.h"

#include "app/platform/linux/DesktopSession.h"
#include "app/platform/linux/kde/KWinScriptClient.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/PlainLabel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

const QString notHiddenText = u"só os apps X11 (XWayland) e os que publicam acessibilidade são vistos e cobertos "
                              u"pelo painel; os apps nativos do Wayland não podem ser escondidos."_s;

// The folder with both forms of the extension when running from the portable
// bundle (bundle.ini beside the executable); empty otherwise.
QString bundledExtensionRoot()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return QFileInfo::exists(dir + u"/bundle.ini"_s) ? dir + u"/gnome-shell-extension"_s : QString();
}

} // namespace

QString ShellDoorStatus::sentence() const
{
    switch (door) {
    case Door::none:
        return {};
    case Door::kwinScript:
        if (scriptRunning) {
            return u"%1: o Kestravin acompanha as janelas por um script do KWin. Os apps bloqueados são minimizados "
                   u"e cobertos pelo painel."_s.arg(desktop);
        }
        return u"%1: o KWin não aceitou o script do Kestravin, e "_s.arg(desktop) + notHiddenText
            + u" Verifique se os scripts do KWin estão permitidos e abra o Kestravin de novo."_s;
    case Door::gnomeExtension:
        break;
    }
    switch (extension) {
    case GnomeShellExtension::State::Running:
        return u"%1: a extensão do Kestravin está ativa. Os apps bloqueados são minimizados e cobertos pelo "
               u"painel."_s.arg(desktop);
    case GnomeShellExtension::State::EnabledForNextLogin:
        return u"%1: a extensão do Kestravin está ativada e passa a funcionar no próximo login (o GNOME só carrega "
               u"extensões ao entrar na sessão). Até lá, "_s.arg(desktop)
            + notHiddenText;
    case GnomeShellExtension::State::Failed:
        return u"%1: o GNOME não conseguiu carregar a extensão do Kestravin%2, e "_s.arg(
                   desktop, error.isEmpty() ? QString() : u" ("_s + error + u')')
            + notHiddenText + u" Atualize o Kestravin ou o GNOME."_s;
    case GnomeShellExtension::State::Disabled:
    case GnomeShellExtension::State::NotInstalled:
        break;
    }
    return u"%1: sem a extensão do Kestravin, "_s.arg(desktop) + notHiddenText
        + u" Ative a extensão; se for pedido, saia e entre de novo na sessão."_s;
}

bool ShellDoorStatus::canEnable() const
{
    return door == Door::gnomeExtension
        && (extension == GnomeShellExtension::State::Disabled || extension == GnomeShellExtension::State::NotInstalled);
}

ShellDoorStatus ShellDoorStatus::current(QDBusConnection bus)
{
    const DesktopSession session = DesktopSession::detect(QProcessEnvironment::systemEnvironment(), &bus);
    ShellDoorStatus status;
    status.desktop = session.name;
    if (session.shell == DesktopSession::Shell::Gnome) {
        status.door = Door::gnomeExtension;
        const GnomeShellExtension extension(bus, bundledExtensionRoot());
        status.extension = extension.state();
        status.error = extension.error();
    } else if (session.shell == DesktopSession::Shell::Plasma) {
        status.door = Door::kwinScript;
        status.scriptRunning = KWinScriptClient::isFrontScriptLoaded(bus);
    }
    return status;
}

ShellDoorSection::Services ShellDoorSection::Services::shared()
{
    return forBus(QDBusConnection::sessionBus());
}

ShellDoorSection::Services ShellDoorSection::Services::forBus(QDBusConnection bus)
{
    return { [bus] { return ShellDoorStatus::current(bus); },
        [bus] {
            GnomeShellExtension extension(bus, bundledExtensionRoot());
            extension.enable();
            return ShellDoorStatus::current(bus);
        } };
}

ShellDoorSection::ShellDoorSection(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    setAccessibleName(u"Apps bloqueados neste desktop"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    m_sentence = plainLabel({}, this);
    m_sentence->setFont(BrandFonts::font(12, QFont::Normal));
    m_sentence->setWordWrap(true);
    m_sentence->setAccessibleDescription(u"Apps bloqueados neste desktop"_s);
    m_enable = new BrandButton(u"Ativar a extensão do Kestravin"_s, false, this);
    m_enable->setAccessibleName(u"Ativar a extensão do Kestravin"_s);
    column->addWidget(m_sentence);
    column->addWidget(m_enable, 0, Qt::AlignLeft);
    connect(m_enable, &QAbstractButton::clicked, this, [this] {
        m_enable->setEnabled(false);
        show(m_services.enable());
    });
    refresh();
}

QString ShellDoorSection::sentence() const
{
    return m_sentence->text();
}

void ShellDoorSection::refresh()
{
    show(m_services.status());
}

void ShellDoorSection::show(const ShellDoorStatus& status)
{
    m_sentence->setText(status.sentence());
    m_enable->setVisible(status.canEnable());
    m_enable->setEnabled(true);
    setVisible(status.door != ShellDoorStatus::Door::none);
}

} // namespace kestravin
