#include "app/services/core/ConfigurationManager.h"

#include "app/models/SiteCatalog.h"

#include "EventLoop.h"
#include "FakeHelperDaemon.h"
#include "ServiceRig.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::FakeHelperDaemon;
using test::readFile;
using test::ServiceRig;
using test::waitUntil;

ServiceRig::Options withConfig(const Configuration& configuration)
{
    ServiceRig::Options options;
    options.configJson = configuration.toJsonBytes();
    return options;
}

TEST(ConfigurationManagerLoad, AMissingFileIsAFreshInstallWrittenPrettyWithSortedKeys)
{
    ServiceRig rig;
    EXPECT_TRUE(rig.config->isFreshInstall());
    EXPECT_EQ(rig.config->configuration(), Configuration::defaultConfig());
    const QByteArray written = readFile(rig.configPath());
    EXPECT_EQ(written, Configuration::defaultConfig().toJsonBytes(QJsonDocument::Indented));
    EXPECT_TRUE(written.startsWith("{\n    \"blockedApps\": ["));
    EXPECT_LT(written.indexOf("\"blockedSites\""), written.indexOf("\"enabled\""));
}

TEST(ConfigurationManagerLoad, AFileThatDoesNotDecodeIsMovedAsideBeforeDefaultsAreWritten)
{
    const QByteArray cases[] = {
        "{\"blockedSites\": [\"mine.example\"], \"enabled\": tru",
        // Valid JSON, but an hour no 64-bit integer holds: read, it would
        // become a different number, so the file is kept as it was.
        R"({"blockedSites":["mine.example"],"enabled":true,"schedule":{"daySchedules":["monday",
            {"enabled":true,"timeRanges":[{"id":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F","startHour":9,
            "startMinute":0,"endHour":-9223372036854775809,"endMinute":0}]}]}})",
    };
    for (const QByteArray& bytes : cases) {
        ServiceRig::Options options;
        options.configJson = bytes;
        ServiceRig rig(options);
        EXPECT_FALSE(rig.config->isFreshInstall());
        EXPECT_TRUE(rig.config->loadError().isEmpty());
        EXPECT_EQ(rig.config->configuration(), Configuration::defaultConfig());
        const QStringList aside = QDir(rig.dataFolder()).entryList({ u"config.json.corrupt-*"_s });
        ASSERT_EQ(aside.size(), 1) << bytes.constData();
        EXPECT_EQ(aside.first(), u"config.json.corrupt-20260301T100000Z"_s);
        EXPECT_EQ(readFile(rig.dataFolder() + u"/"_s + aside.first()), bytes);
        EXPECT_EQ(readFile(rig.configPath()), Configuration::defaultConfig().toJsonBytes(QJsonDocument::Indented));
    }
}

