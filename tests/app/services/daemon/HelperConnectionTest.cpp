/*
 * Drives HelperConnection against a FakeHelperDaemon registered on a PrivateBus, with FakeTime
 * owning every timeout. Each test builds a client from a bus factory and fires asynchronous calls
 * whose completions land in Outcome recorders. It then spins the event loop with waitUntil until
 * those completions arrive, or advances the clock to fire timeouts. The cases cover argument order
 * and reply passing, exact version matching, guarded calls that time out and discard their
 * connection, plain calls that never complete without a daemon, refusal signalling, an unreachable
 * bus, version-gated calls and each call's own timeout text.
 */
#include "app/services/daemon/HelperConnection.h"

#include "EventLoop.h"
#include "FakeHelperDaemon.h"
#include "FakeTime.h"
#include "Fakes.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::FakeHelperDaemon;
using test::FakeTime;
using test::Outcome;
using test::PrivateBus;
using test::waitUntil;

// Returns a factory bound to one bus address. HelperConnection supplies the connection name each
// time it opens a connection. The lambda captures address by value, so the factory stays valid
// after this function returns.
HelperConnection::BusFactory factoryFor(const QString& address)
{
    return [address](const QString& name) { return QDBusConnection::connectToBus(address, name); };
}

class HelperConnectionTest : public ::testing::Test {
protected:
    // Stops the test at once, printing the bus error, when the private bus did not start, because
    // every later step needs a live bus.
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString(); }

    PrivateBus bus;
    // The clock handed to every client. Nothing times out until a test advances it, so timeouts
    // happen exactly where a test puts them.
    FakeTime time;
};

TEST_F(HelperConnectionTest, ActivationSendsHostsInOrderAndHandsBackTheReply)
{
    FakeHelperDaemon daemon(bus.address());
    ASSERT_TRUE(daemon.isRegistered());
    HelperConnection client(factoryFor(bus.address()), time);

    Outcome ok;
    // Hosts go out in the order given, not sorted, so b.example must still come first in argument
    // 0.
    client.activateBlocking({ u"b.example"_s, u"a.example"_s }, ok.recorder());
    ASSERT_TRUE(waitUntil([&] { return ok.calls > 0; }));
    EXPECT_TRUE(ok.success);
    EXPECT_TRUE(ok.message.isEmpty());
    EXPECT_EQ(daemon.calls().at(0).arguments.at(0).toStringList(), (QStringList { u"b.example"_s, u"a.example"_s }));

    // The next reply becomes a failure, and its text must reach the recorder unchanged.
    daemon.setResult(false, u"Failed to verify blocking was applied"_s);
    Outcome failed;
    client.activateBlocking({ u"a.example"_s }, failed.recorder());
    ASSERT_TRUE(waitUntil([&] { return failed.calls > 0; }));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, u"Failed to verify blocking was applied"_s);
    // Back-to-back calls share one connection.
    EXPECT_EQ(client.connectionsOpened(), 1);

    Outcome until;
    daemon.setResult(true, {});
    // The end instant travels as argument 1, a double of seconds since the epoch, so 1'800'000'000
    // s must arrive as 1'800'000'000.0.
    const QDateTime end = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    client.activateBlockingUntil({ u"a.example"_s }, end, until.recorder());
    ASSERT_TRUE(waitUntil([&] { return until.calls > 0; }));
    EXPECT_TRUE(until.success);
    EXPECT_DOUBLE_EQ(daemon.calls().last().arguments.at(1).toDouble(), 1'800'000'000.0);
}

