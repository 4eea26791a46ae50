/*
 * Tests HelperInstaller on a PrivateBus with a FakeHelperDaemon, a FakeRegistration for the
 * service registration, a FakeRunner for privileged runs and FakeTime for its timers. The fixture
 * roots every system path in a temporary directory and lists a missing helper source before the
 * real one. It also records each administrator prompt while confirming it. The tests cover
 * detecting an install from files or from an answering daemon, version re-checks, joining a
 * running install, and the approval route with its polling and 600 s limit. They also cover the
 * password route's script and private folder, the failure sentences stored, the package setup
 * program's verbs and uninstall. One test drives SystemdRegistration against SlowSystemd, a D-Bus
 * virtual object that answers late.
 */
#include "app/services/daemon/HelperInstaller.h"

#include "app/platform/linux/SystemdRegistration.h"
#include "app/services/daemon/HelperConnection.h"
#include "contract/HelperConstants.h"

#include "EventLoop.h"
#include "FakeHelperDaemon.h"
#include "FakeTime.h"
#include "Fakes.h"
#include "PrivateBus.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {

// A failed comparison names the prompts by their titles.
void PrintTo(const AdministratorPrompt& prompt, std::ostream* out)
{
    *out << prompt.title.toStdString();
}

namespace {

using test::FakeHelperDaemon;
using test::FakeTime;
using test::Outcome;
using test::PrivateBus;
using test::waitUntil;
using Status = DaemonRegistration::Status;
using test::FakeRegistration;
using test::FakeRunner;

class HelperInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        ASSERT_TRUE(root.isValid());
        const QString address = bus.address();
        // The connection is built here because makeInstaller hands it to each installer by
        // reference. It opens connections on the same private bus the daemons use.
        connection = std::make_unique<HelperConnection>(
            [address](const QString& name) { return QDBusConnection::connectToBus(address, name); }, time);
        helperSource = root.filePath(u"app/com.kestravin.helper"_s);
        QDir().mkpath(root.filePath(u"app"_s));
        environment.systemRoot = root.filePath(u"sys"_s);
        // The first candidate never exists, so finding the helper means passing over it to
        // helperSource.
        environment.helperSourceCandidates = { root.filePath(u"missing/com.kestravin.helper"_s), helperSource };
        // Records every prompt in order and approves it. One test swaps in a callback that
        // declines.
        environment.confirmAdministratorPrompt = [this](const AdministratorPrompt& prompt) {
            prompts << prompt;
            return true;
        };
    }

    std::unique_ptr<HelperInstaller> makeInstaller()
    {
        // The one FakeTime fills two constructor parameters, so a single advance drives both.
        return std::make_unique<HelperInstaller>(*connection, registration, runner, time, time, environment);
    }

    // Creates empty files at the helper and unit install paths under systemRoot. Only their
    // existence matters; the contents are never written.
    void placeLegacyInstall()
    {
        for (const QString& path : { HelperConstants::helperInstallPath, HelperConstants::systemdUnitPath }) {
            const QString full = environment.systemRoot + path;
            QDir().mkpath(QFileInfo(full).path());
            QFile file(full);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // Writes a one-line shell script at helperSource with owner-only rights. These exact bytes
    // give the SHA-256 that the install script must carry.
    void placeHelperSource()
    {
        QFile file(helperSource);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    PrivateBus bus;
    QTemporaryDir root;
    FakeTime time;
    std::unique_ptr<HelperConnection> connection;
    FakeRegistration registration;
    FakeRunner runner;
    HelperInstaller::Environment environment;
    QString helperSource;
    // Every prompt shown, in order, for counting or for comparing whole prompts.
    QList<AdministratorPrompt> prompts;
};

TEST_F(HelperInstallerTest, NothingInstalledMeansNoDaemonContactAndNoMessage)
{
    FakeHelperDaemon daemon(bus.address());
    auto installer = makeInstaller();
    // Gives any stray call time to reach the daemon before the test asserts that none arrived.
    test::spin(100);
    EXPECT_FALSE(installer->isHelperInstalled());
    // isNull rather than isEmpty: no error string was ever set.
    EXPECT_TRUE(installer->installationError().isNull());
    EXPECT_TRUE(daemon.calls().isEmpty());
    // Zero pending timers means no re-check was scheduled.
    EXPECT_EQ(time.pending(), 0); // no re-check
}

TEST_F(HelperInstallerTest, OnTheChosenBusAnAnsweringDaemonCountsAndIsFollowed)
{
    environment.daemonBusChosen = true; // and no installed file at all
    auto daemon = std::make_unique<FakeHelperDaemon>(bus.address());
    auto installer = makeInstaller();
    EXPECT_FALSE(installer->isHelperInstalled()); // nothing to go by before the answer
    ASSERT_TRUE(waitUntil([&] { return installer->isHelperInstalled() && installer->supportsBrowserSync(); }));

    // It stops: noticed without any call of ours.
    daemon.reset();
    ASSERT_TRUE(waitUntil([&] { return !installer->isHelperInstalled(); }));
    // Losing the daemon leaves a non-empty error and withdraws the temporary-access capability.
    EXPECT_FALSE(installer->installationError().isEmpty());
    EXPECT_FALSE(installer->supportsTemporaryAccess());

    // It comes back: installed again at once, re-check or not.
    daemon = std::make_unique<FakeHelperDaemon>(bus.address());
    ASSERT_TRUE(waitUntil([&] { return installer->isHelperInstalled() && installer->supportsBrowserSync(); }));
}

TEST_F(HelperInstallerTest, ADaemonOfOurVersionIsInstalledWithBothCapabilities)
{
    placeLegacyInstall();
    FakeHelperDaemon daemon(bus.address());
    auto installer = makeInstaller();
    EXPECT_TRUE(installer->isHelperInstalled()); // from the files, before the answer
    ASSERT_TRUE(waitUntil([&] { return installer->supportsBrowserSync(); }));
    EXPECT_TRUE(installer->supportsTemporaryAccess());
    EXPECT_TRUE(installer->isHelperInstalled());
}

TEST_F(HelperInstallerTest, ADaemonThatRefusesThePersonStaysInstalledAndSaysSo)
{
    placeLegacyInstall();
    FakeHelperDaemon daemon(bus.address());
    daemon.setRefusal(u"polkit does not admit user 1000"_s);
    auto installer = makeInstaller();
    ASSERT_TRUE(waitUntil([&] { return installer->supportsBrowserSync(); }));
    EXPECT_FALSE(installer->callerRefused()); // the version query is open to everyone

    Outcome refused;
    connection->activateBlocking({ u"a.example"_s }, refused.recorder());
    // Only a refused call of a guarded kind sets callerRefused, and the helper still counts as
    // installed.
    ASSERT_TRUE(waitUntil([&] { return installer->callerRefused(); }));
    EXPECT_TRUE(installer->isHelperInstalled());

    daemon.setRefusal({});
    // Any call that gets through, here updateSchedule, clears the refused state.
    connection->updateSchedule(HelperScheduleConfig(), [](bool, QString) {});
    ASSERT_TRUE(waitUntil([&] { return !installer->callerRefused(); }));
}

TEST_F(HelperInstallerTest, AnotherVersionIsReCheckedEvery3sAtMost20TimesInARow)
{
    placeLegacyInstall();
    FakeHelperDaemon daemon(bus.address());
    daemon.setVersion(u"1.6.9"_s);
    auto installer = makeInstaller();
    // A version mismatch marks the helper not installed and stores the connection's mismatch text
    // as the error.
    ASSERT_TRUE(waitUntil([&] { return !installer->isHelperInstalled(); }));
    EXPECT_EQ(installer->installationError(), u"Helper version mismatch: installed=1.6.9, expected=1.7.0"_s);
    EXPECT_FALSE(installer->supportsTemporaryAccess());

    for (int i = 1; i <= 20; ++i) {
        // The answer of the previous check has scheduled this re-check.
        ASSERT_TRUE(waitUntil([&] { return installer->rechecks() == i; })) << "re-check " << i;
        // Each re-check comes exactly 3 s after the previous answer: at 2999 ms the daemon still
        // has i queries, and one more millisecond brings query i+1.
        time.advance(2999ms);
        test::spin(5);
        EXPECT_EQ(daemon.count(u"getHelperVersion"_s), i);
        time.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return daemon.count(u"getHelperVersion"_s) == i + 1; })) << "re-check " << i;
    }
    test::spin(100);
    time.advance(60s);
    test::spin(100);
    // After 20 re-checks in a row the total stops at 21 queries, the first one plus twenty, and a
    // further minute schedules nothing.
    EXPECT_EQ(daemon.count(u"getHelperVersion"_s), 21);
    EXPECT_EQ(installer->rechecks(), 20);

    // A later check that succeeds resets the count.
    daemon.setVersion(u"1.7.0"_s);
    installer->checkHelperStatus();
    ASSERT_TRUE(waitUntil([&] { return installer->isHelperInstalled(); }));
    // The counter returns to zero once a check succeeds.
    EXPECT_EQ(installer->rechecks(), 0);
}

