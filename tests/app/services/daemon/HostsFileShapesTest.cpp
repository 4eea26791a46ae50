// The three programs that take the block section out of the hosts file: the
// real daemon on a private bus, the uninstall script and the manual scripts,
// each run for real on a temporary hosts file. None may cost a line of the
// person's, whatever shape the file has.

#include "app/services/core/BlockingService.h"
#include "app/services/daemon/HelperInstaller.h"
#include "contract/HelperConstants.h"

#include "HelperDaemonProcess.h"
#include "PrivateSystemBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::HelperDaemonProcess;
using test::PrivateSystemBus;

const QByteArray section = "# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 a.example\n::1 a.example\n"
                           "# Kestravin END";

class HostsFileShapesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(u"root"_s);
        bin = dir.filePath(u"bin"_s);
        hostsPath = root + HelperConstants::hostsFilePath;
        QDir().mkpath(QFileInfo(hostsPath).path());
        QDir().mkpath(bin);
        // Nothing outside the temporary folder is asked or changed; sudo just
        // runs the command, as the tests run as root or as the file's owner.
        writeTool(u"sudo"_s, u"exec \"$@\""_s);
        for (const QString& tool : { u"systemctl"_s, u"dbus-send"_s, u"resolvectl"_s, u"nscd"_s })
            writeTool(tool, u"exit 0"_s);
    }

    void writeTool(const QString& name, const QString& body)
    {
        const QString path = bin + u"/"_s + name;
        write(path, (u"#!/bin/sh\n"_s + body + u"\n"_s).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray hosts() const
    {
        QFile file(hostsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Runs a script with bash and the stand-in tools; true when it exits with 0.
    bool runScript(const QString& script, const QStringList& arguments = {})
    {
        const QString path = dir.filePath(u"script.sh"_s);
        write(path, script.toUtf8());
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PATH"_s, bin + u":"_s + env.value(u"PATH"_s));
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"no-bus"_s));
        for (auto it = scriptEnvironment.cbegin(); it != scriptEnvironment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(u"/bin/bash"_s, QStringList { path } + arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        EXPECT_TRUE(ok) << process.readAll().toStdString();
        return ok;
    }

    // The removers, each given the file as it stands.
    struct Remover {
        const char* name;
        std::function<void()> run;
    };
    QList<Remover> scriptRemovers()
    {
        return {
            { "uninstall script", [this] { runScript(HelperInstaller::createUninstallScript(root)); } },
            { "deactivate.sh", [this] { runScript(BlockingService::deactivateScript(hostsPath)); } },
            { "focus-helper.sh deactivate",
                [this] { runScript(BlockingService::focusHelperScript(hostsPath, {}), { u"deactivate"_s }); } },
        };
    }

    QTemporaryDir dir;
    QString root;
    QString bin;
    QString hostsPath;
    // Added to the scripts' environment.
    QMap<QString, QString> scriptEnvironment;
};

// A call to the daemon; true when it answered success.
bool callDaemon(const QString& address, const QString& method, const QVariantList& arguments = {})
{
    QDBusConnection connection = QDBusConnection::connectToBus(address, u"shapes-client"_s);
    QDBusMessage message = QDBusMessage::createMethodCall(HelperConstants::machServiceName,
        HelperConstants::helperObjectPath, HelperConstants::helperInterfaceName, method);
    message.setArguments(arguments);
    const QDBusMessage answer = connection.call(message, QDBus::Block, 20000);
    QDBusConnection::disconnectFromBus(u"shapes-client"_s);
    return answer.type() == QDBusMessage::ReplyMessage && answer.arguments().value(0).toBool();
}

TEST_F(HostsFileShapesTest, everyRemoverGivesBackThePersonsLines)
{
    struct Case {
        const char* name;
        QByteArray original; // the person's file before the block
        // What the person does to the file during the block (the file as the
        // daemon wrote it comes in).
        std::function<QByteArray(const QByteArray&)> duringBlock;
        QByteArray expected; // the file once the block is lifted
    };
    const auto unchanged = [](const QByteArray& text) { return text; };
    const auto appended = [](const QByteArray& text) { return text + "192.168.1.20 nas\n"; };
    const auto replacedBy = [](const QByteArray& stored) { return [stored](const QByteArray&) { return stored; }; };
    const QByteArray localhost = "127.0.0.1 localhost\n::1 ip6-localhost\n";
    const QByteArray noFinalFeed = "127.0.0.1 localhost\nff02::2 ip6-allrouters";
    const QList<Case> cases {
        { "final line feed", localhost, unchanged, localhost },
        { "no final line feed", noFinalFeed, unchanged, noFinalFeed },
        { "CRLF lines", "127.0.0.1 localhost\r\n10.0.0.1 nas\r\n", unchanged,
            "127.0.0.1 localhost\r\n10.0.0.1 nas\r\n" },
        { "CRLF lines, no final line break", "127.0.0.1 localhost\r\n10.0.0.1 nas", unchanged,
            "127.0.0.1 localhost\r\n10.0.0.1 nas" },
        { "trailing blank lines", localhost + "\n\n", unchanged, localhost + "\n\n" },
        { "blank lines only", "\n\n", unchanged, "\n\n" },
        { "empty file", "", unchanged, "" },
        { "line appended during the block", localhost, appended, localhost + "192.168.1.20 nas\n" },
        { "line appended during the block, no final line feed before it", noFinalFeed, appended,
            noFinalFeed + "\n192.168.1.20 nas\n" },
        { "edit above the section during the block", localhost,
            [](QByteArray text) { return text.replace("ip6-localhost", "ip6-loopback"); },
            "127.0.0.1 localhost\n::1 ip6-loopback\n" },
        // Files written before sections ended with a line feed.
        { "stored section without a final line feed", localhost, replacedBy(localhost + "\n" + section), localhost },
        { "stored section, text appended after its end marker", noFinalFeed,
            replacedBy(noFinalFeed + "\n" + section + "192.168.1.20 nas\n"), noFinalFeed + "\n192.168.1.20 nas\n" },
        { "stored section, text after its end marker, final line feed before it", localhost,
            replacedBy(localhost + "\n" + section + "192.168.1.20 nas\n10.0.0.2 printer"),
            localhost + "192.168.1.20 nas\n10.0.0.2 printer" },
        // Only the whole marker starts a section, never a comment that begins
        // like it.
        { "a comment of the person's that begins like the start marker",
            localhost + "10.0.0.3 box # Kestravin STARTED by me\n", unchanged,
            localhost + "10.0.0.3 box # Kestravin STARTED by me\n" },
    };

    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    HelperDaemonProcess daemon(bus.address(), hostsPath, dir.filePath(u"state/helper-config.json"_s));
    ASSERT_TRUE(daemon.start()) << daemon.errorString().toStdString();

    QList<Remover> removers = scriptRemovers();
    removers.prepend({ "daemon", [&] { EXPECT_TRUE(callDaemon(bus.address(), u"deactivateBlocking"_s)); } });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The section the daemon writes ends its own line, as the one the
        // manual script writes does.
        write(hostsPath, c.original);
        ASSERT_TRUE(callDaemon(bus.address(), u"activateBlocking"_s, { QStringList { u"a.example"_s } }));
        const QByteArray written = hosts();
        EXPECT_EQ(written.toStdString(), (c.original + "\n" + section + "\n").toStdString());
        write(hostsPath, c.original);
        runScript(BlockingService::focusHelperScript(hostsPath, { u"a.example"_s }), { u"activate"_s });
        EXPECT_EQ(hosts().toStdString(), written.toStdString());

        const QByteArray during = c.duringBlock(written);
        for (const Remover& remover : removers) {
            SCOPED_TRACE(remover.name);
            write(hostsPath, during);
            remover.run();
            EXPECT_EQ(hosts().toStdString(), c.expected.toStdString());
        }
    }
}

TEST_F(HostsFileShapesTest, scriptsKeepASymlinkedFileItsModeAndOwner)
{
    const QString target = dir.filePath(u"real-hosts"_s);
    const bool asRoot = ::geteuid() == 0;
    for (const Remover& remover : scriptRemovers()) {
        SCOPED_TRACE(remover.name);
        QFile::remove(hostsPath);
        write(target, "127.0.0.1 localhost\n\n" + section + "\n");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        if (asRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        ASSERT_TRUE(QFile::link(target, hostsPath));

        remover.run();

        EXPECT_TRUE(QFileInfo(hostsPath).isSymLink());
        EXPECT_EQ(hosts(), "127.0.0.1 localhost\n");
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        if (asRoot) {
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(info.st_gid, 65534u);
        }
        // No temporary file is left beside the target.
        EXPECT_EQ(QDir(dir.path()).entryList({ u"real-hosts*"_s }, QDir::Files | QDir::Hidden).size(), 1);
    }
}

// Between the creation of a script's new file and the change of its mode and
// owner, someone puts a link to another file in its place (a Perl module
// loaded into the remover swaps the name at that moment). The mode and owner
// go to the file the script created, through its handle: the other file keeps
// its own, and the hosts file is never replaced by the link.
TEST_F(HostsFileShapesTest, scriptsSetTheNewFilesModeThroughItsHandle)
{
    const QString victim = dir.filePath(u"victim"_s);
    const QString modules = dir.filePath(u"perl"_s);
    QDir().mkpath(modules);
    write(modules + u"/SwapTemporary.pm"_s, R"PERL(package SwapTemporary;
sub swap {
    for my $file (@_) {
        next if ref($file) || $file !~ /\.kestravin\.\d+$/;
        unlink($file);
        symlink($ENV{SWAP_TO}, $file);
    }
}
BEGIN {
    *CORE::GLOBAL::chown = sub { my ($uid, $gid) = splice(@_, 0, 2); swap(@_); CORE::chown($uid, $gid, @_) };
    *CORE::GLOBAL::chmod = sub { my $mode = shift; swap(@_); CORE::chmod($mode, @_) };
}
1;
)PERL");
    scriptEnvironment
        = { { u"PERL5LIB"_s, modules }, { u"PERL5OPT"_s, u"-MSwapTemporary"_s }, { u"SWAP_TO"_s, victim } };

    for (const Remover& remover : scriptRemovers()) {
        SCOPED_TRACE(remover.name);
        QFile::remove(hostsPath);
        write(victim, "not the hosts file\n");
        ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0600), 0);
        write(hostsPath, "127.0.0.1 localhost\n\n" + section + "\n");
        ASSERT_EQ(::chmod(QFile::encodeName(hostsPath).constData(), 0644), 0);

        remover.run();

        EXPECT_FALSE(QFileInfo(hostsPath).isSymLink());
        EXPECT_EQ(hosts(), "127.0.0.1 localhost\n");
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(hostsPath).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        ASSERT_EQ(::lstat(QFile::encodeName(victim).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        QFile kept(victim);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "not the hosts file\n");
    }
}

} // namespace
} // namespace kestravin
