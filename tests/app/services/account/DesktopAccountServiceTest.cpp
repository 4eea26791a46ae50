#include "AccountApiDouble.h"
#include "EventLoop.h"
#include "ServiceRig.h"
#include "TestFiles.h"

#include "app/services/account/DesktopAccountService.h"
#include "app/services/bridge/BrowserBridgeAccount.h"
#include "contract/HelperScheduleConfig.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString bootstrapPath = u"/api/bootstrap"_s;
const QString settingsPath = u"/api/settings"_s;

QJsonObject settingsWith(const QStringList& sites, bool onboarded = true)
{
    return {
        { u"onboarded"_s, onboarded },
        { u"enabled"_s, true },
        { u"timezone"_s, u"UTC"_s },
        { u"platforms"_s, QJsonArray {} },
        { u"schedule"_s,
            QJsonArray { QJsonObject { { u"days"_s, QJsonArray { 0, 1, 2, 3, 4, 5, 6 } }, { u"start"_s, u"09:00"_s },
                { u"end"_s, u"17:00"_s } } } },
        { u"sites"_s, QJsonArray::fromStringList(sites) },
    };
}

// The account service on the rig's blocking services, the account API double
// and a session in memory.
struct AccountRig {
    ServiceRig rig;
    AccountApiDouble api;
    MemorySessionStore store;
    QSettings defaults { rig.dir.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    AccountClient client { AccountEnvironment(api.apiBase(), api.webBase()), store, rig.time, defaults };
    DeviceLink link { client, rig.time, rig.time, [](const QUrl&) {}, [] { return u"install"_s; } };
    DesktopAccountService& account = rig.account;

    static ServiceRig::Options options(std::optional<QByteArray> configJson)
    {
        ServiceRig::Options options;
        options.fakeDaemon = true;
        options.configJson
            = configJson.value_or(ServiceRig::configurationWith({ u"local.example"_s }, true).toJsonBytes());
        return options;
    }

    static ServiceRig::Options restartedIn(const QString& folder)
    {
        ServiceRig::Options restarted = options(std::nullopt);
        restarted.folder = folder;
        restarted.configJson.reset();
        return restarted;
    }

    // `configJson`: what config.json holds at start, when not the usual.
    explicit AccountRig(std::optional<QByteArray> configJson = std::nullopt) : rig(options(std::move(configJson)))
    {
        attach();
    }

    // A restarted application: starts from the files an earlier run left
    // in `folder`, config.json included.
    struct Restarted {
        QString folder;
    };
    explicit AccountRig(const Restarted& restarted) : rig(restartedIn(restarted.folder)) { attach(); }

    void attach()
    {
        api.nowMs = [this] { return double(rig.time.now().toMSecsSinceEpoch()); };
        api.snapshot.insert(u"settings"_s, settingsWith({ u"account.example"_s }));
        account.attach({ &client, &link, [this] { return rig.config.get(); }, [this] { return rig.blocking.get(); },
            [this] { return rig.schedule.get(); }, [this] { return rig.connection.get(); }, &rig.time, &rig.time,
            [] { return u"UTC"_s; }, &defaults });
        EXPECT_TRUE(rig.waitForInstalledDaemon());
        auto session = DesktopAccountSession::fromJson(api.issueSession());
        store.setStored(session->toJsonBytes());
    }

    // The account's focus runs, and `site` is freed for a minute of it.
    void focusWithAGrantOf(const QString& site)
    {
        const double now = double(rig.time.now().toMSecsSinceEpoch());
        api.snapshot.insert(
            u"focus"_s, QJsonObject { { u"enabled"_s, true }, { u"id"_s, u"f1"_s }, { u"endsAt"_s, now + 3600000 } });
        api.snapshot.insert(u"grants"_s,
            QJsonArray {
                QJsonObject { { u"site"_s, site }, { u"expiresAt"_s, now + 60000 }, { u"focusId"_s, u"f1"_s } } });
    }

    QByteArray configBytes() const
    {
        QFile file(rig.configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits until `count` downloads were answered and handled.
    bool roundsDone(int count)
    {
        return waitUntil([&] { return api.count(bootstrapPath) >= count && !account.syncing(); }, 10000);
    }

    void startAndSync()
    {
        account.start();
        ASSERT_TRUE(roundsDone(1));
        ASSERT_TRUE(rig.syncWithDaemon());
    }

    // Returns once every download asked for so far has been answered and
    // handled, so that none lands later over what the test reads next.
    bool syncsSettled()
    {
        bool settled = false;
        account.syncNow([&settled] { settled = true; });
        return waitUntil([&] { return settled; }, 10000);
    }

    void setAccount(const QStringList& sites, qint64 revision)
    {
        api.snapshot.insert(u"settings"_s, settingsWith(sites));
        api.snapshot.insert(u"revision"_s, revision);
    }
};

} // namespace

TEST(DesktopAccountServiceTest, AppliesANewRevisionOnceAndIdlesCheaply)
{
    AccountRig a;
    a.startAndSync();
    EXPECT_EQ(a.account.message(), DesktopAccountService::syncedMessage);
    EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"account.example"_s });
    EXPECT_TRUE(a.account.scheduleSynced());
    EXPECT_EQ(a.rig.daemon->count(u"updateSchedule"_s), 1);
    EXPECT_EQ(a.rig.daemon->count(u"setSiteAccess"_s), 1); // the first reconciliation

