/*
 * Builds the tray popover's column of section widgets once, then redraws it from the services
 * whenever one of them publishes a change, when the appearance changes, when the popover is shown,
 * and after most user actions. The sections emit signals, and the view turns them into calls on
 * the ports in m_services or into local question state (m_confirmingFolga, m_confirmingQuit,
 * m_hoursRefusal, m_folgaError). refresh() builds one MenuBarModel from modelInputs() at the
 * clock's now, hands each section its part, and then starts or stops the one-second countdown
 * timer. Actions that only call a service, such as starting a focus or installing the helper,
 * leave the redraw to that service's changed signal.
 */
#include "MenuBarPopoverView.h"

#include "FocusStartSection.h"
#include "FolgaRow.h"
#include "MenuAccountPort.h"
#include "MenuBarPalette.h"
#include "MenuBlockingPort.h"
#include "MenuShieldPort.h"
#include "PopoverSections.h"
#include "UpdatePhaseSource.h"

#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotionIcon.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/SettledLayout.h"
#include "app/views/brand/TechnicalNotice.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {

QString MenuBarPopoverView::focusUnavailableText(bool fixShownBelow)
{
    // Joins a fixed first sentence with one of two pointers. True means the hours refusal notice
    // is on screen below the start section. False sends the user to the settings page instead.
    return u"Não dá para começar um foco enquanto o arquivo de ajustes não puder ser lido. "_s
        + (fixShownBelow ? u"Veja abaixo como resolver."_s : u"Veja como resolver em “Sites, apps e horários”."_s);
}

// The order matters. build() creates every section that connectServices(), applyColors() and
// refresh() dereference, and refresh() then fills those sections with the current state.
MenuBarPopoverView::MenuBarPopoverView(MenuBarServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(u"menuBarPopover"_s);
    setAccessibleName(u"Kestravin"_s);
    // A click on the empty column takes the keyboard focus, which ends the
    // editing of the minutes field.
    setFocusPolicy(Qt::ClickFocus);
    // With a fixed width, sizeHint() can compute the height that the wrapped texts need at exactly
    // columnWidth.
    setFixedWidth(columnWidth);
    setAutoFillBackground(true);
    build();
    connectServices();
    applyColors();
    refresh();
}

// The useFolga reply holds only a weak_ptr to this flag. The flag expires when the member is
// destroyed along with the view, so a late reply returns without touching the view.
MenuBarPopoverView::~MenuBarPopoverView()
{
    *m_alive = false;
}

