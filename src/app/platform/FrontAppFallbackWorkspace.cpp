/*
 * Merges a primary workspace with a fallback source. The primary's launches, terminations and
 * activations pass straight through. Front news from the fallback passes only while the primary
 * knows no app in front. When the primary loses the front, it first asks the fallback who has it.
 * Queries combine both: available, reach and events if either has them, and the running lists
 * joined. Window actions reach only apps the primary has not reported terminated.
 */
#include "app/platform/FrontAppFallbackWorkspace.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kestravin {

Q_LOGGING_CATEGORY(lcMerged, "com.kestravin.app.Desktop")

FrontAppFallbackWorkspace::FrontAppFallbackWorkspace(Workspace& primary, FrontAppSource& fallback, QObject* parent)
    : Workspace(parent), m_primary(primary), m_fallback(fallback)
{
    connect(&m_primary, &FrontAppSource::applicationLaunched, this, &FrontAppSource::applicationLaunched);
    connect(&m_primary, &FrontAppSource::applicationTerminated, this, &FrontAppSource::applicationTerminated);
    connect(&m_primary, &FrontAppSource::applicationActivated, this, &FrontAppSource::applicationActivated);
    // The primary lost the front: the fallback may already know who has it
    // (the two report in either order).
    connect(&m_primary, &FrontAppSource::frontLost, this, [this] {
        // A front app the fallback already names is announced as activated instead of frontLost,
        // so listeners never see a loss that the fallback can fill.
        if (const auto app = m_fallback.frontmostApplication()) {
            Q_EMIT applicationActivated(*app);
            return;
        }
        // m_toldForeign limits the note to once per object, while frontLost is still emitted each
        // time.
        if (m_primary.front().kind == AppInFront::Kind::Foreign && !m_toldForeign) {
            // Once: the next ones are the same story.
            m_toldForeign = true;
            qCInfo(lcMerged) << "an app that neither source can name is in front (on a Wayland session, a native "
                                "app that publishes no accessibility tree): it cannot be blocked";
        }
        Q_EMIT frontLost();
    });
    connect(&m_fallback, &FrontAppSource::applicationActivated, this, [this](const RunningApp& app) {
        // While the primary names the front app, the fallback's activations are ignored so they
        // never override it.
        if (!primaryKnowsFront()) {
            Q_EMIT applicationActivated(app);
        }
    });
    connect(&m_fallback, &FrontAppSource::frontLost, this, [this] {
        if (!primaryKnowsFront()) {
            Q_EMIT frontLost();
        }
    });
}

bool FrontAppFallbackWorkspace::isAvailable() const
{
    return m_primary.isAvailable() || m_fallback.isAvailable();
}

QString FrontAppFallbackWorkspace::unavailableReason() const
{
    if (isAvailable()) {
        return {};
    }
    // Reached only when both are unavailable; both reasons are joined with "; ".
    return m_primary.unavailableReason() + u"; "_s + m_fallback.unavailableReason();
}

FrontAppSource::Reaches FrontAppFallbackWorkspace::reach() const
{
    return m_primary.reach() | m_fallback.reach();
}

FrontAppSource::Events FrontAppFallbackWorkspace::events() const
{
    return m_primary.events() | m_fallback.events();
}

QList<RunningApp> FrontAppFallbackWorkspace::runningApplications() const
{
    // The lists are joined as they are, so an app that both sources know appears twice.
    return m_primary.runningApplications() + m_fallback.runningApplications();
}

AppInFront FrontAppFallbackWorkspace::front() const
{
    const AppInFront first = m_primary.front();
    if (first.isKnown()) {
        return first;
    }
    const AppInFront second = m_fallback.front();
    // When neither knows the front app, the primary's answer is kept, so its Foreign wins over the
    // fallback's None.
    return second.isKnown() ? second : first;
}

bool FrontAppFallbackWorkspace::isTerminated(const RunningApp& app) const
{
    // An app counts as terminated only when both sources say so.
    return m_primary.isTerminated(app) && m_fallback.isTerminated(app);
}

WindowControl::Actions FrontAppFallbackWorkspace::capabilities(const RunningApp& app) const
{
    // Apps the primary has reported terminated, or never knew, get no actions; hide, unhide, close
    // and activate do nothing for them.
    return primaryOwns(app) ? m_primary.capabilities(app) : Actions();
}

void FrontAppFallbackWorkspace::hide(const RunningApp& app)
{
    if (primaryOwns(app)) {
        m_primary.hide(app);
    }
}

void FrontAppFallbackWorkspace::unhide(const RunningApp& app)
{
    if (primaryOwns(app)) {
        m_primary.unhide(app);
    }
}

void FrontAppFallbackWorkspace::close(const RunningApp& app)
{
    if (primaryOwns(app)) {
        m_primary.close(app);
    }
}

void FrontAppFallbackWorkspace::activate(const RunningApp& app)
{
    if (primaryOwns(app)) {
        m_primary.activate(app);
    }
}

bool FrontAppFallbackWorkspace::isHidden(const RunningApp& app) const
{
    // False for any app the primary does not own, since the fallback cannot hide.
    return primaryOwns(app) && m_primary.isHidden(app);
}

} // namespace kestravin