// A second asker (the wizard while the popover's install runs, say) asks
// for no second password and hears the running install's outcome.
TEST_F(HelperInstallerTest, ASecondInstallWhileOneRunsJoinsIt)
{
    placeHelperSource();
    auto installer = makeInstaller();
    Outcome first;
    Outcome second;
    installer->installHelper(first.recorder());
    // The second request joins the running one, so there is no second run, no second prompt and no
    // completion yet.
    installer->installHelper(second.recorder());
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(runner.runs.size(), 1);
    EXPECT_EQ(prompts.size(), 1);
    // Finishing the single run completes both recorders with the same failure text.
    runner.finish(false, u"Error executing command as another user: Not authorized"_s);
    for (const Outcome* outcome : { &first, &second }) {
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_FALSE(outcome->success);
        EXPECT_EQ(outcome->message, u"Error executing command as another user: Not authorized"_s);
    }

    // The next one asks again, once.
    Outcome third;
    // The earlier install is over, so this request starts its own run and prompt.
    installer->installHelper(third.recorder());
    EXPECT_EQ(runner.runs.size(), 2);
    runner.finish(true);
    EXPECT_TRUE(third.success);
    EXPECT_EQ(third.calls, 1);
    // The later run does not complete the joined recorder again.
    EXPECT_EQ(second.calls, 1);
}

