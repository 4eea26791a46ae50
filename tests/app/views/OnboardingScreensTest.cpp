// The first-run wizard's screens on the offscreen platform: keys, the day
// chrome, the steps over the real configuration, the night screens and the
// dawn.
#include "OnboardingRig.h"
#include "ViewsTestSupport.h"

#include "app/models/WeekSchedule.h"
#include "app/shell/OrlaStatusIcon.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/brand/RollingText.h"
#include "app/views/brand/SettledLayout.h"
#include "app/views/mascot/PikoSprite.h"
#include "app/views/onboarding/NightScreens.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/onboarding/OnboardingView.h"
#include "app/views/onboarding/OnboardingWidgets.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/pickers/PickerWidgets.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace kestravin;
using kestravin::test::OnboardingRig;
using kestravin::test::ServiceRig;
using test::waitFor;

namespace {

// Step numbers as OnboardingView::State::step and decideOnboardingKey take them. Welcome is 0 and
// done is 5, with the four day steps between them. The progress row names hours (2) as "Etapa 2 de
// 4", so the day steps keep these same numbers in its labels.
constexpr int welcome = 0;
constexpr int sites = 1;
constexpr int hours = 2;
constexpr int permission = 3;
constexpr int missions = 4;
constexpr int done = 5;

// Each test gets a fresh OnboardingRig in `rig`. The AppearanceTest base supplies the
// setAppearance and settleLayouts calls used below. Views built here borrow the rig's services, so
// every view must be gone before the fixture is torn down; test-local unique_ptrs are.
class OnboardingScreensTest : public test::AppearanceTest {
protected:
    void SetUp() override
    {
        // The base setup runs first. Then the configuration is replaced by one with no blocked
        // sites, so counts such as "Sites · 0" and "guarda 0 sites" start from nothing in every
        // test.
        AppearanceTest::SetUp();
        rig.rig.config->setConfiguration(ServiceRig::configurationWith({}, false));
    }

    // Builds a new view over the rig's services and sets only `step`, leaving every other State
    // field at its default. It then shows and activates the window so that setFocus and key clicks
    // reach it on the offscreen platform. The caller owns the returned view.
    std::unique_ptr<OnboardingView> shownView(int step)
    {
        auto view = std::make_unique<OnboardingView>(rig.services());
        OnboardingView::State state;
        state.step = step;
        view->setState(state);
        view->show();
        // Without an active window, the focus waits in the tests below (field->hasFocus()) would
        // not succeed.
        view->activateWindow();
        return view;
    }

    // Where the dawn's light starts: the mascot in the middle of the window.
    static constexpr QRectF dawnOrigin { 365, 250, 150, 100 };

    // A dawn over a night of the window's size (880 by 720), from
    // `dawnOrigin`.
    static void startDawn(DawnOverlay& overlay)
    {
        // The overlay and the night image have the same size, so pixel coordinates in
        // punchedNight() line up with the points in frame().
        overlay.resize(880, 720);
        QImage night(880, 720, QImage::Format_ARGB32_Premultiplied);
        night.fill(QColor(12, 13, 11));
        // The lambda holds its own copy of the image, so the night it returns outlives this
        // function. The fill colour is the one DawnOverTheViewLandsOnTheFirstDot also reads from
        // the view's night.
        overlay.start([night] { return night; }, dawnOrigin, QPointF(300, 48));
    }

