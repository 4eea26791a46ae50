/*
 * Brings up a private sway desktop for one test and then drives it over sway's i3-compatible IPC
 * socket. start prepares home and runtime folders under a temporary base, starts a private session
 * bus and the accessibility bus launcher, and writes a sway configuration whose first exec
 * announces the Wayland display, IPC socket and X display in a file that start polls for. Once
 * start has read that file, m_ipcSocket feeds ipc, and command, tree, waitForTree,
 * launchWaylandClient, frontApp and activate all go through it; before a successful start they get
 * empty replies or false. stop, which the destructor also runs, ends sway, then the launcher, then
 * drops the bus.
 */
#include "support/SwaySession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace kestravin::test {

namespace {

// The uid of the session's programs when the test runs as root: nobody.
constexpr uid_t unprivilegedUid = 65534;

// i3's IPC message types, which sway keeps.
constexpr quint32 runCommand = 0;
constexpr quint32 getTree = 4;

// Checks the two install places in order and returns the first that exists; an empty result makes
// start fail with a hint naming the package.
QString atspiLauncherPath()
{
    for (const QString& path :
        { u"/usr/libexec/at-spi-bus-launcher"_s, u"/usr/lib/at-spi2-core/at-spi-bus-launcher"_s }) {
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

// Sends terminate, then kills the process if it has not finished within three seconds. The pointer
// is reset in every case, so a later call, or a call on a process that was never created, does
// nothing.
void endProcess(std::unique_ptr<QProcess>& process)
{
    if (!process) {
        return;
    }
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

// Sets `mode` on the path and, only when this process runs as root, also makes `uid` its owner and
// group. True when every step that was tried succeeded. Without root the chown is skipped, because
// the session's uid is then this process's own.
bool ownedBy(const QString& path, uid_t uid, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chmod(native.constData(), mode) == 0 && (::geteuid() != 0 || ::chown(native.constData(), uid, uid) == 0);
}

// The name of this process's effective user, or "root" when the password database has no entry for
// it.
QString ownUserName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : u"root"_s;
}

} // namespace

// m_uid differs from geteuid only under root; start tests that difference to decide whether the
// bus folder must be opened and whether XWayland must admit this process.
SwaySession::SwaySession() : m_uid(::geteuid() == 0 ? unprivilegedUid : ::geteuid())
{
}

SwaySession::~SwaySession()
{
    stop();
}

// Ends sway first, then the accessibility launcher, then the private bus. Clearing the displays
// means environment() afterwards gives an empty WAYLAND_DISPLAY and no DISPLAY.
void SwaySession::stop()
{
    endProcess(m_sway);
    endProcess(m_accessibility);
    m_bus.reset();
    m_waylandDisplay.clear();
    m_xDisplay.clear();
}

QString SwaySession::runtimeDir() const
{
    return m_base.filePath(u"runtime"_s);
}

QString SwaySession::home() const
{
    return m_base.filePath(u"home"_s);
}

QString SwaySession::sessionBusAddress() const
{
    return m_bus ? m_bus->address() : QString();
}

QString SwaySession::waylandTestClientPath()
{
    return QStringLiteral(KESTRAVIN_WAYLAND_TEST_CLIENT);
}

// The runner's own X display, Qt platform, sway socket and X authority are dropped so that a child
// cannot reach the desktop the test runs in. WAYLAND_DISPLAY is inserted even while it is still
// empty; DISPLAY is inserted only when XWayland announced one.
QProcessEnvironment SwaySession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : { u"DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"SWAYSOCK"_s, u"XAUTHORITY"_s }) {
        env.remove(name);
    }
    env.insert(u"WAYLAND_DISPLAY"_s, m_waylandDisplay);
    if (!m_xDisplay.isEmpty()) {
        env.insert(u"DISPLAY"_s, m_xDisplay);
    }
    addSessionPlaces(env, u"wayland"_s, u"sway"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, sessionBusAddress());
    env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    return env;
}

bool SwaySession::start(QString* error)
{
    return start(Options {}, error);
}

// Copies the Home part into default Options, so XWayland stays on and no extra configuration lines
// are added.
bool SwaySession::start(const Home& home, QString* error)
{
    Options options;
    static_cast<Home&>(options) = home;
    return start(options, error);
}

bool SwaySession::start(const Options& options, QString* error)
{
    // The base folder stays owned by this process but gets 0755, so that the session's uid can
    // walk into the folders below it.
    if (!m_base.isValid() || !ownedBy(m_base.path(), ::geteuid(), 0755)) {
        *error = u"no temporary folder"_s;
        return false;
    }
    // The home content is written by this process first; the loop below then chowns the folder and
    // restricts it to the session's uid.
    if (!QDir().mkpath(home()) || !writeHome(home(), options, error)) {
        return false;
    }
    // Both folders end up with mode 0700 and owned by the session's uid. The runtime folder is
    // where sway creates its sockets and where the announced file appears.
    for (const QString& dir : { runtimeDir(), home() }) {
        if (!QDir().mkpath(dir) || !ownedBy(dir, m_uid, 0700) || !giveToSession(dir)) {
            *error = u"cannot prepare "_s + dir;
            return false;
        }
    }
    // XWayland's sockets live in /tmp/.X11-unix, which the session's uid
    // cannot make itself where it does not exist yet.
    if (options.xwayland && !QFileInfo::exists(u"/tmp/.X11-unix"_s)) {
        QDir().mkpath(u"/tmp/.X11-unix"_s);
        ::chmod("/tmp/.X11-unix", 01777);
    }

    // A session bus private to this test; environment() passes its address to every child.
    m_bus = std::make_unique<kestravin::test::PrivateBus>(kestravin::test::PrivateBus::Type::session);
    if (!m_bus->isRunning()) {
        *error = u"no private session bus: "_s + m_bus->error();
        return false;
    }
    // The bus listens in a private temporary folder: the session's uid must
    // reach its socket.
    const QString socketPath = m_bus->address().section(u"path="_s, 1).section(u',', 0, 0);
    // For an address such as unix:path=/tmp/d/bus,guid=g, the two section calls take "/tmp/d/bus",
    // whose folder "/tmp/d" is opened to 0755. This is needed only when the session runs as
    // another uid.
    if (!socketPath.isEmpty() && m_uid != ::geteuid()) {
        ::chmod(QFile::encodeName(QFileInfo(socketPath).absolutePath()).constData(), 0755);
    }
    // The accessibility bus admits only its own uid: it runs as the session's.
    const QString launcher = atspiLauncherPath();
    if (launcher.isEmpty()) {
        *error = u"at-spi-bus-launcher is not installed (package at-spi2-core)"_s;
        return false;
    }
    m_accessibility = std::make_unique<QProcess>();
    m_accessibility->setStandardOutputFile(QProcess::nullDevice());
    m_accessibility->setStandardErrorFile(QProcess::nullDevice());
    // No display of this session exists yet, since sway is started only below, so the launcher
    // gets neither display variable.
    QProcessEnvironment busEnvironment = environment();
    busEnvironment.remove(u"DISPLAY"_s);
    busEnvironment.remove(u"WAYLAND_DISPLAY"_s);
    startAsSessionUser(*m_accessibility, launcher, { u"--launch-immediately"_s }, busEnvironment);
    if (!m_accessibility->waitForStarted(5000)) {
        *error = u"cannot start at-spi-bus-launcher: "_s + m_accessibility->errorString();
        return false;
    }

    // Sway's first command writes the displays and IPC socket it gives its
    // children; they stand in a file of the session's runtime folder.
    const QString announced = runtimeDir() + u"/kestravin-session"_s;
    // The exec line writes to a .part file and renames it, so the polling loop below never reads a
    // half-written file; %1 is the announced path.
    QStringList config {
        options.xwayland ? u"xwayland force"_s : u"xwayland disable"_s,
        u"output HEADLESS-1 resolution 1280x800"_s,
        u"exec sh -c 'printf \"%s\\n%s\\n%s\\n\" \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" \"$DISPLAY\" > %1.part && mv %1.part %1'"_s
            .arg(announced),
    };
    // The caller's lines are appended after the three built-in ones.
    config += options.configLines;
    const QString configPath = m_base.filePath(u"sway.conf"_s);
    QFile configFile(configPath);
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write((config.join(u'\n') + u'\n').toUtf8()) < 0) {
        *error = u"cannot write sway's configuration"_s;
        return false;
    }
    // The file is closed, and so flushed, before the chmod that follows; 0644 lets the session's
    // uid read a file it does not own.
    configFile.close();
    ::chmod(QFile::encodeName(configPath).constData(), 0644);