TEST_F(HelperInstallerTest, ApprovalRouteWaitsForTheUserAndGivesUpAfter600s)
{
    // A bundled registration that is not yet registered takes the approval route instead of
    // running a script.
    registration.bundled = true;
    registration.current = Status::notRegistered;
    auto installer = makeInstaller();
    int guideShown = 0;
    int guideClosed = 0;
    QObject::connect(installer.get(), &HelperInstaller::approvalGuideRequested, [&] { ++guideShown; });
    QObject::connect(installer.get(), &HelperInstaller::approvalGuideDismissed, [&] { ++guideClosed; });

    Outcome outcome;
    installer->installHelper(outcome.recorder());
    EXPECT_TRUE(installer->isInstalling());
    EXPECT_TRUE(installer->awaitingApproval());
    EXPECT_EQ(guideShown, 1);
    // The system settings are opened once so the user can approve there.
    EXPECT_EQ(registration.settingsOpened, 1);
    EXPECT_TRUE(runner.runs.isEmpty());

    // Polls come every 500 ms. At exactly 600 s the wait is still open, and the first poll past
    // that limit cancels it.
    time.advance(600s);
    EXPECT_EQ(outcome.calls, 0);
    time.advance(500ms); // the first poll after 600 s
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, u"cancel"_s);
    EXPECT_FALSE(installer->isInstalling());
    EXPECT_FALSE(installer->awaitingApproval());
    EXPECT_EQ(guideClosed, 1);
    EXPECT_TRUE(installer->installationError().isNull()); // "cancel" is not stored
    // No interval is left active, so polling has stopped.
    EXPECT_TRUE(time.activeIntervals().empty());
}

