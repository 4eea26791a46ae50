/*
 * Builds running apps from the shell's front-window reports. Report maps each window to an app
 * run, first by window id and then by an identity key, and starts a new run when none is known or
 * the known one's process has ended. It keeps each app's windows in front order. Hide minimizes
 * all of an app's windows and remembers them; activate raises the latest. All state lives in the
 * maps and the front id, which forget clears, and the backend supplies minimizeWindow and
 * activateWindow.
 */
#include "app/platform/linux/ShellWindowWorkspace.h"

#include "app/platform/AppIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

QIcon iconFor(const QString& iconName)
{
    if (iconName.isEmpty()) {
        return {};
    }
    // Absolute paths are loaded as files; other names are looked up in the icon theme.
    return QFileInfo(iconName).isAbsolute() ? QIcon(iconName) : QIcon::fromTheme(iconName);
}

} // namespace

ShellWindowWorkspace::ShellWindowWorkspace(DesktopEntryIndex entries, QString ownIdentity, QObject* parent)
    : Workspace(parent), m_entries(std::move(entries)), m_ownIdentity(std::move(ownIdentity))
{
}

ShellWindowWorkspace::~ShellWindowWorkspace() = default;

FrontAppSource::Reaches ShellWindowWorkspace::reach() const
{
    return isAvailable() ? (Reach::X11Apps | Reach::WaylandApps) : Reaches();
}

QList<RunningApp> ShellWindowWorkspace::runningApplications() const
{
    QList<RunningApp> apps;
    // Apps leave the map only through forget, so runs that ended are filtered out here.
    for (const auto& [id, app] : m_apps) {
        if (!isTerminated(app.app)) {
            apps.append(app.app);
        }
    }
    return apps;
}

AppInFront ShellWindowWorkspace::front() const
{
    const auto it = m_apps.find(m_front);
    return it == m_apps.end() ? AppInFront::none() : AppInFront::known(it->second.app);
}

bool ShellWindowWorkspace::isTerminated(const RunningApp& app) const
{
    // An app this workspace does not know counts as ended, as does one whose /proc directory is
    // gone; an app with no pid stays running until forget.
    if (!find(app)) {
        return true;
    }
    return app.pid > 0 && !QFileInfo::exists(u"/proc/%1"_s.arg(app.pid));
}

WindowControl::Actions ShellWindowWorkspace::capabilities(const RunningApp& app) const
{
    // An app whose run ended has no windows left to act on.
    return isAvailable() && find(app) && !isTerminated(app) ? (Action::Hide | Action::Activate) : Actions();
}

void ShellWindowWorkspace::hide(const RunningApp& app)
{
    const App* known = find(app);
    if (!known || !isAvailable()) {
        return;
    }
    for (const QString& window : known->windows) {
        m_minimized.insert(window);
        minimizeWindow(window);
    }
}

void ShellWindowWorkspace::unhide(const RunningApp& app)
{
    activate(app);
}

void ShellWindowWorkspace::activate(const RunningApp& app)
{
    const App* known = find(app);
    if (!known || known->windows.isEmpty() || !isAvailable()) {
        return;
    }
    // The last window is the app's most recent front window, and it is no longer counted as
    // minimized.
    m_minimized.remove(known->windows.last());
    activateWindow(known->windows.last());
}

bool ShellWindowWorkspace::isHidden(const RunningApp& app) const
{
    const App* known = find(app);
    // An app with no windows is not hidden. Otherwise it is hidden only while every window was
    // minimized through hide and none has come to the front since.
    if (!known || known->windows.isEmpty()) {
        return false;
    }
    for (const QString& window : known->windows) {
        if (!m_minimized.contains(window)) {
            return false;
        }
    }
    return true;
}

ShellWindowWorkspace::App* ShellWindowWorkspace::find(const RunningApp& app)
{
    const auto it = m_apps.find(app.id);
    return it == m_apps.end() ? nullptr : &it->second;
}

const ShellWindowWorkspace::App* ShellWindowWorkspace::find(const RunningApp& app) const
{
    const auto it = m_apps.find(app.id);
    return it == m_apps.end() ? nullptr : &it->second;
}

QString ShellWindowWorkspace::identityOf(const ShellFrontWindow& window)
{
    // Windows of this very process take the application's own identity, when one was given.
    if (window.pid > 0 && window.pid == ::getpid() && !m_ownIdentity.isEmpty()) {
        return m_ownIdentity;
    }
    QString appId = window.appId;
    if (appId.endsWith(u".desktop"_s)) {
        // 8 is the length of ".desktop".
        appId.chop(8);
    }
    // GNOME Shell names a window it matched to no app "window:N".
    if (appId.startsWith(u"window:"_s)) {
        appId.clear();
    }
    return AppIdentity::resolve(m_entries, appId, window.windowClass, window.pid).id;
}

void ShellWindowWorkspace::report(const ShellFrontWindow& window)
{
    if (window.window.isEmpty()) {
        if (m_front != 0) {
            m_front = 0;
            Q_EMIT frontLost();
        }
        return;
    }
    m_minimized.remove(window.window);
    quint64 id = m_appOfWindow.value(window.window);
    // A window seen before maps straight to its run, unless forget dropped that run.
    if (id == 0 || m_apps.find(id) == m_apps.end()) {
        const QString identity = identityOf(window);
        // Without an identity, apps are keyed by pid, so each such process is its own app; pid
        // 4242 gives the key "pid:4242".
        const QString key = identity.isEmpty() ? u"pid:"_s + QString::number(window.pid) : u"id:"_s + identity;
        id = m_appByKey.value(key);
        const auto known = m_apps.find(id);
        // A new process with the identity of one that ended is a new run.
        if (known == m_apps.end() || isTerminated(known->second.app)) {
            App app;
            app.app.id = nextRunningAppId();
            app.app.pid = window.pid;
            app.app.desktopFileId = identity;
            if (const DesktopEntry* entry = identity.isEmpty() ? nullptr : m_entries.entry(identity)) {
                app.app.name = entry->name;
                app.app.icon = iconFor(entry->iconName);
            }
            id = app.app.id;
            m_apps.emplace(id, std::move(app));
            // The key now points at the new run, so later windows with this identity join it.
            m_appByKey.insert(key, id);
        }
        m_appOfWindow.insert(window.window, id);
    }
    App& app = m_apps.at(id);
    // Moving the window to the end keeps the list in front order without duplicates.
    app.windows.removeAll(window.window);
    app.windows.append(window.window);
    const bool changed = m_front != id;
    m_front = id;
    // Only a change of app is signalled; another window of the same app coming forward is not.
    if (changed) {
        Q_EMIT applicationActivated(app.app);
    }
}

void ShellWindowWorkspace::forget()
{
    m_apps.clear();
    m_appByKey.clear();
    m_appOfWindow.clear();
    m_minimized.clear();
    if (m_front != 0) {
        m_front = 0;
        Q_EMIT frontLost();
    }
}

} // namespace kestravin
