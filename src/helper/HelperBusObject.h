#pragma once

#include "HelperReply.h"

#include <QByteArray>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <functional>

namespace kestravin {

class CallerAuthority;
class HelperService;

// The object exported at /com/kestravin/helper. The generated adaptor calls
// these methods; each hands the call to the service and spreads its reply over
// the D-Bus out arguments (success, message). With an authority, every call
// that changes what is blocked runs only for a caller it admits; the others
// get org.freedesktop.DBus.Error.AccessDenied. The read-only queries (block
// state, blocked hosts, which anyone can read in the hosts file, and the
// version) are open to every caller.
class HelperBusObject : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    explicit HelperBusObject(HelperService& service, CallerAuthority* authority = nullptr, QObject* parent = nullptr);

    bool activateBlocking(const QStringList& sites, QString& message);
    bool activateBlockingUntil(const QStringList& sites, double endsAt, QString& message);
    bool deactivateBlocking(QString& message);
    bool isBlockingActive();
    QStringList getBlockedSites();
    bool updateSchedule(const QByteArray& scheduleData, const QStringList& sites, QString& message);
    bool setScheduleEnabled(bool enabled, QString& message);
    bool updateBrowserControl(const QByteArray& data, const QByteArray& expectedConfiguration, QString& message);
    bool grantScheduledAccess(
        const QString& platform, double expiresAt, const QByteArray& expectedConfiguration, QString& message);
    bool setSiteAccess(const QByteArray& data, const QByteArray& expectedConfiguration, QString& message);
    QString getHelperVersion();
    // The held manual block's end in seconds since 1970; 0 without one.
    double manualBlockEnd();
    bool uninstallHelper(QString& message);

Q_SIGNALS:
    // Relayed to the bus by the adaptor.
    void blockingChanged(bool active);

private:
    // Runs `work` for an admitted caller: at once when the decision is known,
    // else the reply follows the decision.
    bool changing(QString& message, std::function<HelperReply()> work);

    HelperService& m_service;
    CallerAuthority* m_authority;
};

} // namespace kestravin