TEST_F(HelperInstallerTest, ADismissedAuthenticationDialogEndsTheWaitAtTheNextPoll)
{
    registration.bundled = true;
    registration.current = Status::notRegistered;
    auto installer = makeInstaller();
    int guideClosed = 0;
    QObject::connect(installer.get(), &HelperInstaller::approvalGuideDismissed, [&] { ++guideClosed; });
    Outcome outcome;
    installer->installHelper(outcome.recorder());
    time.advance(30s);
    ASSERT_TRUE(installer->awaitingApproval());
    // Reading notRegistered while awaiting approval counts as a closed dialog, and the next poll
    // ends the wait with cancel.
    registration.current = Status::notRegistered; // the user closed the dialog
    time.advance(500ms);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, u"cancel"_s);
    EXPECT_FALSE(installer->isInstalling());
    EXPECT_FALSE(installer->awaitingApproval());
    EXPECT_EQ(guideClosed, 1);
    EXPECT_TRUE(time.activeIntervals().empty());

    // A new attempt asks again instead of finding one still under way.
    Outcome again;
    installer->installHelper(again.recorder());
    EXPECT_EQ(again.calls, 0);
    // A second registration shows the new attempt registered anew instead of joining the finished
    // one.
    EXPECT_EQ(registration.registrations, 2);
}

TEST_F(HelperInstallerTest, TheApprovalWaitAsksWithoutHoldingTheGuiAndFollowsTheAnswer)
{
    registration.bundled = true;
    registration.current = Status::notRegistered;
    // Each status query stays pending in pendingQueries until the test answers it.
    registration.answerLater = true;
    auto installer = makeInstaller();
    Outcome outcome;
    installer->installHelper(outcome.recorder());
    ASSERT_TRUE(installer->awaitingApproval());
    const int asked = registration.blockingStatusCalls;

    // A slow answer: the polls go on without waiting and without piling up.
    time.advance(2s);
    // The count of blocking status calls is unchanged; the polls use only the answer-later query.
    EXPECT_EQ(registration.blockingStatusCalls, asked);
    // Four poll periods have passed, yet only one query is outstanding: no new query goes out
    // while one is pending.
    ASSERT_EQ(registration.pendingQueries.size(), 1);
    // Answering requiresApproval keeps the wait going, and the next poll asks again.
    registration.pendingQueries.takeFirst()(Status::requiresApproval);
    EXPECT_TRUE(installer->awaitingApproval());
    time.advance(500ms);
    ASSERT_EQ(registration.pendingQueries.size(), 1);

    // The answer drives the wait as the status did.
    registration.current = Status::enabled;
    // An enabled answer ends the wait at once, and the completion follows after the short pause,
    // within the next 600 ms.
    registration.pendingQueries.takeFirst()(Status::enabled);
    EXPECT_FALSE(installer->awaitingApproval());
    time.advance(600ms);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);

    // The wait is over: no further question.
    time.advance(500ms);
    EXPECT_TRUE(registration.pendingQueries.isEmpty());
}

// systemd's manager on a private bus, answering the unit-file query late.
class SlowSystemd final : public QDBusVirtualObject {
public:
    SlowSystemd(QDBusConnection connection, QString state) : m_connection(connection), m_state(std::move(state)) { }
    QString introspect(const QString&) const override { return {}; }
    // Claims only GetUnitFileState messages. Returning true marks the message as handled, so Qt
    // sends no automatic reply, and the real reply comes later.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() != u"GetUnitFileState"_s) {
            return false;
        }
        // A real QTimer, not FakeTime, so only spinning the event loop delivers the reply. The
        // message is captured by value so its reply can still be built 300 ms later.
        QTimer::singleShot(300, this, [this, message] { m_connection.send(message.createReply(m_state)); });
        return true;
    }

