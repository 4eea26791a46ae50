// The browser shield's panel view, offscreen: its texts, which buttons it
// offers, the dark scheme it always draws in, and Return.
#include "app/views/shield/BrowserShieldView.h"
#include "app/models/InternetDateTime.h"
#include "app/platform/Clock.h"
#include "app/platform/SharedInstance.h"
#include "app/platform/linux/WaylandWindowStates.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/views/blocker/AppBlockView.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/blocker/KeyPanel.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandSymbol.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/shield/ShieldPanel.h"

#include "ViewsTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>

QT_BEGIN_NAMESPACE
// A text that differs is shown as text.
inline void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;

namespace {

class BrowserShieldViewTest : public AppearanceTest { };

struct Actions {
    int folga = 0, request = 0, closeTab = 0, dismiss = 0;
};

std::unique_ptr<BrowserShieldView> makeView(const QString& host, BrowserShieldView::Inputs inputs,
    std::optional<QDateTime> endsAt = std::nullopt, Actions* actions = nullptr)
{
    auto count = [actions](int Actions::*field) {
        return [actions, field] {
            if (actions) {
                ++(actions->*field);
            }
        };
    };
    auto view = std::make_unique<BrowserShieldView>(host, u"Esse clique pode esperar."_s, endsAt, std::move(inputs),
        count(&Actions::folga), count(&Actions::request), count(&Actions::closeTab), count(&Actions::dismiss));
    view->resize(800, 600);
    view->layout();
    return view;
}

QDateTime localAt(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute));
}

} // namespace

TEST_F(BrowserShieldViewTest, TheDetailAndTheOfferFollowTheHost)
{
    struct Case {
        QString host;
        BrowserShieldView::Inputs inputs;
        std::optional<QDateTime> endsAt;
        QString detail;
        bool request;
    };
    const QList<Case> cases = {
        { u"www.reddit.com"_s, { { u"reddit.com"_s }, false, false }, localAt(9, 5),
            u"reddit.com fica para depois. Seu foco termina às 9h05."_s, true },
        { u"reddit.com"_s, { { u"reddit.com"_s }, false, false }, localAt(14, 0),
            u"reddit.com fica para depois. Seu foco termina às 14h."_s, true },
        { u"www.reddit.com"_s, { { u"reddit.com"_s }, false, false }, std::nullopt,
            u"reddit.com fica para depois. Quando seu foco terminar, o site abre normalmente."_s, true },
        // TikTok names itself and can always be asked about.
        { u"www.tiktok.com"_s, {}, std::nullopt,
            u"www.tiktok.com fica para depois. Quando seu foco terminar, o site abre normalmente."_s, true },
        // YouTube blocked through its platform: the host, and Orla only with
        // the extension or an account to carry the answer.
        { u"www.youtube.com"_s, { { u"youtube.com"_s }, false, false }, std::nullopt,
            u"www.youtube.com fica para depois. Quando seu foco terminar, o site abre normalmente."_s, false },
        { u"www.youtube.com"_s, { { u"youtube.com"_s }, true, false }, std::nullopt,
            u"www.youtube.com fica para depois. Quando seu foco terminar, o site abre normalmente."_s, true },
        { u"x.com"_s, { {}, false, true }, std::nullopt,
            u"x.com fica para depois. Quando seu foco terminar, o site abre normalmente."_s, true },
        { u"example.org"_s, { { u"reddit.com"_s }, true, true }, std::nullopt,
            u"example.org fica para depois. Quando seu foco terminar, o site abre normalmente."_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        const auto view = makeView(c.host, c.inputs, c.endsAt);
        EXPECT_EQ(view->titleLabel()->text(), u"Esse clique pode esperar."_s);
        EXPECT_EQ(view->detailLabel()->text(), c.detail);
        EXPECT_EQ(view->requestButton() != nullptr, c.request);
        EXPECT_EQ(view->dismissButton()->text(), u"Voltar ao foco"_s);
        EXPECT_TRUE(view->dismissButton()->isProminent());
        EXPECT_EQ(view->closeTabButton()->text(), u"Fechar aba"_s);
        if (!c.request) {
            // "Fechar aba" alone takes the whole row.
            EXPECT_EQ(view->closeTabButton()->width(), view->dismissButton()->width());
        } else {
            EXPECT_EQ(view->requestButton()->text(), u"Pedir à Orla"_s);
            EXPECT_EQ(view->requestButton()->width(), view->closeTabButton()->width());
        }
    }
}

TEST_F(BrowserShieldViewTest, AlwaysDarkAndCentredWhateverTheAppearance)
{
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        setAppearance(scheme, false);
        const auto view = makeView(u"example.org"_s, {});
        const QImage image = grabImage(*view);
        EXPECT_EQ(view->card()->width(), 460);
        EXPECT_EQ(view->card()->geometry().center(), view->rect().center());
        // The backdrop at 0.97 lets a trace of what lies beneath through.
        EXPECT_TRUE(sameColor(pixel(image, 5, 5), QColor(28, 27, 25), 8));
        const QRect card = view->card()->geometry();
        EXPECT_TRUE(sameColor(pixel(image, card.center().x(), card.bottom() - 6), QColor(0x282623)));
        // The plain button is drawn dark too.
        const QRect close = view->closeTabButton()->geometry().translated(card.topLeft());
        EXPECT_TRUE(sameColor(pixel(image, close.x() + 8, close.center().y()), QColor(0x282623), 6));
    }
}

