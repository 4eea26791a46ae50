#include "app/platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace kestravin {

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

} // namespace kestravin
