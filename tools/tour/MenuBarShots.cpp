// The popover in its main states, with fixed service values: the real
// window under the tray item, sized to its column as in the application.

#include "DemoWorld.h"
#include "Shot.h"

#include "app/models/InternetDateTime.h"
#include "app/models/WeekSchedule.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/shell/MenuBarController.h"
#include "app/shell/PopoverWindow.h"
#include "app/views/menubar/FolgaRow.h"
#include "app/views/menubar/MenuAccountPort.h"
#include "app/views/menubar/MenuBarPopoverView.h"
#include "app/views/menubar/MenuBlockingPort.h"
#include "app/views/menubar/MenuControls.h"
#include "app/views/menubar/MenuShieldPort.h"
#include "app/views/menubar/PopoverSections.h"
#include "app/views/menubar/UpdatePhaseSource.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

// Fixed values for one picture; nothing acts.
class SceneBlocking final : public MenuBlockingPort {
public:
    bool blocking = false;
    QDateTime sessionEnd;
    QString remaining;
    Configuration config;
    bool installed = true;
    // The settings' refusal of the hours switch, if they refuse it.
    std::optional<QString> refusal;
    // Why the settings file could not be read, if it could not.
    QString unreadable;
    // How the last install failed, if it did.
    std::optional<AdministratorOutcome::Kind> installFailure;

    bool isBlocking() const override { return blocking; }
    QDateTime sessionEndTime() const override { return sessionEnd; }
    QString remainingTime() const override { return remaining; }
    Configuration configuration() const override { return config; }
    std::optional<Schedule> enforcedHours() const override { return config.schedule; }
    bool helperInstalled() const override { return installed; }
    bool helperInstalling() const override { return false; }
    std::optional<AdministratorOutcome::Kind> helperInstallFailure() const override { return installFailure; }
    DaemonSetup daemonSetup() const override { return installed ? DaemonSetup::system : DaemonSetup::none; }
    bool browserSyncEnabled() const override { return false; }
    BrowserFocus browserFocus() const override { return {}; }
    void blockForDuration(int) override { }
    void beginBrowserFocus(int) override { }
    void installHelper() override { }
    std::optional<QString> setAutomaticHours(bool) override { return refusal; }
    QString settingsUnreadable() const override { return unreadable; }
};

class SceneAccount final : public MenuAccountPort {
public:
    bool session = false;
    std::optional<DesktopAccountSnapshot> current;
    bool hasSession() const override { return session; }
    std::optional<DesktopAccountSnapshot> snapshot() const override { return current; }
    std::optional<QString> focusError() const override { return std::nullopt; }
    void startFocusFromMenu(int) override { }
    void useFolga(UseFolgaDone) override { }
    void localEditChanged() override { }
};

class SceneUpdater final : public UpdatePhaseSource {
public:
    UpdatePhase current = UpdatePhase::idle;
    UpdatePhase phase() const override { return current; }
    QString readyVersion() const override { return u"1.8.0"_s; }
    void installNow() override { }
};

// The browser shield as the world has it, switched on and working. Without
// the desktop's accessibility the popover offers the button that switches it
// on; with a consent, the consent to read Chromium is on offer.
class SceneShield final : public MenuShieldPort {
public:
    bool on = world::shieldOn;
    bool permitted = world::accessibilityOn;
    ChromiumConsent* consentService = nullptr;
    bool enabled() const override { return on; }
    bool hasPermission() const override { return permitted; }
    void requestPermission() override { }
    ChromiumConsent* consent() const override { return consentService; }
};

// A Chromium that the shield reads by its titles alone, its desktop entry in
// a folder of the tour's.
ChromiumConsent* chromiumReadByTitles(QObject* parent)
{
    static QTemporaryDir folders;
    const QString entry = folders.filePath(u"system/applications/chromium.desktop"_s);
    QDir().mkpath(QFileInfo(entry).path());
    QFile file(entry);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\n");
    }
    auto* consent
        = new ChromiumConsent(std::make_unique<DesktopEntryOverrides>(ChromiumConsent::argument,
                                  XdgDataFolders { folders.filePath(u"home"_s), { folders.filePath(u"system"_s) } }),
            parent);
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    return consent;
}

class SceneClock final : public QObject, public Clock {
public:
    QDateTime now() const override { return world::now(); }
};

// The world's account; during a folga, one of its folgas is in use.
DesktopAccountSnapshot accountSnapshot(bool folgaInUse = false)
{
    DesktopAccountSnapshot snapshot = world::account();
    snapshot.focus.enabled = true;
    if (folgaInUse) {
        snapshot.folga->available -= 1;
        snapshot.folga->active = AccountFolga::Active { InternetDateTime::format(world::folgaEnd()) };
        // The service offers no end for another folga while one runs.
        snapshot.folga->endsAtIfUsed.reset();
    }
    return snapshot;
}

struct Scene {
    SceneBlocking* blocking = new SceneBlocking();
    SceneAccount* account = new SceneAccount();
    SceneUpdater* updater = new SceneUpdater();
    SceneShield* shield = new SceneShield();
    SceneClock* clock = new SceneClock();

    Scene()
    {
        // The world's settings: its lists and its week; its account, linked.
        blocking->config = world::configuration();
        account->session = true;
        account->current = accountSnapshot();
    }

    // The focus started by hand: blocking until its end.
    void focusByHand(const QDateTime& end = world::focusEnd())
    {
        blocking->blocking = true;
        blocking->sessionEnd = end;
        const qint64 left = world::now().secsTo(end);
        blocking->remaining = QString::asprintf("%02lld:%02lld", left / 60, left % 60);
    }