// The folga line inside the card draws in the card's dark colours, also over
// a light desktop.
TEST_F(BrowserShieldViewTest, TheFolgaLineTakesThePanelsColours)
{
    DesktopAccountService account;
    AccountFolga folga;
    folga.available = 1;
    folga.minutes = 15;
    DesktopAccountSnapshot snapshot({}, folga);
    snapshot.user.id = u"u1"_s;
    account.setSnapshot(snapshot);
    const BrandPalette& dark = BrandPalette::of(ColorScheme::Dark);
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        setAppearance(scheme, false);
        BrowserShieldView::Inputs inputs;
        inputs.account = &account;
        const auto view = makeView(u"example.org"_s, inputs);
        FolgaLine* line = view->folgaLine();
        ASSERT_TRUE(line->hasLine());
        ASSERT_TRUE(line->useButton()->isVisibleTo(view.get()));
        const auto labels = line->findChildren<QLabel*>();
        const auto text = std::find_if(
            labels.cbegin(), labels.cend(), [line](const QLabel* label) { return label->text() == line->text(); });
        ASSERT_NE(text, labels.cend());
        EXPECT_EQ((*text)->palette().color(QPalette::WindowText), dark.mutedInk);
        const auto* divider = line->findChild<BrandHairline*>();
        ASSERT_TRUE(divider);
        EXPECT_EQ(divider->color(), dark.hairline);
        // Drawn: the plain "Usar agora" sits on the card's colour.
        const QImage image = grabImage(*view);
        const QRect use = QRect(line->useButton()->mapTo(view.get(), QPoint(0, 0)), line->useButton()->size());
        EXPECT_TRUE(sameColor(pixel(image, use.x() + 6, use.center().y()), QColor(0x282623), 6));
        // The appearance changing under it changes nothing.
        setAppearance(scheme == ColorScheme::Light ? ColorScheme::Dark : ColorScheme::Light, false);
        EXPECT_EQ((*text)->palette().color(QPalette::WindowText), dark.mutedInk);
        EXPECT_EQ(divider->color(), dark.hairline);
    }
}

TEST_F(BrowserShieldViewTest, ReturnGoesBackToTheFocusOnly)
{
    Actions actions;
    const auto view = makeView(u"www.tiktok.com"_s, {}, std::nullopt, &actions);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(actions.dismiss, 1);
    // Also while another button holds the keyboard.
    view->requestButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->requestButton(), Qt::Key_Return);
    EXPECT_EQ(actions.dismiss, 2);
    EXPECT_EQ(actions.request + actions.closeTab + actions.folga, 0);

    QTest::mouseClick(view->closeTabButton(), Qt::LeftButton, {}, view->closeTabButton()->rect().center());
    QTest::mouseClick(view->requestButton(), Qt::LeftButton, {}, view->requestButton()->rect().center());
    EXPECT_EQ(actions.closeTab, 1);
    EXPECT_EQ(actions.request, 1);
}

