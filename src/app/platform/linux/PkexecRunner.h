#pragma once

#include "app/platform/PrivilegedRunner.h"

#include <QObject>

namespace kestravin {

// The polkit action of the daemon's setup and the program it is matched to.
// Where a package has installed both, pkexec runs the setup program and shows
// the action's message (the application's prompt) in its dialog; elsewhere
// (the portable bundle, a development build) scripts run through bash and
// pkexec shows only its own text.
struct OwnPolkitAction {
    QString policyFile;
    QString program;

    // The paths the Debian package installs them at.
    static OwnPolkitAction packaged();
    // Both are there and the program can be run.
    bool installed() const;
};

// Runs scripts through `pkexec /bin/bash`, and the package's setup program
// through pkexec with its verb; directly when the application already runs as
// root (pkexec would refuse to ask anyone).
class PkexecRunner final : public QObject, public PrivilegedRunner {
    Q_OBJECT
public:
    // pkexec's exit status when the authentication dialog was dismissed.
    static constexpr int dismissedExitCode = 126;

    // `pkexec` is the program that asks for the rights (tests pass a stand-in).
    explicit PkexecRunner(
        QString pkexec = QStringLiteral("pkexec"), OwnPolkitAction action = {}, QObject* parent = nullptr);
    void runScript(const QString& scriptPath, const QStringList& arguments, Completion completion) override;
    bool hasSetupProgram() const override { return m_action.installed(); }
    void runSetupProgram(const QString& verb, Completion completion) override;

private:
    void run(QStringList arguments, Completion completion);

    QString m_pkexec;
    OwnPolkitAction m_action;
};

} // namespace kestravin