    static QString accessibleName(QWidget* widget)
    {
        // With no accessible interface the name is an empty string, so a test comparing it fails
        // instead of dereferencing null.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    }

    // Declared after the helpers but built before each test body runs; views made by shownView
    // hold references into it.
    OnboardingRig rig;
};

} // namespace

// Table test of the pure key decision. It takes the key, the step, whether a text field is being
// typed in, whether the welcome screen is ready, and whether the week grid is active.
TEST(OnboardingKeys, ReturnAndEscapeByStep)
{
    struct Case {
        int key;
        int step;
        bool typing;
        bool welcomeReady;
        bool weekActive;
        OnboardingKey expected;
    };
    // The rows trace these rules. Return on welcome signs in only once welcome is ready, and Enter
    // acts the same as Return. Return on a day step means next unless the user is typing. Escape
    // means back only from hours, permission and missions, and not while typing or while the week
    // grid is active. Done, welcome and the sites step pass both keys, as do other keys such as
    // Space.
    const Case cases[] = {
        { Qt::Key_Return, welcome, false, false, false, OnboardingKey::pass },
        { Qt::Key_Return, welcome, false, true, false, OnboardingKey::signIn },
        { Qt::Key_Enter, welcome, false, true, false, OnboardingKey::signIn },
        { Qt::Key_Return, sites, false, false, false, OnboardingKey::next },
        { Qt::Key_Return, sites, true, false, false, OnboardingKey::pass },
        { Qt::Key_Return, missions, false, false, true, OnboardingKey::next },
        { Qt::Key_Return, done, false, true, false, OnboardingKey::pass },
        { Qt::Key_Escape, welcome, false, true, false, OnboardingKey::pass },
        { Qt::Key_Escape, sites, false, false, false, OnboardingKey::pass },
        { Qt::Key_Escape, hours, false, false, false, OnboardingKey::back },
        { Qt::Key_Escape, hours, false, false, true, OnboardingKey::pass },
        { Qt::Key_Escape, permission, false, false, false, OnboardingKey::back },
        { Qt::Key_Escape, missions, false, false, false, OnboardingKey::back },
        { Qt::Key_Escape, missions, true, false, false, OnboardingKey::pass },
        { Qt::Key_Escape, done, false, false, false, OnboardingKey::pass },
        { Qt::Key_Space, hours, false, false, false, OnboardingKey::pass },
    };
    // The failure message prints key, step and typing; welcomeReady and weekActive are not
    // printed, so two failing rows can look alike.
    for (const Case& c : cases) {
        EXPECT_EQ(decideOnboardingKey(c.key, c.step, c.typing, c.welcomeReady, c.weekActive), c.expected)
            << c.key << " step " << c.step << " typing " << c.typing;
    }
}

// A Return with text in the search field adds that site, and the wizard does not move. A Return in
// the emptied field moves on, and Escape on the first day step does nothing.
TEST_F(OnboardingScreensTest, ReturnIsLeftToAFilledSearchFieldAndMovesOnFromAnEmptyOne)
{
    auto view = shownView(sites);
    auto* step = qobject_cast<SitesStep*>(view->dayStep());
    ASSERT_TRUE(step);
    QLineEdit* field = step->sitesView()->searchField()->edit();
    field->setFocus();
    // Focus arrives through the event loop, so the test polls for it before typing.
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    QSignalSpy next(view.get(), &OnboardingView::nextRequested);

    QTest::keyClicks(field, u"exemplo.com"_s);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(next.count(), 0) << "the field adds its site; the wizard stays";
    // The typed site reaches the real configuration through the sites view, not through the
    // wizard.
    EXPECT_TRUE(rig.rig.config->configuration().blockedSites.contains(u"exemplo.com"_s));

    // The field clears itself after adding a site. Asserting it empty makes sure the second Return
    // takes the empty-field path.
    ASSERT_TRUE(field->text().isEmpty());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(next.count(), 1);

    QSignalSpy back(view.get(), &OnboardingView::backRequested);
    QTest::keyClick(field, Qt::Key_Escape);
    // Matches the key table: Escape on the sites step passes.
    EXPECT_EQ(back.count(), 0) << "no way back from the first day step";
}

TEST_F(OnboardingScreensTest, EscapeStepsBackUnlessTheWeekGridKeepsIt)
{
    auto view = shownView(hours);
    QSignalSpy back(view.get(), &OnboardingView::backRequested);
    // The key goes to the view itself, with no child holding the focus.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(back.count(), 1);

    OnboardingView::State state = view->state();
    // An active week grid keeps Escape for itself, so the count stays at 1, as in the table row
    // for hours with weekActive.
    state.weekActive = true;
    view->setState(state);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(back.count(), 1);

    // On the done step both Return and Escape pass, so neither spy moves; `back` still holds the 1
    // from the first Escape.
    state.step = done;
    state.weekActive = false;
    view->setState(state);
    QSignalSpy next(view.get(), &OnboardingView::nextRequested);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(next.count(), 0);
    EXPECT_EQ(back.count(), 1);
}

TEST_F(OnboardingScreensTest, FooterHidesBackOnTheFirstStepAndWaitsWhileInstalling)
{
    auto view = shownView(sites);
    OnboardingFooter* footer = view->footer();
    ASSERT_TRUE(footer);
    OnboardingView::State state = view->state();
    // With canNext false and a hint, the continue button is disabled and the hint explains why.
    state.canNext = false;
    state.hint = u"Escolha pelo menos um"_s;
    view->setState(state);
    // The hint rolls in, so the test waits until it settles before reading its text or geometry.
    ASSERT_TRUE(waitFor([&] { return !footer->hintText()->isRolling(); }));
    // Saved so the test can check that the back button, once shown, does not push the continue
    // button's right edge.
    const QRect nextAtFirst = footer->continueButton()->geometry();
    EXPECT_FALSE(footer->backButton()->isVisible());
    EXPECT_FALSE(footer->backButton()->isEnabled());
    EXPECT_FALSE(footer->continueButton()->isEnabled());
    EXPECT_EQ(footer->hintText()->text(), u"Escolha pelo menos um"_s);

    state.step = permission;
    state.canNext = false;
    state.hint.clear();
    // With installing set and no hint, the continue button's accessible name becomes the waiting
    // text instead of nextLabel, and the activity spinner shows and runs.
    state.installing = true;
    state.nextLabel = u"Permitir"_s;
    view->setState(state);
    // Lets the layout apply the now-visible back button before geometry is compared.
    QApplication::processEvents();
    EXPECT_TRUE(footer->backButton()->isVisible());
    EXPECT_EQ(footer->continueButton()->geometry().right(), nextAtFirst.right());
    EXPECT_EQ(accessibleName(footer->continueButton()), u"Aguardando a permissão do sistema"_s);
    EXPECT_TRUE(footer->activity()->isVisible());
    EXPECT_TRUE(footer->activity()->isActive());

    // Once installing ends, the name goes back to nextLabel and the spinner hides. The now-visible
    // back button emits backRequested on click.
    state.installing = false;
    state.canNext = true;
    view->setState(state);
    EXPECT_EQ(accessibleName(footer->continueButton()), u"Permitir"_s);
    EXPECT_FALSE(footer->activity()->isVisible());
    QSignalSpy back(view.get(), &OnboardingView::backRequested);
    footer->backButton()->click();
    EXPECT_EQ(back.count(), 1);
}

// The hours step's summary reads whole however full the week: every word of
// it is on screen, on as many lines as it takes, none cut at the sides or at
// the bottom, and the reader hears it in one piece.
TEST_F(OnboardingScreensTest, TheHoursSummaryOfAFullWeekReadsWholeInTheFooter)
{
    using WeekSchedule::Week;
    // Wraps a braced list of ranges into the QList a Week entry holds. Each case's Week has seven
    // day lists, the first always empty.
    const auto day = [](std::initializer_list<MinuteRange> ranges) { return QList<MinuteRange>(ranges); };
    struct Case {
        const char* name;
        Week week;
    };
    // The cases grow harder: one range on each of six days, then repeated multi-range days that
    // the summary may group, then eleven ranges on a single day, too many for one line.
    const Case cases[] = {
        { "six ranges on six days",
            { {}, day({ { 480, 540 } }), day({ { 540, 630 } }), day({ { 600, 660 } }), day({ { 780, 1050 } }),
                day({ { 840, 1080 } }), day({ { 600, 690 } }) } },
        { "grouped days with several ranges",
            { {}, day({ { 540, 720 }, { 840, 1080 } }), day({ { 540, 720 }, { 840, 1080 } }),
                day({ { 480, 660 }, { 780, 1020 }, { 1200, 1260 } }), day({ { 540, 720 }, { 840, 1080 } }),
                day({ { 540, 720 }, { 840, 1080 } }), day({ { 600, 690 } }) } },
        { "one day too long for a line",
            { {}, {}, {},
                day({ { 360, 390 }, { 420, 450 }, { 480, 510 }, { 540, 570 }, { 600, 630 }, { 660, 690 }, { 720, 750 },
                    { 780, 810 }, { 840, 870 }, { 900, 930 }, { 960, 990 } }),
                {}, {}, {} } },
    };
    // Splits on whitespace and middle dots (U+00B7), so a summary wrapped onto several lines
    // compares equal to the unwrapped one however the breaks fall.
    const auto words
        = [](const QString& text) { return text.split(QRegularExpression(u"[\\s\u00b7]+"_s), Qt::SkipEmptyParts); };
    // One view serves all cases; each case changes only the hint.
    auto view = shownView(hours);
    OnboardingFooter* footer = view->footer();
    RollingText* hint = footer->hintText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The footer receives the summary verbatim as its hint.
        const QString summary = WeekSchedule::summary(c.week);
        OnboardingView::State state = view->state();
        state.hint = summary;
        view->setState(state);
        // Each wait is needed before geometry is read: the roll must end, layouts must settle, and
        // pending events must run.
        ASSERT_TRUE(waitFor([&] { return !hint->isRolling(); }));
        settleLayouts(view.get());
        QApplication::processEvents();

        // Equal word lists prove no word was dropped or cut, even though line breaks may have been
        // added.
        EXPECT_EQ(words(hint->text()), words(summary));
        // Screen readers get the original summary in one piece, without the wrap's line breaks.
        EXPECT_EQ(hint->accessibleName(), summary);
        const QFontMetricsF metrics(hint->font());
        const QStringList lines = hint->text().split(u'\n');
        for (const QString& line : lines) {
            // Every wrapped line fits the hint's width, so nothing is clipped at the sides.
            EXPECT_LE(metrics.horizontalAdvance(line), hint->width()) << line.toStdString();
        }
        // The height holds all lines at full line spacing. For example, three lines at a spacing
        // of 17.4 need at least floor(52.2) = 52 pixels.
        EXPECT_GE(hint->height(), qFloor(metrics.lineSpacing() * lines.size()));
        // The hint sits wholly inside the footer, and the footer inside the view, so no line is
        // cut off by a parent either.
        const QRect onFooter(hint->mapTo(footer, QPoint()), hint->size());
        EXPECT_TRUE(footer->rect().contains(onFooter));
        EXPECT_TRUE(view->rect().contains(QRect(footer->mapTo(view.get(), QPoint()), footer->size())));
    }
}

