#pragma once

#include "app/views/brand/Appearance.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace kestravin::test {

// Puts the forced appearance back to light with full motion after each test.
class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override { setAppearance(ColorScheme::Light, false); }
    void TearDown() override { setAppearance(ColorScheme::Light, false); }

    static void setAppearance(ColorScheme scheme, bool reduceMotion)
    {
        Appearance::shared().overrideColorScheme(scheme);
        Appearance::shared().overrideReduceMotion(reduceMotion);
    }
};

inline QImage grabImage(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// True when two colours differ by at most `tolerance` in each 8-bit channel.
inline ::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    const bool close = std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
    if (close) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << " expected "
                                         << expected.name().toStdString();
}

inline QColor pixel(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

// Spins the event loop until `done` holds or `timeoutMs` passes.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// The contrast of two opaque colours by the WCAG formula (1 to 21).
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace kestravin::test
