/*
 * Drives KWin through its scripting service by writing JavaScript files from text templates,
 * loading them and taking their calls back on an exported object. start() writes and loads one
 * reporting script, which calls WindowActivated as windows come to the front; minimize and
 * activate each load a one-shot script, tracked in m_pending by token until ActionDone arrives or
 * five seconds pass, and then unloaded. minimize and activate need start() first, because runOnce
 * refuses while the object is not exported. Calls back are accepted only from the current owner of
 * KWin's bus name and only with this start's secret or a pending token. stop(), also run on
 * destruction, unloads every script and withdraws the object.
 */
#include "app/platform/linux/kde/KWinScriptClient.h"

#include "app/platform/PrivateFolder.h"
#include "app/platform/linux/kde/KWinScriptTexts.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

// Also declared and used by KWinScriptWorkspace.cpp.
Q_LOGGING_CATEGORY(lcKWinScript, "com.kestravin.app.KWinScript")

namespace kestravin {
namespace {

const QString kwinService = u"org.kde.KWin"_s;
const QString scriptingPath = u"/Scripting"_s;
const QString scriptingInterface = u"org.kde.kwin.Scripting"_s;
const QString objectPath = u"/com/kestravin/KWinWindows"_s;
// A one-shot script that never reports back is unloaded after this long.
constexpr int actionTimeoutMs = 5000;

// Only a braced uuid passes, such as "{12345678-abcd-ef01-2345-6789abcdef01}"; the anchors keep
// anything from being appended, which matters because the id is pasted into a script's text.
bool isWindowId(const QString& id)
{
    static const QRegularExpression uuid(u"^\\{[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}\\}$"_s);
    return uuid.match(id).hasMatch();
}

// A name KWin accepts for a plugin, unique to this connection.
QString pluginStem(const QDBusConnection& bus)
{
    // The connection's unique name makes the stem: ":1.42" becomes "kestravin-1-42", so two
    // connections never share a plugin name.
    QString name = bus.baseService();
    name.replace(QRegularExpression(u"[^0-9A-Za-z]"_s), u"-"_s);
    return u"kestravin"_s + name;
}

// A secret for this start, unguessable by other programs of the session.
QString newSecret()
{
    QString secret;
    for (int i = 0; i < 4; ++i) {
        // Four 32-bit numbers from the system generator, each padded to eight hex digits (0x1f →
        // "0000001f"), give a fixed 32-character secret.
        secret += u"%1"_s.arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    }
    return secret;
}

} // namespace

KWinScriptClient::KWinScriptClient(QDBusConnection bus, QString scriptDir, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_scriptDir(std::move(scriptDir)), m_secret(newSecret())
{
    // A folder given by the caller is kept as it is; every write checks it anyway.
    if (m_scriptDir.isEmpty()) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty()) {
            m_scriptDir = runtime + u"/kestravin-kwin"_s;
        } else {
            // No runtime folder of the session's: a new folder of our own in
            // the temporary folder, made private by mkdtemp, never one found
            // there.
            m_ownFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/kestravin-kwin-XXXXXX"_s);
            // If the temporary folder could not be made, the empty path makes ensurePrivateFolder
            // refuse every write.
            m_scriptDir = m_ownFolder->isValid() ? m_ownFolder->path() : QString();
        }
    }
}

bool KWinScriptClient::ensurePrivateFolder(const QString& path, QString* error)
{
    if (path.isEmpty()) {
        *error = u"no folder for the KWin scripts"_s;
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // An existing folder is accepted here and checked below rather than trusted; mkdir's mode is
    // also reduced by the umask.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = u"cannot make the KWin script folder %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The folder as it is, not what a link in its place points to: whoever
    // could change it could change a script between writing and loading.
    struct stat info { };
    if (::lstat(native.constData(), &info) != 0) {
        *error = u"cannot read the KWin script folder %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = u"the KWin script folder %1 is not a folder (a link or a file): refused"_s.arg(path);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *error = u"the KWin script folder %1 belongs to uid %2, not to this user: refused"_s.arg(path).arg(info.st_uid);
        return false;
    }
    // For example, mode 0750 passes while 0770 is refused for group write; the message prints the
    // mode as four octal digits.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = u"the KWin script folder %1 can be changed by others (mode %2): refused"_s.arg(path).arg(
            info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    // KWin reads each script by its path: a folder above that another user
    // may write (a runtime folder named in one) lets that user rename this
    // one away and put a script of its own in its place.
    if (!PrivateFolder::trustedWay(QFileInfo(QDir::cleanPath(QDir(path).absolutePath())).path())) {
        *error = u"the way to the KWin script folder %1 runs through a folder or link another user can change: "
                 "refused"_s.arg(path);
        return false;
    }
    return true;
}

KWinScriptClient::~KWinScriptClient()
{
    stop();
}

bool KWinScriptClient::isServed(const QDBusConnection& bus)
{
    // interface() can be null on a bus that is not connected; a failed registration query counts
    // as not served.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kwinService).value();
}

bool KWinScriptClient::isFrontScriptLoaded(const QDBusConnection& bus)
{
    if (!isServed(bus)) {
        return false;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, u"isScriptLoaded"_s);
    // The same name start() loads, so only this connection's reporting script counts, not another
    // instance's.
    call << pluginStem(bus) + u"-front"_s;
    const QDBusReply<bool> loaded = bus.call(call, QDBus::Block, 2000);
    return loaded.isValid() && loaded.value();
}

QString KWinScriptClient::writeScript(const QString& name, const QString& text, QString* error) const
{
    // The folder is checked before every write, since it can change between writes.
    if (!ensurePrivateFolder(m_scriptDir, error)) {
        qCWarning(lcKWinScript).noquote() << *error;
        return {};
    }
    const QString path = m_scriptDir + u'/' + name + u".js"_s;
    // QSaveFile renames into place only on commit, so KWin never reads half a script and a failed
    // write replaces nothing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = u"cannot write the KWin script "_s + path;
        return {};
    }
    return path;
}

