/*
 * Implements the daemon client on top of a caller-supplied bus factory, which opens a private
 * connection under a unique name that getConnection() caches until it is dropped. Every call goes
 * through send(), which issues an asynchronous D-Bus call with no bus-side time-out and reports
 * D-Bus AccessDenied refusals, and admissions of blocking-changing calls, as signals.
 * guardedCall() races a Scheduler timer against the reply so the completion runs once, and drops
 * the connection when the timer wins. gatedCall() first asks for the daemon's version and sends
 * the real message only on an exact match, delivering its completion through the event loop. A
 * second, separate connection watches the daemon's bus name and its blockingChanged signal.
 */
#include "app/services/daemon/HelperConnection.h"

#include "app/models/DaemonSetup.h"
#include "app/platform/SharedInstance.h"
#include "contract/HelperConstants.h"

#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QTimeZone>

#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcConnection, "com.kestravin.app.HelperConnection")

// Our own timers decide when a call is given up; the bus must not give up first.
constexpr int noBusTimeout = INT_MAX;

const QString noAnswerMessage = u"O ajudante de bloqueio não respondeu."_s;
const QString cannotConnectMessage = u"Cannot connect to helper"_s;
const QString outdatedHelperMessage = u"Atualize o helper do Kestravin."_s;
const QString scheduleCheckFailedMessage = u"Não foi possível validar a agenda."_s;

// Only D-Bus AccessDenied counts as a refusal; any other error (no reply, unknown method, lost
// bus) is treated as the daemon not answering.
bool isRefusal(const QDBusError& error)
{
    return error.type() == QDBusError::AccessDenied;
}

// The daemon's questions that anyone may ask; the other calls change blocking.
bool isQuery(const QString& method)
{
    // Replies to these methods do not emit callerAdmitted(), because a successful query says
    // nothing about whether the caller may change blocking.
    return method == u"getHelperVersion"_s || method == u"isBlockingActive"_s || method == u"getBlockedSites"_s
        || method == u"manualBlockEnd"_s;
}

// Reads the (b success, s message) reply of the daemon.
std::optional<std::pair<bool, QString>> resultOf(const QDBusMessage& reply)
{
    // A reply without a leading boolean yields nullopt, and callers turn that into failure. A
    // missing or non-string second argument just leaves the message empty, so a bare (true) reply
    // still succeeds.
    const QVariantList args = reply.arguments();
    if (args.isEmpty() || args.at(0).metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    QString message;
    if (args.size() > 1 && args.at(1).metaType().id() == QMetaType::QString) {
        message = args.at(1).toString();
    }
    return std::make_pair(args.at(0).toBool(), message);
}

void printProxyError(const QDBusError& error)
{
    qCInfo(lcConnection).noquote() << u"HelperConnection: Remote object proxy error: "_s + error.name() + u": "_s
            + error.message();
}

} // namespace

// Defined from shared text so that every refusal, guarded or gated, completes with the same
// wording.
const QString HelperConnection::callerRefusedMessage = daemonRefusesCallerText;

HelperConnection::HelperConnection(BusFactory busFactory, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_busFactory(std::move(busFactory)), m_scheduler(scheduler)
{
}

HelperConnection::~HelperConnection()
{
    // The watch connection has its own name and is torn down separately from the call connection,
    // which dropConnection() releases.
    dropConnection();
    if (m_daemonWatcher) {
        delete m_daemonWatcher;
        QDBusConnection::disconnectFromBus(m_watchConnectionName);
    }
}

HelperConnection& HelperConnection::shared()
{
    return SharedInstance<HelperConnection>::get();
}

HelperConnection::BusFactory HelperConnection::systemBusFactory()
{
    return [](const QString& name) { return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name); };
}

