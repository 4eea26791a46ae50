/*
 * Checks the onboarding wizard against the real configuration manager, account service and desktop
 * notifications, all running over the fake daemon of a ServiceRig. Each test first waits for the
 * daemon to be installed. It then builds LiveOnboardingServices from wizardParts(rig), swapping in
 * parts where needed, and drives an OnboardingModel or an OnboardingWindowController. Results are
 * read back from config.json on disk, from call counts on the daemon or the account API double,
 * and from captured log lines. The onboarding-completed key in QSettings is removed after each
 * case, so later cases and tests do not start as already onboarded.
 */
#include "app/views/onboarding/LiveOnboardingServices.h"
#include "app/views/onboarding/OnboardingModel.h"

#include "app/platform/linux/FreedesktopNotifications.h"

#include "AccountApiDouble.h"
#include "EventLoop.h"
#include "NotificationServiceDouble.h"
#include "PrivateBus.h"
#include "ServiceRig.h"
#include "WizardOverRig.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::AccountApiDouble;
using test::ServiceRig;
using test::waitUntil;
using test::wizardParts;

// Reads the config file the rig writes. When the file cannot be opened it returns an empty object,
// so each value looked up comes back undefined and the expectations fail, rather than this helper.
QJsonObject savedConfig(const ServiceRig& rig)
{
    QFile file(rig.configPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The finish over the real configuration manager and blocking service: the
// choices of the wizard are in config.json with the automatic hours on, and
// the daemon gets the week.
TEST(OnboardingLiveServicesTest, FinishingWritesTheSwitchIntoConfigJson)
{
    ServiceRig::Options options;
    options.fakeDaemon = true;
    ServiceRig rig(options);
    ASSERT_TRUE(rig.waitForInstalledDaemon());
    LiveOnboardingServices services(wizardParts(rig));
    OnboardingModel model(services, [] {});
    EXPECT_TRUE(model.permitted());

    // Starts from one site with the switch off, so the finish has to turn it on. The preset
    // applied next saves the workday week but leaves the switch off, as the check after it shows.
    services.setConfiguration(ServiceRig::configurationWith({ u"example.com"_s }, false));
    model.apply(OnboardingPolicy::Preset::workday);
    EXPECT_EQ(savedConfig(rig).value(u"enabled"_s), QJsonValue(false));
    EXPECT_EQ(WeekSchedule::days(rig.config->configuration().schedule),
        OnboardingPolicy::Preset(OnboardingPolicy::Preset::workday).days());

    // Baseline taken before the finish, so the wait below passes only on a new updateSchedule call
    // and not on one caused by the preset.
    const int updates = rig.daemon->count(u"updateSchedule"_s);
    model.finish(false);
    const QJsonObject saved = savedConfig(rig);
    EXPECT_EQ(saved.value(u"enabled"_s), QJsonValue(true));
    EXPECT_EQ(saved.value(u"blockedSites"_s).toVariant().toStringList(), QStringList { u"example.com"_s });
    // The hours go to the daemon once its block state is known, which may be
    // after the finish.
    EXPECT_TRUE(waitUntil([&] { return rig.daemon->count(u"updateSchedule"_s) > updates; }));
}

// What the wizard's finish reports of the notifications, by the desktop's
// notification service on a private session bus: none, one that answers
// GetCapabilities, one that holds the name and never answers.
TEST(OnboardingLiveServicesTest, FinishingReportsWhetherNotificationsAreOn)
{
    // These are statics because a Qt message handler is a plain function pointer, and a lambda
    // without captures is the only kind that converts to one. The mutex is there because the
    // handler may be called from any thread that logs.
    static QMutex mutex;
    static QStringList lines;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
              // Only the onboarding category is kept. reported() then returns the first kept line
              // that mentions notifications.
              if (QByteArray(context.category) == "com.kestravin.app.Onboarding") {
                  QMutexLocker lock(&mutex);
                  lines << message;
              }
          });
    auto reported = [] {
        QMutexLocker lock(&mutex);
        for (const QString& line : std::as_const(lines)) {
            if (line.contains(u"notification"_s))
                return line;
        }
        return QString();
    };
    enum class Service { none, answering, silent };
    // In the none case nobody owns the notifications name on the bus. In the answering case the
    // double replies to GetCapabilities. In the silent case it holds the name but never replies,
    // so the report can only come after FreedesktopNotifications::capabilitiesTimeoutMs, which is
    // why the wait below allows that plus 5000 ms.
    for (const Service kind : { Service::none, Service::answering, Service::silent }) {
        SCOPED_TRACE(int(kind));
        {
            QMutexLocker lock(&mutex);
            lines.clear();
        }
        // A fresh private session bus for each case, so a service double from one case cannot
        // answer in the next.
        test::PrivateBus session(test::PrivateBus::Type::session);
        ASSERT_TRUE(session.isRunning()) << session.error().toStdString();
        std::unique_ptr<test::NotificationServiceDouble> service;
        if (kind != Service::none)
            service = std::make_unique<test::NotificationServiceDouble>(session.address(), kind == Service::answering);
        FreedesktopNotifications desktop(session.connect(u"app-session"_s));
        ServiceRig::Options options;
        options.fakeDaemon = true;
        ServiceRig rig(options);
        ASSERT_TRUE(rig.waitForInstalledDaemon());
        LiveOnboardingServices::Parts parts = wizardParts(rig);
        // The desktop client is declared before the services, so it outlives the reference this
        // lambda hands out.
        parts.notifications = [&desktop]() -> NotificationCenter& { return desktop; };
        LiveOnboardingServices services(parts);
        OnboardingModel model(services, [] {});

        model.finish(false);
        ASSERT_TRUE(
            waitUntil([&] { return !reported().isEmpty(); }, FreedesktopNotifications::capabilitiesTimeoutMs + 5000));
        if (kind == Service::answering) {
            EXPECT_EQ(reported(), u"notification permission granted"_s);
        } else {
            EXPECT_TRUE(reported().startsWith(u"notifications are off"_s)) << reported().toStdString();
        }
        // The finish records onboarding as completed in QSettings. Removing that record lets the
        // next case finish again from scratch.
        QSettings().remove(OnboardingWindowController::onboardingCompletedKey);
    }
    qInstallMessageHandler(previous);
}

