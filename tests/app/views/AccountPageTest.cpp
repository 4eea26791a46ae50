#include "AccountApiDouble.h"
#include "BridgeRig.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "ServiceRig.h"
#include "ViewsTestSupport.h"

#include "app/models/DesktopAccessError.h"
#include "app/models/TimeCopy.h"
#include "app/platform/DesktopSupport.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/account/MissionTracker.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/services/shield/ChromiumConsent.h"
#include "app/views/account/AccountWidgets.h"
#include "app/views/account/FolgasView.h"
#include "app/views/account/MissionsEditor.h"
#include "app/views/account/MissionsView.h"
#include "app/views/account/OrlaAccountView.h"
#include "app/views/account/PersonAvatar.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include "FakeOnboardingServices.h"

#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace kestravin::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class FakeShield final : public BrowserShieldSwitch {
public:
    bool on = false;
    bool permission = false;
    bool refuse = false;
    // What switching the desktop's accessibility on gives.
    bool grant = true;
    int permissionRequests = 0;
    QString unreadable;
    ChromiumConsent* consentService = nullptr;
    bool enabled() const override { return on; }
    bool hasPermission() const override { return permission; }
    QString detail() const override { return unreadable; }
    void requestPermission() override
    {
        ++permissionRequests;
        permission = grant;
        unreadable = grant ? u"Acessibilidade ligada. Feche e abra de novo os navegadores que já estavam abertos."_s
                           : u"Não foi possível ligar a acessibilidade do sistema."_s;
        Q_EMIT changed();
    }
    ChromiumConsent* consent() const override { return consentService; }
    void setEnabled(bool value) override
    {
        if (!refuse) {
            on = value;
        }
        Q_EMIT changed();
    }
};

class FakeAssistant final : public AssistantActivity {
public:
    bool running = false;
    bool busy() const override { return running; }
    void set(bool value)
    {
        running = value;
        Q_EMIT changed();
    }
};

// The account service on the rig's blocking services and the account API
// double, signed out, with the page over it.
struct PageRig {
    // A build without the account's addresses when false.
    bool configured = true;
    ServiceRig rig { options() };
    AccountApiDouble api;
    MemorySessionStore store;
    QSettings defaults { rig.dir.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    // Who the kernel would say listens at the service's address: the test's
    // own user (the double), or another user who took it.
    std::optional<uint> squatter;
    AccountClient client { environment(), store, rig.time, defaults };
    QList<QUrl> opened;
    DeviceLink link { client, rig.time, rig.time, [this](const QUrl& url) { opened << url; },
        [] { return u"install"_s; } };
    DesktopAccountService& account = rig.account;
    BridgeRig bridge { false };
    FakeShield shield;
    FakeAssistant assistant;
    int gateCalls = 0;

    AccountEnvironment environment()
    {
        if (!configured)
            return {};
        AccountEnvironment made(api.apiBase(), api.webBase());
        made.setListenerOwner([this](const QHostAddress&, quint16) -> std::optional<uint> {
            return squatter ? squatter : std::optional<uint>(::geteuid());
        });
        return made;
    }

    static ServiceRig::Options options()
    {
        ServiceRig::Options options;
        options.fakeDaemon = true;
        options.configJson = ServiceRig::configurationWith({ u"local.example"_s }, true).toJsonBytes();
        return options;
    }

    explicit PageRig(bool withAddresses = true) : configured(withAddresses)
    {
        api.nowMs = [this] { return double(rig.time.now().toMSecsSinceEpoch()); };
        api.snapshot.insert(u"user"_s,
            QJsonObject { { u"id"_s, u"u1"_s }, { u"email"_s, u"ana@example.com"_s }, { u"name"_s, u"Ana Souza"_s } });
        account.attach({ &client, &link, [this] { return rig.config.get(); }, [this] { return rig.blocking.get(); },
            [this] { return rig.schedule.get(); }, [this] { return rig.connection.get(); }, &rig.time, &rig.time,
            [] { return u"UTC"_s; } });
        EXPECT_TRUE(rig.waitForInstalledDaemon());
        bridge.supportsBrowserSync = false;
    }

    // Asks for a code on `page`, confirms it in the browser and waits for
    // the next poll to link.
    bool linksThrough(OrlaAccountView& page)
    {
        page.linkButton()->click();
        if (!waitUntil([&] { return page.codeLabel()->isVisible(); }))
            return false;
        api.confirmed = true;
        rig.time.advance(2s);
        return waitUntil([&] { return page.card() == OrlaAccountView::Card::linked; }, 10000);
    }

    OrlaAccountView::Services services()
    {
        return { &account, &bridge.bridge(), &shield, &assistant,
            [this] {
                ++gateCalls;
                OnboardingWindowController::shared().requireAccount();
            },
            [this](const QUrl& url) { opened << url; }, api.webBase().toString(), true };
    }
};

} // namespace

