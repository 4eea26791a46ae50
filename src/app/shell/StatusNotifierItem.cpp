/*
 * Publishes the application as a StatusNotifierItem on the session bus. The item takes a bus name
 * unique to this process, exports its adaptor at itemPath, then asks the watcher asynchronously to
 * register that name; the answer emits registrationFinished, and a refusal gives the name and
 * object back. The setters keep the icon, tool tip and label and emit the adaptor's change signals
 * so hosts read them again, while the adaptor answers the hosts' property reads and clicks.
 * Pixmaps and tool tips travel as D-Bus structures whose types the first item registers once per
 * process.
 */
#include "app/shell/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace kestravin {

// Converts to ARGB32, whose pixels are native 0xAARRGGBB words, then stores each word big-endian,
// so the bytes always read A, R, G, B whatever the host's byte order.
SniPixmap SniPixmap::fromImage(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap { argb.width(), argb.height(), {} };
    // The product is computed in qsizetype; a 22×22 image needs 22 × 22 × 4 = 1936 bytes.
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
    // Copies row by row through constScanLine, so the output is packed width × 4 bytes per row
    // whatever the image's bytesPerLine.
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            *out++ = qToBigEndian(line[x]);
        }
    }
    return pixmap;
}

// Width, height, then the bytes; operator>> must read the fields in this same order.
QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Icon name, pixmaps, title, text, in the order operator>> reads them back.
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

namespace {

// The static initializer runs once per process, so every item after the first skips the
// registration; it must precede the adaptor, whose properties carry these types.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

// Numbers each registration so a re-registration gets a fresh name: in process 4242 the first is
// "org.kde.StatusNotifierItem-4242-1", the next "-2".
int nextItemNumber()
{
    static int counter = 0;
    return ++counter;
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    // The types are registered before the adaptor that exposes them is made.
    registerTypes();
    m_adaptor = new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Gives back the bus name and the exported object if the item still holds them.
    unregister();
}

bool StatusNotifierItem::registerWithWatcher()
{
    if (!m_serviceName.isEmpty()) {
        return true; // registered, or the watcher's answer is on its way
    }
    if (!m_bus.isConnected()) {
        return false;
    }
    const QString name
        = u"org.kde.StatusNotifierItem-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(nextItemNumber());
    if (!m_bus.registerService(name)) {
        return false;
    }
    // On failure the name taken just above is released, so a failed call leaves nothing on the
    // bus.
    if (!m_bus.registerObject(itemPath.toString(), this, QDBusConnection::ExportAdaptors)) {
        m_bus.unregisterService(name);
        return false;
    }
    // Set before the call, so a repeat call returns early while the watcher's answer is pending.
    m_serviceName = name;
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService.toString(), watcherPath.toString(), watcherService.toString(), u"RegisterStatusNotifierItem"_s);
    call << m_serviceName;
    // The watcher times out after five seconds; parented to the item, it goes with the item if no
    // answer comes.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, name] {
        pending->deleteLater();
        if (name != m_serviceName) {
            // Made before the watcher went; the item has left it since, and
            // may be registered with the next one under another name.
            return;
        }
        // On an error the name and object are released and m_serviceName cleared, so the next
        // registerWithWatcher starts afresh.
        m_registered = !pending->isError();
        if (!m_registered) {
            unregister();
        }
        Q_EMIT registrationFinished(m_registered);
    });
    return true;
}

void StatusNotifierItem::unregister()
{
    // Does nothing when no name is held, so a second call or the destructor after a failure is
    // harmless.
    if (m_serviceName.isEmpty()) {
        return;
    }
    m_bus.unregisterObject(itemPath.toString());
    m_bus.unregisterService(m_serviceName);
    m_serviceName.clear();
    m_registered = false;
}

void StatusNotifierItem::setIcon(const SniPixmapList& pixmaps)
{
    // Unlike the label and tool tip setters, this emits NewIcon on every call, even for equal
    // pixmaps.
    m_pixmaps = pixmaps;
    Q_EMIT m_adaptor->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text)
{
    // Equal title and text emit nothing, so repeated state updates do not make hosts re-read the
    // tool tip.
    if (title == m_toolTipTitle && text == m_toolTipText) {
        return;
    }
    m_toolTipTitle = title;
    m_toolTipText = text;
    Q_EMIT m_adaptor->NewToolTip();
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide)
{
    if (label == m_label && guide == m_guide) {
        return;
    }
    m_label = label;
    m_guide = guide;
    // The new label and guide travel with the signal itself.
    Q_EMIT m_adaptor->XAyatanaNewLabel(label, guide);
}

SniToolTip StatusNotifierItem::toolTip() const
{
    // No icon name or pixmaps: hosts show only the title and the text.
    return { {}, {}, m_toolTipTitle, m_toolTipText };
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), m_item(item)
{
}

QString StatusNotifierItemAdaptor::category() const
{
    return u"ApplicationStatus"_s;
}

QString StatusNotifierItemAdaptor::id() const
{
    return u"com.kestravin.app"_s;
}

QString StatusNotifierItemAdaptor::title() const
{
    return u"Kestravin"_s;
}

QString StatusNotifierItemAdaptor::status() const
{
    return u"Active"_s;
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const
{
    // No menu: a click opens the popover.
    return QDBusObjectPath(u"/NO_DBUSMENU"_s);
}

void StatusNotifierItemAdaptor::Activate(int x, int y)
{
    Q_EMIT m_item->activated(QPoint(x, y));
}

// A secondary click is handled exactly like the primary one.
void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y)
{
    Q_EMIT m_item->activated(QPoint(x, y));
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    // The item has no menu of its own; the popover holds every action.
    Q_EMIT m_item->activated(QPoint(x, y));
}

// Scrolling over the item is ignored.
void StatusNotifierItemAdaptor::Scroll(int, const QString&)
{
}

} // namespace kestravin
