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

MenuBarModel::Inputs MenuBarServices::modelInputs() const
{
    MenuBarModel::Inputs in;
    in.isBlocking = blocking->isBlocking();
    in.browserSyncEnabled = blocking->browserSyncEnabled();
    const BrowserFocus focus = blocking->browserFocus();
    in.browserFocusEnabled = focus.enabled;
    in.browserFocusEndsAt = focus.endsAt;
    if (blocking->sessionEndTime().isValid()) {
        in.sessionEndTime = blocking->sessionEndTime();
    }
    in.remainingTime = blocking->remainingTime();
    in.configuration = blocking->configuration();
    in.enforcedHours = blocking->enforcedHours();
    in.helperInstalled = blocking->helperInstalled();
    in.helperInstalling = blocking->helperInstalling();
    in.daemonSetup = blocking->daemonSetup();
    in.daemonRefusesCaller = blocking->daemonRefusesCaller();
    in.settingsUnreadable = !blocking->settingsUnreadable().isEmpty();
    if (const auto snapshot = account->snapshot()) {
        in.hasAccountSnapshot = true;
        in.accountFocusEnabled = snapshot->focus.enabled;
        in.accountFocusEndsAt = snapshot->focus.endsAt;
        in.folga = snapshot->folga;
    }
    return in;
}

FolgaFocus MenuBarServices::folgaFocus() const
{
    return MenuBarModel(modelInputs(), clock->now(), timeZone.current()).folgaFocus();
}

namespace {

MenuAccountPort& sharedAccount()
{
    static auto* account = new DesktopAccountMenuPort(DesktopAccountService::shared());
    return *account;
}

MenuBlockingPort& sharedBlocking()
{
    static auto* browser = new DesktopMenuBrowserPort(DesktopBrowserBridge::shared());
    static auto* blocking = new DesktopMenuBlockingPort(BlockingService::shared(), ScheduleManager::shared(),
        ConfigurationManager::shared(), HelperInstaller::shared(), *browser);
    return *blocking;
}

} // namespace

FolgaFocus MenuBarServices::sharedFolgaFocus()
{
    MenuBarServices services;
    services.blocking = &sharedBlocking();
    services.account = &sharedAccount();
    services.clock = &Clock::system();
    return services.folgaFocus();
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
        SettingsNavigation::shared().setTab(SettingsTab::missions);
        SettingsNavigation::shared().setFolgaPage(page);
        SettingsWindowController::shared().show();
    };
    services.showAssistant = [] { DesktopAIWindowController::shared().showWindow(); };
    services.quit = [] { QCoreApplication::quit(); };
    return services;
}

} // namespace kestravin
