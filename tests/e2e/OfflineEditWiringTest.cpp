// Edits that are made while the account service is stopped, or just before a
// quit, reach the account and a second home, through the application as it
// is wired: the composition root with `kestravin`'s start-up sequence in a
// process of this program (one per run of the application, so that a restart
// is a new process), the `kestravin` binary itself for the restart, and this
// project's account service on loopback over one database: the application
// talks to a listener the test stops and starts, while the test reads and
// links through a second one as other computers of the account do.
//
// Runs inside run-with-keyring.sh (a throw-away home, session bus and
// keyring). The second home is a process of this program in a home, session
// bus and keyring of its own (run-with-keyring.sh again).

#include "AccountServerFixture.h"
#include "EndToEndProcesses.h"

#include "EventLoop.h"
#include "TestFiles.h"

#include "app/models/AccountJson.h"
#include "app/models/AccountRecords.h"
#include "app/models/Configuration.h"
#include "app/services/account/AccountEnvironment.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/SessionStore.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/shell/AppShell.h"
#include "app/shell/LiveShellServices.h"
#include "app/views/brand/Appearance.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin::test {
namespace {

const char* const phaseVariable = "KESTRAVIN_TEST_PHASE";

QString dataFolder()
{
    return ConfigurationManager::defaultDataFolder();
}

// This home finished its first run: the gate lets the application in.
void markOnboarded()
{
    QSettings().setValue(OnboardingWindowController::onboardingCompletedKey, true);
}

bool keep(const QString& apiBase, const DesktopAccountSession& session)
{
    KeychainSessionStore keyring(AccountEnvironment(QUrl(apiBase), QUrl(apiBase + u"/web"_s)).keychainAccount());
    std::optional<std::optional<QString>> saved;
    keyring.save(session, [&](auto error) { saved = error; });
    return waitUntil([&] { return saved.has_value(); }, 15000) && !saved->has_value();
}

// ---- The application's side: one run of it, in this process ----

void say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Starts the application as `kestravin` does, then plays `phase`:
//  - "edit-offline": once synced, waits for the test to stop the service,
//    adds a site and quits after its upload failed;
//  - "edit-quit": once synced, adds a site and quits 0.2 s later;
//  - "home": the second home (its session given by the test), which waits
//    until its configuration holds the site the test names.
int runPhase(const QString& phase)
{
    const QString apiBase = qEnvironmentVariable("KESTRAVIN_API_URL");
    if (phase == u"home"_s) {
        const auto session
            = DesktopAccountSession::fromJson(QJsonDocument::fromJson(qgetenv("KESTRAVIN_TEST_SESSION")).object());
        if (!session || !keep(apiBase, *session)) {
            say("home: session not kept");
            return 2;
        }
        markOnboarded();
    }
    LiveShellServices services(QDBusConnection::sessionBus());
    AppShell shell(services, Scheduler::system());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &shell, &AppShell::terminate);
    shell.start();

    DesktopAccountService& account = DesktopAccountService::shared();
    ConfigurationManager& configuration = ConfigurationManager::shared();
    const auto synced = [&] { return account.snapshot().has_value() && account.scheduleSynced(); };
    const QString site = qEnvironmentVariable("KESTRAVIN_TEST_SITE");
    if (phase == u"edit-offline"_s) {
        if (!waitUntil(synced, 60000)) {
            say("edit-offline: never synced");
            return 2;
        }
        say("synced");
        const QString go = qEnvironmentVariable("KESTRAVIN_TEST_GO");
        if (!waitUntil([&] { return QFile::exists(go); }, 60000))
            return 2;
        configuration.addSites({ site });
        account.localEditChanged();
        if (!waitUntil([&] { return account.saveState().state == AccountSaveState::Case::failed; }, 30000)) {
            say("edit-offline: the upload did not fail");
            return 2;
        }
        say("edited");
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    } else if (phase == u"edit-quit"_s) {
        if (!waitUntil(synced, 60000)) {
            say("edit-quit: never synced");
            return 2;
        }
        configuration.addSites({ site });
        account.localEditChanged();
        QTimer::singleShot(200ms, qApp, &QCoreApplication::quit);
    } else if (phase == u"home"_s) {
        if (!waitUntil([&] { return configuration.configuration().blockedSites.contains(site); }, 60000)) {
            say("home: " + configuration.configuration().blockedSites.join(u' ').toUtf8());
            return 1;
        }
        say("home: has it");
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    } else {
        return 2;
    }
    return QApplication::exec();
}

