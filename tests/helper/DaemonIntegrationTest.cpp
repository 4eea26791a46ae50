// The real daemon binary on a private system-type bus, driven over D-Bus.

#include "HelperDaemonProcess.h"
#include "PolkitAuthorityDouble.h"
#include "PrivateSystemBus.h"

#include "contract/BrowserHelperControl.h"
#include "contract/HelperScheduleConfig.h"
#include "contract/HostsSection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <algorithm>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;

namespace {

const QByteArray localhost = "127.0.0.1 localhost\n";

// A client connection of its own on the private bus.
class Client {
public:
    explicit Client(const QString& address)
        : m_name(u"client-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)),
          m_connection(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~Client() { QDBusConnection::disconnectFromBus(m_name); }

    QDBusMessage call(const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            u"com.kestravin.helper"_s, u"/com/kestravin/helper"_s, u"com.kestravin.Helper"_s, method);
        message.setArguments(arguments);
        return m_connection.call(message, QDBus::Block, 20000);
    }
    // The (success, message) of a call.
    std::pair<bool, QString> reply(const QString& method, const QVariantList& arguments = {})
    {
        const QDBusMessage answer = call(method, arguments);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2)
            return { false, u"<no reply: "_s + answer.errorMessage() + u">"_s };
        return { answer.arguments().at(0).toBool(), answer.arguments().at(1).toString() };
    }

private:
    QString m_name;
    QDBusConnection m_connection;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

class DaemonIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        hostsPath = dir.filePath(u"hosts"_s);
        configPath = dir.filePath(u"state/helper-config.json"_s);
        writeHosts(localhost);
    }

    void startBus(QList<uint> callers = {})
    {
        bus = std::make_unique<PrivateSystemBus>(std::move(callers));
        ASSERT_TRUE(bus->start()) << bus->errorString().toStdString();
    }
    std::unique_ptr<HelperDaemonProcess> daemon(const QMap<QString, QString>& environment = {})
    {
        auto process = std::make_unique<HelperDaemonProcess>(bus->address(), hostsPath, configPath);
        process->setEnvironmentVariable(u"TZ"_s, u"UTC"_s);
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            process->setEnvironmentVariable(it.key(), it.value());
        return process;
    }