TEST_F(OnboardingScreensTest, AStepThatLeavesWithTheFocusDoesNotHandItToTheContinueButton)
{
    // The continue button shows its corner dot under keyboard focus. A step
    // that slides out while its field holds the focus must not pass the focus
    // on to it: a click on "Continuar" would leave its focus ring behind.
    auto view = shownView(sites);
    // The test starts with the sites step's search field holding the focus when the step leaves.
    auto* step = qobject_cast<SitesStep*>(view->dayStep());
    ASSERT_TRUE(step);
    QLineEdit* field = step->sitesView()->searchField()->edit();
    field->setFocus();
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    BrandButton* next = view->footer()->continueButton();

    OnboardingView::State state = view->state();
    // The step changes only while the page is fully faded out. The three setState calls go out,
    // switch, then back in.
    state.opacity = 0.0; // the turn of the slide
    view->setState(state);
    state.step = hours;
    view->setState(state);
    state.opacity = 1.0;
    view->setState(state);
    QApplication::processEvents();

    // Neither focus nor a focus ring lands on the continue button after the step that owned the
    // focus is gone.
    EXPECT_FALSE(next->hasFocus());
    EXPECT_FALSE(next->showsFocusRing());
    // Nor does "Voltar" wear a ring for a focus it was handed; its edge stays
    // the page's colour.
    QuietButton* back = view->footer()->backButton();
    // Samples one pixel a row below the button's top edge, at its middle, where a focus ring would
    // be drawn.
    const auto backEdge = [&] {
        const QImage image = test::grabImage(*back);
        return test::pixel(image, back->width() / 2, 1);
    };
    const QColor quietEdge = backEdge();
    EXPECT_FALSE(back->showsFocusRing());
    // Programmatic focus (OtherFocusReason) gives focus without a ring. The edge must stay within
    // 6 of its unfocused colour.
    back->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(back->hasFocus());
    EXPECT_FALSE(back->showsFocusRing());
    EXPECT_TRUE(test::sameColor(backEdge(), quietEdge, 6));
    // Reached from the keyboard, it shows where the focus is.
    back->clearFocus();
    // Backtab counts as keyboard focus, so the ring shows and the edge comes within 40 of the
    // palette's focusRing colour.
    back->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(back->showsFocusRing());
    EXPECT_TRUE(test::sameColor(backEdge(), BrandPalette::of(BrandPalette::schemeOf(back)).focusRing, 40));
    // Tab still brings the focus back into the wizard.
    back->clearFocus();
    // With no focus anywhere in the wizard, Tab must still land on some widget inside the view.
    QTest::keyClick(view.get(), Qt::Key_Tab);
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(view->isAncestorOf(focused));
}

