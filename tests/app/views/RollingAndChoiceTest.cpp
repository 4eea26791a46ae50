/*
 * Checks the brand widgets that animate a change of value: the rolling minute and range labels,
 * the chip and segmented choice rows with their sliding pill, the typed binding over a row, and
 * the press scale of links. Pure functions such as RollingTime::Memory::update,
 * RollingText::frameAt and LinkPressStyle::scaleFor are checked by plain table-driven tests. The
 * widget tests run under a fixture whose setAppearance switches the colour scheme and
 * reduce-motion before the widget is built or clicked. Animated cases poll with waitFor until the
 * widget reports it has settled, then compare geometry, pixels grabbed from the widget or
 * accessibility state.
 */
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/brand/LinkPressStyle.h"
#include "app/views/brand/RollingText.h"

#include "ViewsTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;

namespace {

// The widget tests use this fixture so that setAppearance can change scheme and reduce-motion for
// them; the plain TEST cases need no appearance.
class RollingAndChoiceTest : public AppearanceTest { };

TEST(RollingTime, MemoryRollsUpForwardAndDownBack)
{
    // Each step feeds one minute of the day and expects the direction back: +1 when it is later
    // than the last minute, -1 when earlier. For example, 570 after 540 gives +1 and 65 after 1440
    // gives -1.
    struct Step {
        int minute;
        const char* label;
        double direction;
    };
    // First render keeps +1; a repeat keeps the last direction.
    const Step steps[] = { { 540, "9h", 1 }, { 570, "9h30", 1 }, { 540, "9h", -1 }, { 540, "9h", -1 },
        { 1440, "24h", 1 }, { 65, "1h05", -1 } };
    RollingTime::Memory memory;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.minute);
        EXPECT_EQ(memory.update(step.minute), step.direction);
        // Labels drop zero minutes (540 reads 9h), pad minutes to two digits (65 reads 1h05), and
        // 1440 reads 24h rather than 0h.
        EXPECT_EQ(RollingTime::label(step.minute), QString::fromLatin1(step.label));
    }
    // The memory keeps the last minute it was given, even after a repeat.
    EXPECT_EQ(memory.last, 65);
}

TEST(RollingText, FramesSlideInTheirDirectionOrOnlyFade)
{
    // In these rows the travel is 9 units. The entering text starts 9 × direction away and fades
    // in, and the leaving text ends at -9 × direction and fades out. At progress 0.5 with
    // direction -1, both are halfway: -4.5 and 4.5, each at opacity 0.5. With reduce set, both
    // offsets stay 0 and only the opacities change.
    struct Case {
        double progress, direction;
        bool reduce;
        RollingText::Frame expected;
    };
    const Case cases[] = {
        { 0.0, 1, false, { 9, 0, 0, 1 } },
        { 1.0, 1, false, { 0, 1, -9, 0 } },
        { 0.5, -1, false, { -4.5, 0.5, 4.5, 0.5 } },
        { 0.0, 1, true, { 0, 0, 0, 1 } },
        { 0.5, -1, true, { 0, 0.5, 0, 0.5 } },
    };
    for (const Case& c : cases) {
        const RollingText::Frame f = RollingText::frameAt(c.progress, c.direction, c.reduce);
        EXPECT_DOUBLE_EQ(f.enterOffset, c.expected.enterOffset);
        EXPECT_DOUBLE_EQ(f.enterOpacity, c.expected.enterOpacity);
        EXPECT_DOUBLE_EQ(f.leaveOffset, c.expected.leaveOffset);
        EXPECT_DOUBLE_EQ(f.leaveOpacity, c.expected.leaveOpacity);
    }
}

TEST_F(RollingAndChoiceTest, RollingTimeRollsOnlyWhenTheTextChanges)
{
    // A label built at 540 is at rest; setting the same minute again must not start a roll.
    RollingTime time(540);
    EXPECT_FALSE(time.isRolling());
    time.setMinute(540);
    EXPECT_FALSE(time.isRolling());
    time.setMinute(570);
    EXPECT_TRUE(time.isRolling());
    EXPECT_EQ(time.text(), u"9h30"_s);
    EXPECT_EQ(time.direction(), 1.0);
    // Waits for the roll to end, so that the next change starts from a settled label and its
    // direction is judged against 570.
    ASSERT_TRUE(waitFor([&] { return !time.isRolling(); }));
    time.setMinute(540);
    EXPECT_EQ(time.direction(), -1.0);
    // While crossing, the label is as wide as the wider text.
    EXPECT_EQ(time.sizeHint().width(), qCeil(QFontMetricsF(time.font()).horizontalAdvance(u"9h30"_s)));
}