    void writeHosts(const QByteArray& bytes)
    {
        QFile file(hostsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray hosts() const
    {
        QFile file(hostsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool sectionPresent() const { return hosts().contains("# Kestravin START"); }

    static double unixNow() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

    QTemporaryDir dir;
    QString hostsPath;
    QString configPath;
    std::unique_ptr<PrivateSystemBus> bus;
};

TEST_F(DaemonIntegrationTest, blocksAndUnblocksOverTheBus)
{
    startBus();
    auto helper = daemon();
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
    Client client(bus->address());

    EXPECT_EQ(client.call(u"getHelperVersion"_s).arguments().value(0).toString(), u"1.7.0"_s);
    EXPECT_EQ(client.reply(u"activateBlocking"_s, { QStringList { u"a.com"_s, u"B.com"_s, u"a.com"_s } }),
        std::make_pair(true, QString()));
    EXPECT_EQ(hosts(),
        localhost
            + "\n# Kestravin START - DO NOT EDIT THIS SECTION\n127.0.0.1 a.com\n::1 a.com\n127.0.0.1 B.com\n::1 "
              "B.com\n127.0.0.1 a.com\n::1 a.com\n# Kestravin END\n");
    EXPECT_TRUE(client.call(u"isBlockingActive"_s).arguments().value(0).toBool());
    EXPECT_EQ(
        client.call(u"getBlockedSites"_s).arguments().value(0).toStringList(), QStringList({ u"a.com"_s, u"B.com"_s }));

    // A host with a line feed never reaches the file.
    const QByteArray before = hosts();
    EXPECT_EQ(client.reply(u"activateBlocking"_s, { QStringList { u"x.com\n6.6.6.6 bank.com"_s } }),
        std::make_pair(true, QString()));
    EXPECT_FALSE(hosts().contains("bank.com"));
    EXPECT_EQ(hosts(), before);
    EXPECT_EQ(client.reply(u"deactivateBlocking"_s), std::make_pair(true, QString()));
    EXPECT_EQ(hosts(), localhost);
    EXPECT_TRUE(helper->waitForOutputLine(u"HelperService: Ignored 1 invalid host names"_s, 5000));
    EXPECT_TRUE(helper->waitForOutputLine(u"HelperService: Blocking deactivated"_s, 5000));
}

TEST_F(DaemonIntegrationTest, aHungDnsFlushHoldsNoCall)
{
    // A resolvectl that hangs, found on the daemon's PATH at its start: the
    // daemon stops it after a few seconds, and meanwhile answers every call.
    const QString bin = dir.filePath(u"bin"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile script(bin + u"/resolvectl"_s);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho $$ >> \"$0.pids\"\nexec sleep 60\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The flushes started so far, by process id.
    const auto flushes = [pids = bin + u"/resolvectl.pids"_s] {
        QFile file(pids);
        QList<pid_t> started;
        if (!file.open(QIODevice::ReadOnly))
            return started;
        const QByteArray text = file.readAll();
        for (const QByteArray& line : text.left(text.lastIndexOf('\n') + 1).split('\n')) {
            if (!line.isEmpty())
                started.append(static_cast<pid_t>(line.toInt()));
        }
        return started;
    };
    startBus();
    auto helper = daemon({ { u"PATH"_s, bin + u':' + QString::fromLocal8Bit(qgetenv("PATH")) } });
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
    Client first(bus->address());
    Client second(bus->address());

    // The reply says the hosts are in the file, and comes while the flush runs.
    EXPECT_EQ(first.reply(u"activateBlocking"_s, { QStringList { u"a.com"_s } }), std::make_pair(true, QString()));
    EXPECT_TRUE(hosts().contains("127.0.0.1 a.com\n"));
    ASSERT_TRUE(waitFor([&] { return !flushes().isEmpty(); }, 20000));
    const pid_t hung = flushes().first();
    const auto running = [hung] { return ::kill(hung, 0) == 0; };
    EXPECT_TRUE(running()) << "the activation's reply waited for the flush";

    // Another caller is answered at once, also with a write of its own.
    EXPECT_TRUE(second.call(u"isBlockingActive"_s).arguments().value(0).toBool());
    EXPECT_EQ(second.reply(u"activateBlocking"_s, { QStringList { u"b.com"_s } }), std::make_pair(true, QString()));
    EXPECT_TRUE(hosts().contains("127.0.0.1 b.com\n"));
    EXPECT_TRUE(running()) << "a second caller's calls waited for the flush";

    // The hung command is stopped long before its 60 s, and the second
    // write gets a flush of its own after it.
    EXPECT_TRUE(waitFor([&] { return !running(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return flushes().size() >= 2; }, 20000));
    helper->kill();
    for (const pid_t pid : flushes())
        ::kill(pid, SIGKILL);
}

// Two accounts of the machine other than root for clients under other uids
// (the bus takes only users the user database knows), and a group neither
// is in; nothing when the machine lacks them.
struct SecondUsers {
    uid_t first = 0;
    uid_t second = 0;
    gid_t outsideGroup = 0;
};

static std::optional<SecondUsers> secondUsers()
{
    std::vector<uid_t> uids;
    std::vector<gid_t> taken;
    for (const char* name : { "nobody", "daemon", "bin" }) {
        // getpwnam's answer lives in static storage: take what is needed at once.
        const passwd* user = uids.size() < 2 ? ::getpwnam(name) : nullptr;
        if (!user || user->pw_uid == 0)
            continue;
        uids.push_back(user->pw_uid);
        std::vector<gid_t> listed(64);
        int count = 64;
        if (::getgrouplist(user->pw_name, user->pw_gid, listed.data(), &count) >= 0)
            taken.insert(taken.end(), listed.cbegin(), listed.cbegin() + count);
        taken.push_back(user->pw_gid);
    }
    if (uids.size() < 2)
        return std::nullopt;
    for (const char* name : { "users", "staff", "audio" }) {
        if (const group* entry = ::getgrnam(name);
            entry && std::find(taken.cbegin(), taken.cend(), entry->gr_gid) == taken.cend())
            return SecondUsers { uids[0], uids[1], entry->gr_gid };
    }
    return std::nullopt;
}

TEST_F(DaemonIntegrationTest, onlyAdmittedCallersChangeWhatIsBlocked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a client under another uid needs root";
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    const QString dbusSend = QStandardPaths::findExecutable(u"dbus-send"_s);
    if (setpriv.isEmpty() || dbusSend.isEmpty())
        GTEST_SKIP() << "setpriv or dbus-send is missing";
    const std::optional<SecondUsers> users = secondUsers();
    if (!users)
        GTEST_SKIP() << "no second users and group for the clients";
    const gid_t callerGroup = users->outsideGroup;
    const uid_t person = users->first;
    const uid_t stranger = users->second;

    // dbus-send as another user, on a connection of its own; the loop runs
    // meanwhile, so that the polkit double can answer.
    const auto runAs = [&](uint uid, std::optional<gid_t> group, const QStringList& command) {
        QProcess process;
        const QStringList identity { u"--reuid=%1"_s.arg(uid), u"--regid=%1"_s.arg(uid),
            group ? u"--groups=%1"_s.arg(*group) : u"--clear-groups"_s };
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        process.start(setpriv, identity + command);
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())
            + u" [exit %1, %2]"_s.arg(process.exitCode()).arg(process.errorString());
    };
    const auto callAs = [&](uint uid, std::optional<gid_t> group, const QString& method, QStringList arguments = {}) {
        return runAs(uid, group,
            QStringList { dbusSend, u"--bus="_s + bus->address(), u"--print-reply"_s, u"--dest=com.kestravin.helper"_s,
                u"/com/kestravin/helper"_s, u"com.kestravin.Helper."_s + method }
                + arguments);
    };

    bus = std::make_unique<PrivateSystemBus>();
    bus->allowService(u"org.freedesktop.PolicyKit1"_s);
    ASSERT_TRUE(bus->start()) << bus->errorString().toStdString();
    auto polkit = std::make_unique<PolkitAuthorityDouble>(bus->address());
    polkit->setAnswer(person, { true, false });
    polkit->setAnswer(stranger, { false, true });
    ASSERT_TRUE(polkit->start()) << polkit->errorString().toStdString();
    auto helper = daemon();
    const QString groupName = QString::fromLocal8Bit(::getgrgid(callerGroup)->gr_name);
    helper->setExtraArguments({ u"--caller-group"_s, groupName });
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();

    // The person polkit admits (the active session, by the action's defaults).
    const QString admitted = callAs(person, std::nullopt, u"activateBlocking"_s, { u"array:string:a.com"_s });
    EXPECT_TRUE(admitted.contains(u"boolean true"_s)) << admitted.toStdString();
    EXPECT_TRUE(hosts().contains("127.0.0.1 a.com"));
    ASSERT_EQ(polkit->questions().size(), 1);
    const PolkitAuthorityDouble::Question asked = polkit->questions().first();
    EXPECT_EQ(asked.subjectKind, u"system-bus-name"_s);
    EXPECT_TRUE(asked.subjectName.startsWith(u':')) << asked.subjectName.toStdString();
    EXPECT_EQ(asked.uid, person);
    EXPECT_EQ(asked.action, u"com.kestravin.helper.use"_s);
    EXPECT_EQ(asked.flags, 0u);

    // Someone polkit would admit only with an administrator's password: the
    // daemon refuses, changes nothing, and says why; reading stays open.
    const QByteArray before = hosts();
    const QString refused = callAs(stranger, std::nullopt, u"deactivateBlocking"_s);
    EXPECT_TRUE(refused.contains(u"org.freedesktop.DBus.Error.AccessDenied"_s)) << refused.toStdString();
    EXPECT_TRUE(refused.contains(u"administrator"_s)) << refused.toStdString();
    EXPECT_EQ(hosts(), before);
    EXPECT_FALSE(helper->outputLines().contains(u"HelperService: deactivateBlocking called"_s));
    const QString read = callAs(stranger, std::nullopt, u"isBlockingActive"_s);
    EXPECT_TRUE(read.contains(u"boolean true"_s)) << read.toStdString();

    // A caller that allows interactive authorization (busctl does by default)
    // lets polkit ask for a password.
    if (const QString busctl = QStandardPaths::findExecutable(u"busctl"_s); !busctl.isEmpty()) {
        const QString interactive = runAs(stranger, std::nullopt,
            { busctl, u"--address="_s + bus->address(), u"call"_s, u"com.kestravin.helper"_s,
                u"/com/kestravin/helper"_s, u"com.kestravin.Helper"_s, u"deactivateBlocking"_s });
        EXPECT_TRUE(interactive.contains(u"Access denied"_s)) << interactive.toStdString();
        ASSERT_FALSE(polkit->questions().isEmpty());
        EXPECT_EQ(polkit->questions().last().uid, stranger);
        EXPECT_EQ(polkit->questions().last().flags, 1u);
        EXPECT_EQ(hosts(), before);
    }

    // A member of the callers' group needs no polkit.
    const qsizetype questionsBefore = polkit->questions().size();
    const QString member = callAs(stranger, callerGroup, u"deactivateBlocking"_s);
    EXPECT_TRUE(member.contains(u"boolean true"_s)) << member.toStdString();
    EXPECT_EQ(hosts(), localhost);
    EXPECT_EQ(polkit->questions().size(), questionsBefore);

    // Without polkit only root and the group get through, and the refusal says so.
    polkit.reset();
    const QString withoutPolkit = callAs(person, std::nullopt, u"activateBlocking"_s, { u"array:string:b.com"_s });
    EXPECT_TRUE(withoutPolkit.contains(u"org.freedesktop.DBus.Error.AccessDenied"_s)) << withoutPolkit.toStdString();
    EXPECT_TRUE(withoutPolkit.contains(u"polkit"_s)) << withoutPolkit.toStdString();
    EXPECT_EQ(hosts(), localhost);
    Client root(bus->address());
    EXPECT_EQ(root.reply(u"activateBlocking"_s, { QStringList { u"b.com"_s } }), std::make_pair(true, QString()));
}

TEST_F(DaemonIntegrationTest, malformedAndOversizedInputIsRefused)
{
    startBus();
    auto helper = daemon();
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
    Client client(bus->address());

    const auto [decoded, decodeMessage]
        = client.reply(u"updateSchedule"_s, { QByteArray("{\"enabled\":"), QStringList { u"a.com"_s } });
    EXPECT_FALSE(decoded);
    EXPECT_TRUE(decodeMessage.startsWith(u"Failed to decode schedule: "_s)) << decodeMessage.toStdString();

    HelperScheduleConfig config(
        { { u"monday"_s, HelperDaySchedule(true, 9, 0, 17, 0) } }, true, { u"a.com"_s, u"youtube.com"_s });
    ASSERT_TRUE(client.reply(u"updateSchedule"_s, { config.toJsonBytes(), config.blockedSites }).first);
    const QByteArray oversized = config.toJsonBytes() + QByteArray(64001, ' ');
    const QByteArray control = BrowserHelperControl(true, 1, std::nullopt, std::nullopt, {}, Instant()).toJsonBytes();

    EXPECT_EQ(client.reply(u"updateBrowserControl"_s, { control + QByteArray(8001, ' '), config.toJsonBytes() }),
        std::make_pair(false, u"Estado do navegador ou agenda desatualizados."_s));
    EXPECT_EQ(client.reply(u"updateBrowserControl"_s, { QByteArray("[1,"), config.toJsonBytes() }),
        std::make_pair(false, u"Estado do navegador ou agenda desatualizados."_s));
    EXPECT_EQ(client.reply(u"grantScheduledAccess"_s, { u"youtube"_s, unixNow() + 60, oversized }),
        std::make_pair(false, u"A agenda mudou ou a exceção expirou. O bloqueio foi mantido."_s));
    EXPECT_EQ(client.reply(u"setSiteAccess"_s, { QByteArray("{\"site\":"), config.toJsonBytes() }),
        std::make_pair(false, u"A agenda mudou. A liberação será refeita na próxima sincronização."_s));
    EXPECT_EQ(client.reply(u"setSiteAccess"_s, { QByteArray("[]"), oversized }),
        std::make_pair(false, u"A agenda mudou. A liberação será refeita na próxima sincronização."_s));
}

TEST_F(DaemonIntegrationTest, boundsOnWhatACallerSends)
{
    startBus();
    auto helper = daemon();
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
    Client client(bus->address());

    const auto hostList = [](int count, const QString& prefix, int length = 0) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            const QString host = prefix + QString::number(i) + u".com"_s;
            list.append(host + QString(std::max<qsizetype>(0, length - host.size()), u'x'));
        }
        return list;
    };
    const HelperScheduleConfig config({ { u"monday"_s, HelperDaySchedule(true, 9, 0, 17, 0) } }, true, { u"a.com"_s });
    const auto control = [](double secondsAhead) {
        const auto generation = static_cast<qint64>((unixNow() + secondsAhead) * 1000.0);
        return BrowserHelperControl(true, generation, std::nullopt, std::nullopt, {}, Instant()).toJsonBytes();
    };
    const double inAnHour = unixNow() + 3600;
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    const QString hostName = QString::fromLatin1(name);

    struct Case {
        const char* name;
        QString method;
        QVariantList arguments;
        bool accepted;
        QString messageStart;
    };
    const QList<Case> cases {
        { "10,000 hosts", u"activateBlocking"_s, { hostList(10000, u"h"_s) }, true, {} },
        { "10,001 hosts", u"activateBlocking"_s, { hostList(10001, u"h"_s) }, false,
            u"The list holds 10001 sites, more than the 10000 allowed"_s },
        { "more than 1 MB of hosts", u"activateBlocking"_s, { hostList(4001, u"h"_s, 250) }, false,
            u"The list holds sites of 1000250 bytes, more than the 1000000 allowed"_s },
        { "10,001 hosts until an end", u"activateBlockingUntil"_s, { hostList(10001, u"h"_s), inAnHour }, false,
            u"The list holds 10001 sites"_s },
        { "a schedule of more than 1 MB", u"updateSchedule"_s,
            { config.toJsonBytes() + QByteArray(1000001, ' '), config.blockedSites }, false, u"The schedule takes "_s },
        { "10,001 scheduled hosts", u"updateSchedule"_s, { config.toJsonBytes(), hostList(10001, u"s"_s) }, false,
            u"The list holds 10001 sites"_s },
        { "names the machine relies on are left out", u"activateBlocking"_s,
            { QStringList { u"localhost"_s, u"LOCALHOST.localdomain"_s, u"ip6-localhost"_s, u"ip6-allnodes"_s, hostName,
                u"LOCALHOST."_s, u"localhost.localdomain."_s, u"ip6-loopback."_s, hostName + u"."_s, u"a.com"_s } },
            true, {} },
        { "a schedule", u"updateSchedule"_s, { config.toJsonBytes(), config.blockedSites }, true, {} },
        { "a generation two hours ahead", u"updateBrowserControl"_s, { control(7200), config.toJsonBytes() }, false,
            u"Estado do navegador ou agenda desatualizados."_s },
        { "a generation of now", u"updateBrowserControl"_s, { control(0), config.toJsonBytes() }, true, {} },
        { "a schedule of 6,000 hosts", u"updateSchedule"_s, { config.toJsonBytes(), hostList(6000, u"s"_s) }, true,
            {} },
        { "a manual block that makes 12,000 hosts stored", u"activateBlockingUntil"_s,
            { hostList(6000, u"m"_s), inAnHour }, false, u"The configuration would hold 12000 sites"_s },
        { "the same hosts in a manual block count once", u"activateBlockingUntil"_s,
            { hostList(6000, u"s"_s), inAnHour }, true, {} },
        // The section takes a list and the running manual block together.
        { "a list that with the manual block makes 10,000 hosts", u"activateBlocking"_s, { hostList(4000, u"b"_s) },
            true, {} },
        { "a list that with the manual block makes 16,000 hosts", u"activateBlocking"_s, { hostList(10000, u"c"_s) },
            false, u"With the running manual block the section would hold 16000 sites, more than the 10000 allowed"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [success, message] = client.reply(c.method, c.arguments);
        EXPECT_EQ(success, c.accepted) << message.toStdString();
        EXPECT_TRUE(message.startsWith(c.messageStart)) << message.toStdString();
        EXPECT_LE(HostsSection::blockedSites(hosts(), HostsSection::loopbackAddresses()).size(), 10000);
        if (c.method == u"activateBlocking"_s && c.accepted && c.arguments.first().toStringList().size() < 100) {
            EXPECT_EQ(
                client.call(u"getBlockedSites"_s).arguments().value(0).toStringList(), QStringList({ u"a.com"_s }));
        }
    }
}

TEST_F(DaemonIntegrationTest, manualFocusSurvivesARestartAndEndsOnTime)
{
    startBus();
    auto helper = daemon();
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
    {
        Client client(bus->address());
        // Room for a kill and a restart under load before the end comes.
        const double end = unixNow() + 12;
        ASSERT_EQ(client.reply(u"activateBlockingUntil"_s, { QStringList { u"m.com"_s }, end }),
            std::make_pair(true, QString()));
        ASSERT_TRUE(sectionPresent());

        helper->kill();
        auto restarted = daemon();
        ASSERT_TRUE(restarted->start()) << restarted->errorString().toStdString();
        EXPECT_TRUE(sectionPresent());
        EXPECT_TRUE(restarted->waitForOutputLine(u"HelperService: Loaded manual block with 1 sites"_s, 5000));
        EXPECT_TRUE(waitFor([&] { return !sectionPresent(); }, 40000));
        EXPECT_GE(unixNow(), end);
        // The per-second check lifts it, far sooner than the 30 s one would.
        EXPECT_LE(unixNow(), end + 10);
    }
    {
        // Ended while the daemon was down: lifted at its first check.
        auto helper2 = daemon();
        ASSERT_TRUE(helper2->start()) << helper2->errorString().toStdString();
        Client client(bus->address());
        const double end = unixNow() + 5;
        ASSERT_TRUE(client.reply(u"activateBlockingUntil"_s, { QStringList { u"m.com"_s }, end }).first);
        helper2->kill();
        ASSERT_TRUE(sectionPresent());
        while (unixNow() <= end + 0.5)
            QThread::msleep(100);
        auto later = daemon();
        ASSERT_TRUE(later->start()) << later->errorString().toStdString();
        EXPECT_FALSE(sectionPresent());
    }
}

TEST_F(DaemonIntegrationTest, scheduleSwitchesAtItsBoundaries)
{
    // Every day 09:00 to 17:00 UTC; the daemon's clock is moved to 15 s before
    // each boundary (room for a slow start), and the full check 30 s after the
    // first one switches the section.
    const HelperScheduleConfig config = [] {
        QMap<QString, HelperDaySchedule> days;
        for (const char* key : { "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday" })
            days.insert(QString::fromLatin1(key), HelperDaySchedule(true, 9, 0, 17, 0));
        return HelperScheduleConfig(days, true, { u"a.com"_s });
    }();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(configPath).absolutePath()));
    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(config.toJsonBytes());
    file.close();
    startBus();

    const auto offsetTo = [](const char* time) {
        const QDateTime target(QDate::currentDate(), QTime::fromString(QString::fromLatin1(time)), QTimeZone::utc());
        return QString::number(static_cast<double>(target.toMSecsSinceEpoch()) / 1000.0 - unixNow(), 'f', 3);
    };
    {
        auto helper = daemon({ { u"KESTRAVIN_HELPER_CLOCK_OFFSET"_s, offsetTo("08:59:45") } });
        ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
        EXPECT_FALSE(sectionPresent());
        EXPECT_TRUE(waitFor([&] { return sectionPresent(); }, 60000));
    }
    {
        auto helper = daemon({ { u"KESTRAVIN_HELPER_CLOCK_OFFSET"_s, offsetTo("16:59:45") } });
        ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
        EXPECT_TRUE(sectionPresent());
        Client client(bus->address());
        EXPECT_EQ(client.call(u"getBlockedSites"_s).arguments().value(0).toStringList(), QStringList({ u"a.com"_s }));
        EXPECT_TRUE(waitFor([&] { return !sectionPresent(); }, 60000));
        EXPECT_EQ(hosts(), localhost);
    }
}

TEST_F(DaemonIntegrationTest, replacingTheExecutableEndsTheDaemon)
{
    startBus();
    // A copy that the test may replace, in a folder of its own.
    QTemporaryDir binaries;
    ASSERT_TRUE(binaries.isValid());
    const QString program = binaries.filePath(u"com.kestravin.helper"_s);
    ASSERT_TRUE(QFile::copy(HelperDaemonProcess::defaultProgram(), program));
    const QMap<QString, QString> fastWatch { { u"KESTRAVIN_HELPER_WATCH_INTERVAL_MS"_s, u"100"_s } };

    auto helper = daemon(fastWatch);
    helper->setProgram(program);
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();

    // Touching and chmod keep the same file.
    ASSERT_EQ(::utime(QFile::encodeName(program).constData(), nullptr), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0700), 0);
    QThread::msleep(1000);
    EXPECT_TRUE(helper->isRunning());

    // An update installs the new file by rename.
    const QString staged = binaries.filePath(u"staged"_s);
    ASSERT_TRUE(QFile::copy(HelperDaemonProcess::defaultProgram(), staged));
    ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(program).constData()), 0);
    ASSERT_TRUE(helper->waitForExit(10000));
    EXPECT_EQ(helper->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper->exitCode(), 0);

    // Deleted without a replacement: keeps running.
    auto second = daemon(fastWatch);
    second->setProgram(program);
    ASSERT_TRUE(second->start()) << second->errorString().toStdString();
    ASSERT_TRUE(QFile::remove(program));
    QThread::msleep(1000);
    EXPECT_TRUE(second->isRunning());
}