void MenuBarPopoverView::build()
{
    // Margins of 22 around the column and 18 between consecutive sections.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);

    // 1. Header row.
    m_header = new PopoverHeader(this);
    layout->addWidget(m_header);
    connect(m_header, &PopoverHeader::settingsRequested, this, &MenuBarPopoverView::openSettings);

    // 2. Update notice.
    m_updateNotice = new UpdateNotice(this);
    layout->addWidget(m_updateNotice);
    // refresh() right after installNow() re-reads the updater's phase at once rather than waiting
    // for phaseChanged.
    connect(m_updateNotice, &UpdateNotice::restartRequested, this, [this] {
        m_services.updater->installNow();
        refresh();
    });

    // 3. Status header.
    m_status = new StatusHeader(this);
    layout->addWidget(m_status);
    connect(m_status, &StatusHeader::editRequested, this, &MenuBarPopoverView::openSettings);
    connect(m_status, &StatusHeader::installRequested, this, &MenuBarPopoverView::installHelper);

    // 4. Focus area.
    m_focusArea = new FocusArea(m_focusStart, this);
    layout->addWidget(m_focusArea);
    FocusStartSection* start = m_focusArea->startSection();
    // The start section can grow or shrink while it is being edited. updateGeometry() lets the
    // enclosing window pick up the new height.
    connect(start, &FocusStartSection::edited, this, [this] { updateGeometry(); });
    connect(start, &FocusStartSection::startRequested, this, &MenuBarPopoverView::startFocus);
    // The probe runs each time the section asks. It reads the configuration, the clock and the
    // zone at that moment, so the minutes until the next scheduled event are never stale.
    start->setScheduleProbe([this] {
        return FocusStartModel::minutesUntilNext(
            m_services.blocking->configuration(), m_services.clock->now(), m_services.timeZone.current());
    });
    connect(m_focusArea, &FocusArea::assistantRequested, this, [this] {
        // Without an assistant callback nothing happens and the popover stays open. With one, the
        // popover closes after showing the assistant.
        if (m_services.showAssistant) {
            m_services.showAssistant();
            Q_EMIT closeRequested();
        }
    });
    FolgaRow* folga = m_focusArea->folgaRow();
    connect(folga, &FolgaRow::useRequested, this, [this] {
        // A previous failure is cleared so the confirmation does not open under a stale message.
        m_folgaError.reset();
        // One question open at a time: this one takes the quit's place.
        m_confirmingQuit = false;
        m_confirmingFolga = true;
        refresh();
    });
    // The question is cleared before useFolga(), so useFolga()'s refresh shows the row in its
    // pending state, not the question.
    connect(folga, &FolgaRow::confirmed, this, [this] {
        m_confirmingFolga = false;
        useFolga();
    });
    connect(folga, &FolgaRow::cancelled, this, [this] {
        m_confirmingFolga = false;
        refresh();
    });
    // Both pages go through openFolgaPage(), which also closes the popover.
    connect(folga, &FolgaRow::goalsRequested, this, [this] { openFolgaPage(FolgaPage::goals); });
    connect(folga, &FolgaRow::statementRequested, this, [this] { openFolgaPage(FolgaPage::statement); });

    // 5. Divider.
    m_divider = new QWidget(this);
    m_divider->setObjectName(u"divider"_s);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    BrandAccessibility::setDecorative(m_divider);
    layout->addWidget(m_divider);

    // 6. Schedule info.
    m_schedule = new ScheduleInfo(this);
    layout->addWidget(m_schedule);
    connect(m_schedule, &ScheduleInfo::automaticHoursToggled, this, &MenuBarPopoverView::setAutomaticHours);

    // 7. Shield permission: switched on while the desktop's accessibility
    // is off, the shield cannot work; the popover says so as the Conta page
    // does, with the same fix.
    m_shieldWarning = new TechnicalNotice(this);
    m_shieldWarning->setObjectName(u"shieldWarning"_s);
    m_shieldWarning->setNotice(DesktopBrowserShield::permissionOffWarning(), QString(), TechnicalNotice::Detail::Path);
    layout->addWidget(m_shieldWarning);
    m_shieldButton = new BrandButton(u"Ligar a acessibilidade"_s, false, this);
    m_shieldButton->setObjectName(u"shieldPermission"_s);
    m_shieldButton->setSymbol(u"hand.raised"_s, BrandIconMotion::None, BrandButton::IconPosition::Leading);
    m_shieldButton->setAccessibleName(m_shieldButton->text());
    m_shieldButton->setAccessibleDescription(DesktopBrowserShield::permissionOffWarning());
    layout->addWidget(m_shieldButton, 0, Qt::AlignLeft);
    connect(m_shieldButton, &QAbstractButton::clicked, this, [this] { m_services.shield->requestPermission(); });

    // 7b. The consent to read a browser built on Chromium that the shield
    // reads by its titles alone, with what it costs; once given, while that
    // browser stays open from before, the sentence that it must be restarted.
    m_consentButton = new BrandButton(QString(), false, this);
    m_consentButton->setObjectName(u"chromiumConsent"_s);
    m_consentButton->setWordWrap(true);
    layout->addWidget(m_consentButton);
    connect(m_consentButton, &QAbstractButton::clicked, this, [this] {
        if (ChromiumConsent* consent = m_services.shield->consent()) {
            consent->give();
        }
    });
    m_consentLine = plainLabel(QString(), this);
    m_consentLine->setObjectName(u"chromiumConsentLine"_s);
    m_consentLine->setWordWrap(true);
    m_consentLine->setFont(BrandFonts::font(11));
    m_consentLine->setProperty("muted", true);
    layout->addWidget(m_consentLine);

    // 8. Bottom actions.
    m_bottom = new BottomActions(this);
    layout->addWidget(m_bottom);
    connect(m_bottom, &BottomActions::settingsRequested, this, &MenuBarPopoverView::openSettings);
    connect(m_bottom, &BottomActions::quitRequested, this, [this] {
        // The model decides whether quitting needs a question. When quitOpensApps() is false, the
        // app quits at once. When it is true, any open folga question is dropped so that only one
        // question is shown.
        if (model().quitOpensApps()) {
            m_confirmingFolga = false;
            m_confirmingQuit = true;
            refresh();
            return;
        }
        quit();
    });
    connect(m_bottom, &BottomActions::quitConfirmed, this, &MenuBarPopoverView::quit);
    connect(m_bottom, &BottomActions::stayChosen, this, [this] {
        m_confirmingQuit = false;
        refresh();
    });
}