std::optional<QDBusConnection> HelperConnection::getConnection()
{
    // A cached connection whose bus has disconnected is dropped first, so the branch below opens a
    // replacement in the same call; invalidateConnection() also emits connectionDropped().
    if (m_connection && !m_connection->isConnected()) {
        // The bus went away (the system bus restarted, or the daemon's bus in a
        // test); the next call gets a fresh connection. The diagnostic keeps
        // the wording that log readers already search for.
        invalidateConnection();
        qCInfo(lcConnection).noquote() << u"HelperConnection: XPC connection invalidated"_s;
    }
    if (!m_connection) {
        ++m_connectionsOpened;
        // The counter makes each name unique, so a new connection never reuses the name of one
        // just released. With this at 0x7ff0 and a third opening, the name is
        // "kestravin-helper-client-7ff0-3".
        const QString name = u"kestravin-helper-client-%1-%2"_s.arg(quintptr(this), 0, 16).arg(m_connectionsOpened);
        QDBusConnection connection = m_busFactory(name);
        // A failed attempt is still registered under its name, so it is released right away, and
        // the next call tries again with a new counter value.
        if (!connection.isConnected()) {
            QDBusConnection::disconnectFromBus(name);
            return std::nullopt;
        }
        m_connection = connection;
        m_connectionName = name;
    }
    return m_connection;
}

bool HelperConnection::dropConnection()
{
    // Returning whether anything was dropped lets invalidateConnection() emit connectionDropped()
    // only when a connection existed.
    if (!m_connection) {
        return false;
    }
    m_connection.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
    return true;
}

void HelperConnection::invalidateConnection()
{
    if (dropConnection()) {
        Q_EMIT connectionDropped();
    }
}

bool HelperConnection::followDaemon()
{
    // While the watcher's bus stays connected this returns at once, which is why repeated calls
    // are cheap.
    if (m_daemonWatcher) {
        if (m_daemonWatcher->connection().isConnected()) {
            return true;
        }
        // The bus itself went away; a new one may be up by now.
        delete m_daemonWatcher;
        m_daemonWatcher = nullptr;
        QDBusConnection::disconnectFromBus(m_watchConnectionName);
    }
    // Unlike call connections the watch name carries no counter: the old connection under this
    // name was released just above, before it is opened again.
    m_watchConnectionName = u"kestravin-helper-watch-%1"_s.arg(quintptr(this), 0, 16);
    QDBusConnection connection = m_busFactory(m_watchConnectionName);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(m_watchConnectionName);
        return false;
    }
    // The watcher is parented to this object, but the destructor deletes it explicitly so that its
    // connection can be released afterwards.
    m_daemonWatcher = new QDBusServiceWatcher(HelperConstants::machServiceName, connection,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_daemonWatcher, &QDBusServiceWatcher::serviceRegistered, this, &HelperConnection::daemonAppeared);
    connect(m_daemonWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &HelperConnection::daemonVanished);
    // Only the daemon that owns its name is heard, never a stranger on the bus.
    connection.connect(HelperConstants::machServiceName, HelperConstants::helperObjectPath,
        HelperConstants::helperInterfaceName, u"blockingChanged"_s, this, SLOT(receiveBlockingChanged(bool)));
    return true;
}

void HelperConnection::receiveBlockingChanged(bool active)
{
    Q_EMIT daemonBlockingChanged(active);
}

QDBusMessage HelperConnection::methodCall(const QString& method) const
{
    return QDBusMessage::createMethodCall(HelperConstants::machServiceName, HelperConstants::helperObjectPath,
        HelperConstants::helperInterfaceName, method);
}

void HelperConnection::send(QDBusConnection& connection, const QDBusMessage& message,
    std::function<void(const QDBusMessage&)> onReply, std::function<void(const QDBusError&)> onError)
{
    // The watcher is parented to this object, so pending calls are cleaned up with it. The bus
    // time-out is effectively disabled; guardedCall and gatedCall decide expiry with their own
    // timers.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message, noBusTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, query = isQuery(message.member()), onReply = std::move(onReply), onError = std::move(onError)](
            QDBusPendingCallWatcher* call) {
            // deleteLater() rather than delete, because the watcher is still emitting finished()
            // while this lambda runs.
            call->deleteLater();
            if (call->isError()) {
                // The callerRefused() signal fires before onError, so listeners see the refusal
                // before the caller's completion reacts to it.
                if (isRefusal(call->error())) {
                    Q_EMIT callerRefused(call->error().message());
                }
                onError(call->error());
            } else {
                // `query` was worked out from the method name when the call was sent, not when the
                // reply arrived.
                if (!query) {
                    Q_EMIT callerAdmitted();
                }
                onReply(call->reply());
            }
        });
}

