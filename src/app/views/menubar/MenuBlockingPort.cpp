/*
 * Adapts the application's core services to the port interfaces the popover reads.
 * DesktopMenuBrowserPort forwards to the browser bridge. DesktopMenuBlockingPort combines the
 * blocking service, schedule manager, configuration manager, helper installer and browser port,
 * and answers each query from their current state. Both fold their sources' signals into one
 * changed signal, so listeners redraw from fresh reads rather than from any signal's payload.
 * Commands pass straight to the owning service, and setAutomaticHours is the only one that reports
 * a result.
 */
#include "MenuBlockingPort.h"

#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"
#include "app/services/daemon/HelperInstaller.h"

namespace kestravin {

// The bridge is held by reference and must outlive the port. Its enabled and focus changes both
// become changed.
DesktopMenuBrowserPort::DesktopMenuBrowserPort(DesktopBrowserBridge& bridge, QObject* parent)
    : MenuBrowserPort(parent), m_bridge(bridge)
{
    connect(&m_bridge, &DesktopBrowserBridge::enabledChanged, this, &MenuBrowserPort::changed);
    connect(&m_bridge, &DesktopBrowserBridge::focusChanged, this, &MenuBrowserPort::changed);
}

bool DesktopMenuBrowserPort::enabled() const
{
    return m_bridge.enabled();
}

BrowserFocus DesktopMenuBrowserPort::focus() const
{
    return m_bridge.focus();
}

void DesktopMenuBrowserPort::begin(int minutes)
{
    m_bridge.begin(minutes);
}

DesktopMenuBlockingPort::DesktopMenuBlockingPort(BlockingService& blocking, ScheduleManager& scheduleManager,
    ConfigurationManager& configManager, HelperInstaller& installer, MenuBrowserPort& browser, QObject* parent)
    : MenuBlockingPort(parent),
      m_blocking(blocking),
      m_scheduleManager(scheduleManager),
      m_configManager(configManager),
      m_installer(installer),
      m_browser(browser)
{
    // Every source signal folds into changed. A new state read by this port needs its source
    // signal connected here, or an open popover will not redraw.
    connect(&m_blocking, &BlockingService::isBlockingChanged, this, &MenuBlockingPort::changed);
    connect(&m_scheduleManager, &ScheduleManager::sessionEndTimeChanged, this, &MenuBlockingPort::changed);
    connect(&m_scheduleManager, &ScheduleManager::remainingTimeChanged, this, &MenuBlockingPort::changed);
    // The schedule manager's minute check moves these when an edge of the
    // hours passes or the system's zone changes; an open popover follows.
    connect(&m_scheduleManager, &ScheduleManager::isScheduleActiveChanged, this, &MenuBlockingPort::changed);
    connect(&m_scheduleManager, &ScheduleManager::nextScheduledEventChanged, this, &MenuBlockingPort::changed);
    connect(&m_configManager, &ConfigurationManager::configurationChanged, this, &MenuBlockingPort::changed);
    connect(&m_configManager, &ConfigurationManager::loadErrorChanged, this, &MenuBlockingPort::changed);
    connect(&m_scheduleManager, &ScheduleManager::daemonScheduleChanged, this, &MenuBlockingPort::changed);
    connect(&m_installer, &HelperInstaller::isHelperInstalledChanged, this, &MenuBlockingPort::changed);
    connect(&m_installer, &HelperInstaller::isInstallingChanged, this, &MenuBlockingPort::changed);
    connect(&m_installer, &HelperInstaller::administratorFailureChanged, this, &MenuBlockingPort::changed);
    connect(&m_installer, &HelperInstaller::daemonSetupChanged, this, &MenuBlockingPort::changed);
    connect(&m_installer, &HelperInstaller::callerRefusedChanged, this, &MenuBlockingPort::changed);
    connect(&m_browser, &MenuBrowserPort::changed, this, &MenuBlockingPort::changed);
}

bool DesktopMenuBlockingPort::isBlocking() const
{
    return m_blocking.isBlocking();
}

QDateTime DesktopMenuBlockingPort::sessionEndTime() const
{
    return m_scheduleManager.sessionEndTime();
}

QString DesktopMenuBlockingPort::remainingTime() const
{
    return m_scheduleManager.remainingTime();
}

Configuration DesktopMenuBlockingPort::configuration() const
{
    // While the settings file could not be read, the defaults that stand in
    // never start a block: the hours are shown as they are in force, off.
    Configuration configuration = m_configManager.configuration();
    // For example, a file that says enabled but failed to load, so loadError is non-empty, is
    // reported with enabled false.
    if (!m_configManager.loadError().isEmpty()) {
        configuration.enabled = false;
    }
    return configuration;
}

std::optional<Schedule> DesktopMenuBlockingPort::enforcedHours() const
{
    const auto& handed = m_scheduleManager.daemonSchedule();
    // No hours are reported without an installed helper or without a schedule handed to the
    // daemon.
    if (!m_installer.isHelperInstalled() || !handed) {
        return std::nullopt;
    }
    return Configuration::handedHours(*handed);
}

bool DesktopMenuBlockingPort::helperInstalled() const
{
    return m_installer.isHelperInstalled();
}

bool DesktopMenuBlockingPort::helperInstalling() const
{
    return m_installer.isInstalling();
}

std::optional<AdministratorOutcome::Kind> DesktopMenuBlockingPort::helperInstallFailure() const
{
    // A failed removal leaves the daemon in place: nothing for the popover,
    // which offers only the install.
    const auto& failure = m_installer.administratorFailure();
    // A failed removal yields nullopt; only a failed install returns its kind.
    if (!failure || failure->verb != AdministratorOutcome::Verb::install) {
        return std::nullopt;
    }
    return failure->kind;
}

DaemonSetup DesktopMenuBlockingPort::daemonSetup() const
{
    return m_installer.daemonSetup();
}

bool DesktopMenuBlockingPort::daemonRefusesCaller() const
{
    return m_installer.callerRefused();
}

bool DesktopMenuBlockingPort::browserSyncEnabled() const
{
    return m_browser.enabled();
}

BrowserFocus DesktopMenuBlockingPort::browserFocus() const
{
    return m_browser.focus();
}

QString DesktopMenuBlockingPort::settingsUnreadable() const
{
    return m_configManager.loadError();
}

bool DesktopMenuBlockingPort::hoursChangeHeldBack() const
{
    // The schedule manager hands a switch turned off to the daemon only at
    // the block's end; until then the daemon holds the hours on.
    const auto& handed = m_scheduleManager.daemonSchedule();
    // True only when all of these hold: a block runs, the helper is installed, the daemon holds
    // enabled hours, the settings are readable, and the local switch is off.
    return m_blocking.isBlocking() && m_installer.isHelperInstalled() && handed && handed->enabled
        && m_configManager.loadError().isEmpty() && !m_configManager.configuration().enabled;
}

void DesktopMenuBlockingPort::blockForDuration(int minutes)
{
    m_scheduleManager.blockForDuration(minutes);
}

void DesktopMenuBlockingPort::beginBrowserFocus(int minutes)
{
    m_browser.begin(minutes);
}

void DesktopMenuBlockingPort::installHelper()
{
    ConfigurationManager* config = &m_configManager;
    ScheduleManager* schedule = &m_scheduleManager;
    // The callback ignores both the success flag and the message. After any outcome, it re-sends
    // the configuration as it stands at that moment to the schedule manager.
    m_installer.installHelper(
        [config, schedule](bool, const QString&) { schedule->requestScheduleSync(config->configuration()); });
}

std::optional<QString> DesktopMenuBlockingPort::setAutomaticHours(bool on)
{
    // The change goes into the manager before the load error is checked. A non-empty load error is
    // returned as the refusal and the save is skipped; only a readable file is saved.
    Configuration configuration = m_configManager.configuration();
    configuration.enabled = on;
    m_configManager.setConfiguration(configuration);
    if (const QString refusal = m_configManager.loadError(); !refusal.isEmpty()) {
        return refusal;
    }
    m_configManager.saveConfiguration();
    return std::nullopt;
}

} // namespace kestravin