TEST_F(OnboardingScreensTest, ProgressNamesTheStepHidesAndPulsesTheCurrentDot)
{
    // A progress row on its own, at the hours step, is named "Etapa 2 de 4: Horários".
    OnboardingProgress progress(hours);
    progress.resize(600, progress.sizeHint().height());
    progress.show();
    EXPECT_EQ(accessibleName(&progress), u"Etapa 2 de 4: Horários"_s);

    // The current dot's centre is sampled. It shows the accent colour when visible and the white
    // background once hidden.
    const QPointF dot = progress.dotCentre(hours);
    const auto dotColor = [&] { return test::pixel(test::grabImage(progress), int(dot.x()), int(dot.y())); };
    EXPECT_TRUE(test::sameColor(dotColor(), QColor(0xB1, 0x7A, 0x20), 40));
    progress.setDotHidden(true);
    EXPECT_TRUE(test::sameColor(dotColor(), QColor(Qt::white), 40));

    // A pulse starts at opacity 0.8. Once the animation ends, its scale is exactly 26/6, about
    // 4.33.
    progress.pulse();
    EXPECT_NEAR(progress.pulseOpacity(), 0.8, 1e-9);
    ASSERT_TRUE(waitFor([&] { return !progress.animating(); }));
    EXPECT_NEAR(progress.pulseScale(), 26.0 / 6.0, 1e-9);

    // Between two day steps the light flies from dot to dot; reduced, nothing moves.
    progress.setStep(sites);
    // Moving between two day steps flies the light from dot to dot. The test waits until the
    // flight ends before turning on reduce motion.
    EXPECT_TRUE(progress.isFlying());
    ASSERT_TRUE(waitFor([&] { return !progress.animating(); }));
    // The second argument turns on reduced motion. From then on setStep and pulse start no
    // animation, but the accessible name still follows the step.
    setAppearance(ColorScheme::Light, true);
    progress.setStep(missions);
    progress.pulse();
    EXPECT_FALSE(progress.animating());
    EXPECT_EQ(accessibleName(&progress), u"Etapa 4 de 4: Metas"_s);
}

TEST_F(OnboardingScreensTest, RisingItemsWaitForTheRevealAndComeInOneAfterAnother)
{
    QWidget root;
    auto* first = new QWidget(&root);
    auto* late = new QWidget(&root);
    // The items get 0 and 20 as their second argument. After the reveal, `b` is checked to be
    // still animating, and both must settle to the default ItemLook.
    RiseIn* a = riseIn(first, 0);
    RiseIn* b = riseIn(late, 20);
    // Hidden, an item's look has zero in its first and last fields and 10 in its middle field.
    RiseIn::setRiseVisible(&root, false);
    EXPECT_EQ(a->animator().current(), (ItemLook { 0.0, 10.0, 0.0 }));
    RiseIn::setRiseVisible(&root, true);
    EXPECT_TRUE(b->animator().isAnimating());
    EXPECT_TRUE(waitFor([&] { return !a->animator().isAnimating() && !b->animator().isAnimating(); }));
    EXPECT_EQ(b->animator().current(), ItemLook {});

    // Under reduce motion the hidden look has 0 in the middle field too, and the reveal jumps
    // straight to the default look with no animation.
    setAppearance(ColorScheme::Light, true);
    RiseIn::setRiseVisible(&root, false);
    EXPECT_EQ(a->animator().current(), (ItemLook { 0.0, 0.0, 0.0 })) << "no offset under reduce motion";
    RiseIn::setRiseVisible(&root, true);
    EXPECT_FALSE(a->animator().isAnimating());
    EXPECT_EQ(a->animator().current(), ItemLook {});
}

TEST_F(OnboardingScreensTest, SitesStepHoldsItsContentUntilRevealedAndCountsGroups)
{
    auto view = shownView(sites);
    auto* step = qobject_cast<SitesStep*>(view->dayStep());
    ASSERT_TRUE(step);
    EXPECT_EQ(step->tabSwitch()->button(0)->text(), u"Sites · 0"_s);
    rig.rig.config->setConfiguration(
        ServiceRig::configurationWith({ u"youtube.com"_s, u"www.youtube.com"_s, u"m.youtube.com"_s }, false));
    EXPECT_EQ(step->tabSwitch()->button(0)->text(), u"Sites · 1"_s) << "one catalogue site counts once";
    EXPECT_EQ(step->tabSwitch()->button(1)->text(), u"Apps do computador · 0"_s);

    OnboardingView::State state = view->state();
    // Before the reveal, the header's StageEffect holds opacity 0. Once revealed, it animates
    // until atRest().
    state.sitesRevealed = false;
    view->setState(state);
    auto* header = step->header();
    auto* effect = qobject_cast<StageEffect*>(header->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->look().opacity, 0.0);
    state.sitesRevealed = true;
    view->setState(state);
    EXPECT_TRUE(waitFor([&] { return effect->atRest(); }));

    // The apps tab replaces the sites view rather than hiding it, so only one of the two views
    // exists at a time, and the subtitle changes to the optional wording.
    step->tabSwitch()->button(1)->click();
    EXPECT_EQ(step->tab(), SitesStep::Tab::apps);
    EXPECT_TRUE(step->appsView());
    EXPECT_FALSE(step->sitesView());
    EXPECT_TRUE(step->header()->subtitleLabel()->text().startsWith(u"Opcional."_s));
}

TEST_F(OnboardingScreensTest, HoursChipsReportPresetsAndOnlyTheSelectedOneIsChecked)
{
    auto view = shownView(hours);
    auto* step = qobject_cast<HoursStep*>(view->dayStep());
    ASSERT_TRUE(step);
    EXPECT_EQ(accessibleName(step->presetRow()), u"Modelos de horário"_s);
    PresetChip* workday = step->chip(OnboardingPolicy::Preset::workday);
    PresetChip* business = step->chip(OnboardingPolicy::Preset::business);
    EXPECT_EQ(accessibleName(business), u"Horário comercial, 9h–12h, 13h–18h"_s);
    EXPECT_EQ(PresetChip::hoursLabel(OnboardingPolicy::Preset::workday), u"9h–18h"_s);

    QSignalSpy chosen(view.get(), &OnboardingView::presetChosen);
    // A click only emits presetChosen; the chip stays unselected until the model sends the preset
    // back in State.
    workday->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_FALSE(workday->isSelected()) << "the model decides the selection";

    OnboardingView::State state = view->state();
    state.preset = OnboardingPolicy::Preset::workday;
    view->setState(state);
    // Only the preset named in State is selected, and accessibility reports it as checked.
    EXPECT_TRUE(workday->isSelected());
    EXPECT_FALSE(business->isSelected());
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(workday);
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->state().checked);

    QSignalSpy edited(view.get(), &OnboardingView::weekEdited);
    // An edit in the week editor's model is passed on as exactly one weekEdited signal from the
    // view.
    step->editor()->model().onEdit();
    EXPECT_EQ(edited.count(), 1);
}

