/*
 * Joins two workspaces into one. Front-app queries go to the serving workspace: the preferred one
 * while it is available or while neither is, else the fallback. Per-app actions and queries go to
 * the app's owner: the preferred workspace while it is available and does not count the app as
 * terminated, else the fallback. Launch, activation and front-lost signals pass on only from the
 * serving workspace, and terminations from either.
 */
#include "app/platform/PreferredWorkspace.h"

using namespace Qt::StringLiterals;

namespace kestravin {

PreferredWorkspace::PreferredWorkspace(Workspace& preferred, Workspace& fallback, QObject* parent)
    : Workspace(parent), m_preferred(preferred), m_fallback(fallback)
{
    // Both are connected once; whether a source serves is judged when each signal arrives, so a
    // later change of availability needs no reconnecting.
    forward(m_preferred);
    forward(m_fallback);
}

void PreferredWorkspace::forward(Workspace& from)
{
    // Only the serving workspace speaks: while the preferred one serves, the
    // fallback's "nothing I know is in front" is no news.
    const auto serves = [this, &from] { return &serving() == &from; };
    connect(&from, &FrontAppSource::applicationLaunched, this, [this, serves](const RunningApp& app) {
        if (serves()) {
            Q_EMIT applicationLaunched(app);
        }
    });
    connect(&from, &FrontAppSource::applicationActivated, this, [this, serves](const RunningApp& app) {
        if (serves()) {
            Q_EMIT applicationActivated(app);
        }
    });
    connect(&from, &FrontAppSource::frontLost, this, [this, serves] {
        if (serves()) {
            Q_EMIT frontLost();
        }
    });
    // Not filtered by serving, so a run reported by the workspace not serving is still announced
    // gone.
    connect(&from, &FrontAppSource::applicationTerminated, this,
        [this](const RunningApp& app) { Q_EMIT applicationTerminated(app); });
}

Workspace& PreferredWorkspace::serving() const
{
    // When neither is available the preferred one still serves.
    return m_preferred.isAvailable() || !m_fallback.isAvailable() ? m_preferred : m_fallback;
}

Workspace& PreferredWorkspace::owner(const RunningApp& app) const
{
    // An app the preferred workspace counts as terminated is acted on by the fallback, as is every
    // app while the preferred one is unavailable.
    if (m_preferred.isAvailable() && !m_preferred.isTerminated(app)) {
        return m_preferred;
    }
    return m_fallback;
}

bool PreferredWorkspace::isAvailable() const
{
    return m_preferred.isAvailable() || m_fallback.isAvailable();
}

QString PreferredWorkspace::unavailableReason() const
{
    if (isAvailable()) {
        return {};
    }
    // Both reasons joined by "; ", given only when neither workspace is available.
    return m_preferred.unavailableReason() + u"; "_s + m_fallback.unavailableReason();
}

FrontAppSource::Reaches PreferredWorkspace::reach() const
{
    return serving().reach();
}

FrontAppSource::Events PreferredWorkspace::events() const
{
    return serving().events();
}

QList<RunningApp> PreferredWorkspace::runningApplications() const
{
    return serving().runningApplications();
}

AppInFront PreferredWorkspace::front() const
{
    return serving().front();
}

bool PreferredWorkspace::isTerminated(const RunningApp& app) const
{
    return owner(app).isTerminated(app);
}

WindowControl::Actions PreferredWorkspace::capabilities(const RunningApp& app) const
{
    return owner(app).capabilities(app);
}

void PreferredWorkspace::hide(const RunningApp& app)
{
    owner(app).hide(app);
}

void PreferredWorkspace::unhide(const RunningApp& app)
{
    owner(app).unhide(app);
}

void PreferredWorkspace::close(const RunningApp& app)
{
    owner(app).close(app);
}

void PreferredWorkspace::activate(const RunningApp& app)
{
    owner(app).activate(app);
}

bool PreferredWorkspace::isHidden(const RunningApp& app) const
{
    return owner(app).isHidden(app);
}

} // namespace kestravin
