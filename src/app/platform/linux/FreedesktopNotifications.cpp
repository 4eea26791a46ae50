/*
 * Sends desktop notices as D-Bus method calls to the notification service on the session bus.
 * Authorization is only a check that the service is registered or activatable. The permission
 * request and each post are asynchronous calls. A QDBusPendingCallWatcher parented to this object
 * reports each result through the caller's callback and then deletes itself.
 */
#include "app/platform/linux/FreedesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {
const QString notificationsService = u"org.freedesktop.Notifications"_s;
const QString notificationsPath = u"/org/freedesktop/Notifications"_s;
} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

NotificationCenter::Authorization FreedesktopNotifications::authorizationStatus()
{
    // With no connected bus or no bus interface, no service can be reached, so the answer is
    // denied.
    if (!m_bus.isConnected() || !m_bus.interface()) {
        return Authorization::denied;
    }
    auto* bus = m_bus.interface();
    if (bus->isServiceRegistered(notificationsService).value()) {
        return Authorization::authorized;
    }
    // A service that is not running yet but is listed as activatable is started by D-Bus on the
    // first call, so it counts as authorized too.
    const QStringList activatable = bus->activatableServiceNames().value();
    return activatable.contains(notificationsService) ? Authorization::authorized : Authorization::denied;
}

void FreedesktopNotifications::requestAuthorization(std::function<void(bool granted)> granted)
{
    if (!m_bus.isConnected()) {
        // Queued so the callback runs after requestAuthorization has returned, as it does on the
        // asynchronous path.
        QMetaObject::invokeMethod(
            this, [granted = std::move(granted)] { granted(false); }, Qt::QueuedConnection);
        return;
    }
    // An activatable service is started by the call itself.
    const auto message = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsService, u"GetCapabilities"_s);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, capabilitiesTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [granted = std::move(granted)](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusMessage reply = call->reply();
            // GetCapabilities answers with an array of strings, signature "as"; an error reply, a
            // timeout or any other reply shape means not granted.
            granted(reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"as"_s);
        });
}

void FreedesktopNotifications::post(const QString& title, const QString& body, std::function<void(QString error)> done)
{
    auto message
        = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService, u"Notify"_s);
    const QVariantMap hints { { u"sound-name"_s, u"message-new-instant"_s } };
    // Notify's arguments in order: app name, replaces-id 0 (a new notice), no icon, summary, body,
    // no actions, hints, and expire timeout -1 (the server's default).
    message << u"Kestravin"_s << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (done) {
            // An empty string reports success. The callback may be empty, in which case the result
            // is dropped.
            done(call->isError() ? call->error().message() : QString());
        }
    });
}

} // namespace kestravin