// The card promises only what holds: the hours change from the tray's icon
// where the panel shows one, else by opening Kestravin (its menu then opens
// as a window, as the last step says), and a change of the hours does not
// stop a focus already begun (nothing more: removing the helper ends it).
TEST_F(OnboardingScreensTest, PermissionFactsFollowWhetherThePanelShowsTheTray)
{
    // The two sentences the permission card may show. Each case expects exactly one of them among
    // the visible labels.
    const QString fromTheTray = u"Você muda seus horários quando quiser, pelo ícone do Kestravin no painel. Um foco "
                                u"já começado segue até o fim, mesmo que você mude os horários."_s;
    const QString byOpening = u"Você muda seus horários quando quiser, abrindo o Kestravin. Um foco já começado "
                              u"segue até o fim, mesmo que você mude os horários."_s;
    for (const bool shown : { true, false }) {
        SCOPED_TRACE(shown);
        // Replaces the tray facts the views read. It is set back to nullptr after the loop so that
        // later tests do not inherit it.
        TrayFacts::current() = [shown] { return TrayFacts { shown, {} }; };
        auto view = shownView(permission);
        auto* step = qobject_cast<PermissionStep*>(view->dayStep());
        ASSERT_TRUE(step);
        QStringList facts;
        // Only labels visible within the step count. Hidden alternatives must not be mistaken for
        // shown text.
        for (const QLabel* label : step->findChildren<QLabel*>()) {
            if (label->isVisibleTo(step)) {
                facts << label->text();
            }
        }
        EXPECT_EQ(facts.contains(fromTheTray), shown);
        EXPECT_EQ(facts.contains(byOpening), !shown);
        const QString all = facts.join(u' ');
        // No visible text offers to switch the blocker off whenever the user likes, and only the
        // tray wording mentions the icon.
        EXPECT_FALSE(all.contains(u"desliga quando quiser"_s));
        EXPECT_EQ(all.contains(u"ícone"_s), shown);
    }
    TrayFacts::current() = nullptr;
}

TEST_F(OnboardingScreensTest, PermissionStatusShowsTheFirstCaseThatHolds)
{
    auto view = shownView(permission);
    auto* step = qobject_cast<PermissionStep*>(view->dayStep());
    ASSERT_TRUE(step);
    // A freshly shown permission step has no status line.
    EXPECT_EQ(step->status(), PermissionStep::Status::none);

    OnboardingView::State state = view->state();
    // A message in State puts the step in the message status, showing that message's text word for
    // word.
    state.permissionMessage = OnboardingModel::cancelledInstallMessage;
    view->setState(state);
    EXPECT_EQ(step->status(), PermissionStep::Status::message);
    EXPECT_EQ(step->statusText(), *state.permissionMessage);

    // Installed is not blocking: the line says what holds now.
    state.permitted = true;
    // With permitted also true, ready outranks the message still set in State. The status says the
    // helper is installed, and the shield is marked done.
    view->setState(state);
    EXPECT_EQ(step->status(), PermissionStep::Status::ready);
    EXPECT_EQ(
        step->statusText(), u"Pronto. O ajudante do sistema está instalado; os bloqueios começam nos seus horários."_s);
    EXPECT_TRUE(step->shield()->isDone());
}

TEST_F(OnboardingScreensTest, PermissionStepOpenedWithTheDaemonInPlaceIsFilledAtOnce)
{
    // A standalone step given the installer. Setting the permitted state first fills the shield at
    // once, with fill and check both at 1, and no animation to wait for.
    PermissionStep step(*rig.rig.installer);
    step.setState({ true, std::nullopt });
    EXPECT_DOUBLE_EQ(step.shield()->fillAmount(), 1.0);
    EXPECT_DOUBLE_EQ(step.shield()->checkAmount(), 1.0);
    // The check path's fixed points in a 48-square box run from (17,24) to (31,19). The shield
    // outline in a 96-square box spans top 10, left 18, right 78.
    const QPainterPath check = PermissionShield::checkPath(QRectF(0, 0, 48, 48));
    EXPECT_EQ(check.elementAt(0), QPointF(17, 24));
    EXPECT_EQ(check.currentPosition(), QPointF(31, 19));
    const QRectF outline = PermissionShield::shieldPath(QRectF(0, 0, 96, 96)).boundingRect();
    EXPECT_DOUBLE_EQ(outline.top(), 10.0);
    EXPECT_DOUBLE_EQ(outline.left(), 18.0);
    EXPECT_DOUBLE_EQ(outline.right(), 78.0);
}

TEST_F(OnboardingScreensTest, WelcomeLayoutShowsTheAccountOrTheStatusAndKeepsItsLine)
{
    WelcomeLayout layout(WelcomePhase::ready);
    layout.resize(880, 720);
    layout.show();
    QApplication::processEvents();
    const QRect buttonAt = layout.signInButton()->geometry();
    // The status line is 24 high in every state checked. The button's geometry saved here must not
    // move as the status changes.
    EXPECT_EQ(layout.statusLine()->height(), 24);

    // While waiting, the status line states what is awaited, and the sign-in button turns into an
    // enabled "Cancelar" that gives the wait up.
    layout.setState({ true, false, u"Abrindo o navegador…"_s, std::nullopt });
    // The status line says what is awaited; the button gives the wait up.
    EXPECT_EQ(layout.signInButton()->text(), u"Cancelar"_s);
    EXPECT_TRUE(layout.signInButton()->isEnabled());

    // The name has extra spaces. The button uses just the first name ("Continuar como Ana"), the
    // avatar shows "A", and the status line shows the email instead of the text passed in.
    const WelcomePerson ana { u"  Ana  Maria"_s, u"ana@exemplo.com"_s, std::nullopt };
    layout.setState({ false, true, u"Conta ana@exemplo.com"_s, ana });
    QApplication::processEvents();
    EXPECT_EQ(layout.signInButton()->text(), u"Continuar como Ana"_s);
    EXPECT_TRUE(layout.showsPerson());
    EXPECT_EQ(layout.statusLineText(), u"ana@exemplo.com"_s);
    EXPECT_EQ(layout.avatar()->initial(), u"A"_s);
    EXPECT_EQ(layout.statusLine()->height(), 24);
    EXPECT_EQ(layout.signInButton()->geometry(), buttonAt) << "the button does not move with the status";

    // An error text hides the person, even though the person is still in the state.
    layout.setState({ false, true, u"Sem conexão."_s, ana });
    EXPECT_FALSE(layout.showsPerson()) << "an error is shown over the account";
    // An empty state brings back the default button label and an empty status line.
    layout.setState({ false, false, {}, std::nullopt });
    EXPECT_EQ(layout.signInButton()->text(), u"Entrar ou criar conta"_s);
    EXPECT_EQ(layout.statusLineText(), QString());
}