    // Sway creates its own Wayland socket, so it gets no WAYLAND_DISPLAY. It is pointed at
    // wlroots' headless backend, with no input devices and software rendering.
    QProcessEnvironment swayEnvironment = environment();
    swayEnvironment.remove(u"WAYLAND_DISPLAY"_s);
    swayEnvironment.insert(u"WLR_BACKENDS"_s, u"headless"_s);
    swayEnvironment.insert(u"WLR_LIBINPUT_NO_DEVICES"_s, u"1"_s);
    swayEnvironment.insert(u"WLR_RENDERER"_s, u"pixman"_s);
    m_sway = std::make_unique<QProcess>();
    // Stdout truncates sway.log and stderr appends to it, so both streams land in one log; its
    // last 2000 bytes are reported if sway never announces itself.
    m_sway->setStandardOutputFile(m_base.filePath(u"sway.log"_s));
    m_sway->setStandardErrorFile(m_base.filePath(u"sway.log"_s), QIODevice::Append);
    startAsSessionUser(*m_sway, u"sway"_s, { u"--config"_s, configPath }, swayEnvironment);
    if (!m_sway->waitForStarted(5000)) {
        *error = u"cannot start sway: "_s + m_sway->errorString();
        return false;
    }
    // Polls every 20 ms for up to 15 s and stops early if sway exits. Whether time ran out or sway
    // died, the missing file is reported the same way, with the log's tail.
    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(announced) && !deadline.hasExpired() && m_sway->state() == QProcess::Running) {
        QThread::msleep(20);
    }
    QFile file(announced);
    if (!file.open(QIODevice::ReadOnly)) {
        QFile log(m_base.filePath(u"sway.log"_s));
        const QByteArray said = log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : "(no log)"_ba;
        *error = u"sway did not come up: "_s + QString::fromLocal8Bit(said);
        return false;
    }
    // The first line is WAYLAND_DISPLAY, usually a bare name such as wayland-1 relative to sway's
    // runtime folder. It becomes runtimeDir()/wayland-1, so a client with another XDG_RUNTIME_DIR
    // still finds it. Lines that are missing read as empty.
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
    const QString socket = lines.value(0);
    m_waylandDisplay = socket.startsWith(u'/') ? socket : runtimeDir() + u'/' + socket;
    m_ipcSocket = lines.value(1);
    m_xDisplay = options.xwayland ? lines.value(2) : QString();
    // With XWayland off, the third line is ignored and m_xDisplay stays empty, so only a missing
    // IPC socket fails here.
    if (m_ipcSocket.isEmpty() || (options.xwayland && m_xDisplay.isEmpty())) {
        *error = u"sway announced no IPC socket or X display"_s;
        return false;
    }

    // XWayland admits only its own user; this process (root in CI) reads it
    // too.
    if (!m_xDisplay.isEmpty() && m_uid != ::geteuid()) {
        // Runs the X test client as the session's uid with --allow-user and this process's user
        // name. A non-zero exit, or no exit within 10 s, fails start with the client's stderr.
        QProcess allow;
        QProcessEnvironment allowEnvironment = environment();
        startAsSessionUser(
            allow, QStringLiteral(KESTRAVIN_X_TEST_CLIENT), { u"--allow-user"_s, ownUserName() }, allowEnvironment);
        if (!allow.waitForFinished(10000) || allow.exitCode() != 0) {
            *error = u"XWayland did not let this process in: "_s + QString::fromLocal8Bit(allow.readAllStandardError());
            return false;
        }
    }
    return true;
}

