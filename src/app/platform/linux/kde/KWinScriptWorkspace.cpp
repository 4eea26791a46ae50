/*
 * Puts KWinScriptClient behind the shared shell-window workspace. The constructor starts the
 * reporting script, passes each front-window report to report() field by field, and stops the
 * script when the application is about to quit. Availability is whether the script started, and
 * start's error is kept as the reason. probe offers this workspace only on Plasma under Wayland
 * with KWin on the session bus.
 */
#include "app/platform/linux/kde/KWinScriptWorkspace.h"

#include "app/platform/DesktopChoice.h"
#include "app/platform/linux/DesktopDeps.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

// Defined in KWinScriptClient.cpp, so both files log under one category.
Q_DECLARE_LOGGING_CATEGORY(lcKWinScript)

namespace kestravin {

DesktopCandidate KWinScriptWorkspace::probe(const DesktopSession& session, const DesktopDeps& deps)
{
    const QString label = u"KWin script"_s;
    // Another desktop counts as "not this desktop", while Plasma without KWin on the bus is a door
    // that cannot serve.
    if (!session.wayland || session.shell != DesktopSession::Shell::Plasma) {
        return DesktopCandidate::notThisDesktop(label);
    }
    if (!deps.serves(u"org.kde.KWin"_s)) {
        return DesktopCandidate::cannotServe(label, u"KWin is not on the session bus"_s);
    }
    return { label, std::make_shared<KWinScriptWorkspace>(deps.bus, DesktopEntryIndex(), deps.ownDesktopId), {},
        ShellDoor::Kind::kwinScript, true };
}

KWinScriptWorkspace::KWinScriptWorkspace(
    QDBusConnection bus, DesktopEntryIndex entries, QString ownIdentity, QString scriptDir, QObject* parent)
    : ShellWindowWorkspace(std::move(entries), std::move(ownIdentity), parent),
      m_kwin(std::move(bus), std::move(scriptDir))
{
    connect(&m_kwin, &KWinScriptClient::frontWindowChanged, this, [this](const KWinWindow& window) {
        // The fields go in the order the workspace expects: id, desktop file name, resource class,
        // pid, caption.
        report({ window.id, window.desktopFileName, window.resourceClass, window.pid, window.caption });
    });
    // A failure is only logged; the workspace still exists, reports itself unavailable and keeps
    // the error for unavailableReason.
    if (!m_kwin.start(&m_error)) {
        qCWarning(lcKWinScript) << "no window control through KWin:" << m_error;
    }
    // Shared workspaces live until the process ends: the script must not.
    if (QCoreApplication::instance()) {
        // This needs an application object; without one, the script is unloaded only by the
        // client's destructor.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { m_kwin.stop(); });
    }
}

KWinScriptWorkspace::~KWinScriptWorkspace() = default;

bool KWinScriptWorkspace::isAvailable() const
{
    return m_kwin.isStarted();
}

QString KWinScriptWorkspace::unavailableReason() const
{
    return isAvailable() ? QString() : m_error;
}

void KWinScriptWorkspace::minimizeWindow(const QString& window)
{
    // The client's false result, for a malformed id or a refused script, is not passed on.
    m_kwin.minimize(window);
}

void KWinScriptWorkspace::activateWindow(const QString& window)
{
    m_kwin.activate(window);
}

} // namespace kestravin
