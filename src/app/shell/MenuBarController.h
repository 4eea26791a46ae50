#pragma once

#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/shell/StatusTitleModel.h"

#include <QDBusConnection>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

namespace kestravin {

class BlockingService;
class HelperInstaller;

class PopoverWindow;
class TrayItem;

// What the tray item follows, read afresh at every refresh.
struct MenuBarInputs {
    std::function<bool()> isBlocking;
    std::function<bool()> browserSyncEnabled;
    std::function<bool()> browserFocusEnabled;
    // The schedule manager's countdown text; empty when none runs.
    std::function<QString()> remainingTime;
    // The launch gate; false means it has brought up onboarding instead.
    std::function<bool()> requireAccount;
    // The gate's answer asked without its side effects (it opens nothing):
    // whether the menu's window may open at start where there is no tray.
    std::function<bool()> accountAdmitted;
    // Whether a daemon answers. While one does, the icon shows its block
    // alone; the browser's focus counts only where no daemon enforces.
    std::function<bool()> helperInstalled;
};

// The tray item with its icon and countdown, and the popover it opens.
class MenuBarController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds iconRefreshInterval { 5000 };
    static constexpr std::chrono::milliseconds titleInterval { 1000 };

    MenuBarController(QDBusConnection sessionBus, MenuBarInputs inputs, Scheduler& scheduler, Clock& clock,
        StatusTitleModel::Measure measure, QObject* parent = nullptr);
    ~MenuBarController() override;

    // Puts the item in the panel, makes the popover, and starts the icon
    // refresh (every 5 s and on each blocking-status change) and the 1 s
    // countdown title.
    void setupMenuBar();
    // Redraws the icon whenever the daemon's block or its presence changes,
    // so that the icon and its tooltip never wait for the periodic redraw.
    void followBlocking(BlockingService& blocking, HelperInstaller& installer);
    void updateStatusIcon();
    void updateMenuBarTitle();
    // The item's action; `anchor` as TrayItem::activated gives it.
    void togglePopover(QPoint anchor);
    // With neither a StatusNotifierWatcher nor an XEmbed tray the popover's
    // content shows in an ordinary window: at start, and again each time
    // this is asked (a second start). The first showing says why. Answers
    // whether there was no tray.
    bool showWithoutTray();
    // The launch gate lets the person in after holding them back (the
    // first run is done): a menu window held back at start opens now.
    void accountAdmitted();
    bool hasTray() const;

    static const QString noTrayNote;

    TrayItem& tray() const { return *m_tray; }
    PopoverWindow& popover() const { return *m_popover; }
    const StatusTitleModel& title() const { return m_title; }
    bool active() const { return m_active; }

Q_SIGNALS:
    void statusIconUpdated(bool active);

private:
    MenuBarInputs m_inputs;
    Scheduler& m_scheduler;
    StatusTitleModel m_title;
    std::unique_ptr<TrayItem> m_tray;
    std::unique_ptr<PopoverWindow> m_popover;
    std::unique_ptr<Timer> m_iconTimer;
    std::unique_ptr<Timer> m_countdownTimer;
    bool m_active = false;
    bool m_trayKnown = false;
    bool m_noteShown = false;
    // No tray at start, and the gate did not let the person in yet.
    bool m_heldBack = false;
};

} // namespace kestravin