int KWinScriptClient::loadScript(const QString& path, const QString& pluginName, QString* error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, u"loadScript"_s);
    call << path << pluginName;
    const QDBusReply<int> loaded = m_bus.call(call, QDBus::Block, 5000);
    // A negative id is KWin's refusal; an invalid reply carries the bus error instead.
    if (!loaded.isValid() || loaded.value() < 0) {
        *error = u"KWin did not load its script: "_s + (loaded.isValid() ? u"refused"_s : loaded.error().message());
        return -1;
    }
    // start() runs every loaded script that does not run yet.
    const QDBusMessage started = m_bus.call(
        QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, u"start"_s), QDBus::Block, 5000);
    // A script loaded but not started is unloaded so that nothing half-set-up stays in KWin; the
    // caller removes the file.
    if (started.type() == QDBusMessage::ErrorMessage) {
        *error = u"KWin did not start its script: "_s + started.errorMessage();
        unload(pluginName);
        return -1;
    }
    return loaded.value();
}

void KWinScriptClient::unload(const QString& pluginName)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, u"unloadScript"_s);
    call << pluginName;
    // The answer is ignored: this runs both before a load, where nothing of that name may exist,
    // and during cleanup.
    m_bus.call(call, QDBus::Block, 2000);
}

bool KWinScriptClient::start(QString* error)
{
    // Calling start() again while running does nothing.
    if (m_started) {
        return true;
    }
    if (!isServed(m_bus)) {
        *error = u"KWin is not on the session bus"_s;
        return false;
    }
    if (!m_registered) {
        // ExportScriptableSlots exposes only WindowActivated and ActionDone. The export survives a
        // failed start, so a retry does not export twice.
        if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
            *error = u"cannot export "_s + objectPath;
            return false;
        }
        m_registered = true;
    }
    QString text = QString::fromUtf8(kwinscripts::frontWindow);
    // The script calls back to this connection's unique name and carries the secret that
    // WindowActivated checks.
    text.replace(u"@SERVICE@"_s, m_bus.baseService());
    text.replace(u"@TOKEN@"_s, m_secret);
    const QString name = pluginStem(m_bus) + u"-front"_s;
    const QString path = writeScript(name, text, error);
    if (path.isEmpty()) {
        return false;
    }
    // A script of the same name left loaded would keep the new one out.
    unload(name);
    if (loadScript(path, name, error) < 0) {
        // The file holds the secret, so it does not stay behind when loading fails.
        QFile::remove(path);
        return false;
    }
    // KWin reads the file on its own thread after start(): it goes with the
    // script's first report, which the script sends as it starts.
    m_frontScriptFile = path;
    m_started = true;
    return true;
}

void KWinScriptClient::stop()
{
    if (m_started) {
        const QString name = pluginStem(m_bus) + u"-front"_s;
        unload(name);
        // The path is rebuilt just as writeScript made it; if the first report already removed the
        // file, removal simply fails.
        QFile::remove(m_scriptDir + u'/' + name + u".js"_s);
        m_frontScriptFile.clear();
        m_started = false;
    }
    for (const Pending& pending : std::as_const(m_pending)) {
        unload(pending.pluginName);
    }
    m_pending.clear();
    // The object is withdrawn last; a later start() exports it again.
    if (m_registered) {
        m_bus.unregisterObject(objectPath);
        m_registered = false;
    }
}

bool KWinScriptClient::minimize(const QString& windowId)
{
    return runOnce(windowId, u"minimize"_s);
}

bool KWinScriptClient::activate(const QString& windowId)
{
    return runOnce(windowId, u"activate"_s);
}

