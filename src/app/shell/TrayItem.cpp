/*
 * Shows the application's tray icon by one of two routes: a StatusNotifierItem when the session
 * bus has a watcher, otherwise Qt's system tray icon, or none when neither exists. A service
 * watcher follows the watcher's owner, moving to the item when one appears and back to the system
 * tray when it leaves; a failed registration also falls back. setKind shows or hides the Qt icon
 * and reports the kind, publish redraws the figure for whichever routes exist in the current
 * scheme's colours, and setState redraws only when the active state changes, otherwise touching
 * just the label and tool tip.
 */
#include "app/shell/TrayItem.h"

#include "app/shell/OrlaStatusIcon.h"
#include "app/shell/StatusNotifierItem.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandTokens.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Panels do not tint tray icons here; draw in the ink of the desktop's scheme,
// chosen at each drawing, over a rim of its paper: a panel that keeps its own
// colour whatever the scheme (a dark panel on a light desktop) still shows
// the figure as an outline.
QColor iconColor()
{
    return BrandPalette::current().ink;
}

QColor iconOutline()
{
    // The outline is the scheme's paper at 85% opacity.
    QColor paper = BrandPalette::current().paper;
    paper.setAlphaF(0.85f);
    return paper;
}

QPoint trayAnchor(const QRect& geometry)
{
    // A null point, which the popover's toggle takes as the cursor.
    if (!geometry.isValid()) {
        return {};
    }
    const QScreen* screen = QGuiApplication::screenAt(geometry.center());
    // Icon in the upper half (or no screen found): the anchor is its bottom edge, so the popover
    // opens below; e.g. centre y 12 on a screen centred at y 540 gives geometry.bottom().
    const bool topHalf = !screen || geometry.center().y() < screen->geometry().center().y();
    return { geometry.center().x(), topHalf ? geometry.bottom() : geometry.top() };
}

} // namespace

TrayItem::TrayItem(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    // A switch between light and dark redraws the figure in the new ink.
    connect(&Appearance::shared(), &Appearance::colorSchemeChanged, this, [this] {
        // Nothing has been shown yet while the kind is none, so there is nothing to redraw.
        if (m_kind != Kind::none) {
            publish();
        }
    });
}

TrayItem::~TrayItem()
{
    // The Qt tray icon is made without a parent, so it is deleted here.
    delete m_tray;
}

void TrayItem::show()
{
    // The watcher is made once; a second show changes nothing.
    if (m_watcherWatch) {
        return;
    }
    m_watcherWatch = new QDBusServiceWatcher(
        StatusNotifierItem::watcherService.toString(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceRegistered, this, [this] { useStatusNotifier(); });
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Releasing the item's name clears it, so registerWithWatcher registers afresh when a
        // watcher returns.
        if (m_sni) {
            m_sni->unregister();
        }
        useSystemTray();
    });
    // A failed query counts as no watcher.
    const bool watcherPresent = m_bus.isConnected() && m_bus.interface()
        && m_bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService.toString()).value();
    if (watcherPresent) {
        useStatusNotifier();
    } else {
        useSystemTray();
    }
}

void TrayItem::useStatusNotifier()
{
    // One item is made and kept for every later watcher.
    if (!m_sni) {
        m_sni = std::make_unique<StatusNotifierItem>(m_bus);
        connect(m_sni.get(), &StatusNotifierItem::activated, this, &TrayItem::activated);
        connect(m_sni.get(), &StatusNotifierItem::registrationFinished, this, [this](bool registered) {
            if (registered) {
                setKind(Kind::statusNotifier);
            } else {
                useSystemTray();
            }
        });
    }
    // The icon, label and tool tip are set before registering, so the watcher's first reads find
    // them.
    publish();
    // False when the bus is down or the name or object was refused; true also while already
    // registered or awaiting the answer.
    if (!m_sni->registerWithWatcher()) {
        useSystemTray();
    }
}

void TrayItem::useSystemTray()
{
    // Without a tray the kind becomes none, and kindSettled still reports it.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        setKind(Kind::none);
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon;
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) {
                Q_EMIT activated(trayAnchor(m_tray->geometry()));
            }
        });
    }
    setKind(Kind::systemTray);
    publish();
}

void TrayItem::setKind(Kind kind)
{
    // Only the system-tray kind shows the Qt icon; every other kind hides it if it exists.
    if (kind != Kind::systemTray && m_tray) {
        m_tray->hide();
    }
    if (kind == Kind::systemTray && m_tray) {
        m_tray->show();
    }
    if (kind != m_kind) {
        m_kind = kind;
        Q_EMIT kindChanged(kind);
    }
    // kindChanged only on a real change, kindSettled on every call, so listeners learn each
    // attempt's outcome.
    Q_EMIT kindSettled(kind);
}

void TrayItem::setState(bool active, const QString& label, const QString& guide)
{
    const bool iconChanged = active != m_active;
    m_active = active;
    m_label = label;
    m_guide = guide;
    // A change of active state needs the figure redrawn; with kind none the new state is still
    // stored and published to whatever route exists.
    if (iconChanged || m_kind == Kind::none) {
        publish();
        return;
    }
    const QString description = OrlaStatusIcon::accessibilityDescription(m_active);
    if (m_sni) {
        m_sni->setLabel(m_label, m_guide);
        // The item's setters skip values equal to the current ones.
        m_sni->setToolTip(description, m_label.trimmed());
    }
    if (m_tray && m_kind == Kind::systemTray) {
        // The description alone when there is no label; otherwise the description, a newline, and
        // the trimmed label.
        const QString tip = m_label.isEmpty() ? description : description + u"\n"_s + m_label.trimmed();
        if (m_tray->toolTip() != tip) {
            m_tray->setToolTip(tip);
        }
    }
}

void TrayItem::publish()
{
    const QString description = OrlaStatusIcon::accessibilityDescription(m_active);
    const QColor color = iconColor();
    const QColor outline = iconOutline();
    // Each panel size gets the figure drawn on its own grid, not a scaled one.
    const int sides[] = { OrlaStatusIcon::smallSide, OrlaStatusIcon::largeSide };
    if (m_sni) {
        SniPixmapList pixmaps;
        for (const int side : sides) {
            for (const qreal ratio : { 1.0, 2.0 }) {
                pixmaps.append(SniPixmap::fromImage(OrlaStatusIcon::image(m_active, side, ratio, color, outline)));
            }
        }
        m_sni->setIcon(pixmaps);
        m_sni->setLabel(m_label, m_guide);
        m_sni->setToolTip(description, m_label.trimmed());
    }
    if (m_tray) {
        QIcon icon;
        for (const int side : sides) {
            for (const qreal ratio : { 1.0, 2.0 }) {
                icon.addPixmap(QPixmap::fromImage(OrlaStatusIcon::image(m_active, side, ratio, color, outline)));
            }
        }
        m_tray->setIcon(icon);
        m_tray->setToolTip(m_label.isEmpty() ? description : description + u"\n"_s + m_label.trimmed());
    }
}

} // namespace kestravin