// Both covering panels' folga line, each through its real panel and view:
// with the focus ending 6 minutes from now, the offer says that a folga is
// worth only that much before "Usar agora" spends it, in the popover
// question's words; a press waits for the answer, and a refused use says why
// in the line, as the popover does, with the button ready again.
TEST_F(BrowserShieldViewTest, BothPanelsSayWhatAFolgaBuysAndWhyAUseFailed)
{
    const QDateTime now = localAt(12, 40);
    struct FixedClock final : Clock {
        QDateTime at;
        QDateTime now() const override { return at; }
    } clock;
    clock.at = now;
    static DesktopAccountService* account = nullptr;
    DesktopAccountService service;
    account = &service;
    AccountFolga folga;
    folga.available = 2;
    folga.minutes = 15;
    folga.endsAtIfUsed = InternetDateTime::format(now.addSecs(15 * 60));
    DesktopAccountSnapshot snapshot(AccountFocus(true), folga);
    snapshot.user.id = u"u1"_s;
    service.setSnapshot(snapshot);
    // The app panel reads the application's account; both lines the
    // focus as the application hands it over: one started by hand, to 12h46.
    const SharedInstance<DesktopAccountService>::ScopedInstall installed(
        +[]() -> DesktopAccountService& { return *account; });
    const FolgaLine::Surroundings before = FolgaLine::install({ [&] {
                                                                   FolgaFocus focus;
                                                                   focus.sessionEnd = localAt(12, 46);
                                                                   return focus;
                                                               },
        &clock, {} });
    const auto restore = qScopeGuard([&] { FolgaLine::install(before); });

    const QString cutShort = u"O foco termina às 12h46, antes do fim da folga: ela vale só até lá."_s;
    const QString why = u"Não foi possível usar a folga sem conexão. O bloqueio foi mantido."_s;
    int uses = 0;
    KeyPanel appPanel;
    AppBlockPanel::Content app;
    app.name = u"Discord"_s;
    app.endsAt = localAt(12, 46);
    app.onFolga = [&uses] { ++uses; };
    app.onReturn = [] {};
    appPanel.show(app);
    ShieldPanel shieldPanel([] {
        BrowserShieldView::Inputs inputs;
        inputs.account = account;
        return inputs;
    });
    ShieldPanelHost::Content site;
    site.host = u"example.org"_s;
    site.message = u"Esse clique pode esperar."_s;
    site.endsAt = localAt(12, 46);
    site.onFolga = [&uses] { ++uses; };
    site.onRequest = site.onCloseTab = site.onDismiss = [] {};
    shieldPanel.show(site, QRect(40, 30, 900, 600));
    ASSERT_TRUE(appPanel.view() && shieldPanel.view());

    const std::pair<FolgaLine*, std::function<void(const QString&)>> panels[] = {
        { appPanel.view()->folgaLine(), [&](const QString& text) { appPanel.showFolgaFailure(text); } },
        { shieldPanel.view()->folgaLine(), [&](const QString& text) { shieldPanel.showFolgaFailure(text); } },
    };
    for (const auto& [line, refuse] : panels) {
        uses = 0;
        EXPECT_EQ(line->text(), u"Você tem 2 folgas de 15 min. "_s + cutShort);
        BrandButton* use = line->useButton();
        ASSERT_TRUE(use->isVisible());
        EXPECT_TRUE(use->isEnabled());
        EXPECT_EQ(use->accessibleDescription(), cutShort);
        QTest::mouseClick(use, Qt::LeftButton, {}, use->rect().center());
        EXPECT_EQ(uses, 1);
        // Until the answer comes, no second folga is asked for.
        EXPECT_FALSE(use->isEnabled());
        QTest::mouseClick(use, Qt::LeftButton, {}, use->rect().center());
        EXPECT_EQ(uses, 1);
        refuse(why);
        EXPECT_EQ(line->text(), why);
        EXPECT_TRUE(use->isEnabled());
        // A new press asks again, under the offer.
        QTest::mouseClick(use, Qt::LeftButton, {}, use->rect().center());
        EXPECT_EQ(uses, 2);
        EXPECT_EQ(line->text(), u"Você tem 2 folgas de 15 min. "_s + cutShort);
    }
}

