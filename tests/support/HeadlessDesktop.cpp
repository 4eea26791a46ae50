#include "support/HeadlessDesktop.h"

#include "support/EventLoop.h"
#include "support/SameRunBound.h"
#if KESTRAVIN_WITH_KWIN
#include "app/platform/linux/kde/KWinScriptClient.h"
#endif

#include <QDBusArgument>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

// Who runs the desktop when the test runs as root.
constexpr uint unprivilegedUid = 65534;
// Long: a busy machine starts a shell slowly, and only one that never gets
// ready is a fault.
constexpr int startTimeoutMs = 90000;
#if KESTRAVIN_WITH_KWIN
// How long activate() waits for KWin to name a window it has not named yet.
constexpr int kwinAnnouncementMs = 10000;
#endif
// How long activate() gives GNOME to bring an X client forward on its
// request before it presses Alt+Tab. Not a bound of any test: a request that
// works does so within tens of milliseconds (GNOME 50), a dropped one never,
// and a cover is timed from the keys when they were needed. Long, since keys
// pressed after a request that was only slow would switch away from the
// window it brought.
constexpr int xActivationMs = 5000;

void endProcess(std::unique_ptr<QProcess>& process)
{
    if (!process) {
        return;
    }
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

bool chownTree(const QString& path, uint uid)
{
    if (::chown(QFile::encodeName(path).constData(), uid, uid) != 0) {
        return false;
    }
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, uid) != 0) {
            return false;
        }
    }
    return true;
}

// XWayland's sockets live in /tmp/.X11-unix, which both shells refuse unless
// it is world-writable and sticky. A container may lack it, or another
// program may have made it with its own umask.
void ensureX11SocketFolder()
{
    const QByteArray path = "/tmp/.X11-unix";
    struct stat info { };
    if (::stat(path.constData(), &info) != 0) {
        ::mkdir(path.constData(), 01777);
        ::chmod(path.constData(), 01777);
    } else if ((info.st_mode & 01777) != 01777 && (::geteuid() == 0 || info.st_uid == ::geteuid())) {
        ::chmod(path.constData(), 01777);
    }
}

QString busConfig(const QString& type, const QString& socket)
{
    return uR"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%1</type>
  <listen>unix:path=%2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)"_s.arg(type, socket);
}

} // namespace

HeadlessDesktop::HeadlessDesktop() = default;

HeadlessDesktop::HeadlessDesktop(Shell shell, QString extensionDir)
    : m_shell(shell), m_extensionDir(std::move(extensionDir))
{
}

HeadlessDesktop::~HeadlessDesktop()
{
    stop();
}

bool HeadlessDesktop::start(const Home& home, QString* error)
{
    Options options;
    static_cast<Home&>(options) = home;
    options.shell = m_shell;
    options.extensionDir = m_extensionDir;
    return start(options, error);
}

QString HeadlessDesktop::programOf(Shell shell)
{
    return shell == Shell::Gnome ? u"gnome-shell"_s : u"kwin_wayland"_s;
}

QString HeadlessDesktop::packageOf(Shell shell)
{
    return shell == Shell::Gnome ? u"gnome-shell"_s : u"kwin-wayland"_s;
}

int HeadlessDesktop::gnomeShellMajorVersion()
{
    static const int major = [] {
        QProcess shell;
        shell.start(u"gnome-shell"_s, { u"--version"_s });
        if (!shell.waitForFinished(10000)) {
            return 0;
        }
        static const QRegularExpression version(u"GNOME Shell (\\d+)"_s);
        return version.match(QString::fromUtf8(shell.readAllStandardOutput())).captured(1).toInt();
    }();
    return major;
}

QString HeadlessDesktop::kestravinExtensionDir()
{
    const QString form = gnomeShellMajorVersion() >= 45 ? u"module"_s : u"legacy"_s;
    return QStringLiteral(KESTRAVIN_GNOME_EXTENSION_ROOT) + u'/' + form + u'/'
        + QStringLiteral(KESTRAVIN_GNOME_EXTENSION_UUID);
}