TEST(AccountPageTest, LinksWithTheCodeShowsThePersonAndSignsOutToTheGate)
{
    PageRig p;
    // The gate after the sign-out sees no session.
    static kestravin::test::FakeOnboardingServices gate;
    OnboardingWindowController::shared().setServices(gate);
    OrlaAccountView page(p.services());
    page.show();
    EXPECT_EQ(page.card(), OrlaAccountView::Card::notLinked);
    QStringList texts;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(u"Conecte este computador à sua conta."_s));
    EXPECT_TRUE(texts.contains(u"Você confirma no navegador, com a mesma conta da extensão. A sessão fica guardada no "
                               u"chaveiro do sistema."_s));
    EXPECT_TRUE(page.linkButton()->isEnabled());
    EXPECT_FALSE(page.codeLabel()->isVisible());

    page.linkButton()->click();
    EXPECT_EQ(page.card(), OrlaAccountView::Card::linking);
    // The wait is said in a line of its own; the button gives it up.
    EXPECT_TRUE(page.waitingLabel()->isVisible());
    EXPECT_EQ(page.linkButton()->text(), u"Cancelar"_s);
    EXPECT_TRUE(page.linkButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return page.codeLabel()->isVisible(); }));
    EXPECT_EQ(page.codeLabel()->text(), p.api.linkCode);
    EXPECT_TRUE(page.codeLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Confirmed in the browser: the next poll links, and the first download
    // turns the card into the person's.
    p.api.confirmed = true;
    p.rig.time.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return page.card() == OrlaAccountView::Card::linked; }, 10000));
    EXPECT_EQ(page.nameLabel()->text(), u"Ana Souza"_s);
    EXPECT_EQ(page.emailLabel()->text(), u"ana@example.com"_s);
    ASSERT_TRUE(waitUntil([&] { return !page.messageLabel()->text().isEmpty(); }));
    EXPECT_TRUE(page.messageLabel()->isVisible());

    page.openButton()->click();
    ASSERT_FALSE(p.opened.isEmpty());
    EXPECT_EQ(p.opened.last(), p.api.webBase());
    // Another user took the service's address: the page that asks for the
    // passphrase does not open there, the session stays and the card says
    // who listens.
    const qsizetype opens = p.opened.size();
    p.squatter = 65534;
    page.openButton()->click();
    EXPECT_EQ(p.opened.size(), opens);
    ASSERT_TRUE(waitUntil([&] { return page.messageLabel()->text().contains(u"Quem atende em"_s); }));
    EXPECT_EQ(page.card(), OrlaAccountView::Card::linked);
    p.squatter.reset();

    // "Sincronizar agora" downloads once more.
    const int downloads = p.api.count(u"/api/bootstrap"_s);
    page.syncButton()->click();
    ASSERT_TRUE(waitUntil([&] { return p.api.count(u"/api/bootstrap"_s) == downloads + 1 && !p.account.syncing(); }));

    // Signing out is announced (the consent to read Chromium goes with it).
    int signedOut = 0;
    QObject::connect(&p.account, &DesktopAccountService::signedOut, [&signedOut] { ++signedOut; });
    page.signOutButton()->click();
    ASSERT_TRUE(waitUntil([&] { return p.gateCalls == 1; }));
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(page.card(), OrlaAccountView::Card::notLinked);
    ASSERT_NE(OnboardingWindowController::shared().window(), nullptr);
    EXPECT_TRUE(OnboardingWindowController::shared().window()->isVisible());
    OnboardingWindowController::shared().window()->close();
}

