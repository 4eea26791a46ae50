/*
 * Answers the onboarding's service interface by forwarding each call to the application's
 * services, which it reaches through the getter functions kept in Parts. Nothing is wired in the
 * constructor: the first connection to any of this object's signals runs follow(), which relays
 * configuration, helper-install, account and activation changes from then on. connect() wraps the
 * account's link attempt so that its callback runs once, after the link stops connecting and, for
 * a linked account, after a sync. The onboarding-completed flag is kept in QSettings under the
 * controller's key.
 */
#include "app/views/onboarding/LiveOnboardingServices.h"

#include "app/platform/Clock.h"
#include "app/platform/NotificationCenter.h"
#include "app/platform/Scheduler.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/views/brand/Appearance.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

#include <memory>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {
Q_LOGGING_CATEGORY(lcOnboarding, "com.kestravin.app.Onboarding")

NotificationCenter& sessionNotifications()
{
    // The fallback used when Parts leaves its notifications function empty.
    return NotificationCenter::current();
}
} // namespace

// Each service sits behind a lambda that returns its shared instance, so building Parts touches
// none of them; only the clock and scheduler are taken as pointers right away.
LiveOnboardingServices::Parts LiveOnboardingServices::Parts::application()
{
    return {
        []() -> ConfigurationManager& { return ConfigurationManager::shared(); },
        []() -> BlockingService& { return BlockingService::shared(); },
        []() -> ScheduleManager& { return ScheduleManager::shared(); },
        []() -> HelperInstaller& { return HelperInstaller::shared(); },
        []() -> DesktopAccountService& { return DesktopAccountService::shared(); },
        &Clock::system(),
        &Scheduler::system(),
        &sessionNotifications,
    };
}

LiveOnboardingServices::LiveOnboardingServices(Parts parts, QObject* parent)
    : OnboardingServices(parent), m_parts(std::move(parts))
{
}

// Qt calls this each time something connects to one of this object's signals, so the services are
// followed only once a listener exists.
void LiveOnboardingServices::connectNotify(const QMetaMethod& signal)
{
    OnboardingServices::connectNotify(signal);
    follow();
}

void LiveOnboardingServices::follow()
{
    // std::exchange sets the flag and returns its old value, so only the first call makes the
    // connections; without this guard every new listener would add duplicate relays and each
    // change would be emitted several times.
    if (std::exchange(m_following, true))
        return;
    QObject::connect(&m_parts.configuration(), &ConfigurationManager::configurationChanged, this,
        &OnboardingServices::configurationChanged);
    QObject::connect(&m_parts.installer(), &HelperInstaller::isHelperInstalledChanged, this,
        &OnboardingServices::helperInstalledChanged);
    DesktopAccountService& account = m_parts.account();
    // Both the snapshot and the link state feed the one accountChanged signal.
    QObject::connect(&account, &DesktopAccountService::snapshotChanged, this, &OnboardingServices::accountChanged);
    QObject::connect(&account, &DesktopAccountService::stateChanged, this, &OnboardingServices::accountChanged);
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only a change into the active state is reported; becoming inactive or hidden emits
        // nothing.
        if (state == Qt::ApplicationActive)
            Q_EMIT applicationActivated();
    });
}

Clock& LiveOnboardingServices::clock()
{
    return *m_parts.clock;
}

Scheduler& LiveOnboardingServices::scheduler()
{
    return *m_parts.scheduler;
}

Configuration LiveOnboardingServices::configuration() const
{
    return m_parts.configuration().configuration();
}

void LiveOnboardingServices::setConfiguration(const Configuration& configuration)
{
    m_parts.configuration().setConfiguration(configuration);
}

void LiveOnboardingServices::saveConfiguration()
{
    m_parts.configuration().saveConfiguration();
}

void LiveOnboardingServices::setWeek(const WeekSchedule::Week& week)
{
    m_parts.configuration().setWeek(week);
}

bool LiveOnboardingServices::isBlocking() const
{
    return m_parts.blocking().isBlocking();
}

void LiveOnboardingServices::markScheduleChangesPending()
{
    m_parts.schedule().setHasPendingScheduleChanges(true);
}