TEST_F(DaemonIntegrationTest, uninstallRemovesEverythingAndEndsTheProcess)
{
    startBus();
    auto helper = daemon();
    ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
    Client client(bus->address());
    const HelperScheduleConfig config({}, false, { u"a.com"_s });
    ASSERT_TRUE(client.reply(u"updateSchedule"_s, { config.toJsonBytes(), config.blockedSites }).first);
    ASSERT_TRUE(client.reply(u"activateBlocking"_s, { QStringList { u"a.com"_s } }).first);
    ASSERT_TRUE(QFileInfo::exists(configPath));

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(client.reply(u"uninstallHelper"_s), std::make_pair(true, QString()));
    EXPECT_EQ(hosts(), localhost);
    EXPECT_FALSE(QFileInfo::exists(configPath));
    ASSERT_TRUE(helper->waitForExit(10000));
    EXPECT_GE(elapsed.elapsed(), 400);
    EXPECT_EQ(helper->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper->exitCode(), 0);
}

TEST_F(DaemonIntegrationTest, aNameThatCannotBeTakenEndsWithAnError)
{
    startBus();
    auto first = daemon();
    ASSERT_TRUE(first->start()) << first->errorString().toStdString();

    const auto runDaemon = [&](const QString& busAddress) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, busAddress);
        process.setProcessEnvironment(environment);
        process.start(
            HelperDaemonProcess::defaultProgram(), { u"--hosts-file"_s, hostsPath, u"--config-file"_s, configPath });
        process.waitForFinished(20000);
        return std::make_pair(process.exitCode(), QString::fromUtf8(process.readAllStandardError()));
    };
    const auto [takenCode, takenError] = runDaemon(bus->address());
    EXPECT_NE(takenCode, 0);
    EXPECT_TRUE(takenError.contains(u"cannot take the name com.kestravin.helper"_s)) << takenError.toStdString();

    const auto [noBusCode, noBusError] = runDaemon(u"unix:path="_s + dir.filePath(u"no-bus"_s));
    EXPECT_NE(noBusCode, 0);
    EXPECT_TRUE(noBusError.contains(u"cannot connect to the system bus"_s)) << noBusError.toStdString();
    EXPECT_TRUE(first->isRunning());
}

} // namespace

