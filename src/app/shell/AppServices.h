#pragma once

#include "app/services/daemon/HelperInstaller.h"

namespace kestravin {

struct DesktopSession;

// The composition root: the one place that builds the application's services
// with their real collaborators and the platform's Linux implementations.
// Installs, once and before anything asks for one, the builder behind every
// service's `shared()` and the window states the covering panels use; each
// service is then built on its first use, as before. Everything that depends
// on the desktop takes `session`; without one, it is read from the
// environment here.
void installAppServices(const DesktopSession& session);
void installAppServices();

// The application's daemon installer's environment: its default places, and
// its own dialog with the prompt of what is asked (installing or removing)
// before pkexec's generic authentication dialog.
HelperInstaller::Environment helperInstallerEnvironment();

} // namespace kestravin
