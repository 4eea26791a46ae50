#include "app/models/AdministratorOutcome.h"

using namespace Qt::StringLiterals;

namespace kestravin {

const QString AdministratorOutcome::missingProgramMessage = u"Helper not found in app bundle"_s;
const QString AdministratorOutcome::installLabel = u"Instalar o ajudante"_s;
const QString AdministratorOutcome::removeLabel = u"Remover o ajudante"_s;
const QString AdministratorOutcome::daemonLogCommand = u"journalctl -u com.kestravin.helper.service -n 20"_s;

AdministratorOutcome::Kind AdministratorOutcome::of(bool success, const QString& message)
{
    if (success) {
        return Kind::succeeded;
    }
    // The runner says "cancel" for a dismissed dialog (pkexec's exit 126), as
    // does the installer when the person declined its own prompt.
    if (message.isEmpty() || message.contains(u"cancel"_s, Qt::CaseInsensitive)) {
        return Kind::dismissed;
    }
    // pkexec's own words: a refused password (exit 127) ends in "Not
    // authorized", and a session without a polkit agent has no dialog to ask
    // it in.
    if (message.contains(u"Not authorized"_s, Qt::CaseInsensitive)) {
        return Kind::refused;
    }
    // systemd's answer on the approval route when polkit has no agent to ask.
    if (message.contains(u"authentication agent"_s, Qt::CaseInsensitive)
        || message.contains(u"InteractiveAuthorizationRequired"_s)) {
        return Kind::noAgent;
    }
    if (message == missingProgramMessage) {
        return Kind::missingProgram;
    }
    // systemd's refusal to start the unit the install enabled.
    if (message.contains(u"com.kestravin.helper.service"_s) && message.contains(u"failed"_s, Qt::CaseInsensitive)) {
        return Kind::daemonDidNotStart;
    }
    return Kind::other;
}

QString AdministratorOutcome::sentence(Kind kind, Verb verb, const QString& retry)
{
    const bool install = verb == Verb::install;
    const QString button = !retry.isEmpty() ? retry : install ? installLabel : removeLabel;
    switch (kind) {
    case Kind::succeeded:
        return {};
    case Kind::dismissed:
        // A closed dialog on the page is the person's choice and says nothing;
        // the wizard, which only installs, says how to go on.
        return install ? u"A permissão não foi concluída: a janela da senha foi fechada. Quando quiser, clique em %1 "
                         u"de novo."_s.arg(button)
                       : QString();
    case Kind::refused:
        return install ? u"A senha não foi aceita, ou esta conta não pode instalar programas no sistema. Clique em %1 "
                         u"e digite a senha de administrador; se você não a tiver, peça a quem cuida deste "
                         u"computador."_s.arg(button)
                       : u"A senha não foi aceita, ou esta conta não pode remover programas do sistema. O ajudante "
                         u"continua instalado; para removê-lo, clique em %1 e digite a senha de administrador; se "
                         u"você não a tiver, peça a quem cuida deste computador."_s.arg(button);
    case Kind::noAgent:
        return install ? u"Nada nesta sessão pode pedir a senha de administrador (falta o agente de autenticação do "
                         u"sistema). Entre numa sessão normal da área de trabalho e clique em %1 de novo."_s.arg(button)
                       : u"Nada nesta sessão pode pedir a senha de administrador (falta o agente de autenticação do "
                         u"sistema). O ajudante continua instalado; entre numa sessão normal da área de trabalho e "
                         u"clique em %1 de novo."_s.arg(button);
    case Kind::missingProgram:
        if (install) {
            return u"Esta cópia do Kestravin não traz o ajudante do sistema, e por isso nada foi instalado. Baixe o "
                   u"Kestravin de novo e clique em %1."_s.arg(button);
        }
        break;
    case Kind::daemonDidNotStart:
        if (install) {
            return u"O ajudante foi instalado, mas não iniciou. O comando abaixo mostra o motivo; depois, clique em %1 "
                   u"de novo."_s.arg(button);
        }
        break;
    case Kind::other:
        break;
    }
    return install ? u"Não deu para instalar o ajudante agora. Tente de novo em instantes."_s
                   : u"Não deu para remover o ajudante agora. Tente de novo em instantes."_s;
}

QString AdministratorOutcome::command(Kind kind, Verb verb)
{
    return kind == Kind::daemonDidNotStart && verb == Verb::install ? daemonLogCommand : QString();
}

} // namespace kestravin
