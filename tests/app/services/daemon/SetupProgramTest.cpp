#include "app/services/daemon/HelperInstaller.h"

#include "contract/HelperConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// The Debian package's setup program against a temporary root, with the
// system's tools replaced by stand-ins: systemctl, chown and dbus-send record
// their calls, resolvectl and nscd do nothing; dpkg owns the paths listed in
// `dpkg-owned`; the accounts
// (getent, id, groupadd, usermod) and the login sessions (loginctl) come from
// small files, so nothing of the machine's is read or changed.
class SetupProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(u"root"_s);
        const QString bin = dir.filePath(u"bin"_s);
        log = dir.filePath(u"commands.log"_s);
        path = bin + u":"_s + qEnvironmentVariable("PATH");
        const QString d = dir.path();
        const QList<std::pair<QString, QString>> tools {
            { u"systemctl"_s, u"echo \"systemctl $*\" >> '%1/commands.log'"_s },
            { u"chown"_s, u"echo \"chown $*\" >> '%1/commands.log'"_s },
            { u"dbus-send"_s, u"echo \"dbus-send $*\" >> '%1/commands.log'"_s },
            { u"resolvectl"_s, u"exit 0"_s },
            { u"nscd"_s, u"exit 0"_s },
            { u"dpkg"_s, u"[ \"$1\" = -S ] && grep -qx -- \"$2\" '%1/dpkg-owned'"_s },
            { u"getent"_s, u"awk -F: -v k=\"$2\" '$1 == k || $3 == k' \"%1/$1\" | grep ."_s },
            { u"id"_s,
                u"awk -F: -v u=\"$2\" 'BEGIN { printf \"%s\", u } "
                "{ n = split($4, m, \",\"); for (i = 1; i <= n; i++) if (m[i] == u) printf \" %s\", $1 } "
                "END { print \"\" }' '%1/group'"_s },
            { u"groupadd"_s, u"echo \"groupadd $*\" >> '%1/commands.log'; echo \"kestravin:x:990:\" >> '%1/group'"_s },
            { u"usermod"_s, u"echo \"usermod $*\" >> '%1/commands.log'; echo \"kestravin:x:990:$4\" >> '%1/group'"_s },
            { u"loginctl"_s,
                u"case \"$1\" in\n"
                "list-sessions) awk '{ print $1, $2, \"user\", \"seat0\", \"tty2\" }' '%1/sessions' ;;\n"
                "show-session) awk -v id=\"$2\" -v p=\"$3\" '$1 == id { print (p == \"--property=Active\" ? $3 : $4) "
                "}' "
                "'%1/sessions' ;;\n"
                "esac"_s },
        };
        for (const auto& [name, body] : tools) {
            write(bin + u"/"_s + name, u"#!/bin/sh\n"_s + QString(body).replace(u"%1"_s, d) + u"\n"_s);
            QFile::setPermissions(bin + u"/"_s + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        write(dir.filePath(u"passwd"_s),
            u"alice:x:1000:1000::/home/alice:/bin/sh\nbob:x:1001:1001::/home/bob:/bin/sh\n"_s);
        write(dir.filePath(u"group"_s), u"alice:x:1000:\nbob:x:1001:\n"_s);
        // alice sits at the computer; bob is logged in from elsewhere.
        write(dir.filePath(u"sessions"_s), u"3 1000 yes no\n5 1001 yes yes\n"_s);
        write(dir.filePath(u"dpkg-owned"_s), QString());
    }

    // The package's files as dpkg leaves them.
    void placePackage()
    {
        write(root + HelperInstaller::packagedHelperPath, u"daemon"_s);
        QFile::setPermissions(root + HelperInstaller::packagedHelperPath, QFile::ReadOwner | QFile::ExeOwner);
        write(root + HelperConstants::packagedUnitPath, HelperInstaller::createSystemdUnit());
        write(root + HelperInstaller::setupUninstallPath, HelperInstaller::createUninstallScript(root));
    }

    static void write(const QString& file, const QString& text)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }

    static QString read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    }

    QString takeCommands()
    {
        const QString commands = read(log);
        QFile::remove(log);
        return commands;
    }

    struct Run {
        int exitCode = -1;
        QString output;
    };

    Run setup(const QStringList& arguments, const QString& pkexecUid = {})
    {
        const QString program = dir.filePath(u"kestravin-helper-setup"_s);
        write(program, HelperInstaller::createSetupProgram(root));
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PATH"_s, path);
        env.remove(u"PKEXEC_UID"_s);
        if (!pkexecUid.isNull()) {
            env.insert(u"PKEXEC_UID"_s, pkexecUid);
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(u"/bin/bash"_s, QStringList { program } + arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return { process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()) };
    }

    QTemporaryDir dir;
    QString root;
    QString log;
    QString path;
};