bool KWinScriptClient::runOnce(const QString& windowId, const QString& action)
{
    // The id goes into the script's text: only KWin's own form is taken.
    if (!m_registered || !isWindowId(windowId)) {
        return false;
    }
    // Tokens are the secret plus a counter that never repeats in a run ("<secret>-1",
    // "<secret>-2"), so each one-shot script has its own plugin name and reply key.
    const QString token = m_secret + u'-' + QString::number(m_nextToken++);
    QString text = QString::fromUtf8(kwinscripts::windowAction);
    text.replace(u"@SERVICE@"_s, m_bus.baseService());
    text.replace(u"@WINDOW@"_s, windowId);
    text.replace(u"@ACTION@"_s, action);
    text.replace(u"@TOKEN@"_s, token);
    const QString name = pluginStem(m_bus) + u"-action-"_s + token;
    QString error;
    const QString path = writeScript(name, text, &error);
    // An empty path skips loading, and removing an empty path does nothing.
    if (path.isEmpty() || loadScript(path, name, &error) < 0) {
        qCWarning(lcKWinScript) << "cannot" << action << windowId << ":" << error;
        QFile::remove(path);
        return false;
    }
    // Tracked only once KWin has taken the script.
    m_pending.insert(token, Pending { windowId, action, name });
    // The timer looks the token up again, since ActionDone may already have erased the entry; then
    // it does nothing.
    QTimer::singleShot(actionTimeoutMs, this, [this, token] {
        const auto it = m_pending.constFind(token);
        if (it != m_pending.constEnd()) {
            qCWarning(lcKWinScript) << "KWin did not run the script to" << it->action << it->windowId;
            unload(it->pluginName);
            QFile::remove(m_scriptDir + u'/' + it->pluginName + u".js"_s);
            m_pending.erase(it);
        }
    });
    return true;
}

bool KWinScriptClient::fromOurScript(bool trusted)
{
    // Direct C++ calls skip the bus checks.
    if (!calledFromDBus()) {
        return true;
    }
    // The owner is cached and looked up again only when a sender differs, so a restarted KWin
    // under a new unique name (":1.10" cached, ":1.55" now) is recognised on its first call.
    if (message().service() != m_kwinOwner) {
        m_kwinOwner = m_bus.interface()->serviceOwner(kwinService).value();
    }
    // With no owner of KWin's name, every caller is refused.
    if (m_kwinOwner.isEmpty() || message().service() != m_kwinOwner) {
        sendErrorReply(QDBusError::AccessDenied, u"only KWin reports windows"_s);
        return false;
    }
    // KWin runs any client's scripts: only ours know this start's secret.
    if (!trusted) {
        sendErrorReply(QDBusError::AccessDenied, u"not a script of this Kestravin"_s);
        return false;
    }
    return true;
}

void KWinScriptClient::WindowActivated(const QString& token, const QString& id, const QString& desktopFileName,
    const QString& resourceClass, const QString& pid, const QString& caption)
{
    // Only the reporting script carries the bare secret; one-shot tokens have a suffix, so they
    // cannot report windows.
    if (!fromOurScript(token == m_secret)) {
        return;
    }
    // The first accepted report proves KWin has read the file, so the secret leaves the disk.
    if (!m_frontScriptFile.isEmpty()) {
        QFile::remove(m_frontScriptFile);
        m_frontScriptFile.clear();
    }
    KWinWindow window;
    // A malformed id leaves the window empty, the same as nothing in front.
    if (isWindowId(id)) {
        window.id = id;
        window.desktopFileName = desktopFileName;
        window.resourceClass = resourceClass;
        // The pid arrives as text; anything that is not a number gives 0.
        window.pid = pid.toLongLong();
        window.caption = caption;
    }
    m_front = window;
    Q_EMIT frontWindowChanged(m_front);
}

void KWinScriptClient::ActionDone(const QString& token, const QString& done)
{
    const auto it = m_pending.constFind(token);
    // Trust here means that the token is pending, so an unknown or already finished token is
    // refused on the bus, and a direct call with one is dropped by the second check.
    if (!fromOurScript(it != m_pending.constEnd()) || it == m_pending.constEnd()) {
        return;
    }
    const Pending pending = *it;
    m_pending.erase(it);
    // Unloading from within the script's own call would wait on KWin, which
    // waits on this reply.
    QTimer::singleShot(0, this, [this, pending] {
        unload(pending.pluginName);
        QFile::remove(m_scriptDir + u'/' + pending.pluginName + u".js"_s);
    });
    // Only the exact text "true" counts as done.
    Q_EMIT actionFinished(pending.windowId, pending.action, done == u"true"_s);
}

DesktopShellDoor::Door KWinScriptClient::door(QDBusConnection bus)
{
    // The door is open only while this connection's reporting script is loaded, and absent
    // otherwise; the bus is captured by value for later reads.
    DesktopShellDoor::Door door;
    door.kind = ShellDoor::Kind::kwinScript;
    door.shell = DesktopSession::Shell::Plasma;
    door.service = u"org.kde.KWin"_s;
    door.read = [bus](ShellDoor::Status& status) {
        status.state = isFrontScriptLoaded(bus) ? ShellDoor::State::open : ShellDoor::State::absent;
    };
    return door;
}

} // namespace kestravin