TEST_F(RollingAndChoiceTest, ReduceMotionCrossFadesWithoutMoving)
{
    setAppearance(ColorScheme::Light, true);
    RollingText text(u"8h"_s);
    text.setText(u"9h"_s, 1);
    EXPECT_EQ(text.frame().enterOffset, 0.0);
    EXPECT_EQ(text.frame().leaveOffset, 0.0);
    EXPECT_EQ(text.frame().enterOpacity, 0.0);
    // The timer shows that the cross-fade still takes time, at least 100 ms, instead of swapping
    // the text at once.
    QElapsedTimer fade;
    fade.start();
    ASSERT_TRUE(waitFor([&] {
        // This is checked on every poll, so a single moving frame anywhere in the fade fails the
        // test.
        EXPECT_EQ(text.frame().enterOffset, 0.0);
        return !text.isRolling();
    }));
    EXPECT_GE(fade.elapsed(), 100);
}

TEST(RollingRange, ReadsStartEnDashEnd)
{
    // 480 and 1080 read 8h and 18h, joined by an en dash.
    RollingRange range(480, 1080);
    EXPECT_EQ(range.text(), u"8h\u201318h"_s);
    range.setRange(480, 1110);
    EXPECT_EQ(range.text(), u"8h\u201318h30"_s);
    // Only the end changed, from 1080 to 1110, so only the end label rolls.
    EXPECT_FALSE(range.startLabel()->isRolling());
    EXPECT_TRUE(range.endLabel()->isRolling());
}

TEST_F(RollingAndChoiceTest, ChipsDrawThePillOnTheSelectedChipOnly)
{
    for (ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        setAppearance(scheme, false);
        const BrandPalette& palette = BrandPalette::of(scheme);
        ChoiceChips chips({ u"15 min"_s, u"30 min"_s, u"1 h"_s }, 1);
        chips.resize(330, 30);
        chips.show();
        const QImage image = grabImage(chips);
        const QRect selected = chips.button(1)->geometry();
        const QRect other = chips.button(0)->geometry();
        // Sampled 6 points in from the chip's left edge at mid-height (15 of 30), inside the face
        // and clear of the border.
        EXPECT_TRUE(sameColor(pixel(image, selected.left() + 6, 15), palette.highlight));
        EXPECT_TRUE(sameColor(pixel(image, other.left() + 6, 15), palette.paper));
        // The pill's border: the accent at 70 % over the chip face.
        EXPECT_TRUE(sameColor(pixel(image, selected.left(), 15), blend(palette.paper, BrandTokens::accent(), 0.7), 12));
        EXPECT_DOUBLE_EQ(chips.button(1)->selectedAmount(), 1.0);
        EXPECT_DOUBLE_EQ(chips.button(0)->selectedAmount(), 0.0);
        // Chips share the width equally and never outgrow it.
        EXPECT_NEAR(chips.button(0)->width(), chips.button(2)->width(), 1);
        EXPECT_EQ(chips.height(), 30);
    }
}

// In the popover's column four chips share 316 points: a long label takes
// its room from the others' wider margins, never from its own edge.
TEST_F(RollingAndChoiceTest, ALongChipLabelKeepsItsMargins)
{
    ChoiceChips chips({ u"25 min"_s, u"50 min"_s, u"1 h 30 min"_s, u"Outro"_s }, 1);
    chips.resize(316, 30);
    chips.show();
    QApplication::processEvents();
    // This tracks the furthest pixel column of any chip. QRect::right() is left + width - 1, so
    // 315 is the last column inside a 316-wide row.
    int right = 0;
    for (int i = 0; i < chips.count(); ++i) {
        const ChoiceButton* chip = chips.button(i);
        const double text = QFontMetricsF(chip->font()).horizontalAdvance(chip->text());
        // The margin is half the width left around the text, and it must be at least 14 on every
        // chip, including the long one.
        EXPECT_GE((chip->width() - text) / 2, 14) << chip->text().toStdString();
        right = std::max(right, chip->geometry().right());
    }
    EXPECT_LE(right, 315) << "the chips stay inside the row";
    // Where every label fits with room to spare, they share the width alike.
    EXPECT_NEAR(chips.button(0)->width(), chips.button(1)->width(), 1);
}

