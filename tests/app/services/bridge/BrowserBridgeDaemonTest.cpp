// The bridge against the real daemon binary on a private system-type bus: the
// extension's receipt makes the bridge push, the daemon takes the browser
// state and writes or frees the hosts file accordingly.
#include "app/services/bridge/DesktopBrowserBridge.h"
#include "contract/HelperConstants.h"

#include "BridgeRig.h"
#include "EventLoop.h"
#include "HelperDaemonProcess.h"
#include "PrivateSystemBus.h"
#include "ServiceRig.h"
#include "TestFiles.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::HelperDaemonProcess;
using test::PrivateSystemBus;
using test::readFile;
using test::ServiceRig;
using test::waitUntil;

// Starts the helper daemon on a private bus, waits for the installer to see it and report browser
// sync support, and only then builds the bridge, whose push callback forwards each browser control
// to the daemon connection.
TEST(BrowserBridgeDaemonTest, ReceiptPushAndTheHostsFile)
{
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    const Configuration configuration = ServiceRig::configurationWith({ u"a.example"_s, u"www.youtube.com"_s }, false);
    ServiceRig::Options options;
    options.installed = true;
    options.busAddress = bus.address();
    options.configJson = configuration.toJsonBytes();
    options.start = QDateTime::currentDateTimeUtc();
    ServiceRig rig(options);
    const QString daemonConfig = rig.dir.filePath(u"helper-config.json"_s);
    HelperDaemonProcess daemon(bus.address(), rig.hostsPath(), daemonConfig);
    ASSERT_TRUE(daemon.start()) << daemon.errorString().toStdString();
    // If supportsBrowserSync were false, setEnabled(true) would keep sync off and no push would
    // ever reach the daemon.
    rig.installer->checkHelperStatus();
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    ASSERT_TRUE(rig.installer->supportsBrowserSync());

    bool handed = false;
    // The schedule is handed to the daemon and its success awaited before any bridge push, so
    // every browser control reaches a daemon that already holds a schedule.
    rig.connection->updateSchedule(
        configuration.helperScheduleConfig(), [&](bool success, const QString&) { handed = success; });
    ASSERT_TRUE(waitUntil([&] { return handed; }));

    test::FakeBridgeAccount account;
    int pushes = 0;
    int answers = 0;
    DesktopBrowserBridge bridge(DesktopBrowserBridge::Environment {
        rig.dir.filePath(u"data/Kestravin/browser-bridge"_s),
        &Clock::system(),
        &rig.time,
        QTimeZone::utc(),
        [&] { return configuration; },
        [&] { return rig.installer->supportsBrowserSync(); },
        [&](const BrowserHelperControl& control, const HelperScheduleConfig& expected,
            DesktopBrowserBridge::DaemonCompletion done) {
            // Pushes are counted when sent and answers when the daemon replies, so settled() waits
            // until every push sent so far has its reply.
            ++pushes;
            rig.connection->updateBrowserControl(control, expected, [&answers, done](bool ok, const QString& message) {
                ++answers;
                done(ok, message);
            });
        },
        &account,
        [](const QDateTime&) {},
        [](const QString&) {},
        rig.dir.filePath(u"settings.ini"_s),
    });
    const auto settled = [&] { return waitUntil([&] { return answers == pushes; }); };

    bridge.setEnabled(true);
    ASSERT_TRUE(settled());
    // Enabling sync pushes once and begin(10) starts a ten-minute focus that pushes again, so two
    // pushes have settled by this point.
    ASSERT_EQ(bridge.begin(10), std::nullopt);
    ASSERT_TRUE(settled());
    ASSERT_EQ(pushes, 2);
    // The focus holds exactly the sites the configuration hands the daemon.
    const QByteArray hosts = readFile(rig.hostsPath());
    const QStringList sites = configuration.helperScheduleConfig().blockedSites;
    EXPECT_TRUE(sites.contains(u"a.example"_s));
    for (const QString& site : sites) {
        EXPECT_TRUE(hosts.contains((u"127.0.0.1 "_s + site + u"\n::1 "_s + site + u'\n').toUtf8()))
            << hosts.constData();
    }
    EXPECT_EQ(hosts.count("127.0.0.1 "), 1 + sites.size()) << hosts.constData();

    // The extension applies the state; the next push (3 s on) carries its cover.
    const auto writeReceipt = [&] {
        // The receipt echoes the revision and focus id from the current state.json and is stamped
        // with the current time, so the bridge takes it as a fresh receipt for the state it wrote.
        const QJsonObject state = QJsonDocument::fromJson(readFile(bridge.directory() + u"/state.json"_s)).object();
        const QJsonObject receipt { { u"revision"_s, state.value(u"revision"_s) },
            { u"focusId"_s, state.value(u"focus"_s).toObject().value(u"id"_s) },
            { u"receivedAt"_s, double(QDateTime::currentMSecsSinceEpoch()) } };
        QFile file(bridge.directory() + u"/receipt-profile.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(receipt).toJson());
    };
    writeReceipt();
    // The receipt connects the client, but the status stays at applying because the pushes made so
    // far carried no receipt.
    bridge.tick();
    EXPECT_TRUE(bridge.connected());
    EXPECT_EQ(bridge.status(), u"Aplicando o foco neste computador…"_s);
    // Three seconds pass so the next push is due; the second fresh receipt makes this third push
    // carry coverage.
    test::spin(3000);
    writeReceipt();
    bridge.tick();
    ASSERT_EQ(pushes, 3);
    ASSERT_TRUE(settled());
    // Once the daemon accepts the covered push the bridge is ready, and the following tick writes
    // systemReady true into state.json.
    EXPECT_TRUE(bridge.helperReady());
    bridge.tick();
    EXPECT_EQ(bridge.status(), u"Extensão sincronizada neste perfil."_s);
    EXPECT_TRUE(readFile(bridge.directory() + u"/state.json"_s).contains(R"("systemReady":true)"));

    // Switching sync off hands the daemon a disabled browser state: the focus
    // it allowed is over and the hosts file is freed.
    bridge.setEnabled(false);
    // Once the push for the disabled state is answered, the block marker is gone from the hosts
    // file.
    ASSERT_TRUE(settled());
    EXPECT_FALSE(readFile(rig.hostsPath()).contains(HelperConstants::blockMarkerStart.toUtf8()));
}

} // namespace
} // namespace kestravin
