/*
 * Reads a process's command line, its start tick from /proc/<pid>/stat and the system uptime, and
 * turns them into its arguments and its age. Any file that cannot be opened or any field that
 * cannot be parsed gives nothing.
 */
#include "app/platform/linux/ProcessStart.h"

#include <QFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

std::optional<BrowserWindows::Started> processStart(qint64 pid)
{
    QFile commandLine(u"/proc/%1/cmdline"_s.arg(pid));
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    QFile uptime(u"/proc/uptime"_s);
    if (pid <= 0 || !commandLine.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)
        || !uptime.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    BrowserWindows::Started started;
    // cmdline separates arguments with NUL bytes. Each argument is split again at spaces, and
    // empty pieces are dropped, including the one after the trailing NUL.
    for (const QByteArray& argument : commandLine.readAll().split('\0')) {
        for (const QByteArray& word : argument.split(' ')) {
            if (!word.isEmpty()) {
                started.arguments.append(QString::fromLocal8Bit(word));
            }
        }
    }
    // "pid (name) state ...": the name may hold spaces and parentheses, the
    // fields count from the last ")"; the start time (in clock ticks since
    // the boot) is the 22nd field.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    bool tickRead = false;
    bool uptimeRead = false;
    // Field 22 counts from 1 while the list starts at field 3 (the state), so its index is 19.
    const qint64 ticks = fields.value(22 - 3).toLongLong(&tickRead);
    const double up = uptime.readAll().split(' ').value(0).toDouble(&uptimeRead);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!tickRead || !uptimeRead || perSecond <= 0) {
        return std::nullopt;
    }
    // The age is the uptime minus the start time, both in ms. For example, an uptime of 1000.5 s
    // and a start at 50000 ticks at 100 per second give 1000500 - 500000 = 500500 ms. A negative
    // result is clamped to zero.
    const qint64 ageMs = qint64(up * 1000) - ticks * 1000 / perSecond;
    started.age = std::chrono::milliseconds(std::max<qint64>(0, ageMs));
    return started;
}

} // namespace kestravin
