// Where the shield's panel stands over the covered window, on a desktop and
// a panel held in memory.
#include "app/services/shield/ShieldCoverPlacement.h"

#include "ShieldFakes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using Facts = BrowserPageReader::CoveredFacts;

constexpr qint64 browserPid = 40;
const WindowRef covered = WindowRef::x11(0x400001);
const WindowRef twin = WindowRef::x11(0x400002);

struct PlacementRig {
    test::FakeWindows windows;
    test::FakePanel panel;
    ShieldCoverPlacement placement { windows, panel };
    ShieldShownWindow shown;

    explicit PlacementRig(bool placing = true)
    {
        windows.placing = placing;
        windows.running = { browserPid };
        windows.windowPids = { { covered, browserPid }, { twin, browserPid } };
        windows.windowOfPid = { { browserPid, covered } };
        shown.pid = browserPid;
        shown.window = AxElement { u":1.7"_s, u"/window/1"_s };
        shown.placing = placing;
        panel.show({}, QRect(10, 10, 100, 100));
    }
};

TEST(ShieldCoverPlacement, GluesThePanelOverTheCoveredWindowWhereTheDesktopPlacesWindows)
{
    PlacementRig rig;
    const QRect moved(50, 60, 700, 500);
    EXPECT_TRUE(rig.placement.glue(rig.shown, Facts { false, moved }));
    EXPECT_EQ(rig.panel.frame(), moved);
    EXPECT_EQ(rig.shown.frame, moved) << "a window known by its frame alone follows it";
    EXPECT_EQ(rig.panel.glued, std::vector<WindowRef> { covered });

    // Known by its desktop window, the covered window keeps that one; without
    // a frame from the tree the desktop's own frame places the panel.
    rig.shown.number = twin;
    EXPECT_TRUE(rig.placement.glue(rig.shown, Facts {}));
    EXPECT_EQ(rig.panel.frame(), QRect(0, 0, 800, 600));
    EXPECT_EQ(rig.panel.glued.back(), twin);

    // Its desktop window unknown (off screen, not yet mapped): hidden.
    rig.shown.number.reset();
    rig.windows.windowOfPid.clear();
    EXPECT_TRUE(rig.placement.glue(rig.shown, Facts {}));
    EXPECT_EQ(rig.panel.orderedOut, 1);
}

TEST(ShieldCoverPlacement, OverTheWholeOutputTheTreesFramesPlaceNothing)
{
    PlacementRig rig(false);
    const QRect before = rig.panel.frame();
    EXPECT_EQ(rig.placement.onScreen(QRect(5, 5, 50, 50)), std::nullopt);
    EXPECT_TRUE(rig.placement.glue(rig.shown, Facts { false, QRect(5, 5, 50, 50) }));
    EXPECT_EQ(rig.panel.frame(), before);
    EXPECT_EQ(rig.shown.frame, std::nullopt);
    EXPECT_EQ(rig.panel.glued, std::vector<WindowRef> { covered });
}

TEST(ShieldCoverPlacement, AClosedWindowSendsThePanelAway)
{
    const struct {
        const char* name;
        std::function<void(PlacementRig&)> change;
        Facts facts;
        bool closed;
    } cases[] = {
        { "the window is there", [](PlacementRig&) {}, {}, false },
        { "the tree says it is gone", [](PlacementRig&) {}, { true, {} }, true },
        { "the browser quit", [](PlacementRig& rig) { rig.windows.running.clear(); }, {}, true },
        { "its desktop window went",
            [](PlacementRig& rig) {
                rig.shown.number = twin;
                rig.windows.windowPids.remove(twin);
            },
            {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementRig rig;
        c.change(rig);
        EXPECT_EQ(rig.placement.closed(rig.shown, c.facts), c.closed);
        EXPECT_EQ(rig.placement.glue(rig.shown, c.facts), !c.closed);
        EXPECT_EQ(rig.placement.raise(&rig.shown, c.facts), !c.closed);
        EXPECT_EQ(rig.panel.raises, c.closed ? 0 : 1);
        EXPECT_EQ(rig.panel.glued.size(), c.closed ? 0U : 1U);
    }
    // No panel, or no covered window: nothing to raise, nothing closed.
    PlacementRig rig;
    EXPECT_TRUE(rig.placement.raise(nullptr, Facts { true, {} }));
    rig.panel.close();
    EXPECT_TRUE(rig.placement.raise(&rig.shown, Facts { true, {} }));
    EXPECT_EQ(rig.panel.raises, 1);
}

TEST(ShieldCoverPlacement, TheCoveredDesktopWindow)
{
    PlacementRig rig;
    const FrontApp front { {}, browserPid, u"firefox-esr.desktop"_s };
    // Nothing covered and no active window of the browser: its window by
    // geometry.
    EXPECT_EQ(rig.placement.coveredNumber(nullptr, front, rig.shown.window, std::nullopt), covered);
    // The desktop's active window, where it is the browser's.
    rig.windows.active = twin;
    EXPECT_EQ(rig.placement.coveredNumber(nullptr, front, rig.shown.window, std::nullopt), twin);
    rig.windows.windowPids.insert(WindowRef::x11(7), 99);
    rig.windows.active = WindowRef::x11(7);
    EXPECT_EQ(rig.placement.coveredNumber(nullptr, front, rig.shown.window, std::nullopt), covered);
    // A new page in the window already covered stays on its window, while
    // that window exists.
    rig.shown.number = twin;
    EXPECT_EQ(rig.placement.coveredNumber(&rig.shown, front, rig.shown.window, std::nullopt), twin);
    const AxElement other { u":1.7"_s, u"/window/2"_s };
    EXPECT_EQ(rig.placement.coveredNumber(&rig.shown, front, other, std::nullopt), covered);
    rig.windows.windowPids.remove(twin);
    EXPECT_EQ(rig.placement.coveredNumber(&rig.shown, front, rig.shown.window, std::nullopt), covered);
}

} // namespace
} // namespace kestravin