private:
    // The service side's connection, which sends the delayed reply.
    QDBusConnection m_connection;
    QString m_state;
};

TEST_F(HelperInstallerTest, SystemdStatusIsAskedWithoutWaiting)
{
    // An empty unit file is enough; SystemdRegistration receives only its path.
    const QString unitFile = root.filePath(u"com.kestravin.helper.service"_s);
    QFile unit(unitFile);
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
    unit.close();
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"systemd-client"_s);
    SystemdRegistration systemdUnit(client, u"com.kestravin.helper.service"_s, unitFile);

    // No systemd on the bus: not registered, without a wait either.
    std::optional<Status> answer;
    systemdUnit.queryStatus([&](Status status) { answer = status; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Status::notRegistered);

    {
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), u"systemd-service"_s);
        SlowSystemd systemd(service, u"enabled"_s);
        // Registering under systemd's object path and service name routes the status query to
        // SlowSystemd.
        ASSERT_TRUE(service.registerVirtualObject(u"/org/freedesktop/systemd1"_s, &systemd));
        ASSERT_TRUE(service.registerService(u"org.freedesktop.systemd1"_s));
        answer.reset();
        // The slow answer comes later, never while the caller waits.
        systemdUnit.queryStatus([&](Status status) { answer = status; });
        EXPECT_FALSE(answer.has_value());
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, Status::enabled);
        // Unregistered before systemd is destroyed at the closing brace.
        service.unregisterObject(u"/org/freedesktop/systemd1"_s);
    }
    // Qt keeps named connections open until disconnectFromBus, so both names are released before
    // the test ends.
    QDBusConnection::disconnectFromBus(u"systemd-service"_s);
    QDBusConnection::disconnectFromBus(u"systemd-client"_s);
}

TEST_F(HelperInstallerTest, ApprovalGrantedCompletesAfterTheShortPause)
{
    FakeHelperDaemon daemon(bus.address());
    registration.bundled = true;
    registration.current = Status::notRegistered;
    auto installer = makeInstaller();
    int activations = 0;
    QObject::connect(installer.get(), &HelperInstaller::applicationActivationRequested, [&] { ++activations; });
    Outcome outcome;
    installer->installHelper(outcome.recorder());
    // The user approves at 2 s, and the poll at 2.5 s sees it. The wait ends and activation is
    // requested, but the completion still waits for the short pause.
    time.advance(2s);
    registration.current = Status::enabled; // the user approved
    time.advance(500ms);
    EXPECT_FALSE(installer->awaitingApproval());
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(outcome.calls, 0);
    // 600 ms later the install completes successfully and counts as installed.
    time.advance(600ms);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(installer->isHelperInstalled());
    EXPECT_FALSE(installer->isInstalling());
    // After completing, the installer asks the daemon for its version.
    ASSERT_TRUE(waitUntil([&] { return daemon.count(u"getHelperVersion"_s) >= 1; }));
}

TEST_F(HelperInstallerTest, AnEnabledButSilentRegistrationIsStartedOver)
{
    registration.bundled = true;
    // The registration reports enabled, yet no daemon answers, so the installer unregisters and
    // registers again. The fresh registration then needs approval.
    registration.current = Status::enabled;
    registration.afterRegister = Status::requiresApproval;
    auto installer = makeInstaller(); // no daemon answers on the bus
    Outcome outcome;
    installer->installHelper(outcome.recorder());
    EXPECT_EQ(registration.events, (QStringList { u"unregister"_s, u"register"_s }));
    EXPECT_TRUE(installer->awaitingApproval());
}

