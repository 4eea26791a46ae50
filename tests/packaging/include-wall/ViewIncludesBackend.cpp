// A view that names a header of the Linux side of the seam, which only the
// composition root links.
#include "app/platform/linux/DesktopShellDoor.h"
