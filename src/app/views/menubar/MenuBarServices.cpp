/*
 * Wires the popover's services to the application's process-wide singletons. Each port is created
 * in a function-local static on first use and never deleted, so every MenuBarServices built here
 * shares the same blocking, account, updater and shield objects. shared() fills a complete set,
 * with callbacks that show the settings or assistant window or quit the application.
 * sharedFolgaSurroundings() defers creating the ports until the folga line first calls one of its
 * callbacks.
 */
#include "MenuBarServices.h"

#include "MenuAccountPort.h"
#include "MenuBlockingPort.h"
#include "MenuShieldPort.h"
#include "UpdatePhaseSource.h"

#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/views/assistant/DesktopAIWindowController.h"
#include "app/views/settings/SettingsWindowController.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

MenuAccountPort& sharedAccount()
{
    // Allocated once on first call and never deleted, so the returned reference stays valid until
    // the process exits.
    static auto* account = new DesktopAccountMenuPort(DesktopAccountService::shared());
    return *account;
}

MenuBlockingPort& sharedBlocking()
{
    // The browser port is built first because the blocking port keeps it by reference.
    static auto* browser = new DesktopMenuBrowserPort(DesktopBrowserBridge::shared());
    static auto* blocking = new DesktopMenuBlockingPort(BlockingService::shared(), ScheduleManager::shared(),
        ConfigurationManager::shared(), HelperInstaller::shared(), *browser);
    return *blocking;
}

} // namespace

FolgaLine::Surroundings MenuBarServices::sharedFolgaSurroundings()
{
    // The services are built when a line first asks, not when this is
    // installed at start-up.
    const auto services = [] {
        MenuBarServices built;
        built.blocking = &sharedBlocking();
        built.account = &sharedAccount();
        built.clock = &Clock::system();
        return built;
    };
    FolgaLine::Surroundings surroundings;
    surroundings.focus = [services] { return services().folgaFocus(); };
    surroundings.clock = &Clock::system();
    surroundings.watch = [services](QObject* receiver, std::function<void()> changed) {
        // Delegates to folgaSurroundings() of a freshly built set, which connects the receiver to
        // the shared blocking port's changed signal.
        services().folgaSurroundings().watch(receiver, std::move(changed));
    };
    return surroundings;
}

MenuBarServices MenuBarServices::shared()
{
    static auto* updater = new IdleUpdatePhaseSource();
    static auto* shield = new DesktopMenuShieldPort(DesktopBrowserShield::shared(), ChromiumConsent::shared());

    MenuBarServices services;
    services.blocking = &sharedBlocking();
    services.account = &sharedAccount();
    services.updater = updater;
    services.shield = shield;
    services.clock = &Clock::system();
    services.scheduler = &Scheduler::system();
    services.openSettings = [] { SettingsWindowController::shared().show(); };
    services.openFolgaPage = [](FolgaPage page) {
        // The tab is set before the page, and the window is shown last.
        SettingsNavigation::shared().setTab(SettingsTab::missions);
        SettingsNavigation::shared().setFolgaPage(page);
        SettingsWindowController::shared().show();
    };
    services.showAssistant = [] { DesktopAIWindowController::shared().showWindow(); };
    services.quit = [] { QCoreApplication::quit(); };
    return services;
}

} // namespace kestravin
