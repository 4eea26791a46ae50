/*
 * Fakes the desktop notification service for a test on a private bus. The constructor opens a
 * connection named notification-service, exports the object at /org/freedesktop/Notifications and
 * takes the well-known name. handleMessage answers GetCapabilities with "body" and "sound". It
 * records each eight-argument Notify in a mutex-guarded list, which notices() copies out. With
 * answers set to false, every call is consumed and left unanswered.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>

namespace kestravin::test {

// A desktop notification service (org.freedesktop.Notifications) on a private
// session bus: it records the notices it gets and answers GetCapabilities,
// unless told to own the name and answer nothing.
class NotificationServiceDouble final : public QDBusVirtualObject {
public:
    struct Notice {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // The connection name is fixed, so the destructor can find the connection again by that name
    // to close it.
    explicit NotificationServiceDouble(const QString& address, bool answers = true)
        : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("notification-service"))),
          m_answers(answers)
    {
        m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
        m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServiceDouble() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }

    QList<Notice> notices() const
    {
        // The copy is taken under the lock, so the caller gets a snapshot that later notices do
        // not change.
        QMutexLocker lock(&m_mutex);
        return m_notices;
    }

    // Returns no introspection data.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (!m_answers) {
            // Swallowed: the caller waits for its own time-out.
            return true;
        }
        if (message.member() == QStringLiteral("GetCapabilities")) {
            connection.send(
                message.createReply(QVariant(QStringList { QStringLiteral("body"), QStringLiteral("sound") })));
            return true;
        }
        // Any other method, or a Notify with a different argument count, is left unhandled.
        if (message.member() != QStringLiteral("Notify") || message.arguments().size() != 8) {
            return false;
        }
        const QVariantList args = message.arguments();
        uint id = 0;
        {
            QMutexLocker lock(&m_mutex);
            // Positions follow the Notify signature: 0 is the app name, 3 the summary, 4 the body
            // and 6 the hints. The replaces id, icon, actions and timeout are dropped.
            m_notices.append({ args.at(0).toString(), args.at(3).toString(), args.at(4).toString(),
                qdbus_cast<QVariantMap>(args.at(6)) });
            // The id is the list size after appending, so the first notice gets 1, the second 2,
            // and no id is 0.
            id = uint(m_notices.size());
        }
        // The reply carries that id, as a real service returns the new notification's id.
        connection.send(message.createReply(QVariantList { id }));
        return true;
    }

private:
    QDBusConnection m_connection;
    bool m_answers;
    mutable QMutex m_mutex;
    QList<Notice> m_notices;
};

} // namespace kestravin::test