// A settings file that exists but cannot be read (a folder in its place, a
// disk that answers with an error, a file the person's account may not
// read): the person is told why and how to mend it, the defaults that stand
// in are never handed to the daemon, and every edit is refused with that
// sentence instead of being dropped.
TEST(ConfigurationManagerLoad, AFileThatCannotBeReadIsReportedAndNothingIsEnforcedFromTheDefaults)
{
    using Failure = ConfigurationManager::ReadFailure;
    struct Case {
        const char* name;
        Failure failure;
        std::function<void(const QString& path)> make;
    };
    const Case cases[] = {
        { "a folder in its place", Failure::folder, [](const QString& path) { QDir().mkpath(path); } },
        // Reading this file fails with EIO, also for root.
        { "an I/O error", Failure::io,
            [](const QString& path) { ASSERT_TRUE(QFile::link(u"/proc/self/mem"_s, path)); } },
        { "no read permission", Failure::permission,
            [](const QString& path) {
                test::writeFile(path, ServiceRig::configurationWith({ u"mine.example"_s }, true).toJsonBytes());
                ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure == Failure::permission && ::geteuid() == 0)
            continue; // root reads a file of any mode
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        test::writeFile(folder.filePath(u"hosts"_s), "127.0.0.1 localhost\n");
        const QString data = folder.filePath(u"data/Kestravin"_s);
        ASSERT_TRUE(QDir().mkpath(data));
        const QString path = data + u"/config.json"_s;
        c.make(path);
        const QFileInfo before(path);

        ServiceRig::Options options;
        options.folder = folder.path();
        options.fakeDaemon = true;
        // A Monday inside the default hours: the defaults would block now.
        options.start = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
        ServiceRig rig(options);
        ASSERT_TRUE(rig.waitForInstalledDaemon());
        ConfigurationManager& manager = *rig.config;
        EXPECT_FALSE(manager.isFreshInstall());
        const QString notice = manager.loadError();
        EXPECT_TRUE(notice.startsWith(u"Não deu para ler o arquivo de ajustes."_s)) << notice.toStdString();
        // The file, or the command that mends it, stands apart on its own line.
        const ConfigurationManager::NoticeParts parts = ConfigurationManager::noticeParts(notice);
        EXPECT_FALSE(parts.message.contains(path));
        EXPECT_EQ(parts.detailIsCommand, c.failure == Failure::permission);
        if (parts.detailIsCommand)
            EXPECT_EQ(parts.detail.count(u'"' + path + u'"'), 2) << parts.detail.toStdString();
        else
            EXPECT_EQ(parts.detail, path);
        if (c.failure == Failure::io)
            EXPECT_TRUE(notice.contains(u"O disco respondeu com um erro ("_s)) << notice.toStdString();
        else
            EXPECT_EQ(notice, ConfigurationManager::unreadableNotice(path, c.failure));
        EXPECT_EQ(manager.startupNotice(), notice);

        ScheduleManager& schedule = rig.startScheduleManager();
        schedule.blockForDuration(25);
        manager.addSites({ u"new.example"_s });
        EXPECT_EQ(manager.lockNotice(), notice);
        manager.setWeek(WeekSchedule::Week(7));
        Configuration changed = manager.configuration();
        changed.enabled = false;
        manager.setConfiguration(changed);
        EXPECT_EQ(manager.configuration(), Configuration::defaultConfig());
        rig.time.advance(ScheduleManager::pushDebounce + ConfigurationManager::refreshDelay);
        ASSERT_TRUE(rig.syncWithDaemon());
        EXPECT_EQ(rig.daemon->count(u"updateSchedule"_s), 0);
        EXPECT_EQ(rig.daemon->count(u"activateBlocking"_s), 0);
        EXPECT_EQ(rig.daemon->count(u"activateBlockingUntil"_s), 0);

        // The file is left exactly as it was.
        const QFileInfo after(path);
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        EXPECT_TRUE(QDir(data).entryList({ u"config.json.corrupt-*"_s }).isEmpty());
    }
}

TEST(ConfigurationManagerEdits, AddingKnownSitesWritesNothingAndRemovingUnknownOnesStillSaves)
{
    ServiceRig rig(withConfig(ServiceRig::configurationWith({ u"a.example"_s }, false)));
    QFile::remove(rig.configPath());
    rig.config->addSites({ u"a.example"_s });
    EXPECT_FALSE(QFile::exists(rig.configPath()));

    rig.config->addSites({ u"b.example"_s, u"a.example"_s, u"c.example"_s, u"b.example"_s });
    EXPECT_EQ(rig.config->configuration().blockedSites,
        (QStringList { u"a.example"_s, u"b.example"_s, u"c.example"_s, u"b.example"_s }));
    QFile::remove(rig.configPath());
    rig.config->removeSites({ u"nothere.example"_s });
    EXPECT_TRUE(QFile::exists(rig.configPath()));

    rig.config->removeSites({ u"b.example"_s });
    EXPECT_EQ(rig.config->configuration().blockedSites, (QStringList { u"a.example"_s, u"c.example"_s }));
    EXPECT_EQ(Configuration::fromJsonBytes(readFile(rig.configPath()))->blockedSites,
        rig.config->configuration().blockedSites);
}

TEST(ConfigurationManagerLock, RemovalsAreRefusedWhileAnyFocusRuns)
{
    struct Case {
        const char* name;
        bool hoursActive;
        std::optional<AccountFocus> account;
        bool blocking;
        bool locked;
    };
    const double now = double(QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    const QList<Case> cases {
        { "nothing", false, std::nullopt, false, false },
        { "automatic hours", true, std::nullopt, false, true },
        { "account focus", false, AccountFocus { true, now + 60000 }, false, true },
        { "account focus ended", false, AccountFocus { true, now - 1 }, false, false },
        { "account focus without end", false, AccountFocus { true, std::nullopt }, false, false },
        { "block in force", false, std::nullopt, true, false },
    };
    for (const auto& c : cases) {
        const QStringList sites { u"a.example"_s, u"b.example"_s };
        ServiceRig::Options options
            = withConfig(ServiceRig::configurationWith(sites, c.hoursActive, c.hoursActive ? 9 : 20, 22));
        if (c.blocking) {
            options.hosts = "x\n# Kestravin START - DO NOT EDIT THIS SECTION\n# Kestravin END\n";
        }
        ServiceRig rig(options);
        if (c.account) {
            rig.account.setSnapshot(DesktopAccountSnapshot { *c.account, std::nullopt });
        }
        const bool locked = c.locked || c.blocking;
        EXPECT_EQ(rig.config->removalsLocked(), locked) << c.name;
        const QByteArray before = readFile(rig.configPath());

        rig.config->removeSites({ u"a.example"_s });
        rig.config->setBlocked(BlockedApp(u"org.example.app"_s, u"App"_s), false);
        rig.config->resetSitesToDefaults();
        if (locked) {
            EXPECT_EQ(rig.config->lockNotice(), ConfigurationManager::lockedNoticeText) << c.name;
            EXPECT_EQ(rig.config->configuration().blockedSites, sites) << c.name;
            EXPECT_EQ(readFile(rig.configPath()), before) << c.name;
        } else {
            EXPECT_TRUE(rig.config->lockNotice().isNull()) << c.name;
            EXPECT_EQ(rig.config->configuration().blockedSites, Configuration::defaultConfig().blockedSites);
        }
        // Adding and changing the hours always work.
        rig.config->addSites({ u"z.example"_s });
        rig.config->setBlocked(BlockedApp(u"org.example.other"_s, u"Other"_s), true);
        rig.config->setWeek({ {}, { { 600, 700 } } });
        EXPECT_TRUE(rig.config->configuration().blockedSites.contains(u"z.example"_s)) << c.name;
        EXPECT_EQ(rig.config->configuration().blockedApps.size(), 1) << c.name;
        EXPECT_EQ(Configuration::fromJsonBytes(readFile(rig.configPath())), rig.config->configuration()) << c.name;
    }
}

TEST(ConfigurationManagerLock, TheNoticeStaysFourSecondsAfterTheLatestRefusal)
{
    ServiceRig rig(withConfig(ServiceRig::configurationWith({ u"a.example"_s }, true)));
    rig.config->removeSites({ u"a.example"_s });
    EXPECT_FALSE(rig.config->lockNotice().isNull());
    rig.time.advance(3s);
    rig.config->removeSites({ u"a.example"_s });
    rig.time.advance(3999ms);
    EXPECT_EQ(rig.config->lockNotice(), ConfigurationManager::lockedNoticeText);
    rig.time.advance(1ms);
    EXPECT_TRUE(rig.config->lockNotice().isNull());
}

TEST(ConfigurationManagerRefresh, ABurstOfSiteEditsRefreshesTheBlockOnceAfterTheLast)
{
    ServiceRig::Options options = withConfig(ServiceRig::configurationWith({ u"a.example"_s }, false));
    options.fakeDaemon = true;
    ServiceRig rig(options);
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    FakeHelperDaemon& daemon = *rig.daemon;
    daemon.setBlockingActive(true);
    rig.blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return rig.blocking->isBlocking(); }));

    rig.config->addSites({ u"b.example"_s });
    rig.time.advance(200ms);
    rig.config->addSites({ u"c.example"_s });
    rig.time.advance(200ms);
    rig.config->addSites({ u"d.example"_s });
    rig.time.advance(599ms);
    ASSERT_TRUE(rig.syncWithDaemon());
    EXPECT_EQ(daemon.count(u"activateBlocking"_s), 0);
    rig.time.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return daemon.count(u"activateBlocking"_s) == 1; }));
    const QStringList sent = daemon.calls().last().arguments.at(0).toStringList();
    EXPECT_EQ(sent, SiteCatalog::systemHosts({ u"a.example"_s, u"b.example"_s, u"c.example"_s, u"d.example"_s }));

    // Without a block in force nothing is sent. (The refresh's own answer
    // must be in first: it puts the block in force.)
    ASSERT_TRUE(rig.syncWithDaemon());
    daemon.setBlockingActive(false);
    rig.blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return !rig.blocking->isBlocking(); }));
    rig.config->addSites({ u"e.example"_s });
    rig.time.advance(1s);
    ASSERT_TRUE(rig.syncWithDaemon());
    EXPECT_EQ(daemon.count(u"activateBlocking"_s), 1);
}

} // namespace
} // namespace kestravin
