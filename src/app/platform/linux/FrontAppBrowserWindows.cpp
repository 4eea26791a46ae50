/*
 * Adapts a front-app source and a window control to the browser-windows interface on desktops that
 * report apps but not window positions. Each app the source reports is given a process id, taken
 * from the source, remembered from an earlier description, or found by scanning /proc. The result
 * is kept in m_seen by run id, and that cache backs the window lookups, whose window ids are run
 * ids. Activation and hiding reach the control only where it offers the action for that app.
 */
#include "app/platform/linux/FrontAppBrowserWindows.h"

#include "app/platform/linux/ProcessStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The executable's file name of a process, without the " (deleted)" of one
// replaced by an update.
QString executableOf(qint64 pid)
{
    // An unreadable or missing link gives an empty target, so the name comes out empty.
    QString target = QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget();
    target.remove(u" (deleted)"_s);
    return QFileInfo(target).fileName();
}

qint64 parentOf(qint64 pid)
{
    // A process that is gone gives 0, and executableOf(0) then looks at /proc/0/exe, which does
    // not exist.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    // Searching from the end skips any ')' inside the command name. The +2 steps over ")" and the
    // space, so fields[0] is the state and fields[1] the parent pid: "42 (a) b) S 7 ..." gives 7.
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

} // namespace

FrontAppBrowserWindows::FrontAppBrowserWindows(
    FrontAppSource& source, WindowControl& control, Options options, QObject* parent)
    : BrowserWindows(parent), m_source(source), m_control(control), m_options(std::move(options))
{
    // By default the desktop file ID is taken as the executable's file name.
    if (!m_options.processOf) {
        m_options.processOf = [](const RunningApp& app) { return processNamed(app.desktopFileId); };
    }
    // Each activation is described first, which also records it in m_seen, and only then passed
    // on.
    connect(&m_source, &FrontAppSource::applicationActivated, this, [this](const RunningApp& app) {
        if (const auto front = describe(app)) {
            Q_EMIT applicationActivated(*front);
        }
    });
}

qint64 FrontAppBrowserWindows::processNamed(const QString& name)
{
    if (name.isEmpty()) {
        return 0;
    }
    const uint uid = ::getuid();
    qint64 found = 0;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Only numeric entries are processes; processes of other users and of other executables
        // are skipped.
        if (!number || QFileInfo(u"/proc/"_s + entry).ownerId() != uid || executableOf(pid) != name) {
            continue;
        }
        // A process whose parent runs the same executable, such as a browser's child process, is
        // skipped, leaving only the first process of each line.
        if (executableOf(parentOf(pid)) == name) {
            continue;
        }
        // Several first processes (two profiles): the oldest, the lowest
        // number but for a wrapped counter.
        if (found == 0 || pid < found) {
            found = pid;
        }
    }
    return found;
}

bool FrontAppBrowserWindows::isAvailable() const
{
    return m_source.isAvailable();
}

QString FrontAppBrowserWindows::unavailableReason() const
{
    return m_source.unavailableReason();
}

std::optional<FrontApp> FrontAppBrowserWindows::describe(const RunningApp& app) const
{
    FrontApp front;
    front.app = app;
    front.identity = app.desktopFileId;
    // The order of preference is: this application's own pid, the source's pid, a remembered pid,
    // and last the /proc scan.
    if (!m_options.ownDesktopId.isEmpty() && app.desktopFileId == m_options.ownDesktopId) {
        front.pid = ownPid();
    } else if (app.pid > 0) {
        front.pid = app.pid;
    } else if (const auto known = m_seen.constFind(app.id); known != m_seen.constEnd() && isRunning(known->pid)) {
        front.pid = known->pid;
    } else {
        front.pid = m_options.processOf(app);
    }
    // The chosen pid is written back, so that m_seen and the later lookups by pid see it.
    front.app.pid = front.pid;
    // The cache is bounded by emptying it wholesale at 64 entries, so windows of runs described
    // before that no longer resolve until described again.
    if (m_seen.size() >= 64) {
        m_seen.clear();
    }
    m_seen.insert(app.id, front.app);
    return front;
}

std::optional<FrontApp> FrontAppBrowserWindows::frontmost() const
{
    const auto app = m_source.frontmostApplication();
    return app ? describe(*app) : std::nullopt;
}

qint64 FrontAppBrowserWindows::ownPid() const
{
    return ::getpid();
}

bool FrontAppBrowserWindows::isRunning(qint64 pid) const
{
    // Signal 0 only checks that the process exists; EPERM means it exists but belongs to another
    // user.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool FrontAppBrowserWindows::isTerminated(const RunningApp& app) const
{
    return m_source.isTerminated(app);
}

std::optional<RunningApp> FrontAppBrowserWindows::appOf(WindowRef window) const
{
    // Only top-level references carry a run id here.
    if (window.kind != WindowRef::Kind::Toplevel) {
        return std::nullopt;
    }
    const auto known = m_seen.constFind(window.id);
    if (known == m_seen.constEnd() || m_source.isTerminated(*known)) {
        return std::nullopt;
    }
    return *known;
}

std::optional<WindowRef> FrontAppBrowserWindows::windowOf(qint64 pid, const std::optional<QRect>&) const
{
    // Matching is by pid alone, among described apps whose run has not ended; the first found in
    // hash order wins.
    for (const RunningApp& app : std::as_const(m_seen)) {
        if (app.pid == pid && !m_source.isTerminated(app)) {
            return WindowRef::toplevel(app.id);
        }
    }
    return std::nullopt;
}

std::optional<BrowserWindows::WindowInfo> FrontAppBrowserWindows::windowInfo(WindowRef window) const
{
    const auto app = appOf(window);
    if (!app) {
        return std::nullopt;
    }
    // No title: the tree tells the browser's windows apart by its own marks.
    return WindowInfo { app->pid, std::nullopt, true, QString() };
}

std::optional<WindowRef> FrontAppBrowserWindows::activeWindow() const
{
    const auto front = frontmost();
    // The active window is the front app's run id as a top-level reference.
    return front ? std::optional(WindowRef::toplevel(front->app.id)) : std::nullopt;
}

void FrontAppBrowserWindows::activateWindow(WindowRef window)
{
    if (const auto app = appOf(window)) {
        activate(*app);
    }
}

void FrontAppBrowserWindows::activate(const RunningApp& app)
{
    // An action the control does not offer for this app is skipped without notice.
    if (m_control.capabilities(app) & WindowControl::Action::Activate) {
        m_control.activate(app);
    }
}

void FrontAppBrowserWindows::hide(const RunningApp& app)
{
    if (m_control.capabilities(app) & WindowControl::Action::Hide) {
        m_control.hide(app);
    }
}

std::optional<QRect> FrontAppBrowserWindows::screen() const
{
    // The primary screen's geometry, or nothing when there is no screen.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        return primary->geometry();
    }
    return std::nullopt;
}

std::optional<BrowserWindows::Started> FrontAppBrowserWindows::startOf(qint64 pid) const
{
    return processStart(pid);
}

} // namespace kestravin