bool HeadlessDesktop::startBus(
    const QString& type, std::unique_ptr<QProcess>& process, QString* address, QString* error)
{
    const QString socket = runtimeDir() + u'/' + type + u"_bus"_s;
    const QString config = m_root.filePath(type + u"-bus.conf"_s);
    if (!writeFile(config, busConfig(type, socket).toUtf8())) {
        *error = u"cannot write "_s + config;
        return false;
    }
    process = std::make_unique<QProcess>();
    process->setProgram(u"dbus-daemon"_s);
    process->setArguments({ u"--config-file="_s + config, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s });
    runAsSessionUser(*process, environment());
    process->start();
    QByteArray out;
    const QDeadlineTimer deadline(10000);
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (!process->waitForReadyRead(int(deadline.remainingTime()))) {
            break;
        }
        out += process->readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        *error = u"the %1 bus did not start: %2"_s.arg(type, QString::fromUtf8(process->readAllStandardError()));
        return false;
    }
    *address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    return true;
}

bool HeadlessDesktop::prepareHome(const Options& options, QString* error)
{
    QDir().mkpath(home());
    QDir().mkpath(runtimeDir());
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The temporary folder is private to the test's uid; the session's
    // uid only needs to pass through it.
    ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);

    QByteArray settings = "[org/gnome/shell]\n"
                          "welcome-dialog-last-shown-version='999'\n";
    if (!options.extensionDir.isEmpty()) {
        const QString uuid = QFileInfo(options.extensionDir).fileName();
        if (!copyFolder(options.extensionDir, home() + u"/.local/share/gnome-shell/extensions/"_s + uuid)) {
            *error = u"cannot copy the extension "_s + options.extensionDir;
            return false;
        }
        if (options.enableExtension) {
            settings += "enabled-extensions=['" + uuid.toUtf8() + "']\n";
        }
    }
    if (!writeFile(home() + u"/.config/glib-2.0/settings/keyfile"_s, settings)) {
        *error = u"cannot write the settings"_s;
        return false;
    }
    if (!writeHome(home(), options, error)) {
        return false;
    }
    if (m_shell == Shell::KWin) {
        // The packaged binary carries a file capability that a container
        // cannot grant, so exec fails; a copy runs without it. Its name
        // must still end in kwin_wayland.
        const QString kwin = QStandardPaths::findExecutable(u"kwin_wayland"_s);
        const QString copy = m_root.filePath(u"bin/kwin_wayland"_s);
        QDir().mkpath(QFileInfo(copy).path());
        if (kwin.isEmpty() || !QFile::copy(kwin, copy)) {
            *error = u"cannot copy kwin_wayland"_s;
            return false;
        }
    }
    for (const QString& folder : { home(), runtimeDir(), m_root.filePath(u"bin"_s) }) {
        if (QFileInfo::exists(folder) && !chownTree(folder, m_uid)) {
            *error = u"cannot hand "_s + folder + u" to the session's uid"_s;
            return false;
        }
    }
    return true;
}

