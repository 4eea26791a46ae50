#pragma once

#include "app/services/shield/ShieldPanelHost.h"
#include "app/views/shield/BrowserShieldView.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>

namespace kestravin {

// The browser shield's covering window: frameless, exactly over the browser
// window (560 x 440 centred when its frame is unknown, the whole screen where
// windows cannot be placed), hosting a new BrowserShieldView for every
// covering. Raised, it stays above everything; glued, it sits at the normal
// level directly above the browser window, so that another application in
// front covers both. On Qt's wayland platform, and where the window states
// cover the whole output (XWayland in a Wayland session), it is not stacked:
// raised, a panel that lost the keyboard is mapped anew. A panel over the
// whole output keeps that state itself: it is mapped anew full screen
// whatever the window manager reported in between, and asks for full screen
// again when the window manager drops it.
class ShieldPanel final : public ShieldPanelHost {
public:
    explicit ShieldPanel(std::function<BrowserShieldView::Inputs()> inputs);
    ~ShieldPanel() override;
    ShieldPanel(const ShieldPanel&) = delete;
    ShieldPanel& operator=(const ShieldPanel&) = delete;

    void show(const Content& content, const std::optional<QRect>& frame) override;
    void close() override;
    void showFolgaFailure(const QString& why) override;
    bool exists() const override;
    QRect frame() const override;
    void setFrame(const QRect& frame) override;
    void raiseFloating() override;
    void glueAbove(WindowRef window) override;
    void orderOut() override;

    QWidget* window() const { return m_window; }
    BrowserShieldView* view() const { return m_view; }

private:
    void map();
    // Where no window is kept above another: mapped anew, which brings it
    // to the front with the keyboard.
    void bringToFront();
    // The states the panel is meant to be in: full screen over the whole
    // output, else none.
    Qt::WindowStates meantStates() const;
    // Follows the states the window manager reports of the panel.
    void watchStates();
    // Asks again for full screen where the panel is meant to cover the
    // output and the window manager reports otherwise.
    void keepFullScreen();

    std::function<BrowserShieldView::Inputs()> m_inputs;
    QPointer<QWidget> m_window;
    QPointer<BrowserShieldView> m_view;
    bool m_raised = false;
    bool m_wholeScreen = false;
    // A request for full screen again is due a moment after the state was
    // reported dropped, at most `maxReasks` times in a row without its being
    // granted (a window manager refusing it is not asked forever; the scan's
    // passes ask again as they raise the panel).
    bool m_reaskDue = false;
    int m_reasks = 0;
    // Since the panel was last mapped: one just mapped has not been given
    // the keyboard yet, and mapping it again would only start that over.
    QElapsedTimer m_mapped;
};

} // namespace kestravin