void HelperConnection::guardedCall(const QDBusMessage& message, std::chrono::milliseconds timeout,
    Completion completion, std::function<void(const QDBusMessage&, const Completion&)> handleReply)
{
    // Whatever comes first (reply, error, time-out) completes the call; the
    // rest find it done.
    auto done = std::make_shared<bool>(false);
    // Shared flag: the reply, the error and the timer each hold a copy of finish, and only the
    // first of them to call it reaches `completion`.
    Completion finish = [done, completion = std::move(completion)](bool success, QString text) {
        if (*done) {
            return;
        }
        *done = true;
        completion(success, std::move(text));
    };
    // The timer is armed before connecting, so it runs even when getConnection() fails; by then
    // `done` is already set and it returns without effect.
    m_scheduler.runLater(timeout, this, [this, done, finish] {
        if (*done) {
            return;
        }
        // A daemon that hangs is reached through a fresh connection next
        // time, also by calls that the completion itself makes.
        invalidateConnection();
        finish(false, noAnswerMessage);
    });
    // If no connection can be opened the call completes at once, synchronously, inside
    // guardedCall().
    auto connection = getConnection();
    if (!connection) {
        finish(false, cannotConnectMessage);
        return;
    }
    send(
        *connection, message,
        [done, finish, handleReply = std::move(handleReply)](const QDBusMessage& reply) {
            // A reply that arrives after the time-out is not parsed at all, so handleReply never
            // runs for a call that has already completed.
            if (!*done) {
                handleReply(reply, finish);
            }
        },
        [finish](const QDBusError& error) {
            finish(false, isRefusal(error) ? callerRefusedMessage : noAnswerMessage + u" "_s + error.message());
        });
}

void HelperConnection::checkHelperStatus(Completion completion)
{
    guardedCall(methodCall(u"getHelperVersion"_s), statusTimeout, std::move(completion),
        [](const QDBusMessage& reply, const Completion& finish) {
            // A missing or non-string argument becomes an empty version, which never equals ours,
            // so it is reported as a mismatch with an empty installed version.
            const QString version = reply.arguments().value(0).toString();
            if (version == HelperConstants::helperVersion) {
                finish(true, {});
            } else {
                finish(false,
                    u"Helper version mismatch: installed="_s + version + u", expected="_s
                        + HelperConstants::helperVersion);
            }
        });
}

namespace {
// Shared reply parser for the guarded calls that answer with (b success, s message); a malformed
// reply counts as a failed answer.
void finishWithResult(const QDBusMessage& reply, const HelperConnection::Completion& finish)
{
    const auto result = resultOf(reply);
    if (!result) {
        finish(false, noAnswerMessage + u" Invalid reply."_s);
        return;
    }
    finish(result->first, result->second);
}
} // namespace

void HelperConnection::activateBlocking(const QStringList& sites, Completion completion)
{
    QDBusMessage message = methodCall(u"activateBlocking"_s);
    message << sites;
    guardedCall(message, activationTimeout, std::move(completion), finishWithResult);
}

void HelperConnection::activateBlockingUntil(const QStringList& sites, const QDateTime& endsAt, Completion completion)
{
    QDBusMessage message = methodCall(u"activateBlockingUntil"_s);
    // The end is sent as fractional seconds since the epoch: an end 90 500 ms after the epoch goes
    // out as 90.5.
    message << sites << double(endsAt.toMSecsSinceEpoch()) / 1000.0;
    guardedCall(message, activationTimeout, std::move(completion), finishWithResult);
}

void HelperConnection::queryBlockingActive(std::function<void(bool answered, bool active, QString message)> completion)
{
    // The reply handler fills this flag and the completion reads it; `active` is reported only
    // when the daemon answered, so a failure or time-out always gives (false, false, text).
    auto active = std::make_shared<bool>(false);
    guardedCall(
        methodCall(u"isBlockingActive"_s), activationTimeout,
        [active, completion = std::move(completion)](
            bool answered, QString text) { completion(answered, answered && *active, std::move(text)); },
        [active](const QDBusMessage& reply, const Completion& finish) {
            // Only a real boolean is accepted; any other type counts as not answered rather than
            // as inactive.
            const QVariant value = reply.arguments().value(0);
            if (value.metaType().id() != QMetaType::Bool) {
                finish(false, noAnswerMessage + u" Invalid reply."_s);
                return;
            }
            *active = value.toBool();
            finish(true, {});
        });
}