TEST_F(HelperConnectionTest, StatusCheckAcceptsOnlyTheExactVersion)
{
    FakeHelperDaemon daemon(bus.address());
    HelperConnection client(factoryFor(bus.address()), time);
    struct Case {
        QString version;
        bool success;
        QString message;
    };
    // Only an exact string match passes. 1.6.9 fails, and so does 1.7.0 with a trailing space; its
    // mismatch text keeps that space before the comma.
    const QList<Case> cases {
        { u"1.7.0"_s, true, {} },
        { u"1.6.9"_s, false, u"Helper version mismatch: installed=1.6.9, expected=1.7.0"_s },
        { u"1.7.0 "_s, false, u"Helper version mismatch: installed=1.7.0 , expected=1.7.0"_s },
    };
    for (const auto& c : cases) {
        daemon.setVersion(c.version);
        Outcome outcome;
        client.checkHelperStatus(outcome.recorder());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
        // Streaming the version makes a failing case name itself.
        EXPECT_EQ(outcome.success, c.success) << c.version.toStdString();
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST_F(HelperConnectionTest, AGuardedCallTimesOutOnceAndTheNextCallUsesANewConnection)
{
    FakeHelperDaemon daemon(bus.address());
    HelperConnection client(factoryFor(bus.address()), time);
    // Held replies leave each call pending until releaseHeld, so only the clock can end it.
    daemon.setHoldReplies(true);

    Outcome outcome;
    client.activateBlocking({ u"a.example"_s }, outcome.recorder());
    // Waits until the call has reached the daemon before the clock moves.
    ASSERT_TRUE(waitUntil([&] { return daemon.count(u"activateBlocking"_s) == 1; }));
    // The guarded activation allows 10 s: at 9999 ms nothing has completed, and one more
    // millisecond fires the failure exactly once.
    time.advance(9999ms);
    EXPECT_EQ(outcome.calls, 0);
    time.advance(1ms);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, u"O ajudante de bloqueio não respondeu."_s);

    // The late reply changes nothing.
    daemon.releaseHeld();
    // spin lets the released reply be delivered. The recorder must stay at a single call.
    test::spin(200);
    EXPECT_EQ(outcome.calls, 1);

    daemon.setHoldReplies(false);
    Outcome next;
    client.checkHelperStatus(next.recorder());
    ASSERT_TRUE(waitUntil([&] { return next.calls > 0; }));
    EXPECT_TRUE(next.success);
    // The timed-out connection was dropped, so this status check had to open a second one.
    EXPECT_EQ(client.connectionsOpened(), 2);

    // The status check gives up after 4 s.
    daemon.setHoldReplies(true);
    Outcome status;
    client.checkHelperStatus(status.recorder());
    // No waitUntil is needed: the 4 s advance fires the status check's timeout inside the call, so
    // the completion is already recorded.
    time.advance(4s);
    EXPECT_EQ(status.calls, 1);
    EXPECT_EQ(status.message, u"O ajudante de bloqueio não respondeu."_s);
}

TEST_F(HelperConnectionTest, WithoutADaemonGuardedCallsFailAndPlainCallsNeverComplete)
{
    // No daemon is registered, so calls go out on a live bus that has no one to answer them.
    HelperConnection client(factoryFor(bus.address()), time);

    Outcome activation;
    client.activateBlocking({ u"a.example"_s }, activation.recorder());
    ASSERT_TRUE(waitUntil([&] { return activation.calls > 0; }));
    EXPECT_FALSE(activation.success);
    // The guarded failure starts with the not-answering sentence plus a space. The size check
    // requires further detail after it.
    EXPECT_TRUE(activation.message.startsWith(u"O ajudante de bloqueio não respondeu. "_s))
        << activation.message.toStdString();
    EXPECT_GT(activation.message.size(), QString(u"O ajudante de bloqueio não respondeu. "_s).size());

    int plainCompletions = 0;
    // These four plain calls have no timeout: neither 300 spins nor 60 s of clock completes any of
    // them.
    client.isBlockingActive([&](bool) { ++plainCompletions; });
    client.deactivateBlocking([&](bool, QString) { ++plainCompletions; });
    client.updateSchedule(HelperScheduleConfig(), [&](bool, QString) { ++plainCompletions; });
    client.getHelperVersion([&](std::optional<QString>) { ++plainCompletions; });
    test::spin(300);
    time.advance(60s);
    EXPECT_EQ(plainCompletions, 0);
    // The 60 s advance must not fire the activation's completion a second time.
    EXPECT_EQ(activation.calls, 1);
}

// The daemon answers "access denied" to a person neither polkit nor its group
// admits: the calls say what to do, never "not answering", and the connection
// tells the rest of the application until a call goes through again.
TEST_F(HelperConnectionTest, ARefusedCallerIsToldWhatToDo)
{
    FakeHelperDaemon daemon(bus.address());
    ASSERT_TRUE(daemon.isRegistered());
    daemon.setRefusal(u"polkit does not admit user 1000"_s);
    HelperConnection client(factoryFor(bus.address()), time);
    QStringList refusals;
    int admissions = 0;
    // Both signals are recorded, so each refusal reason and each admission can be counted.
    QObject::connect(&client, &HelperConnection::callerRefused, [&](const QString& reason) { refusals << reason; });
    QObject::connect(&client, &HelperConnection::callerAdmitted, [&] { ++admissions; });

    Outcome activation;
    // All four calls are issued before any reply is awaited, and the wait below covers all of them
    // at once.
    client.activateBlocking({ u"a.example"_s }, activation.recorder());
    Outcome grants;
    client.setSiteAccess({}, HelperScheduleConfig(), grants.recorder());
    std::optional<bool> active;
    client.isBlockingActive([&](bool value) { active = value; });
    // Open to everyone, as the block state is: its answer, whenever it comes
    // (the application asks it at start and after a restart of the daemon),
    // admits nobody.
    bool focusAnswered = false;
    client.manualBlockEnd([&](bool answered, std::optional<QDateTime>) { focusAnswered = answered; });
    ASSERT_TRUE(
        waitUntil([&] { return activation.calls > 0 && grants.calls > 0 && active.has_value() && focusAnswered; }));
    EXPECT_EQ(std::make_pair(activation.success, activation.message),
        std::make_pair(false, HelperConnection::callerRefusedMessage));
    EXPECT_EQ(
        std::make_pair(grants.success, grants.message), std::make_pair(false, HelperConnection::callerRefusedMessage));
    // The refusal text must not contain reinicie.
    EXPECT_FALSE(HelperConnection::callerRefusedMessage.contains(u"reinicie"_s));
    // Exactly two refusals are signalled, one each for the refused activation and site access. The
    // answered isBlockingActive and manualBlockEnd calls add none.
    EXPECT_EQ(refusals, QStringList({ u"polkit does not admit user 1000"_s, u"polkit does not admit user 1000"_s }));
    EXPECT_EQ(admissions, 0);

    // With the refusal cleared, the next activation goes through, and that first success emits
    // callerAdmitted once.
    daemon.setRefusal({});
    Outcome admitted;
    client.activateBlocking({ u"a.example"_s }, admitted.recorder());
    ASSERT_TRUE(waitUntil([&] { return admitted.calls > 0; }));
    EXPECT_TRUE(admitted.success);
    EXPECT_EQ(admissions, 1);
}

TEST_F(HelperConnectionTest, AnUnreachableBusFailsAtOnce)
{
    // The factory names a socket path that does not exist, so opening a connection fails.
    HelperConnection client(factoryFor(u"unix:path=/nonexistent/kestravin-bus"_s), time);
    Outcome activation;
    client.activateBlocking({}, activation.recorder());
    EXPECT_EQ(activation.calls, 1); // synchronously
    EXPECT_EQ(activation.message, u"Cannot connect to helper"_s);

    Outcome schedule;
    client.updateSchedule(HelperScheduleConfig(), schedule.recorder());
    // updateSchedule fails the same way, with the same text.
    EXPECT_EQ(schedule.message, u"Cannot connect to helper"_s);

    std::optional<bool> active;
    client.isBlockingActive([&](bool value) { active = value; });
    // isBlockingActive answers false at once rather than never answering.
    EXPECT_EQ(active, false);

    Outcome grants;
    client.setSiteAccess({}, HelperScheduleConfig(), grants.recorder());
    // setSiteAccess completes only through the event loop, and with a text of its own.
    ASSERT_TRUE(waitUntil([&] { return grants.calls > 0; }));
    EXPECT_EQ(grants.message, u"Não foi possível conectar ao helper."_s);
}

TEST_F(HelperConnectionTest, GatedCallsCheckTheVersionFirst)
{
    FakeHelperDaemon daemon(bus.address());
    HelperConnection client(factoryFor(bus.address()), time);
    // The configuration sent along with gated calls. Its fractional focus end checks that an
    // Instant survives the JSON round trip.
    HelperScheduleConfig expected({}, true, { u"a.example"_s });
    expected.siteAccessFocusEnd = Instant(1000.5);

    // With an older daemon version the gated call stops before reaching the daemon, so
    // setSiteAccess is never invoked there.
    daemon.setVersion(u"1.6.9"_s);
    Outcome refused;
    client.setSiteAccess({ SiteAccessGrant(u"a.example"_s, Instant(2000)) }, expected, refused.recorder());
    ASSERT_TRUE(waitUntil([&] { return refused.calls > 0; }));
    EXPECT_EQ(refused.message, u"Atualize o helper do Kestravin."_s);
    EXPECT_EQ(daemon.count(u"setSiteAccess"_s), 0);

    daemon.setVersion(u"1.7.0"_s);
    Outcome granted;
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1'900'000'000, QTimeZone::utc());
    client.grantScheduledAccess(u"youtube"_s, expiry, expected, granted.recorder());
    ASSERT_TRUE(waitUntil([&] { return granted.calls > 0; }));
    EXPECT_TRUE(granted.success);
    const auto call = daemon.calls().last();
    ASSERT_EQ(call.method, u"grantScheduledAccess"_s);
    EXPECT_EQ(call.arguments.at(0).toString(), u"youtube"_s);
    // The expiry travels as seconds since 1970, the configuration keeps the
    // contract's own instants.
    EXPECT_DOUBLE_EQ(call.arguments.at(1).toDouble(), 1'900'000'000.0);
    // Argument 2 is the configuration as JSON bytes, read back with HelperScheduleConfig's own
    // parser.
    const auto sent = HelperScheduleConfig::fromJsonBytes(call.arguments.at(2).toByteArray());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->siteAccessFocusEnd, Instant(1000.5));
}

TEST_F(HelperConnectionTest, GatedCallsTimeOutWithTheirOwnTexts)
{
    FakeHelperDaemon daemon(bus.address());
    HelperConnection client(factoryFor(bus.address()), time);
    daemon.setHoldReplies(true);
    const HelperScheduleConfig expected;

    Outcome control;
    Outcome access;
    Outcome grants;
    // All three gated calls start against held replies. updateBrowserControl gives up at 4 s;
    // grantScheduledAccess is still pending then and ends at 5 s.
    client.updateBrowserControl(BrowserHelperControl(), expected, control.recorder());
    client.grantScheduledAccess(u"x"_s, time.now(), expected, access.recorder());
    client.setSiteAccess({}, expected, grants.recorder());
    time.advance(4s);
    ASSERT_TRUE(waitUntil([&] { return control.calls > 0; }));
    EXPECT_EQ(control.message, u"O helper não respondeu."_s);
    EXPECT_EQ(access.calls, 0);
    time.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return access.calls > 0 && grants.calls > 0; }));
    // grantScheduledAccess appends a second sentence to the timeout text, while the other two
    // share the short one.
    EXPECT_EQ(access.message, u"O helper não respondeu. Permita o bloqueio neste computador de novo."_s);
    EXPECT_EQ(grants.message, u"O helper não respondeu."_s);

    daemon.releaseHeld();
    test::spin(200);
    // Releasing the held replies adds no completion to any of the three.
    EXPECT_EQ(control.calls + access.calls + grants.calls, 3);
    EXPECT_EQ(daemon.count(u"setSiteAccess"_s), 0);
}

} // namespace
} // namespace kestravin