TEST_F(RollingAndChoiceTest, SelectionOutsideTheOptionsShowsNoPillUntilAPick)
{
    // Index 7 is outside the three options, so the row starts with nothing selected.
    ChoiceChips chips({ u"A"_s, u"B"_s, u"C"_s }, 7);
    chips.resize(300, 30);
    chips.show();
    EXPECT_EQ(chips.currentIndex(), -1);
    EXPECT_TRUE(chips.pillRect().isEmpty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(chips.button(i)->isChecked());
    }
    // The spy counts every pick, including a repeat pick of the chip already selected.
    QSignalSpy picked(&chips, &ChoiceRow::picked);
    QTest::mouseClick(chips.button(2), Qt::LeftButton);
    EXPECT_EQ(picked.count(), 1);
    EXPECT_EQ(chips.currentIndex(), 2);
    // Nothing to glide from: the pill appears at the picked chip.
    EXPECT_EQ(chips.pillRect(), QRectF(chips.button(2)->geometry()));
    // Picking it again reports the pick and keeps the selection.
    QTest::mouseClick(chips.button(2), Qt::LeftButton);
    EXPECT_EQ(picked.count(), 2);
    EXPECT_TRUE(chips.button(2)->isChecked());

    // The segmented switch treats -1 the same way and draws no pill.
    SegmentedSwitch segments({ u"Dia"_s, u"Semana"_s }, -1);
    segments.show();
    EXPECT_TRUE(segments.pillRect().isEmpty());
}

TEST_F(RollingAndChoiceTest, ChipPillGlidesOnASpringAndJumpsUnderReduceMotion)
{
    ChoiceChips chips({ u"A"_s, u"B"_s, u"C"_s }, 0);
    chips.resize(300, 30);
    chips.show();
    QTest::mouseClick(chips.button(2), Qt::LeftButton);
    EXPECT_TRUE(chips.isGliding());
    // Just after the click, the pill is still travelling from chip 0, so its left edge lags behind
    // chip 2.
    EXPECT_LT(chips.pillRect().left(), chips.button(2)->geometry().left());
    ASSERT_TRUE(waitFor([&] { return !chips.isGliding(); }));
    EXPECT_EQ(chips.pillRect(), QRectF(chips.button(2)->geometry()));

    setAppearance(ColorScheme::Light, true);
    QTest::mouseClick(chips.button(0), Qt::LeftButton);
    // With reduce-motion on, the pill moves to chip 0 at once, and both chips' selected amounts
    // snap to their final values.
    EXPECT_FALSE(chips.isGliding());
    EXPECT_EQ(chips.pillRect(), QRectF(chips.button(0)->geometry()));
    EXPECT_DOUBLE_EQ(chips.button(0)->selectedAmount(), 1.0);
    EXPECT_DOUBLE_EQ(chips.button(2)->selectedAmount(), 0.0);
}

