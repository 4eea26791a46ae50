/*
 * Wires the application's shared services: each build function constructs one service on its first
 * call and keeps it in a function-local static, and installAppServices registers these builders
 * with SharedInstance and sets up the session desktop and notifications. Builders reach their
 * collaborators through the other services' shared() accessors, either at once or inside lambdas
 * that fetch them only when called. Objects here are made with new and never deleted, so
 * references handed from one service to another stay valid until the process ends. Statics that a
 * service holds by reference, such as settings, stores and panels, are made beside it for the same
 * reason.
 */
#include "app/shell/AppServices.h"

#include "app/models/AppBlockPolicy.h"
#include "app/models/SiteCatalog.h"
#include "app/platform/Clock.h"
#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/DesktopSession.h"
#include "app/platform/FrontAppActivityProbe.h"
#include "app/platform/Scheduler.h"
#include "app/platform/SharedInstance.h"
#include "app/platform/ShieldPlatform.h"
#include "app/platform/WindowStates.h"
#include "app/platform/Workspace.h"
#include "app/platform/linux/FreedesktopNotifications.h"
#include "app/platform/linux/PkexecRunner.h"
#include "app/platform/linux/SystemdRegistration.h"
#include "app/platform/linux/atspi/AtspiEvents.h"
#include "app/platform/linux/atspi/AtspiTree.h"
#include "app/services/account/AccountClient.h"
#include "app/services/account/AccountEnvironment.h"
#include "app/services/account/AccountFolgaUse.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/DeviceLink.h"
#include "app/services/account/MissionTracker.h"
#include "app/services/account/SessionStore.h"
#include "app/services/analytics/ProductAnalytics.h"
#include "app/services/appblocker/AppBlocker.h"
#include "app/services/appblocker/AppBlockerServiceInputs.h"
#include "app/services/assistant/DesktopAIService.h"
#include "app/services/assistant/OrlaHandOver.h"
#include "app/services/bridge/BrowserBridgeAccount.h"
#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/FocusEnd.h"
#include "app/services/core/ScheduleManager.h"
#include "app/services/daemon/HelperConnection.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/services/shield/ChromiumConsent.h"
#include "app/services/shield/DesktopBrowserShield.h"
#include "app/services/update/AppUpdater.h"
#include "app/services/update/BundleUpdateDriver.h"
#include "app/services/update/InstallLocation.h"
#include "app/shell/AdministratorPromptBox.h"
#include "app/shell/AskingWindowReturn.h"
#include "app/shell/SessionDesktop.h"
#include "app/views/assistant/DesktopAIWindowController.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/blocker/KeyPanel.h"
#include "app/views/menubar/MenuBarServices.h"
#include "app/views/shield/ShieldPanel.h"
#include "contract/HelperConstants.h"
#include "contract/LocalTime.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// This application's desktop-file ID: its own windows are never hidden.
const QString ownDesktopId = u"com.kestravin.app"_s;

// Each read of another process's tree is a D-Bus round trip.
constexpr int atspiBudgetScale = 5;

// A relative XDG_STATE_HOME is ignored like an unset one; with it unset and home /home/a the log
// is "/home/a/.local/state/Kestravin/shield.log".
QString shieldLogPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + u"/.local/state"_s;
    }
    return state + u"/Kestravin/shield.log"_s;
}

// The static pointer is initialised once, on the first call, and then returned on every later
// call.
HelperConnection& buildHelperConnection()
{
    // Lives until the process ends, like every shared service.
    static auto* instance = new HelperConnection(HelperConnection::systemBusFactory(), Scheduler::system());
    return *instance;
}

HelperInstaller& buildHelperInstaller()
{
    // The runner and the registration are statics because the installer holds them by reference.
    static auto* runner = new PkexecRunner(u"pkexec"_s, OwnPolkitAction::packaged());
    static auto* registration = new SystemdRegistration(
        QDBusConnection::systemBus(), HelperInstaller::unitName, HelperConstants::packagedUnitPath);
    // The installer and the object that brings the asking window back are made together, once,
    // inside this initialiser.
    static auto* instance = [] {
        auto* made = new HelperInstaller(HelperConnection::shared(), *registration, *runner, Clock::system(),
            Scheduler::system(), helperInstallerEnvironment());
        // Once the system's authentication is over, the window that asked
        // comes back to the front.
        auto* back = new AskingWindowReturn(WindowStates::current(), made);
        QObject::connect(made, &HelperInstaller::applicationActivationRequested, back, &AskingWindowReturn::bringBack);
        return made;
    }();
    return *instance;
}

