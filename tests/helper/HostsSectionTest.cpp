#include "ServiceFixture.h"

#include "contract/HostsSection.h"
#include "helper/DnsCacheFlush.h"
#include "helper/HostLimits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <functional>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;

namespace {

const QByteArray section = "# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 a.com\n::1 a.com\n# Kestravin END";

class HostsSectionTest : public ServiceFixture { };

// While alive, this thread obeys file permissions even as root (capabilities
// are per thread), so a read-only folder really refuses new files.
class FilePermissionsEnforced {
public:
    FilePermissionsEnforced()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        m_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FilePermissionsEnforced()
    {
        if (m_ok)
            syscall(SYS_capset, &m_header, m_saved);
    }
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_ok = false;
};

TEST_F(HostsSectionTest, activationWritesExactBytesAndDeactivationRestoresThem)
{
    HelperService& helper = start();
    helper.performActivateBlocking({ u"a.com"_s, u"B.com"_s, u"a.com"_s });
    const QByteArray expected = "127.0.0.1 localhost\n\n# Kestravin START - DO NOT EDIT THIS SECTION\n"
                                "127.0.0.1 a.com\n::1 a.com\n127.0.0.1 B.com\n::1 B.com\n127.0.0.1 a.com\n::1 a.com\n"
                                "# Kestravin END\n";
    EXPECT_EQ(hosts(), expected);
    EXPECT_TRUE(lines.contains(u"HelperService: Blocking activated for 3 sites"_s));
    EXPECT_EQ(helper.getBlockedSitesFromHosts(), QStringList({ u"a.com"_s, u"B.com"_s }));

    helper.performActivateBlocking({ u"a.com"_s, u"B.com"_s, u"a.com"_s });
    EXPECT_EQ(hosts(), expected);
    EXPECT_EQ(flushes, 2);

    helper.performDeactivateBlocking();
    EXPECT_EQ(hosts(), "127.0.0.1 localhost\n");
    EXPECT_EQ(lines.last(), u"HelperService: Blocking deactivated"_s);
    EXPECT_EQ(flushes, 3);
}

TEST_F(HostsSectionTest, fileShapes)
{
    struct Case {
        const char* name;
        QByteArray before;
        QStringList activate; // empty: deactivate
        QByteArray after;
        int flushes;
    };
    const QList<Case> cases {
        { "no final line feed", "127.0.0.1 localhost", { u"a.com"_s }, "127.0.0.1 localhost\n" + section + "\n", 1 },
        { "empty file", "", { u"a.com"_s }, "\n" + section + "\n", 1 },
        { "two sections are both replaced", "x\n" + section + "\ny\n" + section + "\nz", { u"a.com"_s },
            "x\ny\nz\n" + section + "\n", 1 },
        { "two sections are both removed", "x\n" + section + "\ny\n" + section + "\nz", {}, "x\ny\nz", 1 },
        { "no section still rewrites and flushes", "x\n", {}, "x\n", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeHosts(c.before);
        flushes = 0;
        HelperService& helper = start();
        if (c.activate.isEmpty())
            helper.performDeactivateBlocking();
        else
            helper.performActivateBlocking(c.activate);
        EXPECT_EQ(hosts(), c.after);
        EXPECT_EQ(flushes, c.flushes);
        helper.performDeactivateBlocking();
        if (!c.before.contains("START")) {
            EXPECT_EQ(hosts(), c.before);
        }
    }
}

TEST_F(HostsSectionTest, emptyActivationLeavesTheFileAlone)
{
    writeHosts("x\n" + section);
    HelperService& helper = start();
    helper.performActivateBlocking({});
    EXPECT_EQ(hosts(), "x\n" + section);
    EXPECT_EQ(flushes, 0);
    EXPECT_EQ(lines.last(), u"HelperService: No sites to block"_s);
}

TEST_F(HostsSectionTest, readerTakesOnlyLoopbackLinesInsideSections)
{
    const QByteArray text = "127.0.0.1 outside.com\n# Kestravin START - DO NOT EDIT THIS SECTION\r\n"
                            "0.0.0.0 z.com\n::1\n127.0.0.1    c.com   # note\n\tUPPER.com\n::1 UPPER.com\n"
                            "# Kestravin END\n127.0.0.1 after.com\n";
    EXPECT_EQ(HostsSection::blockedSites(text, HelperService::blockLoopbackAddresses()),
        QStringList({ u"c.com"_s, u"UPPER.com"_s }));
    // The line separators of Unicode end lines too.
    const QByteArray separated = "# Kestravin START - DO NOT EDIT THIS SECTION\xE2\x80\xA8"
                                 "127.0.0.1 d.com\xC2\x85# Kestravin END";
    EXPECT_EQ(
        HostsSection::blockedSites(separated, HelperService::blockLoopbackAddresses()), QStringList({ u"d.com"_s }));
    // Different invalid UTF-8 bytes that decode to the same text count once.
    const QByteArray invalid = "# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 \xDD.com\n127.0.0.1 \xFF.com\n"
                               "127.0.0.1 \xDD.com\n# Kestravin END";
    EXPECT_EQ(HostsSection::blockedSites(invalid, HelperService::blockLoopbackAddresses()),
        QStringList({ QString::fromUtf8("\xDD.com") }));
}

TEST_F(HostsSectionTest, bytesOutsideTheSectionPassThroughUnchanged)
{
    // Latin-1 and broken UTF-8 in the user's comments must survive.
    const QByteArray own = "127.0.0.1 localhost # caf\xE9 \xFF\xFE\n10.0.0.1 nas\t# \xC3\n";
    writeHosts(own);
    HelperService& helper = start();
    helper.performActivateBlocking({ u"a.com"_s });
    EXPECT_TRUE(hosts().startsWith(own));
    helper.performDeactivateBlocking();
    EXPECT_EQ(hosts(), own);
}

TEST_F(HostsSectionTest, startMarkerWithoutEndNeverCostsTheUsersLines)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray afterRemoval;
    };
    const QList<Case> cases {
        { "orphan at the end", "mine\n# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 a.com\n::1 a.com",
            "mine" },
        { "orphan before user lines",
            "a\n# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 a.com\n::1 a.com\nkeep me\n10.0.0.2 nas\n",
            "a\nkeep me\n10.0.0.2 nas\n" },
        { "orphan before a whole section",
            "a\n# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 x.com\nkeep me\n" + section + "\nb",
            "a\nkeep me\nb" },
        { "orphan at the start", "# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 a.com\nkeep\n", "keep\n" },
        // The text before a marker keeps its line end instead of swallowing the next line.
        { "orphan after text on its line",
            "10.0.0.1 nas # Kestravin START - DO NOT EDIT THIS SECTION\n10.0.0.2 printer\n",
            "10.0.0.1 nas \n10.0.0.2 printer\n" },
        { "orphan right after a section", "x\n" + section + "# Kestravin START - DO NOT EDIT THIS SECTION\nb", "x\nb" },
        // Cutting a section out never joins its neighbours, into a marker or
        // anything else.
        { "cut between halves of a marker", "# Kestravin START - DO NOT EDIT TH" + section + "IS SECTION\nkeep\n",
            "# Kestravin START - DO NOT EDIT TH\nIS SECTION\nkeep\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostsSection::withoutSections(c.before, HelperService::blockLoopbackAddresses()), c.afterRemoval);
        // Two activations in a row (the second pairs markers again) keep them too.
        writeHosts(c.before);
        HelperService& helper = start();
        helper.performActivateBlocking({ u"b.com"_s });
        helper.performActivateBlocking({ u"c.com"_s });
        helper.performDeactivateBlocking();
        EXPECT_EQ(hosts(), c.afterRemoval);
    }
}

TEST_F(HostsSectionTest, sectionThatDoesNotEndItsLineIsWrittenAgain)
{
    // As written before sections ended with a line feed, and with a line
    // appended during the block: the check puts that line on its own.
    writeHosts("127.0.0.1 localhost\n\n" + section + "192.168.1.20 nas\n");
    HelperService& helper = start();
    giveSchedule(weekdays(9, 0, 17, 0, { u"a.com"_s }));
    EXPECT_EQ(hosts(), "127.0.0.1 localhost\n192.168.1.20 nas\n\n" + section + "\n");
    const int rewrites = flushes;
    EXPECT_EQ(rewrites, 1);
    now = now.addSeconds(31);
    helper.pollSchedule();
    EXPECT_EQ(flushes, rewrites);
}

TEST_F(HostsSectionTest, rewriteKeepsModeOwnerAndSymlink)
{
    ASSERT_EQ(::chmod(QFile::encodeName(hostsPath).constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(hostsPath).constData(), 65534, 65534), 0);
    }
    const QString link = dir.filePath(u"hosts-link"_s);
    ASSERT_TRUE(QFile::link(hostsPath, link));

