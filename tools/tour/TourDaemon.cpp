#include "TourDaemon.h"

#include "contract/HelperConstants.h"

#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

// Runs the event loop until `done` holds, for at most two seconds.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace

bool InstalledHelper::StandIn::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    // The world's helper: our version, not blocking now (the hours are off
    // in the lunch break) unless it stands for the focus started by hand,
    // every change accepted.
    const QString method = message.member();
    QVariantList out;
    if (method == u"getHelperVersion"_s) {
        out << HelperConstants::helperVersion;
    } else if (method == u"isBlockingActive"_s) {
        out << blocking;
    } else if (method == u"getBlockedSites"_s) {
        out << QStringList();
    } else if (method == u"manualBlockEnd"_s) {
        out << 0.0;
    } else {
        out << true << QString();
    }
    connection.send(message.createReply(out));
    return true;
}

InstalledHelper::InstalledHelper(Options options) : m_server(u"unix:tmpdir="_s + QDir::tempPath())
{
    m_standIn.blocking = options.blocking;
    QObject::connect(&m_server, &QDBusServer::newConnection, &m_server, [this](const QDBusConnection& served) {
        m_served.append(served);
        m_served.last().registerVirtualObject(HelperConstants::helperObjectPath, &m_standIn);
    });
    // The daemon's file in place under the installer's own system folder:
    // the installer then asks the daemon.
    const QString systemRoot = m_dir.filePath(u"sys"_s);
    const QString daemon = systemRoot + HelperConstants::helperInstallPath;
    QDir().mkpath(QFileInfo(daemon).path());
    QFile file(daemon);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("#!/bin/sh\n");
    }
    m_connection = std::make_unique<HelperConnection>(
        [this](const QString& name) { return connectClient(name); }, Scheduler::system());
    PrivilegedRunner& runner = options.holdsAdministratorStep ? static_cast<PrivilegedRunner&>(m_heldRunner) : m_runner;
    m_installer = std::make_unique<HelperInstaller>(*m_connection, m_registration, runner, world::clock(),
        Scheduler::system(), HelperInstaller::Environment { systemRoot, {}, u"tour"_s, false, {} });
    m_installer->checkHelperStatus();
    waitFor([this] { return m_installer->isHelperInstalled(); });
}

QDBusConnection InstalledHelper::connectClient(const QString& name)
{
    const qsizetype before = m_served.size();
    QDBusConnection connection = QDBusConnection::connectToPeer(m_server.address(), name);
    // The stand-in serves a connection once the server has heard of it: the
    // first call waits for that.
    if (connection.isConnected()) {
        waitFor([this, before] { return m_served.size() > before; });
    }
    return connection;
}

BlockingService& InstalledHelper::blocking()
{
    if (!m_blocking) {
        m_blocking = std::make_unique<BlockingService>(*m_connection, *m_installer, world::clock(), Scheduler::system(),
            BlockingService::Paths { m_dir.filePath(u"hosts"_s), m_dir.filePath(u"data"_s) });
        m_blocking->checkCurrentStatus();
        waitFor([this] { return m_blocking->isBlocking() == m_standIn.blocking; });
    }
    return *m_blocking;
}

InstalledHelper& installedHelper()
{
    static auto* instance = new InstalledHelper;
    return *instance;
}

InstalledHelper& helperDuringAFocus()
{
    static auto* instance = new InstalledHelper({ .blocking = true });
    return *instance;
}

InstalledHelper& helperBeingRemoved()
{
    static auto* instance = new InstalledHelper({ .holdsAdministratorStep = true });
    return *instance;
}

} // namespace kestravin::tour
