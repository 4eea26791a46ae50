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
    struct Options {
        // The stand-in holds a block in force (a focus runs).
        bool blocking = false;
        // The administrator step never returns: a removal asked for stays
        // running.
        bool holdsAdministratorStep = false;
    };

    InstalledHelper() : InstalledHelper(Options {}) { }
    explicit InstalledHelper(Options options);
    InstalledHelper(const InstalledHelper&) = delete;
    InstalledHelper& operator=(const InstalledHelper&) = delete;

    // Once constructed, the installer has heard the stand-in answer with
    // the daemon's version.
    HelperInstaller& installer() { return *m_installer; }
    // The blocking service on this helper, once it has heard whether a block
    // is in force.
    BlockingService& blocking();

private:
    class StandIn final : public QDBusVirtualObject {
    public:
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
        bool blocking = false;
    };
    // An administrator step that is still running.
    class HeldRunner final : public PrivilegedRunner {
    public:
        void runScript(const QString&, const QStringList&, Completion completion) override
        {
            m_held << std::move(completion);
        }
        bool hasSetupProgram() const override { return false; }
        void runSetupProgram(const QString&, Completion completion) override { m_held << std::move(completion); }

    private:
        QList<Completion> m_held;
    };

    QDBusConnection connectClient(const QString& name);

    QTemporaryDir m_dir;
    QDBusServer m_server;
    StandIn m_standIn;
    QList<QDBusConnection> m_served;
    NoRegistration m_registration;
    NoRunner m_runner;
    HeldRunner m_heldRunner;
    std::unique_ptr<HelperConnection> m_connection;
    std::unique_ptr<HelperInstaller> m_installer;
    std::unique_ptr<BlockingService> m_blocking;
};

// The one installed helper the shots share.
InstalledHelper& installedHelper();
// The helper during the focus started by hand: its block in force.
InstalledHelper& helperDuringAFocus();
// The helper whose removal was asked for and runs.
InstalledHelper& helperBeingRemoved();

} // namespace kestravin::tour