// Reads stdout until a "shown " line appears, 15 s pass or the client exits; stderr is discarded.
// It then waits up to waitForTree's default 5 s for a view with both the app id and the title.
std::unique_ptr<QProcess> SwaySession::launchWaylandClient(
    const QString& appId, const QString& title, QString* error) const
{
    auto process = std::make_unique<QProcess>();
    process->setStandardErrorFile(QProcess::nullDevice());
    startAsSessionUser(*process, waylandTestClientPath(), { u"--app-id"_s, appId, u"--title"_s, title });
    QByteArray output;
    const QDeadlineTimer deadline(15000);
    while (!output.contains("shown ") && !deadline.hasExpired() && process->state() != QProcess::NotRunning) {
        process->waitForReadyRead(100);
        output += process->readAllStandardOutput();
    }
    if (!output.contains("shown ")) {
        *error = u"the Wayland test client did not show its window"_s;
        return nullptr;
    }
    // Painted is not yet mapped: wait until sway lists the window.
    const bool listed = waitForTree([&](const QJsonObject& tree) {
        return findView(tree, [&](const QJsonObject& view) {
            return hasAppId(view, appId) && view.value(u"name"_s).toString() == title;
        }).has_value();
    });
    if (!listed) {
        *error = u"sway did not list the Wayland test client's window"_s;
        return nullptr;
    }
    return process;
}