void MenuBarPopoverView::connectServices()
{
    // One redraw lambda serves the four service signals. An appearance change also reapplies
    // colors first, because refresh() sets no palettes.
    const auto redraw = [this] { refresh(); };
    connect(m_services.blocking, &MenuBlockingPort::changed, this, redraw);
    connect(m_services.account, &MenuAccountPort::changed, this, redraw);
    connect(m_services.updater, &UpdatePhaseSource::phaseChanged, this, redraw);
    connect(m_services.shield, &MenuShieldPort::changed, this, redraw);
    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        applyColors();
        refresh();
    });
}

MenuBarModel::Inputs MenuBarPopoverView::inputs() const
{
    return m_services.modelInputs();
}

MenuBarModel MenuBarPopoverView::model() const
{
    return MenuBarModel(inputs(), m_services.clock->now(), m_services.timeZone.current());
}

QWidget* MenuBarPopoverView::section(const QString& name) const
{
    // Searches all descendants recursively and returns the first widget with that object name, or
    // nullptr. The names are those set in build(), such as "shieldWarning" or "chromiumConsent".
    return findChild<QWidget*>(name);
}

FocusStartSection* MenuBarPopoverView::focusStartSection() const
{
    return m_focusArea->startSection();
}

FolgaRow* MenuBarPopoverView::folgaRow() const
{
    return m_focusArea->folgaRow();
}

