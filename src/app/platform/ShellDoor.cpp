/*
 * Hands out the ShellDoor the composition root installed through SharedInstance.
 */
#include "app/platform/ShellDoor.h"

#include "app/platform/SharedInstance.h"

namespace kestravin {

ShellDoor& ShellDoor::shared()
{
    return SharedInstance<ShellDoor>::get();
}

} // namespace kestravin