// The predicate is checked at least once, even with a zero timeout, and then every 20 ms. A failed
// IPC call yields an empty tree, which the predicate sees like any other.
bool SwaySession::waitForTree(const std::function<bool(const QJsonObject&)>& predicate, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        if (predicate(tree())) {
            return true;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

// Opens a new connection for each call. The message is the 6-byte magic "i3-ipc", then the payload
// length and the type as 32-bit integers in this machine's byte order, then the payload. The reply
// has the same 14-byte header, so its length is read at offset 6 and its JSON starts at 14. For
// example, a 100-byte body is complete once 114 bytes have arrived.
QJsonDocument SwaySession::ipc(quint32 type, const QByteArray& payload) const
{
    QLocalSocket socket;
    socket.connectToServer(m_ipcSocket);
    if (!socket.waitForConnected(3000)) {
        return {};
    }
    QByteArray message("i3-ipc");
    const quint32 header[] = { quint32(payload.size()), type };
    message.append(reinterpret_cast<const char*>(header), sizeof(header));
    message.append(payload);
    socket.write(message);
    socket.flush();
    QByteArray reply;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (reply.size() >= 14) {
            quint32 length = 0;
            std::memcpy(&length, reply.constData() + 6, sizeof(length));
            if (reply.size() >= 14 + qsizetype(length)) {
                return QJsonDocument::fromJson(reply.mid(14, length));
            }
        }
        // Gives up early only when no data came within 200 ms and the socket is no longer
        // connected; a reply that is merely slow keeps the loop going until the 5 s deadline.
        if (!socket.waitForReadyRead(200) && socket.state() != QLocalSocket::ConnectedState) {
            break;
        }
        reply += socket.readAll();
    }
    return {};
}

// Sway answers with one result object per command. The result is false on no reply, on an empty
// array, or when any result lacks success: true.
bool SwaySession::command(const QString& commands) const
{
    const QJsonDocument reply = ipc(runCommand, commands.toUtf8());
    if (!reply.isArray() || reply.array().isEmpty()) {
        return false;
    }
    for (const auto& result : reply.array()) {
        if (!result.toObject().value(u"success"_s).toBool()) {
            return false;
        }
    }
    return true;
}

QJsonObject SwaySession::tree() const
{
    return ipc(getTree, {}).object();
}

// A view is a node with a pid and no tiled children that is not a workspace; every other node is
// only descended into. At each level, tiled children are searched before floating ones, depth
// first, and the first match wins.
std::optional<QJsonObject> SwaySession::findView(
    const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match)
{
    const bool isView = node.contains(u"pid"_s) && node.value(u"nodes"_s).toArray().isEmpty()
        && node.value(u"type"_s).toString() != u"workspace"_s;
    if (isView && match(node)) {
        return node;
    }
    for (const char* children : { "nodes", "floating_nodes" }) {
        for (const auto& child : node.value(QLatin1StringView(children)).toArray()) {
            if (auto found = findView(child.toObject(), match)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

bool SwaySession::hasAppId(const QJsonObject& view, const QString& appId)
{
    return view.value(u"app_id"_s).toString() == appId;
}

// XWayland views carry WM_CLASS under window_properties. A native view has none and reads as an
// empty class, so it matches only an empty `windowClass`.
bool SwaySession::hasX11Class(const QJsonObject& view, const QString& windowClass)
{
    return view.value(u"window_properties"_s).toObject().value(u"class"_s).toString() == windowClass;
}

// Only views are tested, so a focused workspace or container gives no result.
std::optional<QJsonObject> SwaySession::focusedView(const QJsonObject& tree)
{
    return findView(tree, [](const QJsonObject& view) { return view.value(u"focused"_s).toBool(); });
}

// The pid comes from a JSON number, so it is read as a double and then cast; no focused view gives
// nullopt.
std::optional<HeadlessSession::FrontApp> SwaySession::frontApp()
{
    const auto view = focusedView(tree());
    if (!view) {
        return std::nullopt;
    }
    return FrontApp { qint64(view->value(u"pid"_s).toDouble()), view->value(u"name"_s).toString() };
}

// A pid of 0 fails at once. Otherwise it waits up to 5 s for a view with that pid and then sends,
// for example, "[pid=1234] focus". The result is true when sway reports success for the command,
// whether or not the focus is checked afterwards.
bool SwaySession::activate(const SessionClient& client)
{
    // An X client's window reaches sway's tree a little after it maps it.
    const auto isClient
        = [&](const QJsonObject& view) { return qint64(view.value(u"pid"_s).toDouble()) == client.pid(); };
    return client.pid() != 0
        && waitForTree([&](const QJsonObject& tree) { return findView(tree, isClient).has_value(); })
        && command(u"[pid=%1] focus"_s.arg(client.pid()));
}

} // namespace kestravin::test