TEST_F(OnboardingScreensTest, WelcomeUnderReduceMotionIsReadyAtOnceAndMeasuresOnce)
{
    // Under reduce motion, welcome becomes ready without its entrance animation, and
    // welcomeMeasured fires exactly once.
    setAppearance(ColorScheme::Dark, true);
    auto view = std::make_unique<OnboardingView>(rig.services());
    QSignalSpy measured(view.get(), &OnboardingView::welcomeMeasured);
    QSignalSpy ready(view.get(), &OnboardingView::welcomeReady);
    view->show();
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    ASSERT_EQ(measured.count(), 1);
    // The measured frame is the mascot's rectangle, 150 by 100, centred within a point of x 440,
    // half the 880-wide window.
    const QRectF frame = measured.at(0).at(0).toRectF();
    EXPECT_EQ(frame.size(), QSizeF(150, 100));
    EXPECT_NEAR(frame.center().x(), 440.0, 1.0);
    auto* step = qobject_cast<WelcomeStep*>(view->screen());
    ASSERT_TRUE(step);
    EXPECT_EQ(step->phase(), WelcomePhase::ready);
    EXPECT_DOUBLE_EQ(step->mascot().progress(), 1.0);

    // Hiding and showing again does not replay the entrance, so the measure count stays at 1.
    view->hide();
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(measured.count(), 1) << "a second appearance does not replay the entrance";
}

TEST_F(OnboardingScreensTest, DoneSentenceFollowsTheListAndReduceMotionSkipsTheRing)
{
    setAppearance(ColorScheme::Dark, true);
    // The done sentence follows the live configuration. One site reads "1 site", and after the
    // list is emptied it reads "0 sites" without the view being rebuilt.
    rig.rig.config->setConfiguration(ServiceRig::configurationWith({ u"exemplo.com"_s }, false));
    auto view = shownView(done);
    auto* step = qobject_cast<DoneStep*>(view->screen());
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->sentence()->text().contains(u"guarda 1 site para"_s));
    rig.rig.config->setConfiguration(ServiceRig::configurationWith({}, false));
    EXPECT_TRUE(step->sentence()->text().contains(u"guarda 0 sites para"_s));
    QApplication::processEvents();
    // Under reduce motion the title is already ready, and the tray strip is not pointing.
    EXPECT_EQ(step->titlePhase(), WelcomePhase::ready);
    EXPECT_FALSE(step->strip()->isPointing());

    QSignalSpy close(view.get(), &OnboardingView::closeRequested);
    // The close button emits closeRequested once.
    step->closeButton()->click();
    EXPECT_EQ(close.count(), 1);
}

// The last step says where the Orla is from now on: the tray item, drawn with
// the glyph the panel shows, or the window a desktop without a tray gets.
TEST_F(OnboardingScreensTest, DoneStepSaysWhereTheTrayItemIsOrThatThereIsNone)
{
    setAppearance(ColorScheme::Dark, true);
    // Renders the tray item's glyph at its small size for a given pixel ratio and ink colour. The
    // same helper is given to TrayFacts and used as the expected image.
    const auto glyph = [](qreal ratio, const QColor& ink) {
        return OrlaStatusIcon::image(false, OrlaStatusIcon::smallSide, ratio, ink);
    };
    for (const bool shown : { true, false }) {
        SCOPED_TRACE(shown);
        // Captures `shown` and `glyph` by reference; a view built in this iteration reads them.
        TrayFacts::current() = [&] { return TrayFacts { shown, glyph }; };
        auto view = shownView(done);
        auto* step = qobject_cast<DoneStep*>(view->screen());
        ASSERT_TRUE(step);
        QApplication::processEvents();
        // The title is "Tudo pronto." in both cases, and neither sentence says "lá em cima".
        EXPECT_EQ(step->title()->text(), u"Tudo pronto."_s) << "no focus runs before the wizard closes";
        const QString sentence = step->sentence()->text();
        EXPECT_FALSE(sentence.contains(u"lá em cima"_s));
        EXPECT_EQ(step->strip()->isVisible(), shown);
        if (shown) {
            EXPECT_TRUE(sentence.endsWith(
                u"Se precisar de algo, ela fica neste ícone, na bandeja do painel da sua área de trabalho."_s));
            // The strip draws the item's own glyph: its light strokes sit
            // where the glyph has ink, over the dark panel.
            const QImage drawn = step->strip()->grab().toImage();
            // The reference is the glyph inked white at ratio 1, laid over the strip at iconRect's
            // top-left.
            const QImage expected = glyph(1.0, Qt::white);
            const QPoint at = step->strip()->iconRect().topLeft().toPoint();
            int inked = 0;
            int matched = 0;
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    // Only strongly inked glyph pixels (alpha over 200) are counted. Each counts
                    // as matched if the drawn pixel there is light (gray over 150).
                    if (qAlpha(expected.pixel(x, y)) > 200) {
                        ++inked;
                        matched += qGray(drawn.pixel(at + QPoint(x, y))) > 150 ? 1 : 0;
                    }
                }
            }
            EXPECT_GT(inked, 10);
            // At least 90 percent must match, with integer rounding. For example, 47 inked pixels
            // need 47*9/10 = 42 matches. More than 10 inked pixels keeps the check from passing on
            // a near-empty glyph.
            EXPECT_GE(matched, inked * 9 / 10);
        } else {
            EXPECT_TRUE(sentence.endsWith(u"Esta área de trabalho não mostra a bandeja do painel: quando precisar "
                                          u"da Orla, abra o Kestravin de novo e ele aparece numa janela."_s));
        }
    }
    TrayFacts::current() = nullptr;
}