    const QByteArray bytes = a.configBytes();
    const QDateTime modified = QFileInfo(a.rig.configPath()).lastModified();
    const int daemonCalls = a.rig.daemon->calls().size();
    a.api.clearLog();
    // Ten minutes linked with nothing new: one request a round, nothing else.
    for (int round = 1; round <= 60; ++round) {
        a.rig.time.advance(DesktopAccountService::syncInterval);
        ASSERT_TRUE(a.roundsDone(round));
    }
    ASSERT_TRUE(a.rig.syncWithDaemon());
    EXPECT_EQ(a.api.requests().size(), 60);
    EXPECT_EQ(a.configBytes(), bytes);
    EXPECT_EQ(QFileInfo(a.rig.configPath()).lastModified(), modified);
    EXPECT_EQ(a.rig.daemon->calls().size(), daemonCalls + 2); // the rig's own version queries

    // A second start (the first-run wizard calls it again) adds no timer.
    a.account.start();
    ASSERT_TRUE(a.roundsDone(61));
    const auto intervals = a.rig.time.activeIntervals();
    EXPECT_EQ(std::count(intervals.begin(), intervals.end(), DesktopAccountService::syncInterval), 1);
}

TEST(DesktopAccountServiceTest, LeavesTheConfigurationAloneWhenItMust)
{
    {
        AccountRig a;
        a.api.snapshot.insert(u"settings"_s, settingsWith({ u"account.example"_s }, false));
        const QByteArray before = a.configBytes();
        a.startAndSync();
        EXPECT_EQ(a.account.message(), DesktopAccountService::notOnboardedMessage);
        EXPECT_EQ(a.configBytes(), before);
    }
    // Settings the mapping refuses keep the local ones, with the reason and
    // what to do about it (never the assistant's words).
    const auto slot = [](const QString& start, const QString& end) {
        return QJsonArray { QJsonObject { { u"days"_s, QJsonArray { 1 } }, { u"start"_s, start }, { u"end"_s, end } } };
    };
    const struct {
        QString key;
        QJsonValue value;
        QString because;
    } refusals[] = {
        { u"platforms"_s, QJsonArray { u"kwai"_s }, u"plataforma desconhecida (kwai). Atualize o Kestravin."_s },
        { u"timezone"_s, u"Mars/Olympus"_s,
            u"fuso horário desconhecido (Mars/Olympus). Atualize o sistema deste computador."_s },
        { u"schedule"_s, slot(u"22:00"_s, u"06:00"_s),
            u"a faixa 22h–6h passa da meia-noite. Divida essa faixa em duas, uma até 23h59 e outra a partir da 0h, "
            u"nos seus horários no iPhone ou no navegador."_s },
        { u"schedule"_s, slot(u"09:00"_s, u"09:00"_s),
            u"a faixa 9h–9h termina quando começa. Corrija essa faixa nos seus horários no iPhone ou no "
            u"navegador."_s },
        { u"schedule"_s, slot(u"09:00"_s, u"24:30"_s),
            u"a faixa “09:00”–“24:30” não tem horários válidos. Corrija essa faixa nos seus horários no iPhone ou "
            u"no navegador."_s },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.because.toStdString());
        AccountRig a;
        QJsonObject settings = settingsWith({ u"account.example"_s });
        settings.insert(refusal.key, refusal.value);
        a.api.snapshot.insert(u"settings"_s, settings);
        const QByteArray before = a.configBytes();
        a.startAndSync();
        EXPECT_EQ(a.account.message(),
            u"Os ajustes da sua conta não puderam ser usados neste computador: "_s + refusal.because);
        EXPECT_EQ(a.configBytes(), before);
        EXPECT_FALSE(a.account.appliedRevision());
    }
    {
        // A local edit while the download is on its way makes that round write nothing.
        AccountRig a;
        a.startAndSync();
        a.setAccount({ u"newer.example"_s }, 2);
        AccountApiDouble::Fault slow;
        slow.delayMs = 200;
        a.api.addFault(bootstrapPath, slow);
        a.rig.time.advance(DesktopAccountService::syncInterval);
        ASSERT_TRUE(waitUntil([&] { return a.api.count(bootstrapPath) == 2; }));
        a.account.localEditChanged();
        ASSERT_TRUE(a.roundsDone(2));
        EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"account.example"_s });
        EXPECT_EQ(a.account.appliedRevision(), 1);
    }
    {
        // A sign-out while the download is on its way writes nothing.
        AccountRig a;
        a.startAndSync();
        a.setAccount({ u"newer.example"_s }, 2);
        AccountApiDouble::Fault slow;
        slow.delayMs = 200;
        a.api.addFault(bootstrapPath, slow);
        a.rig.time.advance(DesktopAccountService::syncInterval);
        ASSERT_TRUE(waitUntil([&] { return a.api.count(bootstrapPath) == 2; }));
        a.account.disconnect();
        ASSERT_TRUE(waitUntil([&] { return !a.account.session(); }));
        spin(300);
        EXPECT_FALSE(a.account.snapshot());
        EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"account.example"_s });
        EXPECT_EQ(a.account.message(), u"Conta desconectada. A agenda já baixada foi preservada."_s);
    }
}

TEST(DesktopAccountServiceTest, UploadsEditsAfterAPause)
{
    AccountRig a;
    a.startAndSync();
    a.api.clearLog();
    for (int i = 0; i < 3; ++i) {
        a.rig.config->addSites({ u"edit%1.example"_s.arg(i) });
        a.account.localEditChanged();
        a.rig.time.advance(300ms);
    }
    EXPECT_EQ(a.account.saveState(), AccountSaveState::saving());
    EXPECT_EQ(a.api.count(settingsPath), 0);
    a.rig.time.advance(500ms); // 0.8 s after the last edit
    ASSERT_TRUE(waitUntil([&] { return a.account.saveState() == AccountSaveState::saved(); }));
    ASSERT_EQ(a.api.count(settingsPath), 1);
    const QJsonObject sent = QJsonDocument::fromJson(a.api.requestsTo(settingsPath).first().body).object();
    EXPECT_EQ(sent.value(u"revision"_s).toInteger(), 1);
    EXPECT_EQ(sent.value(u"settings"_s).toObject().value(u"sites"_s).toArray().size(), 4);
    // The own upload is not applied back a round later.
    EXPECT_EQ(a.account.appliedRevision(), 2);
    EXPECT_EQ(a.account.snapshot()->revision, 2);

    // An edit while an upload runs makes exactly one more.
    AccountApiDouble::Fault slow;
    slow.delayMs = 200;
    a.api.addFault(settingsPath, slow);
    a.account.localEditChanged();
    a.rig.time.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return a.api.count(settingsPath) == 2; }));
    a.account.localEditChanged();
    a.rig.time.advance(800ms);
    a.account.localEditChanged();
    a.rig.time.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return a.account.saveState() == AccountSaveState::saved(); }));
    spin(100);
    EXPECT_EQ(a.api.count(settingsPath), 3);
}

