#pragma once

#include <QGraphicsEffect>
#include <QPointF>
#include <QPointer>

namespace kestravin {

// The site picker's movement as values: how the suggestion dropdown, a tile
// that comes or goes, and a part of the screen rising in look at a point of
// their transition, and the fade at the bottom of the wizard's grid. The
// widgets only play these values over time; under reduce motion nothing moves
// and everything stands at its end at once.
namespace SiteMotion {

// Where a scale is taken about.
enum class Anchor { topLeading, centre };

// How a part is drawn: its opacity, a scale about its anchor, and a shift
// down (negative: up) in points.
struct Look {
    double opacity = 1.0;
    double scale = 1.0;
    double offsetY = 0.0;
    Anchor anchor = Anchor::centre;

    bool isIdentity() const { return opacity >= 1.0 && scale == 1.0 && offsetY == 0.0; }
    bool operator==(const Look&) const = default;
};

// The dropdown's appearance and removal: 0.16 s on the brand curve.
constexpr int dropdownMs = 160;
// A tile inserted into or removed from the grid.
constexpr int tileMs = 220;
// An element rising in when the screen shows: 0.42 s on the brand curve,
// each element 0.022 s after the one before it, from the 14th on all together.
constexpr int riseMs = 420;
constexpr int riseStepMs = 22;
constexpr int riseLastOrder = 14;
// The search row rises first; the tiles follow, the first with order 2.
constexpr int searchRowOrder = 1;
constexpr int tileOrder(int index)
{
    return index + 2;
}
// Height of the fade at the bottom of the embedded grid, in points.
constexpr int bottomFadeHeight = 28;

// `shown` runs from 0 (gone) to 1 (in place). The dropdown moves 4 points up
// and shrinks to 0.97 about its top leading corner as it fades; under reduce
// motion it is only faded (and that at once).
Look dropdown(double shown, bool reduceMotion);
// A tile grows from 0.94 about its centre as it fades in; under reduce motion
// it only fades.
Look tile(double shown, bool reduceMotion);
// A part fades in and rises 10 points into place.
Look rise(double shown, bool reduceMotion);
// The delay of the rise of the part with `order`.
int riseDelayMs(int order);
// Whether a transition is played at all.
constexpr bool animates(bool reduceMotion)
{
    return !reduceMotion;
}
// The opacity of the grid `fromBottom` points above its bottom edge: in the
// wizard it fades out over the last 28 points, in the settings window never.
double bottomFadeOpacity(double fromBottom, bool embedded);

} // namespace SiteMotion

// Draws a widget (and everything in it) with a SiteMotion look. Input still
// goes to the widget's own place: the looks only stand for the short moments
// of a transition.
class LookEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit LookEffect(QObject* parent = nullptr);
    const SiteMotion::Look& look() const { return m_look; }
    void setLook(const SiteMotion::Look& look);

protected:
    void draw(QPainter* painter) override;

private:
    SiteMotion::Look m_look;
};

// Fades the bottom edge of what `page` draws into the page's own colour (its
// palette's window role) over `height` points. Set it on `page`.
class BottomFadeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    BottomFadeEffect(int height, QWidget* page);

protected:
    void draw(QPainter* painter) override;

private:
    int m_height;
    QPointer<QWidget> m_page;
};

} // namespace kestravin
