// The assistant window's widgets on the offscreen platform over a fake of the
// services, with the test's clock and scheduler.

#include "AssistantFakes.h"
#include "FakeTime.h"
#include "ViewsTestSupport.h"

#include "app/platform/ScreenReader.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/views/assistant/CountdownDigits.h"
#include "app/views/assistant/DesktopAIView.h"
#include "app/views/assistant/DesktopAIWindow.h"
#include "app/views/assistant/DesktopAIWindowController.h"
#include "app/views/assistant/OrlaGlow.h"
#include "app/views/assistant/SceneTransition.h"
#include "app/views/assistant/SiteSelect.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandTextField.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/SummaryLink.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using AssistantScenes::Stage;
using test::FakeAssistantPort;

// A YouTube watch link, used wherever a test needs a link the view accepts to send or to prefill.
const QString video = u"https://www.youtube.com/watch?v=dQw4w9WgXcQ"_s;

// Builds a DesktopAIView over the fake port, with FakeTime as both clock and scheduler, so timers
// fire only when a test calls time.advance(); closeWindow only counts closes.
class AssistantWindowTest : public test::AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        // The hosts the site kind offers; the stages test expects example.com to be selected after
        // setKind("site").
        port.blocked = { u"example.com"_s, u"tiktok.com"_s };
    }

    DesktopAIView& makeView()
    {
        DesktopAIView::Services services;
        services.port = &port;
        services.clock = &time;
        services.scheduler = &time;
        services.screenReader = &reader;
        services.icons = &icons;
        // A fixed locale and UTC keep the formatted times and texts the same on every machine.
        services.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        services.timeZone = QTimeZone::utc();
        services.closeWindow = [this] { ++closes; };
        view = std::make_unique<DesktopAIView>(services);
        view->resize(504, 584);
        // Shown before any check, because the countdown and the glow tick only while the view is
        // visible, and isVisible() checks need a shown window.
        view->show();
        return *view;
    }

    QStringList visibleTexts() const
    {
        // Collects the non-empty texts of labels on the current page that would be visible within
        // the view, so checks see only what a user would read.
        QStringList texts;
        for (QLabel* label : view->currentPage()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(view.get()) && !label->text().isEmpty()) {
                texts << label->text();
            }
        }
        // The countdown digits are added apart from the labels, and only while they are visible.
        if (CountdownDigits* digits = view->countdownDigits(); digits->isVisibleTo(view.get())) {
            texts << digits->text();
        }
        return texts;
    }

    // Texts of the answer scene's buttons in order, e.g. Fazer outro pedido then Voltar ao foco
    // after a deny.
    QStringList answerTitles() const
    {
        QStringList titles;
        for (BrandButton* button : view->answerButtons()) {
            titles << button->text();
        }
        return titles;
    }

    // Sets the request text directly; tests that need the editor's own key handling press keys on
    // reasonEditor()->editor() instead.
    void typeReason(const QString& text) { view->reasonEditor()->setText(text); }

    FakeAssistantPort port;
    test::FakeTime time;
    // Calling setRunning(true) on this reader turns off the window's self-closing, as one test
    // checks.
    FixedScreenReader reader;
    QTemporaryDir iconFolder;
    // Icons live in a temporary folder, and the URL lookup returns an empty QUrl for every host.
    SiteIconStore icons { SiteIconStore::Options {
        iconFolder.path(), [](const QString&, const QString&) { return QUrl(); }, 8000 } };
    // Filled by makeView(); the helpers above dereference it, so they may run only after
    // makeView().
    std::unique_ptr<DesktopAIView> view;
    int closes = 0;
};

// Behind the mascot the glow is light: on the light page a pale warm light,
// never a brown stain darker than the page's muted text; on the dark page the
// accent's own glow.
TEST_F(AssistantWindowTest, TheGlowIsALightInBothAppearances)
{
    // Each scheme is drawn on a page filled with that scheme's backdrop, and setAppearance(scheme,
    // true) also reduces motion.
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        setAppearance(scheme, true);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette colors = page.palette();
        colors.setColor(QPalette::Window, desktopAIBackdrop(scheme));
        page.setPalette(colors);
        page.resize(260, 260);
        auto* glow = new OrlaGlow(OrlaGlow::Mode::open, 0, &page);
        glow->setGeometry(page.rect());
        page.show();
        glow->restart(OrlaGlow::Mode::open);
        const QImage image = test::grabImage(page);
        // 130,130 is the middle of the 260-pixel page, where the glow sits behind the mascot.
        const QColor centre = test::pixel(image, 130, 130);
        const QColor backdrop = desktopAIBackdrop(scheme);
        SCOPED_TRACE(centre.name().toStdString());
        if (scheme == ColorScheme::Light) {
            // On light, a contrast ratio under 1.5 keeps the glow close to the page and red above
            // blue makes it warm; on dark, a ratio above 3.0 makes it stand out.
            EXPECT_LT(test::contrastRatio(centre, backdrop), 1.5) << "a light, not a stain";
            EXPECT_GT(centre.redF(), centre.blueF()) << "warm";
        } else {
            EXPECT_GT(test::contrastRatio(centre, backdrop), 3.0) << "it glows on the dark page";
        }
    }
}

