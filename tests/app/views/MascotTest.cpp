/*
 * Checks the mascot's motion math first (flight-arc poses, wing phases and angles, polygon paths
 * and pose transforms) with worked numbers, then the widgets that draw it. The widget tests cover
 * the renderer's geometry, glow and rim, sprites and flights whose frame timers run only while
 * they move, the lit fade, the night background, the firefly's fit and the activity dot's timing.
 * Widget tests use the AppearanceTest fixture so setAppearance can switch the colour scheme and
 * reduce-motion mid-test. Sprites take an injected clock through setClock, so wing and swing
 * values can be pinned at exact times.
 */
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"
#include "app/views/mascot/PikoPose.h"
#include "app/views/mascot/PikoRenderer.h"
#include "app/views/mascot/PikoSprite.h"

#include "ViewsTestSupport.h"

#include <QPainter>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;

namespace {

// The fixture gives tests setAppearance for the colour scheme and reduce-motion.
class MascotTest : public AppearanceTest { };

// Compares all seven fields with one absolute tolerance. The default 1e-3 absorbs expected values
// rounded to four places, such as 2.2052.
void expectPose(const PikoPose& got, const PikoPose& expected, double tolerance = 1e-3)
{
    EXPECT_NEAR(got.x, expected.x, tolerance);
    EXPECT_NEAR(got.y, expected.y, tolerance);
    EXPECT_NEAR(got.rotation, expected.rotation, tolerance);
    EXPECT_NEAR(got.scaleX, expected.scaleX, tolerance);
    EXPECT_NEAR(got.scale, expected.scale, tolerance);
    EXPECT_NEAR(got.opacity, expected.opacity, tolerance);
    EXPECT_NEAR(got.blur, expected.blur, tolerance);
}

TEST(PikoArc, PoseAlongTheFlight)
{
    // At t = 0 a pose sits at the first field, with the second as its scale and the last as its
    // blur (the first case below). Starting right of the rest point, the arc mirrors the mascot to
    // face left.
    const PikoArc right { QPointF(200, 100), 0.5, 50, 4 };
    const PikoArc left { QPointF(-220, 160), 0.6, 90, 0 };
    struct Case {
        const char* name;
        PikoArc arc;
        double t;
        PikoPose expected;
    };
    const Case cases[] = {
        { "start sits at from, faded in from nothing", right, 0.0, { 200, 100, -18, -0.5, 0.5, 0, 4 } },
        { "half-way, facing left", right, 0.5, { 100, 0, -13.5, -0.75, 0.75, 1, 0 } },
        // Mid turn-around the horizontal scale passes through zero.
        { "turning", right, 0.9, { 20, -8, 2.2052, 0, 0.95, 1, 0 } },
        { "end is rest", right, 1.0, PikoPose::rest },
        { "from the left faces right", left, 0.5, { -110, -5, -13.5, 0.8, 0.8, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPose(c.arc.pose(c.t), c.expected);
    }
    // These pin points inside the opening fade and the blur's clearing: opacity is 0.5 at t =
    // 0.06, and blur is 2 (half of the starting 4) at t = 0.175.
    EXPECT_NEAR(right.pose(0.06).opacity, 0.5, 1e-9);
    EXPECT_NEAR(right.pose(0.175).blur, 2.0, 1e-9);
    // Facing left until the last fifth, then turning to face right.
    EXPECT_LT(right.pose(0.8).scaleX, 0.0);
    EXPECT_GT(right.pose(0.95).scaleX, 0.0);
    // Steps by 0.01 over the whole flight: rotation never leaves ±18°, and the arc starting on the
    // left never mirrors.
    for (double t = 0.0; t <= 1.0; t += 0.01) {
        EXPECT_LE(std::abs(right.pose(t).rotation), 18.0 + 1e-9);
        EXPECT_GT(left.pose(t).scaleX, 0.0);
    }
}

TEST(PikoWings, PhaseIsASmoothTriangleOnMonotonicTime)
{
    struct Case {
        double seconds, period, expected;
    };
    // The phase rises from 0 to 1 over one period and falls back over the next. A quarter of the
    // way up (0.0325 of 0.13) it is 0.15625, which equals 3·0.25² − 2·0.25³, so the rise is eased,
    // not linear.
    const Case cases[] = {
        { 0.0, 0.13, 0.0 },
        { 0.13, 0.13, 1.0 },
        { 0.26, 0.13, 0.0 },
        { 0.15, 0.15, 1.0 },
        { 0.0325, 0.13, 0.15625 },
        { 0.065, 0.13, 0.5 },
        { 0.195, 0.13, 0.5 },
        // A time before the clock's start counts as its start, never beyond [0, 1].
        { -5.0, 0.13, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(PikoWings::phase(c.seconds, c.period), c.expected, 1e-9);
    }
    // Out of step: the two periods differ.
    EXPECT_NE(PikoWings::phase(0.4, PikoWings::periodA), PikoWings::phase(0.4, PikoWings::periodB));
}

TEST(PikoWings, AnglesFollowThePhasesOrRestAtZero)
{
    // With neither phase every angle is zero, the default Angles.
    EXPECT_EQ(PikoWings::angles(std::nullopt, std::nullopt), PikoWings::Angles {});
    // The full B phase with A at zero: the A wing's angles are not zero at its own zero phase, so
    // each wing's angles depend on both phases.
    const PikoWings::Angles fullB = PikoWings::angles(0.0, 1.0);
    EXPECT_DOUBLE_EQ(fullB.aPlane, 5.0);
    EXPECT_DOUBLE_EQ(fullB.aTilt, 46.0);
    EXPECT_DOUBLE_EQ(fullB.bPlane, 4.0);
    EXPECT_DOUBLE_EQ(fullB.bTurn, -10.0);
    const PikoWings::Angles fullA = PikoWings::angles(1.0, 0.0);
    EXPECT_DOUBLE_EQ(fullA.bPlane, -7.0);
    EXPECT_DOUBLE_EQ(fullA.bTurn, 42.0);
    EXPECT_DOUBLE_EQ(fullA.aPlane, -4.0);
    EXPECT_DOUBLE_EQ(fullA.aTilt, -14.0);

    // At rest the wing transforms leave the layers where they are; flapping
    // keeps the hinge in place.
    const QSizeF size(150, 100);
    EXPECT_TRUE(PikoWings::wingATransform({}, size).isIdentity());
    // The hinge sits at 51% and 58% of the size, here (76.5, 58). A flapping wing turns about it,
    // so it stays put.
    const QPointF hinge(0.51 * 150, 0.58 * 100);
    const QPointF moved = PikoWings::wingATransform(fullB, size).map(hinge);
    EXPECT_NEAR(moved.x(), hinge.x(), 1e-9);
    EXPECT_NEAR(moved.y(), hinge.y(), 1e-9);
    EXPECT_NE(PikoWings::wingBTransform(fullA, size).map(QPointF(20, 60)), QPointF(20, 60));
}

TEST(PikoPolygon, MapsPercentPointsIntoTheRectAndCloses)
{
    // Percent points scaled into 150×100; for example, the first point comes out at (37.5, 17).
    // Six points plus the closing element make seven, and the last returns to the first.
    const QPainterPath wing = PikoPolygon::wingA().path(QRectF(0, 0, 150, 100));
    const QPointF expected[] = { { 37.5, 17 }, { 64.5, 16 }, { 81, 54 }, { 76.5, 63 }, { 61.5, 56 }, { 36, 37 } };
    ASSERT_EQ(wing.elementCount(), 7);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(wing.elementAt(i).x, expected[i].x(), 1e-9);
        EXPECT_NEAR(wing.elementAt(i).y, expected[i].y(), 1e-9);
    }
    EXPECT_EQ(QPointF(wing.elementAt(6)), expected[0]);
    // The rect's origin is added: in a 100×100 rect at (10, 20), the body's first point lands at
    // (67, 20).
    const QPainterPath shifted = PikoPolygon::body().path(QRectF(10, 20, 100, 100));
    EXPECT_EQ(QPointF(shifted.elementAt(0)), QPointF(67, 20));
    // A polygon with no points gives an empty path.
    EXPECT_TRUE(PikoPolygon {}.path(QRectF(0, 0, 10, 10)).isEmpty());
}

TEST(PikoPose, TransformScalesThenTurnsThenOffsets)
{
    const QPointF centre(50, 40);
    EXPECT_TRUE(PikoPose::rest.transform(centre).isIdentity());
    PikoPose mirrored;
    mirrored.scaleX = -1;
    // Mirrored about the centre (50, 40): a point 10 to the right of it lands 10 to the left, at
    // (40, 40).
    EXPECT_EQ(mirrored.transform(centre).map(QPointF(60, 40)), QPointF(40, 40));
    PikoPose moved;
    moved.x = 10;
    moved.y = -5;
    moved.rotation = 90;
    // (60, 40) sits 10 right of the centre; a 90° turn puts it 10 below, at (50, 50), and the
    // offset (10, −5) then moves it to (60, 45).
    const QPointF p = moved.transform(centre).map(QPointF(60, 40));
    EXPECT_NEAR(p.x(), 60, 1e-9);
    EXPECT_NEAR(p.y(), 45, 1e-9);
}

TEST_F(MascotTest, SpriteGeometryAndGlow)
{
    // At width 120 the height is 80 (3:2). The glow centre is at 0.39 of the width and 0.84 of the
    // height, and the core is 0.2 × 0.22 of them.
    const PikoRenderer renderer(120, 1.0);
    EXPECT_DOUBLE_EQ(renderer.height(), 80);
    EXPECT_NEAR(renderer.glowCentre().x(), 46.8, 1e-9);
    EXPECT_NEAR(renderer.glowCentre().y(), 67.2, 1e-9);
    EXPECT_NEAR(renderer.coreSize().width(), 24, 1e-9);
    EXPECT_NEAR(renderer.coreSize().height(), 17.6, 1e-9);
    EXPECT_NEAR(renderer.haloSize().width(), 64, 1e-9);
    EXPECT_TRUE(renderer.hasArtwork());

    // Lit: the core glows near full strength at its centre; unlit it is dimmer.
    auto glowAt = [&](double lit) {
        QImage canvas(200, 160, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        renderer.paint(painter, QPointF(40, 40), {}, lit);
        painter.end();
        // Sampled 6 pixels left of the glow centre, rounded to (47, 67), offset by the paint
        // origin (40, 40), inside the 24-wide core.
        return QColor::fromRgba(canvas.pixel(40 + 47 - 6, 40 + 67));
    };
    const QColor lit = glowAt(1.0);
    const QColor dark = glowAt(0.0);
    EXPECT_GT(lit.red(), dark.red());
    EXPECT_GT(lit.red(), 150);
    EXPECT_GT(dark.red(), 60);
}

// On a dark page the flying mascot has the still one's rim: a light line round
// its dark body where the plain sprite leaves the page's near-black. Over the
// night it is rimmed in either appearance.
TEST_F(MascotTest, TheFlyingMascotIsRimmedOnADarkPage)
{
    const auto drawn = [](bool rimmed) {
        const PikoRenderer renderer(120, 1.0, rimmed);
        QImage canvas(200, 160, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(NightBackground::baseColor());
        QPainter painter(&canvas);
        renderer.paint(painter, QPointF(40, 40), {}, 0.0);
        return canvas;
    };
    const QImage plain = drawn(false);
    const QImage rimmed = drawn(true);
    int lighter = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // A pixel counts when the rimmed drawing is more than 60 grey levels lighter than the
            // plain one. Over 200 such pixels make a visible line.
            lighter += qGray(rimmed.pixel(x, y)) - qGray(plain.pixel(x, y)) > 60;
        }
    }
    EXPECT_GT(lighter, 200);

    setAppearance(ColorScheme::Light, false);
    const PikoArc still { QPointF(0, 0), 1, 0, 0 };
    // Built in the light scheme it starts unrimmed, and setOnNight rims it.
    FlyingPiko piko(still, 110, false);
    EXPECT_FALSE(piko.isRimmed());
    piko.setOnNight(true);
    EXPECT_TRUE(piko.isRimmed());
    FlyingPiko onThePage(still, 110, false);
    setAppearance(ColorScheme::Dark, false);
    // This one was built in the light scheme, so the rim follows a later switch to dark, not just
    // the scheme at construction.
    EXPECT_TRUE(onThePage.isRimmed());
}

TEST_F(MascotTest, WingsFlapOnlyWhileFlyingWithMotion)
{
    double now = 0.15;
    // Wings stay at rest and no frame timer runs until the sprite flies.
    PikoSprite sprite(150, false, true);
    sprite.setClock([&] { return now; });
    sprite.show();
    EXPECT_FALSE(sprite.frameTimerRunning());
    EXPECT_EQ(sprite.wingAngles(), PikoWings::Angles {});

    sprite.setFlying(true);
    EXPECT_TRUE(sprite.frameTimerRunning());
    // At the pinned time 0.15 the angles match the phases (0, 1) tested above. At 0.13 the B
    // wing's turn matches the full-A value.
    EXPECT_DOUBLE_EQ(sprite.wingAngles().aTilt, 46.0);
    now = 0.13;
    EXPECT_DOUBLE_EQ(sprite.wingAngles().bTurn, 42.0);

    // Reduce motion stops the timer and rests the wings. Turning it off restarts them, because the
    // sprite is still visible and flying.
    setAppearance(ColorScheme::Light, true);
    EXPECT_FALSE(sprite.frameTimerRunning());
    EXPECT_EQ(sprite.wingAngles(), PikoWings::Angles {});
    setAppearance(ColorScheme::Light, false);
    EXPECT_TRUE(sprite.frameTimerRunning());
    sprite.hide();
    EXPECT_FALSE(sprite.frameTimerRunning());
}

TEST_F(MascotTest, LitFadesOverSixTenthsOfASecond)
{
    PikoSprite sprite(120, false, false);
    EXPECT_EQ(sprite.litAmount(), 0.0);
    QElapsedTimer fading;
    fading.start();
    sprite.setLit(true);
    // setLit does not jump: the amount is still 0 right after the call. It reaches 1 no sooner
    // than 550 ms later, a 600 ms fade less slack.
    EXPECT_EQ(sprite.litAmount(), 0.0);
    ASSERT_TRUE(waitFor([&] { return sprite.litAmount() == 1.0; }));
    EXPECT_GE(fading.elapsed(), 550);
}

TEST_F(MascotTest, FlightRunsItsFrameClockOnlyMidFlight)
{
    FlyingPiko flight(PikoArc { QPointF(200, 100), 0.5, 50, 4 }, 150, true);
    flight.resize(600, 400);
    flight.show();
    EXPECT_FALSE(flight.isFlying());
    EXPECT_FALSE(flight.frameTimerRunning());
    // Before any progress the pose is the arc's start, where opacity is 0.
    EXPECT_NEAR(flight.currentPose().opacity, 0.0, 1e-9);

    flight.setProgress(0.5);
    EXPECT_TRUE(flight.frameTimerRunning());
    EXPECT_NE(flight.wingAngles(), PikoWings::Angles {});

    setAppearance(ColorScheme::Light, true);
    EXPECT_FALSE(flight.frameTimerRunning());
    EXPECT_EQ(flight.wingAngles(), PikoWings::Angles {});
    setAppearance(ColorScheme::Light, false);

    flight.setProgress(1.0);
    EXPECT_FALSE(flight.frameTimerRunning());
    // At progress 1 the flight is over: the pose is exactly rest and the wings stop.
    EXPECT_EQ(flight.currentPose(), PikoPose::rest);
    EXPECT_EQ(flight.wingAngles(), PikoWings::Angles {});

    // Edge-on mid-turn and the faded start draw nothing, and do not fail.
    for (double t : { 0.0, 0.9, 0.06, 0.3 }) {
        flight.setProgress(t);
        const QImage image = grabImage(flight);
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(MascotTest, NightBackgroundIsNearBlackWithAWarmGlowAboveTheMiddle)
{
    // For 400×300 the glow rect spans 10% beyond each side, 480 wide, and its centre sits at 0.38
    // of the height: y = 114.
    EXPECT_EQ(NightBackground::glowRect(QSizeF(400, 300)), QRectF(-40, -36, 480, 300));
    EXPECT_EQ(NightBackground::glowRect(QSizeF(400, 300)).center(), QPointF(200, 114));
    NightBackground night;
    night.resize(400, 300);
    const QImage image = grabImage(night);
    EXPECT_TRUE(sameColor(pixel(image, 0, 299), QColor(12, 13, 11), 0));
    const QColor centre = pixel(image, 200, 114);
    // The glow's centre is the base colour with 8% of the warm colour mixed in, to within one
    // level.
    EXPECT_TRUE(sameColor(centre, BrandTokens::mix(QColor(12, 13, 11), QColor(216, 161, 60), 0.08), 1));
}

TEST(Firefly, FitsTheWideArtworkIntoItsSquareWithoutStretching)
{
    Firefly firefly(60);
    EXPECT_EQ(firefly.sizeHint(), QSize(60, 60));
    firefly.resize(60, 60);
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Rendered into a transparent image, so empty rows show as alpha 0.
    firefly.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The 3:2 artwork fills 60 × 40, centred: the top and bottom ten rows stay empty.
    auto rowIsEmpty = [&](int y) {
        for (int x = 0; x < 60; ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
        return true;
    };
    for (int y : { 0, 5, 9, 50, 55, 59 }) {
        EXPECT_TRUE(rowIsEmpty(y)) << "row " << y;
    }
    int drawnRows = 0;
    for (int y = 10; y < 50; ++y) {
        drawnRows += rowIsEmpty(y) ? 0 : 1;
    }
    // More than 30 of the 40 middle rows carry paint, which allows for transparent edges in the
    // artwork.
    EXPECT_GT(drawnRows, 30);

    BrandHeader header;
    EXPECT_EQ(header.accessibleName(), u"Kestravin"_s);
    EXPECT_GE(header.sizeHint().height(), 48);
}

TEST(PikoActivity, OffsetSwingsFourPointsEachWay)
{
    // 4 at 0.225 and −4 at 0.675; setting either flag the other way gives 0.
    EXPECT_DOUBLE_EQ(PikoActivity::offsetAt(0.225, true, false), 4.0);
    EXPECT_NEAR(PikoActivity::offsetAt(0.675, true, false), -4.0, 1e-9);
    EXPECT_EQ(PikoActivity::offsetAt(0.225, false, false), 0.0);
    EXPECT_EQ(PikoActivity::offsetAt(0.225, true, true), 0.0);
}

TEST_F(MascotTest, ActivityWaitsThenSwingsOnceAndStopsWhenSwitchedOff)
{
    PikoActivity dot(false);
    dot.show();
    EXPECT_FALSE(dot.frameTimerRunning());
    // The idle dot colour; the dark scheme below switches it to another.
    EXPECT_EQ(dot.dotColor(), QColor(177, 122, 32));
    QElapsedTimer waiting;
    waiting.start();
    dot.setActive(true);
    EXPECT_FALSE(dot.isTraveling());
    EXPECT_EQ(dot.offset(), 0.0);
    ASSERT_TRUE(waitFor([&] { return dot.isTraveling(); }));
    // 280 ms rather than 300 ms allows for timer slop.
    EXPECT_GE(waiting.elapsed(), 280); // still for 0.3 s first
    EXPECT_TRUE(dot.frameTimerRunning());
    dot.setActive(false);
    EXPECT_FALSE(dot.isTraveling());
    EXPECT_FALSE(dot.frameTimerRunning());
    EXPECT_EQ(dot.offset(), 0.0);
    // Once switched off, the sampled pixel is the window's background colour, so no dot is drawn.
    EXPECT_TRUE(sameColor(pixel(grabImage(dot), 9, 9), dot.palette().color(QPalette::Window)));

    // Under reduce motion an active dot is shown, centred and still.
    setAppearance(ColorScheme::Dark, true);
    dot.setActive(true);
    // 400 ms is longer than the 0.3 s pause, so a travelling dot would have started by now.
    QTest::qWait(400);
    EXPECT_FALSE(dot.isTraveling());
    EXPECT_FALSE(dot.frameTimerRunning());
    EXPECT_EQ(dot.dotColor(), QColor(248, 189, 82));
    EXPECT_TRUE(sameColor(pixel(grabImage(dot), 9, 9), QColor(248, 189, 82), 30));
}

TEST_F(MascotTest, ActivitySwingEndsAfterTwoPointSevenSeconds)
{
    // The injected clock starts at 100, so the offsets cannot rely on time counted from zero.
    double now = 100.0;
    PikoActivity dot(true);
    dot.setClock([&] { return now; });
    dot.show();
    QElapsedTimer swinging;
    ASSERT_TRUE(waitFor([&] { return dot.isTraveling(); }, 3000));
    swinging.start();
    now += 0.225;
    // 0.225 s into the swing gives the same +4 as offsetAt above.
    EXPECT_DOUBLE_EQ(dot.offset(), 4.0);
    ASSERT_TRUE(waitFor([&] { return !dot.isTraveling(); }, 8000));
    // The start is seen only at the next poll, which a loaded machine can
    // delay by a few hundred milliseconds: the bound only rules out an early end.
    EXPECT_GE(swinging.elapsed(), 2000);
    EXPECT_FALSE(dot.frameTimerRunning());
    EXPECT_EQ(dot.offset(), 0.0);
    // The swing ends but the dot stays active.
    EXPECT_TRUE(dot.isActive());
}

} // namespace
