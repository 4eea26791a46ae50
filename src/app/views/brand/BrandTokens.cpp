/*
 * Supplies the brand's colour tokens, the shared easing animation and the two scheme palettes,
 * plus small colour helpers. A widget's palette is found by walking up from it through its parents
 * for a scheme stored by setFixedScheme, falling back to the shared appearance, and forWidget
 * turns that scheme into one of two palettes built once. mix, brightened, withOpacity and blend
 * all work on sRGB float components; only blend clamps its results and carries alpha through.
 */
#include "app/views/brand/BrandTokens.h"

#include "app/views/brand/BrandMotion.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace kestravin {

QColor BrandTokens::accent()
{
    return QColor(248, 189, 82);
}

QColor BrandTokens::onAccent()
{
    return QColor(32, 33, 36);
}

const BrandAnimation& BrandTokens::easeOut()
{
    // A function-local static, built on the first call and then returned by reference for the rest
    // of the program, so a caller may keep the reference.
    static const BrandAnimation animation { BrandMotion::brandCurve(), 360 };
    return animation;
}

QColor BrandTokens::mix(const QColor& a, const QColor& b, double t)
{
    if (!a.isValid()) {
        return a;
    }
    if (!b.isValid()) {
        return a;
    }
    // Extended RGB lets a t outside 0..1 give components beyond 0..1 instead of clipping them: 0.2
    // toward 0.8 at t 1.5 gives 1.1.
    const QColor from = a.toExtendedRgb();
    const QColor to = b.toExtendedRgb();
    auto lerp = [t](float x, float y) { return static_cast<float>(x + t * (static_cast<double>(y) - x)); };
    // Alpha is fixed at 1 whatever the inputs carry.
    QColor result = QColor::fromRgbF(
        lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()), 1.0f);
    return result;
}

QColor BrandTokens::sunk(ColorScheme scheme)
{
    const BrandPalette& palette = BrandPalette::of(scheme);
    // The recessed colour is paper moved toward ink by 7% in dark and 4.5% in light.
    return mix(palette.paper, palette.ink, scheme == ColorScheme::Dark ? 0.07 : 0.045);
}

namespace {
// Shared by setFixedScheme and schemeOf; the value is the ColorScheme stored as an int.
constexpr const char* fixedSchemeProperty = "kestravinFixedScheme";
} // namespace

ColorScheme BrandPalette::schemeOf(const QWidget* widget)
{
    // The nearest widget with the property wins, so a child can fix a scheme inside a parent fixed
    // to the other one; a null widget skips the loop and gets the appearance.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant fixed = w->property(fixedSchemeProperty);
        if (fixed.isValid()) {
            // Any stored number other than Dark reads as Light.
            return fixed.toInt() == int(ColorScheme::Dark) ? ColorScheme::Dark : ColorScheme::Light;
        }
    }
    return Appearance::shared().colorScheme();
}

const BrandPalette& BrandPalette::forWidget(const QWidget* widget)
{
    return of(schemeOf(widget));
}

void BrandPalette::setFixedScheme(QWidget* widget, ColorScheme scheme)
{
    widget->setProperty(fixedSchemeProperty, int(scheme));
    widget->update();
}

const BrandPalette& BrandPalette::of(ColorScheme scheme)
{
    // Initialisers follow the field order: paper, ink, highlight, hairline, mutedInk, focusRing,
    // accentRing, controlEdge, accentEdge, accentText.
    static const BrandPalette light {
        QColor(255, 254, 252),
        QColor(44, 41, 37),
        QColor(255, 245, 223),
        QColor(232, 227, 219),
        QColor(113, 107, 99),
        QColor(116, 96, 77),
        QColor(177, 122, 32),
        QColor(138, 131, 122),
        QColor(177, 122, 32),
        QColor(143, 97, 19),
    };
    static const BrandPalette dark {
        QColor(40, 38, 35),
        QColor(250, 247, 241),
        QColor(58, 48, 33),
        QColor(66, 61, 54),
        QColor(189, 182, 172),
        QColor(242, 197, 120),
        QColor(248, 189, 82),
        QColor(138, 130, 118),
        QColor(248, 189, 82),
        QColor(248, 189, 82),
    };
    return scheme == ColorScheme::Dark ? dark : light;
}

QColor brightened(const QColor& color, double amount)
{
    // Each component is shifted, then clamped to 0..1: red 0.98 shifted by 0.04 gives 1.0.
    auto shift = [amount](float c) { return static_cast<float>(std::clamp(c + amount, 0.0, 1.0)); };
    const QColor rgb = color.toRgb();
    return QColor::fromRgbF(shift(rgb.redF()), shift(rgb.greenF()), shift(rgb.blueF()), rgb.alphaF());
}

QColor withOpacity(QColor color, double opacity)
{
    // The opacity is clamped first, so 1.3 acts as 1.
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor blend(const QColor& from, const QColor& to, double fraction)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    // Unlike mix, each result is clamped and alpha is blended too: 0.2 toward 0.6 at fraction 3
    // gives 1.4, kept at 1.0.
    auto lerp = [fraction](float x, float y) {
        return static_cast<float>(std::clamp(x + fraction * (static_cast<double>(y) - x), 0.0, 1.0));
    };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
        lerp(a.alphaF(), b.alphaF()));
}

} // namespace kestravin