TEST(DesktopAccountServiceTest, DefaultsThatReplacedAnUnreadableFileAreNeverUploaded)
{
    AccountRig a(QByteArray("{ \"blockedSites\": [ \"broken"));
    ASSERT_FALSE(a.rig.config->keptAsidePath().isEmpty());
    // The account's settings cannot be applied here yet (a zone this
    // computer does not know): the defaults stay, and so must the account's.
    QJsonObject unknownZone = settingsWith({ u"account.example"_s });
    unknownZone.insert(u"timezone"_s, u"Mars/Olympus_Mons"_s);
    a.api.snapshot.insert(u"settings"_s, unknownZone);
    a.account.start();
    ASSERT_TRUE(a.roundsDone(1));
    ASSERT_TRUE(a.account.snapshot().has_value());
    EXPECT_FALSE(a.account.appliedRevision().has_value());
    a.rig.config->addSites({ u"edit.example"_s });
    a.account.localEditChanged();
    a.rig.time.advance(800ms);
    spin(100);
    EXPECT_EQ(a.api.count(settingsPath), 0);
    EXPECT_EQ(a.account.saveState(), AccountSaveState::idle());

    // Once the account's settings are in, edits go up as always.
    a.setAccount({ u"account.example"_s }, 2);
    ASSERT_TRUE(a.syncsSettled());
    EXPECT_EQ(a.account.appliedRevision(), 2);
    EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"account.example"_s });
    a.rig.config->addSites({ u"edit.example"_s });
    a.account.localEditChanged();
    a.rig.time.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return a.api.count(settingsPath) == 1; }));
}

TEST(DesktopAccountServiceTest, DefaultsStandInForTheAccountsSettingsAcrossARestart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile hosts(folder.filePath(u"hosts"_s));
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly) && hosts.write("127.0.0.1 localhost\n") > 0);
    hosts.close();
    const auto unknownZone = [] {
        // Settings this computer cannot apply, so no download replaces the defaults.
        QJsonObject settings = settingsWith({ u"account.example"_s });
        settings.insert(u"timezone"_s, u"Mars/Olympus_Mons"_s);
        return settings;
    };
    {
        ServiceRig::Options corrupt;
        corrupt.fakeDaemon = true;
        corrupt.folder = folder.path();
        corrupt.configJson = QByteArray("{ \"blockedSites\": [ \"broken");
        ServiceRig first(corrupt);
        ASSERT_TRUE(first.config->defaultsStandIn());
    }

    // The next start finds decodable defaults in config.json; they still
    // stand in for the account's settings until those have been applied.
    {
        AccountRig a(AccountRig::Restarted { folder.path() });
        EXPECT_TRUE(a.rig.config->keptAsidePath().isEmpty());
        ASSERT_TRUE(a.rig.config->defaultsStandIn());
        a.api.snapshot.insert(u"settings"_s, unknownZone());
        a.account.start();
        ASSERT_TRUE(a.roundsDone(1));
        a.rig.config->addSites({ u"edit.example"_s });
        a.account.localEditChanged();
        a.rig.time.advance(800ms);
        spin(100);
        EXPECT_EQ(a.api.count(settingsPath), 0);

        a.setAccount({ u"account.example"_s }, 2);
        ASSERT_TRUE(a.syncsSettled());
        EXPECT_FALSE(a.rig.config->defaultsStandIn());
    }

    // Once applied, a later start uploads edits as always.
    AccountRig a(AccountRig::Restarted { folder.path() });
    EXPECT_FALSE(a.rig.config->defaultsStandIn());
    EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"account.example"_s });
}

TEST(DesktopAccountServiceTest, UploadFailures)
{
    {
        AccountRig a;
        a.startAndSync();
        // Set directly: the removal lock of the running hours would refuse the editor's removal.
        Configuration emptied = a.rig.config->configuration();
        emptied.blockedSites.clear();
        a.rig.config->setConfiguration(emptied);
        a.account.localEditChanged();
        a.rig.time.advance(800ms);
        EXPECT_EQ(a.account.saveState(), AccountSaveState::failed(DesktopAccountService::noSitesMessage));
        spin(50);
        EXPECT_EQ(a.api.count(settingsPath), 0);
    }
    {
        // Another device saved first: the account's hours replace the local edit.
        AccountRig a;
        a.startAndSync();
        a.setAccount({ u"other-device.example"_s }, 5);
        a.rig.config->addSites({ u"mine.example"_s });
        a.account.localEditChanged();
        a.rig.time.advance(800ms);
        ASSERT_TRUE(waitUntil([&] { return a.account.saveState().state == AccountSaveState::Case::failed; }));
        EXPECT_EQ(a.account.saveState(), AccountSaveState::failed(DesktopAccountService::conflictMessage));
        EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"other-device.example"_s });
        EXPECT_EQ(a.account.appliedRevision(), 5);
    }
    {
        // Linked, but the account's settings never came in here: an edit
        // before the first download stays local, and the account's win.
        AccountRig a;
        AccountApiDouble::Fault unreachable;
        unreachable.drop = true;
        a.api.outage = unreachable;
        a.account.start();
        ASSERT_TRUE(a.roundsDone(1));
        a.rig.config->addSites({ u"mine.example"_s });
        a.account.localEditChanged();
        EXPECT_FALSE(a.account.unsentEdit());
        a.api.outage.reset();
        ASSERT_TRUE(a.syncsSettled());
        EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"account.example"_s });
        EXPECT_EQ(a.api.count(settingsPath), 0);
    }
    {
        // Without a linked account an edit never reaches the network.
        AccountRig a;
        a.account.localEditChanged();
        a.rig.time.advance(2s);
        EXPECT_EQ(a.account.saveState(), AccountSaveState::idle());
        EXPECT_TRUE(a.api.requests().isEmpty());
    }
}