TEST_F(AssistantWindowTest, GateShowsTheSignInCardOrTheFreeCard)
{
    // Signed out and not in a focus: the gate shows the sign-in card with the device code and the
    // account message.
    port.session = false;
    port.accountFocusValue = false;
    port.codeValue = u"K7Q2"_s;
    port.accountMessageValue = u"Confirme no navegador."_s;
    makeView();
    EXPECT_TRUE(view->gateShown());
    EXPECT_TRUE(visibleTexts().contains(u"Conecte sua conta para pedir à Orla."_s));
    EXPECT_TRUE(visibleTexts().contains(u"K7Q2"_s));
    // The card's one other button is the free card's "Fechar".
    BrandButton* connectButton = nullptr;
    for (BrandButton* button : view->currentPage()->findChildren<BrandButton*>()) {
        if (button != view->gateCloseButton())
            connectButton = button;
    }
    ASSERT_TRUE(connectButton);
    EXPECT_FALSE(view->gateCloseButton()->isVisible());
    // The first click connects; once the port reports connecting, the same button reads Cancelar
    // and a second click cancels instead of connecting again.
    connectButton->click();
    EXPECT_EQ(port.connects, 1);
    port.connectingValue = true;
    port.publish();
    EXPECT_TRUE(visibleTexts().contains(u"Aguardando você confirmar este código no navegador…"_s));
    EXPECT_EQ(connectButton->text(), u"Cancelar"_s);
    ASSERT_TRUE(connectButton->isEnabled());
    connectButton->click();
    EXPECT_EQ(port.cancels, 1);
    EXPECT_EQ(port.connects, 1);

    // Signed in, blocking off, the extension reporting a focus while it is off:
    // no focus runs.
    port.session = true;
    port.bridgeFocusValue = true;
    port.publish();
    EXPECT_TRUE(visibleTexts().contains(u"Você está livre agora."_s));
    EXPECT_FALSE(connectButton->isVisible());
    // Nothing to ask for: the card has its way out.
    ASSERT_TRUE(view->gateCloseButton()->isVisible());
    EXPECT_EQ(view->gateCloseButton()->text(), u"Fechar"_s);
    EXPECT_TRUE(visibleTexts().contains(u"A Orla entra durante um foco, quando algo que você precisa ficou bloqueado. "
                                        u"Fora do foco, nada precisa ser liberado."_s));
    // At the card's right, where the application's dialogs put their
    // default button.
    QWidget* card = view->gateCloseButton()->parentWidget();
    // Lets the pending layout run, so the close button's geometry reflects its place in the card.
    QApplication::processEvents();
    EXPECT_GT(view->gateCloseButton()->geometry().left(), card->width() / 2);
    view->gateCloseButton()->click();
    EXPECT_EQ(closes, 1);

    // Back in a focus, the gate gives way to the form.
    port.accountFocusValue = true;
    port.publish();
    EXPECT_FALSE(view->gateShown());
    EXPECT_EQ(view->stage(), Stage::form);
}

TEST_F(AssistantWindowTest, StagesFollowTheServiceAndReturningToTheFormKeepsTheFields)
{
    makeView();
    view->setKind(u"site"_s);
    EXPECT_EQ(port.selectedPlatformValue, u"example.com"_s);
    // Leading and trailing spaces are trimmed before sending, as calls[0].reason shows; the
    // minutes were never set, so 5 is the form's default.
    typeReason(u"  preciso entrar na minha conta  "_s);
    ASSERT_TRUE(view->sendButton()->isEnabled());
    view->sendButton()->click();

    ASSERT_EQ(port.calls.size(), 1);
    EXPECT_EQ(port.calls[0].target, u"example.com"_s);
    EXPECT_EQ(port.calls[0].reason, u"preciso entrar na minha conta"_s);
    EXPECT_EQ(port.calls[0].minutes, 5);
    EXPECT_EQ(view->stage(), Stage::evaluating);
    EXPECT_TRUE(visibleTexts().contains(u"example.com · 5 min"_s));
    EXPECT_TRUE(visibleTexts().contains(u"“preciso entrar na minha conta”"_s));

    // A deny moves to the answer scene with the refusal title, the fixed follow-up line and the
    // service's own message.
    port.answer(u"deny"_s, u"Agora não dá."_s);
    EXPECT_EQ(view->stage(), Stage::answer);
    EXPECT_TRUE(visibleTexts().contains(u"NÃO DESTA VEZ"_s));
    EXPECT_TRUE(visibleTexts().contains(u"Esse acesso fica para depois."_s));
    EXPECT_TRUE(visibleTexts().contains(u"Agora não dá."_s));
    EXPECT_EQ(answerTitles(), (QStringList { u"Fazer outro pedido"_s, u"Voltar ao foco"_s }));

    // Voltar ao foco closes the window (closes becomes 1) but the view stays usable, so Fazer
    // outro pedido returns to the form with the text emptied and the kind kept.
    view->answerButtons()[1]->click();
    EXPECT_EQ(closes, 1);
    view->answerButtons()[0]->click();
    EXPECT_EQ(view->stage(), Stage::form);
    EXPECT_EQ(view->reason(), QString()) << "another request starts from an empty text";
    EXPECT_EQ(view->kind(), u"site"_s);
}

