/*
 * Keeps the tray item and its popover in step with the blocking state and the countdown.
 * setupMenuBar wires everything once: tray activation toggles the popover, and the tray's first
 * report of where it lives may open the menu as a plain window. Blocking-status events and a
 * repeating timer redraw the icon, and a second timer redraws the title. updateStatusIcon decides
 * the shared m_active flag from the inputs. updateMenuBarTitle reuses that flag, so the icon and
 * the title pushed to the tray always agree.
 */
#include "app/shell/MenuBarController.h"

#include "app/services/core/AppEvents.h"
#include "app/services/core/BlockingService.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/shell/PopoverWindow.h"
#include "app/shell/TrayItem.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcMenuBar, "com.kestravin.app.MenuBar")

} // namespace

// Shown only with the first no-tray window; later showings pass no note.
const QString MenuBarController::noTrayNote
    = u"Não há bandeja no painel desta área de trabalho, então o Kestravin abre nesta janela. "
      u"Para vê-la de novo, abra o Kestravin outra vez."_s;

// The scheduler is held by reference and must outlive the controller. The bus goes to the tray
// item and the clock to the popover.
MenuBarController::MenuBarController(QDBusConnection sessionBus, MenuBarInputs inputs, Scheduler& scheduler,
    Clock& clock, StatusTitleModel::Measure measure, QObject* parent)
    : QObject(parent),
      m_inputs(std::move(inputs)),
      m_scheduler(scheduler),
      m_title(std::move(measure)),
      m_tray(std::make_unique<TrayItem>(std::move(sessionBus))),
      m_popover(std::make_unique<PopoverWindow>(clock))
{
}

MenuBarController::~MenuBarController() = default;

void MenuBarController::setupMenuBar()
{
    // m_iconTimer is set only at the end of this method, so a second call returns here without
    // connecting signals twice.
    if (m_iconTimer) {
        return;
    }
    // Draws the icon before the item is shown, so it appears in the right state.
    updateStatusIcon();
    connect(m_tray.get(), &TrayItem::activated, this, &MenuBarController::togglePopover);
    // Where the item lives is known at once without a watcher, or when the
    // watcher has answered; only that first answer opens the window, a
    // panel that restarts later does not. The window is the menu, so it
    // opens only for someone the launch gate lets in; anyone else gets the
    // first-run wizard from the start's own gate, and the window once the
    // gate lets them in.
    connect(m_tray.get(), &TrayItem::kindSettled, this, [this](TrayItem::Kind kind) {
        // std::exchange marks the tray known and returns the old value, so only the first answer
        // goes on. For example, a first answer of Kind::none with the gate admitting opens the
        // window; a later none after a panel restart is ignored.
        if (std::exchange(m_trayKnown, true) || kind != TrayItem::Kind::none) {
            return;
        }
        if (m_inputs.accountAdmitted()) {
            showWithoutTray();
        } else {
            // Remembered so that accountAdmitted can open the window once the gate lets the person
            // in.
            m_heldBack = true;
        }
    });
    // The handlers are connected before showing, so an answer given while the item shows still
    // reaches them.
    m_tray->show();
    connect(&AppEvents::shared(), &AppEvents::blockingStatusChanged, this, &MenuBarController::updateStatusIcon);
    m_iconTimer = m_scheduler.startTimer(iconRefreshInterval, true, [this] { updateStatusIcon(); });
    m_countdownTimer = m_scheduler.startTimer(titleInterval, true, [this] { updateMenuBarTitle(); });
    // Draws the title now instead of waiting a full titleInterval for the first tick.
    updateMenuBarTitle();
}

void MenuBarController::followBlocking(BlockingService& blocking, HelperInstaller& installer)
{
    connect(&blocking, &BlockingService::isBlockingChanged, this, &MenuBarController::updateStatusIcon);
    connect(&installer, &HelperInstaller::isHelperInstalledChanged, this, &MenuBarController::updateStatusIcon);
}

void MenuBarController::updateStatusIcon()
{
    // helperInstalled may be left empty; it is checked before it is called, and empty counts as no
    // daemon.
    const bool daemonEnforces = m_inputs.helperInstalled && m_inputs.helperInstalled();
    // With no daemon, sync on and focus on, browserFocus is true and the icon is active even while
    // isBlocking is false. With a daemon, the browser's focus is ignored.
    const bool browserFocus = !daemonEnforces && m_inputs.browserSyncEnabled() && m_inputs.browserFocusEnabled();
    m_active = m_inputs.isBlocking() || browserFocus;
    // Keeps the title and guide from the last countdown update.
    m_tray->setState(m_active, m_title.title(), m_title.guide());
    Q_EMIT statusIconUpdated(m_active);
}

void MenuBarController::updateMenuBarTitle()
{
    m_title.update(m_inputs.remainingTime());
    // Uses m_active from the last icon update rather than asking the inputs again.
    m_tray->setState(m_active, m_title.title(), m_title.guide());
}

bool MenuBarController::hasTray() const
{
    return m_tray->kind() != TrayItem::Kind::none;
}

bool MenuBarController::showWithoutTray()
{
    if (hasTray()) {
        return false;
    }
    // Cleared so that a later accountAdmitted does not open the window a second time.
    m_heldBack = false;
    // Only the first showing carries the note; later ones pass an empty note, which hides the
    // banner.
    if (!std::exchange(m_noteShown, true)) {
        qCInfo(lcMenuBar) << "no StatusNotifierWatcher on the session bus and no XEmbed tray: "
                             "the menu opens in a window";
        m_popover->showAsWindow(noTrayNote);
    } else {
        m_popover->showAsWindow();
    }
    return true;
}

void MenuBarController::accountAdmitted()
{
    // Acts only if start-up held the window back, and clears the flag in the same step.
    if (std::exchange(m_heldBack, false)) {
        showWithoutTray();
    }
}

void MenuBarController::togglePopover(QPoint anchor)
{
    // A false answer means the gate has brought up onboarding instead, so the popover stays as it
    // is.
    if (!m_inputs.requireAccount()) {
        return;
    }
    m_popover->toggle(anchor);
}

} // namespace kestravin