// An edit made while the account service cannot be reached stays as edited,
// survives a restart, and reaches the account on the revision it was made
// on; the account's older settings never replace it meanwhile.
TEST(DesktopAccountServiceTest, AnEditMadeOfflineSurvivesARestartAndReachesTheAccount)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath(u"hosts"_s), "127.0.0.1 localhost\n");
    writeFile(folder.filePath(u"data/Kestravin/config.json"_s),
        ServiceRig::configurationWith({ u"local.example"_s }, true).toJsonBytes());
    const QStringList edited { u"account.example"_s, u"mine.example"_s };
    {
        AccountRig a(AccountRig::Restarted { folder.path() });
        a.startAndSync();
        EXPECT_EQ(a.rig.config->accountStanding(), (ConfigurationManager::AccountStanding { 1, false }));

        AccountApiDouble::Fault unreachable;
        unreachable.drop = true;
        a.api.outage = unreachable;
        a.rig.config->addSites({ u"mine.example"_s });
        a.account.localEditChanged();
        EXPECT_TRUE(a.account.unsentEdit());
        EXPECT_EQ(a.rig.config->accountStanding(), (ConfigurationManager::AccountStanding { 1, true }));
        a.rig.time.advance(DesktopAccountService::saveDelay);
        ASSERT_TRUE(waitUntil([&] { return a.account.saveState().state == AccountSaveState::Case::failed; }));
        // A quit tries once more, briefly, and leaves it for the next start.
        // (The network stack sends a dropped request twice.)
        const int tried = a.api.count(settingsPath);
        a.account.settleBeforeQuit(200ms);
        EXPECT_GT(a.api.count(settingsPath), tried);
        EXPECT_TRUE(a.account.unsentEdit());
    }
    {
        // Restarted while the service is still down: the edit is still there.
        AccountRig a(AccountRig::Restarted { folder.path() });
        EXPECT_TRUE(a.account.unsentEdit());
        AccountApiDouble::Fault unreachable;
        unreachable.drop = true;
        a.api.outage = unreachable;
        a.account.start();
        ASSERT_TRUE(a.roundsDone(1));
        // Edited again before the account was ever reached in this run.
        a.rig.config->addSites({ u"more.example"_s });
        a.account.localEditChanged();
        a.rig.time.advance(DesktopAccountService::saveDelay);
        ASSERT_TRUE(a.roundsDone(2));
        EXPECT_EQ(a.api.count(settingsPath), 0);
        EXPECT_EQ(a.rig.config->accountStanding(), (ConfigurationManager::AccountStanding { 1, true }));

        // The service answers again: the first download keeps the edit and
        // sends it at once, on revision 1.
        a.api.outage.reset();
        a.rig.time.advance(DesktopAccountService::syncInterval);
        ASSERT_TRUE(waitUntil([&] { return a.account.saveState() == AccountSaveState::saved(); }));
        ASSERT_EQ(a.api.count(settingsPath), 1);
        const QJsonObject sent = QJsonDocument::fromJson(a.api.requestsTo(settingsPath).first().body).object();
        EXPECT_EQ(sent.value(u"revision"_s).toInteger(), 1);
        EXPECT_EQ(a.api.snapshot.value(u"settings"_s).toObject().value(u"sites"_s).toArray(),
            QJsonArray::fromStringList(edited + QStringList { u"more.example"_s }));
        EXPECT_EQ(a.rig.config->configuration().blockedSites, edited + QStringList { u"more.example"_s });
        EXPECT_FALSE(a.account.unsentEdit());
        EXPECT_EQ(a.rig.config->accountStanding(), (ConfigurationManager::AccountStanding { 2, false }));
    }
    {
        // Another computer changed the account before this edit arrived:
        // its newer settings win, and the person is told.
        writeFile(folder.filePath(u"data/Kestravin/config.json.account-sync"_s), R"({"revision":2,"unsentEdit":true})");
        AccountRig a(AccountRig::Restarted { folder.path() });
        a.setAccount({ u"other-device.example"_s }, 3);
        a.account.start();
        ASSERT_TRUE(waitUntil([&] { return a.account.saveState().state == AccountSaveState::Case::failed; }));
        EXPECT_EQ(a.account.saveState(), AccountSaveState::failed(DesktopAccountService::conflictMessage));
        EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"other-device.example"_s });
        EXPECT_FALSE(a.account.unsentEdit());
    }
}

