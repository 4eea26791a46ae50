#pragma once

namespace kestravin {

// How the daemon is set up on this computer, which decides what a person
// can do when it does not answer.
enum class DaemonSetup {
    // Not set up: it has to be installed, with the administrator's approval.
    none,
    // Started with the application on a bus of its own (scripts/run), which
    // starts it again when it ends.
    privateBus,
    // Installed on the system; systemd starts it again when it ends.
    system,
};

} // namespace kestravin
