/*
 * A fake helper daemon on a private D-Bus connection, registered as a virtual object under the
 * helper's object path and service name. handleMessage records every method call and then either
 * answers it at once or keeps it until releaseHeld(). reply() answers queries from the scripted
 * state, refuses calls that change blocking while a refusal reason is set, and otherwise returns
 * (success, message), updating the active flag and the end time only on success. A mutex guards
 * the scripted state for every accessor.
 */
#include "FakeHelperDaemon.h"

#include "contract/HelperConstants.h"

#include <QDBusConnectionInterface>

using namespace Qt::StringLiterals;

namespace kestravin::test {

namespace {
// Gives each instance its own connection name; Qt's connectToBus hands back the existing
// connection when a name is already in use.
int nextId = 0;
}

FakeHelperDaemon::FakeHelperDaemon(const QString& busAddress)
    : m_connectionName(u"fake-helper-daemon-%1"_s.arg(++nextId)),
      m_connection(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
    // Registration holds only if all three steps succeed; a failed connection stops the chain
    // before anything is registered.
    m_registered = m_connection.isConnected()
        && m_connection.registerVirtualObject(HelperConstants::helperObjectPath, this)
        && m_connection.registerService(HelperConstants::machServiceName);
}

FakeHelperDaemon::~FakeHelperDaemon()
{
    stop();
}

void FakeHelperDaemon::stop()
{
    // Makes a second stop, such as the destructor's after an explicit stop, do nothing.
    if (!m_registered) {
        return;
    }
    m_registered = false;
    m_connection.unregisterObject(HelperConstants::helperObjectPath);
    m_connection.unregisterService(HelperConstants::machServiceName);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void FakeHelperDaemon::setVersion(const QString& version)
{
    QMutexLocker lock(&m_mutex);
    m_version = version;
}

void FakeHelperDaemon::setBlockingActive(bool active)
{
    QMutexLocker lock(&m_mutex);
    m_active = active;
}

bool FakeHelperDaemon::blockingActive() const
{
    QMutexLocker lock(&m_mutex);
    return m_active;
}

void FakeHelperDaemon::holdFocusUntil(const QDateTime& end)
{
    QMutexLocker lock(&m_mutex);
    m_active = true;
    // Seconds since the epoch as a double; an end 1500 ms after the epoch is stored as 1.5.
    m_manualEnd = double(end.toMSecsSinceEpoch()) / 1000.0;
}

void FakeHelperDaemon::announceBlocking(bool active)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        HelperConstants::helperObjectPath, HelperConstants::helperInterfaceName, u"blockingChanged"_s);
    signal << active;
    m_connection.send(signal);
}

void FakeHelperDaemon::setResult(bool success, const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_success = success;
    m_message = message;
}

void FakeHelperDaemon::setRefusal(const QString& reason)
{
    QMutexLocker lock(&m_mutex);
    m_refusal = reason;
}

void FakeHelperDaemon::setHoldReplies(bool hold, const QStringList& onlyMethods)
{
    QMutexLocker lock(&m_mutex);
    m_hold = hold;
    m_holdMethods = onlyMethods;
}

void FakeHelperDaemon::releaseHeld()
{
    // The held messages are taken out under the lock and answered outside it, because reply()
    // locks the same non-recursive QMutex.
    QList<QDBusMessage> held;
    {
        QMutexLocker lock(&m_mutex);
        held.swap(m_held);
    }
    for (const auto& message : held) {
        reply(message);
    }
}

QList<FakeHelperDaemon::Call> FakeHelperDaemon::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QStringList FakeHelperDaemon::methods() const
{
    QStringList names;
    // calls() returns a copy, so this loop runs without holding the lock.
    for (const auto& call : calls()) {
        names << call.method;
    }
    return names;
}

int FakeHelperDaemon::count(const QString& method) const
{
    return int(methods().count(method));
}

QString FakeHelperDaemon::introspect(const QString&) const
{
    return {};
}

bool FakeHelperDaemon::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    // Other message types are not handled here and are left to the connection.
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({ message.member(), message.arguments() });
        // An empty method list holds every call; held calls are still recorded above.
        if (m_hold && (m_holdMethods.isEmpty() || m_holdMethods.contains(message.member()))) {
            m_held.append(message);
            return true;
        }
    }
    reply(message);
    return true;
}

void FakeHelperDaemon::reply(const QDBusMessage& message)
{
    const QString method = message.member();
    QVariantList out;
    {
        QMutexLocker lock(&m_mutex);
        // The four queries are answered before the refusal check, so they still succeed while a
        // refusal is set.
        if (method == u"getHelperVersion"_s) {
            out << m_version;
        } else if (method == u"isBlockingActive"_s) {
            out << m_active;
        } else if (method == u"getBlockedSites"_s) {
            out << QStringList();
        } else if (method == u"manualBlockEnd"_s) {
            out << m_manualEnd;
        } else if (!m_refusal.isEmpty()) {
            const QString reason = m_refusal;
            // The lock is released before sending the error reply.
            lock.unlock();
            m_connection.send(message.createErrorReply(QDBusError::AccessDenied, reason));
            return;
        } else {
            // A failed result leaves the state alone. activateBlockingUntil takes its end from the
            // call's second argument; if that argument is missing, the end becomes 0.
            if (m_success && (method == u"activateBlocking"_s || method == u"activateBlockingUntil"_s)) {
                m_active = true;
                if (method == u"activateBlockingUntil"_s) {
                    m_manualEnd = message.arguments().value(1).toDouble();
                }
            } else if (m_success && method == u"deactivateBlocking"_s) {
                m_active = false;
                m_manualEnd = 0;
            }
            // Every call that is neither a query nor refused gets two values, including method
            // names this fake does not know.
            out << m_success << m_message;
        }
    }
    m_connection.send(message.createReply(out));
}

} // namespace kestravin::test