// After a failure on the way or at the service an unsent edit goes again
// after 2 s, 4 s, 8 s ... up to 5 min; a service that answers a download
// again takes it at once, one that failed the upload itself waits its turn.
TEST(DesktopAccountServiceTest, UnsentEditsAreRetriedWithAGrowingWait)
{
    AccountRig a;
    a.startAndSync();
    a.api.outage = AccountApiDouble::status(503);
    a.rig.config->addSites({ u"mine.example"_s });
    a.account.localEditChanged();
    a.rig.time.advance(DesktopAccountService::saveDelay);
    const auto uploadsAfter = [&](std::chrono::milliseconds wait) {
        const int before = a.api.count(settingsPath);
        a.rig.time.advance(wait - 1ms);
        spin(30);
        EXPECT_EQ(a.api.count(settingsPath), before) << wait.count();
        a.rig.time.advance(1ms);
        return waitUntil([&] { return a.api.count(settingsPath) > before && !a.account.uploading(); });
    };
    ASSERT_TRUE(waitUntil([&] { return a.api.count(settingsPath) == 1 && !a.account.uploading(); }));
    std::chrono::milliseconds wait = DesktopAccountService::firstRetryDelay;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ASSERT_TRUE(uploadsAfter(wait)) << attempt;
        wait = std::min(wait * 2, DesktopAccountService::lastRetryDelay);
    }

    // The service works again, but a download does not bring the upload
    // forward after the service itself failed it: the wait runs out first.
    a.api.outage.reset();
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(a.syncsSettled());
    EXPECT_TRUE(a.account.unsentEdit());
    ASSERT_TRUE(uploadsAfter(wait - DesktopAccountService::syncInterval));
    ASSERT_TRUE(waitUntil([&] { return !a.account.unsentEdit(); }));
    EXPECT_EQ(a.account.saveState(), AccountSaveState::saved());

    // Unreachable: the first download that gets through sends it at once,
    // and the wait starts again from 2 s.
    AccountApiDouble::Fault unreachable;
    unreachable.drop = true;
    a.api.outage = unreachable;
    a.rig.config->addSites({ u"second.example"_s });
    a.account.localEditChanged();
    a.rig.time.advance(DesktopAccountService::saveDelay);
    ASSERT_TRUE(waitUntil([&] { return a.api.count(settingsPath) > 0 && !a.account.uploading(); }));
    ASSERT_TRUE(uploadsAfter(DesktopAccountService::firstRetryDelay));
    a.api.outage.reset();
    const int before = a.api.count(settingsPath);
    a.account.syncNow();
    ASSERT_TRUE(waitUntil([&] { return !a.account.unsentEdit(); }));
    EXPECT_EQ(a.api.count(settingsPath), before + 1);
    EXPECT_EQ(a.account.saveState(), AccountSaveState::saved());
    EXPECT_TRUE(
        a.api.snapshot.value(u"settings"_s).toObject().value(u"sites"_s).toArray().contains(u"second.example"_s));
}

// A quit within a moment of an edit does not wait out the short pause: the
// edit goes at once, and the quit waits for it.
TEST(DesktopAccountServiceTest, AQuitRightAfterAnEditSendsIt)
{
    AccountRig a;
    a.startAndSync();
    a.rig.config->addSites({ u"mine.example"_s });
    a.account.localEditChanged();
    a.rig.time.advance(200ms);
    a.account.settleBeforeQuit();
    EXPECT_FALSE(a.account.unsentEdit());
    ASSERT_EQ(a.api.count(settingsPath), 1);
    EXPECT_TRUE(a.api.snapshot.value(u"settings"_s).toObject().value(u"sites"_s).toArray().contains(u"mine.example"_s));
}

// A quit with a link under way tells the service, within the quit's wait, so
// that the link's code confirms nothing more.
TEST(DesktopAccountServiceTest, AQuitCancelsALinkUnderWayAtTheService)
{
    AccountRig a;
    a.link.connect();
    ASSERT_TRUE(waitUntil([&] { return !a.link.code().isEmpty(); }));
    AccountApiDouble::Fault slow;
    slow.delayMs = 300;
    a.api.addFault(u"/api/device/cancel"_s, slow);
    a.account.settleBeforeQuit();
    EXPECT_FALSE(a.link.connecting());
    EXPECT_FALSE(a.link.settling());
    EXPECT_TRUE(a.api.cancelled);
}

// The upload of the wizard's finish leaves no later upload waiting for good:
// an edit that came during it goes after it, and downloads are applied again.
TEST(DesktopAccountServiceTest, AnEditDuringTheOnboardingUploadGoesAfterIt)
{
    AccountRig a;
    a.api.snapshot.insert(u"settings"_s, settingsWith({ u"account.example"_s }, false));
    a.startAndSync();
    AccountApiDouble::Fault slow;
    slow.delayMs = 300;
    a.api.addFault(settingsPath, slow);
    bool finished = false;
    a.account.finishOnboarding([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return a.api.count(settingsPath) == 1; }));
    // The snapshot still says not onboarded; the edit is made onboarded
    // once the finish's reply is in.
    a.rig.config->addSites({ u"during.example"_s });
    a.account.flushSave();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_TRUE(waitUntil([&] { return a.api.count(settingsPath) == 2 && !a.account.uploading(); }));
    ASSERT_TRUE(a.syncsSettled());

    // Another computer's hours arrive here again.
    a.setAccount({ u"other-device.example"_s }, a.api.snapshot.value(u"revision"_s).toInteger() + 1);
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(a.syncsSettled());
    EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"other-device.example"_s });
}

