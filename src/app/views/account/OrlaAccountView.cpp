/*
 * Builds the account page as a scroll area over one column: a header, an account card that swaps
 * between a not-linked part and a linked part, two browser switch rows, and an "Apps" limits text.
 * Every widget is filled from the injected Services. Each service signal, button click and
 * appearance change ends in refresh(), which rewrites the widgets from the services' current
 * values, so a switch the service refuses returns to the published state. The anonymous-namespace
 * adapters put the shared desktop shield and assistant service behind the abstract switch and
 * activity interfaces, and forward their signals as `changed`.
 */
#include "OrlaAccountView.h"

#include "AccountWidgets.h"
#include "PersonAvatar.h"
#include "app/platform/DesktopSupport.h"
#include "app/services/account/AccountEnvironment.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/assistant/DesktopAIService.h"
#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/shield/ChromiumConsent.h"
#include "app/services/shield/DesktopBrowserShield.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandScrollBar.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/LinkCodePanel.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/shared/DesktopLimitsText.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Fill and border colours for the two option rows of the browsers section.
struct PageColors {
    QColor option;
    QColor hairline;
};

// Read from the current palette on each call, so applyColors picks up a theme change when it calls
// this again; the border is the palette hairline at 70% opacity.
PageColors pageColors()
{
    const BrandPalette& palette = BrandPalette::current();
    return { palette.paper, withOpacity(palette.hairline, 0.7) };
}

// A small on/off switch in the accent colour; a check box for readers.
class AccountSwitch : public QCheckBox {
public:
    AccountSwitch(const QString& name, QWidget* parent) : QCheckBox(parent)
    {
        // Read as a check box with its state, like the other switches; before
        // anything makes its interface.
        BrandAccessibility::setButtonRole(this, QAccessible::CheckBox);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
    }
    // The fixed 40×22 size matches the track painted below; the minimum equals it, so a layout
    // never squeezes the switch.
    QSize sizeHint() const override { return { 40, 22 }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The whole widget counts as the hit area, so a click anywhere on the track toggles it, not
    // just a default indicator square.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Knob geometry: an 18 px circle at y 2, at x 2 when off or x 20 when on, which leaves 2
        // px on each side of the 40 px track (20 + 18 = 38).
        const QRectF track(0, 0, 40, 22);
        const BrandPalette& palette = BrandPalette::current();
        // Off, the track is the control edge's colour: an off switch still
        // reads as a switch at 3:1 against the page.
        QColor fill = isChecked() ? BrandTokens::accent() : palette.controlEdge;
        // A disabled switch keeps its colours at half opacity, for both the fill and the edge
        // below.
        if (!isEnabled()) {
            fill = withOpacity(fill, 0.5);
        }
        painter.fillPath(BrandShapes::capsule(track), fill);
        QColor edge = isChecked() ? palette.accentEdge : palette.controlEdge;
        if (!isEnabled()) {
            edge = withOpacity(edge, 0.5);
        }
        // The 1 px stroke is inset by half a pixel, so it lies on pixel centres inside the track
        // instead of being clipped at the edge.
        painter.strokePath(BrandShapes::capsule(track.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(edge, 1.0));
        const double x = isChecked() ? 20 : 2;
        painter.setBrush(Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter.drawEllipse(QRectF(x, 2, 18, 18));
        // The focus ring is drawn 1 px outside the track, so it does not cover the edge stroke.
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette.focusRing, 1.5));
            painter.drawPath(BrandShapes::capsule(track.adjusted(-1, -1, 1, 1)));
        }
    }
};

// The running application's browser shield.
class DesktopShieldSwitch final : public BrowserShieldSwitch {
public:
    // Three shield signals and the consent's signal all feed the single `changed` signal, which
    // the page connects to refresh().
    DesktopShieldSwitch(DesktopBrowserShield& shield, ChromiumConsent& consent) : m_shield(shield), m_consent(consent)
    {
        connect(&m_shield, &DesktopBrowserShield::enabledChanged, this, &BrowserShieldSwitch::changed);
        connect(&m_shield, &DesktopBrowserShield::hasPermissionChanged, this, &BrowserShieldSwitch::changed);
        connect(&m_shield, &DesktopBrowserShield::detailChanged, this, &BrowserShieldSwitch::changed);
        connect(&m_consent, &ChromiumConsent::changed, this, &BrowserShieldSwitch::changed);
    }
    bool enabled() const override { return m_shield.enabled(); }
    bool hasPermission() const override { return m_shield.hasPermission(); }
    void setEnabled(bool on) override
    {
        // The shield may keep its old value; emitting in any case makes the page read enabled()
        // again and move the switch back if needed.
        m_shield.setEnabled(on);
        Q_EMIT changed(); // the switch shows what the shield holds
    }
    void requestPermission() override { m_shield.requestPermission(); }
    QString detail() const override { return m_shield.detail(); }
    ChromiumConsent* consent() const override { return &m_consent; }

private:
    DesktopBrowserShield& m_shield;
    ChromiumConsent& m_consent;
};