void MenuBarPopoverView::refresh()
{
    const QDateTime now = m_services.clock->now();
    // A single model serves the whole redraw, so every section sees the same inputs and the same
    // now.
    const MenuBarModel header(inputs(), now, m_services.timeZone.current());
    const auto& in = header.inputs();

    m_updateNotice->refresh(m_services.updater->phase(), m_services.updater->readyVersion());
    m_status->refresh(header, in.helperInstalling);
    updateCountdown();

    const bool active = header.isActive();
    const bool folgaInUse = header.folgaUntil().has_value();
    // The focus area needs the helper installed. A folga in use hides it unless a focus is active.
    // For example, with the helper installed, no active focus and folgaUntil set, the area is
    // hidden; with an active focus it shows the running actions.
    m_focusArea->setVisible(in.helperInstalled && (active || !folgaInUse));
    // The start form is wanted only when no focus is active and no folga is in use.
    m_focusArea->showRunning(active, !active && !folgaInUse);
    const std::optional<QString> focusError = m_services.account->focusError();
    // A start section hidden inside the area keeps its previous content until a refresh finds it
    // visible again.
    if (focusStartSection()->isVisibleTo(this)) {
        focusStartSection()->refresh(focusError);
    }
    // Unavailability is applied whether the section is visible or not. The text points below only
    // while m_hoursRefusal holds a refusal that the schedule section shows.
    focusStartSection()->setUnavailable(in.settingsUnreadable
            ? std::optional<QString>(focusUnavailableText(m_hoursRefusal.has_value()))
            : std::nullopt);
    m_focusArea->setActionsError(focusError);
    const auto snapshot = m_services.account->snapshot();
    // Fields are positional. Without a snapshot, focus-enabled is false and the folga is nullopt.
    FolgaRowModel::Inputs row { m_services.account->hasSession(), snapshot.has_value(),
        snapshot && snapshot->focus.enabled, snapshot ? snapshot->folga : std::nullopt, m_usingFolga, m_folgaError,
        header.folgaFocus() };
    folgaRow()->refresh(FolgaRowModel(row, now, m_services.timeZone.current()), m_confirmingFolga);
    m_focusArea->setAssistantShown(static_cast<bool>(m_services.showAssistant));

    m_schedule->refresh(in.configuration, m_hoursRefusal, m_services.blocking->hoursChangeHeldBack());
    // Asked while the focus lasts: once it ends, "Sair" quits at once again.
    m_bottom->setQuitQuestionShown(m_confirmingQuit && header.quitOpensApps(), header.quitDuringFolga());
    // The warning and its button share one condition: the shield is enabled but lacks permission.
    const bool shieldCannotWork = m_services.shield->enabled() && !m_services.shield->hasPermission();
    m_shieldWarning->setVisible(shieldCannotWork);
    m_shieldButton->setVisible(shieldCannotWork);
    // Consent is considered only while the shield is enabled. A null consent hides both the button
    // and the line.
    const ChromiumConsent* consent = m_services.shield->enabled() ? m_services.shield->consent() : nullptr;
    const bool offered = consent && consent->offer() == ChromiumConsent::Offer::give;
    const bool waiting = consent && consent->waitingForRestart();
    m_consentButton->setVisible(offered);
    // The text is emptied when nothing is offered, so the accessible name set from it on the next
    // line is emptied too.
    m_consentButton->setText(offered ? consent->buttonText() : QString());
    m_consentButton->setAccessibleName(m_consentButton->text());
    m_consentButton->setAccessibleDescription(offered ? consent->line() : QString());
    m_consentLine->setVisible(offered || waiting);
    // consent is dereferenced only when offered or waiting is true, and both require a non-null
    // consent.
    m_consentLine->setText(offered || waiting ? consent->line() : QString());
    // The measured figures, for whoever wants them; the settings' Conta page
    // shows them under their own link.
    m_consentLine->setToolTip(offered ? ChromiumConsent::costDetail : QString());

    updateTicking();
    updateGeometry();
    // Only a top-level popover resizes itself. When the view is embedded, the parent layout reads
    // the new sizeHint after updateGeometry().
    if (isWindow()) {
        // The texts set above count with the lines they wrap into.
        settleLayouts(this);
        resize(sizeHint());
    }
}

QSize MenuBarPopoverView::sizeHint() const
{
    // Wrapped lines make the height depend on the fixed width.
    return { columnWidth, layout()->totalHeightForWidth(columnWidth) };
}

void MenuBarPopoverView::updateCountdown()
{
    const QDateTime now = m_services.clock->now();
    // The timer calls this every second without a full refresh, so it builds its own model at a
    // fresh now for the status header's countdown lines.
    m_status->updateCountdown(MenuBarModel(inputs(), now, m_services.timeZone.current()), now);
}

void MenuBarPopoverView::updateTicking()
{
    // Only a shown countdown ticks: a closed popover costs no timer.
    const bool wanted = isVisible() && m_status->showsCountdown();
    // Creating the timer only when none exists, and resetting it only when one does, keeps
    // repeated refreshes from stacking timers.
    if (wanted && !m_tick) {
        // The callback updates only the countdown, not the whole column.
        m_tick = m_services.scheduler->startTimer(1000ms, true, [this] { updateCountdown(); });
    } else if (!wanted && m_tick) {
        m_tick.reset();
    }
}

void MenuBarPopoverView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Service changes already redraw the view while it is hidden. This refresh matters because
    // isVisible() is now true, so updateTicking() can start the timer.
    refresh();
}

void MenuBarPopoverView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The timer stops immediately; refresh() would also stop it, but runs only when a question or
    // refusal was open.
    m_tick.reset();
    // The folga question belongs to the popover it was asked in: closing
    // the popover answers it as "Continuar no foco", and so the question
    // before quitting. So does the refusal of the switch: it answered a
    // press made there.
    if (m_confirmingFolga || m_confirmingQuit || m_hoursRefusal) {
        m_confirmingFolga = false;
        m_confirmingQuit = false;
        m_hoursRefusal.reset();
        refresh();
    }
}

