#pragma once

#include "app/models/FolgaFocus.h"
#include "app/models/MenuBarModel.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/shared/SettingsNavigation.h"
#include "contract/LocalTime.h"

#include <QTimeZone>

#include <functional>

namespace kestravin {

class MenuAccountPort;
class MenuBlockingPort;
class MenuShieldPort;
class UpdatePhaseSource;

// Everything the popover reads and calls. The application takes shared();
// tests wire their own services, fakes and a fake clock.
struct MenuBarServices {
    MenuBlockingPort* blocking = nullptr;
    MenuAccountPort* account = nullptr;
    UpdatePhaseSource* updater = nullptr;
    MenuShieldPort* shield = nullptr;
    Clock* clock = nullptr;
    Scheduler* scheduler = nullptr;
    ZoneSource timeZone;

    // Brings the settings window forward; with a break page, on that page.
    std::function<void()> openSettings;
    std::function<void(FolgaPage page)> openFolgaPage;
    std::function<void()> showAssistant;
    std::function<void()> quit;

    // What the popover's model reads from the services now.
    MenuBarModel::Inputs modelInputs() const;
    // The focus a folga would pause, as the popover weighs it: the covering
    // panels' folga line takes the same.
    FolgaFocus folgaFocus() const;

    // What the covering panels' folga line weighs a folga against:
    // `folgaFocus` over these services, their clock, and the services'
    // change, so the line follows the focus at the moment it changes, as the
    // popover does.
    FolgaLine::Surroundings folgaSurroundings() const;
    // The same over the process-wide services, built on first use, without
    // the popover's windows.
    static FolgaLine::Surroundings sharedFolgaSurroundings();

    // The process-wide services and windows. The assistant's window is not
    // built yet, so its button stays hidden.
    static MenuBarServices shared();
};

} // namespace kestravin