// The assistant's request service as the page sees it.
class DesktopAssistantActivity final : public AssistantActivity {
public:
    // busyChanged is forwarded as `changed`; the page reads busy() to enable or disable the
    // extension row.
    explicit DesktopAssistantActivity(DesktopAIService& service) : m_service(service)
    {
        QObject::connect(&service, &DesktopAIService::busyChanged, this, &AssistantActivity::changed);
    }
    bool busy() const override { return m_service.busy(); }

private:
    DesktopAIService& m_service;
};

} // namespace

// A function-local static gives one hook for the process, created on first use; the shell assigns
// through the returned reference, and the hook stays empty until then.
std::function<void()>& OrlaAccountView::requireAccountHook()
{
    static std::function<void()> hook;
    return hook;
}

// The two adapters are statics, built on the first call and kept for the rest of the process, so
// every Services returned here points at the same pair; the environment is read again on each
// call.
OrlaAccountView::Services OrlaAccountView::Services::shared()
{
    static DesktopShieldSwitch shield(DesktopBrowserShield::shared(), ChromiumConsent::shared());
    static DesktopAssistantActivity assistant(DesktopAIService::shared());
    const AccountEnvironment environment = AccountEnvironment::current();
    return {
        &DesktopAccountService::shared(),
        &DesktopBrowserBridge::shared(),
        &shield,
        &assistant,
        [] {
            // The hook is looked up when the gate runs, not when shared() ran, so a hook set after
            // the page was built is still used; an empty hook does nothing.
            if (requireAccountHook()) {
                requireAccountHook()();
            }
        },
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
        environment.webBase().toString(),
        environment.isLocal(),
    };
}

// The bridge status is appended directly to the fixed sentence, which ends in a space for it.
QString OrlaAccountView::extensionDetailText(const QString& bridgeStatus)
{
    return u"Com a extensão do Chrome ou do Edge, a Orla abre apenas o link pedido; o resto do YouTube e do X continua "
           u"bloqueado. "_s
        + bridgeStatus;
}

// The same text appears in the warning notice and as the accessible description of the
// accessibility button.
const QString OrlaAccountView::shieldOffWarning = DesktopBrowserShield::permissionOffWarning();

// Only the case with no permission and the shield off gets the accessibility sentence; for example
// (false, true) and (true, false) both return the sentence about browsers without the extension.
QString OrlaAccountView::shieldDetailText(bool hasPermission, bool enabled)
{
    // Switched on without the permission, the shield's own warning line
    // says that it does not work, with the button that mends it.
    if (hasPermission || enabled) {
        return u"Em navegadores sem a extensão, a Orla mostra a tela de bloqueio no lugar do site."_s;
    }
    return u"Precisa da acessibilidade da área de trabalho ligada. Os bloqueios do sistema funcionam mesmo sem ela."_s;
}

// The default page uses the shared services and then installs a live reader of the shell door; a
// page built from given services has no reader until setDoorStatus is called.
OrlaAccountView::OrlaAccountView(QWidget* parent) : OrlaAccountView(Services::shared(), parent)
{
    setDoorStatus([] { return ShellDoor::shared().status(); });
}

// Setting the reader refreshes the limits text at once instead of waiting for the next show.
void OrlaAccountView::setDoorStatus(std::function<ShellDoor::Status()> status)
{
    m_doorStatus = std::move(status);
    refreshDesktopLimits();
}

