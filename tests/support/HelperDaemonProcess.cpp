/*
 * Runs the helper daemon as a child process on a given bus and treats it as up once the name
 * com.kestravin.helper has an owner there. The constructor fixes the bus address, the hosts and
 * config paths, and an environment that points the daemon's system bus at that address. Program,
 * environment and extra arguments may be changed before start(). Standard output and error go into
 * one buffer that outputLines() and waitForOutputLine() read from. The destructor stops the
 * process through kill().
 */
#include "HelperDaemonProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace kestravin::test {

bool busNameHasOwner(const QString& address, const QString& name)
{
    // A fresh unique name per probe means each call opens its own connection instead of picking up
    // one already cached under that name.
    const QString connectionName = u"probe-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool owned = false;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
        // An unreachable address or a missing bus interface leaves the answer false instead of
        // failing.
        if (connection.isConnected() && connection.interface())
            owned = connection.interface()->isServiceRegistered(name).value();
    }
    // Runs after the inner block, so the local connection object is already destroyed when the
    // named connection is dropped; without this, every probe would leave a connection open.
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

HelperDaemonProcess::HelperDaemonProcess(QString busAddress, QString hostsPath, QString configPath)
    : m_busAddress(std::move(busAddress)),
      m_hostsPath(std::move(hostsPath)),
      m_configPath(std::move(configPath)),
      m_program(defaultProgram()),
      m_environment(QProcessEnvironment::systemEnvironment())
{
    // The daemon's system-bus connection follows this variable, so it joins the private bus and
    // not the host's.
    m_environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_busAddress);
    // Merged so that the daemon's error output also appears in outputLines() and in the messages
    // start() builds.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

HelperDaemonProcess::~HelperDaemonProcess()
{
    kill();
}

QString HelperDaemonProcess::defaultProgram()
{
    return QStringLiteral(KESTRAVIN_HELPER_BINARY);
}

void HelperDaemonProcess::setEnvironmentVariable(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
}

bool HelperDaemonProcess::start(int timeoutMs)
{
    // Cleared so that a second start() does not mix in the lines of the earlier run.
    m_output.clear();
    m_process.setProcessEnvironment(m_environment);
    m_process.start(
        m_program, QStringList { u"--hosts-file"_s, m_hostsPath, u"--config-file"_s, m_configPath } + m_extraArguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = u"cannot start "_s + m_program + u": "_s + m_process.errorString();
        return false;
    }
    // This deadline begins only after the process has started, so with the default 20000 ms the
    // wait can last up to 20 s to start plus 20 s for the name.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (busNameHasOwner(m_busAddress, u"com.kestravin.helper"_s))
            return true;
        // A daemon that exits early is reported at once, with its output, instead of waiting out
        // the deadline.
        if (m_process.state() != QProcess::Running) {
            m_error = u"the daemon ended: "_s + outputLines().join(u'\n');
            return false;
        }
        // Serves as a pause of up to 50 ms between probes and returns earlier when output arrives;
        // the data stays unread until outputLines().
        m_process.waitForReadyRead(50);
    }
    m_error = u"the daemon did not take its name: "_s + outputLines().join(u'\n');
    return false;
}

void HelperDaemonProcess::kill()
{
    // Returns at once when nothing runs, so the destructor is harmless after the daemon has
    // already ended.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Sends SIGTERM and waits up to 10 s; only then SIGKILL, with 5 s more.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HelperDaemonProcess::waitForExit(int timeoutMs)
{
    // An ended process counts as exited here, because waitForFinished returns false when no
    // process is running.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(timeoutMs);
}

bool HelperDaemonProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

int HelperDaemonProcess::exitCode() const
{
    return m_process.exitCode();
}

QProcess::ExitStatus HelperDaemonProcess::exitStatus() const
{
    return m_process.exitStatus();
}

QStringList HelperDaemonProcess::outputLines()
{
    // Appends only what arrived since the last call, but the buffer keeps everything since
    // start(), so each call returns all lines. For example, "a\n\nb" gives ["a", "b"], and an
    // unfinished last line already counts as a line.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
}

bool HelperDaemonProcess::waitForOutputLine(const QString& line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Because this is a do-while loop, a timeout of 0 still checks the output once.
    do {
        if (outputLines().contains(line))
            return true;
        // After the process ends, one more read catches anything it wrote just before exiting.
        if (m_process.state() == QProcess::NotRunning)
            return outputLines().contains(line);
        m_process.waitForReadyRead(50);
    } while (!deadline.hasExpired());
    return outputLines().contains(line);
}

} // namespace kestravin::test
