// The wizard's numbers and sentences, as tables.
#include "app/views/onboarding/OnboardingValues.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace kestravin;

// Maps each CSS weight to a value on the system font's weight axis and back. Weights of 400 and
// below all give 0.0, so 100 comes back as 400. Above 400 the steps are uneven: +0.115 per 50 up
// to 500, then +0.035, +0.035, +0.05 and +0.05, ending at 0.4 for 700.
TEST(OnboardingValues, WeightsFollowTheSystemAxisAndMapBackToCssWeights)
{
    struct Case {
        int weight;
        double value;
        int qt;
    };
    // The row for 100 is the one case that does not round-trip, because qtWeight(0.0) is 400.
    const Case cases[] = { { 100, 0.0, 400 }, { 400, 0.0, 400 }, { 450, 0.115, 450 }, { 500, 0.23, 500 },
        { 550, 0.265, 550 }, { 600, 0.3, 600 }, { 650, 0.35, 650 }, { 700, 0.4, 700 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        // The axis values are doubles, so they are compared within 1e-9 rather than exactly.
        EXPECT_NEAR(OnboardingType::weightValue(c.weight), c.value, 1e-9);
        EXPECT_EQ(OnboardingType::qtWeight(c.value), c.qt);
    }
    // font() keeps the requested pixel size and the CSS weight given to it, including in-between
    // weights such as 550.
    EXPECT_EQ(OnboardingType::font(26, 650).pixelSize(), 26);
    EXPECT_EQ(OnboardingType::font(40, 550).weight(), 550);
}

TEST(OnboardingValues, ProgressTextNamesThePositionAmongTheFourDaySteps)
{
    // Steps 0 and 5 lie outside 1 to 4, and both fall back to "Etapa 1 de 4: " with an empty step
    // name.
    const std::pair<int, QString> cases[]
        = { { 1, u"Etapa 1 de 4: Sites"_s }, { 2, u"Etapa 2 de 4: Horários"_s }, { 3, u"Etapa 3 de 4: Permissão"_s },
              { 4, u"Etapa 4 de 4: Metas"_s }, { 0, u"Etapa 1 de 4: "_s }, { 5, u"Etapa 1 de 4: "_s } };
    for (const auto& [step, text] : cases) {
        EXPECT_EQ(OnboardingCopy::progressText(step), text) << step;
    }
}

// Only the kept-for-later phrase is checked, with the third argument true. The singular "site"
// appears only for exactly 1, so 0 reads "0 sites". The apps clause is left out when apps is 0,
// and it is singular for 1.
TEST(OnboardingValues, DoneSentenceCountsSitesAndAppsInSingularAndPlural)
{
    const struct {
        int sites;
        int apps;
        QString kept;
    } cases[] = {
        { 1, 0, u"guarda 1 site para depois."_s },
        { 0, 0, u"guarda 0 sites para depois."_s },
        { 12, 1, u"guarda 12 sites e 1 app para depois."_s },
        { 4, 3, u"guarda 4 sites e 3 apps para depois."_s },
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(OnboardingCopy::doneSentence(c.sites, c.apps, true).contains(c.kept)) << c.sites << c.apps;
    }
}

// firstName drops the leading spaces and keeps the first word, so "  Ana  Maria" gives "Ana". A
// blank, empty or absent name gives no greeting.
TEST(OnboardingValues, SignInButtonGreetsByTheFirstWordOfTheName)
{
    using OnboardingCopy::firstName;
    using OnboardingCopy::signInLabel;
    EXPECT_EQ(signInLabel(false, true, firstName(u"  Ana  Maria"_s)), u"Continuar como Ana"_s);
    EXPECT_EQ(signInLabel(false, true, firstName(u"   "_s)), u"Continuar"_s);
    EXPECT_EQ(signInLabel(false, true, firstName(u""_s)), u"Continuar"_s);
    EXPECT_EQ(signInLabel(false, true, firstName(std::nullopt)), u"Continuar"_s);
    // With the second argument false the label is the sign-in offer, whatever the name.
    EXPECT_EQ(signInLabel(false, false, firstName(u"Ana"_s)), u"Entrar ou criar conta"_s);
    // The first argument true wins over everything else and gives "Cancelar".
    EXPECT_EQ(signInLabel(true, true, firstName(u"Ana"_s)), u"Cancelar"_s);
}

// Priority order: while the first argument is true, the code wins if one is given, otherwise
// "Abrindo o navegador…". Next comes the account email, then the error text. When all are empty
// the result is an empty string.
TEST(OnboardingValues, WelcomeStatusFollowsTheLinkThenTheAccountThenTheError)
{
    using OnboardingCopy::welcomeStatus;
    EXPECT_EQ(welcomeStatus(true, {}, std::nullopt, {}), u"Abrindo o navegador…"_s);
    EXPECT_EQ(welcomeStatus(true, u"K7Q2"_s, u"a@b.c"_s, u"x"_s), u"Confira o código K7Q2 no navegador."_s);
    EXPECT_EQ(welcomeStatus(false, {}, u"a@b.c"_s, u"x"_s), u"Conta a@b.c"_s);
    EXPECT_EQ(welcomeStatus(false, {}, std::nullopt, u"Sem conexão."_s), u"Sem conexão."_s);
    EXPECT_EQ(welcomeStatus(false, {}, std::nullopt, {}), QString());
}

TEST(OnboardingValues, AvatarInitialComesFromTheNameElseTheEmail)
{
    EXPECT_EQ(OnboardingCopy::avatarInitial(u"ana"_s, u"z@b.c"_s), u"A"_s);
    EXPECT_EQ(OnboardingCopy::avatarInitial(std::nullopt, u"zé@b.c"_s), u"Z"_s);
    // An empty or blank name does not fall back to the email; the initial is simply empty. Only a
    // missing name uses the email.
    EXPECT_EQ(OnboardingCopy::avatarInitial(u""_s, u"z@b.c"_s), QString());
    EXPECT_EQ(OnboardingCopy::avatarInitial(u"   "_s, u"z@b.c"_s), QString());
    EXPECT_EQ(OnboardingCopy::avatarInitial(u"  ana  maria"_s, u"z@b.c"_s), u"A"_s);
    // An emoji is kept as one whole character even though it takes two UTF-16 units, so it is not
    // split into half a surrogate pair.
    EXPECT_EQ(OnboardingCopy::avatarInitial(u"😀 Ana"_s, {}), u"😀"_s);
}

TEST(OnboardingValues, DawnOpensFromASmallHoleAndLandsSevenPointsWideUntilted)
{
    const QRectF origin(365, 200, 150, 100);
    const QPointF target(300, 50);
    const QSizeF area(880, 720);

    // At progress 0 the mascot sits on the origin's centre (440, 250) at full scale.
    const DawnFrame start = DawnFrame::at(0.0, origin, target, area);
    EXPECT_DOUBLE_EQ(start.clearRadius, 30.0);
    EXPECT_DOUBLE_EQ(start.softEdge, 150.0);
    EXPECT_EQ(start.mascot, origin.center());
    EXPECT_DOUBLE_EQ(start.scale, 1.0);
    // The light sits left of and below the sprite's centre.
    EXPECT_NEAR(start.light.x(), origin.center().x() - 0.155 * 150, 1e-9);
    // With the 150×100 origin, the light lands at x 440 − 23.25 = 416.75 and y 250 + 34 = 284.
    EXPECT_NEAR(start.light.y(), origin.center().y() + 0.34 * 100, 1e-9);

    const DawnFrame end = DawnFrame::at(1.0, origin, target, area);
    // At the end the sprite is 7 points wide, so the scale is 7/150 ≈ 0.0467.
    EXPECT_NEAR(end.scale * origin.width(), 7.0, 1e-9);
    EXPECT_DOUBLE_EQ(end.tilt, 0.0);
    EXPECT_NEAR(end.mascot.x(), target.x(), 1e-9);
    EXPECT_NEAR(end.mascot.y(), target.y(), 1e-9);
    // The clear radius must pass the diagonal of the 880×720 area (≈1137), so nothing of the page
    // stays covered.
    EXPECT_GT(end.clearRadius, std::hypot(880.0, 720.0));

    // Half-way: the ease is symmetric, the path bends right of the midpoint
    // and above the higher end, the tilt stays within ±16°.
    const DawnFrame middle = DawnFrame::at(0.5, origin, target, area);
    EXPECT_DOUBLE_EQ(middle.eased, 0.5);
    // A symmetric ease gives ease(t) + ease(1 − t) = 1. Here 0.25 and 0.75 are checked.
    EXPECT_NEAR(DawnFrame::ease(0.25) + DawnFrame::ease(0.75), 1.0, 1e-12);
    EXPECT_GT(middle.mascot.x(), (origin.center().x() + target.x()) / 2.0);
    EXPECT_LE(std::abs(middle.tilt), 16.0);
    for (double p = 0.0; p <= 1.0; p += 0.05) {
        EXPECT_LE(std::abs(DawnFrame::at(p, origin, target, area).tilt), 16.0) << p;
    }
    // Past the ends the progress is held.
    EXPECT_EQ(DawnFrame::at(1.4, origin, target, area).mascot, end.mascot);
}

TEST(OnboardingValues, RiseInDelaysStepBy22MsUpToTheFifteenthItem)
{
    // The delay is 22 ms per order, held at 14 × 22 = 308 ms from order 14 on. Negative orders
    // give 0.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 22 }, { 13, 286 }, { 14, 308 }, { 20, 308 }, { -3, 0 } };
    for (const auto& [order, delay] : cases) {
        EXPECT_EQ(riseInDelayMs(order), delay) << order;
    }
}

TEST(OnboardingValues, ItemLooksOfThePhasesWithAndWithoutMotion)
{
    struct Case {
        WelcomePhase phase;
        bool reduce;
        ItemLook look;
    };
    // Without reduced motion, arriving and leaving are fully transparent and shifted 6 down or 6
    // up. With it, arriving shows at once at full opacity and leaving vanishes in place.
    const Case cases[] = {
        { WelcomePhase::arriving, false, { 0.0, 6.0, 3.0 } },
        { WelcomePhase::ready, false, { 1.0, 0.0, 0.0 } },
        { WelcomePhase::leaving, false, { 0.0, -6.0, 3.0 } },
        { WelcomePhase::arriving, true, { 1.0, 0.0, 0.0 } },
        { WelcomePhase::leaving, true, { 0.0, 0.0, 0.0 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemLook::welcomeItem(c.phase, c.reduce), c.look) << int(c.phase) << c.reduce;
    }
    // riseIn returns the default ItemLook when its first argument is true. Otherwise it starts
    // transparent, shifted 10 unless the second argument is true.
    EXPECT_EQ(ItemLook::riseIn(false, false), (ItemLook { 0.0, 10.0, 0.0 }));
    EXPECT_EQ(ItemLook::riseIn(false, true), (ItemLook { 0.0, 0.0, 0.0 }));
    EXPECT_EQ(ItemLook::riseIn(true, false), ItemLook {});
}