// A keyring that does not keep a renewed session: the session goes on in
// memory, the person hears it once, keeping it is tried again until it
// works; a run that never could leaves the next start saying why this
// computer must be linked again.
TEST(DesktopAccountServiceTest, ASessionTheKeyringDidNotKeep)
{
    {
        AccountRig a;
        a.startAndSync();
        QStringList notices;
        QObject::connect(&a.account, &DesktopAccountService::notice, [&](const QString& text) { notices << text; });
        const QByteArray kept = a.store.stored();
        a.store.failSaves(u"chaveiro trancado"_s);
        a.rig.time.advance(std::chrono::hours(2)); // the access token runs out: the next call renews it
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(notices, QStringList { DesktopAccountService::sessionNotKeptMessage(u"chaveiro trancado"_s) });
        EXPECT_TRUE(a.account.session());
        EXPECT_TRUE(a.defaults.contains(DesktopAccountService::sessionNotKeptKey));
        EXPECT_EQ(a.store.stored(), kept);
        // Still signed in and syncing, and said only once.
        a.rig.time.advance(std::chrono::hours(2));
        ASSERT_TRUE(a.syncsSettled());
        EXPECT_TRUE(a.account.session());
        EXPECT_EQ(notices.size(), 1);

        // The keyring works again: the session in use is kept at the next try.
        a.store.failSaves(std::nullopt);
        a.rig.time.advance(DesktopAccountService::lastRetryDelay);
        ASSERT_TRUE(waitUntil([&] { return !a.defaults.contains(DesktopAccountService::sessionNotKeptKey); }));
        EXPECT_EQ(AccountJson::decode<DesktopAccountSession>(a.store.stored())->refreshToken,
            a.account.session()->refreshToken);
    }
    {
        // Never kept: the next start, left with the retired session, says why.
        AccountRig a;
        a.defaults.setValue(DesktopAccountService::sessionNotKeptKey, u"chaveiro trancado"_s);
        a.api.validRefreshToken = u"retired"_s;
        a.api.validAccessTokens.clear();
        a.account.start();
        ASSERT_TRUE(
            waitUntil([&] { return a.account.sessionLookup() == SessionLookup::loaded && !a.account.session(); }));
        EXPECT_EQ(a.account.connectError(), DesktopAccountService::relinkMessage);
    }
}

TEST(DesktopAccountServiceTest, GrantsFollowTheAccountsFocus)
{
    AccountRig a;
    a.startAndSync();
    const int first = a.rig.daemon->count(u"setSiteAccess"_s);
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(a.roundsDone(2));
    ASSERT_TRUE(a.rig.syncWithDaemon());
    EXPECT_EQ(a.rig.daemon->count(u"setSiteAccess"_s), first); // focus off, nothing to change

    a.focusWithAGrantOf(u"account.example"_s);
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(a.roundsDone(3));
    ASSERT_TRUE(a.rig.syncWithDaemon());
    EXPECT_EQ(a.rig.daemon->count(u"setSiteAccess"_s), first + 1);
    ASSERT_EQ(a.account.appliedGrants().size(), 1);
    EXPECT_EQ(a.account.appliedGrants().first().site, u"account.example"_s);

    a.api.snapshot.insert(u"focus"_s, QJsonObject { { u"enabled"_s, false } });
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(a.roundsDone(4));
    ASSERT_TRUE(a.rig.syncWithDaemon());
    EXPECT_EQ(a.rig.daemon->count(u"setSiteAccess"_s), first + 2);
    EXPECT_TRUE(a.account.appliedGrants().isEmpty());
}

TEST(DesktopAccountServiceTest, DuringABlockTheScheduleWaitsForItsEnd)
{
    AccountRig a;
    auto& schedule = a.rig.startScheduleManager();
    a.startAndSync();
    a.rig.daemon->setBlockingActive(true);
    a.rig.blocking->checkCurrentStatus();
    ASSERT_TRUE(waitUntil([&] { return a.rig.blocking->isBlocking(); }));
    ASSERT_TRUE(a.rig.syncWithDaemon());
    const int updates = a.rig.daemon->count(u"updateSchedule"_s);

    a.setAccount({ u"newer.example"_s }, 2);
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(a.roundsDone(2));
    ASSERT_TRUE(a.rig.syncWithDaemon());
    EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"newer.example"_s });
    EXPECT_EQ(a.rig.daemon->count(u"updateSchedule"_s), updates);
    EXPECT_TRUE(schedule.hasPendingScheduleChanges());

    // A grant during that block is stated against the schedule the daemon
    // enforces, not the held-back one it would refuse, and frees a site the
    // block still holds.
    a.focusWithAGrantOf(u"account.example"_s);
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(a.roundsDone(3));
    ASSERT_TRUE(a.rig.syncWithDaemon());
    std::optional<HelperScheduleConfig> stated;
    for (const auto& call : a.rig.daemon->calls()) {
        if (call.method == u"setSiteAccess"_s)
            stated = HelperScheduleConfig::fromJsonBytes(call.arguments.value(1).toByteArray());
    }
    ASSERT_TRUE(stated.has_value());
    EXPECT_EQ(stated->blockedSites, QStringList { u"account.example"_s });
    ASSERT_EQ(a.account.appliedGrants().size(), 1);
    EXPECT_EQ(a.account.appliedGrants().first().site, u"account.example"_s);
}