TEST_F(AssistantWindowTest, ReturnSendsFromTheFormButNotFromInsideTheRequestText)
{
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    QPlainTextEdit* editor = view->reasonEditor()->editor();
    editor->setFocus();
    // Return at the end of the editor's text inserts a newline and sends nothing, so a reason can
    // span lines.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(port.calls.isEmpty());
    EXPECT_EQ(view->reason(), u"preciso ver uma aula\n"_s) << "the editor keeps its Return";

    // Return on the focused send button does send.
    view->sendButton()->setFocus();
    QTest::keyClick(view->sendButton(), Qt::Key_Return);
    ASSERT_EQ(port.calls.size(), 1);
    EXPECT_EQ(port.calls[0].target, u"tiktok"_s);

    // Return in the evaluating stage does nothing more.
    QTest::keyClick(view->sendButton(), Qt::Key_Return);
    EXPECT_EQ(port.calls.size(), 1);
}

TEST_F(AssistantWindowTest, AClarifyingConversationSendsTheJoinedJustification)
{
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    // A clarify answer opens a conversation: the reply is joined to the original reason together
    // with the question.
    port.answer(u"clarify"_s, u"Qual aula?"_s);
    EXPECT_TRUE(visibleTexts().contains(u"A ORLA PRECISA DE MAIS CONTEXTO"_s));
    EXPECT_TRUE(visibleTexts().contains(u"Seu pedido: “preciso ver uma aula”"_s));
    ASSERT_EQ(answerTitles(), (QStringList { u"Mudar o pedido"_s, u"Responder"_s }));
    BrandButton* reply = view->answerButtons()[1];

    // One character is too short to enable Responder; seven are enough.
    view->replyEditor()->setText(u"C"_s);
    EXPECT_FALSE(reply->isEnabled());
    view->replyEditor()->setText(u"Cálculo"_s);
    EXPECT_TRUE(reply->isEnabled());
    // Return in the reply editor sends, so calls[1] holds the first reason, a blank line, then the
    // question and the reply on their own labelled lines.
    QTest::keyClick(view->replyEditor()->editor(), Qt::Key_Return);
    ASSERT_EQ(port.calls.size(), 2);
    EXPECT_EQ(port.calls[1].reason, u"preciso ver uma aula\n\nA Orla perguntou: Qual aula?\nMinha resposta: Cálculo"_s);
    EXPECT_EQ(view->stage(), Stage::evaluating);
    EXPECT_TRUE(visibleTexts().contains(u"“Cálculo”"_s)) << "the evaluating scene quotes the last answer";

    // A failure mid-conversation: "Tentar de novo" sends the same justification again.
    port.answer(std::nullopt, u"Sem conexão."_s);
    // After a failure the second button becomes Tentar de novo, and it resends calls[1]'s text
    // unchanged rather than joining anything again.
    ASSERT_EQ(answerTitles(), (QStringList { u"Mudar o pedido"_s, u"Tentar de novo"_s }));
    view->answerButtons()[1]->click();
    ASSERT_EQ(port.calls.size(), 3);
    EXPECT_EQ(port.calls[2].reason, port.calls[1].reason);
    EXPECT_TRUE(visibleTexts().contains(u"“Cálculo”"_s));

    // Over the limit even without an answer.
    port.answer(u"clarify"_s, QString(1500, u'?'));
    view->replyEditor()->setText(u"ok"_s);
    EXPECT_TRUE(visibleTexts().contains(u"A conversa ficou longa. Mude o pedido e conte tudo de uma vez."_s));
    EXPECT_FALSE(view->answerButtons()[1]->isEnabled());

    // Mudar o pedido drops the thread and the reply but puts the first reason back in the form.
    view->answerButtons()[0]->click();
    EXPECT_EQ(view->stage(), Stage::form);
    EXPECT_TRUE(view->thread().isEmpty());
    EXPECT_EQ(view->reply(), QString());
    EXPECT_EQ(view->reason(), u"preciso ver uma aula"_s);
}

