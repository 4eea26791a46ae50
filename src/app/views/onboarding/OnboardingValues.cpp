/*
 * Holds the wizard's pure values, which widgets ask for each time they lay out or paint: font
 * weights mapped from the wizard's 100-to-900 scale onto a 0-to-1 axis and back to QFont weights,
 * the step names and sentences the screens show, the geometry of each frame of the dawn flight,
 * and the looks of items rising in or moving through the welcome phases. Every function works only
 * from its arguments and its constant tables, except avatarInitial, which hands its arguments on
 * to PersonAvatar.
 */
#include "app/views/onboarding/OnboardingValues.h"

#include "app/views/account/PersonAvatar.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace OnboardingType {

// Piecewise linear, with its own slope in each hundred: 550 gives 0.23 + 0.5 × 0.07 = 0.265 and
// 650 gives 0.3 + 0.5 × 0.1 = 0.35. Anything at or below 400 gives 0.
double weightValue(int weight)
{
    if (weight <= 400) {
        return 0.0;
    }
    if (weight <= 500) {
        return (weight - 400) / 100.0 * 0.23;
    }
    if (weight <= 600) {
        return 0.23 + (weight - 500) / 100.0 * 0.07;
    }
    return 0.3 + (weight - 600) / 100.0 * 0.1;
}

// The inverse of weightValue, found by straight-line interpolation between the two named points
// around `value`. For example 0.35 lies halfway between 0.3 (600) and 0.4 (700), so it gives 650.
// Values below 0 give 400 and values past 0.62 give 900.
int qtWeight(double value)
{
    // The system's named weights on its axis and their CSS numbers.
    static constexpr std::array<std::pair<double, int>, 6> named
        = { { { 0.0, 400 }, { 0.23, 500 }, { 0.3, 600 }, { 0.4, 700 }, { 0.56, 800 }, { 0.62, 900 } } };
    if (value <= named.front().first) {
        return 400;
    }
    for (size_t i = 1; i < named.size(); ++i) {
        if (value <= named[i].first) {
            const auto [x0, w0] = named[i - 1];
            const auto [x1, w1] = named[i];
            return static_cast<int>(std::lround(w0 + (value - x0) / (x1 - x0) * (w1 - w0)));
        }
    }
    return 900;
}

// The pixel size is rounded and kept at least 1, so 0.4 still gives 1 px. The weight goes through
// both maps, so 550 and 650 come back as 550 and 650.
QFont font(double size, int weight)
{
    QFont result;
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    result.setWeight(static_cast<QFont::Weight>(qtWeight(weightValue(weight))));
    return result;
}

} // namespace OnboardingType

namespace OnboardingCopy {

// Only the four day steps have names; welcome (0), done (5) and any other value get an empty
// string.
QString stepName(int step)
{
    switch (step) {
    case 1:
        return u"Sites"_s;
    case 2:
        return u"Horários"_s;
    case 3:
        return u"Permissão"_s;
    case 4:
        return u"Metas"_s;
    default:
        return {};
    }
}

QString progressText(int step)
{
    // Only the position is clamped. The name still comes from the raw step, so step 5 reads "Etapa
    // 1 de 4: " followed by an empty name.
    const int position = (step >= 1 && step <= 4) ? step : 1;
    return u"Etapa %1 de 4: %2"_s.arg(position).arg(stepName(step));
}

QString doneSentence(int blockedCount, int appCount, bool trayShown)
{
    // The singular is used only for exactly 1, so 0 sites reads as plural. The app clause is added
    // only when at least one app is kept.
    QString kept = u"%1 %2"_s.arg(blockedCount).arg(blockedCount == 1 ? u"site"_s : u"sites"_s);
    if (appCount > 0) {
        kept += u" e %1 %2"_s.arg(appCount).arg(appCount == 1 ? u"app"_s : u"apps"_s);
    }
    // A panel can sit at the top or the bottom of the screen, and some
    // desktops show no tray at all: then the menu opens as a window.
    const QString where = trayShown
        ? u"Se precisar de algo, ela fica neste ícone, na bandeja do painel da sua área de trabalho."_s
        : u"Esta área de trabalho não mostra a bandeja do painel: quando precisar da Orla, abra o Kestravin de novo "
          u"e ele aparece numa janela."_s;
    return u"Nos seus horários, a Orla guarda %1 para depois. "_s.arg(kept) + where;
}

std::optional<QString> firstName(const std::optional<QString>& name)
{
    // An absent name and a name made only of spaces both give none. Splitting skips empty parts,
    // so "  Ana  Souza" gives "Ana".
    if (!name) {
        return std::nullopt;
    }
    const QStringList words = name->split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return std::nullopt;
    }
    return words.first();
}