TEST(DesktopAccountServiceTest, FocusAndFolgaOperations)
{
    AccountRig a;
    a.startAndSync();
    a.account.startFocusFromMenu(25);
    ASSERT_TRUE(a.roundsDone(2));
    EXPECT_EQ(a.api.requestsTo(u"/api/focus"_s).first().body, R"({"minutes":25})"_ba);
    ASSERT_TRUE(a.account.snapshot());
    EXPECT_TRUE(a.account.snapshot()->focus.enabled);
    EXPECT_FALSE(a.account.focusError());

    a.api.addFault(u"/api/focus"_s, AccountApiDouble::status(423, R"({"error":"Foco travado."})"_ba));
    a.account.startFocusFromMenu(25);
    ASSERT_TRUE(waitUntil([&] { return a.account.focusError().has_value(); }));
    EXPECT_EQ(a.account.focusError(), u"Foco travado."_s);
    EXPECT_EQ(a.account.message(), u"Foco travado."_s);

    // No folga left: a 409 that also asks for a sync.
    std::optional<std::optional<AccountFailure>> used;
    a.account.useFolga([&](std::optional<AccountFailure> failure) { used = failure; });
    ASSERT_TRUE(waitUntil([&] { return used.has_value(); }));
    ASSERT_TRUE(used->has_value());
    EXPECT_TRUE((*used)->isHttp(409));
    // The 409's download still runs; had it been served after the change
    // below, it would replace the snapshot that the next use writes.
    ASSERT_TRUE(a.syncsSettled());

    a.api.snapshot.insert(u"folga"_s,
        QJsonObject { { u"available"_s, 1 }, { u"minutes"_s, 15 }, { u"earnedToday"_s, QJsonArray {} },
            { u"focusMinutes"_s, 0 } });
    used.reset();
    a.account.useFolga([&](std::optional<AccountFailure> failure) { used = failure; });
    ASSERT_TRUE(waitUntil([&] { return used.has_value(); }));
    EXPECT_FALSE(used->has_value());
    ASSERT_TRUE(a.account.snapshot()->folga);
    EXPECT_EQ(a.account.snapshot()->folga->available, 0);
    EXPECT_EQ(a.account.snapshot()->pausedUntil, double(a.rig.time.now().toMSecsSinceEpoch()) + 15 * 60000);

    AccountApiDouble::Fault offline;
    offline.drop = true;
    a.api.addFault(u"/api/folga"_s, offline);
    a.api.addFault(u"/api/folga"_s, offline);
    used.reset();
    a.account.useFolga([&](std::optional<AccountFailure> failure) { used = failure; });
    ASSERT_TRUE(waitUntil([&] { return used.has_value(); }));
    ASSERT_TRUE(used->has_value());
    EXPECT_EQ((*used)->text, DesktopAccountService::folgaOfflineMessage);
}

TEST(DesktopAccountServiceTest, SyncRequestsDuringARoundMakeOneMore)
{
    AccountRig a;
    a.startAndSync();
    AccountApiDouble::Fault slow;
    slow.delayMs = 200;
    a.api.addFault(bootstrapPath, slow);
    a.account.syncNow();
    ASSERT_TRUE(waitUntil([&] { return a.api.count(bootstrapPath) == 2; }));
    a.account.syncNow();
    a.account.syncNow();
    a.rig.time.advance(DesktopAccountService::syncInterval); // the timer's tick joins in too
    ASSERT_TRUE(a.roundsDone(3));
    spin(100);
    EXPECT_EQ(a.api.count(bootstrapPath), 3);
    EXPECT_FALSE(a.account.syncing());
}

