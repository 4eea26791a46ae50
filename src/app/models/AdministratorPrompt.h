#pragma once

#include <QString>

namespace kestravin {

// What the person is told before the system asks for the administrator's
// password, one prompt for each thing asked: installing the daemon and
// removing it. Where pkexec cannot show it (the portable bundle) the
// application's own dialog shows the title and the text; with the package,
// the text is the message of the polkit action that pkexec matches to the
// setup program's verb (packaging/com.kestravin.helper.policy), and the
// system's dialog shows it.
struct AdministratorPrompt {
    QString title;
    QString text;

    static AdministratorPrompt install()
    {
        return { QStringLiteral("Instalar o ajudante do sistema"),
            QStringLiteral("O Kestravin vai instalar um pequeno ajudante do sistema para bloquear sites nos seus "
                           "horários. Você só faz isso uma vez.") };
    }
    static AdministratorPrompt removal()
    {
        return { QStringLiteral("Remover o ajudante do sistema"),
            QStringLiteral(
                "O Kestravin vai remover o ajudante do sistema. Os sites deixam de ser bloqueados neste computador.") };
    }

    bool operator==(const AdministratorPrompt&) const = default;
};

} // namespace kestravin
