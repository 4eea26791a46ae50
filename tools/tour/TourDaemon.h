#pragma once

#include "DemoServices.h"

#include <QDBusConnection>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include <memory>

namespace kestravin::tour {

// The helper as the world has it: installed and answering. A stand-in for
// the daemon answers every call of its interface on a peer-to-peer
// connection inside the tour's process (no bus, no root, no hosts file), and
// an installer of its own asks it, for the pages that show the helper's state.
class InstalledHelper {
public:
    InstalledHelper();
    InstalledHelper(const InstalledHelper&) = delete;
    InstalledHelper& operator=(const InstalledHelper&) = delete;

    // Once constructed, the installer has heard the stand-in answer with
    // the daemon's version.
    HelperInstaller& installer() { return *m_installer; }

private:
    class StandIn final : public QDBusVirtualObject {
    public:
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    };

    QDBusConnection connectClient(const QString& name);

    QTemporaryDir m_dir;
    QDBusServer m_server;
    StandIn m_standIn;
    QList<QDBusConnection> m_served;
    NoRegistration m_registration;
    NoRunner m_runner;
    std::unique_ptr<HelperConnection> m_connection;
    std::unique_ptr<HelperInstaller> m_installer;
};

// The one installed helper the shots share.
InstalledHelper& installedHelper();

} // namespace kestravin::tour
