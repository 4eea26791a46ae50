#pragma once

#include "app/platform/ShieldPlatform.h"
#include "app/services/shield/BrowserPageReader.h"
#include "app/services/shield/ShieldPanelHost.h"

#include <QRect>

#include <optional>

namespace kestravin {

// The browser window a shield panel covers, as the shield saw it.
struct ShieldShownWindow {
    qint64 pid = 0;
    AxElement window;
    RunningApp app;
    QString identity;
    // Where the window was seen last.
    std::optional<QRect> frame;
    // Its desktop window: the one in front when its page was read as
    // blocked. Geometry alone cannot tell two maximised windows apart, and
    // once this one is gone no other window of the browser stands for it.
    std::optional<WindowRef> number;
    // The desktop places windows (see `BrowserWindows::placesWindows`).
    bool placing = true;

    BrowserPageReader::Covered covered() const { return { pid, window, placing }; }
};

// Where the panel stands over the covered window: just above it where the
// desktop places windows, hidden while the window is off screen, over the
// whole output where the desktop places nothing; and which desktop window
// the covered one is.
class ShieldCoverPlacement {
public:
    ShieldCoverPlacement(BrowserWindows& windows, ShieldPanelHost& panel) : m_windows(windows), m_panel(panel) { }

    // A frame read from the tree, where it places the panel: only where the
    // desktop places windows and has a screen; elsewhere the tree's extents
    // count from each window's own corner.
    std::optional<QRect> onScreen(const std::optional<QRect>& frame) const;
    // The desktop window of the browser window whose page was just read as
    // blocked; `shown` is the one covered so far, if any.
    std::optional<WindowRef> coveredNumber(const ShieldShownWindow* shown, const FrontApp& front,
        const AxElement& window, const std::optional<QRect>& frame) const;
    // The covered window's desktop window while it is on screen.
    std::optional<WindowRef> windowNumber(const ShieldShownWindow& target) const;
    // What the desktop says of the covered window (its title and place).
    WindowHint hintOf(const ShieldShownWindow& target) const;
    // Whether the covered window (or its browser) is gone.
    bool closed(const ShieldShownWindow& shown, const BrowserPageReader::CoveredFacts& facts) const;

    // Keeps the panel just above `shown`, or hides it while the window is
    // off screen. False when the window is closed: the panel is to go.
    bool glue(ShieldShownWindow& shown, const BrowserPageReader::CoveredFacts& facts);
    // Raises the panel; false when the covered window is closed.
    bool raise(const ShieldShownWindow* shown, const BrowserPageReader::CoveredFacts& facts);

private:
    BrowserWindows& m_windows;
    ShieldPanelHost& m_panel;
};

} // namespace kestravin
