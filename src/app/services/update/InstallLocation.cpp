/*
 * Decides whether the running bundle sits in a removable, temporary or runtime folder, and if so
 * offers to copy it into ~/Applications/Kestravin and start the copy. offerMove runs the steps in
 * order: ask, quit the other instances, make the private parent, copy under a temporary name,
 * trash any existing target, rename the copy into place, launch it. Each failure shows a reason
 * built by failureReason and opens the parent folder. Every outcome of offerMove ends with
 * services.terminate.
 */
#include "app/services/update/InstallLocation.h"

#include "app/platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcMove, "com.kestravin.app.InstallLocation")

} // namespace

const QString InstallLocation::moveTitle = u"Mova o Kestravin para a pasta ~/Applications"_s;
const QString InstallLocation::moveText
    = u"Aberto direto do arquivo baixado, o Kestravin não consegue bloquear nem se atualizar."_s;
const QString InstallLocation::moveButton = u"Mover para ~/Applications"_s;
const QString InstallLocation::quitButton = u"Sair"_s;
const QString InstallLocation::failureTitle = u"Não foi possível mover"_s;
const QString InstallLocation::failureText
    = u"Mova a pasta do Kestravin para ~/Applications, dentro da sua pasta pessoal, e abra de lá."_s;

namespace {

bool isInside(const QString& path, const QString& folder)
{
    // An empty folder, such as an unset XDG_RUNTIME_DIR, contains nothing; otherwise every path
    // would count as inside it.
    if (folder.isEmpty()) {
        return false;
    }
    const QString base = QDir::cleanPath(folder);
    // The trailing slash keeps "/mnt2/x" from counting as inside "/mnt". After cleanPath, only "/"
    // itself already ends in one.
    return path == base || path.startsWith(base.endsWith(u'/') ? base : base + u'/');
}

// A path inside the home folder as the person knows it: "~/Applications".
QString homeShown(const QString& path, const InstallLocation::Environment& environment)
{
    const QString shown = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(environment.home);
    // With home "/home/u", "/home/u/Applications" becomes "~/Applications"; "/home/u2" is left as
    // it is because the prefix must end in '/'.
    if (!home.isEmpty() && (shown == home || shown.startsWith(home + u'/'))) {
        return u"~"_s + shown.mid(home.size());
    }
    return shown;
}

} // namespace

std::optional<QString> InstallLocation::runningBundle()
{
    const QString folder = QCoreApplication::applicationDirPath();
    // The marker file next to the executable is what makes a folder a bundle.
    if (folder.isEmpty() || !QFileInfo(folder + u'/' + bundleMarker.toString()).isFile()) {
        return std::nullopt;
    }
    return folder;
}

InstallLocation::Environment InstallLocation::currentEnvironment()
{
    return { QDir::homePath(), qEnvironmentVariable("XDG_RUNTIME_DIR") };
}

QString InstallLocation::destination(const Environment& environment)
{
    return QDir::cleanPath(environment.home) + u"/Applications/Kestravin"_s;
}

bool InstallLocation::needsMove(const QString& bundlePath, const Environment& environment)
{
    const QString path = QDir::cleanPath(bundlePath);
    // Relative paths, and anything inside home, never move. Home is checked first, so a home under
    // /mnt also stays put.
    if (!path.startsWith(u'/') || isInside(path, environment.home)) {
        return false;
    }
    static const QStringList removableOrTemporary { u"/media"_s, u"/run/media"_s, u"/mnt"_s, u"/tmp"_s };
    for (const QString& folder : removableOrTemporary) {
        // "/media/u/usb/Kestravin" needs a move; a bundle that is exactly "/tmp" does not.
        if (path != folder && isInside(path, folder)) {
            return true;
        }
    }
    // The runtime folder itself is excluded, like the fixed folders above.
    return path != QDir::cleanPath(environment.runtimeDir) && isInside(path, environment.runtimeDir);
}

bool InstallLocation::needsMove()
{
    const auto bundle = runningBundle();
    return bundle && needsMove(*bundle, currentEnvironment());
}

bool InstallLocation::copyTree(const QString& source, const QString& target, QString* error, int* errorNumber)
{
    const auto fail = [error, errorNumber](const QString& message) {
        if (errorNumber) {
            *errorNumber = errno;
        }
        if (error) {
            *error = message;
        }
        return false;
    };
    struct stat rootInfo { };
    // lstat, so a link given as the source root is refused rather than copied through.
    if (::lstat(QFile::encodeName(source).constData(), &rootInfo) != 0 || !S_ISDIR(rootInfo.st_mode)) {
        return fail(u"not a folder: %1"_s.arg(source));
    }
    if (!QDir().mkdir(target)) {
        return fail(u"cannot create %1"_s.arg(target));
    }
    QFile::setPermissions(target, QFileInfo(source).permissions());
    QDirIterator it(
        source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // The target path comes from swapping the source prefix: with source "/a/K", the entry
        // "/a/K/lib/x" becomes target + "/lib/x".
        const QString to = target + from.mid(source.size());
        const QByteArray fromPath = QFile::encodeName(from);
        struct stat info { };
        if (::lstat(fromPath.constData(), &info) != 0) {
            return fail(u"cannot read %1"_s.arg(from));
        }
        if (S_ISLNK(info.st_mode)) {
            // The link keeps its own text, relative or not.
            char buffer[4096];
            // One byte is held back from the buffer. readlink adds no terminator, so QByteArray
            // with the length supplies one.
            const ssize_t length = ::readlink(fromPath.constData(), buffer, sizeof buffer - 1);
            if (length < 0 || ::symlink(QByteArray(buffer, int(length)).constData(), QFile::encodeName(to)) != 0) {
                return fail(u"cannot copy the link %1"_s.arg(from));
            }
        } else if (S_ISDIR(info.st_mode)) {
            if (!QDir().mkdir(to)) {
                return fail(u"cannot create %1"_s.arg(to));
            }
            ::chmod(QFile::encodeName(to).constData(), info.st_mode & 07777);
        } else if (S_ISREG(info.st_mode)) {
            // QFile::copy refuses an existing target; the tree is being built in a fresh folder.
            if (!QFile::copy(from, to)) {
                return fail(u"cannot copy %1"_s.arg(from));
            }
            ::chmod(QFile::encodeName(to).constData(), info.st_mode & 07777);
        } else {
            // errno is cleared so failureReason picks its generic case. Sockets, fifos and devices
            // are refused.
            errno = 0;
            return fail(u"not a file, folder or link: %1"_s.arg(from));
        }
    }
    return true;
}