TEST(AccountPageTest, ACancelledWaitDropsTheCodeAndALaterConfirmationDoesNotLink)
{
    PageRig p;
    OrlaAccountView page(p.services());
    page.show();
    page.linkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page.codeLabel()->isVisible(); }));

    page.linkButton()->click();
    EXPECT_EQ(page.card(), OrlaAccountView::Card::notLinked);
    EXPECT_FALSE(page.codeLabel()->isVisible());
    EXPECT_FALSE(page.waitingLabel()->isVisible());
    EXPECT_EQ(page.linkButton()->text(), u"Conectar minha conta"_s);

    // Confirmed in the browser after all: nothing polls for it any more.
    const int polls = p.api.count(u"/api/device/poll"_s);
    p.api.confirmed = true;
    for (int i = 0; i < 3; ++i) {
        p.rig.time.advance(2s);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(waitUntil([&] { return page.card() == OrlaAccountView::Card::linked; }, 500));
    EXPECT_EQ(p.api.count(u"/api/device/poll"_s), polls);
    EXPECT_FALSE(p.account.snapshot().has_value());
}

TEST(AccountPageTest, AFailedLinkSaysWhyOnTheCardThatIsShown)
{
    for (const bool configured : { false, true }) {
        SCOPED_TRACE(configured ? "the server refuses" : "no account addresses");
        PageRig p(configured);
        p.api.addFault(u"/api/device/begin"_s, AccountApiDouble::status(500));
        OrlaAccountView page(p.services());
        page.show();
        EXPECT_FALSE(page.linkMessageLabel()->isVisible());
        page.linkButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !p.account.connecting() && !p.account.message().isEmpty(); }));
        EXPECT_EQ(page.card(), OrlaAccountView::Card::notLinked);
        EXPECT_TRUE(page.linkMessageLabel()->isVisible());
        EXPECT_EQ(page.linkMessageLabel()->text(), p.account.message());
        if (!configured) {
            EXPECT_EQ(page.linkMessageLabel()->text(),
                u"Esta versão do Kestravin não traz o endereço do serviço da conta."_s);
        }
    }
}

// The account's failures say what failed, in words of their own: a
// confirmation page outside the account's address, and settings from the
// account that this computer cannot use, with why and what to do. None of
// them speaks the assistant's sentences.
TEST(AccountPageTest, AccountFailuresSayWhatFailedOnTheCard)
{
    {
        PageRig p;
        p.api.linkPagePath = u"/elsewhere/link"_s;
        OrlaAccountView page(p.services());
        page.show();
        page.linkButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !p.account.connecting() && !p.account.message().isEmpty(); }));
        EXPECT_EQ(page.card(), OrlaAccountView::Card::notLinked);
        EXPECT_TRUE(page.linkMessageLabel()->isVisible());
        EXPECT_EQ(page.linkMessageLabel()->text(),
            u"A página de confirmação que o serviço da conta indicou não fica no endereço esperado, e a conexão "
            u"foi recusada."_s);
        EXPECT_TRUE(p.opened.isEmpty());
    }
    const struct {
        QString key;
        QJsonValue value;
        QString because;
    } refusals[] = {
        { u"platforms"_s, QJsonArray { u"kwai"_s }, u"plataforma desconhecida (kwai). Atualize o Kestravin."_s },
        { u"timezone"_s, u"Europe/Atlantida"_s,
            u"fuso horário desconhecido (Europe/Atlantida). Atualize o sistema deste computador."_s },
        { u"schedule"_s,
            QJsonArray {
                QJsonObject { { u"days"_s, QJsonArray { 5 } }, { u"start"_s, u"23:00"_s }, { u"end"_s, u"01:30"_s } } },
            u"a faixa 23h–1h30 passa da meia-noite. Divida essa faixa em duas, uma até 23h59 e outra a partir da 0h, "
            u"nos seus horários no iPhone ou no navegador."_s },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.because.toStdString());
        PageRig p;
        QJsonObject settings = p.api.snapshot.value(u"settings"_s).toObject();
        settings.insert(refusal.key, refusal.value);
        p.api.snapshot.insert(u"settings"_s, settings);
        const Configuration before = p.rig.config->configuration();
        OrlaAccountView page(p.services());
        page.show();
        ASSERT_TRUE(p.linksThrough(page));
        ASSERT_TRUE(waitUntil([&] { return p.api.count(u"/api/bootstrap"_s) > 0 && !p.account.syncing(); }));
        EXPECT_TRUE(page.messageLabel()->isVisible());
        EXPECT_EQ(page.messageLabel()->text(),
            u"Os ajustes da sua conta não puderam ser usados neste computador: "_s + refusal.because);
        // Its times written as every other screen writes them.
        EXPECT_EQ(TimeCopy::strays(page.messageLabel()->text()), QStringList());
        EXPECT_EQ(p.rig.config->configuration(), before) << "this computer's settings stay as they were";
    }
}

