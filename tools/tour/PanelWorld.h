#pragma once

#include "DemoWorld.h"

#include "app/models/FolgaFocus.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/views/blocker/FolgaLine.h"

#include <QDateTime>

namespace kestravin::tour {

// The covering panels in the world: the world's account, whose folgas the
// panels' folga line offers, and the focus a folga would pause, weighed on
// the world's clock as the popover weighs it.
inline DesktopAccountService& panelAccount()
{
    static DesktopAccountService* account = [] {
        auto* service = new DesktopAccountService;
        service->setSnapshot(world::account());
        return service;
    }();
    return *account;
}

// Every folga line built from here on weighs a folga against a focus started
// by hand that ends at `focusEnd` (the world's, unless a shot departs from it).
inline void installPanelFocus(const QDateTime& focusEnd = world::focusEnd())
{
    FolgaLine::install({ [focusEnd] {
                            FolgaFocus focus;
                            if (focusEnd > world::now()) {
                                focus.sessionEnd = focusEnd;
                            }
                            return focus;
                        },
        &world::clock(), {} });
}

} // namespace kestravin::tour
