#include "app/platform/linux/gnome/GnomeShellExtension.h"

#include "app/platform/PrivateFolder.h"
#include "app/platform/linux/gnome/GnomeShellWindows.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcShellWindows)

namespace kestravin {
namespace {

const QString shellService = u"org.gnome.Shell"_s;
const QString shellPath = u"/org/gnome/Shell"_s;
const QString extensionsInterface = u"org.gnome.Shell.Extensions"_s;

// ExtensionState of GNOME Shell's extensionUtils.js.
enum ShellExtensionState { Enabled = 1, Disabled = 2, Error = 3, OutOfDate = 4, Initialized = 6 };

// "['a@b', 'c@d']" or "@as []", as gsettings prints a string array.
QStringList parseStringArray(const QString& text)
{
    QStringList items;
    static const QRegularExpression item(u"'([^']*)'"_s);
    for (auto it = item.globalMatch(text); it.hasNext();) {
        items << it.next().captured(1);
    }
    return items;
}

bool copyFolder(const QString& from, const QString& to)
{
    if (!PrivateFolder::make(to)) {
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            PrivateFolder::make(target);
            continue;
        }
        QFile::remove(target);
        if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

} // namespace

GnomeShellExtension::GnomeShellExtension(QDBusConnection bus, QString bundledRoot, QString dataHome, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_bundledRoot(std::move(bundledRoot)),
      m_dataHome(dataHome.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                    : std::move(dataHome))
{
}

QVariantMap GnomeShellExtension::info() const
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface, u"GetExtensionInfo"_s);
    call << uuid.toString();
    const QDBusReply<QVariantMap> reply = m_bus.call(call, QDBus::Block, 3000);
    return reply.isValid() ? reply.value() : QVariantMap();
}

int GnomeShellExtension::shellMajorVersion() const
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(shellService, shellPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    call << shellService << u"ShellVersion"_s;
    const QDBusReply<QDBusVariant> reply = m_bus.call(call, QDBus::Block, 3000);
    return reply.isValid() ? reply.value().variant().toString().section(u'.', 0, 0).toInt() : 0;
}

GnomeShellExtension::State GnomeShellExtension::state() const
{
    m_error.clear();
    m_refusal.clear();
    if (!GnomeShellWindows::trustedOwner(m_bus).isEmpty()) {
        return State::Running;
    }
    const QVariantMap known = info();
    if (known.isEmpty()) {
        return enabledInSettings().contains(uuid.toString()) ? State::EnabledForNextLogin : State::NotInstalled;
    }
    const int shellState = known.value(u"state"_s).toInt();
    switch (shellState) {
    case Enabled:
        // The shell runs it; its name is on the way, unless another program
        // holds it, which the application does not trust. The shell may
        // have taken the name since it was looked at above.
        if (m_bus.interface()->serviceOwner(GnomeShellWindows::serviceName.toString()).value().isEmpty()
            || !GnomeShellWindows::trustedOwner(m_bus).isEmpty()) {
            return State::Running;
        }
        m_error = u"outro programa ocupa o nome da extensão no barramento da sessão"_s;
        m_refusal = u"another program holds %1 on the session bus"_s.arg(GnomeShellWindows::serviceName);
        return State::Failed;
    case Error:
    case OutOfDate: {
        const int shell = shellMajorVersion();
        const QString shellName = shell > 0 ? u"GNOME %1"_s.arg(shell) : u"GNOME"_s;
        const QString declared = known.value(u"shell-version"_s).toStringList().join(u", "_s);
        const QString message = known.value(u"error"_s).toString();
        // GNOME marks an extension as failed while it loads it and sets a
        // message only when it really failed.
        if (shellState == Error && message.isEmpty()) {
            return State::Disabled;
        }
        if (shellState == OutOfDate) {
            m_error = u"o %1 recusou esta cópia da extensão, feita para o GNOME %2"_s.arg(shellName, declared);
            m_refusal
                = u"%1 refused it as out of date (the copy it found declares GNOME %2)"_s.arg(shellName, declared);
        } else {
            m_error = message.isEmpty() ? u"a extensão falhou ao iniciar"_s : message;
            m_refusal
                = u"%1 stopped it with an error: %2"_s.arg(shellName, message.isEmpty() ? u"(no message)"_s : message);
        }
        return State::Failed;
    }
    default:
        return State::Disabled;
    }
}

QString GnomeShellExtension::error() const
{
    return m_error;
}

QString GnomeShellExtension::refusal() const
{
    return m_refusal;
}

bool GnomeShellExtension::installBundledCopy(QString* error)
{
    const QString form = shellMajorVersion() >= 45 ? u"module"_s : u"legacy"_s;
    const QString from = m_bundledRoot + u'/' + form + u'/' + uuid.toString();
    const QString to = m_dataHome + u"/gnome-shell/extensions/"_s + uuid.toString();
    if (!QFileInfo::exists(from + u"/metadata.json"_s)) {
        *error = u"the bundle has no copy of the extension at "_s + from;
        return false;
    }
    if (!copyFolder(from, to)) {
        *error = u"cannot write the extension into "_s + to;
        return false;
    }
    return true;
}

QStringList GnomeShellExtension::enabledInSettings() const
{
    QProcess gsettings;
    gsettings.start(u"gsettings"_s, { u"get"_s, u"org.gnome.shell"_s, u"enabled-extensions"_s });
    if (!gsettings.waitForFinished(5000) || gsettings.exitCode() != 0) {
        return {};
    }
    return parseStringArray(QString::fromUtf8(gsettings.readAllStandardOutput()));
}

bool GnomeShellExtension::enableInSettings()
{
    QStringList enabled = enabledInSettings();
    if (!enabled.contains(uuid.toString())) {
        enabled << uuid.toString();
    }
    QStringList quoted;
    for (const QString& item : std::as_const(enabled)) {
        quoted << u'\'' + item + u'\'';
    }
    QProcess gsettings;
    gsettings.start(u"gsettings"_s,
        { u"set"_s, u"org.gnome.shell"_s, u"enabled-extensions"_s, u'[' + quoted.join(u", "_s) + u']' });
    return gsettings.waitForFinished(5000) && gsettings.exitCode() == 0;
}

GnomeShellExtension::State GnomeShellExtension::enable()
{
    const State now = state();
    if (now == State::Running || now == State::EnabledForNextLogin) {
        return now;
    }
    if (now == State::NotInstalled) {
        // The shell has no copy from this login: the bundle writes its own,
        // which the shell reads at the next one.
        QString why;
        if (!m_bundledRoot.isEmpty() && !installBundledCopy(&why)) {
            qCWarning(lcShellWindows) << "cannot install the GNOME Shell extension:" << why;
            m_error = why;
            return State::NotInstalled;
        }
        if (!enableInSettings()) {
            m_error = u"gsettings could not enable the extension"_s;
            return State::NotInstalled;
        }
        return state();
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface, u"EnableExtension"_s);
    call << uuid.toString();
    const QDBusReply<bool> enabled = m_bus.call(call, QDBus::Block, 5000);
    if (!enabled.isValid() || !enabled.value()) {
        enableInSettings();
    }
    // The shell runs an extension it knows as soon as it is enabled.
    const QDeadlineTimer deadline(2000);
    State after = state();
    while (after == State::Disabled && !deadline.hasExpired()) {
        QThread::msleep(50);
        after = state();
    }
    return after;
}

namespace {

ShellDoor::State doorState(GnomeShellExtension::State state)
{
    switch (state) {
    case GnomeShellExtension::State::Running:
        return ShellDoor::State::open;
    case GnomeShellExtension::State::EnabledForNextLogin:
        return ShellDoor::State::openFromNextLogin;
    case GnomeShellExtension::State::Disabled:
        return ShellDoor::State::shut;
    case GnomeShellExtension::State::NotInstalled:
        return ShellDoor::State::absent;
    case GnomeShellExtension::State::Failed:
        break;
    }
    return ShellDoor::State::failed;
}

} // namespace

DesktopShellDoor::Door GnomeShellExtension::door(QDBusConnection bus, QString bundledRoot)
{
    DesktopShellDoor::Door door;
    door.kind = ShellDoor::Kind::gnomeExtension;
    door.shell = DesktopSession::Shell::Gnome;
    door.service = shellService;
    door.read = [bus, bundledRoot](ShellDoor::Status& status) {
        const GnomeShellExtension extension(bus, bundledRoot);
        status.state = doorState(extension.state());
        status.error = extension.error();
        // Said once for each new reason, however often the page asks.
        static QString logged;
        if (extension.refusal() != logged) {
            logged = extension.refusal();
            if (!logged.isEmpty()) {
                qCWarning(lcShellWindows).noquote() << u"GNOME Shell does not run Kestravin's extension: "_s + logged;
            }
        }
    };
    door.open = [bus, bundledRoot] { GnomeShellExtension(bus, bundledRoot).enable(); };
    return door;
}

} // namespace kestravin