// Texts from outside break inside the card, long words (an address, a code)
// too: nothing runs past the card's edge or is cut below.
TEST(AccountPageTest, LongOutsideTextsWrapInsideTheCard)
{
    PageRig p;
    const QString longMessage = u"Falha ao falar com https://contas.kestravin.example/api/device/begin?instalacao="
                                u"8f14e45fceea167a5a36dedd4bea2543e3b0c44298fc1c149afbf4c8996fb924 (erro 503): "
                                u"servico_temporariamente_indisponivel_tente_de_novo_mais_tarde"_s;
    p.api.addFault(u"/api/device/begin"_s,
        AccountApiDouble::status(503, QJsonDocument(QJsonObject { { u"error"_s, longMessage } }).toJson()));
    OrlaAccountView page(p.services());
    page.resize(580, 640); // the settings window's page area
    page.show();
    const auto laidOut = [&](QLabel* label) -> ::testing::AssertionResult {
        const QWidget* card = page.card() == OrlaAccountView::Card::linked ? page.emailLabel()->parentWidget()
                                                                           : page.linkMessageLabel()->parentWidget();
        const QRect inCard(label->mapTo(card->parentWidget(), QPoint()), label->size());
        const QRect cardRect = card->parentWidget()->contentsRect().marginsRemoved(QMargins(18, 18, 18, 18));
        if (!cardRect.contains(inCard)) {
            return ::testing::AssertionFailure()
                << "label " << inCard.x() << "," << inCard.y() << " " << inCard.width() << "x" << inCard.height()
                << " outside the card " << cardRect.width() << "x" << cardRect.height();
        }
        if (label->height() < label->heightForWidth(label->width())) {
            return ::testing::AssertionFailure()
                << "cut: " << label->height() << " < " << label->heightForWidth(label->width());
        }
        if (page.widget()->width() > page.viewport()->width()) {
            return ::testing::AssertionFailure() << "the page is wider than its view";
        }
        return ::testing::AssertionSuccess();
    };
    // Once the layouts have settled.
    const auto insideTheCard = [&](QLabel* label) {
        waitUntil([&] { return bool(laidOut(label)); }, 2000);
        return laidOut(label);
    };

    page.linkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !p.account.connecting() && !p.account.message().isEmpty(); }));
    ASSERT_TRUE(page.linkMessageLabel()->isVisible());
    EXPECT_TRUE(page.linkMessageLabel()->text().contains(u"servico_temporariamente"_s))
        << page.linkMessageLabel()->text().toStdString();
    EXPECT_TRUE(insideTheCard(page.linkMessageLabel()));

    // The linked card with an address longer than the card is wide.
    DesktopAccountSnapshot snapshot;
    snapshot.user.id = u"u1"_s;
    snapshot.user.name = u"Ana"_s;
    snapshot.user.email = u"ana.souza.da.silva.pereira.de.albuquerque.cavalcanti.e.mello@"
                          u"departamento-de-tecnologia.exemplo.com.br"_s;
    p.account.setSnapshot(snapshot);
    ASSERT_EQ(page.card(), OrlaAccountView::Card::linked);
    EXPECT_TRUE(insideTheCard(page.emailLabel()));
    EXPECT_EQ(page.emailLabel()->text(), snapshot.user.email) << "shown as given";
    EXPECT_TRUE(insideTheCard(page.messageLabel()));
}