BlockingService& buildBlockingService()
{
    // Building the blocking service first builds the helper connection and the installer through
    // their shared() accessors.
    static auto* service = new BlockingService(HelperConnection::shared(), HelperInstaller::shared(), Clock::system(),
        Scheduler::system(), BlockingService::defaultPaths());
    return *service;
}

ConfigurationManager& buildConfigurationManager()
{
    // This builder fetches the account service directly, while the account service's builder hands
    // ConfigurationManager, BlockingService and ScheduleManager over as lambdas rather than
    // fetching them during its own construction.
    static auto* manager = new ConfigurationManager(ConfigurationManager::defaultDataFolder(),
        BlockingService::shared(), DesktopAccountService::shared(), Clock::system(), Scheduler::system());
    return *manager;
}

ScheduleManager& buildScheduleManager()
{
    // The last argument reads the bridge's stored sync setting through a static call, so building
    // the schedule manager does not build the bridge.
    static auto* manager = new ScheduleManager(ConfigurationManager::shared(), BlockingService::shared(),
        HelperInstaller::shared(), NotificationCenter::current(), Clock::system(), Scheduler::system(),
        { ZoneSource(), [] { return DesktopBrowserBridge::storedSyncEnabled(); } });
    return *manager;
}

DesktopAccountService& buildDesktopAccountService()
{
    static auto* service = [] {
        auto* created = new DesktopAccountService();
        // The settings and the keychain store are statics because the client and the attach list
        // keep references to them beyond this initialiser.
        static QSettings defaults;
        const AccountEnvironment environment = AccountEnvironment::current();
        static KeychainSessionStore store(environment.keychainAccount(), environment.formerKeychainAccount());
        auto* client = new AccountClient(environment, store, Clock::system(), defaults, created);
        // The link opens addresses in the desktop's browser and reads the install id from
        // analytics only when it calls these lambdas.
        auto* link = new DeviceLink(
            *client, Clock::system(), Scheduler::system(), [](const QUrl& url) { QDesktopServices::openUrl(url); },
            [] { return ProductAnalytics::installId(); }, created);
        created->attach({
            client,
            link,
            [] { return &ConfigurationManager::shared(); },
            [] { return &BlockingService::shared(); },
            [] { return &ScheduleManager::shared(); },
            [] { return &HelperConnection::shared(); },
            &Clock::system(),
            &Scheduler::system(),
            [] { return QString::fromUtf8(LocalTime::systemZone().id()); },
            &defaults,
        });
        // Each notice from the account service becomes a desktop notification titled "Kestravin",
        // whose activation handler does nothing.
        QObject::connect(created, &DesktopAccountService::notice, created, [](const QString& text) {
            NotificationCenter::current().post(u"Kestravin"_s, text, [](const QString&) {});
        });
        return created;
    }();
    return *service;
}

MissionTracker& buildMissionTracker()
{
    static auto* tracker = [] {
        // The app in front from the session's source, the idle time from
        // the first idle source that answers.
        static FrontAppActivityProbe probe(SessionDesktop::workspace(), &SessionDesktop::idleTime());
        // The probe and the settings are statics because the tracker is given their addresses.
        static QSettings settings;
        return new MissionTracker({ &DesktopAccountService::shared(), &probe, &Clock::system(), &Scheduler::system(),
            &settings, ZoneSource(), {} });
    }();
    return *tracker;
}

