/*
 * Exposes the service over D-Bus. Calls that change state pass through `changing`. Without an
 * authority, or when not called over D-Bus, the work runs directly; with a decision already known
 * it is answered at once. Otherwise the D-Bus reply is delayed and sent from the authority's
 * callback. Queries go straight to the service, and the service's `blockingChanged` is re-emitted
 * as this object's signal.
 */
#include "HelperBusObject.h"

#include "CallerAuthority.h"
#include "HelperService.h"

#include <QDBusConnection>
#include <QDBusMessage>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Copies the reply's message into the out argument and returns its success flag, the shape of the
// out arguments the adaptor sends.
bool spread(const HelperReply& reply, QString& message)
{
    message = reply.message;
    return reply.success;
}

QString refusal(const QString& reason)
{
    return u"Kestravin's daemon does not take changes from this caller: "_s + reason;
}

} // namespace

HelperBusObject::HelperBusObject(HelperService& service, CallerAuthority* authority, QObject* parent)
    : QObject(parent), m_service(service), m_authority(authority)
{
    connect(&m_service, &HelperService::blockingChanged, this, &HelperBusObject::blockingChanged);
}

bool HelperBusObject::changing(QString& message, std::function<HelperReply()> work)
{
    // Not a D-Bus call, or no authority: the work runs without a check.
    if (!m_authority || !calledFromDBus())
        return spread(work(), message);
    const QDBusMessage call = QDBusContext::message();
    // Whether the caller allows interactive authorization, passed to both the lookup and the
    // decision.
    const bool interactive = call.isInteractiveAuthorizationAllowed();
    // A known decision is applied synchronously, within this call.
    if (const std::optional<CallerAuthority::Decision> decision = m_authority->known(call.service(), interactive)) {
        if (decision->admitted)
            return spread(work(), message);
        // The error reply takes the place of the normal one, so the false return and empty message
        // are not sent.
        sendErrorReply(QDBusError::AccessDenied, refusal(decision->reason));
        return false;
    }
    // From here the adaptor's return value is discarded; the callback sends the real reply.
    setDelayedReply(true);
    m_authority->decide(call.service(), interactive,
        [bus = connection(), call, work = std::move(work)](const CallerAuthority::Decision& decision) mutable {
            if (!decision.admitted) {
                bus.send(call.createErrorReply(QDBusError::AccessDenied, refusal(decision.reason)));
                return;
            }
            const HelperReply reply = work();
            // The reply's arguments follow the method's outputs: the success flag, then the
            // message.
            bus.send(call.createReply(QVariantList { reply.success, reply.message }));
        });
    return false;
}

bool HelperBusObject::activateBlocking(const QStringList& sites, QString& message)
{
    return changing(message, [this, sites] { return m_service.activateBlocking(sites); });
}

bool HelperBusObject::activateBlockingUntil(const QStringList& sites, double endsAt, QString& message)
{
    return changing(message, [this, sites, endsAt] { return m_service.activateBlockingUntil(sites, endsAt); });
}

bool HelperBusObject::deactivateBlocking(QString& message)
{
    return changing(message, [this] { return m_service.deactivateBlocking(); });
}

bool HelperBusObject::isBlockingActive()
{
    return m_service.isBlockingActive();
}

QStringList HelperBusObject::getBlockedSites()
{
    return m_service.getBlockedSites();
}

bool HelperBusObject::updateSchedule(const QByteArray& scheduleData, const QStringList& sites, QString& message)
{
    return changing(message, [this, scheduleData, sites] { return m_service.updateSchedule(scheduleData, sites); });
}

bool HelperBusObject::setScheduleEnabled(bool enabled, QString& message)
{
    return changing(message, [this, enabled] { return m_service.setScheduleEnabled(enabled); });
}

bool HelperBusObject::updateBrowserControl(
    const QByteArray& data, const QByteArray& expectedConfiguration, QString& message)
{
    return changing(message,
        [this, data, expectedConfiguration] { return m_service.updateBrowserControl(data, expectedConfiguration); });
}

bool HelperBusObject::grantScheduledAccess(
    const QString& platform, double expiresAt, const QByteArray& expectedConfiguration, QString& message)
{
    return changing(message, [this, platform, expiresAt, expectedConfiguration] {
        return m_service.grantScheduledAccess(platform, expiresAt, expectedConfiguration);
    });
}

bool HelperBusObject::setSiteAccess(const QByteArray& data, const QByteArray& expectedConfiguration, QString& message)
{
    return changing(
        message, [this, data, expectedConfiguration] { return m_service.setSiteAccess(data, expectedConfiguration); });
}

QString HelperBusObject::getHelperVersion()
{
    return m_service.getHelperVersion();
}

double HelperBusObject::manualBlockEnd()
{
    // 0.0 stands for no manual block; otherwise its end in seconds.
    const auto& block = m_service.manualBlock();
    return block ? block->endsAt.unixSeconds() : 0.0;
}

bool HelperBusObject::uninstallHelper(QString& message)
{
    return changing(message, [this] { return m_service.uninstallHelper(); });
}

} // namespace kestravin