TEST(DesktopAccountServiceTest, FinishingOnboardingMarksTheAccountAndApplies)
{
    AccountRig a;
    a.api.snapshot.insert(u"settings"_s, settingsWith({ u"account.example"_s }, false));
    a.startAndSync();
    EXPECT_EQ(a.account.message(), DesktopAccountService::notOnboardedMessage);
    bool finished = false;
    a.account.finishOnboarding([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_EQ(a.api.count(settingsPath), 1);
    const QJsonObject sent = QJsonDocument::fromJson(a.api.requestsTo(settingsPath).first().body).object();
    EXPECT_TRUE(sent.value(u"settings"_s).toObject().value(u"onboarded"_s).toBool());
    ASSERT_TRUE(a.roundsDone(2));
    EXPECT_EQ(a.account.message(), DesktopAccountService::syncedMessage);
    EXPECT_EQ(a.account.saveState(), AccountSaveState::saved());
    // The local sites went up and came back unchanged.
    EXPECT_EQ(a.rig.config->configuration().blockedSites, QStringList { u"local.example"_s });
}

TEST(DesktopAccountServiceTest, MissionsAndFolgaHistory)
{
    AccountRig a;
    a.api.snapshot.insert(u"folga"_s,
        QJsonObject { { u"available"_s, 0 }, { u"minutes"_s, 15 }, { u"earnedToday"_s, QJsonArray {} },
            { u"focusMinutes"_s, 75 } });
    a.api.folgaHistory = { FolgaEntry { u"focus"_s, 1712.9, 5000, std::nullopt, std::nullopt, u"available"_s } };
    a.startAndSync();

    const QList<AccountMission> missions { { u"focus"_s, 60 }, { u"steps"_s, 8000 } };
    std::optional<std::optional<AccountFailure>> result;
    a.account.saveMissions(missions, [&](std::optional<AccountFailure> failure) { result = failure; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(a.api.requestsTo(u"/api/missions"_s).first().body,
        R"({"missions":[{"kind":"focus","target":60},{"kind":"steps","target":8000}]})"_ba);
    EXPECT_EQ(a.account.snapshot()->missions, missions);

    result.reset();
    a.account.earnFolga(missions.first(), [&](std::optional<AccountFailure> failure) { result = failure; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(a.api.requestsTo(u"/api/folga/earn"_s).first().body, R"({"mission":{"kind":"focus","target":60}})"_ba);
    EXPECT_EQ(a.account.snapshot()->folga->available, 1);
    EXPECT_EQ(a.account.snapshot()->folga->earnedToday, QStringList { u"focus"_s });

    std::optional<QList<FolgaEntry>> entries;
    a.account.folgaHistory([&](std::optional<AccountFailure> failure, QList<FolgaEntry> list) {
        EXPECT_FALSE(failure);
        entries = list;
    });
    ASSERT_TRUE(waitUntil([&] { return entries.has_value(); }));
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(entries->first().id(), u"focus-1712"_s);
}

// Each call says what it was for, never the assistant's sentence.
TEST(DesktopAccountServiceTest, AChangeWithoutASessionSaysThereIsNoAccountAndSendsNothing)
{
    AccountRig a; // not started: no session is loaded
    using Finished = DesktopAccountService::Finished;
    const struct {
        QString path;
        std::function<void(Finished)> call;
        QString sentence;
    } calls[] = {
        { u"/api/missions"_s,
            [&](Finished done) {
                a.account.saveMissions({ { u"focus"_s, 60 } }, std::move(done));
            },
            u"Conecte sua conta para salvar suas metas."_s },
        { u"/api/folga/history"_s,
            [&](Finished done) {
                a.account.folgaHistory([done = std::move(done)](std::optional<AccountFailure> failure,
                                           QList<FolgaEntry>) { done(std::move(failure)); });
            },
            u"Conecte sua conta para ver o extrato."_s },
        { u"/api/folga"_s, [&](Finished done) { a.account.useFolga(std::move(done)); },
            u"Conecte sua conta para usar uma folga."_s },
        { u"/api/folga/earn"_s,
            [&](Finished done) {
                a.account.earnFolga({ u"focus"_s, 60 }, std::move(done));
            },
            u"Conecte sua conta para ganhar folgas."_s },
        { u"/api/focus"_s, [&](Finished done) { a.account.startFocus(25, std::move(done)); },
            u"Conecte sua conta para registrar o foco nela."_s },
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.path.toStdString());
        std::optional<std::optional<AccountFailure>> result;
        c.call([&](std::optional<AccountFailure> failure) { result = failure; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->access, DesktopAccessError::configuration);
        EXPECT_EQ((*result)->text, c.sentence);
    }
    EXPECT_TRUE(a.api.requests().isEmpty());
}

TEST(DesktopAccountServiceTest, ARefusedRefreshSignsOutLikeADisconnect)
{
    AccountRig a;
    a.startAndSync();
    ASSERT_TRUE(a.account.snapshot());
    // An upload state to be reset: an edit that leaves nothing to block.
    Configuration emptied = a.rig.config->configuration();
    emptied.blockedSites.clear();
    a.rig.config->setConfiguration(emptied);
    a.account.localEditChanged();
    a.rig.time.advance(DesktopAccountService::saveDelay);
    ASSERT_EQ(a.account.saveState().state, AccountSaveState::Case::failed);

    // The session runs out and the account refuses to renew it.
    a.api.validRefreshToken = u"revoked"_s;
    a.rig.time.advance(std::chrono::hours(2));
    ASSERT_TRUE(waitUntil([&] { return !a.account.session(); }));
    EXPECT_FALSE(a.account.snapshot());
    EXPECT_FALSE(a.account.appliedRevision());
    EXPECT_EQ(a.account.saveState(), AccountSaveState::idle());
    EXPECT_TRUE(a.store.stored().isEmpty());
}

// What the browser bridge sees of the account: the account only once its
// settings are applied here, a focus start through the account, and a sync
// whose completion waits for the pass that runs.
TEST(DesktopAccountServiceTest, TheBridgeSeesTheAccountOnceItsSettingsAreApplied)
{
    AccountRig a;
    AccountServiceBridgeAccount bridge(a.account);
    EXPECT_FALSE(bridge.syncedAccount());
    a.startAndSync();
    ASSERT_TRUE(bridge.hasSession());
    const auto synced = bridge.syncedAccount();
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->revision, a.account.snapshot()->revision);
    EXPECT_EQ(synced->settings.sites, QStringList { u"account.example"_s });

    std::optional<std::optional<QString>> started;
    bridge.startFocus(25, [&](std::optional<QString> error) { started = error; });
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    EXPECT_FALSE(started->has_value());
    EXPECT_EQ(a.api.requestsTo(u"/api/focus"_s).first().body, R"({"minutes":25})"_ba);
    a.api.addFault(u"/api/focus"_s, AccountApiDouble::status(423, R"({"error":"Foco travado."})"_ba));
    started.reset();
    bridge.startFocus(25, [&](std::optional<QString> error) { started = error; });
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    EXPECT_EQ(*started, u"Foco travado."_s);

    // A sync asked for while a slow pass runs ends after one more pass.
    AccountApiDouble::Fault slow;
    slow.delayMs = 200;
    a.api.addFault(bootstrapPath, slow);
    const int before = a.api.count(bootstrapPath);
    a.account.syncNow();
    bool resynced = false;
    bridge.syncNow([&] { resynced = true; });
    EXPECT_FALSE(resynced);
    ASSERT_TRUE(waitUntil([&] { return resynced; }, 10000));
    EXPECT_EQ(a.api.count(bootstrapPath), before + 2);
    EXPECT_FALSE(a.account.syncing());

    // Signed out: nothing synced, and a sync completes at once.
    a.account.disconnect();
    ASSERT_TRUE(waitUntil([&] { return !a.account.session(); }));
    EXPECT_FALSE(bridge.syncedAccount());
    bool immediate = false;
    bridge.syncNow([&] { immediate = true; });
    EXPECT_TRUE(immediate);
}

TEST(DesktopAccountServiceTest, ALockedKeyringIsAskedAgainAndIsNotASignOut)
{
    AccountRig a;
    a.store.failReads(true);
    int reports = 0;
    QObject::connect(&a.account, &DesktopAccountService::stateChanged, [&] { ++reports; });
    EXPECT_EQ(a.account.sessionLookup(), SessionLookup::pending);
    a.account.start();
    ASSERT_TRUE(waitUntil([&] { return a.account.sessionLookup() == SessionLookup::unavailable; }));
    EXPECT_GE(reports, 1);
    a.rig.time.advance(DesktopAccountService::syncInterval);
    spin(50);
    EXPECT_EQ(a.account.sessionLookup(), SessionLookup::unavailable);
    EXPECT_EQ(a.api.count(bootstrapPath), 0);

    // Unlocked: the next tick reads the session and syncs with it.
    a.store.failReads(false);
    a.rig.time.advance(DesktopAccountService::syncInterval);
    ASSERT_TRUE(waitUntil([&] { return a.account.sessionLookup() == SessionLookup::loaded; }));
    EXPECT_TRUE(a.account.session());
    EXPECT_TRUE(a.roundsDone(1));
}