TEST_F(HelperInstallerTest, RegistrationRefusedFallsBackToThePasswordRoute)
{
    placeHelperSource();
    registration.bundled = true;
    registration.current = Status::notRegistered;
    // Registering leaves the status at notRegistered, so the installer falls back to the password
    // route and runs the script at once.
    registration.afterRegister = Status::notRegistered;
    auto installer = makeInstaller();
    Outcome outcome;
    installer->installHelper(outcome.recorder());
    EXPECT_FALSE(installer->awaitingApproval());
    ASSERT_EQ(runner.runs.size(), 1);
}

TEST_F(HelperInstallerTest, PasswordRouteRunsTheScriptFromAPrivateFolder)
{
    placeHelperSource();
    FakeHelperDaemon daemon(bus.address());
    auto installer = makeInstaller();
    Outcome outcome;
    installer->installHelper(outcome.recorder());
    ASSERT_EQ(runner.runs.size(), 1);
    const auto& run = runner.runs.first();
    // The daemon's path only: the person who asked is the one pkexec names.
    EXPECT_EQ(run.arguments, QStringList { QFileInfo(helperSource).absoluteFilePath() });
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
        | QFile::ExeOther;
    // The script's folder grants nothing to group or others, and full rights to the owner.
    EXPECT_EQ(run.folderPermissions & others, QFile::Permissions());
    EXPECT_TRUE(run.folderPermissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The script file carries the kestravin-install- prefix and a .sh suffix.
    EXPECT_TRUE(QFileInfo(run.path).fileName().startsWith(u"kestravin-install-"_s));
    EXPECT_TRUE(run.path.endsWith(u".sh"_s));
    // The script installs only the file whose SHA-256 the application saw.
    const QString sha256
        = QString::fromLatin1(QCryptographicHash::hash("#!/bin/sh\n", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(run.script, HelperInstaller::createInstallScript(sha256, environment.systemRoot));
    // Exactly one prompt is shown, the install prompt.
    EXPECT_EQ(prompts, QList { AdministratorPrompt::install() });

    placeLegacyInstall(); // what the script would have put in place
    runner.finish(true);
    // Finishing the run deletes both the script and its private folder.
    EXPECT_FALSE(QFileInfo::exists(run.path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(run.path).path()));
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(installer->isHelperInstalled());
    EXPECT_FALSE(installer->isInstalling());
    EXPECT_TRUE(installer->installationError().isNull());
    ASSERT_TRUE(waitUntil([&] { return installer->supportsBrowserSync(); }));
}

TEST_F(HelperInstallerTest, PasswordRouteFailuresAreStored)
{
    auto installer = makeInstaller();
    Outcome missing;
    // No source has been placed, so both candidates are missing and nothing runs.
    installer->installHelper(missing.recorder());
    // The completion carries the installer's words; what is kept to show is
    // the person's sentence.
    EXPECT_EQ(missing.message, u"Helper not found in app bundle"_s);
    EXPECT_EQ(installer->installationError(),
        AdministratorOutcome::sentence(
            AdministratorOutcome::Kind::missingProgram, AdministratorOutcome::Verb::install));
    EXPECT_FALSE(installer->isInstalling());

    placeHelperSource();
    Outcome refused;
    installer->installHelper(refused.recorder());
    // A failure with unrecognised text stores the general install sentence, while the completion
    // keeps the runner's words.
    runner.finish(false, u"Request dismissed"_s);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, u"Request dismissed"_s);
    EXPECT_EQ(installer->installationError(),
        AdministratorOutcome::sentence(AdministratorOutcome::Kind::other, AdministratorOutcome::Verb::install));
    EXPECT_FALSE(installer->isHelperInstalled());

    // The password dialog dismissed: the person's choice, no error stored.
    Outcome dismissed;
    installer->installHelper(dismissed.recorder());
    runner.finish(false, u"cancel"_s);
    EXPECT_EQ(dismissed.message, u"cancel"_s);
    EXPECT_TRUE(installer->installationError().isEmpty());

    // The user declines our own prompt: the system is never asked.
    environment.confirmAdministratorPrompt = [](const AdministratorPrompt&) { return false; };
    // A new installer is built after the environment change.
    auto declining = makeInstaller();
    const qsizetype runs = runner.runs.size();
    Outcome declined;
    declining->installHelper(declined.recorder());
    EXPECT_EQ(declined.message, u"cancel"_s);
    // Declining our prompt yields cancel without adding a run.
    EXPECT_EQ(runner.runs.size(), runs);
}

// With the package installed its setup program does the work, with its fixed
// verbs: no script is written and nothing of the application's is copied. The
// authentication dialog carries the prompt, so none is shown before it.
TEST_F(HelperInstallerTest, ThePackagesSetupProgramInstallsAndUninstallsWithItsVerbs)
{
    placeHelperSource();
    // The runner reports that the package's setup program is present.
    runner.setupProgram = true;
    auto installer = makeInstaller();
    Outcome installed;
    installer->installHelper(installed.recorder());
    ASSERT_EQ(runner.runs.size(), 1);
    EXPECT_EQ(runner.runs.last().setupVerb, u"install"_s);
    // No script path: the run names a verb instead of a written script.
    EXPECT_TRUE(runner.runs.last().path.isEmpty());
    EXPECT_TRUE(prompts.isEmpty());
    runner.finish(true);
    EXPECT_TRUE(installed.success);
    EXPECT_FALSE(installer->isInstalling());

    Outcome refused;
    installer->installHelper(refused.recorder());
    // A Not authorized failure is stored as the refused sentence, unlike the general one for other
    // texts.
    runner.finish(false, u"Not authorized"_s);
    EXPECT_EQ(refused.message, u"Not authorized"_s);
    EXPECT_EQ(installer->installationError(),
        AdministratorOutcome::sentence(AdministratorOutcome::Kind::refused, AdministratorOutcome::Verb::install));

    Outcome removed;
    installer->uninstallHelper(removed.recorder());
    // Three runs in all: the two installs and this uninstall.
    ASSERT_EQ(runner.runs.size(), 3);
    EXPECT_EQ(runner.runs.last().setupVerb, u"uninstall"_s);
    runner.finish(true);
    EXPECT_TRUE(removed.success);
    EXPECT_FALSE(installer->isHelperInstalled());
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(HelperInstallerTest, UninstallClearsTheCapabilitiesAndDropsTheConnection)
{
    placeLegacyInstall();
    FakeHelperDaemon daemon(bus.address());
    auto installer = makeInstaller();
    ASSERT_TRUE(waitUntil([&] { return installer->supportsTemporaryAccess(); }));
    // Remembered to show that uninstall drops the open connection.
    const int opened = connection->connectionsOpened();

    Outcome outcome;
    // The true argument marks the focus case, which adds the final sentence to the prompt and sets
    // its removes flag.
    installer->uninstallHelper(outcome.recorder(), true);
    ASSERT_EQ(runner.runs.size(), 1);
    EXPECT_EQ(runner.runs.first().script, HelperInstaller::createUninstallScript(environment.systemRoot));
    // During a focus the application's prompt says what the Permissões page
    // says, and going on is not its default.
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts.first().text,
        u"O Kestravin vai remover o ajudante do sistema. Os sites deixam de ser bloqueados neste computador. "
        u"Remover o ajudante termina o foco atual agora."_s);
    EXPECT_TRUE(prompts.first().removes);
    runner.finish(true);
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(installer->isHelperInstalled());
    EXPECT_FALSE(installer->supportsTemporaryAccess());
    EXPECT_FALSE(installer->supportsBrowserSync());

    Outcome next;
    connection->checkHelperStatus(next.recorder());
    ASSERT_TRUE(waitUntil([&] { return next.calls > 0; }));
    // The next call opens exactly one new connection.
    EXPECT_EQ(connection->connectionsOpened(), opened + 1);
}

} // namespace
} // namespace kestravin
