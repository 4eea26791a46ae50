#include "DnsCacheFlush.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kestravin {

QList<DnsCacheFlush::Command> DnsCacheFlush::installedCommands()
{
    const QStringList searchPath { u"/usr/bin"_s, u"/usr/sbin"_s, u"/bin"_s, u"/sbin"_s };
    const QList<Command> wanted { { u"resolvectl"_s, { u"flush-caches"_s } },
        { u"nscd"_s, { u"--invalidate=hosts"_s } } };
    QList<Command> found;
    for (const Command& command : wanted) {
        QString program = QStandardPaths::findExecutable(command.program);
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(command.program, searchPath);
        if (!program.isEmpty())
            found.append({ program, command.arguments });
    }
    return found;
}

DnsCacheFlush::DnsCacheFlush(QList<Command> commands, QObject* parent)
    : QObject(parent), m_commands(std::move(commands))
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(longestRun);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (m_process)
            m_process->kill();
    });
}

DnsCacheFlush::~DnsCacheFlush()
{
    // A daemon that ends (after an uninstall) lets the running command finish
    // within its time, as it would have had.
    if (m_process) {
        m_process->disconnect(this);
        const int remaining = m_limit.remainingTime();
        if (remaining <= 0 || !m_process->waitForFinished(remaining)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

void DnsCacheFlush::request()
{
    if (m_commands.isEmpty())
        return;
    if (m_process) {
        m_again = true;
        return;
    }
    m_next = 0;
    startNext();
}

void DnsCacheFlush::startNext()
{
    if (m_next >= m_commands.size()) {
        if (m_again) {
            m_again = false;
            m_next = 0;
        } else {
            return;
        }
    }
    const Command& command = m_commands.at(m_next);
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &DnsCacheFlush::ended);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended();
    });
    m_limit.start();
    m_process->start(command.program, command.arguments);
}

void DnsCacheFlush::ended()
{
    m_limit.stop();
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    ++m_next;
    startNext();
}

} // namespace kestravin
