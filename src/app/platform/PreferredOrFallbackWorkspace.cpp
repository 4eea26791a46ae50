/*
 * Serves from the preferred workspace while it is available, or while neither is; otherwise it
 * serves from the fallback. Availability is asked again on each call, so the choice follows it at
 * any moment. Front, reach, events and running apps come from the serving workspace. Per-app
 * queries and actions go to whichever owns the app. Both workspaces' signals are connected, but
 * launches, activations and front losses pass only from the one serving when they fire.
 */
#include "app/platform/PreferredOrFallbackWorkspace.h"

using namespace Qt::StringLiterals;

namespace kestravin {

PreferredOrFallbackWorkspace::PreferredOrFallbackWorkspace(Workspace& preferred, Workspace& fallback, QObject* parent)
    : Workspace(parent), m_preferred(preferred), m_fallback(fallback)
{
    forward(m_preferred);
    forward(m_fallback);
}

void PreferredOrFallbackWorkspace::forward(Workspace& from)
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
    // Terminations pass from either workspace, even the one not serving.
    connect(&from, &FrontAppSource::applicationTerminated, this,
        [this](const RunningApp& app) { Q_EMIT applicationTerminated(app); });
}

Workspace& PreferredOrFallbackWorkspace::serving() const
{
    // When both are unavailable the preferred one serves, so its empty answers are what callers
    // see.
    return m_preferred.isAvailable() || !m_fallback.isAvailable() ? m_preferred : m_fallback;
}

Workspace& PreferredOrFallbackWorkspace::owner(const RunningApp& app) const
{
    // The preferred workspace owns an app only while it is available and has not reported the app
    // terminated, which includes never knowing it. Otherwise the fallback owns it, even when the
    // fallback is unavailable too.
    if (m_preferred.isAvailable() && !m_preferred.isTerminated(app)) {
        return m_preferred;
    }
    return m_fallback;
}

bool PreferredOrFallbackWorkspace::isAvailable() const
{
    return m_preferred.isAvailable() || m_fallback.isAvailable();
}

QString PreferredOrFallbackWorkspace::unavailableReason() const
{
    if (isAvailable()) {
        return {};
    }
    // Reached only when neither is available; both reasons are joined with "; ".
    return m_preferred.unavailableReason() + u"; "_s + m_fallback.unavailableReason();
}

FrontAppSource::Reaches PreferredOrFallbackWorkspace::reach() const
{
    return serving().reach();
}

FrontAppSource::Events PreferredOrFallbackWorkspace::events() const
{
    return serving().events();
}

QList<RunningApp> PreferredOrFallbackWorkspace::runningApplications() const
{
    return serving().runningApplications();
}

AppInFront PreferredOrFallbackWorkspace::front() const
{
    return serving().front();
}

bool PreferredOrFallbackWorkspace::isTerminated(const RunningApp& app) const
{
    return owner(app).isTerminated(app);
}

WindowControl::Actions PreferredOrFallbackWorkspace::capabilities(const RunningApp& app) const
{
    return owner(app).capabilities(app);
}

void PreferredOrFallbackWorkspace::hide(const RunningApp& app)
{
    owner(app).hide(app);
}

void PreferredOrFallbackWorkspace::unhide(const RunningApp& app)
{
    owner(app).unhide(app);
}

void PreferredOrFallbackWorkspace::close(const RunningApp& app)
{
    owner(app).close(app);
}

void PreferredOrFallbackWorkspace::activate(const RunningApp& app)
{
    owner(app).activate(app);
}

bool PreferredOrFallbackWorkspace::isHidden(const RunningApp& app) const
{
    return owner(app).isHidden(app);
}

} // namespace kestravin
