/*
 * Implements the parts all headless test sessions share: a factory choosing the concrete session
 * for a compositor, name tables per desktop, the uid and environment handling every child process
 * goes through, the home writer, and the test client a session shows. A SessionClient launches
 * through its session's runAsSessionUser with that session's environment, then reads newline-ended
 * reports from the client's stdout into one buffer, so start(), waitFor() and readLine() consume a
 * single stream in order. All times are CLOCK_MONOTONIC nanoseconds from monotonicNs(), the clock
 * the clients stamp their reports with.
 */
#include "support/HeadlessSession.h"

#include "support/HeadlessDesktop.h"
#include "support/SwaySession.h"
#include "support/WestonSession.h"
#include "support/XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>

using namespace Qt::StringLiterals;

namespace kestravin::test {

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds scaled to nanoseconds plus the fraction: 12 s and 500 ns give 12000000500.
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

HeadlessSession::~HeadlessSession() = default;

std::unique_ptr<HeadlessSession> HeadlessSession::create(Compositor compositor)
{
    switch (compositor) {
    case Compositor::Sway:
        return std::make_unique<SwaySession>();
    case Compositor::GnomeShell:
        // Only GNOME Shell gets an extension folder; KWin is built with none.
        return std::make_unique<HeadlessDesktop>(
            HeadlessDesktop::Shell::Gnome, HeadlessDesktop::kestravinExtensionDir());
    case Compositor::KWin:
        return std::make_unique<HeadlessDesktop>(HeadlessDesktop::Shell::KWin);
    case Compositor::Weston:
        return std::make_unique<WestonSession>();
    case Compositor::X11:
        return std::make_unique<XSession>();
    }
    // Reached only for a value outside the enum, giving a null session.
    return nullptr;
}

namespace {

// Each desktop's program, the Debian package with it, and its short name.
struct CompositorNames {
    QString program;
    QString package;
    QString name;
};

CompositorNames namesOf(HeadlessSession::Compositor compositor)
{
    using Compositor = HeadlessSession::Compositor;
    switch (compositor) {
    case Compositor::Sway:
        return { u"sway"_s, u"sway"_s, u"Sway"_s };
    case Compositor::GnomeShell:
        return { u"gnome-shell"_s, u"gnome-shell"_s, u"GnomeShell"_s };
    case Compositor::KWin:
        // KWin's program and package names differ: underscore in the program, hyphen in the
        // package.
        return { u"kwin_wayland"_s, u"kwin-wayland"_s, u"KWin"_s };
    case Compositor::Weston:
        return { u"weston"_s, u"weston"_s, u"Weston"_s };
    case Compositor::X11:
        return { u"openbox"_s, u"openbox"_s, u"Openbox"_s };
    }
    // A value outside the enum yields three empty strings.
    return {};
}

} // namespace

QString HeadlessSession::programOf(Compositor compositor)
{
    return namesOf(compositor).program;
}

QString HeadlessSession::packageOf(Compositor compositor)
{
    return namesOf(compositor).package;
}

QString HeadlessSession::nameOf(Compositor compositor)
{
    return namesOf(compositor).name;
}

void HeadlessSession::addSessionPlaces(
    QProcessEnvironment& env, const QString& sessionType, const QString& desktop) const
{
    env.insert(u"XDG_SESSION_TYPE"_s, sessionType);
    env.insert(u"XDG_CURRENT_DESKTOP"_s, desktop);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir());
    env.insert(u"HOME"_s, home());
    // Every XDG folder sits below home(), so the session's programs keep config, data, state and
    // cache in the scratch home.
    env.insert(u"XDG_CONFIG_HOME"_s, home() + u"/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home() + u"/.local/share"_s);
    env.insert(u"XDG_STATE_HOME"_s, home() + u"/.local/state"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home() + u"/.cache"_s);
}

void HeadlessSession::runAsSessionUser(QProcess& process, const QProcessEnvironment& environment) const
{
    process.setProcessEnvironment(environment);
    // With the test's own uid the program runs directly, and PR_SET_PDEATHSIG, set in the child,
    // has the kernel send it SIGKILL when its parent ends.
    if (uid() == ::geteuid()) {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        return;
    }
    const QString id = QString::number(uid());
    // Otherwise setpriv wraps the program: it sets real and effective uid and gid to the session's
    // number, drops supplementary groups and sets the same death signal, then runs the original
    // program and arguments after "--". These are read here, before setProgram and setArguments
    // replace them.
    QStringList arguments { u"--reuid="_s + id, u"--regid="_s + id, u"--clear-groups"_s, u"--pdeathsig"_s, u"SIGKILL"_s,
        u"--"_s, process.program() };
    arguments += process.arguments();
    process.setProgram(u"setpriv"_s);
    process.setArguments(arguments);
}

void HeadlessSession::startAsSessionUser(QProcess& process, const QString& program, const QStringList& arguments,
    std::optional<QProcessEnvironment> environment) const
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(home());
    // environment() is virtual, so the default is the concrete session's.
    runAsSessionUser(process, environment ? *environment : this->environment());
    process.start();
}