TEST_F(AssistantWindowTest, CountdownTicksOnlyWhileShownAndTheWindowClosesFourSecondsAfterTheLastChange)
{
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    // An end 65 s after the fake's now shows as 1:05; three seconds later it shows 1:02.
    const QDateTime until = time.now().addSecs(65);
    port.answer(u"allow"_s, u"Pode."_s, until);
    EXPECT_TRUE(visibleTexts().contains(u"1:05"_s));
    EXPECT_TRUE(visibleTexts().contains(u"TikTok liberado até 10h01. O resto continua bloqueado."_s));
    EXPECT_TRUE(visibleTexts().contains(u"Esta janela fecha sozinha em instantes."_s));
    EXPECT_TRUE(view->isCountdownTicking());

    time.advance(3s);
    EXPECT_TRUE(visibleTexts().contains(u"1:02"_s));
    // A second allow moves the end: the wait starts again.
    port.accessUntilValue = until.addSecs(60);
    port.publish();
    time.advance(3s);
    EXPECT_EQ(closes, 0);
    time.advance(1s);
    EXPECT_EQ(closes, 1);

    // Hiding stops the ticking and showing resumes it; 200 s passes the moved end, which was 118 s
    // away, so the digits stop at 0:00 and the allowed scene stays.
    view->hide();
    EXPECT_FALSE(view->isCountdownTicking());
    view->show();
    EXPECT_TRUE(view->isCountdownTicking());
    time.advance(200s);
    EXPECT_TRUE(visibleTexts().contains(u"0:00"_s));
    EXPECT_TRUE(visibleTexts().contains(u"O prazo acabou. O bloqueio voltou."_s));
    EXPECT_TRUE(visibleTexts().contains(u"LIBERADO"_s)) << "the scene stays until the user acts";
}

// An allow whose grant is still awaited may yet fail: the window stays, a
// failure that follows stays on screen, and the 4 s close starts only once
// an allow has been applied.
TEST_F(AssistantWindowTest, TheWindowClosesOnlyAfterAnAppliedAllow)
{
    const QString notApplied
        = u"A Orla aprovou, mas este computador não liberou o acesso agora. Tente de novo em instantes."_s;
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    // The account allowed; this computer is still applying the grant.
    port.decisionValue = u"allow"_s;
    port.messageValue = u"Pode."_s;
    port.accessUntilValue = time.now().addSecs(600);
    port.publish();
    EXPECT_FALSE(view->isClosePending());
    time.advance(5s);
    EXPECT_EQ(closes, 0);
    // The failure with applyFailed true replaces the allow; ten seconds later the window is still
    // open on the answer scene showing it.
    port.answer(std::nullopt, notApplied, std::nullopt, true);
    time.advance(10s);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(view->stage(), Stage::answer);
    EXPECT_TRUE(visibleTexts().contains(notApplied)) << visibleTexts().join(u" | "_s).toStdString();

    // Tried again: applied 3 s after the allow, the window closes 4 s later.
    port.startOver();
    // startOver() returned the view to the form, so send() starts a new request.
    view->send();
    port.decisionValue = u"allow"_s;
    port.messageValue = u"Pode."_s;
    port.accessUntilValue = time.now().addSecs(600);
    port.publish();
    time.advance(3s);
    // Clearing busy while keeping the allow is what marks it applied; the 4 s wait counts from
    // here, closing after 3 s plus 1 s.
    port.busyValue = false;
    port.publish();
    EXPECT_TRUE(view->isClosePending());
    time.advance(3s);
    EXPECT_EQ(closes, 0);
    time.advance(1s);
    EXPECT_EQ(closes, 1);
}

TEST_F(AssistantWindowTest, WithAScreenReaderTheWindowNeverClosesByItself)
{
    // With a screen reader running, the allow shows no self-closing note and no close is
    // scheduled, so closes stays 0 after ten seconds.
    reader.setRunning(true);
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    port.answer(u"allow"_s, u"Pode."_s, time.now().addSecs(600));
    EXPECT_FALSE(view->isClosePending());
    EXPECT_FALSE(visibleTexts().contains(u"Esta janela fecha sozinha em instantes."_s));
    time.advance(10s);
    EXPECT_EQ(closes, 0);
}

TEST_F(AssistantWindowTest, ALinkSentThroughAnOfflineExtensionKeepsTheWindowOpen)
{
    // Extension enabled and in a focus but not connected: the form opens on the link kind.
    port.bridgeEnabledValue = true;
    port.bridgeFocusValue = true;
    makeView();
    EXPECT_EQ(view->kind(), u"link"_s);
    view->linkField()->setText(video);
    // setText() does not emit textEdited, so the test emits it by hand as typing would.
    Q_EMIT view->linkField()->textEdited(video);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    ASSERT_EQ(port.calls.size(), 1);
    EXPECT_TRUE(port.calls[0].link);
    port.answer(u"allow"_s, u"Pode."_s, time.now().addSecs(600));
    // An allow for a link sent while the extension is not connected does not close the window by
    // itself.
    EXPECT_FALSE(view->closesItself());
    time.advance(5s);
    EXPECT_EQ(closes, 0);
}

