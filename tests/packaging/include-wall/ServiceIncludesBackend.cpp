// A service that names a desktop backend's header: the backend is a library
// the service does not link, so its headers are not on the service's path.
#include "app/platform/linux/x11/X11Workspace.h"