namespace {

TEST(PackagingTest, systemdUnitVerifies)
{
    const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is missing";
    QFile unit(QStringLiteral(KESTRAVIN_PACKAGING_DIR "/com.kestravin.helper.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    QByteArray text = unit.readAll();
    ASSERT_TRUE(text.contains("\nExecStart=/usr/local/libexec/kestravin/com.kestravin.helper\n"));
    // The installed path does not exist here: verify against the built binary.
    text.replace(
        "/usr/local/libexec/kestravin/com.kestravin.helper", QFile::encodeName(HelperDaemonProcess::defaultProgram()));
    QTemporaryDir dir;
    QFile copy(dir.filePath(u"com.kestravin.helper.service"_s));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();

    QProcess process;
    process.start(analyze, { u"verify"_s, copy.fileName() });
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(u"com.kestravin.helper.service:"_s)) << output.toStdString();

    // The bus hands activation to this unit.
    QFile activation(QStringLiteral(KESTRAVIN_PACKAGING_DIR "/com.kestravin.helper.dbus-service"));
    ASSERT_TRUE(activation.open(QIODevice::ReadOnly));
    const QByteArray activationText = activation.readAll();
    EXPECT_TRUE(activationText.contains("\nName=com.kestravin.helper\n"));
    EXPECT_TRUE(activationText.contains("\nSystemdService=com.kestravin.helper.service\n"));
}

} // namespace

namespace {

// The temporary copies that a daemon killed mid-write leaves beside a file.
QStringList temporaryFiles(const QString& folder)
{
    return QDir(folder).entryList(
        { u".hosts.kestravin-*"_s, u".helper-config.json.kestravin-*"_s }, QDir::Files | QDir::Hidden);
}

} // namespace

TEST_F(DaemonIntegrationTest, killedMidWriteLeavesWholeFilesAndNoLeftoversAfterTheNextStart)
{
    // A large hosts file and a large focus, so that a kill at a random moment
    // often lands inside a write.
    QByteArray base = localhost;
    for (int i = 0; i < 20000; ++i)
        base += "10.1." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250) + " machine"
            + QByteArray::number(i) + ".lan\n";
    // As many hosts as a call may carry.
    QStringList sites;
    for (int i = 0; i < 10000; ++i)
        sites.append(u"s%1.example.com"_s.arg(i));
    const QString stateFolder = QFileInfo(configPath).absolutePath();
    const auto prepare = [&] {
        writeHosts(base);
        QFile::remove(configPath);
        return ::chmod(QFile::encodeName(hostsPath).constData(), 0640) == 0;
    };
    const auto modeAndOwner = [&] {
        struct stat info { };
        ::stat(QFile::encodeName(hostsPath).constData(), &info);
        return std::make_pair(info.st_mode & 07777, info.st_uid);
    };

