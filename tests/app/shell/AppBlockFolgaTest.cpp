// The app blocker's break action as the application wires it: the composition
// root's blocker on a private X display, the account service signed in through
// a private keyring against the account API double, and a listed app covered
// by the panel. Runs inside run-with-keyring.sh (a throw-away home and session
// bus), never against a person's keyring.
#include "AccountApiDouble.h"

#include "app/models/AccountFolga.h"
#include "app/models/AccountRecords.h"
#include "app/services/account/AccountEnvironment.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/SessionStore.h"
#include "app/services/appblocker/AppBlocker.h"
#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/blocker/AppBlockView.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/brand/BrandButton.h"
#include "support/EventLoop.h"
#include "support/XApplicationMain.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace Qt::StringLiterals;
using kestravin::test::writeDesktopEntry;
using kestravin::test::XTestClients;

namespace {

// The covering panel's view while it is on screen.
AppBlockView* shownPanel()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        if (auto* view = top->findChild<AppBlockView*>()) {
            return view;
        }
    }
    return nullptr;
}

} // namespace

TEST(AppBlockFolgaTest, UsarAgoraSpendsTheAccountsBreakAndClosesThePanel)
{
    if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
        GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";

    // The account: signed in, a focus running for an hour, one break to spend.
    AccountApiDouble api;
    api.snapshot.insert(u"focus"_s,
        AccountFocus(true, double(QDateTime::currentMSecsSinceEpoch()) + 3600000, u"f1"_s, u"account"_s).toJson());
    AccountFolga folga;
    folga.available = 1;
    folga.minutes = 15;
    folga.expiresAt = QDateTime::currentDateTimeUtc().addDays(3).toString(Qt::ISODate);
    api.snapshot.insert(u"folga"_s, folga.toJson());
    qputenv("KESTRAVIN_API_URL", api.apiBase().toString().toUtf8());
    qputenv("KESTRAVIN_WEB_URL", api.webBase().toString().toUtf8());
    // No daemon: the daemon's bus is one that does not exist.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestravin-test-bus");

    KeychainSessionStore store(AccountEnvironment::current().keychainAccount());
    std::optional<std::optional<QString>> saved;
    store.save(*DesktopAccountSession::fromJson(api.issueSession()), [&](auto error) { saved = error; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 15000));
    ASSERT_FALSE(saved->has_value()) << saved->value().toStdString();

    // The browser sync is on, so the account's focus is the blocker's focus.
    QSettings(u"Kestravin"_s, u"Kestravin"_s).setValue(DesktopBrowserBridge::syncSettingsKey, true);
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/applications"_s;
    ASSERT_TRUE(QDir().mkpath(apps));
    ASSERT_TRUE(
        writeDesktopEntry(apps, u"org.example.Chat"_s, u"Name=Bate-papo\nStartupWMClass=ChatWindow\nExec=chat\n"_s));

    Configuration configuration = ConfigurationManager::shared().configuration();
    configuration.blockedApps = { BlockedApp(u"org.example.Chat"_s, u"Bate-papo"_s) };
    ConfigurationManager::shared().setConfiguration(configuration);

    DesktopAccountService& account = DesktopAccountService::shared();
    account.start();
    ASSERT_TRUE(waitUntil([&] { return account.snapshot().has_value(); }, 20000));
    DesktopBrowserBridge::shared().startMonitoring();
    AppBlocker& blocker = AppBlocker::shared();
    blocker.start();
    ASSERT_TRUE(waitUntil([&] { return blocker.focusActive(); }, 15000));

    XTestClients clients;
    clients.launch(test::applicationDisplay().name(), { u"--class"_s, u"chat,ChatWindow"_s });
    ASSERT_TRUE(waitUntil([] { return shownPanel() != nullptr; }, 15000));
    // The launch and the activation that follows each show the panel anew:
    // its current view is looked up each time.
    const auto useButton = []() -> QAbstractButton* {
        AppBlockView* view = shownPanel();
        return view && view->folgaLine()->useButton()->isVisible() ? view->folgaLine()->useButton() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return useButton() != nullptr; }, 10000));
    QTest::qWait(500);

    // The account refuses once: the panel stays, its line says why in the
    // account's words (the popover's), nothing else changes.
    const QString why = u"O serviço da conta está em manutenção. Tente de novo em alguns minutos."_s;
    api.addFault(
        u"/api/folga"_s, AccountApiDouble::status(500, QJsonDocument(QJsonObject { { u"error"_s, why } }).toJson()));
    ASSERT_TRUE(useButton());
    useButton()->click();
    ASSERT_TRUE(waitUntil([&] { return api.count(u"/api/folga"_s) == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return shownPanel() && shownPanel()->folgaLine()->text() == why; }, 10000))
        << (shownPanel() ? shownPanel()->folgaLine()->text().toStdString() : std::string("no panel"));
    EXPECT_NE(shownPanel(), nullptr);
    EXPECT_EQ(AccountFolga::fromJson(api.snapshot.value(u"folga"_s))->available, 1);

    // The second time the account starts the break and the panel goes.
    ASSERT_TRUE(useButton());
    useButton()->click();
    ASSERT_TRUE(waitUntil([&] { return api.count(u"/api/folga"_s) == 2; }, 10000));
    EXPECT_TRUE(waitUntil([] { return shownPanel() == nullptr; }, 10000));
    EXPECT_EQ(AccountFolga::fromJson(api.snapshot.value(u"folga"_s))->available, 0);
    EXPECT_TRUE(account.snapshot()->folga && account.snapshot()->folga->active.has_value());

    blocker.stop();
}