OrlaAccountView::OrlaAccountView(Services services, QWidget* parent)
    : QScrollArea(parent), m_services(std::move(services))
{
    setAccessibleName(u"Conta"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BrandScrollBarStyle::apply(this);
    // The column's widget becomes the scroll area's content only at setWidget, after every child
    // is built.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(26);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(AccountWidgets::text(u"Sua conta e seus navegadores."_s, 24, QFont::DemiBold, content));
    QLabel* lead
        = AccountWidgets::text(u"Uma conta mantém sites e horários iguais neste computador, no iPhone e na extensão."_s,
            13, QFont::Normal, content);
    // Labels added to m_muted get the muted ink in applyColors, on each appearance change.
    m_muted << lead;
    header->addWidget(lead);
    column->addLayout(header);

    // The account card.
    m_card = new RoundedPanel(16, content);
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(18, 18, 18, 18);
    card->setSpacing(14);

    m_notLinked = new QWidget(m_card);
    auto* notLinked = new QVBoxLayout(m_notLinked);
    notLinked->setContentsMargins(0, 0, 0, 0);
    notLinked->setSpacing(14);
    notLinked->addWidget(
        AccountWidgets::text(u"Conecte este computador à sua conta."_s, 15, QFont::DemiBold, m_notLinked));
    QLabel* explain = AccountWidgets::text(u"Você confirma no navegador, com a mesma conta da extensão. A sessão fica "
                                           u"guardada no chaveiro do sistema."_s,
        12, QFont::Normal, m_notLinked);
    m_muted << explain;
    notLinked->addWidget(explain);
    // The wait for the browser as the assistant shows it too: the code, the
    // wait under it, then the button, which gives the sign-in up meanwhile.
    auto* linkWait = new LinkCodePanel(m_notLinked);
    m_link = linkWait->button();
    // One button both starts and cancels the link; which of the two happens is decided at click
    // time from connecting().
    connect(m_link, &QAbstractButton::clicked, this, [this] {
        if (m_services.account->connecting()) {
            m_services.account->cancelConnect();
        } else {
            m_services.account->connect();
        }
    });
    m_code = linkWait->codeLabel();
    m_code->setFont(BrandFonts::font(18, QFont::DemiBold, BrandFonts::Design::Monospaced));
    m_waiting = linkWait->waitingLabel();
    m_waiting->setFont(BrandFonts::font(12));
    m_muted << m_waiting;
    m_linkWait = linkWait;
    notLinked->addWidget(linkWait);
    m_linkMessage = AccountWidgets::message(12, QFont::Normal, m_notLinked);
    m_muted << m_linkMessage;
    notLinked->addWidget(m_linkMessage);
    card->addWidget(m_notLinked);

    m_linked = new QWidget(m_card);
    auto* linked = new QVBoxLayout(m_linked);
    linked->setContentsMargins(0, 0, 0, 0);
    linked->setSpacing(14);
    auto* person = new QHBoxLayout;
    person->setSpacing(12);
    // The avatar starts with no person; refresh fills it once a snapshot exists.
    m_avatar = new PersonAvatar({}, 38, m_linked);
    person->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* who = new QVBoxLayout;
    who->setSpacing(3);
    m_name = AccountWidgets::text({}, 14, QFont::DemiBold, m_linked);
    m_email = AccountWidgets::message(12, QFont::Normal, m_linked);
    m_message = AccountWidgets::message(12, QFont::Normal, m_linked);
    m_muted << m_message;
    for (QLabel* label : { m_name, m_email, m_message }) {
        who->addWidget(label);
    }
    person->addLayout(who, 1);
    linked->addLayout(person);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_open = new BrandButton(u"Abrir minha conta"_s, false, m_linked);
    m_sync = new BrandButton(u"Sincronizar agora"_s, false, m_linked);
    // Quieter than the other two: plain muted text.
    m_signOut = new LinkButton(u"Sair da conta"_s, u"Sair da conta"_s, 12, m_linked);
    // Each accessible name is copied from the button text as it stands here.
    for (BrandButton* button : { m_open, m_sync, m_link }) {
        button->setAccessibleName(button->text());
    }
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        const QUrl url(m_services.webURL);
        // The page asks for the passphrase: the account opens it only where
        // its service is proven to listen, as for its own requests.
        if (url.isValid() && !url.isRelative() && m_services.openUrl) {
            if (m_services.account) {
                m_services.account->openAccountPage(url, m_services.openUrl);
            } else {
                m_services.openUrl(url);
            }
        }
    });
    connect(m_sync, &QAbstractButton::clicked, this, [this] { m_services.account->syncNow(); });
    connect(m_signOut, &QAbstractButton::clicked, this, [this] {
        // The gate looks for a session, so it is asked once the sign-out is done.
        m_services.account->disconnect([requireAccount = m_services.requireAccount] {
            if (requireAccount) {
                requireAccount();
            }
        });
    });
    actions->addWidget(m_open);
    actions->addWidget(m_sync);
    actions->addStretch();
    actions->addWidget(m_signOut);
    linked->addLayout(actions);
    card->addWidget(m_linked);
    column->addWidget(m_card);

    // Browsers.
    auto* browsers = new QVBoxLayout;
    browsers->setSpacing(10);
    browsers->addWidget(AccountWidgets::text(u"Navegadores"_s, 13, QFont::DemiBold, content));
    // option() returns the row and writes the new detail label and switch into the referenced
    // members.
    m_extensionRow = option(u"Liberar só um vídeo ou tweet"_s, m_extensionDetail, m_extension);
    browsers->addWidget(m_extensionRow);
    QVBoxLayout* shieldTexts = nullptr;
    // The out-parameter hands back the row's text column, so the warning, the accessibility button
    // and the consent widgets stack under the shield's sentence.
    browsers->addWidget(option(u"Tela da Orla nos navegadores"_s, m_shieldDetail, m_shield, &shieldTexts));
    // On while it cannot work: said in its own line, with the fix.
    m_shieldWarning = new TechnicalNotice(content);
    m_shieldWarning->setObjectName(u"shieldWarning"_s);
    m_shieldWarning->setNotice(shieldOffWarning, QString(), TechnicalNotice::Detail::Path);
    m_shieldTexts = shieldTexts;
    // The spacer starts at zero height; refresh gives it 6 px while the warning shows.
    m_warningGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    shieldTexts->addSpacerItem(m_warningGap);
    shieldTexts->addWidget(m_shieldWarning);
    m_shieldFix = new BrandButton(u"Ligar a acessibilidade"_s, false, content);
    m_shieldFix->setAccessibleName(m_shieldFix->text());
    m_shieldFix->setAccessibleDescription(shieldOffWarning);
    shieldTexts->addWidget(m_shieldFix, 0, Qt::AlignLeft);
    connect(m_shieldFix, &QAbstractButton::clicked, this, [this] {
        m_services.shield->requestPermission();
        refresh();
    });
    // The consent to read a browser built on Chromium, under the shield's
    // sentence.
    m_consentLine = AccountWidgets::text({}, 12, QFont::Normal, content);
    m_muted << m_consentLine;
    shieldTexts->addWidget(m_consentLine);
    // Clicking flips m_costShown; refresh then sets the link's label, open state and the cost
    // text's visibility.
    m_consentCostToggle = new DisclosureLink(u"Ver o custo medido"_s, 12, content);
    shieldTexts->addWidget(m_consentCostToggle, 0, Qt::AlignLeft);
    m_consentCost = AccountWidgets::text(ChromiumConsent::costDetail, 11, QFont::Normal, content);
    m_muted << m_consentCost;
    // The cost text starts hidden, in step with m_costShown starting false.
    m_consentCost->hide();
    shieldTexts->addWidget(m_consentCost);
    connect(m_consentCostToggle, &QAbstractButton::clicked, this, [this] {
        m_costShown = !m_costShown;
        refresh();
    });
    m_consentGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    shieldTexts->addSpacerItem(m_consentGap);
    m_consentButton = new BrandButton(QString(), false, content);
    m_consentButton->setObjectName(u"chromiumConsent"_s);
    m_consentButton->setWordWrap(true);
    shieldTexts->addWidget(m_consentButton, 0, Qt::AlignLeft);
    // The button acts on the offer current at the click: give or stop; any other offer only
    // refreshes.
    connect(m_consentButton, &QAbstractButton::clicked, this, [this] {
        ChromiumConsent* consent = m_services.shield->consent();
        if (!consent) {
            return;
        }
        if (consent->offer() == ChromiumConsent::Offer::give) {
            consent->give();
        } else if (consent->offer() == ChromiumConsent::Offer::stop) {
            consent->stop();
        }
        refresh();
    });
    column->addLayout(browsers);

    // Apps: what the desktop keeps the blocker and the goal apps' time from
    // doing, where something is missing.
    // The door into the shell is read again each time the page is shown,
    // as the permission page reads it: it may have been opened since.
    m_desktopTitle = AccountWidgets::text(u"Apps"_s, 13, QFont::DemiBold, content);
    column->addWidget(m_desktopTitle);
    m_desktopLimits = AccountWidgets::text({}, 12, QFont::Normal, content);
    m_desktopLimits->setWordWrap(true);
    m_desktopLimits->setAccessibleDescription(u"Limites da área de trabalho"_s);
    m_muted << m_desktopLimits;
    column->addWidget(m_desktopLimits);
    // The first reading of the limits, after both labels exist; showEvent and setDoorStatus read
    // them again.
    refreshDesktopLimits();
    // clicked(bool) carries the switch's new state; after the bridge is set, refresh reads its
    // value back, so a refused change springs back.
    connect(m_extension, &QAbstractButton::clicked, this, [this](bool on) {
        m_services.bridge->setEnabled(on);
        refresh();
    });
    connect(m_shield, &QAbstractButton::clicked, this, [this](bool on) {
        m_services.shield->setEnabled(on);
        refresh();
    });

    m_localNote = AccountWidgets::text(u"Ambiente local · conta separada da produção"_s, 11, QFont::Normal, content);
    m_muted << m_localNote;
    // The note is shown only when the environment is local, and is never changed after
    // construction.
    m_localNote->setVisible(m_services.local);
    column->addWidget(m_localNote);
    column->addStretch();
    setWidget(content);

    connect(m_services.account, &DesktopAccountService::snapshotChanged, this, &OrlaAccountView::refresh);
    connect(m_services.account, &DesktopAccountService::stateChanged, this, &OrlaAccountView::refresh);
    connect(m_services.bridge, &DesktopBrowserBridge::enabledChanged, this, &OrlaAccountView::refresh);
    connect(m_services.bridge, &DesktopBrowserBridge::statusChanged, this, &OrlaAccountView::refresh);
    connect(m_services.shield, &BrowserShieldSwitch::changed, this, &OrlaAccountView::refresh);
    connect(m_services.assistant, &AssistantActivity::changed, this, &OrlaAccountView::refresh);
    // An appearance change re-colours the page; applyColors ends in refresh itself.
    connect(&Appearance::shared(), &Appearance::changed, this, &OrlaAccountView::applyColors);
    applyColors();
    refresh();
}

