#include "app/shell/PopoverWindow.h"

#include "app/shell/PopoverPlacement.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandScrollBar.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/SettledLayout.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Room between the note banner's edge and its lines.
constexpr int bannerPadding = 11;

// The note over the content, as a banner: its lines on the recessed surface
// in a rounded box.
class NoteBanner : public QLabel {
public:
    explicit NoteBanner(QWidget* parent) : QLabel(parent) { setMargin(bannerPadding); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(BrandShapes::continuousRect(QRectF(rect()), 10.0),
                BrandTokens::sunk(Appearance::shared().colorScheme()));
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

namespace {

// The popover background of the two schemes.
QColor background()
{
    return Appearance::shared().isDark() ? QColor(0x1C, 0x1B, 0x19) : QColor(0xFB, 0xFA, 0xF8);
}

} // namespace

namespace {

constexpr Qt::WindowFlags popoverFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

} // namespace

PopoverWindow::PopoverWindow(Clock& clock, QWidget* parent) : QWidget(parent, popoverFlags), m_clock(clock)
{
    setWindowTitle(u"Kestravin"_s);
    setAccessibleName(u"Kestravin"_s);
    setFixedWidth(popoverWidth);
    // The column is placed in it by hand, not by a layout: a layout centres
    // a column that is shorter than the window, and the window follows the
    // column anyway. The window's own background shows around it.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    BrandScrollBarStyle::apply(m_scroll);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // What the column asks for reaches the viewport, its parent.
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->setGeometry(contentRect());
    connect(&Appearance::shared(), &Appearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void PopoverWindow::setContent(QWidget* content)
{
    if (QWidget* old = m_scroll->takeWidget()) {
        old->deleteLater();
    }
    m_content = content;
    if (content) {
        m_scroll->setWidget(content);
        content->resize(popoverWidth, std::max(columnHeight(), 1));
        content->show();
    }
}

int PopoverWindow::columnHeight() const
{
    if (!m_content) {
        return 0;
    }
    const int asked
        = m_content->hasHeightForWidth() ? m_content->heightForWidth(popoverWidth) : m_content->sizeHint().height();
    return std::max(asked, m_content->minimumHeight());
}

void PopoverWindow::toggle(QPoint anchor)
{
    if (isVisible()) {
        hide();
        return;
    }
    if (m_closedByFocusLossAt.isValid() && m_closedByFocusLossAt.msecsTo(m_clock.now()) < reopenGuardMs) {
        m_closedByFocusLossAt = {};
        return;
    }
    showAt(anchor);
}

void PopoverWindow::showAt(QPoint anchor)
{
    if (m_standalone) {
        // A tray came after all: back to the popover under it.
        m_standalone = false;
        hide();
        setWindowFlags(popoverFlags);
        if (m_note) {
            m_note->hide();
        }
    }
    m_anchor = anchor.isNull() ? QCursor::pos() : anchor;
    fitToContent();
    show();
    // Showing refreshes the content (its texts follow the clock): measure again.
    fitToContent();
    raise();
    activateWindow();
    if (m_content) {
        m_content->setFocus(Qt::PopupFocusReason);
    }
}

void PopoverWindow::showAsWindow(const QString& note)
{
    if (!m_standalone) {
        m_standalone = true;
        // An ordinary top-level window: framed, in the task list, not above
        // every other window.
        setWindowFlags(Qt::Window);
    }
    if (!note.isEmpty()) {
        if (!m_note) {
            m_note = new NoteBanner(this);
            m_note->setWordWrap(true);
            m_note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        QPalette palette = m_note->palette();
        palette.setColor(QPalette::WindowText, BrandPalette::current().ink);
        m_note->setPalette(palette);
        m_note->setText(note);
        m_note->setAccessibleName(note);
        m_note->show();
    } else if (m_note) {
        m_note->hide();
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    m_anchor = screen ? screen->availableGeometry().center() : QPoint(512, 384);
    fitToContent();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    fitToContent();
    raise();
    activateWindow();
    if (m_content) {
        m_content->setFocus(Qt::ActiveWindowFocusReason);
    }
}

int PopoverWindow::noteHeight() const
{
    if (!m_note || m_note->isHidden()) {
        return 0;
    }
    // The banner keeps the content's margins above and beside it.
    return noteMargin + m_note->heightForWidth(popoverWidth - 2 * noteMargin);
}

QRect PopoverWindow::contentRect() const
{
    return rect().adjusted(0, noteHeight(), 0, 0);
}

void PopoverWindow::fitToContent()
{
    QScreen* screen = QGuiApplication::screenAt(m_anchor);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (m_content) {
        // Settle the content's pending layout work first, so that a text set
        // a moment ago counts with the lines it wraps into.
        settleLayouts(m_content);
    }
    const int column = columnHeight();
    // The whole column, the note above it in the window without a tray
    // included, as far as the screen allows; beyond that the column scrolls
    // and the window widens by its bar.
    const int wanted = noteHeight() + column;
    const int height = std::clamp(wanted, 1, std::max(available.height(), 1));
    const bool scrolls = wanted > height;
    const int width = popoverWidth + (scrolls ? m_scroll->verticalScrollBar()->sizeHint().width() : 0);
    if (m_content && m_content->size() != QSize(popoverWidth, std::max(column, 1))) {
        m_content->resize(popoverWidth, std::max(column, 1));
    }
    QRect geometry = popoverGeometry(m_anchor, QSize(width, height), available);
    if (m_standalone) {
        geometry = QRect(QPoint(), QSize(width, height));
        geometry.moveCenter(available.center());
        if (isVisible()) {
            // Placed once; afterwards the person decides where it stands.
            geometry.moveTopLeft(pos());
        }
    }
    if (geometry != this->geometry() || height != minimumHeight() || height != maximumHeight()
        || width != minimumWidth() || width != maximumWidth()) {
        setFixedSize(width, height);
        setGeometry(geometry);
    }
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The content changed what it needs (a section came or went, a text
    // wrapped): the open window follows.
    if (watched == m_scroll->viewport() && event->type() == QEvent::LayoutRequest && isVisible()) {
        fitToContent();
    }
    return QWidget::eventFilter(watched, event);
}

bool PopoverWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The content changed what it needs (a section came or went, a text
    // wrapped): the open window follows.
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        fitToContent();
    }
    return handled;
}

void PopoverWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !m_standalone) {
        m_closedByFocusLossAt = m_clock.now();
        hide();
    }
}

void PopoverWindow::keyPressEvent(QKeyEvent* event)
{
    // Controls that use Escape themselves (a field clearing its text) take it
    // first; what they leave reaches the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !m_standalone) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_note && !m_note->isHidden()) {
        m_note->setGeometry(noteMargin, noteMargin, width() - 2 * noteMargin, noteHeight() - noteMargin);
    }
    m_scroll->setGeometry(contentRect());
}

void PopoverWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

} // namespace kestravin