bool HeadlessDesktop::start(const Options& options, QString* error)
{
    m_shell = options.shell;
    m_uid = ::geteuid() == 0 ? unprivilegedUid : ::geteuid();
    if (!m_root.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    ensureX11SocketFolder();
    if (!prepareHome(options, error)) {
        return false;
    }
    return launch(error);
}

bool HeadlessDesktop::restart(QString* error)
{
    stop();
    m_output.clear();
    m_sessionBus.clear();
    m_systemBus.clear();
    m_xDisplay.clear();
    m_xAuthority.clear();
    // What the test wrote into the home since belongs to the session's uid too.
    if (!chownTree(home(), m_uid)) {
        *error = u"cannot hand the home to the session's uid"_s;
        return false;
    }
    return launch(error);
}

bool HeadlessDesktop::launch(QString* error)
{
    if (!startBus(u"system"_s, m_systemBusProcess, &m_systemBus, error)
        || !startBus(u"session"_s, m_sessionBusProcess, &m_sessionBus, error)) {
        return false;
    }

    m_waylandDisplay = u"wayland-kestravin"_s;
    QProcessEnvironment env = environment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"XAUTHORITY"_s);
    env.insert(u"WAYLAND_DISPLAY"_s, m_waylandDisplay);
    m_shellProcess = std::make_unique<QProcess>();
    m_shellProcess->setProcessChannelMode(QProcess::MergedChannels);
    if (m_shell == Shell::Gnome) {
        env.remove(u"WAYLAND_DISPLAY"_s);
        // Without logind the shell needs some system bus to start at all.
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_systemBus);
        env.insert(u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s);
        m_shellProcess->setProgram(u"gnome-shell"_s);
        m_shellProcess->setArguments({ u"--wayland"_s, u"--headless"_s, u"--virtual-monitor"_s, u"1280x800"_s,
            u"--wayland-display="_s + m_waylandDisplay });
    } else {
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"XDG_CURRENT_DESKTOP"_s, u"KDE"_s);
        // KWin names its XWayland display only to the programs it starts:
        // it starts one that writes it down.
        const QString xFile = runtimeDir() + u"/x11-display"_s;
        const QString tell = m_root.filePath(u"bin/tell-display"_s);
        writeFile(tell,
            u"#!/bin/sh\nprintf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > %1.new && mv %1.new %1\n"_s.arg(xFile)
                .toUtf8());
        QFile::setPermissions(
            tell, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
        m_shellProcess->setProgram(m_root.filePath(u"bin/kwin_wayland"_s));
        m_shellProcess->setArguments({ u"--virtual"_s, u"--width"_s, u"1280"_s, u"--height"_s, u"800"_s,
            u"--no-lockscreen"_s, u"--no-global-shortcuts"_s, u"--no-kactivities"_s, u"--socket"_s, m_waylandDisplay,
            u"--xwayland"_s, tell });
    }
    runAsSessionUser(*m_shellProcess, env);
    m_shellProcess->start();
    if (!m_shellProcess->waitForStarted(10000)) {
        *error = u"the shell did not start: "_s + m_shellProcess->errorString();
        return false;
    }
    return waitForShell(error);
}

bool HeadlessDesktop::waitForShell(QString* error)
{
    const QString connectionName = u"headless-desktop-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect { connectionName };
    QDBusConnection bus = QDBusConnection::connectToBus(m_sessionBus, connectionName);
    const QString service = m_shell == Shell::Gnome ? u"org.gnome.Shell"_s : u"org.kde.KWin"_s;
    const QDeadlineTimer deadline(startTimeoutMs);
    const auto fail = [&](const QString& why) {
        *error = why + u"; the shell said:\n"_s + shellOutput().right(3000);
        return false;
    };
    while (!deadline.hasExpired()) {
        if (m_shellProcess->state() == QProcess::NotRunning) {
            return fail(u"the shell ended"_s);
        }
        const bool served = bus.isConnected() && bus.interface()->isServiceRegistered(service).value();
        if (m_shell == Shell::Gnome) {
            const QString said = shellOutput();
            static const QRegularExpression display(u"Using public X11 display (:\\d+)"_s);
            const auto match = display.match(said);
            if (match.hasMatch()) {
                m_xDisplay = match.captured(1);
            }
            for (const QString& folder : { home(), runtimeDir() }) {
                const QDir dir(folder);
                const QStringList auth = dir.entryList({ u".mutter-Xwaylandauth.*"_s }, QDir::Files | QDir::Hidden);
                if (!auth.isEmpty()) {
                    m_xAuthority = dir.filePath(auth.first());
                }
            }
            if (served && !m_xDisplay.isEmpty() && said.contains(u"GNOME Shell started"_s)) {
                break;
            }
        } else {
            QFile file(runtimeDir() + u"/x11-display"_s);
            if (served && file.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = file.readAll().split('\n');
                m_xDisplay = QString::fromLocal8Bit(lines.value(0));
                m_xAuthority = QString::fromLocal8Bit(lines.value(1));
                break;
            }
        }
        m_shellProcess->waitForReadyRead(50);
    }
    if (deadline.hasExpired()) {
        return fail(u"the shell was not ready within %1 s"_s.arg(startTimeoutMs / 1000));
    }
    if (m_shell == Shell::Gnome) {
        // The shell starts in the overview, where no window has the focus.
        const auto properties = [&](const QString& method) {
            return QDBusMessage::createMethodCall(
                       service, u"/org/gnome/Shell"_s, u"org.freedesktop.DBus.Properties"_s, method)
                << u"org.gnome.Shell"_s << u"OverviewActive"_s;
        };
        while (!deadline.hasExpired()) {
            bus.call(properties(u"Set"_s) << QVariant::fromValue(QDBusVariant(false)));
            const QDBusReply<QDBusVariant> active = bus.call(properties(u"Get"_s));
            if (active.isValid() && !active.value().variant().toBool()) {
                return true;
            }
            QThread::msleep(100);
        }
        return fail(u"the overview did not close"_s);
    }
    return true;
}

