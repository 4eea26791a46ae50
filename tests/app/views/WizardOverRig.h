#pragma once

// The wizard's services over a services' test rig, as the application wires
// them.

#include "ServiceRig.h"
#include "app/views/onboarding/LiveOnboardingServices.h"

namespace kestravin::test {

inline LiveOnboardingServices::Parts wizardParts(ServiceRig& rig)
{
    return {
        [&rig]() -> ConfigurationManager& { return *rig.config; },
        [&rig]() -> BlockingService& { return *rig.blocking; },
        [&rig]() -> ScheduleManager& { return rig.schedule ? *rig.schedule : rig.startScheduleManager(); },
        [&rig]() -> HelperInstaller& { return *rig.installer; },
        [&rig]() -> DesktopAccountService& { return rig.account; },
        &rig.time,
        &rig.time,
        {},
    };
}

} // namespace kestravin::test
