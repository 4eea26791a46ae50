#include "app/platform/linux/PkexecRunner.h"

#include "EventLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// The runner against a stand-in pkexec that answers as the real one does after
// the person dismissed, refused or confirmed the dialog.
TEST(PkexecRunnerTest, ADismissedDialogIsACancellation)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());

    struct Case {
        QByteArray script;
        bool success;
        QString message;
    };
    const QList<Case> cases = {
        { "echo 'Error executing command as another user: Request dismissed' >&2; exit 126", false, u"cancel"_s },
        { "echo 'Error executing command as another user: Not authorized' >&2; exit 127", false,
            u"Error executing command as another user: Not authorized"_s },
        { "exit 3", false, u"exit status 3"_s },
        { "exec \"$@\"", true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        QFile pkexec(bin.filePath(u"pkexec"_s));
        ASSERT_TRUE(pkexec.open(QIODevice::WriteOnly | QIODevice::Truncate));
        pkexec.write("#!/bin/sh\n" + c.script + "\n");
        pkexec.close();
        pkexec.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile script(bin.filePath(u"install.sh"_s));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("echo installed\n");
        script.close();

        PkexecRunner runner(pkexec.fileName());
        std::optional<PrivilegedRunner::Result> result;
        runner.runScript(script.fileName(), {}, [&](PrivilegedRunner::Result r) { result = std::move(r); });
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 10000));
        EXPECT_EQ(result->success, c.success);
        EXPECT_EQ(result->message, c.message);
    }
}

// Scripts always run through bash, never through the setup program; the
// setup program counts only with its polkit action beside it and is handed
// nothing but its verb.
TEST(PkexecRunnerTest, ScriptsRunWithBashAndTheSetupProgramOnlyWithItsVerb)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto writeProgram = [&](const QString& name, const QByteArray& body) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file.fileName();
    };
    const QString pkexec = writeProgram(u"pkexec"_s, "echo \"$*\" > \"$(dirname \"$0\")/launched\"; exec \"$@\"");
    const QString script = writeProgram(u"install.sh"_s, "echo installed");
    const OwnPolkitAction action { dir.filePath(u"com.kestravin.helper.policy"_s), dir.filePath(u"setup"_s) };
    const auto launched = [&] {
        QFile file(dir.filePath(u"launched"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    const auto wait = [](std::optional<PrivilegedRunner::Result>& result) {
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 10000));
        return result && result->success ? result->output : QString();
    };

    PkexecRunner runner(pkexec, action);
    EXPECT_FALSE(runner.hasSetupProgram());
    // The program alone is not enough: polkit needs the action too.
    writeProgram(u"setup"_s, "echo \"setup $*\"");
    EXPECT_FALSE(runner.hasSetupProgram());
    QFile policy(action.policyFile);
    ASSERT_TRUE(policy.open(QIODevice::WriteOnly));
    policy.close();
    EXPECT_TRUE(runner.hasSetupProgram());

    std::optional<PrivilegedRunner::Result> scriptRun;
    runner.runScript(script, { u"/some/daemon"_s }, [&](PrivilegedRunner::Result r) { scriptRun = std::move(r); });
    EXPECT_EQ(wait(scriptRun), u"installed"_s);
    EXPECT_EQ(launched(), u"/bin/bash "_s + script + u" /some/daemon"_s);

    std::optional<PrivilegedRunner::Result> setupRun;
    runner.runSetupProgram(u"uninstall"_s, [&](PrivilegedRunner::Result r) { setupRun = std::move(r); });
    EXPECT_EQ(wait(setupRun), u"setup uninstall"_s);
    EXPECT_EQ(launched(), action.program + u" uninstall"_s);
}

} // namespace
} // namespace kestravin