TEST_F(BrowserShieldViewTest, ThePanelCoversTheWindowOrTheScreenOrCentresItselfWithoutAFrame)
{
    ShieldPanel panel([] { return BrowserShieldView::Inputs {}; });
    ShieldPanelHost::Content content;
    content.host = u"example.org"_s;
    content.message = u"Esse clique pode esperar."_s;
    panel.show(content, QRect(40, 30, 900, 600));
    ASSERT_TRUE(panel.exists());
    EXPECT_EQ(panel.window()->geometry(), QRect(40, 30, 900, 600));
    // Named after what it says, not like every other window of the application.
    EXPECT_EQ(panel.window()->windowTitle(), u"Esse clique pode esperar."_s);

    // A browser window smaller than the card, shown and then followed: the
    // panel grows about the window's centre, so the card and its folga line
    // stay whole.
    for (const bool followed : { false, true }) {
        const QRect small(100, 80, 420, 240);
        if (followed) {
            panel.setFrame(small);
        } else {
            panel.show(content, small);
        }
        const QRect held = panel.window()->geometry();
        EXPECT_EQ(held.center(), small.center()) << "followed: " << followed;
        EXPECT_TRUE(panel.view()->rect().contains(panel.view()->card()->geometry())) << "followed: " << followed;
        EXPECT_GE(held.width(), panel.view()->card()->width());
        EXPECT_GE(held.height(), panel.view()->card()->height());
    }

    // A browser window whose frame cannot be read: 560 x 440 in the middle.
    panel.show(content, std::nullopt);
    const QRect geometry = panel.window()->geometry();
    EXPECT_EQ(geometry.size(), QSize(560, 440));
    EXPECT_EQ(geometry.center(), QGuiApplication::primaryScreen()->geometry().center());

    // Where no window can be placed (Wayland): the whole screen, whatever
    // frame the tree gave.
    content.wholeScreen = true;
    panel.show(content, QRect(0, 0, 900, 600));
    EXPECT_EQ(panel.window()->geometry(), QGuiApplication::primaryScreen()->geometry());
    panel.glueAbove(WindowRef::toplevel(7));
    EXPECT_TRUE(panel.window()->isVisible()) << "a toplevel reference moves nothing";

    panel.close();
    EXPECT_FALSE(panel.exists());
}

// Where windows come to the front by being mapped anew (Wayland), a panel
// over the whole output keeps that state itself: whatever the window manager
// reported in between (sway's first answer to a new window says no state; a
// window manager may drop it later), it is asked for again, and a panel
// mapped anew is mapped full screen. A panel over one window is not.
TEST_F(BrowserShieldViewTest, APanelOverTheWholeOutputStaysFullScreen)
{
    WaylandWindowStates states;
    const WindowStates::ScopedInstall installed(&states);
    ShieldPanel panel([] { return BrowserShieldView::Inputs {}; });
    ShieldPanelHost::Content content;
    content.host = u"example.org"_s;
    content.message = u"Esse clique pode esperar."_s;
    content.wholeScreen = true;

    enum class Then { nothing, raised, mappedAnew };
    for (const Then then : { Then::nothing, Then::raised, Then::mappedAnew }) {
        SCOPED_TRACE(int(then));
        panel.show(content, std::nullopt);
        QWindow* handle = panel.window()->windowHandle();
        ASSERT_NE(handle, nullptr);
        const auto fullScreen
            = [&] { return bool(panel.window()->windowHandle()->windowStates() & Qt::WindowFullScreen); };
        ASSERT_TRUE(fullScreen());
        // What the window manager reports, as Qt's platform passes it on.
        handle->setWindowStates(Qt::WindowNoState);
        if (then == Then::raised) {
            panel.raiseFloating();
        } else if (then == Then::mappedAnew) {
            panel.orderOut();
            panel.raiseFloating();
            EXPECT_TRUE(panel.window()->isVisible());
        }
        EXPECT_TRUE(QTest::qWaitFor(fullScreen, 2000));
        EXPECT_EQ(panel.window()->geometry(), QGuiApplication::primaryScreen()->geometry());
        // Dropped again later: asked for again.
        QTest::qWait(200);
        handle->setWindowStates(Qt::WindowNoState);
        EXPECT_TRUE(QTest::qWaitFor(fullScreen, 2000));
    }

    content.wholeScreen = false;
    panel.show(content, QRect(40, 30, 900, 600));
    panel.orderOut();
    panel.raiseFloating();
    QTest::qWait(300);
    EXPECT_FALSE(panel.window()->windowHandle()->windowStates() & Qt::WindowFullScreen);
    panel.close();
}