// ---- The test's side ----

class OfflineEditWiring : public AccountServerFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
            GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";
        AccountServerFixture::SetUp();
        // The service keeps the machine's time, as the application does.
        now = QDateTime::currentMSecsSinceEpoch();
        QObject::connect(&serverClock, &QTimer::timeout, [this] { now = QDateTime::currentMSecsSinceEpoch(); });
        serverClock.start(10);
        ASSERT_NO_FATAL_FAILURE(startService());

        // The account went through its first run on another computer.
        otherComputer = link("Ana+Lima+2");
        const auto snapshot = accountSnapshot();
        ASSERT_TRUE(snapshot);
        BrowserSettings settings = snapshot->settings;
        settings.onboarded = true;
        settings.enabled = false;
        settings.timezone = u"UTC"_s;
        settings.sites = QStringList { u"account.example"_s };
        const HttpReply put = call("PUT", u"/api/settings"_s,
            AccountBodies::settingsUpdate({ settings, snapshot->revision }), otherComputer.accessToken);
        ASSERT_EQ(put.status, 200) << put.body.toStdString();

        // This home is linked (its session in the keyring) and has been
        // through its first run.
        ASSERT_TRUE(keep(apiBase(), link()));
        markOnboarded();
        Configuration local = Configuration::defaultConfig();
        local.blockedSites = { u"local.example"_s };
        local.enabled = false;
        writeFile(dataFolder() + u"/config.json"_s, local.toJsonBytes());
    }

    // The listener the application talks to, on the same port each time.
    void startService()
    {
        service = std::make_unique<AccountServer>(store, [this] { return now; });
        QString error;
        ASSERT_TRUE(service->listenOn(QHostAddress::LocalHost, servicePort, &error)) << error.toStdString();
        servicePort = service->port();
    }
    void stopService() { service.reset(); }
    QString apiBase() const { return u"http://127.0.0.1:%1"_s.arg(servicePort); }

    std::optional<DesktopAccountSnapshot> accountSnapshot() const
    {
        return AccountJson::decode<DesktopAccountSnapshot>(
            call("GET", u"/api/bootstrap"_s, {}, otherComputer.accessToken).body);
    }
    bool accountHas(const QString& site) const
    {
        const auto snapshot = accountSnapshot();
        return snapshot && snapshot->settings.sites.value_or(QStringList()).contains(site);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KESTRAVIN_API_URL"_s, apiBase());
        env.insert(u"KESTRAVIN_WEB_URL"_s, apiBase() + u"/web"_s);
        env.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/kestravin-test-bus"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.remove(QString::fromLatin1(phaseVariable));
        return env;
    }

    // A run of the application in this program, playing `phase`.
    std::unique_ptr<QProcess> startPhase(const QString& phase, const QString& site)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QString::fromLatin1(phaseVariable), phase);
        env.insert(u"KESTRAVIN_TEST_SITE"_s, site);
        env.insert(u"KESTRAVIN_TEST_GO"_s, dir.filePath(u"go"_s));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setReadChannel(QProcess::StandardOutput);
        QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
            [p = process.get()] { std::fputs(p->readAllStandardError().constData(), stderr); });
        dieWithTheTest(*process);
        process->start(QCoreApplication::applicationFilePath(), {});
        return process;
    }

    static bool said(QProcess& process, QByteArray& output, const QByteArray& line, int timeoutMs = 90000)
    {
        return waitUntil(
                   [&] {
                       output += process.readAllStandardOutput();
                       return output.contains(line + '\n') || process.state() == QProcess::NotRunning;
                   },
                   timeoutMs)
            && output.contains(line + '\n');
    }

    static ::testing::AssertionResult endedWell(QProcess& process, int timeoutMs = 60000)
    {
        if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            return ::testing::AssertionFailure() << "did not end";
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return ::testing::AssertionFailure()
                << "exit " << process.exitCode() << ": " << process.readAllStandardOutput().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The second home: its own home, session bus and keyring, linked with a
    // session of its own; true once its configuration holds `site`.
    ::testing::AssertionResult secondHomeHas(const QString& site)
    {
        const DesktopAccountSession third = link("Ana+Lima+3");
        auto home = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QString::fromLatin1(phaseVariable), u"home"_s);
        env.insert(u"KESTRAVIN_TEST_SITE"_s, site);
        env.insert(u"KESTRAVIN_TEST_SESSION"_s, QString::fromUtf8(third.toJsonBytes()));
        home->setProcessEnvironment(env);
        home->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dieWithTheTest(*home);
        home->start(QStringLiteral(KESTRAVIN_RUN_WITH_KEYRING), { QCoreApplication::applicationFilePath() });
        return endedWell(*home, 120000);
    }

    QTimer serverClock;
    std::unique_ptr<AccountServer> service;
    quint16 servicePort = 0;
    DesktopAccountSession otherComputer;
};