// Each row is created without a parent and reparented into the row when the caller adds it to a
// layout; m_options keeps it for recolouring.
QWidget* OrlaAccountView::option(const QString& title, QLabel*& detail, QCheckBox*& toggle, QVBoxLayout** textsOut)
{
    auto* row = new RoundedPanel(14);
    m_options << row;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(AccountWidgets::text(title, 13, QFont::Medium, row));
    detail = AccountWidgets::text({}, 12, QFont::Normal, row);
    m_muted << detail;
    texts->addWidget(detail);
    if (textsOut) {
        *textsOut = texts;
    }
    layout->addLayout(texts, 1);
    // The switch takes the row title as its accessible name, so readers announce it with its
    // state.
    toggle = new AccountSwitch(title, row);
    layout->addWidget(toggle, 0, Qt::AlignTop);
    return row;
}

// A snapshot wins over a running connect: linked when a snapshot exists, otherwise linking or not
// linked by connecting().
OrlaAccountView::Card OrlaAccountView::card() const
{
    if (m_services.account->snapshot()) {
        return Card::linked;
    }
    return m_services.account->connecting() ? Card::linking : Card::notLinked;
}

void OrlaAccountView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    refreshDesktopLimits();
}

void OrlaAccountView::refreshDesktopLimits()
{
    // Without a door reader the door is passed on as nullopt, so only the desktop support is
    // considered.
    const std::optional<ShellDoor::Status> door = m_doorStatus ? std::optional(m_doorStatus()) : std::nullopt;
    const QString limits = DesktopLimitsText::of(DesktopSupport::current(), door);
    m_desktopLimits->setText(limits);
    // Title and text are shown or hidden together; an empty text hides the whole "Apps" section.
    m_desktopTitle->setVisible(!limits.isEmpty());
    m_desktopLimits->setVisible(!limits.isEmpty());
}