TEST_F(OnboardingScreensTest, OnlyTheScreenOnShowExistsSoNothingMovesBehindIt)
{
    auto view = shownView(welcome);
    // Waits until some flying mascot's frame timer runs, showing the welcome entrance has started.
    ASSERT_TRUE(waitFor([&] {
        const auto flights = view->findChildren<FlyingPiko*>();
        return std::any_of(flights.begin(), flights.end(), [](FlyingPiko* f) { return f->frameTimerRunning(); });
    })) << "the mascot flies in";

    // A fresh State at hours destroys the welcome screen and its flying mascot instead of hiding
    // them.
    OnboardingView::State state;
    state.step = hours;
    view->setState(state);
    EXPECT_TRUE(view->findChildren<WelcomeStep*>().isEmpty());
    EXPECT_TRUE(view->findChildren<FlyingPiko*>().isEmpty());

    // dotPulse set to 1 starts the row's pulse, and hiding the view stops it.
    state.dotPulse = 1;
    view->setState(state);
    EXPECT_TRUE(view->progress()->animating());
    view->hide();
    EXPECT_FALSE(view->progress()->animating()) << "a hidden row stops its pulse";
}

TEST_F(OnboardingScreensTest, TrayRingPulsesTwiceThenStaysHidden)
{
    TrayStrip strip;
    strip.show();
    EXPECT_EQ(strip.ringOpacity(), 0.0);
    // Pointing starts the ring at opacity 0.9 and scale 0.5. Within the 4000 wait the ring
    // finishes and goes back to opacity 0.
    strip.setPointing(true);
    EXPECT_NEAR(strip.ringOpacity(), 0.9, 1e-9);
    EXPECT_NEAR(strip.ringScale(), 0.5, 1e-9);
    ASSERT_TRUE(waitFor([&] { return !strip.ringRunning(); }, 4000));
    EXPECT_EQ(strip.ringOpacity(), 0.0);
}

TEST_F(OnboardingScreensTest, DawnCutsAHoleAroundTheLightThatGrowsPastTheWindow)
{
    DawnOverlay overlay;
    startDawn(overlay);

    // At the start, the hole is fully clear out to 30 points from the light and soft at 90 points
    // (alpha between 0 and 255). At 160 points up the night is fully opaque.
    QImage frame = overlay.punchedNight();
    const DawnFrame start = overlay.frame();
    const auto alpha = [&](QPointF p) { return qAlpha(frame.pixel(p.toPoint())); };
    EXPECT_EQ(alpha(start.light), 0);
    EXPECT_EQ(alpha(start.light + QPointF(29, 0)), 0) << "clear out to 30 points";
    EXPECT_GT(alpha(start.light + QPointF(90, 0)), 0);
    EXPECT_LT(alpha(start.light + QPointF(90, 0)), 255) << "a soft edge";
    EXPECT_EQ(alpha(start.light + QPointF(0, -160)), 255) << "the night past 150 points";

    // At full progress both far corners are clear. The mascot's width ends at 7 points, scale
    // times the 150-wide origin.
    overlay.setProgress(1.0);
    frame = overlay.punchedNight();
    EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(frame.pixel(879, 719)), 0);
    EXPECT_NEAR(overlay.frame().scale * dawnOrigin.width(), 7.0, 1e-9);
}

// The dawn's mascot, dark brown, sank into the dim dark page: it keeps the
// rim of a dark page there, and in light while the night is still under it.
TEST_F(OnboardingScreensTest, TheDawnsMascotIsRimmedWhereItsPageIsDark)
{
    DawnOverlay overlay;
    startDawn(overlay);
    // The frame drawn over the dark page.
    const auto drawn = [&] {
        // The canvas is filled with the dark page colour before the overlay is rendered over it,
        // as in the window.
        QImage canvas(overlay.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(QColor(0x1C, 0x1B, 0x19));
        overlay.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
        return canvas;
    };

    // In the light scheme the mascot is rimmed only while the night is under it, not at 0.42 nor
    // at 1.
    setAppearance(ColorScheme::Light, true);
    EXPECT_TRUE(overlay.mascotRimmed()) << "over the night";
    overlay.setProgress(0.42);
    EXPECT_FALSE(overlay.mascotRimmed()) << "in the clear light";
    // The unrimmed frame at 0.42 is kept as the baseline for the dark-scheme comparison.
    const QImage plain = drawn();
    overlay.setProgress(1.0);
    EXPECT_FALSE(overlay.mascotRimmed());

    setAppearance(ColorScheme::Dark, true);
    overlay.setProgress(0.42);
    // In the dark scheme, the same 0.42 frame keeps its rim.
    EXPECT_TRUE(overlay.mascotRimmed());
    const QImage rimmed = drawn();
    int lighter = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // Counts pixels more than 60 gray levels lighter than the baseline. Over 200 of them
            // means a rim runs round the mascot, not just a few stray pixels.
            lighter += qGray(rimmed.pixel(x, y)) - qGray(plain.pixel(x, y)) > 60 ? 1 : 0;
        }
    }
    EXPECT_GT(lighter, 200) << "the rim runs round it";
}

