/*
 * Runs the system's DNS cache flush commands one at a time as child processes, each under a
 * single-shot timer that kills it at its limit. `request` starts a round at the first command or,
 * while one runs, only sets `m_again`. The end of each process, whether it finished or failed to
 * start, goes through `ended`, which drops the process and lets `startNext` take the next command
 * or begin one more round. The destructor runs what is left synchronously through `runToEnd`.
 */
#include "DnsCacheFlush.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kestravin {

QList<DnsCacheFlush::Command> DnsCacheFlush::installedCommands()
{
    // Searched only when the lookup on PATH finds nothing.
    const QStringList searchPath { u"/usr/bin"_s, u"/usr/sbin"_s, u"/bin"_s, u"/sbin"_s };
    const QList<Command> wanted { { u"resolvectl"_s, { u"flush-caches"_s } },
        { u"nscd"_s, { u"--invalidate=hosts"_s } } };
    QList<Command> found;
    for (const Command& command : wanted) {
        QString program = QStandardPaths::findExecutable(command.program);
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(command.program, searchPath);
        // A command found by neither search is left out, so the list may be empty, and then
        // `request` does nothing.
        if (!program.isEmpty())
            found.append({ program, command.arguments });
    }
    return found;
}

DnsCacheFlush::DnsCacheFlush(QList<Command> commands, std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent), m_commands(std::move(commands)), m_longestRun(limit)
{
    // One interval per started command: `startNext` restarts it and `ended` stops it.
    m_limit.setSingleShot(true);
    m_limit.setInterval(m_longestRun);
    // Only the process is killed here; its finished signal then runs `ended`, so the queue moves
    // on as after a normal end.
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (m_process)
            m_process->kill();
    });
}

DnsCacheFlush::~DnsCacheFlush()
{
    // A daemon that ends (after an uninstall, or with its executable
    // replaced) first finishes what was asked of the flush: the running
    // command within its time, the commands after it, and a whole flush more
    // when a write came after this one began. Each is stopped at its limit.
    if (!m_process)
        return;
    // Disconnected first because waiting below emits finished synchronously, and `ended` would
    // then start a new asynchronous process in the middle of destruction.
    m_process->disconnect(this);
    // The running command keeps only what is left of its own limit; at zero or below, for an
    // expired or stopped timer, it is killed at once.
    const int remaining = m_limit.remainingTime();
    if (remaining <= 0 || !m_process->waitForFinished(remaining)) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    // The commands after the running one (`m_next`), each with the full limit again.
    for (qsizetype i = m_next + 1; i < m_commands.size(); ++i)
        runToEnd(m_commands.at(i), m_longestRun);
    // A request that came during the running flush gets a whole round of its own.
    if (m_again) {
        for (const Command& command : std::as_const(m_commands))
            runToEnd(command, m_longestRun);
    }
}

void DnsCacheFlush::runToEnd(const Command& command, std::chrono::milliseconds limit)
{
    QProcess process;
    // Errors go to the daemon's own error output; standard output is thrown away.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer elapsed;
    elapsed.start();
    process.start(command.program, command.arguments);
    // Start and run share one budget: with 3000 ms and a start that takes 200 ms, the wait for the
    // end gets 2800 ms.
    const qint64 total = limit.count();
    // A command that does not start is skipped without a kill.
    if (!process.waitForStarted(static_cast<int>(total)))
        return;
    const qint64 left = total - elapsed.elapsed();
    if (left <= 0 || !process.waitForFinished(static_cast<int>(left))) {
        process.kill();
        process.waitForFinished(1000);
    }
}

void DnsCacheFlush::request()
{
    // Without installed commands nothing runs and `m_again` stays false.
    if (m_commands.isEmpty())
        return;
    // A flush is running: only mark it, so any number of requests during one flush add a single
    // extra round.
    if (m_process) {
        m_again = true;
        return;
    }
    m_next = 0;
    startNext();
}

void DnsCacheFlush::startNext()
{
    // Past the last command: start over at the first when a request came meanwhile; otherwise
    // `m_process` stays null and `isRunning` reads false.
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
    // Only a failed start is taken as the end, because no finished signal follows it; after a
    // crash the finished signal runs `ended`.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended();
    });
    // The timer starts before the process, so the limit also covers the start.
    m_limit.start();
    m_process->start(command.program, command.arguments);
}

void DnsCacheFlush::ended()
{
    // Stopped so that with no next command the timer stays inactive; `startNext` restarts it for
    // each new process.
    m_limit.stop();
    if (m_process) {
        // Disconnected before `deleteLater` because the process lives on until the event loop
        // deletes it; a later signal from it would call `ended` again and skip a command.
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    ++m_next;
    startNext();
}

} // namespace kestravin