QString InstallLocation::failureReason(int errorNumber, const QString& path, const Environment& environment)
{
    const QString shown = homeShown(path, environment);
    // Each cause with the advice that can mend it: moving the folder by hand
    // frees no disk and writes no read-only one.
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return u"Sua conta não tem permissão para escrever em %1. "_s.arg(shown) + failureText;
    case ENOSPC:
    case EDQUOT:
        return u"Não há espaço livre no disco para a cópia em %1. Libere espaço no disco e abra o Kestravin de novo."_s
            .arg(shown);
    case EROFS:
        return u"O disco de %1 só permite leitura. Peça a quem cuida deste computador para liberar a escrita nele e "
               u"abra o Kestravin de novo."_s.arg(shown);
    // No system cause is known, as with a non-file entry found by copyTree.
    case 0:
        return u"A cópia para %1 não pôde ser concluída. "_s.arg(shown) + failureText;
    default:
        return u"A cópia para %1 falhou: %2. "_s.arg(shown, QString::fromLocal8Bit(std::strerror(errorNumber)))
            + failureText;
    }
}

bool InstallLocation::offerMove(const QString& bundlePath, const Environment& environment, MoveServices& services)
{
    // Declining the move ends the process too.
    if (!services.askToMove()) {
        services.terminate();
        return false;
    }
    const QString target = destination(environment);
    const QString folder = QFileInfo(target).path();
    // Opens the parent folder so the person can move the bundle by hand, as failureText advises.
    const auto failed = [&](const QString& reason) {
        services.showMoveFailure(reason);
        services.openFolder(folder);
        services.terminate();
        return false;
    };
    const auto failedAt
        = [&](const QString& path, int errorNumber) { return failed(failureReason(errorNumber, path, environment)); };

    // The other instances end before the copy, so that no old copy keeps
    // writing the configuration next to the new one.
    services.quitOtherInstances(quitWait);

    // The copy is made under a temporary name beside the destination; the old
    // install is replaced only once the copy is whole. The folder is the
    // person's alone whatever the umask, as the application's other folders
    // are: the copy is what they run.
    errno = 0;
    // errno is cleared before each step, so a stale value from earlier is never reported as the
    // cause.
    if (!PrivateFolder::make(folder)) {
        return failedAt(folder, errno);
    }
    errno = 0;
    // A sibling of the target, so the final rename stays on one file system. QTemporaryDir removes
    // this folder and anything left in it when it goes out of scope.
    QTemporaryDir staging(folder + u"/.Kestravin-moving-XXXXXX"_s);
    if (!staging.isValid()) {
        return failedAt(folder, errno);
    }
    const QString copy = staging.path() + u"/Kestravin"_s;
    QString error;
    int errorNumber = 0;
    if (!copyTree(bundlePath, copy, &error, &errorNumber)) {
        qCWarning(lcMove, "InstallLocation: the copy failed: %s", qPrintable(error));
        return failedAt(folder, errorNumber);
    }
    // isSymLink also catches a dangling link, which exists() does not see.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // The trash lives in the data folder, which a fresh home may lack.
        PrivateFolder::make(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        if (!QFile::moveToTrash(target)) {
            qCWarning(lcMove, "InstallLocation: the older copy could not be moved to the trash");
            return failed(u"Já existe um Kestravin em %1, e ele não pôde ir para a lixeira. Apague ou mova essa cópia "
                          u"e abra o Kestravin de novo."_s.arg(homeShown(target, environment)));
        }
    }
    // After this rename the copy's folder is gone from staging, so the cleanup removes only the
    // empty temporary folder.
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) != 0) {
        return failedAt(target, errno);
    }
    // Nothing like a quarantine mark exists here: nothing to clear.
    if (!services.launch(target + u'/' + executableName.toString(), &error)) {
        qCWarning(lcMove, "InstallLocation: the moved copy did not start: %s", qPrintable(error));
        return failed(u"A cópia foi movida, mas não abriu: %1. Tente abri-la de novo em %2."_s.arg(
            error, homeShown(target, environment)));
    }
    // The old location stops once the moved copy has started.
    services.terminate();
    return true;
}

} // namespace kestravin