void HeadlessDesktop::stop()
{
#if KESTRAVIN_WITH_KWIN
    m_kwin.reset();
#endif
    m_kwinWindows.clear();
    m_remoteDesktopSession.clear();
    if (!m_watchConnection.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_watchConnection);
        m_watchConnection.clear();
    }
    endProcess(m_shellProcess);
    endProcess(m_sessionBusProcess);
    endProcess(m_systemBusProcess);
}

QProcessEnvironment HeadlessDesktop::environment() const
{
    QProcessEnvironment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& kept : { u"PATH"_s, u"LANG"_s, u"ASAN_OPTIONS"_s, u"UBSAN_OPTIONS"_s, u"LSAN_OPTIONS"_s }) {
        if (system.contains(kept)) {
            env.insert(kept, system.value(kept));
        }
    }
    addSessionPlaces(env, u"wayland"_s, m_shell == Shell::Gnome ? u"GNOME"_s : u"KDE"_s);
    env.insert(u"GSETTINGS_BACKEND"_s, u"keyfile"_s);
    env.insert(u"NO_AT_BRIDGE"_s, u"1"_s);
    if (!m_sessionBus.isEmpty()) {
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_sessionBus);
    }
    // Nothing of the session reaches the machine's own system bus.
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_systemBus.isEmpty() ? u"unix:path=/nonexistent"_s : m_systemBus);
    if (!m_waylandDisplay.isEmpty()) {
        env.insert(u"WAYLAND_DISPLAY"_s, m_waylandDisplay);
    }
    if (!m_xDisplay.isEmpty()) {
        env.insert(u"DISPLAY"_s, m_xDisplay);
    }
    if (!m_xAuthority.isEmpty()) {
        env.insert(u"XAUTHORITY"_s, m_xAuthority);
    }
    return env;
}

