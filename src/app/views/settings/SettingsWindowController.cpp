/*
 * Keeps one settings window for the whole app, built the first time show() is called and reached
 * through a function-local static controller. show() builds the window from the injected pages or
 * the standard set, fixes its size, centres it and passes on any startup notice from
 * ConfigurationManager. Later calls reuse the same window, restore it if minimised and bring it
 * forward. Closing hides the window instead of deleting it, so m_window stays set and the next
 * show() finds it.
 */
#include "SettingsWindowController.h"

#include "SettingsView.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/brand/KeyDownMonitor.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The settings view as a window that hides when closed.
class SettingsWindow final : public SettingsView {
public:
    using SettingsView::SettingsView;

protected:
    // Accepting lets Qt hide the window, and because WA_DeleteOnClose is cleared in show() the
    // window survives. DockPresence is told after every close.
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        DockPresence::windowClosed();
    }
};

} // namespace

SettingsWindowController& SettingsWindowController::shared()
{
    static SettingsWindowController controller;
    return controller;
}

SettingsView* SettingsWindowController::view() const
{
    // Yields null until show() has built the window.
    return qobject_cast<SettingsView*>(m_window.data());
}

void SettingsWindowController::show()
{
    if (!m_window) {
        // Built only on the first call; pages injected into the controller take precedence over
        // the standard set.
        auto* window = new SettingsWindow(m_pages ? *m_pages : SettingsPages::standard());
        window->setWindowTitle(u"Kestravin · Ajustes"_s);
        // Titled, closable and minimisable; no maximise and a fixed size.
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setFixedSize(SettingsView::contentWidth, SettingsView::contentHeight);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Moves the window's own centre onto the centre of the screen's available area;
            // skipped when there is no primary screen.
            window->move(screen->availableGeometry().center() - window->rect().center());
        }
        // The notice is read only when the window is built, so later calls to show() do not pick
        // up a new startup notice.
        if (const QString notice = ConfigurationManager::shared().startupNotice(); !notice.isEmpty()) {
            window->setNotice(notice);
        }
        m_window = window;
    }
    m_window->show();
    // A minimised window is brought back to normal size before it is raised and activated.
    if (m_window->isMinimized()) {
        m_window->showNormal();
    }
    m_window->raise();
    m_window->activateWindow();
}

} // namespace kestravin