    std::unique_ptr<QWidget> view()
    {
        MenuBarServices services;
        services.blocking = blocking;
        services.account = account;
        services.updater = updater;
        services.shield = shield;
        services.clock = clock;
        services.scheduler = &Scheduler::system();
        services.timeZone = world::zone();
        services.openSettings = [] {};
        services.openFolgaPage = [](FolgaPage) {};
        services.showAssistant = [] {};
        services.quit = [] {};
        auto widget = std::make_unique<MenuBarPopoverView>(services);
        for (QObject* part : std::initializer_list<QObject*> { blocking, account, updater, shield, clock }) {
            part->setParent(widget.get());
        }
        widget->refresh();
        return widget;
    }

    // The column in the popover's window, opened under a tray item at the
    // top right of the screen.
    std::unique_ptr<QWidget> window(const std::function<void(MenuBarPopoverView&)>& open = {})
    {
        auto window = std::make_unique<PopoverWindow>(*clock);
        auto* column = static_cast<MenuBarPopoverView*>(view().release());
        window->setContent(column);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        window->showAt(QPoint(available.right() - 40, available.top()));
        if (open) {
            open(*column);
        }
        return window;
    }
};

// Free between the morning's hours and the afternoon's.
const ShotRegistrar idle(u"menubar-idle"_s, [] {
    Scene scene;
    return scene.window();
});

const ShotRegistrar notInstalled(
    u"menubar-not-installed"_s,
    [] {
        Scene scene;
        scene.blocking->installed = false;
        scene.blocking->config.enabled = false;
        return scene.window();
    },
    Departures { .helperMissing = true });

// "Permitir bloqueio neste computador" pressed, and the password refused:
// the popover says why in the Permissões page's words, naming its button.
const ShotRegistrar installRefused(
    u"menubar-install-refused"_s,
    [] {
        Scene scene;
        scene.blocking->installed = false;
        scene.blocking->config.enabled = false;
        scene.blocking->installFailure = AdministratorOutcome::Kind::refused;
        return scene.window();
    },
    Departures { .helperMissing = true });

// A focus started by hand in the lunch break: it alone blocks, until its end;
// a folga of the account's is on offer.
const ShotRegistrar focusRunning(u"menubar-focus-running"_s, [] {
    Scene scene;
    scene.focusByHand();
    return scene.window();
});

// The tallest state: the folga on offer beside the shield's warning, on a
// desktop whose accessibility is off.
const ShotRegistrar folgaOfferShield(
    u"menubar-folga-offer-shield"_s,
    [] {
        Scene scene;
        scene.focusByHand();
        scene.shield->permitted = false;
        return scene.window();
    },
    Departures { .accessibilityOff = true });

// The shield reads Chromium by its titles alone: the consent to read it, with
// its cost.
const ShotRegistrar chromiumConsent(u"menubar-chromium-consent"_s, [] {
    Scene scene;
    scene.shield->consentService = chromiumReadByTitles(scene.shield);
    return scene.window();
});

// The folga's question open.
const ShotRegistrar folgaConfirm(u"menubar-folga-confirm"_s, [] {
    Scene scene;
    scene.focusByHand();
    return scene.window([](MenuBarPopoverView& column) { column.folgaRow()->useButton()->click(); });
});

// The folga's question where the focus ends first: a folga taken now is
// worth only the minutes up to that end, and the question says so.
const ShotRegistrar folgaConfirmCutShort(
    u"menubar-folga-confirm-cut-short"_s,
    [] {
        Scene scene;
        scene.focusByHand(world::shortFocusEnd());
        return scene.window([](MenuBarPopoverView& column) { column.folgaRow()->useButton()->click(); });
    },
    Departures { .shortFocus = true });

// "Sair" pressed during the focus: what stays blocked and what opens.
const ShotRegistrar quitDuringFocus(u"menubar-quit-focus"_s, [] {
    Scene scene;
    scene.focusByHand();
    return scene.window([](MenuBarPopoverView& column) { column.bottomActions()->quitButton()->click(); });
});

const ShotRegistrar folgaRunning(u"menubar-folga-running"_s, [] {
    Scene scene;
    scene.account->current = accountSnapshot(true);
    // The folga pauses the focus started by hand.
    scene.blocking->sessionEnd = world::focusEnd();
    return scene.window();
});

// A settings file that this account may not read: the hours are off as they
// are in force, and the settings' notice says why and how to mend it.
const ShotRegistrar hoursRefused(u"menubar-hours-refused"_s, [] {
    Scene scene;
    scene.blocking->config.enabled = false;
    scene.blocking->refusal = ConfigurationManager::unreadableNotice(
        u"/home/ana/.local/share/Kestravin/config.json"_s, ConfigurationManager::ReadFailure::permission);
    scene.blocking->unreadable = *scene.blocking->refusal;
    return scene.window([](MenuBarPopoverView& column) { column.findChild<MenuSwitch*>()->click(); });
});

// Without any tray: the same content in an ordinary window, with the note
// that says why.
const ShotRegistrar noTray(u"menubar-no-tray"_s, [] {
    Scene scene;
    auto window = std::make_unique<PopoverWindow>(*scene.clock);
    window->setContent(scene.view().release());
    window->showAsWindow(MenuBarController::noTrayNote);
    return window;
});

// Free now, between the hours.
const ShotRegistrar updateReady(u"menubar-update-ready"_s, [] {
    Scene scene;
    scene.updater->current = UpdatePhase::ready;
    return scene.window();
});

} // namespace
} // namespace kestravin::tour