TEST_F(AssistantWindowTest, TheShieldsHandOverPicksTheLinkKindAndIsConsumedOnce)
{
    port.bridgeEnabledValue = true;
    port.bridgeConnectedValue = true;
    port.helperReadyValue = true;
    port.selectedPlatformValue = u"x"_s;
    // A prefilled URL with the extension connected and the helper ready opens the link kind with
    // that URL, and the platform is reset from x to youtube.
    port.prefilledURLValue = video;
    makeView();
    EXPECT_EQ(view->kind(), u"link"_s);
    EXPECT_EQ(view->url(), video);
    EXPECT_EQ(port.selectedPlatformValue, u"youtube"_s);
    // The prefilled URL is cleared only after this zero-length advance runs the scheduler's
    // pending work.
    time.advance(0ms);
    EXPECT_FALSE(port.prefilledURLValue);

    // Signed out with the extension off: consumed, but the kind stays on TikTok.
    port.bridgeEnabledValue = false;
    port.session = false;
    port.blocking = true;
    port.publish();
    port.prefilledURLValue = u"https://x.com/a/status/1"_s;
    // The second hand-over arrives through prefilledURLPublished; it is consumed, yet the link
    // field keeps the earlier video.
    Q_EMIT port.prefilledURLPublished(*port.prefilledURLValue);
    time.advance(0ms);
    EXPECT_FALSE(port.prefilledURLValue);
    EXPECT_EQ(view->kind(), u"tiktok"_s);
    EXPECT_EQ(view->url(), video);
}

TEST_F(AssistantWindowTest, GlowBreathesOnlyWhileVisibleAndMotionIsNotReduced)
{
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    EXPECT_TRUE(view->evaluatingGlow()->isTicking());
    view->hide();
    EXPECT_FALSE(view->evaluatingGlow()->isTicking());
    view->show();
    // Reduced motion stops the breathing; switching to Dark with motion allowed restarts it.
    setAppearance(ColorScheme::Light, true);
    EXPECT_FALSE(view->evaluatingGlow()->isTicking());
    setAppearance(ColorScheme::Dark, false);
    EXPECT_TRUE(view->evaluatingGlow()->isTicking()) << "a scheme switch does not stop the breathing";

    // After an allow neither glow ticks, and the answer glow is in open mode.
    port.answer(u"allow"_s, u"Pode."_s, time.now().addSecs(600));
    EXPECT_FALSE(view->evaluatingGlow()->isTicking());
    EXPECT_FALSE(view->answerGlow()->isTicking());
    EXPECT_EQ(view->answerGlow()->mode(), OrlaGlow::Mode::open);
}

TEST(SceneMotionTest, ScenesComeInFromSmallerAtTheTopAndLeaveLargerAboutTheCentre)
{
    struct Case {
        double progress;
        bool reduced;
        SceneLook entering;
        SceneLook leaving;
    };
    // At progress 0.5 without reduction the entering scale is halfway from 0.97 to 1.0, 0.985, and
    // the leaving scale halfway from 1.0 to 1.02, 1.01; with reduction both scales stay 1.0 and
    // only opacity moves.
    const Case cases[] = {
        { 0.0, false, { 0.0, 0.97, true }, { 1.0, 1.0, false } },
        { 0.5, false, { 0.5, 0.985, true }, { 0.5, 1.01, false } },
        { 1.0, false, { 1.0, 1.0, true }, { 0.0, 1.02, false } },
        { 0.0, true, { 0.0, 1.0, true }, { 1.0, 1.0, false } },
        { 1.0, true, { 1.0, 1.0, true }, { 0.0, 1.0, false } },
    };
    for (const Case& c : cases) {
        const SceneLook in = SceneMotion::entering(c.progress, c.reduced);
        const SceneLook out = SceneMotion::leaving(c.progress, c.reduced);
        EXPECT_DOUBLE_EQ(in.opacity, c.entering.opacity) << c.progress << c.reduced;
        EXPECT_DOUBLE_EQ(in.scale, c.entering.scale) << c.progress << c.reduced;
        EXPECT_TRUE(in.anchoredAtTop);
        EXPECT_DOUBLE_EQ(out.opacity, c.leaving.opacity) << c.progress << c.reduced;
        EXPECT_DOUBLE_EQ(out.scale, c.leaving.scale) << c.progress << c.reduced;
        EXPECT_FALSE(out.anchoredAtTop);
    }
    // 500 ms for a full transition, 180 ms under reduced motion.
    EXPECT_EQ(SceneMotion::durationMs(false), 500);
    EXPECT_EQ(SceneMotion::durationMs(true), 180);
}