// Two fixed verbs and nothing else: a script, a command or extra words are
// refused before anything runs.
TEST_F(SetupProgramTest, RunsOnlyItsOwnVerbs)
{
    placePackage();
    const QString script = dir.filePath(u"evil.sh"_s);
    write(script, u"touch '%1'\n"_s.arg(dir.filePath(u"ran"_s)));
    const QList<QStringList> refused {
        {},
        { script },
        { u"install"_s, script },
        { u"uninstall"_s, script },
        { u"/bin/bash"_s, script },
        { u"-c"_s, u"id"_s },
        { u"INSTALL"_s },
    };
    for (const QStringList& arguments : refused) {
        const Run result = setup(arguments, u"1001"_s);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.output.contains(u"usage: kestravin-helper-setup install|uninstall"_s));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"ran"_s)));
    EXPECT_TRUE(takeCommands().isEmpty());
}

// Install sets up the package's own daemon: nothing is copied, a copy the
// portable bundle left that would take the package's place goes, and the
// unit is enabled and (re)started.
TEST_F(SetupProgramTest, InstallUsesThePackagesOwnDaemon)
{
    QDir().mkpath(root + u"/run/systemd/system"_s);
    const Run missing = setup({ u"install"_s });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.output.contains(u"reinstall the package"_s)) << missing.output.toStdString();

    placePackage();
    write(root + HelperConstants::systemdUnitPath, u"bundle's unit"_s);
    write(root + HelperConstants::helperInstallPath, u"bundle's daemon"_s);
    takeCommands();
    const Run result = setup({ u"install"_s });
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"Helper installed successfully"_s));
    EXPECT_FALSE(QFileInfo::exists(root + HelperConstants::systemdUnitPath));
    EXPECT_FALSE(QFileInfo::exists(root + HelperConstants::helperInstallPath));
    EXPECT_EQ(read(root + HelperInstaller::packagedHelperPath), u"daemon"_s);
    EXPECT_FALSE(QFileInfo::exists(root + HelperConstants::dbusPolicyPath));
    const QString commands = takeCommands();
    EXPECT_TRUE(commands.contains(u"systemctl daemon-reload\nsystemctl enable --now com.kestravin.helper.service\n"
                                  "systemctl restart com.kestravin.helper.service"_s))
        << commands.toStdString();
    EXPECT_TRUE(commands.contains(u"org.freedesktop.DBus.ReloadConfig"_s));

    // Nothing of the bundle's left: the running daemon is left running.
    ASSERT_EQ(setup({ u"install"_s }).exitCode, 0);
    EXPECT_FALSE(takeCommands().contains(u"restart"_s));
}

// The person is the one pkexec names, never an argument. The person at the
// computer needs nothing more (polkit admits them); one logged in from
// elsewhere joins the group once; an unknown or malformed caller is refused.
TEST_F(SetupProgramTest, TheCallerJoinsTheGroupOnlyWithoutALocalSession)
{
    placePackage();
    struct Case {
        QString uid;
        int exitCode;
        QString commands;
    };
    const QList<Case> cases {
        { u"1000"_s, 0, {} },
        { QString(), 0, {} },
        { u"0"_s, 0, {} },
        { u"1001"_s, 0, u"groupadd --system kestravin\nusermod -a -G kestravin bob\n"_s },
        { u"1001"_s, 0, {} }, // already a member
        { u"4242"_s, 1, {} },
        { u"10 01"_s, 1, {} },
        { u"bob"_s, 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid.toStdString());
        const Run result = setup({ u"install"_s }, c.uid);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output.toStdString();
        QString commands = takeCommands();
        commands.remove(QRegularExpression(u"dbus-send [^\n]*\n"_s));
        EXPECT_EQ(commands, c.commands);
    }
}

// Uninstall lifts the block and removes the daemon's files, but never a file
// an installed package owns.
TEST_F(SetupProgramTest, UninstallKeepsWhatThePackageOwns)
{
    placePackage();
    const QString activation = root + HelperConstants::dbusActivationPath;
    const QString action = root + u"/usr/share/polkit-1/actions/com.kestravin.helper.policy"_s;
    write(activation, u"activation"_s);
    write(action, u"action"_s);
    write(root + HelperConstants::helperConfigPath, u"{}"_s);
    write(root + HelperConstants::dbusPolicyPath, u"bundle's policy"_s);
    write(dir.filePath(u"dpkg-owned"_s),
        HelperConstants::dbusActivationPath + u"\n/usr/share/polkit-1/actions/com.kestravin.helper.policy\n"_s);
    const QString hosts = root + HelperConstants::hostsFilePath;
    write(hosts,
        u"127.0.0.1 localhost\n# Kestravin START - DO NOT EDIT THIS SECTION\n0.0.0.0 a.example\n"
        "# Kestravin END\n10.0.0.5 nas\n"_s);

    const Run result = setup({ u"uninstall"_s });
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"Helper uninstalled successfully"_s));
    EXPECT_EQ(read(hosts), u"127.0.0.1 localhost\n10.0.0.5 nas\n"_s);
    EXPECT_EQ(read(activation), u"activation"_s);
    EXPECT_EQ(read(action), u"action"_s);
    EXPECT_FALSE(QFileInfo::exists(root + HelperConstants::helperConfigPath));
    EXPECT_FALSE(QFileInfo::exists(root + HelperConstants::dbusPolicyPath));
    EXPECT_TRUE(takeCommands().contains(u"org.freedesktop.DBus.ReloadConfig"_s));
}

} // namespace
} // namespace kestravin
