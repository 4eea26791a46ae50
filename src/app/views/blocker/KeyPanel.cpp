#include "app/views/blocker/KeyPanel.h"

#include "app/platform/WindowStates.h"
#include "app/views/blocker/AppBlockView.h"
#include "app/views/blocker/FloatingPanel.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandTokens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

constexpr QSize startingSize(420, 300);
constexpr double cardRadius = 28.0;

// A borderless window moved by dragging its background; the view's buttons
// take their own presses, everything else reaches here. Where it must cover
// the whole output it is opaque, in the card's colour, and holds the view
// centred.
class PanelWindow : public QWidget {
public:
    explicit PanelWindow(bool covers)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_covers(covers)
    {
        setWindowTitle(u"Kestravin"_s);
        if (m_covers) {
            setAutoFillBackground(true);
            paintCover();
            connect(&Appearance::shared(), &Appearance::changed, this, [this] { paintCover(); });
            return;
        }
        FloatingPanel::prepare(this);
        resize(startingSize);
        connect(&Appearance::shared(), &Appearance::changed, this,
            [this] { FloatingPanel::shape(this, size(), cardRadius); });
    }

    bool covers() const { return m_covers; }

    void centre(QWidget* view)
    {
        if (view) {
            view->move((width() - view->width()) / 2, (height() - view->height()) / 2);
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!m_covers && event->button() == Qt::LeftButton && windowHandle() != nullptr) {
            windowHandle()->startSystemMove();
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_covers) {
            for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible()) {
                    centre(child);
                }
            }
        }
    }

private:
    void paintCover()
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, BrandPalette::current().paper);
        setPalette(palette);
    }

    const bool m_covers;
};

QScreen* screenForPanel()
{
    // The screen the user is looking at: the one under the pointer.
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        return screen;
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

KeyPanel::KeyPanel() = default;

KeyPanel::~KeyPanel() = default;

bool KeyPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

void KeyPanel::show(const Content& content)
{
    const bool covers = WindowStates::current().coversWholeOutput();
    if (!m_window || static_cast<PanelWindow*>(m_window.get())->covers() != covers) {
        m_window = std::make_unique<PanelWindow>(covers);
    }
    if (m_view) {
        // The old view may be the one whose button led here.
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = new AppBlockView(
        content.name, content.icon, content.endsAt, content.onFolga, content.onReturn, m_window.get());
    const QSize size = m_view->sizeHint();
    m_view->setGeometry(QRect(QPoint(0, 0), size));
    m_view->show();
    QObject::connect(m_view, &AppBlockView::resized, m_window.get(), [this] { refit(); });
    if (covers) {
        showCovering();
        return;
    }
    m_window->setFixedSize(size);

    FloatingPanel::shape(m_window.get(), size, cardRadius);

    if (QScreen* screen = screenForPanel()) {
        const QRect area = screen->availableGeometry();
        m_window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }

    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    WindowStates::current().keepAboveOnEveryVirtualDesktop(m_window->windowHandle());
    // Window managers that prevent focus stealing refuse the application's
    // own request; the panel must hold the keyboard all the same.
    WindowStates::current().requestActivation(m_window->windowHandle());
    m_view->setFocus(Qt::ActiveWindowFocusReason);
}

void KeyPanel::showCovering()
{
    auto* window = static_cast<PanelWindow*>(m_window.get());
    window->centre(m_view);
    // A window mapped anew comes to the front with the focus: one already on
    // screen is taken off first.
    if (window->isVisible()) {
        window->hide();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window->setGeometry(screen->geometry());
    }
    window->showFullScreen();
    window->activateWindow();
    WindowStates::current().keepAboveOnEveryVirtualDesktop(window->windowHandle());
    m_view->setFocus(Qt::ActiveWindowFocusReason);
}

void KeyPanel::refit()
{
    auto* window = static_cast<PanelWindow*>(m_window.get());
    if (!window || !m_view) {
        return;
    }
    m_view->move(0, 0);
    if (window->covers()) {
        window->centre(m_view);
        return;
    }
    const QSize size = m_view->size();
    const QRect before = window->geometry();
    window->setFixedSize(size);
    FloatingPanel::shape(window, size, cardRadius);
    window->move(before.x() + (before.width() - size.width()) / 2, before.y() + (before.height() - size.height()) / 2);
}

void KeyPanel::showFolgaFailure(const QString& why)
{
    if (m_view) {
        m_view->folgaLine()->showFailure(why);
    }
}

void KeyPanel::hide()
{
    if (m_window) {
        m_window->hide();
    }
}

} // namespace kestravin
