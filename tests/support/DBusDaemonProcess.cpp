/*
 * Runs one dbus-daemon in the foreground on a given configuration and takes its bus address from
 * the first line of its standard output. The destructor calls stop(), so an instance never leaves
 * the daemon running.
 */
#include "DBusDaemonProcess.h"

using namespace Qt::StringLiterals;

namespace kestravin::test {

DBusDaemonProcess::~DBusDaemonProcess()
{
    stop();
}

bool DBusDaemonProcess::start(const QString& configPath)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // --print-address=1 writes the address to descriptor 1, standard output, which start() reads
    // line by line.
    m_process.start(u"dbus-daemon"_s,
        { u"--config-file="_s + configPath, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s });
    if (!m_process.waitForStarted(10000)) {
        m_error = u"dbus-daemon did not start: "_s + m_process.errorString();
        return false;
    }
    QByteArray out;
    // Output can arrive in pieces, so reading goes on until a whole line is in. Each wait is up to
    // 10 s, so the total can be longer.
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(10000)) {
            m_error = u"dbus-daemon printed no address: "_s + QString::fromUtf8(m_process.readAllStandardError());
            stop();
            return false;
        }
        out += m_process.readAllStandardOutput();
    }
    // Only the first line is kept, trimmed of its newline and spaces.
    m_address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    return true;
}

void DBusDaemonProcess::stop()
{
    // Returning early makes stop() harmless after a failed start or a second call.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

} // namespace kestravin::test
