#pragma once

#include <QProxyStyle>

class QAbstractScrollArea;

namespace kestravin {

// The scroll bar of the design system: no arrow buttons and no groove, only a
// slim rounded thumb in muted ink of the appearance the bar is drawn in, a
// little stronger while hovered or dragged, kept 8 points clear of the content
// beside it. It follows the appearance as it changes, so a dark page never
// shows a light bar.
class BrandScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one instance the brand's scroll bars share.
    static BrandScrollBarStyle* shared();

    // Gives both bars of `area` this look.
    static void apply(QAbstractScrollArea* area);

    int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
        const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& point,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;

    // Breadth of the bar and of its thumb, in points. A vertical bar's thumb
    // stands at its trailing side, `clearance` away from the page's content.
    static constexpr int breadth = 16;
    static constexpr int thumbBreadth = 6;
    static constexpr int clearance = 8;

private:
    BrandScrollBarStyle();
};

} // namespace kestravin