TEST_F(OnboardingScreensTest, DawnOverTheViewLandsOnTheFirstDot)
{
    auto view = shownView(welcome);
    OnboardingView::State state = view->state();
    state.step = sites;
    // The same rectangle as dawnOrigin, given to the view through State.
    state.dawn = QRectF(365, 250, 150, 100);
    state.sitesRevealed = false;
    state.dotHidden = true;
    view->setState(state);
    ASSERT_TRUE(view->dawnOverlay()->isVisible());
    // The view's own backdrop drops to 0 at once, because the overlay now draws the night.
    EXPECT_EQ(view->nightOpacity(), 0.0) << "the backdrop goes at once during the dawn";
    // Early on, the night still covers the window away from the light.
    QImage frame = test::grabImage(*view);
    // Early on, a corner far from the light still shows the night colour, within 12.
    EXPECT_TRUE(test::sameColor(test::pixel(frame, 20, 700), QColor(12, 13, 11), 12));
    // Only the last frame, at 0.8, is checked. By then the window's middle shows the page colour.
    for (const double p : { 0.2, 0.5, 0.8 }) {
        state.dawnProgress = p;
        view->setState(state);
        frame = test::grabImage(*view);
    }
    EXPECT_TRUE(test::sameColor(test::pixel(frame, 440, 360), QColor(0xFF, 0xFE, 0xFC), 12))
        << "the middle of the window is open to the day";
    state.dawnProgress = 1.0;
    view->setState(state);
    // The first dot's centre is mapped into view coordinates. At progress 1 the mascot's point
    // lies within a point of it.
    const QPointF dot = view->progress()->mapTo(view.get(), view->progress()->dotCentre(sites).toPoint());
    EXPECT_NEAR(view->dawnOverlay()->frame().mascot.x(), dot.x(), 1.0);
    EXPECT_NEAR(view->dawnOverlay()->frame().mascot.y(), dot.y(), 1.0);
    // Clearing the dawn hides the overlay, and dotPulse set to 1 starts the pulse as the mascot
    // lands.
    state.dawn.reset();
    state.dotHidden = false;
    state.dotPulse = 1;
    state.sitesRevealed = true;
    view->setState(state);
    EXPECT_FALSE(view->dawnOverlay()->isVisible());
    EXPECT_TRUE(view->progress()->animating()) << "the dot pulses as the mascot lands";
}

namespace {

// Answers each connection with the next scripted raw HTTP response.
class RawHttp : public QTcpServer {
public:
    // Replies are used first in, first out, one per accepted connection. `connections` also counts
    // connections answered with the default 404.
    QList<QByteArray> responses;
    int connections = 0;

    RawHttp()
    {
        // Port 0 lets the system pick a free port; url() reads it back with serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                // The reply is chosen when the connection is accepted, not when the request
                // arrives. An empty queue gives a 404.
                const QByteArray reply
                    = responses.isEmpty() ? QByteArray("HTTP/1.1 404 No\r\n\r\n") : responses.takeFirst();
                // Once request bytes arrive they are discarded, the reply is written and the
                // socket closes. That close ends a body sent without Content-Length.
                connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
                    socket->readAll();
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url(const QString& path) const { return QUrl(u"http://127.0.0.1:%1%2"_s.arg(serverPort()).arg(path)); }
};

QByteArray pngBytes()
{
    // A 4 by 4 red image encoded as PNG in memory gives a body the loader can decode.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray okResponse(const QByteArray& body)
{
    // A 200 PNG reply whose Content-Length is the body's byte count.
    return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

TEST(AvatarLoaderTest, FetchesOnlyAllowedSchemesWithinTheCapAndNoSchemeChangingRedirect)
{
    QNetworkAccessManager network;
    RawHttp server;
    // Runs one load and waits until exactly one of loaded or failed has fired. It returns true
    // only for loaded.
    const auto outcome = [&](AvatarLoader& loader, const QUrl& url) {
        QSignalSpy loaded(&loader, &AvatarLoader::loaded);
        QSignalSpy failed(&loader, &AvatarLoader::failed);
        loader.load(url);
        EXPECT_TRUE(waitFor([&] { return loaded.count() + failed.count() == 1; }));
        return loaded.count() == 1;
    };

    // The default loader allows https only. The http, file and qrc URLs all fail, and the local
    // server never sees a connection.
    AvatarLoader httpsOnly(network);
    EXPECT_FALSE(outcome(httpsOnly, server.url(u"/a.png"_s)));
    EXPECT_FALSE(outcome(httpsOnly, QUrl(u"file:///etc/hostname"_s)));
    EXPECT_FALSE(outcome(httpsOnly, QUrl(u"qrc:/brand/firefly-approved.svg"_s)));
    EXPECT_EQ(server.connections, 0) << "nothing but https is ever asked for";

    // The loopback peer speaks plain http; the loader under test is told that
    // is its one scheme, so the rules around it can be seen at work.
    AvatarLoader loopback(network, 1000, { u"http"_s });
    // The second argument is the byte cap (1000) and the list the allowed schemes. A small PNG
    // over http then loads.
    server.responses << okResponse(pngBytes());
    EXPECT_TRUE(outcome(loopback, server.url(u"/a.png"_s)));

    // A body of 1001 bytes with a declared length fails, one byte over the 1000 cap.
    server.responses << okResponse(QByteArray(1001, 'x'));
    EXPECT_FALSE(outcome(loopback, server.url(u"/big.png"_s))) << "over the byte cap";

    // Without Content-Length the 1500 bytes still go over the cap, so the load fails.
    server.responses << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + QByteArray(1500, 'x');
    EXPECT_FALSE(outcome(loopback, server.url(u"/unsized.png"_s))) << "over the cap without a length";

    server.responses << QByteArray("HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/a.png\r\nContent-Length: "
                                   "0\r\nConnection: close\r\n\r\n");
    // A redirect to https fails. The count rising by exactly one shows that only the first request
    // reached this server.
    const int before = server.connections;
    EXPECT_FALSE(outcome(loopback, server.url(u"/moved.png"_s))) << "a redirect to another scheme";
    EXPECT_EQ(server.connections, before + 1);

    // Two replies are queued, the relative redirect and then the PNG. The same-scheme redirect is
    // followed and the load succeeds.
    server.responses << QByteArray("HTTP/1.1 302 Found\r\nLocation: /a.png\r\nContent-Length: 0\r\nConnection: "
                                   "close\r\n\r\n")
                     << okResponse(pngBytes());
    EXPECT_TRUE(outcome(loopback, server.url(u"/same.png"_s))) << "a redirect within the scheme is followed";
}
