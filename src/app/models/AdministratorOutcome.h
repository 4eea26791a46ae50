#pragma once

#include <QString>

namespace kestravin {

// What came of the administrator step (the system's password dialog and the
// program it runs as root), read from what the privileged runner reported,
// and the one sentence the person reads for it. The wizard's permission step
// and the Permissões page say the same; the runner's own text (pkexec's
// English, a script's output) goes to the log only.
struct AdministratorOutcome {
    enum class Kind {
        succeeded,
        // The password dialog (or our own prompt before it) was closed.
        dismissed,
        // pkexec's "Not authorized": a refused password, or an account that
        // may not administer the system.
        refused,
        // No polkit agent in this session: nothing can ask for the password.
        noAgent,
        // The daemon's program is not beside the application.
        missingProgram,
        // systemd refused to start the unit the install enabled.
        daemonDidNotStart,
        other,
    };
    enum class Verb { install, removal };

    // The installer's text when the daemon's program is not beside the
    // application.
    static const QString missingProgramMessage;
    // The Permissões page's buttons, named by the sentences that tell the
    // person to press them again.
    static const QString installLabel;
    static const QString removeLabel;
    // The command that shows why the daemon did not start.
    static const QString daemonLogCommand;

    // `message` is the runner's text as it came: "cancel" for a dismissed
    // dialog, pkexec's or the program's error output otherwise.
    static Kind of(bool success, const QString& message);
    // What the person reads for a failed step; `retry` names the button that
    // asks again ("Permitir" in the wizard; by default the page's button of
    // the verb). Empty for a success.
    static QString sentence(Kind kind, Verb verb, const QString& retry = {});
    // The command shown under the sentence, empty when none.
    static QString command(Kind kind, Verb verb);
};

} // namespace kestravin
