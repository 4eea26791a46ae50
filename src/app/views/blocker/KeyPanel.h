#pragma once

#include "app/services/appblocker/AppBlockPanel.h"
#include "app/views/blocker/AppBlockView.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace kestravin {

// The covering panel: one frameless window, created on first use and reused,
// that takes the keyboard, stays above every other window (full-screen ones
// included) on every virtual desktop, and shows an AppBlockView centred on the
// screen. Each show replaces the view, fits the window to it and centres it
// again, so there is never more than one. Where windows cannot be kept above
// others (Wayland: WindowStates::coversWholeOutput) the window covers the
// whole output instead, opaque, with the view in its middle, and each show
// maps it anew so that it comes to the front again.
class KeyPanel final : public AppBlockPanel {
public:
    KeyPanel();
    ~KeyPanel() override;
    KeyPanel(const KeyPanel&) = delete;
    KeyPanel& operator=(const KeyPanel&) = delete;

    void show(const Content& content) override;
    void hide() override;
    void showFolgaFailure(const QString& why) override;

    // The panel's window (nullptr before the first show) and its current view.
    QWidget* window() const { return m_window.get(); }
    AppBlockView* view() const { return m_view; }
    bool isVisible() const;

private:
    void showCovering();
    // The view grew or shrank while shown: the window takes its new size
    // about the same centre, or the covering window centres it again.
    void refit();

    std::unique_ptr<QWidget> m_window;
    QPointer<AppBlockView> m_view;
};

} // namespace kestravin
