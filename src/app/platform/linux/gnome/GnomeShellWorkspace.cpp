/*
 * Turns the reports of GNOME Shell's extension into the shared shell-window workspace.
 * GnomeShellWindows watches the extension on the session bus. Each front-window report it emits is
 * converted by fromShell and passed to report(). When the extension goes away the workspace
 * forgets its state before announcing that it is unavailable. Minimizing and activating hand the
 * window's text id back to the extension as a number.
 */
#include "app/platform/linux/gnome/GnomeShellWorkspace.h"

#include "app/platform/DesktopChoice.h"
#include "app/platform/linux/DesktopDeps.h"
#include "app/platform/linux/gnome/GnomeShellExtension.h"

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Id 0 means nothing has the focus, so an empty window is reported. Otherwise the number becomes
// the window's text id, e.g. 42 → "42", which minimizeWindow and activateWindow turn back with
// toULongLong. The third field, which the KWin workspace fills with the resource class, stays
// empty here.
ShellFrontWindow fromShell(const ShellWindow& window)
{
    if (window.id == 0) {
        return {};
    }
    return { QString::number(window.id), window.appId, QString(), window.pid, window.title };
}

} // namespace

DesktopCandidate GnomeShellWorkspace::probe(const DesktopSession& session, const DesktopDeps& deps)
{
    const QString label = u"GNOME Shell extension"_s;
    // Another desktop counts as "not this desktop", while GNOME under Wayland without the shell on
    // the bus is a door that cannot serve.
    if (!session.wayland || session.shell != DesktopSession::Shell::Gnome) {
        return DesktopCandidate::notThisDesktop(label);
    }
    if (!deps.serves(u"org.gnome.Shell"_s)) {
        return DesktopCandidate::cannotServe(label, u"GNOME Shell is not on the session bus"_s);
    }
    // The workspace is built even when the extension is not running yet; isAvailable decides later
    // and follows the extension's presence.
    return { label, std::make_shared<GnomeShellWorkspace>(deps.bus, DesktopEntryIndex(), deps.ownDesktopId), {},
        ShellDoor::Kind::gnomeExtension, true };
}

GnomeShellWorkspace::GnomeShellWorkspace(
    QDBusConnection bus, DesktopEntryIndex entries, QString ownIdentity, QObject* parent)
    : ShellWindowWorkspace(std::move(entries), std::move(ownIdentity), parent), m_bus(bus), m_windows(std::move(bus))
{
    connect(&m_windows, &GnomeShellWindows::frontWindowChanged, this,
        [this](const ShellWindow& window) { report(fromShell(window)); });
    // The state is forgotten before the signal, so listeners never see a front window from an
    // extension that has left.
    connect(&m_windows, &GnomeShellWindows::presenceChanged, this, [this](bool present) {
        if (!present) {
            forget();
        }
        Q_EMIT availabilityChanged(present);
    });
    // The signal covers only later reports, so the window known now is reported at once (an empty
    // one while its id is 0).
    report(fromShell(m_windows.frontWindow()));
}

bool GnomeShellWorkspace::isAvailable() const
{
    return m_windows.isPresent();
}

QString GnomeShellWorkspace::unavailableReason() const
{
    if (isAvailable()) {
        return {};
    }
    // The extension's state is asked anew on each call; only a Failed state adds the shell's
    // refusal text.
    const GnomeShellExtension extension(m_bus);
    if (extension.state() == GnomeShellExtension::State::Failed) {
        return u"GNOME Shell does not run Kestravin's extension (kestravin@kestravin.com): "_s + extension.refusal();
    }
    return u"GNOME Shell does not run Kestravin's extension (kestravin@kestravin.com)"_s;
}

void GnomeShellWorkspace::minimizeWindow(const QString& window)
{
    // A text id that is not a number gives 0.
    m_windows.minimize(window.toULongLong());
}

void GnomeShellWorkspace::activateWindow(const QString& window)
{
    m_windows.activate(window.toULongLong());
}

} // namespace kestravin