    // One uninterrupted call gives the new bytes and the time a write takes.
    startBus();
    ASSERT_TRUE(prepare());
    QByteArray blocked;
    qint64 callMs = 0;
    {
        auto helper = daemon();
        ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
        Client client(bus->address());
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(client.reply(u"activateBlockingUntil"_s, { sites, unixNow() + 3600 }).first);
        callMs = timer.elapsed();
        blocked = hosts();
        ASSERT_NE(blocked, base);
    }

    const QString connectionName = u"kill-trial"_s;
    int killedWithLeftovers = 0;
    int leftoverFiles = 0;
    int oldBytes = 0;
    int newBytes = 0;
    constexpr int trials = 15;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(prepare());
        auto helper = daemon();
        ASSERT_TRUE(helper->start()) << helper->errorString().toStdString();
        EXPECT_EQ(temporaryFiles(dir.path()) + temporaryFiles(stateFolder), QStringList());
        {
            QDBusConnection connection = QDBusConnection::connectToBus(bus->address(), connectionName);
            QDBusMessage message = QDBusMessage::createMethodCall(u"com.kestravin.helper"_s, u"/com/kestravin/helper"_s,
                u"com.kestravin.Helper"_s, u"activateBlockingUntil"_s);
            message.setArguments({ sites, unixNow() + 3600 });
            connection.asyncCall(message);
            if (trial % 2 == 0) {
                // Anywhere in the call, with a little before and after.
                QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(callMs * 12 / 10 + 1)));
            } else {
                // Inside a write: as soon as a temporary copy shows, give or take a moment.
                QDeadlineTimer deadline(callMs * 2 + 1000);
                while (temporaryFiles(dir.path()).isEmpty() && temporaryFiles(stateFolder).isEmpty()
                    && !deadline.hasExpired())
                    QThread::usleep(200);
                QThread::usleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(3000)));
            }
            ASSERT_EQ(::kill(static_cast<pid_t>(helper->processId()), SIGKILL), 0);
            ASSERT_TRUE(helper->waitForExit(10000));
        }
        QDBusConnection::disconnectFromBus(connectionName);

        const QByteArray now = hosts();
        EXPECT_TRUE(now == base || now == blocked) << "torn hosts file of " << now.size() << " bytes";
        oldBytes += now == base;
        newBytes += now == blocked;
        EXPECT_EQ(modeAndOwner(), std::make_pair(mode_t(0640), ::geteuid()));
        QFile config(configPath);
        if (config.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(QJsonDocument::fromJson(config.readAll()).isObject()) << "torn configuration file";
        }
        const int left = int(temporaryFiles(dir.path()).size() + temporaryFiles(stateFolder).size());
        leftoverFiles += left;
        killedWithLeftovers += left > 0;
    }
    // The last trial's leftovers go with the next start too.
    ASSERT_TRUE(prepare());
    auto last = daemon();
    ASSERT_TRUE(last->start()) << last->errorString().toStdString();
    EXPECT_EQ(temporaryFiles(dir.path()) + temporaryFiles(stateFolder), QStringList());
    RecordProperty("trials", trials);
    RecordProperty("killed_mid_write", killedWithLeftovers);
    RecordProperty("leftover_files_before_restart", leftoverFiles);
    std::printf("kill trials: %d, old bytes %d, new bytes %d, killed mid-write %d, leftover files before restart %d, "
                "after restart 0; one call takes %lld ms\n",
        trials, oldBytes, newBytes, killedWithLeftovers, leftoverFiles, static_cast<long long>(callMs));
}