    hostsPath = link;
    HelperService& helper = start();
    helper.performActivateBlocking({ u"a.com"_s });

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const QString target = dir.filePath(u"hosts"_s);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("127.0.0.1 a.com"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(HostsSectionTest, badHostsNeverReachTheFile)
{
    HelperService& helper = start();
    const HelperReply reply = helper.activateBlocking({ u"ok.com"_s, u"evil.com\n6.6.6.6 bank.com"_s, u""_s,
        u"localhost"_s, u"a b.com"_s, u"b.com"_s, u"# Kestravin END"_s, u"c.com"_s });
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(helper.getBlockedSitesFromHosts(), QStringList({ u"ok.com"_s, u"b.com"_s, u"c.com"_s }));
    EXPECT_EQ(hosts(),
        "127.0.0.1 localhost\n\n# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 ok.com\n::1 ok.com\n"
        "127.0.0.1 b.com\n::1 b.com\n127.0.0.1 c.com\n::1 c.com\n# Kestravin END\n");
    EXPECT_EQ(lines.filter(u"HelperService: Ignored"_s),
        QStringList({ u"HelperService: Ignored 4 invalid host names"_s,
            u"HelperService: Ignored 1 host names this machine relies on (localhost, ip6-*, its own name)"_s }));

    // Only bad hosts: the empty-list answer.
    helper.deactivateBlocking();
    EXPECT_EQ(helper.activateBlocking({ u"x\ny"_s }), HelperReply::failure(u"Failed to verify blocking was applied"_s));
    EXPECT_FALSE(sectionPresent());
}

TEST(HostLimitsTest, reservedNamesMatchWholeNamesOnly)
{
    // Each name is looked at only where it can match: whole names of its
    // length, any case, trailing dots ignored; ip6- as a prefix.
    const HostLimits::ReservedNames machine(u"Box.lan."_s);
    const HostLimits::ReservedNames nameless(u""_s);
    struct Case {
        QByteArrayView host;
        bool reserved;
    };
    const Case cases[] = {
        { "localhost", true },
        { "LocalHost..", true },
        { "localhost.localdomain", true },
        { "LOCALHOST.LOCALDOMAIN.", true },
        { "ip6-localhost", true },
        { "IP6-allnodes", true },
        { "ip6-", true },
        { "box.lan", true },
        { "BOX", true },
        { "box.", true },
        { "box.lan..", true },
        { "localhost.com", false },
        { "localhostx", false },
        { "localhos", false },
        { "ip6.com", false },
        { "ip6", false },
        { "i", false },
        { "box.la", false },
        { "box.lan.x", false },
        { "bo", false },
        { "lan", false },
        { "a.com", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toByteArray().toStdString());
        EXPECT_EQ(machine.contains(c.host), c.reserved);
        EXPECT_EQ(nameless.contains(c.host), c.reserved && !c.host.toByteArray().toLower().startsWith("box"));
    }

    // The machine's name as the kernel may hold it: without a domain, with
    // two dots, beginning with a dot, with bytes beyond ASCII (read as
    // Latin-1, which no host name can equal, in any case).
    const HostLimits::ReservedNames plain(u"Box"_s);
    EXPECT_TRUE(plain.contains("box"));
    EXPECT_TRUE(plain.contains("BOX."));
    EXPECT_FALSE(plain.contains("box.lan"));
    EXPECT_FALSE(plain.contains("bo"));
    const HostLimits::ReservedNames twoDots(u"box..lan"_s);
    EXPECT_TRUE(twoDots.contains("box..lan"));
    EXPECT_TRUE(twoDots.contains("Box"));
    EXPECT_FALSE(twoDots.contains("box.lan"));
    const HostLimits::ReservedNames leadingDot(u".box"_s);
    EXPECT_FALSE(leadingDot.contains("box"));
    EXPECT_FALSE(leadingDot.contains("a.com"));
    const HostLimits::ReservedNames latin(QString::fromLatin1("caf\xE9.lan"));
    EXPECT_FALSE(latin.contains("cafe.lan"));
    EXPECT_FALSE(latin.contains("caf"));
    EXPECT_FALSE(latin.contains("cafe"));
    EXPECT_TRUE(latin.contains("localhost"));
    const HostLimits::ReservedNames upperLatin(QString::fromLatin1("\xC9TE"));
    EXPECT_FALSE(upperLatin.contains("ete"));
    EXPECT_FALSE(upperLatin.contains("te"));
}

TEST_F(HostsSectionTest, badHostInTheScheduleDoesNotMakeTheCheckRewriteForever)
{
    HelperService& helper = start();
    giveSchedule(weekdays(9, 0, 17, 0, { u"a.com"_s, u"bad host"_s }));
    EXPECT_EQ(helper.currentConfig()->blockedSites, QStringList({ u"a.com"_s }));
    const int afterFirst = flushes;
    EXPECT_EQ(afterFirst, 1);
    for (int i = 0; i < 3; ++i) {
        now = now.addSeconds(31);
        helper.pollSchedule();
    }
    EXPECT_EQ(flushes, afterFirst);
}

TEST_F(HostsSectionTest, failedWriteIsNeverReportedAsSuccess)
{
    // An older section stays in the file while the new one cannot be written.
    HelperService& helper = start();
    ASSERT_TRUE(helper.activateBlocking({ u"old.com"_s }).success);
    const QByteArray before = hosts();
    const int flushed = flushes;
    {
        FilePermissionsEnforced enforced;
        ASSERT_TRUE(enforced.ok());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
        EXPECT_EQ(helper.activateBlocking({ u"new.com"_s }),
            HelperReply::failure(u"Failed to verify blocking was applied"_s));
        EXPECT_EQ(helper.deactivateBlocking(), HelperReply::failure(u"Failed to verify blocking was removed"_s));
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
    EXPECT_EQ(hosts(), before);
    EXPECT_EQ(flushes, flushed);
    EXPECT_EQ(lines.filter(u"HelperService: Failed to activate blocking: "_s).size(), 1);
}

TEST_F(HostsSectionTest, hungFlushCommandIsCutShort)
{
    // A resolvectl that never ends: the flush returns while it runs, and
    // stops it after a few seconds.
    const QString bin = dir.filePath(u"bin"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile script(bin + u"/resolvectl"_s);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho $$ > \"$0.pid.new\"\nmv \"$0.pid.new\" \"$0.pid\"\nexec sleep 60\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    HelperService::Options options;
    options.hostsPath = hostsPath;
    options.configPath = configPath;
    options.log = [](const QString&) {};
    options.monitor = false;
    HelperService helper(std::move(options));
    qputenv("PATH", path);
    QElapsedTimer elapsed;
    elapsed.start();
    helper.flushDNSCache();
    const auto waitFor = [&elapsed](const std::function<bool()>& condition) {
        while (!condition() && elapsed.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        return condition();
    };
    QFile pidFile(bin + u"/resolvectl.pid"_s);
    ASSERT_TRUE(waitFor([&pidFile] { return pidFile.exists(); }));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the call waited for the flush to end";
    // Ended and reaped long before its 60 s.
    EXPECT_TRUE(waitFor([pid] { return ::kill(pid, 0) != 0; }));
    EXPECT_LT(elapsed.elapsed(), 10000);
}

TEST_F(HostsSectionTest, endingDaemonFinishesTheFlushItWasAsked)
{
    // Two caches; a write asked for a flush while the first command still ran
    // for the write before. The daemon ends before its event loop sees either
    // end: every command still runs after the last write, and none outlives
    // the daemon.
    const QString bin = dir.filePath(u"bin"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString record = bin + u"/ran"_s;
    const auto script = [&bin, &record](const QString& name, const QByteArray& body) {
        QFile file(bin + u'/' + name);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\necho \"$$ " + name.toUtf8() + "\" >> '" + QFile::encodeName(record) + "'\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return DnsCacheFlush::Command { file.fileName(), {} };
    };
    const auto ran = [&record] {
        QFile file(record);
        QList<QByteArray> lines;
        if (file.open(QIODevice::ReadOnly))
            lines = file.readAll().trimmed().split('\n');
        return lines;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    {
        DnsCacheFlush flush({ script(u"slow"_s, "sleep 0.3\n"), script(u"hung"_s, "exec sleep 60\n") },
            std::chrono::milliseconds(1000));
        flush.request();
        // The first command is under way before the second write asks again.
        while (ran().size() < 1 && elapsed.elapsed() < 20000)
            QThread::msleep(10);
        flush.request();
    }
    const QList<QByteArray> lines = ran();
    QStringList order;
    for (const QByteArray& line : lines)
        order << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    EXPECT_EQ(order.join(u' ').toStdString(), "slow hung slow hung");
    // Each command within its limit: the first pass's rest and a whole pass more.
    EXPECT_LT(elapsed.elapsed(), 15000);
    for (const QByteArray& line : lines) {
        const pid_t pid = static_cast<pid_t>(line.left(line.indexOf(' ')).toInt());
        ASSERT_GT(pid, 0);
        EXPECT_NE(::kill(pid, 0), 0) << "a flush command outlived the daemon";
    }
}

TEST_F(HostsSectionTest, unreadableHostsFileFailsBothCalls)
{
    QFile::remove(hostsPath);
    HelperService& helper = start();
    EXPECT_EQ(
        helper.activateBlocking({ u"a.com"_s }), HelperReply::failure(u"Failed to verify blocking was applied"_s));
    EXPECT_TRUE(lines.filter(u"HelperService: Failed to activate blocking: "_s).size() == 1);
    EXPECT_EQ(helper.deactivateBlocking(), HelperReply::failure(u"Failed to verify blocking was removed"_s));
    EXPECT_TRUE(lines.filter(u"HelperService: Failed to deactivate blocking: "_s).size() == 1);
    EXPECT_FALSE(helper.isBlockingActive());
    EXPECT_TRUE(helper.getBlockedSites().isEmpty());
    EXPECT_EQ(flushes, 0);
}

} // namespace
