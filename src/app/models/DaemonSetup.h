#pragma once

#include <QString>

namespace kestravin {

// What a person whom the daemon refuses (neither the person at the computer
// for polkit nor a member of the group "kestravin") can do about it; the
// popover, the settings page and the refused call say it.
inline const QString daemonRefusesCallerText = QStringLiteral(
    "O ajudante de bloqueio não aceita pedidos desta conta. Use o Kestravin na sessão aberta na frente do "
    "computador, ou peça a um administrador para pôr sua conta no grupo kestravin "
    "(sudo adduser sua-conta kestravin).");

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