DesktopBrowserBridge& buildDesktopBrowserBridge()
{
    // The adapter over the account service is a static because the bridge's environment holds a
    // pointer to it.
    static auto* account = new AccountServiceBridgeAccount(DesktopAccountService::shared());
    static auto* bridge = [] {
        // The configuration and the daemon's support for browser sync are read through lambdas at
        // each use; the session's end time and the remaining-time text go the other way, into the
        // schedule manager.
        auto* built = new DesktopBrowserBridge(DesktopBrowserBridge::Environment {
            DesktopBrowserBridge::defaultDirectory(),
            &Clock::system(),
            &Scheduler::system(),
            ZoneSource(),
            [] { return ConfigurationManager::shared().configuration(); },
            [] { return HelperInstaller::shared().supportsBrowserSync(); },
            [](const BrowserHelperControl& control, const HelperScheduleConfig& expected,
                DesktopBrowserBridge::DaemonCompletion done) {
                // The daemon takes a new control's schedule as its own: while a
                // block holds a change back, the control goes with the schedule
                // that block runs on, so that the change still waits for its end.
                HelperConnection::shared().updateBrowserControl(
                    control, ScheduleManager::shared().scheduleInForce(expected), std::move(done));
            },
            account,
            [](const QDateTime& end) { ScheduleManager::shared().setSessionEndTime(end); },
            [](const QString& text) { ScheduleManager::shared().setRemainingTime(text); },
            QString(),
        });
        // What the account changes (a folga, a focus) reaches the extension
        // and the daemon at once, not at the next second's tick.
        QObject::connect(&DesktopAccountService::shared(), &DesktopAccountService::snapshotChanged, built,
            [built] { built->accountChanged(); });
        return built;
    }();
    return *bridge;
}

DesktopAIService& buildDesktopAIService()
{
    static auto* service = [] {
        static QSettings defaults;
        // Every service the assistant reads is fetched inside a lambda at the moment of use, so
        // building it builds none of them.
        DesktopAIService::Environment environment;
        environment.account = &DesktopAccountService::shared();
        environment.configuration = [] { return ConfigurationManager::shared().configuration(); };
        environment.manualOverride = [] { return ScheduleManager::shared().manualOverride(); };
        environment.supportsTemporaryAccess = [] { return HelperInstaller::shared().supportsTemporaryAccess(); };
        environment.grantScheduledAccess
            = [](const QString& platform, const QDateTime& expiresAt, const HelperScheduleConfig& expected,
                  HelperConnection::Completion done) {
                  // Against the hours the daemon enforces: during a block
                  // that holds a change back, those are not the configuration's.
                  HelperConnection::shared().grantScheduledAccess(
                      platform, expiresAt, ScheduleManager::shared().scheduleInForce(expected), std::move(done));
              };
        environment.browserSyncEnabled = [] { return DesktopBrowserBridge::shared().enabled(); };
        environment.extensionConnected = [] { return DesktopBrowserBridge::shared().connected(); };
        environment.extensionRequest = [](const QString& url, const QString& reason, int minutes,
                                           std::function<void(DesktopBrowserBridge::LinkOutcome)> completion) {
            return DesktopBrowserBridge::shared().requestURL(url, reason, minutes, std::move(completion));
        };
        environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        environment.clock = &Clock::system();
        environment.scheduler = &Scheduler::system();
        // The zone is read anew on each call, while the locale below is taken once, when the
        // service is built.
        environment.timeZone = [] { return LocalTime::systemZone(); };
        environment.defaults = &defaults;
        environment.locale = QLocale::system();
        return new DesktopAIService(std::move(environment));
    }();
    return *service;
}

InstalledApps& buildInstalledApps()
{
    // The application folders are passed as a function, not as a list read here.
    static auto* instance
        = new InstalledApps([] { return DesktopEntryIndex::standardApplicationDirs(); }, ownDesktopId);
    return *instance;
}

SiteIconStore& buildSiteIconStore()
{
    static auto* instance = new SiteIconStore(SiteIconStore::Options {});
    return *instance;
}

AppUpdater& buildAppUpdater()
{
    // The updater gets a factory: for each feed address it asks for a driver for the running
    // bundle.
    static auto* instance = new AppUpdater(AppUpdater::configuredFeedUrl(),
        [](const QUrl& feedUrl) { return BundleUpdateDriver::forRunningBundle(feedUrl); });
    return *instance;
}