void MenuBarPopoverView::quit()
{
    // The callback may be empty, for example in tests. If the call returns, the open question is
    // cleared.
    if (m_services.quit) {
        m_services.quit();
    }
    if (m_confirmingQuit) {
        m_confirmingQuit = false;
        refresh();
    }
}

void MenuBarPopoverView::mousePressEvent(QMouseEvent* event)
{
    // Taking focus on a click in the empty column commits the minutes being typed before Qt
    // handles the press.
    setFocus(Qt::MouseFocusReason);
    focusStartSection()->commitTyping();
    QWidget::mousePressEvent(event);
}

void MenuBarPopoverView::startFocus(int minutes)
{
    // The route depends only on whether an account session exists and whether browser sync is on.
    // No refresh happens here; the service that starts the focus publishes the change.
    switch (FocusStartModel::route(m_services.account->hasSession(), m_services.blocking->browserSyncEnabled())) {
    case FocusRoute::account:
        m_services.account->startFocusFromMenu(minutes);
        break;
    case FocusRoute::browser:
        // The bridge refuses what it cannot start; the section stays as it was.
        m_services.blocking->beginBrowserFocus(minutes);
        break;
    case FocusRoute::scheduleManager:
        m_services.blocking->blockForDuration(minutes);
        break;
    }
}

void MenuBarPopoverView::useFolga()
{
    // The pending state is drawn before the request goes out, so the row shows it while waiting.
    m_usingFolga = true;
    refresh();
    // The reply lambda captures a raw this. The weak_ptr check guards every use of it.
    m_services.account->useFolga([this, alive = std::weak_ptr<bool>(m_alive)](std::optional<QString> error) {
        if (alive.expired()) {
            return;
        }
        m_usingFolga = false;
        // The error is nullopt on success, which also clears any earlier failure.
        m_folgaError = std::move(error);
        refresh();
    });
}

void MenuBarPopoverView::installHelper()
{
    // No local state changes here; the installer's signals reach this view through the blocking
    // port's changed signal.
    m_services.blocking->installHelper();
}

void MenuBarPopoverView::setAutomaticHours(bool on)
{
    // A refused switch goes back to the value in force, with the reason
    // under it; nothing was edited, so the account hears of nothing.
    m_hoursRefusal = m_services.blocking->setAutomaticHours(on);
    if (!m_hoursRefusal) {
        // The account is told of a local edit only when the switch was accepted.
        m_services.account->localEditChanged();
    }
    refresh();
}

void MenuBarPopoverView::openSettings()
{
    if (m_services.openSettings) {
        m_services.openSettings();
    }
    // closeRequested is emitted even when no settings callback is wired.
    Q_EMIT closeRequested();
}

void MenuBarPopoverView::openFolgaPage(FolgaPage page)
{
    if (m_services.openFolgaPage) {
        m_services.openFolgaPage(page);
    }
    Q_EMIT closeRequested();
}

void MenuBarPopoverView::applyColors()
{
    const auto palette = MenuBarPalette::current();
    // The view's current palette is copied so that roles not set here keep their values.
    QPalette colors = this->palette();
    colors.setColor(QPalette::Window, palette.background);
    colors.setColor(QPalette::WindowText, palette.ink);
    colors.setColor(QPalette::ButtonText, palette.ink);
    colors.setColor(QPalette::Text, palette.ink);
    setPalette(colors);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, palette.divider);
    m_divider->setPalette(line);
    m_status->applyColors();
    // Secondary texts carry the "muted" property wherever they sit in the column.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property("muted").toBool()) {
            QPalette mutedColors = child->palette();
            mutedColors.setColor(QPalette::WindowText, palette.muted);
            mutedColors.setColor(QPalette::ButtonText, palette.muted);
            child->setPalette(mutedColors);
        }
    }
}

} // namespace kestravin
