/*
 * Runs privileged work as a child QProcess under pkexec: either a bash script with its arguments,
 * or the packaged setup program with a verb. The caller's completion is reported once.
 * Installation means both files exist and the program is executable. The exit status, standard
 * error and a failure to start are folded into one Result.
 */
#include "app/platform/linux/PkexecRunner.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

OwnPolkitAction OwnPolkitAction::packaged()
{
    return { u"/usr/share/polkit-1/actions/com.kestravin.helper.policy"_s,
        u"/usr/libexec/kestravin/kestravin-helper-setup"_s };
}

bool OwnPolkitAction::installed() const
{
    // Empty paths count as not installed, which covers a default-constructed action.
    if (policyFile.isEmpty() || program.isEmpty()) {
        return false;
    }
    const QFileInfo setup(program);
    return QFileInfo(policyFile).isFile() && setup.isFile() && setup.isExecutable();
}

PkexecRunner::PkexecRunner(QString pkexec, OwnPolkitAction action, QObject* parent)
    : QObject(parent), m_pkexec(std::move(pkexec)), m_action(std::move(action))
{
}

void PkexecRunner::runScript(const QString& scriptPath, const QStringList& arguments, Completion completion)
{
    run(QStringList { u"/bin/bash"_s, scriptPath } + arguments, std::move(completion));
}

void PkexecRunner::runSetupProgram(const QString& verb, Completion completion)
{
    run({ m_action.program, verb }, std::move(completion));
}

void PkexecRunner::run(QStringList args, Completion completion)
{
    auto* process = new QProcess(this);
    QString program = m_pkexec;
    // When already root and the program is the plain "pkexec", the first argument (bash or the
    // setup program) becomes the program itself; any other pkexec path is still run.
    if (::geteuid() == 0 && program == u"pkexec") {
        program = args.takeFirst();
    }
    // The completion is shared between both handlers and cleared on first use, so it runs at most
    // once even if both signals fire.
    auto shared = std::make_shared<Completion>(std::move(completion));
    auto finish = [process, shared](Result result) {
        process->deleteLater();
        if (*shared) {
            auto done = std::move(*shared);
            *shared = nullptr;
            done(std::move(result));
        }
    };
    connect(process, &QProcess::finished, this, [process, finish](int exitCode, QProcess::ExitStatus exitStatus) {
        Result result;
        result.output = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
        const QString errors = QString::fromUtf8(process->readAllStandardError()).trimmed();
        result.success = exitStatus == QProcess::NormalExit && exitCode == 0;
        if (!result.success) {
            // pkexec: 126 = the user dismissed the dialog, 127 = not authorized.
            // A dismissed dialog is a cancellation, which callers tell apart
            // by the word "cancel", not a failure to report.
            if (exitStatus == QProcess::NormalExit && exitCode == dismissedExitCode) {
                result.message = u"cancel"_s;
            } else {
                // The message prefers standard error, then the exit code of a normal exit, then a
                // crash note for an abnormal one.
                result.message = !errors.isEmpty()       ? errors
                    : exitStatus == QProcess::NormalExit ? u"exit status %1"_s.arg(exitCode)
                                                         : u"script crashed"_s;
            }
        }
        finish(std::move(result));
    });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        // Only a failure to start ends the run here, since no finished signal follows it.
        if (error == QProcess::FailedToStart) {
            finish(Result { false, {}, process->errorString() });
        }
    });
    process->start(program, args);
}

} // namespace kestravin