TEST_F(RollingAndChoiceTest, SwitchLabelsStillFadeUnderReduceMotion)
{
    setAppearance(ColorScheme::Dark, true);
    SegmentedSwitch segments({ u"Dia"_s, u"Semana"_s }, 0);
    segments.show();
    QTest::mouseClick(segments.button(1), Qt::LeftButton);
    EXPECT_FALSE(segments.isGliding());
    EXPECT_EQ(segments.pillRect(), QRectF(segments.button(1)->geometry()));
    // The pill jumps, but the label's selected amount is still below 1 right after the click. It
    // then rises to 1 over time.
    EXPECT_LT(segments.button(1)->selectedAmount(), 1.0);
    ASSERT_TRUE(waitFor([&] { return segments.button(1)->selectedAmount() == 1.0; }));

    // The well is the recessed colour of the scheme; the switch keeps its ideal size.
    const QImage image = grabImage(segments);
    const QRect pill = segments.button(1)->geometry();
    // Two points from the left edge at mid-height lies in the well, outside any pill.
    EXPECT_TRUE(sameColor(pixel(image, 2, image.height() / 2), BrandTokens::sunk(ColorScheme::Dark)));
    EXPECT_TRUE(sameColor(pixel(image, pill.left() + 4, pill.center().y()), QColor(40, 38, 35)));
    EXPECT_EQ(segments.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_GE(segments.button(0)->height(), 32);

    // A longer label widens the switch's size hint, since its horizontal policy is fixed.
    SegmentedSwitch longer({ u"Dia"_s, u"Semana inteira de trabalho"_s }, 0);
    EXPECT_GT(longer.sizeHint().width(), segments.sizeHint().width());
}

TEST_F(RollingAndChoiceTest, BindingMapsOptionsOfAnyTypeToTheRow)
{
    int minutes = 30;
    // The binding takes the options, the current value, a label function and a setter that is
    // called with the picked option.
    ChoiceBinding<ChoiceChips, int> binding(
        { 15, 30, 60 }, minutes, [](const int& m) { return QString::number(m) + u" min"_s; },
        [&](const int& m) { minutes = m; });
    ChoiceChips* chips = binding.row();
    chips->resize(300, 30);
    chips->show();
    // The current value 30 is the second option, so index 1 starts selected.
    EXPECT_EQ(chips->currentIndex(), 1);
    EXPECT_EQ(chips->button(2)->text(), u"60 min"_s);
    QTest::mouseClick(chips->button(2), Qt::LeftButton);
    EXPECT_EQ(minutes, 60);
    // A value that is not among the options leaves no chip selected.
    binding.select(45); // not among the options
    EXPECT_EQ(chips->currentIndex(), -1);
    // The test frees the row from row() itself, with no parent set here to do it.
    delete chips;
}

TEST_F(RollingAndChoiceTest, OptionsAreNamedButtonsWithTheirSelectedState)
{
    ChoiceChips chips({ u"15 min"_s, u"30 min"_s }, 1);
    chips.show();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&chips);
    ASSERT_NE(root, nullptr);
    // The row exposes only its buttons to accessibility.
    ASSERT_EQ(root->childCount(), 2); // the pill is painted, not a child
    QAccessibleInterface* second = root->child(1);
    EXPECT_EQ(second->role(), QAccessible::Button);
    EXPECT_EQ(second->text(QAccessible::Name), u"30 min"_s);
    EXPECT_TRUE(second->state().checked);
    EXPECT_FALSE(root->child(0)->state().checked);
}

TEST_F(RollingAndChoiceTest, LinkPressScalesTheLabelWhilePressed)
{
    // 0.96 applies only when the press is down and reduce-motion is off. A press under
    // reduce-motion keeps the scale at 1.0.
    EXPECT_DOUBLE_EQ(LinkPressStyle::scaleFor(true, false), 0.96);
    EXPECT_DOUBLE_EQ(LinkPressStyle::scaleFor(false, false), 1.0);
    EXPECT_DOUBLE_EQ(LinkPressStyle::scaleFor(true, true), 1.0);

    ChoiceChips chips({ u"A"_s }, 0);
    chips.resize(100, 30);
    chips.show();
    ChoiceButton* chip = chips.button(0);
    QTest::mousePress(chip, Qt::LeftButton);
    // The scale eases toward 0.96 rather than jumping, so the test polls until it gets there.
    ASSERT_TRUE(waitFor([&] { return chip->pressScale() == 0.96; }));
    QTest::mouseRelease(chip, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return chip->pressScale() == 1.0; }));

    setAppearance(ColorScheme::Light, true);
    QTest::mousePress(chip, Qt::LeftButton);
    // Under reduce-motion the scale stays at 1.0 right from the press, with no need to wait.
    EXPECT_EQ(chip->pressScale(), 1.0);
    QTest::mouseRelease(chip, Qt::LeftButton);
}

} // namespace