// The cases are checked in order: a wait in progress wins over the signed-in state, and the name
// matters only once the user is signed in.
QString signInLabel(bool waiting, bool signedIn, const std::optional<QString>& firstName)
{
    if (waiting) {
        // The wait itself is said on the status line; the button gives it up.
        return u"Cancelar"_s;
    }
    if (!signedIn) {
        return u"Entrar ou criar conta"_s;
    }
    if (firstName) {
        return u"Continuar como "_s + *firstName;
    }
    return u"Continuar"_s;
}

// Connecting wins over everything else. An empty code means the browser is still being opened. The
// account e-mail comes next, and the connect error, which may be empty, comes last.
QString welcomeStatus(
    bool connecting, const QString& code, const std::optional<QString>& accountEmail, const QString& connectError)
{
    if (connecting) {
        return code.isEmpty() ? u"Abrindo o navegador…"_s : u"Confira o código "_s + code + u" no navegador."_s;
    }
    if (accountEmail) {
        return u"Conta "_s + *accountEmail;
    }
    return connectError;
}

QString avatarInitial(const std::optional<QString>& name, const QString& email)
{
    return PersonAvatar::initialOf(name, email);
}

} // namespace OnboardingCopy

// Both halves give 0.5 at p = 0.5, so the curve is continuous. For example p = 0.25 gives 4 ×
// 0.015625 = 0.0625.
double DawnFrame::ease(double p)
{
    return p < 0.5 ? 4.0 * p * p * p : 1.0 - std::pow(2.0 - 2.0 * p, 3.0) / 2.0;
}

// The mascot follows a quadratic Bézier curve from the centre of `origin` to `target`, timed by
// the eased progress `e`. Progress outside 0–1 is clamped, so frames before the start and after
// the end repeat the end points.
DawnFrame DawnFrame::at(double progress, const QRectF& origin, const QPointF& target, const QSizeF& area)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    DawnFrame frame;
    const double e = ease(p);
    const double u = 1.0 - e;
    frame.eased = e;
    const QPointF m = origin.center();
    const QPointF& t = target;
    // The control point lies 80 to the right of the midpoint and 40 above the higher end, so the
    // flight bows up and to the right.
    const QPointF c((m.x() + t.x()) / 2.0 + 80.0, std::min(t.y(), m.y()) - 40.0);
    frame.mascot = u * u * m + 2.0 * u * e * c + e * e * t;
    const double width = origin.width();
    // The scale shrinks from 1 to 7/width at landing, so the sprite ends 7 px wide; an origin 140
    // wide ends at 0.05. A zero-width origin keeps scale 1.
    frame.scale = width > 0.0 ? 1.0 - std::pow(e, 1.25) * (1.0 - 7.0 / width) : 1.0;
    const double velocityX = 2.0 * u * (c.x() - m.x()) + 2.0 * e * (t.x() - c.x());
    // The tilt follows the curve's horizontal velocity at 1 degree per 40 units, clamped to ±16.
    // It is multiplied by 1 − e so the mascot lands level.
    frame.tilt = std::clamp(velocityX / 40.0, -16.0, 16.0) * u;
    frame.light = QPointF(
        frame.mascot.x() - 0.155 * width * frame.scale, frame.mascot.y() + 0.34 * origin.height() * frame.scale);
    // The hole starts 30 wide and grows with e^1.6 until it reaches the window diagonal plus 30.
    // The soft ring always reaches 120 beyond the hole.
    frame.clearRadius = std::hypot(area.width(), area.height()) * std::pow(e, 1.6) + 30.0;
    frame.softEdge = frame.clearRadius + 120.0;
    return frame;
}

// Negative orders wait 0. Order 14 and every later one wait the same 308 ms.
int riseInDelayMs(int order)
{
    return std::clamp(order, 0, 14) * 22;
}

// A ready item, or an arriving one under reduced motion, gets the plain resting look. Under
// reduced motion only a leaving item remains at that point, and it just goes transparent.
// Otherwise the item is transparent and blurred by 3: 6 below its place while arriving, 6 above it
// while leaving.
ItemLook ItemLook::welcomeItem(WelcomePhase phase, bool reduceMotion)
{
    if (phase == WelcomePhase::ready || (phase == WelcomePhase::arriving && reduceMotion)) {
        return {};
    }
    if (reduceMotion) {
        return { 0.0, 0.0, 0.0 };
    }
    return { 0.0, phase == WelcomePhase::arriving ? 6.0 : -6.0, 3.0 };
}

// A hidden item is transparent and 10 below its place; under reduced motion it has no offset.
ItemLook ItemLook::riseIn(bool visible, bool reduceMotion)
{
    if (visible) {
        return {};
    }
    return { 0.0, reduceMotion ? 0.0 : 10.0, 0.0 };
}

} // namespace kestravin