ShellDoor& buildShellDoor()
{
    static auto* door = [] {
        // The portable bundle carries both forms of the GNOME extension.
        const std::optional<QString> bundle = InstallLocation::runningBundle();
        // Without a running bundle (the Debian package or a build tree) the shell door is given an
        // empty path.
        return SessionDesktop::newShellDoor(bundle ? *bundle + u"/gnome-shell-extension"_s : QString());
    }();
    return *door;
}

AppBlocker& buildAppBlocker()
{
    // The workspace, inputs and panel are statics because the blocker is given them by reference.
    static auto* workspace = &SessionDesktop::workspace();
    static auto* inputs = new AppBlockerServiceInputs(BlockingService::shared(), DesktopBrowserBridge::shared(),
        ConfigurationManager::shared(), ScheduleManager::shared());
    static auto* panel = new KeyPanel();
    static auto* blocker = [] {
        AppBlocker::Collaborators collaborators;
        collaborators.isProtected = [](const QString& identifier, const QString& own) {
            return AppBlockPolicy::isProtected(identifier, own);
        };
        collaborators.capture = [](const QString& event, const QMap<QString, QString>& properties) {
            ProductAnalytics::capture(event, properties);
        };
        // The folga is taken through the account service's accessor itself, so the service is
        // looked up when a folga is used.
        collaborators.useFolga = AccountFolgaUse::of(&DesktopAccountService::shared);
        collaborators.alertSound = [] { QApplication::beep(); };
        return new AppBlocker(*workspace, *inputs, *panel, ownDesktopId, std::move(collaborators));
    }();
    return *blocker;
}

DesktopBrowserShield& buildDesktopBrowserShield()
{
    // The tree, window, key and panel objects are statics that the shield holds by reference, so
    // they must outlive it.
    static auto* tree = new AtspiTree();
    // The tree is read on a thread of its own: a browser slow to answer
    // must not hold the tray, the windows or the panel.
    static auto* reads = new ThreadShieldReads();
    static auto* windows = SessionDesktop::newBrowserWindows();
    static auto* keys = SessionDesktop::newKeySender();
    // The panel's inputs are rebuilt on each call from the current configuration, the bridge's
    // state and whether a session exists.
    static auto* panel = new ShieldPanel([] {
        BrowserShieldView::Inputs inputs;
        inputs.blockedSites = ConfigurationManager::shared().configuration().blockedSites;
        inputs.bridgeEnabled = DesktopBrowserBridge::shared().enabled();
        inputs.hasSession = DesktopAccountService::shared().session().has_value();
        return inputs;
    });
    static auto* shield = [] {
        DesktopBrowserShield::Collaborators c;
        c.capture = [](const QString& event, const QMap<QString, QString>& properties) {
            ProductAnalytics::capture(event, properties);
        };
        c.useFolga = AccountFolgaUse::of(&DesktopAccountService::shared);
        c.alertSound = [] { QApplication::beep(); };
        c.focusEnd = FocusEnd(Clock::system(),
            { [] { return ScheduleManager::shared().sessionEndTime(); },
                [] { return ConfigurationManager::shared().configuration().schedule; }, ZoneSource() });
        // The assistant service is passed as its accessor, so it is built only when the person is
        // handed over to it.
        c.askOrla = OrlaHandOver(
            { &DesktopAIService::shared, [] { return ConfigurationManager::shared().configuration().blockedSites; },
                [] { DesktopAIWindowController::shared().showWindow(); } });
        c.catalogueId = [](const QString& host) -> std::optional<QString> {
            if (const auto entry = SiteCatalog::entry(host)) {
                return entry->id;
            }
            return std::nullopt;
        };
        // The shield reads /etc/hosts and writes its log to shieldLogPath; atspiBudgetScale scales
        // its reading budget for the D-Bus round trips.
        auto* made = new DesktopBrowserShield(*tree, *windows, *keys, *panel, Clock::system(), Scheduler::system(),
            DesktopBrowserShield::Environment { u"/etc/hosts"_s, shieldLogPath(), QString(), atspiBudgetScale },
            std::move(c), *reads);
        // The event source is allocated here and never freed; the shield follows it for its whole
        // life.
        made->follow(*new AtspiEvents());
        return made;
    }();
    return *shield;
}

