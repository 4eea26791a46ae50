#include "app/platform/linux/DesktopShellDoor.h"

#include "app/platform/linux/DesktopDeps.h"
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

DesktopShellDoor::DesktopShellDoor(DesktopSession session, QDBusConnection bus, QString bundledExtensionRoot)
    : m_session(std::move(session)), m_bus(std::move(bus)), m_bundledRoot(std::move(bundledExtensionRoot))
{
}

ShellDoor::Kind DesktopShellDoor::kind() const
{
    if (!m_session.wayland) {
        return Kind::none;
    }
    const DesktopDeps deps { m_bus, {}, nullptr };
    if (m_session.shell == DesktopSession::Shell::Gnome && deps.serves(u"org.gnome.Shell"_s)) {
        return Kind::gnomeExtension;
    }
    if (m_session.shell == DesktopSession::Shell::Plasma && deps.serves(u"org.kde.KWin"_s)) {
        return Kind::kwinScript;
    }
    return Kind::none;
}

ShellDoor::Status DesktopShellDoor::status()
{
    Status status;
    status.desktop = m_session.name;
    status.kind = kind();
    if (status.kind == Kind::gnomeExtension) {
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
    } else if (status.kind == Kind::kwinScript) {
        status.state = KWinScriptClient::isFrontScriptLoaded(m_bus) ? State::open : State::absent;
    }
    return status;
}

ShellDoor::Status DesktopShellDoor::open()
{
    if (kind() == Kind::gnomeExtension) {
        GnomeShellExtension(m_bus, m_bundledRoot).enable();
    }
    return status();
}

} // namespace kestravin