void HelperConnection::deactivateBlocking(Completion completion)
{
    // Unguarded: without a connection it completes at once, but on a D-Bus error it only logs, and
    // the completion is never called.
    auto connection = getConnection();
    if (!connection) {
        completion(false, cannotConnectMessage);
        return;
    }
    send(
        *connection, methodCall(u"deactivateBlocking"_s),
        [completion](const QDBusMessage& reply) {
            const auto result = resultOf(reply);
            // A malformed reply gives (false, empty message).
            completion(result && result->first, result ? result->second : QString());
        },
        printProxyError);
}

void HelperConnection::isBlockingActive(std::function<void(bool active)> completion)
{
    auto connection = getConnection();
    if (!connection) {
        completion(false);
        return;
    }
    send(
        *connection, methodCall(u"isBlockingActive"_s),
        [completion](const QDBusMessage& reply) { completion(reply.arguments().value(0).toBool()); }, printProxyError);
}

void HelperConnection::updateSchedule(const HelperScheduleConfig& config, Completion completion)
{
    auto connection = getConnection();
    if (!connection) {
        completion(false, cannotConnectMessage);
        return;
    }
    // The encoded schedule and the site list travel as two separate arguments; an empty encoding
    // stops the call before anything is sent.
    const QByteArray data = config.toJsonBytes();
    if (data.isEmpty()) {
        completion(false, u"Failed to encode schedule configuration"_s);
        return;
    }
    QDBusMessage message = methodCall(u"updateSchedule"_s);
    message << data << config.blockedSites;
    send(
        *connection, message,
        [completion](const QDBusMessage& reply) {
            const auto result = resultOf(reply);
            completion(result && result->first, result ? result->second : QString());
        },
        printProxyError);
}

void HelperConnection::getHelperVersion(std::function<void(std::optional<QString>)> completion)
{
    auto connection = getConnection();
    if (!connection) {
        completion(std::nullopt);
        return;
    }
    send(
        *connection, methodCall(u"getHelperVersion"_s),
        [completion](const QDBusMessage& reply) {
            const QVariant value = reply.arguments().value(0);
            // Any non-string answer becomes nullopt, the same as having no connection.
            completion(value.metaType().id() == QMetaType::QString ? std::optional(value.toString()) : std::nullopt);
        },
        printProxyError);
}

void HelperConnection::manualBlockEnd(std::function<void(bool answered, std::optional<QDateTime> end)> completion)
{
    auto connection = getConnection();
    if (!connection) {
        completion(false, std::nullopt);
        return;
    }
    send(
        *connection, methodCall(u"manualBlockEnd"_s),
        [completion](const QDBusMessage& reply) {
            const QVariant value = reply.arguments().value(0);
            // A reply that is not a double counts as not answered, which also covers a daemon
            // without this call.
            if (value.metaType().id() != QMetaType::Double) {
                completion(false, std::nullopt);
                return;
            }
            const double seconds = value.toDouble();
            // Zero, a negative value, NaN or infinity all mean the daemon holds no manual block;
            // that is still a valid answer.
            if (!std::isfinite(seconds) || seconds <= 0) {
                completion(true, std::nullopt);
                return;
            }
            // Seconds become milliseconds in UTC: 12.25 gives 12250 ms after the epoch.
            completion(true, QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), QTimeZone::utc()));
        },
        [completion](const QDBusError& error) {
            printProxyError(error);
            completion(false, std::nullopt);
        });
}

