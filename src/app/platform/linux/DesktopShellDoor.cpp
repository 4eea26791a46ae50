#include "app/platform/linux/DesktopShellDoor.h"

#include "app/platform/linux/DesktopSession.h"
#include "app/platform/linux/gnome/GnomeShellExtension.h"
#include "app/platform/linux/kde/KWinScriptClient.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcShellWindows)

namespace kestravin {
namespace {

ShellDoor::State fromExtension(GnomeShellExtension::State state)
{
    switch (state) {
    case GnomeShellExtension::State::Running:
        return ShellDoor::State::open;
    case GnomeShellExtension::State::EnabledForNextLogin:
        return ShellDoor::State::openFromNextLogin;
    case GnomeShellExtension::State::Disabled:
        return ShellDoor::State::shut;
    case GnomeShellExtension::State::NotInstalled:
        return ShellDoor::State::absent;
    case GnomeShellExtension::State::Failed:
        break;
    }
    return ShellDoor::State::failed;
}

} // namespace

DesktopShellDoor::DesktopShellDoor(QDBusConnection bus, QString bundledExtensionRoot)
    : m_bus(std::move(bus)), m_bundledRoot(std::move(bundledExtensionRoot))
{
}

ShellDoor::Status DesktopShellDoor::status()
{
    const DesktopSession session = DesktopSession::detect(QProcessEnvironment::systemEnvironment(), &m_bus);
    Status status;
    status.desktop = session.name;
    if (session.shell == DesktopSession::Shell::Gnome) {
        status.kind = Kind::gnomeExtension;
        const GnomeShellExtension extension(m_bus, m_bundledRoot);
        status.state = fromExtension(extension.state());
        status.error = extension.error();
        // Said once for each new reason, however often the page asks.
        static QString logged;
        if (extension.refusal() != logged) {
            logged = extension.refusal();
            if (!logged.isEmpty()) {
                qCWarning(lcShellWindows).noquote() << u"GNOME Shell does not run Kestravin's extension: "_s + logged;
            }
        }
    } else if (session.shell == DesktopSession::Shell::Plasma) {
        status.kind = Kind::kwinScript;
        status.state = KWinScriptClient::isFrontScriptLoaded(m_bus) ? State::open : State::absent;
    }
    return status;
}

ShellDoor::Status DesktopShellDoor::open()
{
    if (DesktopSession::detect(QProcessEnvironment::systemEnvironment(), &m_bus).shell
        == DesktopSession::Shell::Gnome) {
        GnomeShellExtension(m_bus, m_bundledRoot).enable();
    }
    return status();
}

} // namespace kestravin