TEST_F(AssistantWindowTest, TheMascotFliesFromTheHeaderIntoTheNewSceneWhichGrowsIn)
{
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    Firefly* header = view->headerMascot();
    // The header mascot's 64-pixel square, centred on the header and mapped into the view, is
    // where the flying mascot starts.
    QRectF from(0, 0, 64, 64);
    from.moveCenter(QRectF(header->rect()).center());
    from.translate(header->mapTo(view.get(), QPoint(0, 0)));
    view->send();

    SceneTransition* transition = view->sceneTransition();
    ASSERT_TRUE(transition->isRunning());
    ASSERT_TRUE(transition->mascotRect());
    EXPECT_LT(transition->progress(), 0.5);
    // The flying mascot's width grows linearly from 64 to 112 with progress; at 0.25 it should be
    // 76, within half a pixel.
    EXPECT_NEAR(transition->mascotRect()->width(), 64 + (112 - 64) * transition->progress(), 0.5);
    EXPECT_FALSE(view->evaluatingGlow()->isMascotShown()) << "the scene's own mascot waits for the flying one";
    EXPECT_FALSE(header->isHidden()) << "the form's mascot is back once its picture is taken";
    EXPECT_LT(transition->enteringLook().scale, 1.0);
    EXPECT_TRUE(transition->enteringLook().anchoredAtTop);
    // The old scene's picture has no background of its own: the window's
    // backdrop shows through it, and the mascot is not in it.
    const QImage leaving = transition->leavingPicture().toImage();
    EXPECT_EQ(leaving.pixelColor(2, leaving.height() - 2).alpha(), 0);
    // Scaled by the picture's device pixel ratio, because the picture's pixels are device pixels.
    const QPoint mascotCentre = (from.center() * leaving.devicePixelRatio()).toPoint();
    EXPECT_EQ(leaving.pixelColor(mascotCentre).alpha(), 0);

    // Waits up to 2 s for the transition, well past its 500 ms duration.
    ASSERT_TRUE(test::waitFor([&] { return !transition->isVisible(); }, 2000));
    EXPECT_TRUE(view->evaluatingGlow()->isMascotShown());
    EXPECT_EQ(view->currentPage()->graphicsEffect(), nullptr) << "a scene at rest is drawn as it is";

    // Under reduce motion the scenes only cross-fade and the mascot does not fly.
    setAppearance(ColorScheme::Light, true);
    port.answer(u"deny"_s, u"Agora não dá."_s);
    EXPECT_TRUE(transition->isRunning());
    EXPECT_FALSE(transition->mascotRect());
    EXPECT_DOUBLE_EQ(transition->enteringLook().scale, 1.0);
    EXPECT_TRUE(view->answerGlow()->isMascotShown());

    // The gate replaces a scene at once.
    port.session = false;
    port.publish();
    EXPECT_FALSE(transition->isVisible());
    EXPECT_TRUE(view->gateShown());
}

TEST_F(AssistantWindowTest, CountdownDigitsRollOneByOneWhileItsSpokenTextStaysPut)
{
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    // 61 s shows as 1:01; one second later only index 3, the last digit of 1:00, rolls, and at
    // 0:59 the first digit, index 0, rolls.
    port.answer(u"allow"_s, u"Pode."_s, time.now().addSecs(61));
    CountdownDigits* digits = view->countdownDigits();
    EXPECT_EQ(digits->text(), u"1:01"_s);
    QWidget* countdown = digits->parentWidget();
    // The countdown exposes no accessible children and a name that starts with the end time and
    // stays the same while the digits tick.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(countdown);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->childCount(), 0);
    const QString spoken = face->text(QAccessible::Name);
    EXPECT_TRUE(spoken.startsWith(u"Liberado até 10h01"_s)) << spoken.toStdString();

    time.advance(1s);
    EXPECT_EQ(digits->text(), u"1:00"_s);
    EXPECT_FALSE(digits->isRolling(0));
    EXPECT_FALSE(digits->isRolling(1));
    EXPECT_FALSE(digits->isRolling(2));
    EXPECT_TRUE(digits->isRolling(3)) << "only the digit that changed rolls";
    time.advance(1s);
    EXPECT_EQ(digits->text(), u"0:59"_s);
    EXPECT_TRUE(digits->isRolling(0));
    EXPECT_EQ(face->text(QAccessible::Name), spoken) << "the ticking digits are not read out every second";

    // The end passing changes what is said, once.
    time.advance(60s);
    EXPECT_EQ(digits->text(), u"0:00"_s);
    EXPECT_EQ(face->text(QAccessible::Name), u"O prazo acabou"_s);

    // Under reduce motion the digits change without moving.
    setAppearance(ColorScheme::Light, true);
    // With reduced motion a new end 30 s away is published, and after one tick no digit at any
    // index rolls.
    port.accessUntilValue = time.now().addSecs(30);
    port.publish();
    time.advance(1s);
    for (int i = 0; i < digits->text().size(); ++i) {
        EXPECT_FALSE(digits->isRolling(i)) << i;
    }
}

