// The assistant window over the application's services.
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/ScreenReader.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/assistant/DesktopAIService.h"
#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/assistant/DesktopAIWindowController.h"
#include "app/views/assistant/DesktopAssistantPort.h"
#include "contract/LocalTime.h"

namespace kestravin {

// The controller is built once, on the first call. The port is a static inside the builder, so the
// pointer placed in services stays valid after the builder returns.
DesktopAIWindowController& DesktopAIWindowController::shared()
{
    static DesktopAIWindowController controller([] {
        // The port joins the five shared application services it forwards to.
        static DesktopAssistantPort port({ &DesktopAIService::shared(), &DesktopAccountService::shared(),
            &DesktopBrowserBridge::shared(), &BlockingService::shared(), &ConfigurationManager::shared() });
        DesktopAIView::Services services;
        services.port = &port;
        services.clock = &Clock::system();
        services.scheduler = &Scheduler::system();
        services.screenReader = &ScreenReader::system();
        services.icons = &SiteIconStore::shared();
        // The locale is the default QLocale at the time the controller is first built.
        services.locale = QLocale();
        // The default source: the system zone as it is when asked.
        services.timeZone = ZoneSource();
        return services;
    });
    return controller;
}

} // namespace kestravin
