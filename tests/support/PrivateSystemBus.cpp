/*
 * Builds and runs a system-type dbus-daemon from a template file. start() fills in the socket
 * path, the packaged helper policy and per-test policy blocks, writes bus.conf into the temporary
 * folder and launches the daemon. A non-root test's own uid, each caller uid and each allowed
 * service add a <policy> block. The folder and socket permissions are widened so that other uids
 * can connect. allowService() must come before start(), since the blocks are built only there. The
 * destructor stops the daemon.
 */
#include "PrivateSystemBus.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {

namespace {

// The bus itself, its default policy and the daemon's installed policy come
// from scripts/lib/private-system-bus.conf.in, as for scripts/run; a test adds
// these policies of its own.
constexpr auto callerTemplate = R"(  <policy user="%1">
    <allow send_destination="com.kestravin.helper" send_interface="com.kestravin.Helper"/>
    <allow send_destination="com.kestravin.helper" send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
)";

// Lets the test's uid own the helper's name and send anything to it.
constexpr auto selfTemplate = R"(  <policy user="%1">
    <allow own="com.kestravin.helper"/>
    <allow send_destination="com.kestravin.helper"/>
  </policy>
)";

// %1 is the test's uid and %2 the service: only that uid may own the name, but every user may send
// to it.
constexpr auto serviceTemplate = R"(  <policy user="%1">
    <allow own="%2"/>
  </policy>
  <policy context="default">
    <allow send_destination="%2"/>
  </policy>
)";

} // namespace

PrivateSystemBus::PrivateSystemBus(QList<uint> callerUids) : m_callerUids(std::move(callerUids))
{
}

PrivateSystemBus::~PrivateSystemBus()
{
    stop();
}

QString PrivateSystemBus::packagedPolicyPath()
{
    return QStringLiteral(KESTRAVIN_PACKAGED_POLICY);
}

QString PrivateSystemBus::socketPath() const
{
    return m_dir.filePath(u"system_bus_socket"_s);
}

QString PrivateSystemBus::directory() const
{
    return m_dir.path();
}

bool PrivateSystemBus::start()
{
    if (!m_dir.isValid()) {
        m_error = u"cannot create a temporary folder"_s;
        return false;
    }
    // Clients under other uids must reach the socket.
    QFile::setPermissions(m_dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther);

    QFile templateFile(QStringLiteral(KESTRAVIN_PRIVATE_BUS_TEMPLATE));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read "_s + templateFile.fileName();
        return false;
    }
    QString config = QString::fromUtf8(templateFile.readAll());

    QString callers;
    // Tests that do not run as root start the daemon as themselves: let that
    // uid stand in for root.
    if (const uid_t self = ::geteuid(); self != 0)
        callers += QString::fromUtf8(selfTemplate).arg(self);
    // Each caller uid may call only the helper's own interface and introspection, not other
    // interfaces.
    for (uint uid : m_callerUids)
        callers += QString::fromUtf8(callerTemplate).arg(uid);
    for (const QString& service : m_services)
        callers += QString::fromUtf8(serviceTemplate).arg(QString::number(::geteuid()), service.toHtmlEscaped());
    // callers is inserted unescaped, since it is built only from numbers and escaped names. For
    // example, callerUids { 65534 } under uid 1000 yields a self block for 1000, then a caller
    // block for 65534.
    config.replace(u"@SOCKET_PATH@"_s, socketPath().toHtmlEscaped())
        .replace(u"@HELPER_POLICY@"_s, packagedPolicyPath().toHtmlEscaped())
        .replace(u"@EXTRA_POLICIES@"_s, callers);
    const QString configPath = m_dir.filePath(u"bus.conf"_s);
    QFile file(configPath);
    // A write that returns -1 also counts as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = u"cannot write "_s + configPath;
        return false;
    }
    file.close();

    if (!m_daemon.start(configPath)) {
        m_error = m_daemon.errorString();
        return false;
    }
    // The address is kept only after a successful start, so it stays empty when the bus did not
    // come up.
    m_address = m_daemon.address();
    // The daemon creates the socket itself; read and write for others are added afterwards so that
    // a client under another uid can connect.
    QFile::setPermissions(socketPath(), QFile::permissions(socketPath()) | QFile::WriteOther | QFile::ReadOther);
    return true;
}

void PrivateSystemBus::stop()
{
    m_daemon.stop();
}

} // namespace kestravin::test
