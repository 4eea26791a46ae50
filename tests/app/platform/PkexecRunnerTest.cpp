#include "app/platform/linux/PkexecRunner.h"

#include "EventLoop.h"
#include "app/models/AdministratorPrompt.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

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

// The package's polkit actions as pkexec reads them: it shows the message of
// the first action whose program is the one it runs and whose first argument,
// where the action names one, is the program's. The order it reads them in is
// not fixed, so each verb has to match exactly one action: the one whose
// message is that verb's prompt. Installed systems keep the install's action.
TEST(PkexecRunnerTest, TheSystemsDialogShowsThePromptOfTheVerbAsked)
{
    struct Action {
        QString id;
        QString message;
        QString program;
        QString argv1;
        QStringList defaults;
    };
    QFile file(QStringLiteral(KESTRAVIN_SETUP_POLICY));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<Action> actions;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"action") {
            actions.append({ xml.attributes().value(u"id"_s).toString(), {}, {}, {}, {} });
        } else if (xml.name() == u"message" && !actions.isEmpty()) {
            actions.last().message = xml.readElementText();
        } else if (xml.name() == u"annotate" && !actions.isEmpty()) {
            const QString key = xml.attributes().value(u"key"_s).toString();
            const QString value = xml.readElementText();
            if (key == u"org.freedesktop.policykit.exec.path") {
                actions.last().program = value;
            } else if (key == u"org.freedesktop.policykit.exec.argv1") {
                actions.last().argv1 = value;
            }
        } else if (xml.name().startsWith(u"allow_") && !actions.isEmpty()) {
            actions.last().defaults << xml.readElementText();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    const QString program = OwnPolkitAction::packaged().program;
    const struct {
        QString verb;
        AdministratorPrompt prompt;
        QString id; // empty: any id of our own
    } verbs[] = {
        { u"install"_s, AdministratorPrompt::install(), u"com.kestravin.helper.setup"_s },
        { u"uninstall"_s, AdministratorPrompt::removal(), {} },
    };
    QStringList chosen;
    for (const auto& v : verbs) {
        SCOPED_TRACE(v.verb.toStdString());
        QList<Action> matching;
        for (const Action& action : actions) {
            if (action.program == program && (action.argv1.isEmpty() || action.argv1 == v.verb)) {
                matching << action;
            }
        }
        ASSERT_EQ(matching.size(), 1) << "pkexec would take whichever it reads first";
        const Action& action = matching.first();
        EXPECT_EQ(action.message, v.prompt.text);
        if (!v.id.isEmpty()) {
            EXPECT_EQ(action.id, v.id);
        }
        EXPECT_TRUE(action.id.startsWith(u"com.kestravin.helper."_s)) << action.id.toStdString();
        EXPECT_EQ(action.defaults, QStringList(3, u"auth_admin"_s)) << "an administrator, whoever asks";
        chosen << action.id;
    }
    EXPECT_NE(chosen.first(), chosen.last());
    EXPECT_NE(AdministratorPrompt::install().text, AdministratorPrompt::removal().text);
    EXPECT_NE(AdministratorPrompt::install().title, AdministratorPrompt::removal().title);
}

} // namespace
} // namespace kestravin
