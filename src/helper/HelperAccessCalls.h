#pragma once

#include "HelperReply.h"

#include <QByteArray>
#include <QString>

namespace kestravin {

class HelperService;

// The calls that open or steer access inside a running focus: the browser's
// control of the schedule, a timed access to one platform and the per-site
// grants. Each checks what the caller sends against the service's state
// (under the service's lock) before anything is stored.
class HelperAccessCalls {
public:
    explicit HelperAccessCalls(HelperService& service) : m_service(service) { }

    HelperReply updateBrowserControl(const QByteArray& data, const QByteArray& expectedConfiguration);
    // `expiresAt` in seconds since 1970.
    HelperReply grantScheduledAccess(
        const QString& platform, double expiresAt, const QByteArray& expectedConfiguration);
    HelperReply setSiteAccess(const QByteArray& data, const QByteArray& expectedConfiguration);

private:
    HelperService& m_service;
};

} // namespace kestravin