TEST(AccountPageTest, SwitchesShowWhatTheServicesPublishAndSpringBackWhenRefused)
{
    PageRig p;
    p.shield.on = true;
    OrlaAccountView page(p.services());
    page.show();

    // Both switches read as check boxes with their state, on or off.
    for (QCheckBox* toggle : { page.extensionSwitch(), page.shieldSwitch() }) {
        SCOPED_TRACE(toggle->accessibleName().toStdString());
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(toggle);
        ASSERT_TRUE(a11y);
        EXPECT_EQ(a11y->role(), QAccessible::CheckBox);
        EXPECT_TRUE(a11y->state().checkable);
        EXPECT_EQ(bool(a11y->state().checked), toggle->isChecked());
    }
    EXPECT_NE(page.extensionSwitch()->isChecked(), page.shieldSwitch()->isChecked());
    p.shield.setEnabled(false);

    // A daemon that cannot take browser control refuses the sync.
    page.extensionSwitch()->click();
    EXPECT_FALSE(page.extensionSwitch()->isChecked());
    EXPECT_TRUE(page.extensionDetail()->text().endsWith(u"o resto do YouTube e do X continua bloqueado. "
                                                        u"Atualize o helper do Kestravin para sincronizar."_s));

    // Without the permission the sentence names the desktop's accessibility
    // switch; the switch off, nothing is said not to work.
    EXPECT_EQ(page.shieldDetail()->text(),
        u"Precisa da acessibilidade da área de trabalho ligada. Os bloqueios do sistema funcionam mesmo sem ela."_s);
    EXPECT_FALSE(page.shieldWarning()->isVisible());
    page.shieldSwitch()->click();
    EXPECT_TRUE(page.shieldSwitch()->isChecked());
    p.shield.permission = true;
    p.shield.refuse = true;
    page.shieldSwitch()->click();
    EXPECT_TRUE(page.shieldSwitch()->isChecked());
    EXPECT_EQ(page.shieldDetail()->text(),
        u"Em navegadores sem a extensão, a Orla mostra a tela de bloqueio no lugar do site."_s);

    // An assistant request in flight disables the whole extension row only.
    p.assistant.set(true);
    EXPECT_FALSE(page.extensionSwitch()->isEnabled());
    EXPECT_TRUE(page.shieldSwitch()->isEnabled());
    p.assistant.set(false);
    EXPECT_TRUE(page.extensionSwitch()->isEnabled());

    EXPECT_TRUE(page.localNote()->isVisible());
}

// The shield's switch on while the desktop's accessibility is off: the page
// says in the shield's own line that it does not work, and its button
// switches the accessibility on; a refusal leaves the line with the reason.
TEST(AccountPageTest, TheShieldOnWithoutAccessibilitySaysItDoesNotWorkAndOffersTheFix)
{
    PageRig p;
    p.shield.on = true;
    p.shield.grant = false;
    OrlaAccountView page(p.services());
    page.show();
    ASSERT_TRUE(page.shieldSwitch()->isChecked());
    ASSERT_TRUE(page.shieldWarning()->isVisible());
    EXPECT_EQ(page.shieldWarning()->message(),
        u"Não funciona agora: a acessibilidade da área de trabalho está desligada, e sem ela a Orla não vê o "
        u"endereço da página. Os bloqueios do sistema continuam valendo."_s);
    ASSERT_TRUE(page.shieldFixButton()->isVisible());
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(page.shieldFixButton());
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->text(QAccessible::Name), u"Ligar a acessibilidade"_s);

    // Refused: the line stays, and the reason joins the sentence.
    page.shieldFixButton()->click();
    EXPECT_EQ(p.shield.permissionRequests, 1);
    EXPECT_TRUE(page.shieldWarning()->isVisible());
    EXPECT_TRUE(page.shieldDetail()->text().endsWith(u"Não foi possível ligar a acessibilidade do sistema."_s));

    // Granted: nothing left to warn about; the browsers open before must restart.
    p.shield.grant = true;
    page.shieldFixButton()->click();
    EXPECT_EQ(p.shield.permissionRequests, 2);
    EXPECT_FALSE(page.shieldWarning()->isVisible());
    EXPECT_FALSE(page.shieldFixButton()->isVisible());
    EXPECT_TRUE(page.shieldDetail()->text().endsWith(u"Feche e abra de novo os navegadores que já estavam abertos."_s));

    // Switched off, it promises nothing, so nothing is said not to work.
    p.shield.permission = false;
    page.shieldSwitch()->click();
    EXPECT_FALSE(page.shieldWarning()->isVisible());
}

namespace {

// Sends the pictures' https requests to the loopback server, which speaks
// plain http; the avatar itself only ever asks for https.
class PicturesOnLoopback final : public QNetworkAccessManager {
public:
    explicit PicturesOnLoopback(QUrl base) : m_base(std::move(base)) { }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkRequest local(request);
        QUrl url = request.url();
        url.setScheme(m_base.scheme());
        url.setHost(m_base.host());
        url.setPort(m_base.port());
        local.setUrl(url);
        return QNetworkAccessManager::createRequest(op, local, data);
    }

private:
    QUrl m_base;
};

