// The site picker against the hosts file that the real daemon binary writes,
// on a private system-type bus with temporary hosts and configuration files:
// a tile shown checked is a site the daemon blocks, and no more.

#include "app/models/Configuration.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/pickers/PickerTiles.h"

#include "EventLoop.h"
#include "HelperDaemonProcess.h"
#include "PrivateSystemBus.h"
#include "ServiceRig.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::HelperDaemonProcess;
using test::PrivateSystemBus;
using test::readFile;
using test::ServiceRig;
using test::waitUntil;

TEST(PickersRealDaemonTest, TheDaemonBlocksTheSiteThePersonTypedAndTheCatalogueSiteOnlyWhenChecked)
{
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    ServiceRig::Options options;
    options.installed = true;
    options.busAddress = bus.address();
    options.configJson = Configuration({ u"noticias.uol.com.br"_s }, Schedule(), false).toJsonBytes();
    // The application's clock reads the daemon's, so the focus ends 25 minutes on.
    options.start = QDateTime::currentDateTimeUtc();
    ServiceRig rig(options);
    HelperDaemonProcess daemon(bus.address(), rig.hostsPath(), rig.dir.filePath(u"helper-config.json"_s));
    ASSERT_TRUE(daemon.start()) << daemon.errorString().toStdString();
    rig.installer->checkHelperStatus();
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    rig.startScheduleManager();

    QTemporaryDir iconFolder;
    SiteIconStore icons { SiteIconStore::Options {
        iconFolder.path(), [](const QString&, const QString&) { return QUrl(); }, 8000 } };
    BlockedSitesView page(false, *rig.config, rig.account, icons);
    page.resize(720, 560);
    page.show();
    ASSERT_TRUE(page.tile(u"host:noticias.uol.com.br"_s));
    EXPECT_EQ(page.tile(u"host:noticias.uol.com.br"_s)->caption(), u"parte de UOL"_s);

    // Choosing UOL and releasing it again leaves the person's site alone.
    QTest::mouseClick(page.tile(u"uol"_s), Qt::LeftButton);
    QTest::mouseClick(page.tile(u"uol"_s), Qt::LeftButton);
    EXPECT_EQ(rig.config->configuration().blockedSites, QStringList { u"noticias.uol.com.br"_s });

    rig.schedule->blockForDuration(25);
    ASSERT_TRUE(waitUntil([&] { return rig.blocking->isBlocking(); }, 15000));
    QByteArray hosts = readFile(rig.hostsPath());
    EXPECT_TRUE(hosts.contains("127.0.0.1 noticias.uol.com.br\n")) << hosts.toStdString();
    EXPECT_FALSE(hosts.contains(" uol.com.br\n")) << "UOL is shown free and stays free";
    EXPECT_FALSE(page.tile(u"uol"_s)->isBlocked());
    EXPECT_TRUE(page.tile(u"host:noticias.uol.com.br"_s)->isBlocked());

    // Chosen during the focus, UOL's own domains join the person's site.
    QTest::mouseClick(page.tile(u"uol"_s), Qt::LeftButton);
    EXPECT_TRUE(page.tile(u"uol"_s)->isBlocked());
    rig.time.advance(std::chrono::seconds(2)); // the refresh waits a moment after an edit
    ASSERT_TRUE(waitUntil([&] { return readFile(rig.hostsPath()).contains("127.0.0.1 www.uol.com.br\n"); }, 15000));
    hosts = readFile(rig.hostsPath());
    EXPECT_TRUE(hosts.contains("127.0.0.1 uol.com.br\n"));
    EXPECT_TRUE(hosts.contains("127.0.0.1 noticias.uol.com.br\n"));
}

} // namespace
} // namespace kestravin
