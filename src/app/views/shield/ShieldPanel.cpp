#include "app/views/shield/ShieldPanel.h"

#include "app/platform/WindowStates.h"
#include "app/views/blocker/FloatingPanel.h"
#include "app/views/blocker/FolgaLine.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {

namespace {

constexpr QSize defaultSize(560, 440);
// A compositor may answer a request for full screen with a configure of no
// state first and apply it in the next: the state is asked for again only
// if it is still dropped a moment later.
constexpr auto reaskDelay = 100ms;
constexpr int maxReasks = 3;
// How long a panel just mapped is left to get the keyboard before a pass
// maps it anew.
constexpr qint64 keyboardGraceMs = 400;

// On Qt's wayland platform no window is kept above others or raised: a new
// toplevel is mapped in front with the keyboard instead.
bool onWayland()
{
    return !WindowStates::current().raisesWindows();
}

// `frame`, grown about its centre where it is smaller than `least`: the
// panel covers the browser's window, and its card stays whole over a window
// smaller than the card.
QRect holding(QRect frame, const QSize& least)
{
    const QPoint centre = frame.center();
    frame.setSize(frame.size().expandedTo(least));
    frame.moveCenter(centre);
    return frame;
}

} // namespace

ShieldPanel::ShieldPanel(std::function<BrowserShieldView::Inputs()> inputs) : m_inputs(std::move(inputs))
{
}

ShieldPanel::~ShieldPanel()
{
    delete m_window;
}

void ShieldPanel::show(const Content& content, const std::optional<QRect>& frame)
{
    close();
    m_wholeScreen = content.wholeScreen;
    m_window = new QWidget(nullptr, (onWayland() ? Qt::Window : Qt::Tool) | Qt::FramelessWindowHint);
    // Window lists and screen readers name the window; it says what the
    // panel says.
    m_window->setWindowTitle(content.message);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    FloatingPanel::prepare(m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new BrowserShieldView(content.host, content.message, content.endsAt,
        m_inputs ? m_inputs() : BrowserShieldView::Inputs {}, content.onFolga, content.onRequest, content.onCloseTab,
        content.onDismiss, m_window);
    layout->addWidget(m_view);

    QRect geometry = frame.value_or(QRect(QPoint(0, 0), defaultSize));
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && (!frame || m_wholeScreen)) {
        if (m_wholeScreen) {
            geometry = screen->geometry();
        } else {
            geometry.moveCenter(screen->geometry().center());
        }
    }
    m_window->setGeometry(holding(geometry, m_view->minimumSizeHint()));
    // A longer folga line makes the card taller while it is shown.
    QObject::connect(m_view->folgaLine(), &FolgaLine::shown, m_window, [this] { setFrame(this->frame()); });
    m_reaskDue = false;
    m_reasks = 0;
    map();
    watchStates();
    WindowStates::current().setAbove(m_window->windowHandle(), true);
    m_raised = true;
    m_window->raise();
    m_window->activateWindow();
    WindowStates::current().requestActivationIn(m_window->windowHandle(), meantStates());
    m_view->setFocus(Qt::ActiveWindowFocusReason);
}

Qt::WindowStates ShieldPanel::meantStates() const
{
    return m_wholeScreen ? Qt::WindowFullScreen : Qt::WindowNoState;
}

void ShieldPanel::watchStates()
{
    QWindow* handle = m_window->windowHandle();
    if (!handle || !m_wholeScreen) {
        return;
    }
    QObject::connect(handle, &QWindow::windowStateChanged, m_window, [this, window = m_window.data()] {
        if (window != m_window || !m_window->windowHandle()) {
            return;
        }
        if (m_window->windowHandle()->windowStates() & Qt::WindowFullScreen) {
            m_reasks = 0;
            return;
        }
        if (m_reaskDue || m_reasks >= maxReasks) {
            return;
        }
        m_reaskDue = true;
        QTimer::singleShot(reaskDelay, m_window, [this, window] {
            if (window == m_window) {
                m_reaskDue = false;
                ++m_reasks;
                keepFullScreen();
            }
        });
    });
}

void ShieldPanel::keepFullScreen()
{
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (!handle || !m_wholeScreen || !m_window->isVisible() || (handle->windowStates() & Qt::WindowFullScreen)) {
        return;
    }
    handle->setWindowStates(
        (handle->windowStates() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
}

void ShieldPanel::map()
{
    m_mapped.start();
    if (m_wholeScreen) {
        m_window->showFullScreen();
        // The widget may still hold the state last reported, and then asks
        // for nothing.
        keepFullScreen();
    } else {
        m_window->show();
    }
}

void ShieldPanel::bringToFront()
{
    if (!m_window->isVisible()) {
        map();
    }
    m_reasks = 0;
    m_mapped.start();
    if (WindowStates::current().coversWholeOutput()) {
        // The application's window states map it anew in the states it is
        // meant to have (and, on XWayland, keep it above and activate it as
        // a pager would): the states reported last may be the window
        // manager's first answer, before it applied full screen.
        WindowStates::current().requestActivationIn(m_window->windowHandle(), meantStates());
    } else {
        m_window->hide();
        map();
    }
    m_view->setFocus(Qt::ActiveWindowFocusReason);
}

void ShieldPanel::showFolgaFailure(const QString& why)
{
    if (m_view) {
        m_view->folgaLine()->showFailure(why);
    }
}

void ShieldPanel::close()
{
    if (m_window) {
        m_window->hide();
        // The button that led here may still be on the stack.
        m_window->deleteLater();
        m_window = nullptr;
        m_view = nullptr;
    }
}

bool ShieldPanel::exists() const
{
    return !m_window.isNull();
}

QRect ShieldPanel::frame() const
{
    return m_window ? m_window->geometry() : QRect();
}

void ShieldPanel::setFrame(const QRect& frame)
{
    if (m_window) {
        m_window->setGeometry(m_view ? holding(frame, m_view->minimumSizeHint()) : frame);
    }
}

void ShieldPanel::raiseFloating()
{
    if (!m_window) {
        return;
    }
    if (onWayland() || WindowStates::current().coversWholeOutput()) {
        // Mapped anew only when it lost the keyboard: twice a second over a
        // panel in front would make it blink.
        const bool settling = m_mapped.isValid() && m_mapped.elapsed() < keyboardGraceMs;
        if (!m_window->isVisible() || (!m_window->isActiveWindow() && !settling)) {
            bringToFront();
        } else {
            // In front with the keyboard, but perhaps not over the whole
            // output: a dropped full screen is asked for again.
            keepFullScreen();
        }
        return;
    }
    if (!m_window->isVisible()) {
        map();
    }
    if (!m_raised) {
        WindowStates::current().setAbove(m_window->windowHandle(), true);
        m_raised = true;
    }
    m_window->raise();
}

void ShieldPanel::glueAbove(WindowRef window)
{
    // On Qt's wayland platform the panel stays where it is, behind the
    // application now in front.
    if (!m_window || onWayland()) {
        return;
    }
    if (!m_window->isVisible()) {
        map();
    }
    if (m_raised) {
        WindowStates::current().setAbove(m_window->windowHandle(), false);
        m_raised = false;
    }
    // Only an X11 window can have the panel stacked above it; above another
    // (a Wayland toplevel), the panel is no longer kept above, so that the
    // application now in front stays there.
    if (window.kind == WindowRef::Kind::X11) {
        WindowStates::current().restackAbove(m_window->windowHandle(), quint32(window.id));
    }
}

void ShieldPanel::orderOut()
{
    if (m_window) {
        m_window->hide();
    }
}

} // namespace kestravin