// The gate at start-up over the real account service: the account's own first
// sync is still running when the gate asks, and the two share it.
TEST(OnboardingLiveServicesTest, TheGatesCheckJoinsTheRunningSync)
{
    // Both values of the server's onboarded flag are tried. The gate should open its window only
    // for an account that is not onboarded.
    for (const bool onboarded : { true, false }) {
        SCOPED_TRACE(onboarded);
        QSettings().remove(OnboardingWindowController::onboardingCompletedKey);
        ServiceRig::Options options;
        options.fakeDaemon = true;
        ServiceRig rig(options);
        ASSERT_TRUE(rig.waitForInstalledDaemon());
        AccountApiDouble api;
        // The double's clock follows the rig's clock, so the session it issues is judged against
        // the same time the client uses.
        api.nowMs = [&rig] { return double(rig.time.now().toMSecsSinceEpoch()); };
        api.snapshot.insert(u"settings"_s,
            QJsonObject { { u"onboarded"_s, onboarded }, { u"enabled"_s, true }, { u"timezone"_s, u"UTC"_s },
                { u"platforms"_s, QJsonArray {} },
                { u"schedule"_s,
                    QJsonArray { QJsonObject { { u"days"_s, QJsonArray { 1, 2, 3, 4, 5 } }, { u"start"_s, u"09:00"_s },
                        { u"end"_s, u"17:00"_s } } } },
                { u"sites"_s, QJsonArray { u"example.com"_s } } });
        // A 300 ms delay on bootstrap keeps the account's first sync in flight while the gate
        // asks, which forces the gate to join that sync rather than find it finished.
        AccountApiDouble::Fault slow;
        slow.delayMs = 300;
        api.addFault(u"/api/bootstrap"_s, slow);
        MemorySessionStore store;
        // The store is pre-filled with a session issued by the double, so the account starts
        // signed in without any sign-in step.
        store.setStored(DesktopAccountSession::fromJson(api.issueSession())->toJsonBytes());
        QSettings defaults(rig.dir.filePath(u"defaults.ini"_s), QSettings::IniFormat);
        AccountClient client(AccountEnvironment(api.apiBase(), api.webBase()), store, rig.time, defaults);
        DeviceLink link(
            client, rig.time, rig.time, [](const QUrl&) {}, [] { return u"install"_s; });
        // The account service reaches the rig's configuration, blocking, schedule and connection
        // through getters, and uses the rig's clock for time.
        rig.account.attach({ &client, &link, [&rig] { return rig.config.get(); }, [&rig] { return rig.blocking.get(); },
            [&rig] { return rig.schedule.get(); }, [&rig] { return rig.connection.get(); }, &rig.time, &rig.time,
            [] { return u"UTC"_s; } });
        LiveOnboardingServices services(wizardParts(rig));
        OnboardingWindowController gate(services);
        gate.setSettingsWindow([] { return nullptr; });

        rig.account.start();
        // Before the keyring answered: nothing decided, nothing shown.
        EXPECT_FALSE(gate.requireAccount());
        // Once the first bootstrap request has reached the double, the sync is known to be
        // running, and the gate must still have no window.
        ASSERT_TRUE(waitUntil([&] { return api.count(u"/api/bootstrap"_s) == 1; }));
        EXPECT_TRUE(rig.account.syncing());
        EXPECT_FALSE(gate.window());
        ASSERT_TRUE(waitUntil([&] { return !gate.checking(); }, 10000));
        // The window exists only for an account that is not onboarded, and the completed setting
        // ends up mirroring the server's flag.
        EXPECT_EQ(gate.window() != nullptr, !onboarded);
        EXPECT_EQ(OnboardingWindowController::onboardingCompleted(), onboarded);
        // The start-up round and the one more it was asked for; never two at once.
        EXPECT_LE(api.count(u"/api/bootstrap"_s), 2);
        QSettings().remove(OnboardingWindowController::onboardingCompletedKey);
    }
}

} // namespace
} // namespace kestravin