void OrlaAccountView::refresh()
{
    DesktopAccountService& account = *m_services.account;
    const Card shown = card();
    // Linking also shows the not-linked part; the link panel's state below tells the two apart.
    m_notLinked->setVisible(shown != Card::linked);
    m_linked->setVisible(shown == Card::linked);

    m_linkWait->setState(account.connecting(), account.code());

    // Without a snapshot the linked part keeps its last name, email and avatar, hidden.
    if (const auto& snapshot = account.snapshot()) {
        const auto& user = snapshot->user;
        const bool named = user.name.has_value();
        m_name->setVisible(named);
        m_name->setText(user.name.value_or(QString()));
        m_email->setText(user.email);
        // With no name the email takes its place: 14 pt semibold in full ink; with a name it is 12
        // pt in muted ink.
        m_email->setFont(named ? BrandFonts::font(12) : BrandFonts::font(14, QFont::DemiBold));
        AccountWidgets::setInk(m_email, named ? BrandPalette::current().mutedInk : BrandPalette::current().ink);
        m_avatar->setPerson(WelcomePerson { user.name, user.email, user.image });
    }
    m_message->setText(account.message());
    // The linked card's status line is hidden until linked; a link that fails
    // says why here.
    m_linkMessage->setText(shown == Card::linked ? QString() : account.message());
    // An empty message is hidden so it adds no gap under the link panel.
    m_linkMessage->setVisible(!m_linkMessage->text().isEmpty());

    {
        // The blockers keep setChecked from emitting the switches' signals while they are brought
        // in line with the services.
        const QSignalBlocker blockExtension(m_extension);
        const QSignalBlocker blockShield(m_shield);
        m_extension->setChecked(m_services.bridge->enabled());
        m_shield->setChecked(m_services.shield->enabled());
    }
    m_extensionDetail->setText(extensionDetailText(m_services.bridge->status()));
    // The shield's reason is added after a space only when it is non-empty, e.g. the base sentence
    // plus " " plus the reason.
    const QString unreadable = m_services.shield->detail();
    m_shieldDetail->setText(shieldDetailText(m_services.shield->hasPermission(), m_services.shield->enabled())
        + (unreadable.isEmpty() ? QString() : u" "_s + unreadable));
    // On but without permission is the only case that shows the warning and its button.
    const bool cannotWork = m_services.shield->enabled() && !m_services.shield->hasPermission();
    m_shieldWarning->setVisible(cannotWork);
    m_shieldFix->setVisible(cannotWork);
    // Switched off, the shield reads nothing: there is nothing to consent to.
    const ChromiumConsent* consent = m_services.shield->enabled() ? m_services.shield->consent() : nullptr;
    const QString consentLine = consent ? consent->line() : QString();
    const QString consentButton = consent ? consent->buttonText() : QString();
    m_consentLine->setText(consentLine);
    m_consentLine->setVisible(!consentLine.isEmpty());
    m_consentButton->setText(consentButton);
    m_consentButton->setAccessibleName(consentButton);
    m_consentButton->setAccessibleDescription(consentLine);
    m_consentButton->setVisible(!consentButton.isEmpty());
    // The figures belong to the offer: once given, the cost is taken.
    const bool offered = consent && consent->offer() == ChromiumConsent::Offer::give;
    const QString costLabel = m_costShown ? u"Esconder o custo medido"_s : u"Ver o custo medido"_s;
    m_consentCostToggle->setText(costLabel);
    m_consentCostToggle->setAccessibleName(costLabel);
    m_consentCostToggle->setOpen(m_costShown);
    m_consentCostToggle->setVisible(offered);
    m_consentCost->setVisible(offered && m_costShown);
    // Each gap is 6 px while the item under it shows and 0 otherwise; for example, shield on
    // without permission and a consent button text give 6 and 6.
    const int warningGap = cannotWork ? 6 : 0;
    const int consentGap = consentButton.isEmpty() ? 0 : 6;
    // The spacers are resized only when a height differs; changeSize alone does not relayout, so
    // the column is invalidated and its widget's geometry updated.
    if (m_warningGap->sizeHint().height() != warningGap || m_consentGap->sizeHint().height() != consentGap) {
        m_warningGap->changeSize(0, warningGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_consentGap->changeSize(0, consentGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // As a shown or hidden widget does: the row's height changes.
        m_shieldTexts->invalidate();
        m_shieldTexts->parentWidget()->updateGeometry();
    }
    // The extension row is disabled while an assistant request runs, and enabled again on the next
    // change.
    m_extensionRow->setEnabled(!m_services.assistant->busy());
}

void OrlaAccountView::applyColors()
{
    const BrandPalette& palette = BrandPalette::current();
    for (QLabel* label : m_muted) {
        AccountWidgets::setInk(label, palette.mutedInk);
    }
    // The account card takes the sunk colours of the current colour scheme.
    m_card->setColors(BrandTokens::sunk(Appearance::shared().colorScheme()));
    m_signOut->setTextColor(palette.mutedInk);
    for (RoundedPanel* row : m_options) {
        row->setColors(pageColors().option, pageColors().hairline);
    }
    // The viewport paints no background of its own, so the page background shows through.
    viewport()->setAutoFillBackground(false);
    // refresh dereferences the account service, so it runs only when one is set.
    if (m_services.account) {
        refresh();
    }
}

} // namespace kestravin
