// A view that names a header of the Linux side of the seam, which only the
// composition root links. Its own header comes first and must be found.
#include "app/views/settings/SettingsView.h"

#include "app/platform/linux/DesktopShellDoor.h"
