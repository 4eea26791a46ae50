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
//
// A removal lifts the block at once; during one, the prompt says so in the
// Permissões page's words, and going on is not the default answer.
struct AdministratorPrompt {
    QString title;
    QString text;
    // Going on takes something away (the removal): the application's dialog
    // makes staying, not going on, the default.
    bool removes = false;

    // What removing the daemon does to a running block.
    static QString removalEndsFocusText() { return QStringLiteral("Remover o ajudante termina o foco atual agora."); }

    static AdministratorPrompt install()
    {
        return { QStringLiteral("Instalar o ajudante do sistema"),
            QStringLiteral("O Kestravin vai instalar um pequeno ajudante do sistema para bloquear sites nos seus "
                           "horários. Você só faz isso uma vez.") };
    }
    // `endsFocus`: a block is in force now.
    static AdministratorPrompt removal(bool endsFocus = false)
    {
        QString text = QStringLiteral(
            "O Kestravin vai remover o ajudante do sistema. Os sites deixam de ser bloqueados neste computador.");
        if (endsFocus) {
            text += QLatin1Char(' ') + removalEndsFocusText();
        }
        return { QStringLiteral("Remover o ajudante do sistema"), text, true };
    }

    bool operator==(const AdministratorPrompt&) const = default;
};

} // namespace kestravin
