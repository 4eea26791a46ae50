/*
 * Adapts the application's blocking service, browser bridge, configuration and schedule manager to
 * the inputs the app blocker reads. Their change notices are forwarded as the two input signals.
 * Each getter asks its service at call time and keeps no copy, so a receiver reads the current
 * state whenever a signal fires.
 */
#include "app/services/appblocker/AppBlockerServiceInputs.h"

#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"

namespace kestravin {

AppBlockerServiceInputs::AppBlockerServiceInputs(BlockingService& blocking, DesktopBrowserBridge& bridge,
    ConfigurationManager& configuration, ScheduleManager& schedule, std::function<QDateTime()> now, ZoneSource timeZone,
    QObject* parent)
    : AppBlockerInputs(parent),
      m_blocking(blocking),
      m_bridge(bridge),
      m_configuration(configuration),
      m_schedule(schedule),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }),
      m_timeZone(std::move(timeZone))
{
    // Changes to the site block, the bridge switch and the shared browser focus all raise the same
    // single signal, so a receiver must reread the getters to learn which one moved.
    connect(&m_blocking, &BlockingService::isBlockingChanged, this, &AppBlockerInputs::focusInputsChanged);
    connect(&m_bridge, &DesktopBrowserBridge::enabledChanged, this, &AppBlockerInputs::focusInputsChanged);
    connect(&m_bridge, &DesktopBrowserBridge::focusChanged, this, &AppBlockerInputs::focusInputsChanged);
    // The blocker drops lists equal to the last one, so every save may pass.
    connect(&m_configuration, &ConfigurationManager::configurationChanged, this, &AppBlockerInputs::blockedAppsChanged);
}

bool AppBlockerServiceInputs::isBlocking() const
{
    return m_blocking.isBlocking();
}

bool AppBlockerServiceInputs::browserSyncEnabled() const
{
    return m_bridge.enabled();
}

bool AppBlockerServiceInputs::browserFocusEnabled() const
{
    return m_bridge.focus().enabled;
}

QList<BlockedApp> AppBlockerServiceInputs::blockedApps() const
{
    return m_configuration.configuration().blockedApps;
}

std::optional<QDateTime> AppBlockerServiceInputs::sessionEndTime() const
{
    const QDateTime end = m_schedule.sessionEndTime();
    // An invalid time from the schedule manager means no running session, so it is reported as no
    // value rather than as an invalid date.
    return end.isValid() ? std::optional<QDateTime>(end) : std::nullopt;
}

std::optional<QDateTime> AppBlockerServiceInputs::scheduleNextDeactivation() const
{
    // Computed on each call from the configured schedule, the injected clock and the zone source's
    // current zone, so a clock or zone change shows at the next read. The injected clock falls
    // back to the system clock when none was given.
    return m_configuration.configuration().schedule.nextDeactivation(m_now(), m_timeZone.current());
}

} // namespace kestravin
