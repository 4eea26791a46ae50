/*
 * Works out the hidden working names beside a bundle folder, and moves a staged bundle into the
 * bundle's place. It does this either with one atomic exchange or with two renames that can be
 * undone. Each helper inspects paths with lstat, so a symbolic link under a working name is
 * reported or left alone rather than followed. swap expects a whole bundle already waiting at
 * stagedBundle. recover runs at start, repairs what an interrupted swap left, then sweeps leftover
 * working folders and downloads.
 */
#include "app/services/update/BundleSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin::BundleSwap {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "com.kestravin.app.Update")

QString sibling(const QString& bundlePath, const QString& suffix)
{
    // For "/opt/apps/Kestravin/", cleanPath drops the trailing slash, so path() is "/opt/apps" and
    // fileName() is "Kestravin". With suffix "-old" this gives "/opt/apps/.Kestravin-old", a
    // hidden entry in the same parent folder, so later renames stay on one file system.
    const QFileInfo info(QDir::cleanPath(bundlePath));
    return info.path() + u"/."_s + info.fileName() + suffix;
}

bool renamePath(const QString& from, const QString& to)
{
    // Plain POSIX rename with no fallback copy; on failure errno is left as set for callers that
    // report strerror.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool present(const QString& path)
{
    struct stat info { };
    // lstat, so a dangling symbolic link still counts as present and is never treated as a free
    // name.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

bool isSymLink(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool removeWorkingFile(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // A path that does not exist counts as removed; any other lstat failure, such as no
        // permission, is reported as false.
        return errno == ENOENT;
    }
    if (S_ISLNK(info.st_mode)) {
        qCWarning(lcUpdate).noquote() << u"BundleSwap: left the symbolic link %1 alone"_s.arg(path);
        return false;
    }
    // A real folder: the links inside it are removed as links, never followed.
    if (S_ISDIR(info.st_mode)) {
        return QDir(path).removeRecursively();
    }
    // Regular files and other non-folders go through QFile::remove.
    return QFile::remove(path);
}

QString partialFolder(const QString& bundlePath)
{
    return sibling(bundlePath, u"-update.partial"_s);
}

QString stagingFolder(const QString& bundlePath)
{
    return sibling(bundlePath, u"-update"_s);
}

QString stagedBundle(const QString& bundlePath)
{
    // The staged bundle is always a folder named "Kestravin" inside the staging folder, whatever
    // the bundle's own name is.
    return stagingFolder(bundlePath) + u"/Kestravin"_s;
}

QString oldFolder(const QString& bundlePath)
{
    return sibling(bundlePath, u"-old"_s);
}

bool swap(const QString& bundlePath, QString* error, bool allowExchange)
{
    const QString bundle = QDir::cleanPath(bundlePath);
    const QString staged = stagedBundle(bundle);
    const auto fail = [error](const QString& message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    const QString old = oldFolder(bundle);
    // All three working names are checked before anything moves, so a link at any of them can
    // never redirect a rename.
    for (const QString& working : { stagingFolder(bundle), staged, old }) {
        if (isSymLink(working)) {
            return fail(u"%1 is a symbolic link"_s.arg(working));
        }
    }
    // isDir follows links, but the loop above has already refused a link at the staged path.
    if (!QFileInfo(staged).isDir()) {
        return fail(u"no staged bundle"_s);
    }
    if (allowExchange) {
        const QByteArray from = QFile::encodeName(staged);
        const QByteArray to = QFile::encodeName(bundle);
        // RENAME_EXCHANGE swaps both names in one step, so there is no instant without a bundle at
        // bundlePath. Both names must already exist.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
            // The old bundle now sits where the staged one was.
            removeWorkingFile(stagingFolder(bundle));
            return true;
        }
        // These errno values mean the kernel or file system lacks exchange, so control falls
        // through to the two-rename path. Any other error returns with nothing moved.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            return fail(u"cannot exchange the folders: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    // A leftover old folder is cleared first, because rename onto a non-empty folder fails.
    if (!removeWorkingFile(old)) {
        return fail(u"cannot remove %1"_s.arg(old));
    }
    if (!renamePath(bundle, old)) {
        return fail(u"cannot move the old bundle aside: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!renamePath(staged, bundle)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        // Undo of the first rename; its result is not checked. If it also fails, recover later
        // finds no bundle, only the old folder, and rolls back.
        renamePath(old, bundle);
        return fail(u"cannot put the new bundle in place: %1"_s.arg(reason));
    }
    // Cleanup failures do not fail the swap; recover removes these names at the next start.
    removeWorkingFile(old);
    removeWorkingFile(stagingFolder(bundle));
    return true;
}

void recover(const QString& bundlePath)
{
    const QString bundle = QDir::cleanPath(bundlePath);
    // Only real folders are moved into place, never what a link points at.
    const auto realFolder = [](const QString& path) { return !isSymLink(path) && QFileInfo(path).isDir(); };
    // A missing bundle means a swap stopped between its two renames. Finishing with the staged
    // bundle is preferred, and only when the staging folder and the bundle inside it are both real
    // folders.
    if (!present(bundle)) {
        if (realFolder(stagingFolder(bundle)) && realFolder(stagedBundle(bundle))
            && renamePath(stagedBundle(bundle), bundle)) {
            qCInfo(lcUpdate, "BundleSwap: finished an interrupted update");
        } else if (realFolder(oldFolder(bundle)) && renamePath(oldFolder(bundle), bundle)) {
            qCInfo(lcUpdate, "BundleSwap: rolled back an interrupted update");
        }
    }
    // When neither move succeeded, the sweep below is skipped, so the old and staged copies are
    // kept for a later start.
    if (!present(bundle)) {
        return;
    }
    removeWorkingFile(oldFolder(bundle));
    removeWorkingFile(partialFolder(bundle));
    removeWorkingFile(stagingFolder(bundle));
    // Downloads an ended process left.
    const QFileInfo info(bundle);
    // Matches the names downloadPath builds, such as ".Kestravin-2.1.0.tar.xz.download".
    // QDir::Hidden is needed because of the leading dot.
    const QStringList downloads = QDir(info.path())
                                      .entryList({ u"."_s + info.fileName() + u"-*.tar.xz.download"_s },
                                          QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : downloads) {
        removeWorkingFile(info.path() + u'/' + name);
    }
}

} // namespace kestravin::BundleSwap