// The consent follows what the shield reads: the browser read by its titles
// alone is offered it; the shield switched off takes back every consent, and
// so does signing out.
ChromiumConsent& buildChromiumConsent()
{
    static auto* consent = [] {
        // The consent owns its desktop-entry overrides through the unique pointer; fetching the
        // shield below builds it when it was not yet built.
        auto* made = new ChromiumConsent(std::make_unique<DesktopEntryOverrides>(ChromiumConsent::argument));
        DesktopBrowserShield& shield = DesktopBrowserShield::shared();
        QObject::connect(&shield, &DesktopBrowserShield::titleOnlyBrowserChanged, made,
            [made, &shield] { made->setTitleOnly(shield.titleOnlyBrowser(), shield.titleOnlyBrowserName()); });
        QObject::connect(&shield, &DesktopBrowserShield::enabledChanged, made, [made, &shield] {
            if (!shield.enabled()) {
                made->stop();
            }
        });
        QObject::connect(
            &DesktopAccountService::shared(), &DesktopAccountService::signedOut, made, &ChromiumConsent::stop);
        // The signal reports only later changes, so the state the shield already has is applied
        // once here; without this call it would wait for the next change.
        made->setTitleOnly(shield.titleOnlyBrowser(), shield.titleOnlyBrowserName());
        return made;
    }();
    return *consent;
}

} // namespace

HelperInstaller::Environment helperInstallerEnvironment()
{
    // Only the confirmation is replaced; every other field keeps the installer's default.
    HelperInstaller::Environment environment = HelperInstaller::defaultEnvironment();
    // Scripts run through pkexec's generic dialog; the package's setup
    // program, whose polkit action's message is the prompt, is never asked here.
    environment.confirmAdministratorPrompt = [](const AdministratorPrompt& prompt) {
        // The dialog is parented to the active window, or has no parent when none is active;
        // closing it without choosing counts as stopping, since only the accepting button answers
        // true.
        return confirmBeforeAuthentication(prompt, QApplication::activeWindow());
    };
    return environment;
}

void installAppServices()
{
    // The desktop session is detected from the process's own environment.
    installAppServices(DesktopSession::detect(QProcessEnvironment::systemEnvironment()));
}

void installAppServices(const DesktopSession& session)
{
    // The session desktop and the notification center are installed first, because several
    // builders registered below reach SessionDesktop and the schedule manager reaches
    // NotificationCenter.
    SessionDesktop::install(session, ownDesktopId);
    NotificationCenter::install([]() -> NotificationCenter& {
        static auto* notifications = new FreedesktopNotifications(QDBusConnection::sessionBus());
        return *notifications;
    });

    // Only the builders are registered here; this order is not the order in which the services are
    // built.
    SharedInstance<HelperConnection>::install(&buildHelperConnection);
    SharedInstance<HelperInstaller>::install(&buildHelperInstaller);
    SharedInstance<BlockingService>::install(&buildBlockingService);
    SharedInstance<ConfigurationManager>::install(&buildConfigurationManager);
    SharedInstance<ScheduleManager>::install(&buildScheduleManager);
    SharedInstance<DesktopAccountService>::install(&buildDesktopAccountService);
    SharedInstance<MissionTracker>::install(&buildMissionTracker);
    SharedInstance<DesktopBrowserBridge>::install(&buildDesktopBrowserBridge);
    SharedInstance<DesktopAIService>::install(&buildDesktopAIService);
    SharedInstance<InstalledApps>::install(&buildInstalledApps);
    SharedInstance<SiteIconStore>::install(&buildSiteIconStore);
    SharedInstance<AppUpdater>::install(&buildAppUpdater);
    SharedInstance<AppBlocker>::install(&buildAppBlocker);
    SharedInstance<ShellDoor>::install(&buildShellDoor);
    SharedInstance<DesktopBrowserShield>::install(&buildDesktopBrowserShield);
    SharedInstance<ChromiumConsent>::install(&buildChromiumConsent);
    // The covering panels' folga line weighs a folga against the focus as
    // the popover does.
    FolgaLine::install(MenuBarServices::sharedFolgaSurroundings());
}

} // namespace kestravin
