#include "app/platform/linux/gnome/GnomeShellWindows.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcShellWindows, "com.kestravin.app.GnomeShell")

namespace kestravin {

namespace {

const QString gnomeShellService = u"org.gnome.Shell"_s;

} // namespace

GnomeShellWindows::GnomeShellWindows(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    m_watcher = new QDBusServiceWatcher(serviceName.toString(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    m_watcher->addWatchedService(gnomeShellService);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { followOwner(); });
    // The extension sends its reports to this connection alone: match on the
    // interface and path, and take them from the shell's connection only.
    m_bus.connect(QString(), objectPath.toString(), interfaceName.toString(), u"FrontWindowChanged"_s, this,
        SLOT(onFrontWindowSignal(qulonglong, QString, uint, QString, QDBusMessage)));
    followOwner();
}

GnomeShellWindows::~GnomeShellWindows()
{
    m_bus.disconnect(QString(), objectPath.toString(), interfaceName.toString(), u"FrontWindowChanged"_s, this,
        SLOT(onFrontWindowSignal(qulonglong, QString, uint, QString, QDBusMessage)));
}

QString GnomeShellWindows::trustedOwner(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface()) {
        return {};
    }
    const QString door = bus.interface()->serviceOwner(serviceName.toString()).value();
    if (door.isEmpty()) {
        return {};
    }
    const QString shell = bus.interface()->serviceOwner(gnomeShellService).value();
    return door == shell ? door : QString();
}

bool GnomeShellWindows::isPresent() const
{
    return !trustedOwner(m_bus).isEmpty();
}

void GnomeShellWindows::followOwner()
{
    const QString owner = trustedOwner(m_bus);
    if (owner.isEmpty() && m_bus.isConnected() && m_bus.interface()) {
        const QString holder = m_bus.interface()->serviceOwner(serviceName.toString()).value();
        if (!holder.isEmpty() && holder != m_refused) {
            m_refused = holder;
            qCWarning(lcShellWindows).noquote()
                << u"%1 is held by %2, which is not GNOME Shell: not trusted"_s.arg(serviceName, holder);
        }
    }
    const bool present = !owner.isEmpty();
    const bool changed = owner != m_owner;
    m_owner = owner;
    if (!changed) {
        return;
    }
    // Whatever the former owner still answers is of no concern now.
    ++m_frontGeneration;
    m_front = {};
    if (present) {
        askFront();
    }
    if (present != m_present) {
        m_present = present;
        Q_EMIT presenceChanged(present);
    }
}

void GnomeShellWindows::askFront()
{
    const QDBusMessage call
        = QDBusMessage::createMethodCall(m_owner, objectPath.toString(), interfaceName.toString(), u"FrontWindow"_s);
    // Its answer counts unless a report came since: Qt may hand the answer
    // over after a report the extension sent later.
    const int generation = ++m_frontGeneration;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (generation != m_frontGeneration) {
            return;
        }
        const QDBusPendingReply<qulonglong, QString, uint, QString> reply = *done;
        if (reply.isError()) {
            qCWarning(lcShellWindows) << "the GNOME Shell extension did not say which window is in front:"
                                      << reply.error().message();
            return;
        }
        onFrontWindowChanged(
            reply.argumentAt<0>(), reply.argumentAt<1>(), reply.argumentAt<2>(), reply.argumentAt<3>());
    });
}

void GnomeShellWindows::onFrontWindowSignal(
    qulonglong id, const QString& appId, uint pid, const QString& title, const QDBusMessage& message)
{
    // Anyone on the bus may send a signal with this interface: take it only
    // from the shell's connection while it owns the extension's name.
    if (message.service().isEmpty() || message.service() != m_owner) {
        followOwner();
        if (message.service().isEmpty() || message.service() != m_owner) {
            return;
        }
    }
    ++m_frontGeneration;
    onFrontWindowChanged(id, appId, pid, title);
}

void GnomeShellWindows::onFrontWindowChanged(qulonglong id, const QString& appId, uint pid, const QString& title)
{
    ShellWindow window { id, id ? appId : QString(), id ? qint64(pid) : 0, id ? title : QString() };
    if (window.id == m_front.id && window.appId == m_front.appId && window.title == m_front.title
        && window.pid == m_front.pid) {
        return;
    }
    m_front = window;
    Q_EMIT frontWindowChanged(m_front);
}

void GnomeShellWindows::call(const QString& method, quint64 windowId)
{
    if (m_owner.isEmpty()) {
        qCWarning(lcShellWindows) << "GNOME Shell's extension is not there to" << method << "window" << windowId;
        return;
    }
    QDBusMessage message
        = QDBusMessage::createMethodCall(m_owner, objectPath.toString(), interfaceName.toString(), method);
    message << QVariant::fromValue(qulonglong(windowId));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [method, windowId](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<bool> reply = *done;
        if (reply.isError() || !reply.value()) {
            qCWarning(lcShellWindows) << "GNOME Shell did not" << method << "window" << windowId
                                      << (reply.isError() ? reply.error().message() : u"(no such window)"_s);
        }
    });
}

void GnomeShellWindows::minimize(quint64 windowId)
{
    call(u"Minimize"_s, windowId);
}

void GnomeShellWindows::activate(quint64 windowId)
{
    call(u"Activate"_s, windowId);
}

void GnomeShellWindows::raise(quint64 windowId)
{
    call(u"Raise"_s, windowId);
}

} // namespace kestravin