void LiveOnboardingServices::syncScheduleToHelper(const Configuration& configuration)
{
    // Through the schedule manager: a block in force keeps its schedule.
    m_parts.schedule().requestScheduleSync(configuration);
}

bool LiveOnboardingServices::isHelperInstalled() const
{
    return m_parts.installer().isHelperInstalled();
}

void LiveOnboardingServices::installHelper(InstallDone done)
{
    // The caller's callback is moved into the wrapper handed to the installer, which passes on its
    // success flag and message.
    m_parts.installer().installHelper(
        [done = std::move(done)](bool success, const QString& message) { done(success, message); });
}

bool LiveOnboardingServices::hasSession() const
{
    return m_parts.account().session().has_value();
}

SessionLookup LiveOnboardingServices::sessionLookup() const
{
    return m_parts.account().sessionLookup();
}

bool LiveOnboardingServices::hasSnapshot() const
{
    return m_parts.account().snapshot().has_value();
}

bool LiveOnboardingServices::accountOnboarded() const
{
    const auto& snapshot = m_parts.account().snapshot();
    // False both while no snapshot has arrived and when the snapshot says the account has not been
    // onboarded.
    return snapshot && snapshot->settings.onboarded;
}

bool LiveOnboardingServices::connecting() const
{
    return m_parts.account().connecting();
}

void LiveOnboardingServices::connect(std::function<void()> done)
{
    DesktopAccountService& account = m_parts.account();
    account.connect();
    // No attempt is pending, so there is nothing to wait for; done is still run through the
    // scheduler with zero delay, after this call returns, like the waiting path.
    if (!account.connecting()) {
        m_parts.scheduler->runLater(std::chrono::milliseconds(0), this, std::move(done));
        return;
    }
    // The attempt ends when the link stops connecting; a linked account is
    // then brought up to date before the wizard looks at it.
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = QObject::connect(
        &account, &DesktopAccountService::stateChanged, this, [&account, watch, done = std::move(done)] {
            // State changes that arrive while the attempt is still in progress are ignored.
            if (account.connecting())
                return;
            // Disconnecting before calling done means a later state change cannot run done a
            // second time.
            QObject::disconnect(*watch);
            if (account.session())
                account.syncNow(done);
            else
                done();
        });
}

void LiveOnboardingServices::startAccount()
{
    m_parts.account().start();
}

void LiveOnboardingServices::syncNow(std::function<void()> done)
{
    m_parts.account().syncNow(std::move(done));
}

void LiveOnboardingServices::localEditChanged()
{
    m_parts.account().localEditChanged();
}

void LiveOnboardingServices::finishOnboarding()
{
    m_parts.account().finishOnboarding();
}

bool LiveOnboardingServices::reduceMotion() const
{
    return Appearance::shared().reduceMotion();
}

bool LiveOnboardingServices::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool LiveOnboardingServices::onboardingCompleted() const
{
    // A missing key reads as false, so a fresh profile counts as not completed.
    return QSettings().value(OnboardingWindowController::onboardingCompletedKey, false).toBool();
}

void LiveOnboardingServices::setOnboardingCompleted(bool completed)
{
    QSettings().setValue(OnboardingWindowController::onboardingCompletedKey, completed);
}

void LiveOnboardingServices::removeOnboardingCompleted()
{
    // After removal, reads fall back to the default false.
    QSettings().remove(OnboardingWindowController::onboardingCompletedKey);
}

void LiveOnboardingServices::requestNotificationPermission()
{
    // The desktop's notification service has no permission to ask for: the
    // notices are on when the service is there and answers.
    NotificationCenter& center = m_parts.notifications ? m_parts.notifications() : sessionNotifications();
    // The answer is only logged; nothing here stores it.
    center.requestAuthorization([](bool granted) {
        if (granted) {
            qCInfo(lcOnboarding) << "notification permission granted";
        } else {
            qCWarning(lcOnboarding) << "notifications are off: no notification service"
                                    << "(org.freedesktop.Notifications) answers on the session bus";
        }
    });
}

} // namespace kestravin
