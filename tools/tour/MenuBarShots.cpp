// The popover in its main states, with fixed service values: the real
// window under the tray item, sized to its column as in the application.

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
#include "app/views/menubar/UpdatePhaseSource.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

const QTimeZone saoPaulo("America/Sao_Paulo");
// Tuesday 3 March 2026, 10:12 in São Paulo.
const QDateTime sceneNow(QDate(2026, 3, 3), QTime(10, 12), saoPaulo);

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

    bool isBlocking() const override { return blocking; }
    QDateTime sessionEndTime() const override { return sessionEnd; }
    QString remainingTime() const override { return remaining; }
    Configuration configuration() const override { return config; }
    std::optional<Schedule> enforcedHours() const override { return config.schedule; }
    bool helperInstalled() const override { return installed; }
    bool helperInstalling() const override { return false; }
    DaemonSetup daemonSetup() const override { return installed ? DaemonSetup::system : DaemonSetup::none; }
    bool browserSyncEnabled() const override { return false; }
    BrowserFocus browserFocus() const override { return {}; }
    void blockForDuration(int) override { }
    void beginBrowserFocus(int) override { }
    void installHelper() override { }
    std::optional<QString> setAutomaticHours(bool) override { return refusal; }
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

// The browser shield switched on without its permission yet: the popover
// offers the permission button. With the permission and a consent, the
// consent to read Chromium is on offer.
class SceneShield final : public MenuShieldPort {
public:
    bool on = false;
    bool permitted = false;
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
    QDateTime now() const override { return sceneNow; }
};

struct Scene {
    SceneBlocking* blocking = new SceneBlocking();
    SceneAccount* account = new SceneAccount();
    SceneUpdater* updater = new SceneUpdater();
    SceneShield* shield = new SceneShield();
    SceneClock* clock = new SceneClock();

    Scene()
    {
        // Weekdays 9h–12h and 14h–18h, Saturday 10h–12h; five sites and one app.
        const QList<MinuteRange> workday = { { 540, 720 }, { 840, 1080 } };
        blocking->config = Configuration({ u"youtube.com"_s, u"www.youtube.com"_s, u"instagram.com"_s, u"x.com"_s,
                                             u"reddit.com"_s, u"news.example"_s },
            WeekSchedule::schedule({ {}, workday, workday, workday, workday, workday, { { 600, 720 } } }), true,
            { BlockedApp(u"discord"_s, u"Discord"_s) });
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
        services.timeZone = saoPaulo;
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

DesktopAccountSnapshot snapshotWithFolga(qint64 available, bool focusEnabled)
{
    DesktopAccountSnapshot snapshot;
    snapshot.focus.enabled = focusEnabled;
    AccountFolga folga;
    folga.available = available;
    folga.minutes = 15;
    snapshot.folga = folga;
    return snapshot;
}

const ShotRegistrar idle(u"menubar-idle"_s, [] {
    Scene scene;
    scene.blocking->blocking = false;
    scene.blocking->config.schedule = WeekSchedule::schedule({ {}, {}, {}, { { 540, 720 } } });
    return scene.window();
});

const ShotRegistrar notInstalled(u"menubar-not-installed"_s, [] {
    Scene scene;
    scene.blocking->installed = false;
    scene.blocking->config.enabled = false;
    return scene.window();
});

// A focus started by hand on a Tuesday whose hours are on Wednesday only: the
// focus alone blocks, until its end.
const ShotRegistrar focusRunning(u"menubar-focus-running"_s, [] {
    Scene scene;
    scene.blocking->config.schedule = WeekSchedule::schedule({ {}, {}, {}, { { 540, 720 } } });
    scene.blocking->blocking = true;
    scene.blocking->sessionEnd = sceneNow.addSecs(24 * 60 + 13);
    scene.blocking->remaining = u"24:13"_s;
    return scene.window();
});

const ShotRegistrar folgaOffer(u"menubar-folga-offer"_s, [] {
    Scene scene;
    scene.blocking->blocking = true;
    scene.account->session = true;
    scene.account->current = snapshotWithFolga(2, true);
    return scene.window();
});

// The tallest states: the folga on offer beside the shield's permission,
// then with its question open.
const ShotRegistrar folgaOfferShield(u"menubar-folga-offer-shield"_s, [] {
    Scene scene;
    scene.blocking->blocking = true;
    scene.account->session = true;
    scene.account->current = snapshotWithFolga(2, true);
    scene.shield->on = true;
    return scene.window();
});

// The shield reads Chromium by its titles alone: the consent to read it, with
// its cost.
const ShotRegistrar chromiumConsent(u"menubar-chromium-consent"_s, [] {
    Scene scene;
    scene.shield->on = true;
    scene.shield->permitted = true;
    scene.shield->consentService = chromiumReadByTitles(scene.shield);
    return scene.window();
});

const ShotRegistrar folgaConfirm(u"menubar-folga-confirm"_s, [] {
    Scene scene;
    scene.blocking->blocking = true;
    scene.account->session = true;
    scene.account->current = snapshotWithFolga(2, true);
    scene.shield->on = true;
    return scene.window([](MenuBarPopoverView& column) { column.folgaRow()->useButton()->click(); });
});

const ShotRegistrar folgaRunning(u"menubar-folga-running"_s, [] {
    Scene scene;
    scene.account->session = true;
    DesktopAccountSnapshot snapshot = snapshotWithFolga(1, true);
    snapshot.folga->active = AccountFolga::Active { InternetDateTime::format(sceneNow.addSecs(12 * 60 + 40)) };
    scene.account->current = snapshot;
    return scene.window();
});

// A settings file that this account may not read: the hours are off as they
// are in force, and the settings' notice says why and how to mend it.
const ShotRegistrar hoursRefused(u"menubar-hours-refused"_s, [] {
    Scene scene;
    scene.blocking->config.schedule = WeekSchedule::schedule({ {}, {}, {}, { { 540, 720 } } });
    scene.blocking->config.enabled = false;
    scene.blocking->refusal = ConfigurationManager::unreadableNotice(
        u"/home/ana/.local/share/Kestravin/config.json"_s, ConfigurationManager::ReadFailure::permission);
    return scene.window([](MenuBarPopoverView& column) { column.findChild<MenuSwitch*>()->click(); });
});

// Without any tray: the same content in an ordinary window, with the note
// that says why.
const ShotRegistrar noTray(u"menubar-no-tray"_s, [] {
    Scene scene;
    scene.blocking->config.schedule = WeekSchedule::schedule({ {}, {}, {}, { { 540, 720 } } });
    auto window = std::make_unique<PopoverWindow>(*scene.clock);
    window->setContent(scene.view().release());
    window->showAsWindow(MenuBarController::noTrayNote);
    return window;
});

// Free now, between the hours: they are on Wednesday only.
const ShotRegistrar updateReady(u"menubar-update-ready"_s, [] {
    Scene scene;
    scene.blocking->config.schedule = WeekSchedule::schedule({ {}, {}, {}, { { 540, 720 } } });
    scene.updater->current = UpdatePhase::ready;
    return scene.window();
});

} // namespace
} // namespace kestravin::tour