bool HeadlessDesktop::watchFront()
{
    if (!m_watchConnection.isEmpty()) {
        return true;
    }
    m_watchConnection = u"headless-desktop-front-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection bus = QDBusConnection::connectToBus(m_sessionBus, m_watchConnection);
    if (m_shell == Shell::Gnome) {
        // GNOME Shell lists its windows to the desktop portal alone (the
        // extension serves the application alone): the test takes the
        // portal's name.
        return bus.registerService(u"org.freedesktop.impl.portal.desktop.gnome"_s);
    }
#if KESTRAVIN_WITH_KWIN
    // KWin reads the script from a folder the session's uid can enter.
    m_scriptDir = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(m_scriptDir->path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    m_kwin = std::make_unique<KWinScriptClient>(bus, m_scriptDir->path());
    QObject::connect(m_kwin.get(), &KWinScriptClient::frontWindowChanged, [this](const KWinWindow& window) {
        if (window.pid != 0 && !window.id.isEmpty()) {
            m_kwinWindows.insert(window.pid, window.id);
        }
    });
    QString error;
    if (!m_kwin->start(&error)) {
        qWarning("the test's KWin script did not start: %s", qPrintable(error));
        m_kwin.reset();
        return false;
    }
    return true;
#else
    // A build without the KWin backend has no script to watch KWin with.
    return false;
#endif
}

std::optional<HeadlessSession::FrontApp> HeadlessDesktop::frontApp()
{
    if (!watchFront()) {
        return std::nullopt;
    }
#if KESTRAVIN_WITH_KWIN
    if (m_kwin) {
        const KWinWindow& window = m_kwin->frontWindow();
        if (window.id.isEmpty()) {
            return std::nullopt;
        }
        return FrontApp { window.pid, window.caption };
    }
#endif
    const QDBusMessage reply
        = QDBusConnection(m_watchConnection)
              .call(QDBusMessage::createMethodCall(u"org.gnome.Shell"_s, u"/org/gnome/Shell/Introspect"_s,
                        u"org.gnome.Shell.Introspect"_s, u"GetWindows"_s),
                  QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    QMap<qulonglong, QVariantMap> windows;
    reply.arguments().constFirst().value<QDBusArgument>() >> windows;
    for (const QVariantMap& window : std::as_const(windows)) {
        if (window.value(u"has-focus"_s).toBool()) {
            return FrontApp { 0, window.value(u"title"_s).toString() };
        }
    }
    return std::nullopt;
}

QString HeadlessDesktop::frontTitle()
{
    const auto front = frontApp();
    return front ? front->title : QString();
}

bool HeadlessDesktop::switchAppsFrom(const QString& before, const std::function<bool()>& changed)
{
    if (!switchApps()) {
        return false;
    }
    if (!waitUntil([&] { return frontTitle() != before || (changed && changed()); }, hangGuardMs)) {
        qWarning("Alt+Tab did not change the window in front");
        return false;
    }
    return true;
}

bool HeadlessDesktop::activate(const SessionClient& client)
{
    m_lastActivation = {};
    // KWin names a window to the test's script when it first comes in front;
    // on a busy machine that can be seconds after the client mapped it.
#if KESTRAVIN_WITH_KWIN
    if (m_shell == Shell::KWin && watchFront()
        && waitUntil([&] { return m_kwinWindows.contains(client.pid()); }, kwinAnnouncementMs)) {
        const QString before = frontTitle();
        const bool wasIconic = client.isIconic();
        const qint64 askedAt = monotonicNs();
        if (!m_kwin->activate(m_kwinWindows.value(client.pid()))) {
            return false;
        }
        // The script is loaded, which says neither that KWin ran it nor that
        // it took the window: what counts is the front, as on GNOME (the
        // client's window there, another that came at once, or the client's
        // X window minimized since).
        const auto cameForward = [&] {
            const QString now = frontTitle();
            return now == client.title() || now != before || (!wasIconic && client.isIconic());
        };
        if (!waitUntil(cameForward, hangGuardMs)) {
            qWarning("KWin's script to activate \"%s\" left \"%s\" in front", qPrintable(client.title()),
                qPrintable(before));
            return false;
        }
        m_lastActivation = { u"KWin script"_s, askedAt };
        return true;
    }
#endif
    const bool gnome = m_shell == Shell::Gnome;
    if (client.kind() != SessionClient::Kind::X11) {
        if (!gnome) {
            return false;
        }
        // The switch is seen as a change of the window in front (the client's,
        // or a window that covers it at once); keys that changed nothing
        // leave the caller where a desktop that lets no test do this would.
        const QString before = frontTitle();
        const qint64 pressedAt = monotonicNs();
        if (!switchAppsFrom(before, {})) {
            return false;
        }
        m_lastActivation = { u"Alt+Tab"_s, pressedAt };
        return true;
    }
    // Whether the front can be read here to see the request taken: always on
    // GNOME; on KWin once the test's script watches it.
    const bool seesFront = gnome || watchFront();
    const QString before = seesFront ? frontTitle() : QString();
    const bool wasIconic = seesFront && client.isIconic();
    const qint64 askedAt = monotonicNs();
    QProcess xdotool;
    xdotool.setProgram(u"xdotool"_s);
    xdotool.setArguments({ u"windowactivate"_s, QString::number(client.xWindow()) });
    runAsSessionUser(xdotool, environment());
    xdotool.start();
    const bool sent = xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
    // Mutter takes the request and may still drop it (a window it does not
    // show yet, or one it will not focus), and xdotool ends well all the
    // same; so may KWin, for a window its script has not named. What counts
    // is the front: the client's window there, or another that came at once
    // (a cover), or the client's window minimized since (by whoever saw it
    // come to the front).
    const auto changed = [&] {
        const QString now = frontTitle();
        return now == client.title() || now != before;
    };
    const auto minimizedSince = [&] { return !wasIconic && client.isIconic(); };
    if (!gnome) {
        if (!sent) {
            return false;
        }
        if (seesFront && !waitUntil([&] { return changed() || minimizedSince(); }, hangGuardMs)) {
            qWarning("xdotool windowactivate left \"%s\" in front", qPrintable(before));
            return false;
        }
        m_lastActivation = { u"xdotool"_s, askedAt };
        return true;
    }
    if (sent && (waitUntil(changed, xActivationMs) || minimizedSince())) {
        m_lastActivation = { u"xdotool"_s, askedAt };
        return true;
    }
    // As a person would, when a click on the taskbar did nothing.
    qWarning("xdotool windowactivate left \"%s\" in front; Alt+Tab", qPrintable(before));
    const qint64 pressedAt = monotonicNs();
    if (!switchAppsFrom(before, [&] { return changed() || minimizedSince(); })) {
        return false;
    }
    m_lastActivation = { u"Alt+Tab"_s, pressedAt };
    return true;
}

bool HeadlessDesktop::switchApps()
{
    if (!watchFront()) {
        return false;
    }
    QDBusConnection bus(m_watchConnection);
    const QString service = u"org.gnome.Mutter.RemoteDesktop"_s;
    if (m_remoteDesktopSession.isEmpty()) {
        const QDBusReply<QDBusObjectPath> created = bus.call(QDBusMessage::createMethodCall(
            service, u"/org/gnome/Mutter/RemoteDesktop"_s, u"org.gnome.Mutter.RemoteDesktop"_s, u"CreateSession"_s));
        if (!created.isValid()) {
            qWarning("no remote desktop session: %s", qPrintable(created.error().message()));
            return false;
        }
        const QDBusReply<void> started = bus.call(QDBusMessage::createMethodCall(
            service, created.value().path(), u"org.gnome.Mutter.RemoteDesktop.Session"_s, u"Start"_s));
        if (!started.isValid()) {
            qWarning("the remote desktop session did not start: %s", qPrintable(started.error().message()));
            return false;
        }
        m_remoteDesktopSession = created.value().path();
    }
    const auto key = [&](uint keysym, bool pressed) {
        const QDBusReply<void> reply
            = bus.call(QDBusMessage::createMethodCall(service, m_remoteDesktopSession,
                           u"org.gnome.Mutter.RemoteDesktop.Session"_s, u"NotifyKeyboardKeysym"_s)
                << keysym << pressed);
        return reply.isValid();
    };
    constexpr uint altL = 0xffe9;
    constexpr uint tab = 0xff09;
    return key(altL, true) && key(tab, true) && key(tab, false) && key(altL, false);
}

QString HeadlessDesktop::shellOutput() const
{
    if (!m_shellProcess) {
        return {};
    }
    m_output += QString::fromLocal8Bit(m_shellProcess->readAll());
    return m_output;
}

} // namespace kestravin::test
