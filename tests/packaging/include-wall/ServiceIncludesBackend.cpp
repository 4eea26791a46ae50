// A service that names a desktop backend's header: the backend is a library
// the service does not link, so its headers are not on the service's path.
// Its own header comes first and must be found: a probe that saw no header at
// all would stop at that line instead.
#include "app/services/core/ScheduleManager.h"

#include "app/platform/linux/x11/X11Workspace.h"
