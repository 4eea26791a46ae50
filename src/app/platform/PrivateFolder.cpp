#include "app/platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// A folder or link on the way that no one but this user and root can
// change: theirs, and a folder writable by nobody else unless sticky (where
// no one may rename or remove what is not theirs).
bool heldByUserOrRoot(const struct stat& info)
{
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return false;
    return S_ISLNK(info.st_mode) || (info.st_mode & S_ISVTX) != 0 || (info.st_mode & 022) == 0;
}

} // namespace

bool PrivateFolder::make(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // From the root down, so that every folder made is made by this call
    // with its mode.
    QString folder;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        folder += u'/' + part;
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) == 0) {
            // The umask may have taken bits the owner needs.
            ::chmod(native.constData(), 0700);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat info { };
    return ::stat(QFile::encodeName(absolute).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void PrivateFolder::makeSettingsFolder()
{
    // Where QSettings keeps the application's defaults: the organization's
    // folder in the home's config folder.
    const QString settings = QSettings().fileName();
    if (QDir::isAbsolutePath(settings))
        make(QFileInfo(settings).absolutePath());
}

bool PrivateFolder::trustedWay(const QString& path)
{
    if (!path.startsWith(u'/'))
        return false;
    constexpr int linksAtMost = 40;
    int links = 0;
    QStringList rest = path.split(u'/', Qt::SkipEmptyParts);
    const auto root = [] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); };
    int fd = root();
    bool trusted = true;
    while (trusted && fd >= 0) {
        struct stat info { };
        trusted = ::fstat(fd, &info) == 0 && heldByUserOrRoot(info);
        if (!trusted || rest.isEmpty())
            break;
        const QByteArray name = QFile::encodeName(rest.takeFirst());
        if (name == ".")
            continue;
        if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            trusted = false;
        } else if (S_ISLNK(info.st_mode)) {
            std::array<char, PATH_MAX> target {};
            const ssize_t length = ::readlinkat(fd, name.constData(), target.data(), target.size());
            trusted = ++links <= linksAtMost && heldByUserOrRoot(info) && length > 0 && size_t(length) < target.size();
            if (!trusted)
                break;
            const QString to = QFile::decodeName(QByteArray(target.data(), length));
            rest = to.split(u'/', Qt::SkipEmptyParts) + rest;
            if (to.startsWith(u'/')) {
                ::close(fd);
                fd = root();
            }
            // The folder the link is in is checked again: nothing moved.
        } else {
            const int next = ::openat(fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return trusted && fd >= 0;
}

} // namespace kestravin