bool HeadlessSession::giveToSession(const QString& path) const
{
    // Ownership changes only when the test runs as root under another uid; otherwise the files
    // already belong to the session and this reports success.
    if (::geteuid() != 0 || uid() == ::geteuid()) {
        return true;
    }
    bool ok = ::chown(QFile::encodeName(path).constData(), uid(), uid()) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // lchown changes links themselves; the call comes before `&& ok`, so every entry is still
        // tried after a failure, which is remembered.
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid(), uid()) == 0 && ok;
    }
    return ok;
}

bool HeadlessSession::writeHome(const QString& home, const Home& content, QString* error)
{
    const auto write = [](const QString& path, const QByteArray& bytes) {
        // Parent folders first; success means every byte was written.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    for (const auto& [id, body] : content.desktopEntries) {
        // The body follows the header and Type=Application, so a body "Name=Foo" gives a
        // three-line entry. The first failing write stops and names it.
        const QByteArray entry = "[Desktop Entry]\nType=Application\n" + body.toUtf8() + '\n';
        if (!write(home + u"/.local/share/applications/"_s + id + u".desktop"_s, entry)) {
            *error = u"cannot write the entry "_s + id;
            return false;
        }
    }
    for (const auto& [path, bytes] : content.files) {
        if (!write(home + u'/' + path, bytes)) {
            *error = u"cannot write "_s + path;
            return false;
        }
    }
    return true;
}

SessionClient::~SessionClient()
{
    kill();
}

bool SessionClient::start(
    const HeadlessSession& session, Kind kind, const QString& appId, const QString& title, QString* error)
{
    // Stamped before the process starts, so startedAt() covers the launch.
    m_startedAt = monotonicNs();
    m_session = &session;
    m_kind = kind;
    m_appId = appId;
    m_title = title;
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = session.environment();
    // The clients' own leaks are not the test's subject.
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    if (kind == Kind::X11) {
        // The X client loses WAYLAND_DISPLAY and connects through DISPLAY; the Wayland client
        // loses DISPLAY. The X client gets the app id twice in --class.
        env.remove(u"WAYLAND_DISPLAY"_s);
        m_process->setProgram(QStringLiteral(KESTRAVIN_X_TEST_CLIENT));
        m_process->setArguments({ u"--class"_s, appId + u',' + appId, u"--app-id"_s, appId, u"--title"_s, title });
    } else {
        env.remove(u"DISPLAY"_s);
        m_process->setProgram(QStringLiteral(KESTRAVIN_WAYLAND_TEST_CLIENT));
        m_process->setArguments({ u"--app-id"_s, appId, u"--title"_s, title });
    }
    // Stderr is discarded, so only stdout reports reach readLine().
    m_process->setStandardErrorFile(QProcess::nullDevice());
    session.runAsSessionUser(*m_process, env);
    m_process->start();
    QByteArray line;
    // "mapped <window> <ns>" from the X client, "shown <pid> <ns>" from the
    // Wayland one.
    if (!m_process->waitForStarted(5000) || !readLine(&line, 15000)
        || !(line.startsWith("mapped ") || line.startsWith("shown "))) {
        *error = u"the test client %1 did not show its window: %2"_s.arg(appId, QString::fromLocal8Bit(line));
        // The message shows whatever line arrived, possibly none.
        return false;
    }
    const QList<QByteArray> parts = line.trimmed().split(' ');
    // The stamp is the last field; an X client's window id is the second. "mapped 4194305
    // 123456789" gives window 4194305 and mappedAt 123456789.
    m_mappedAt = parts.last().toLongLong();
    if (kind == Kind::X11) {
        m_xWindow = parts.value(1).toUInt();
    }
    return true;
}

bool SessionClient::isIconic() const
{
    // A Wayland client, or one never started, is not iconic and runs no xprop; a timeout also
    // counts as not iconic.
    if (!m_session || m_xWindow == 0) {
        return false;
    }
    QProcess xprop;
    xprop.setProgram(u"xprop"_s);
    xprop.setArguments({ u"-id"_s, QString::number(m_xWindow), u"WM_STATE"_s });
    // Run as the session's user with its environment so xprop reaches the session's X display.
    m_session->runAsSessionUser(xprop, m_session->environment());
    xprop.start();
    return xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("window state: Iconic");
}

void SessionClient::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits up to 3 s for the killed process; the reset makes pid() 0.
        m_process->waitForFinished(3000);
    }
    m_process.reset();
}

qint64 SessionClient::waitFor(const QByteArray& what, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray line;
    // One deadline covers all lines; lines that do not match are dropped. The space after `what`
    // requires the whole first word to match.
    while (readLine(&line, int(deadline.remainingTime()))) {
        if (line.startsWith(what + ' ')) {
            return line.trimmed().split(' ').last().toLongLong();
        }
    }
    return -1;
}

bool SessionClient::readLine(QByteArray* line, int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        // A buffered line is returned even after the process ended or the deadline passed; the
        // line keeps its newline.
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            *line = m_buffer.left(end + 1);
            m_buffer.remove(0, end + 1);
            return true;
        }
        // A negative timeout was clamped to 0 above, so it still returns buffered lines.
        if (deadline.hasExpired() || !m_process || m_process->state() == QProcess::NotRunning) {
            return false;
        }
        // Waits in slices of at most 100 ms so an exited process is noticed quickly.
        if (m_process->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)))) {
            m_buffer += m_process->readAllStandardOutput();
        }
    }
}

} // namespace kestravin::test