TEST_F(AssistantWindowTest, TheLinksProblemReachesTheReaderAtMostOnceASecondEndingOnTheLastText)
{
    port.bridgeEnabledValue = true;
    port.bridgeFocusValue = true;
    makeView();
    ASSERT_EQ(view->kind(), u"link"_s);
    const auto typeLink = [&](const QString& link) {
        view->linkField()->setText(link);
        Q_EMIT view->linkField()->textEdited(link);
    };
    // The reader hears a line by its name; each change of the name is one
    // announcement.
    QLabel* problem = nullptr;
    typeLink(u"https://example.org/"_s);
    // The problem label is found by the opening words of its text, which the first, non-YouTube
    // link produces.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text().startsWith(u"A Orla libera um vídeo do YouTube"_s)) {
            problem = label;
        }
    }
    ASSERT_TRUE(problem);
    const auto spoken = [&] { return QAccessible::queryAccessibleInterface(problem)->text(QAccessible::Name); };
    // The first text becomes the accessible name at once; the two edits within the same second
    // change the label but not the name, and the last text is spoken once that second has passed,
    // waited for up to 3 s.
    EXPECT_EQ(spoken(), problem->text()) << "the first text is said at once";
    const QString first = problem->text();
    typeLink(u"https://www.youtube.com/shorts/abc"_s);
    typeLink(u"https://x.com/home"_s);
    EXPECT_TRUE(problem->text().startsWith(u"Esse link não é de um tweet."_s));
    EXPECT_EQ(spoken(), first) << "within the second nothing more is said";
    ASSERT_TRUE(test::waitFor([&] { return spoken() == problem->text(); }, 3000))
        << "the last text is said once the second is over";
}

TEST_F(AssistantWindowTest, TheEvaluatingSceneIsReadAsOneElement)
{
    makeView();
    view->setKind(u"tiktok"_s);
    typeReason(u"preciso ver uma aula"_s);
    view->send();
    // The evaluating page is one static-text element with no children: its name says the
    // evaluation is running, and its description joins the target, minutes and quoted reason.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view->currentPage());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->childCount(), 0);
    EXPECT_EQ(face->text(QAccessible::Name), u"A Orla está avaliando seu pedido"_s);
    EXPECT_EQ(face->text(QAccessible::Description), u"TikTok · 5 min\n“preciso ver uma aula”"_s);
}

TEST_F(AssistantWindowTest, ShowingTheWindowClearsTheLastAnswerOnlyWhenNothingWouldBeLost)
{
    // The controller receives the view's services from this callback; locale and time zone are
    // left unset here.
    DesktopAIWindowController controller([this] {
        DesktopAIView::Services services;
        services.port = &port;
        services.clock = &time;
        services.scheduler = &time;
        services.screenReader = &reader;
        services.icons = &icons;
        return services;
    });
    // The first show clears the previous state once (startOvers 1) and opens a fixed 560 by 640
    // window.
    controller.showWindow();
    ASSERT_TRUE(controller.window());
    EXPECT_EQ(controller.window()->windowTitle(), u"Pedir ajuda à Orla"_s);
    EXPECT_EQ(controller.window()->size(), QSize(560, 640));
    EXPECT_EQ(controller.window()->minimumSize(), controller.window()->maximumSize());
    EXPECT_EQ(port.startOvers, 1);

    port.answer(u"deny"_s, u"Agora não."_s);
    controller.showWindow();
    EXPECT_EQ(port.startOvers, 1) << "shown again while on screen";

    // Closing only hides; a refusal is cleared when the window comes back.
    controller.window()->close();
    EXPECT_TRUE(controller.window());
    controller.showWindow();
    EXPECT_EQ(port.startOvers, 2);
    EXPECT_EQ(controller.assistantWindow()->view()->stage(), Stage::form);

    controller.window()->close();
    // A 60 s allow still counting down is kept when the window is shown again.
    port.answer(u"allow"_s, u"Pode."_s, time.now().addSecs(60));
    controller.showWindow();
    EXPECT_EQ(port.startOvers, 2) << "an exception still counting down";

    controller.window()->close();
    // After 61 s the allow has ended, but a running request still prevents clearing; once idle,
    // showing clears again and startOvers reaches 3.
    time.advance(61s);
    port.busyValue = true;
    controller.showWindow();
    EXPECT_EQ(port.startOvers, 2) << "a request still running";
    controller.window()->close();
    port.busyValue = false;
    controller.showWindow();
    EXPECT_EQ(port.startOvers, 3);
    // close() only hid the window, so the test deletes it itself.
    delete controller.window();
}

