/*
 * Reports and changes whether the daemon's packaged systemd unit is enabled, by calling systemd's
 * Manager interface over the given D-Bus connection. status() asks synchronously with a short
 * blocking query, and queryStatus() asks the same question asynchronously through a callback. Both
 * check in the same order: the packaged unit file, a pending authorization, the bus, then the
 * unit-file state. registerDaemon() sends EnableUnitFiles with interactive authorization and
 * returns at once. m_awaitingAuthorization stays true until that call finishes, so every status
 * read in the meantime gives requiresApproval; on success systemd is reloaded and the unit
 * started, and on failure the error is kept in m_lastRefusal.
 */
#include "app/platform/linux/SystemdRegistration.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcSystemd, "com.kestravin.app.SystemdRegistration")

const QString systemdService = u"org.freedesktop.systemd1"_s;
const QString systemdPath = u"/org/freedesktop/systemd1"_s;
const QString managerInterface = u"org.freedesktop.systemd1.Manager"_s;
// A unit-file query answers at once; never hold the GUI thread long on it.
constexpr int queryTimeoutMs = 2000;
} // namespace

SystemdRegistration::SystemdRegistration(
    QDBusConnection bus, QString unitName, QString packagedUnitPath, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_unitName(std::move(unitName)),
      m_packagedUnitPath(std::move(packagedUnitPath))
{
}

bool SystemdRegistration::bundlesDaemon() const
{
    return QFileInfo::exists(m_packagedUnitPath);
}

bool SystemdRegistration::systemdAvailable()
{
    // A blocking query to the bus daemon itself; a failed reply yields the default false, so an
    // unreachable daemon reads as no systemd.
    return m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(systemdService).value();
}

DaemonRegistration::Status SystemdRegistration::status()
{
    if (!bundlesDaemon()) {
        return Status::notFound;
    }
    // Checked before the bus so that, while the enable call waits for the user, every status read
    // answers requiresApproval and not the stale unit-file state.
    if (m_awaitingAuthorization) {
        return Status::requiresApproval;
    }
    if (!systemdAvailable()) {
        return Status::notRegistered;
    }
    auto message = QDBusMessage::createMethodCall(systemdService, systemdPath, managerInterface, u"GetUnitFileState"_s);
    message << m_unitName;
    // Any failure, a timeout after queryTimeoutMs or an unknown unit alike, gives an invalid reply
    // and reads as not registered.
    const QDBusReply<QString> reply = m_bus.call(message, QDBus::Block, queryTimeoutMs);
    if (!reply.isValid()) {
        return Status::notRegistered;
    }
    const QString state = reply.value();
    // Only these two unit-file states count; "disabled", "static", "masked" and every other state
    // read as not registered.
    return state == u"enabled"_s || state == u"enabled-runtime"_s ? Status::enabled : Status::notRegistered;
}

void SystemdRegistration::queryStatus(std::function<void(Status)> done)
{
    if (!bundlesDaemon()) {
        done(Status::notFound);
        return;
    }
    if (m_awaitingAuthorization) {
        done(Status::requiresApproval);
        return;
    }
    if (!m_bus.isConnected()) {
        done(Status::notRegistered);
        return;
    }
    // Without systemd on the bus the call fails at once with an unknown
    // service, which reads as not registered, as status() answers.
    auto message = QDBusMessage::createMethodCall(systemdService, systemdPath, managerInterface, u"GetUnitFileState"_s);
    message << m_unitName;
    // The watcher is a child of this object and the lambda uses this as its context, so the
    // callback cannot run after the object is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, queryTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, done = std::move(done)](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            // The answer of a call sent before an authorization began is stale.
            if (m_awaitingAuthorization) {
                done(Status::requiresApproval);
                return;
            }
            const QDBusPendingReply<QString> reply = *call;
            if (reply.isError()) {
                done(Status::notRegistered);
                return;
            }
            const QString state = reply.value();
            done(state == u"enabled"_s || state == u"enabled-runtime"_s ? Status::enabled : Status::notRegistered);
        });
}

bool SystemdRegistration::registerDaemon(QString* error)
{
    // Already enabled: success, and *error is left untouched.
    if (status() == Status::enabled) {
        return true;
    }
    if (!bundlesDaemon() || !systemdAvailable()) {
        if (error) {
            *error = u"systemd or the packaged unit is not available"_s;
        }
        return false;
    }
    if (m_awaitingAuthorization) {
        if (error) {
            *error = u"authorization pending"_s;
        }
        return false;
    }
    auto enable = QDBusMessage::createMethodCall(systemdService, systemdPath, managerInterface, u"EnableUnitFiles"_s);
    // EnableUnitFiles takes the file list, runtime (false: a persistent enable) and force (true:
    // replace conflicting links).
    enable << QStringList { m_unitName } << false << true;
    enable.setInteractiveAuthorizationAllowed(true);
    // Set before the call goes out, so status() answers requiresApproval at once; the old refusal
    // is cleared so that it is not reported for this attempt.
    m_awaitingAuthorization = true;
    m_lastRefusal.clear();
    // The user may take minutes in the authentication dialog.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(enable, 10 * 60 * 1000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Cleared on success and on failure alike, so the next status read asks systemd again.
        m_awaitingAuthorization = false;
        if (call->isError()) {
            qCInfo(lcSystemd).noquote() << u"SystemdRegistration: enabling failed: "_s + call->error().message();
            m_lastRefusal = call->error().name() + u": "_s + call->error().message();
            return;
        }
        // Reload and StartUnit are both sent with NoBlock; their replies are not read, so whether
        // the unit started is not seen here.
        m_bus.call(
            QDBusMessage::createMethodCall(systemdService, systemdPath, managerInterface, u"Reload"_s), QDBus::NoBlock);
        auto start = QDBusMessage::createMethodCall(systemdService, systemdPath, managerInterface, u"StartUnit"_s);
        start << m_unitName << u"replace"_s;
        start.setInteractiveAuthorizationAllowed(true);
        m_bus.call(start, QDBus::NoBlock);
    });
    if (error) {
        *error = u"authorization pending"_s;
    }
    // Even when the enable goes through, this call returns false with "authorization pending"; the
    // caller learns the outcome later through status() or lastRefusal().
    return false;
}

void SystemdRegistration::unregisterDaemon(std::function<void()> done)
{
    // Without systemd, done runs synchronously before this method returns.
    if (!systemdAvailable()) {
        done();
        return;
    }
    auto disable = QDBusMessage::createMethodCall(systemdService, systemdPath, managerInterface, u"DisableUnitFiles"_s);
    disable << QStringList { m_unitName } << false;
    disable.setInteractiveAuthorizationAllowed(true);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(disable, 10 * 60 * 1000), this);
    // done runs whatever the reply, error or success; m_awaitingAuthorization is not touched by a
    // disable.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        done();
    });
}

} // namespace kestravin