TEST_F(OfflineEditWiring, AnEditMadeWhileTheServiceIsStoppedReachesTheAccountAfterARestart)
{
    // A run that synced, then lost the service and was edited, then quit.
    auto first = startPhase(u"edit-offline"_s, u"offline.example"_s);
    QByteArray output;
    ASSERT_TRUE(said(*first, output, "synced")) << output.toStdString();
    stopService();
    writeFile(dir.filePath(u"go"_s), "go");
    ASSERT_TRUE(said(*first, output, "edited")) << output.toStdString();
    ASSERT_TRUE(endedWell(*first));
    EXPECT_FALSE(accountHas(u"offline.example"_s));
    const auto kept = Configuration::fromJsonBytes(readFile(dataFolder() + u"/config.json"_s));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->blockedSites.contains(u"offline.example"_s));

    // `kestravin` starts again while the service is still stopped; then the
    // service comes back. Its older settings never replace the edit, which
    // reaches the account.
    QProcess app;
    app.setProcessEnvironment(environment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    dieWithTheTest(app);
    app.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(30000));
    spin(3000);
    ASSERT_NO_FATAL_FAILURE(startService());
    EXPECT_TRUE(waitUntil([&] { return accountHas(u"offline.example"_s); }, 60000));
    const auto after = Configuration::fromJsonBytes(readFile(dataFolder() + u"/config.json"_s));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->blockedSites, (QStringList { u"account.example"_s, u"offline.example"_s }));
    app.terminate();
    ASSERT_TRUE(endedWell(app));

    EXPECT_TRUE(secondHomeHas(u"offline.example"_s));
}

TEST_F(OfflineEditWiring, AnEditMadeJustBeforeAQuitReachesTheAccount)
{
    auto run = startPhase(u"edit-quit"_s, u"quick.example"_s);
    ASSERT_TRUE(endedWell(*run, 120000));
    EXPECT_TRUE(accountHas(u"quick.example"_s));
    EXPECT_TRUE(secondHomeHas(u"quick.example"_s));
}

} // namespace
} // namespace kestravin::test

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application's own names: a run in this program reads and writes
    // the files `kestravin` does.
    QApplication::setOrganizationName(u"Kestravin"_s);
    QApplication::setApplicationName(u"Kestravin"_s);
    kestravin::Appearance::shared().overrideColorScheme(kestravin::ColorScheme::Light);
    const QString phase = qEnvironmentVariable(kestravin::test::phaseVariable);
    if (!phase.isEmpty())
        return kestravin::test::runPhase(phase);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