QByteArray redSquarePng()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(220, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The account's picture (`user.image` from the server) shows over the
// person's initial once it has arrived.
// The "Apps" line follows Kestravin's door into the shell as the permission
// page does: shut at start, it says what is missing; turned on after the
// start, the next showing of the page says nothing is; shut again, it says
// so again.
TEST(AccountPageTest, TheAppsLineFollowsTheShellsDoorTurnedOnAfterTheStart)
{
    const DesktopSupport before = DesktopSupport::current();
    DesktopSupport support;
    support.backend = u"X11"_s;
    support.reach = support.reachWithoutDoor = FrontAppSource::Reach::X11Apps;
    support.hides = support.coversWholeOutput = support.waylandSession = true;
    support.door = ShellDoor::Kind::gnomeExtension;
    DesktopSupport::install(support);

    PageRig p;
    ShellDoor::Status door { ShellDoor::Kind::gnomeExtension, u"GNOME"_s, ShellDoor::State::shut, {} };
    OrlaAccountView page(p.services());
    page.setDoorStatus([&] { return door; });
    page.show();
    QLabel* limits = page.desktopLimitsLabel();
    ASSERT_NE(limits, nullptr);
    EXPECT_TRUE(limits->isVisibleTo(&page));
    EXPECT_TRUE(limits->text().startsWith(u"Sem a extensão do Kestravin ativa no GNOME"_s));

    door.state = ShellDoor::State::open;
    page.hide();
    page.show();
    EXPECT_FALSE(limits->isVisibleTo(&page)) << limits->text().toStdString();

    door.state = ShellDoor::State::openFromNextLogin;
    page.hide();
    page.show();
    EXPECT_TRUE(limits->isVisibleTo(&page));
    EXPECT_TRUE(limits->text().startsWith(u"Sem a extensão do Kestravin ativa no GNOME"_s));
    DesktopSupport::install(before);
}

TEST(AccountPageTest, TheAvatarShowsTheAccountsPictureOverTheInitial)
{
    LoopbackHttpServer pictures;
    ASSERT_TRUE(pictures.isListening());
    pictures.setPage([](const LoopbackHttpServer::Request&) { return redSquarePng(); });
    PicturesOnLoopback network(pictures.baseUrl());
    PersonAvatar::setNetwork(&network);

    PageRig p;
    p.api.snapshot.insert(u"user"_s,
        QJsonObject { { u"id"_s, u"u1"_s }, { u"email"_s, u"ana@example.com"_s }, { u"name"_s, u"Ana Souza"_s },
            { u"image"_s, u"https://pictures.example/ana.png"_s } });
    OrlaAccountView page(p.services());
    page.show();
    ASSERT_TRUE(p.linksThrough(page));

    PersonAvatar* avatar = page.avatar();
    EXPECT_EQ(avatar->size(), QSize(38, 38));
    EXPECT_EQ(avatar->initial(), u"A"_s);
    ASSERT_TRUE(waitUntil([&] { return avatar->hasPicture(); }, 10000));
    ASSERT_FALSE(pictures.requests().empty());
    EXPECT_EQ(pictures.requests().back().path, u"/ana.png"_s);
    const QImage drawn = avatar->grab().toImage();
    const QColor centre = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 80) << "the picture, not the initial on its disc";

    // Without a picture the initial stays.
    DesktopAccountSnapshot snapshot = *p.account.snapshot();
    snapshot.user.image.reset();
    p.account.setSnapshot(snapshot);
    EXPECT_FALSE(avatar->hasPicture());
    PersonAvatar::setNetwork(nullptr);
}

TEST(AccountPageTest, TheEmailLeadsWhenThePersonHasNoName)
{
    PageRig p;
    OrlaAccountView page(p.services());
    page.show();
    DesktopAccountSnapshot snapshot;
    snapshot.user.id = u"u1"_s;
    snapshot.user.email = u"sem.nome@example.com"_s;
    p.account.setSnapshot(snapshot);
    EXPECT_FALSE(page.nameLabel()->isVisible());
    EXPECT_EQ(page.emailLabel()->font().pixelSize(), 14);
    EXPECT_TRUE(page.messageLabel()->isVisible()); // the status line stays, empty
}