class SiteSelectTest : public test::AppearanceTest {
protected:
    // Makes count hosts named site0.com, site1.com and so on, for tests of list length.
    QStringList sites(int count)
    {
        QStringList hosts;
        for (int i = 0; i < count; ++i) {
            hosts << u"site%1.com"_s.arg(i);
        }
        return hosts;
    }

    QTemporaryDir iconFolder;
    SiteIconStore icons { SiteIconStore::Options {
        iconFolder.path(), [](const QString&, const QString&) { return QUrl(); }, 8000 } };
};

TEST_F(SiteSelectTest, ShortListsOpenAtNaturalHeightLongOnesScrollToTheSelection)
{
    QWidget window;
    // Seven rows fit without a scroll area: the popup is 320 wide and under 340 high.
    auto* shortList = new SiteSelect(sites(7), u"site3.com"_s, icons, &window);
    window.show();
    shortList->click();
    ASSERT_TRUE(shortList->isOpen());
    EXPECT_EQ(shortList->scrollArea(), nullptr);
    EXPECT_EQ(shortList->rows().size(), 7);
    EXPECT_EQ(shortList->popup()->width(), 320);
    EXPECT_LT(shortList->popup()->height(), 340);
    shortList->close();

    // Twenty rows get a scroll area and the full 320 by 340, scrolled so row 12, the selection,
    // sits within one row height of the viewport's middle.
    auto* longList = new SiteSelect(sites(20), u"site12.com"_s, icons, &window);
    longList->click();
    ASSERT_TRUE(longList->isOpen());
    ASSERT_NE(longList->scrollArea(), nullptr);
    EXPECT_EQ(longList->popup()->size(), QSize(320, 340));
    SiteSelectRow* chosen = longList->rows().value(12);
    ASSERT_TRUE(chosen && chosen->isSelectedRow());
    // The row's centre in viewport coordinates is its place in the list minus the scroll offset.
    const int centre = chosen->geometry().center().y() - longList->scrollArea()->verticalScrollBar()->value();
    EXPECT_NEAR(centre, longList->scrollArea()->viewport()->height() / 2, chosen->height());
}

TEST_F(SiteSelectTest, PickingWritesTheSelectionAndClosesEvenForTheChosenRow)
{
    QWidget window;
    // gone.org is not in the list: the accessible name still reports it, but no row is checked.
    auto* select = new SiteSelect({ u"example.com"_s, u"tiktok.com"_s }, u"gone.org"_s, icons, &window);
    window.show();
    EXPECT_EQ(select->accessibleName(), u"Site: gone.org"_s);
    select->click();
    for (SiteSelectRow* row : select->rows()) {
        EXPECT_FALSE(row->isSelectedRow()) << "a selection outside the list checks no row";
    }
    QStringList picked;
    QObject::connect(select, &SiteSelect::picked, [&](const QString& host) { picked << host; });
    select->rows()[1]->click();
    EXPECT_EQ(picked, QStringList { u"tiktok.com"_s });
    EXPECT_FALSE(select->isOpen());
    // After a pick the accessible name gives the site's display name and then the host.
    EXPECT_EQ(select->accessibleName(), u"Site: TikTok, tiktok.com"_s);

    select->click();
    ASSERT_TRUE(select->rows()[1]->isSelectedRow());
    // Clicking the row already selected still emits picked and closes; the check accepts either
    // the rows being discarded or the popup being closed.
    select->rows()[1]->click();
    EXPECT_TRUE(select->rows().isEmpty() || !select->isOpen());
    EXPECT_EQ(picked.size(), 2);
    EXPECT_EQ(select->selection(), u"tiktok.com"_s);
}

TEST_F(SiteSelectTest, SummaryLinkIsAPillNamedForTheReaderThatStaysStillUnderReducedMotion)
{
    QWidget row;
    SummaryLink link(u"Editar"_s, {}, &row);
    SummaryLink named(u"Extrato"_s, u"Ver o extrato de folgas"_s, &row);
    // Without a given name the accessible name is the label followed by na etapa anterior; a given
    // name is used as is.
    EXPECT_EQ(link.accessibleName(), u"Editar na etapa anterior"_s);
    EXPECT_EQ(named.accessibleName(), u"Ver o extrato de folgas"_s);
    EXPECT_EQ(link.sizeHint().height(), 30);
    EXPECT_EQ(link.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    setAppearance(ColorScheme::Light, true);
    row.show();
    // Under reduced motion a press does not shrink the pill, so pressScale stays 1.0, while hover
    // still reaches its full amount.
    link.setDown(true);
    Q_EMIT link.pressed();
    EXPECT_DOUBLE_EQ(link.pressScale(), 1.0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&link, &enter);
    EXPECT_DOUBLE_EQ(link.hoverAmount(), 1.0) << "the colours still change, at once";
}

} // namespace
} // namespace kestravin
