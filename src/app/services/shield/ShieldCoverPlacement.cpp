/*
 * Decides where the shield panel stands over the covered browser window: which X window it covers,
 * whether that window has closed, and keeping the panel above it or floating on top. Every answer
 * comes from the injected windows facility, and every move goes to the panel host. `glue` and
 * `raise` return false only when the covered window is closed, so the caller can drop the panel.
 */
#include "app/services/shield/ShieldCoverPlacement.h"

namespace kestravin {

std::optional<QRect> ShieldCoverPlacement::onScreen(const std::optional<QRect>& frame) const
{
    // The read frame counts only where the desktop places windows and has a screen; otherwise
    // callers fall back on window numbers.
    return m_windows.placesWindows() && m_windows.screen() ? frame : std::nullopt;
}

// Tried in order: the same covered window still alive, then the active window if it is the
// browser's, then a window found by pid and frame.
std::optional<WindowRef> ShieldCoverPlacement::coveredNumber(const ShieldShownWindow* shown, const FrontApp& front,
    const AxElement& window, const std::optional<QRect>& frame) const
{
    // A new page in the window already covered stays on its X window (the
    // panel holds the keyboard then, not the browser).
    if (shown && shown->pid == front.pid && shown->window == window && shown->number
        && m_windows.windowInfo(*shown->number)) {
        return shown->number;
    }
    // The page was read from the browser's focused window, which is the
    // desktop's active one when it belongs to the browser.
    if (const auto active = m_windows.activeWindow()) {
        const auto info = m_windows.windowInfo(*active);
        if (info && info->pid == front.pid) {
            return active;
        }
    }
    return m_windows.windowOf(front.pid, frame);
}

std::optional<WindowRef> ShieldCoverPlacement::windowNumber(const ShieldShownWindow& target) const
{
    if (target.number) {
        const auto info = m_windows.windowInfo(*target.number);
        // A known window that is off screen gives none, which makes `glue` hide the panel.
        return info && info->onScreen ? target.number : std::nullopt;
    }
    return m_windows.windowOf(target.pid, target.frame);
}

WindowHint ShieldCoverPlacement::hintOf(const ShieldShownWindow& target) const
{
    const auto number = target.number ? target.number : windowNumber(target);
    const auto info = number ? m_windows.windowInfo(*number) : std::nullopt;
    return info ? WindowHint { info->title, info->frame } : WindowHint {};
}

bool ShieldCoverPlacement::closed(const ShieldShownWindow& shown, const BrowserPageReader::CoveredFacts& facts) const
{
    if (!m_windows.isRunning(shown.pid)) {
        return true;
    }
    if (shown.number && !m_windows.windowInfo(*shown.number)) {
        return true;
    }
    return facts.gone;
}

bool ShieldCoverPlacement::glue(ShieldShownWindow& shown, const BrowserPageReader::CoveredFacts& facts)
{
    if (closed(shown, facts)) {
        return false;
    }
    const auto frame = onScreen(facts.frame);
    // The frame is kept only for a target with no window number, since it is then found by pid and
    // frame.
    if (frame && !shown.number) {
        shown.frame = frame;
    }
    const auto number = windowNumber(shown);
    if (!number) {
        // Off screen is not closed: the panel is hidden but kept, hence true.
        m_panel.orderOut();
        return true;
    }
    if (shown.placing) {
        const auto info = m_windows.windowInfo(*number);
        // Falling back to the panel's own frame leaves it where it is.
        const QRect target = frame.value_or(info && info->frame ? *info->frame : m_panel.frame());
        if (target != m_panel.frame()) {
            m_panel.setFrame(target);
        }
    }
    m_panel.glueAbove(*number);
    return true;
}

bool ShieldCoverPlacement::raise(const ShieldShownWindow* shown, const BrowserPageReader::CoveredFacts& facts)
{
    if (!m_panel.exists()) {
        // With no panel there is nothing to raise and nothing to drop.
        return true;
    }
    if (shown && closed(*shown, facts)) {
        return false;
    }
    m_panel.raiseFloating();
    return true;
}

} // namespace kestravin