TEST(AccountPageTest, GoalsRefusedByTheServerStayAsEditedWithTheReason)
{
    PageRig p;
    p.api.snapshot.insert(u"missions"_s, QJsonArray { AccountMission { u"steps"_s, 6000 }.toJson() });
    p.store.setStored(DesktopAccountSession::fromJson(p.api.issueSession())->toJsonBytes());
    p.account.start();
    ASSERT_TRUE(waitUntil([&] { return p.account.snapshot() && p.account.snapshot()->missions; }, 10000));

    QSettings settings(p.rig.dir.filePath(u"tracker.ini"_s), QSettings::IniFormat);
    MissionTracker tracker({ &p.account, nullptr, &p.rig.time, &p.rig.time, &settings, QTimeZone::utc(), {} });
    InstalledApps installed([] { return QStringList(); }, std::nullopt);
    // The account's own saveMissions, as the application wires it.
    MissionsView view({ &p.account, &tracker, &installed, &p.rig.time, {} }, false);
    view.show();
    ASSERT_EQ(view.editor().missions().size(), 1);

    p.api.addFault(u"/api/missions"_s, AccountApiDouble::status(500));
    view.editor().toggle(MissionKind::focus);
    p.rig.time.advance(600ms);
    ASSERT_TRUE(waitUntil([&] { return !view.editor().saving(); }, 10000));
    EXPECT_EQ(p.api.count(u"/api/missions"_s), 1);
    const QList<AccountMission> edited { { u"focus"_s, 60 }, { u"steps"_s, 6000 } };
    EXPECT_EQ(view.editor().missions(), edited);
    EXPECT_TRUE(view.footnote().startsWith(u"As metas não foram salvas na conta: "_s)) << view.footnote().toStdString();

    // The next change saves the edit and clears the message.
    view.editor().setTarget(MissionKind::focus, 120);
    EXPECT_FALSE(view.footnote().startsWith(u"As metas"_s));
    p.rig.time.advance(600ms);
    ASSERT_TRUE(waitUntil([&] { return !view.editor().saving(); }, 10000));
    EXPECT_EQ(view.editor().missions(), (QList<AccountMission> { { u"focus"_s, 120 }, { u"steps"_s, 6000 } }));
    EXPECT_EQ(p.account.snapshot()->missions, view.editor().missions());
}

// The goals page left for the statement ("Extrato") right after a change:
// the page goes at once, its change still reaches the account, after a save
// of the same page that was still on its way.
TEST(AccountPageTest, AGoalChangedJustBeforeLeavingTheGoalsPageReachesTheAccount)
{
    PageRig p;
    p.store.setStored(DesktopAccountSession::fromJson(p.api.issueSession())->toJsonBytes());
    p.account.start();
    ASSERT_TRUE(waitUntil([&] { return p.account.snapshot().has_value(); }, 10000));
    QSettings settings(p.rig.dir.filePath(u"tracker.ini"_s), QSettings::IniFormat);
    MissionTracker tracker({ &p.account, nullptr, &p.rig.time, &p.rig.time, &settings, QTimeZone::utc(), {} });
    InstalledApps installed([] { return QStringList(); }, std::nullopt);
    FolgasView folgas(
        [&](FolgaPage page, FolgasView*) -> QWidget* {
            if (page == FolgaPage::statement)
                return new QWidget;
            // The account's own saveMissions, as the application wires it.
            return new MissionsView({ &p.account, &tracker, &installed, &p.rig.time, {} }, false);
        },
        FolgaPage::goals);
    folgas.show();

    const auto leaveAfter = [&](const std::function<void(MissionsView&)>& change) {
        folgas.setPage(FolgaPage::goals);
        auto* goals = qobject_cast<MissionsView*>(folgas.pageWidget());
        ASSERT_TRUE(goals);
        change(*goals);
        folgas.setPage(FolgaPage::statement);
        const QPointer<MissionsView> gone(goals);
        // The page goes when the application's event loop next turns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(gone.isNull());
    };
    const auto accountGoals = [&] { return p.api.snapshot.value(u"missions"_s).toArray(); };

    leaveAfter([](MissionsView& goals) { goals.header(MissionKind::focus)->click(); });
    ASSERT_TRUE(waitUntil([&] { return !accountGoals().isEmpty(); }, 10000));
    EXPECT_EQ(accountGoals(), (QJsonArray { AccountMission { u"focus"_s, 60 }.toJson() }));
    ASSERT_TRUE(
        waitUntil([&] { return p.account.snapshot()->missions && !p.account.snapshot()->missions->isEmpty(); }));

    // One save on its way, a newer change waiting behind it: both go, in order.
    AccountApiDouble::Fault slow;
    slow.delayMs = 300;
    p.api.addFault(u"/api/missions"_s, slow);
    leaveAfter([&](MissionsView& goals) {
        goals.header(MissionKind::steps)->click();
        p.rig.time.advance(MissionsEditor::saveDelay);
        ASSERT_TRUE(waitUntil([&] { return p.api.count(u"/api/missions"_s) == 2; }));
        goals.header(MissionKind::app)->click();
    });
    ASSERT_TRUE(waitUntil([&] { return p.api.count(u"/api/missions"_s) == 3; }, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return p.account.snapshot()->missions && p.account.snapshot()->missions->size() == 3; }));
    EXPECT_EQ(accountGoals(),
        (QJsonArray { AccountMission { u"focus"_s, 60 }.toJson(), AccountMission { u"steps"_s, 8000 }.toJson(),
            AccountMission { u"app"_s, 20 }.toJson() }));
}

