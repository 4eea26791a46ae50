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

GnomeShellWindows::GnomeShellWindows(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    m_watcher = new QDBusServiceWatcher(serviceName.toString(), m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        askFront();
        Q_EMIT presenceChanged(true);
    });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        m_front = {};
        m_owner.clear();
        Q_EMIT presenceChanged(false);
    });
    // The signal comes from the shell's own connection, whatever names it
    // owns: match on the interface and path.
    m_bus.connect(QString(), objectPath.toString(), interfaceName.toString(), u"FrontWindowChanged"_s, this,
        SLOT(onFrontWindowSignal(qulonglong, QString, uint, QString, QDBusMessage)));
    if (isPresent()) {
        askFront();
    }
}

GnomeShellWindows::~GnomeShellWindows()
{
    m_bus.disconnect(QString(), objectPath.toString(), interfaceName.toString(), u"FrontWindowChanged"_s, this,
        SLOT(onFrontWindowSignal(qulonglong, QString, uint, QString, QDBusMessage)));
}

bool GnomeShellWindows::isPresent() const
{
    return m_bus.isConnected() && m_bus.interface()
        && m_bus.interface()->isServiceRegistered(serviceName.toString()).value();
}

void GnomeShellWindows::askFront()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName.toString(), objectPath.toString(), interfaceName.toString(), u"FrontWindow"_s);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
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
    // from the connection that owns the extension's name.
    if (message.service() != m_owner) {
        m_owner = m_bus.interface()->serviceOwner(serviceName.toString()).value();
        if (message.service() != m_owner) {
            return;
        }
    }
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
    QDBusMessage message = QDBusMessage::createMethodCall(
        serviceName.toString(), objectPath.toString(), interfaceName.toString(), method);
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