void HelperConnection::gatedCall(
    QDBusMessage message, std::chrono::milliseconds timeout, const GatedMessages& messages, Completion completion)
{
    auto finished = std::make_shared<bool>(false);
    // Completions always come from the event loop, never from inside the call.
    auto finish = [this, finished, completion = std::move(completion)](bool success, QString text) {
        // Even a failure detected synchronously, such as having no connection, is delivered after
        // gatedCall() returns. The `finished` check runs inside the queued lambda, so the first
        // queued outcome wins.
        QMetaObject::invokeMethod(
            this,
            [finished, completion, success, text] {
                if (*finished) {
                    return;
                }
                *finished = true;
                completion(success, text);
            },
            Qt::QueuedConnection);
    };
    // On time-out this path, unlike guardedCall, does not drop the connection; it only completes
    // with the call's own time-out text.
    m_scheduler.runLater(timeout, this, [finish, text = messages.timeout] { finish(false, text); });
    auto connection = getConnection();
    if (!connection) {
        finish(false, messages.noProxy);
        return;
    }
    // First step of the gate: the version query. The real message is sent only from its reply, so
    // a daemon of another version never receives it.
    send(
        *connection, methodCall(u"getHelperVersion"_s),
        [this, finished, finish, message = std::move(message), proxyError = messages.proxyError](
            const QDBusMessage& reply) {
            if (*finished) {
                return;
            }
            // Any reply other than exactly our version, including an empty or non-string one,
            // blocks the operation with the update notice.
            if (reply.arguments().value(0).toString() != HelperConstants::helperVersion) {
                finish(false, outdatedHelperMessage);
                return;
            }
            // The connection is fetched again because it may have been dropped and replaced while
            // the version query was pending.
            auto current = getConnection();
            if (!current) {
                finish(false, proxyError);
                return;
            }
            send(
                *current, message,
                [finish](const QDBusMessage& operationReply) {
                    const auto result = resultOf(operationReply);
                    finish(result && result->first, result ? result->second : QString());
                },
                [finish, proxyError](
                    const QDBusError& error) { finish(false, isRefusal(error) ? callerRefusedMessage : proxyError); });
        },
        [finish, proxyError = messages.proxyError](
            const QDBusError& error) { finish(false, isRefusal(error) ? callerRefusedMessage : proxyError); });
}

void HelperConnection::updateBrowserControl(
    const BrowserHelperControl& control, const HelperScheduleConfig& configuration, Completion completion)
{
    const QByteArray controlData = control.toJsonBytes();
    const QByteArray configurationData = configuration.toJsonBytes();
    // Either encoding failing stops the call before anything reaches the bus, and the completion
    // runs synchronously.
    if (controlData.isEmpty() || configurationData.isEmpty()) {
        completion(false, scheduleCheckFailedMessage);
        return;
    }
    QDBusMessage message = methodCall(u"updateBrowserControl"_s);
    message << controlData << configurationData;
    gatedCall(message, browserControlTimeout,
        { u"O helper não respondeu."_s, outdatedHelperMessage, u"Helper indisponível."_s }, std::move(completion));
}

void HelperConnection::grantScheduledAccess(const QString& platform, const QDateTime& expiresAt,
    const HelperScheduleConfig& expectedConfiguration, Completion completion)
{
    const QByteArray configurationData = expectedConfiguration.toJsonBytes();
    if (configurationData.isEmpty()) {
        completion(false, scheduleCheckFailedMessage);
        return;
    }
    // An invalid expiry is sent as NaN, leaving it to the daemon to read that as "no expiry"; a
    // valid one goes out as fractional seconds.
    const double expiry = expiresAt.isValid() ? double(expiresAt.toMSecsSinceEpoch()) / 1000.0
                                              : std::numeric_limits<double>::quiet_NaN();
    QDBusMessage message = methodCall(u"grantScheduledAccess"_s);
    // The expected configuration goes with the request so that the daemon can compare it against
    // the schedule it enforces.
    message << platform << expiry << configurationData;
    gatedCall(message, accessTimeout,
        { u"O helper não respondeu. Permita o bloqueio neste computador de novo."_s,
            u"Atualize o helper para usar exceções com IA."_s, u"Não foi possível conectar ao helper."_s },
        std::move(completion));
}

void HelperConnection::setSiteAccess(
    const QList<SiteAccessGrant>& grants, const HelperScheduleConfig& expectedConfiguration, Completion completion)
{
    const QByteArray grantData = SiteAccessGrant::listToJsonBytes(grants);
    const QByteArray configurationData = expectedConfiguration.toJsonBytes();
    if (grantData.isEmpty() || configurationData.isEmpty()) {
        completion(false, scheduleCheckFailedMessage);
        return;
    }
    QDBusMessage message = methodCall(u"setSiteAccess"_s);
    message << grantData << configurationData;
    gatedCall(message, accessTimeout,
        { u"O helper não respondeu."_s, outdatedHelperMessage, u"Não foi possível conectar ao helper."_s },
        std::move(completion));
}

} // namespace kestravin