// The shield's line offers the consent to read Chromium where the shield
// reads it by its titles alone: the button names the browser and the cost
// stands beside it; pressed, the copy of its entry is written and the line
// says the open browser must be restarted; "stop" takes the copy away.
TEST(AccountPageTest, TheShieldLineOffersAndStopsTheConsentToReadChromium)
{
    PageRig p;
    p.shield.on = true;
    p.shield.permission = true;
    QTemporaryDir xdg;
    const QString system = xdg.filePath(u"system/applications/chromium.desktop"_s);
    const QString copy = xdg.filePath(u"home/applications/chromium.desktop"_s);
    QDir().mkpath(QFileInfo(system).path());
    QFile entry(system);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Chromium\nExec=/usr/bin/chromium %U\nType=Application\n");
    entry.close();
    ChromiumConsent consent(std::make_unique<DesktopEntryOverrides>(
        ChromiumConsent::argument, XdgDataFolders { xdg.filePath(u"home"_s), { xdg.filePath(u"system"_s) } }));
    QObject::connect(&consent, &ChromiumConsent::changed, &p.shield, &BrowserShieldSwitch::changed);
    p.shield.consentService = &consent;
    OrlaAccountView page(p.services());
    page.show();
    EXPECT_FALSE(page.consentButton()->isVisible());
    EXPECT_FALSE(page.consentLine()->isVisible());

    consent.setTitleOnly(u"chromium"_s, u"Chromium"_s);
    ASSERT_TRUE(page.consentButton()->isVisible());
    EXPECT_EQ(page.consentButton()->text(), u"Deixar a Orla ver os endereços no Chromium"_s);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(page.consentButton());
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), u"Deixar a Orla ver os endereços no Chromium"_s);
    EXPECT_TRUE(page.consentButton()->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(page.consentLine()->text().endsWith(ChromiumConsent::costSentence));
    // The measured figures wait behind their own link, which readers hear
    // as a button that opens and closes them.
    EXPECT_FALSE(page.consentCost()->isVisible());
    QAccessibleInterface* costLink = QAccessible::queryAccessibleInterface(page.consentCostToggle());
    ASSERT_TRUE(costLink);
    EXPECT_EQ(costLink->role(), QAccessible::Button);
    EXPECT_EQ(costLink->text(QAccessible::Name), u"Ver o custo medido"_s);
    EXPECT_TRUE(costLink->state().expandable);
    EXPECT_TRUE(costLink->state().collapsed);
    page.consentCostToggle()->click();
    EXPECT_TRUE(page.consentCost()->isVisible());
    EXPECT_EQ(page.consentCost()->text(), ChromiumConsent::costDetail);
    EXPECT_TRUE(costLink->state().expanded);
    EXPECT_EQ(costLink->text(QAccessible::Name), u"Esconder o custo medido"_s);
    page.consentCostToggle()->click();
    EXPECT_FALSE(page.consentCost()->isVisible());
    EXPECT_TRUE(costLink->state().collapsed);
    page.consentCostToggle()->click();

    page.consentButton()->click();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(page.consentButton()->text(), u"Parar de mostrar à Orla os endereços do Chromium"_s);
    EXPECT_TRUE(page.consentLine()->text().startsWith(u"Permissão concedida. Feche e abra o Chromium"_s));
    EXPECT_FALSE(page.consentCost()->isVisible()) << "nothing more to cost once given";

    page.consentButton()->click();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(system));
    EXPECT_EQ(page.consentButton()->text(), u"Deixar a Orla ver os endereços no Chromium"_s);

    // The shield switched off: nothing to consent to.
    page.shieldSwitch()->click();
    EXPECT_FALSE(page.consentButton()->isVisible());
    EXPECT_FALSE(page.consentLine()->isVisible());
}
