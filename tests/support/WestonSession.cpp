/*
 * Runs weston headless as the session's uid with a private session bus, and reports the front
 * window by parsing weston's scene-graph debug dump. start prepares the home and runtime folders,
 * starts the bus, and starts weston with a fixed socket name; it then waits for that socket in the
 * runtime folder, and the socket's path becomes m_waylandDisplay for environment(). frontApp runs
 * weston-debug and hands its text to frontAppOf. stop, which the destructor also runs, ends weston
 * before dropping the bus.
 */
#include "support/WestonSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {

// Under root the session runs as uid 65534; otherwise it runs as this process's own user.
WestonSession::WestonSession() : m_uid(::geteuid() == 0 ? 65534 : ::geteuid())
{
}

WestonSession::~WestonSession()
{
    stop();
}

// Sends terminate and kills weston if it has not ended after three seconds; the bus is dropped
// only after weston is gone.
void WestonSession::stop()
{
    if (m_weston && m_weston->state() != QProcess::NotRunning) {
        m_weston->terminate();
        if (!m_weston->waitForFinished(3000)) {
            m_weston->kill();
            m_weston->waitForFinished(3000);
        }
    }
    m_weston.reset();
    m_bus.reset();
    m_waylandDisplay.clear();
}

QString WestonSession::sessionBusAddress() const
{
    return m_bus ? m_bus->address() : QString();
}

// WAYLAND_DISPLAY is left out entirely until start has found the socket, and no X display is ever
// given.
QProcessEnvironment WestonSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : { u"DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"XAUTHORITY"_s, u"WAYLAND_DISPLAY"_s }) {
        env.remove(name);
    }
    if (!m_waylandDisplay.isEmpty()) {
        env.insert(u"WAYLAND_DISPLAY"_s, m_waylandDisplay);
    }
    addSessionPlaces(env, u"wayland"_s, u"weston"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, sessionBusAddress());
    return env;
}

bool WestonSession::start(const Home& content, QString* error)
{
    // 0755 on the base lets the session's uid walk into home and runtime below it.
    if (!m_base.isValid() || ::chmod(QFile::encodeName(m_base.path()).constData(), 0755) != 0) {
        *error = u"no temporary folder"_s;
        return false;
    }
    if (!QDir().mkpath(home()) || !QDir().mkpath(runtimeDir()) || !writeHome(home(), content, error)) {
        return false;
    }
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
    // The runtime folder is narrowed to 0700, the mode XDG_RUNTIME_DIR is expected to have, before
    // it is handed over.
    if (!giveToSession(home()) || !giveToSession(runtimeDir())) {
        *error = u"cannot hand the home to the session's uid"_s;
        return false;
    }
    m_bus = std::make_unique<kestravin::test::PrivateBus>(kestravin::test::PrivateBus::Type::session);
    if (!m_bus->isRunning()) {
        *error = u"no private session bus: "_s + m_bus->error();
        return false;
    }
    // The bus listens in a private temporary folder: the session's uid must
    // reach its socket.
    const QString socketPath = m_bus->address().section(u"path="_s, 1).section(u',', 0, 0);
    if (!socketPath.isEmpty() && m_uid != ::geteuid()) {
        ::chmod(QFile::encodeName(QFileInfo(socketPath).absolutePath()).constData(), 0755);
    }

    m_weston = std::make_unique<QProcess>();
    // Merged channels make the debug output and errors one stream, whose last 2000 bytes are
    // reported if the socket never appears.
    m_weston->setProcessChannelMode(QProcess::MergedChannels);
    // --socket fixes the socket's name inside the runtime folder, so start knows its path without
    // asking weston; --debug turns on the debug protocol that weston-debug needs.
    startAsSessionUser(*m_weston, u"weston"_s,
        { u"--backend=headless-backend.so"_s, u"--socket=kestravin-weston"_s, u"--idle-time=0"_s, u"--debug"_s });
    if (!m_weston->waitForStarted(5000)) {
        *error = u"cannot start weston: "_s + m_weston->errorString();
        return false;
    }
    const QString socket = runtimeDir() + u"/kestravin-weston"_s;
    const QDeadlineTimer deadline(15000);
    // waitForReadyRead serves as a 20 ms sleep that wakes early on output; the output is left
    // buffered for the error message.
    while (!QFileInfo::exists(socket) && !deadline.hasExpired() && m_weston->state() == QProcess::Running) {
        m_weston->waitForReadyRead(20);
    }
    if (!QFileInfo::exists(socket)) {
        *error = u"weston did not come up: "_s + QString::fromLocal8Bit(m_weston->readAll().right(2000));
        return false;
    }
    m_waylandDisplay = socket;
    return true;
}

std::optional<HeadlessSession::FrontApp> WestonSession::frontApp()
{
    // If weston-debug has not ended within 5 s it is killed, and whatever it printed by then is
    // still parsed.
    QProcess debug;
    debug.setProcessChannelMode(QProcess::MergedChannels);
    startAsSessionUser(debug, u"weston-debug"_s, { u"scene-graph"_s });
    if (!debug.waitForFinished(5000)) {
        debug.kill();
        debug.waitForFinished(3000);
    }
    return frontAppOf(QString::fromLocal8Bit(debug.readAll()));
}

std::optional<HeadlessSession::FrontApp> WestonSession::frontAppOf(const QString& sceneGraph)
{
    // Layers and their views from the top down. Weston up to 14 numbers
    // views plainly and lists the surface: "View 0 (role xdg_toplevel, PID
    // 123, surface ID 7, top-level window 'Title' of app.id, 0x...)"; weston
    // 16 numbers them by their place in the tree and quotes the description:
    // "View 3-1-1 (role xdg_toplevel, PID 22, 'top-level window 'Title' of
    // app.id'):".
    static const QRegularExpression view(
        u"View \\d+(?:-\\d+)* \\(role xdg_toplevel, PID (\\d+), .*top-level window '(.*)' of "_s);
    // Only the first match is used, so the result is the topmost toplevel listed. For example,
    // "View 3-1-1 (role xdg_toplevel, PID 22, 'top-level window 'Title' of app.id'):" gives pid 22
    // and the title Title. The greedy title capture runs up to the last "' of " on that line.
    const auto match = view.match(sceneGraph);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return FrontApp { match.captured(1).toLongLong(), match.captured(2) };
}

} // namespace kestravin::test
