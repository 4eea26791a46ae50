#include "app/services/account/LinkPageFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// A folder of this user's alone: a real folder (not a link), owned by this
// user, closed to group and others.
bool privateFolder(const QString& path)
{
    struct stat info { };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString hidden(const QString& name, const QString& value)
{
    return u"<input type=\"hidden\" name=\"%1\" value=\"%2\">\n"_s.arg(name, value.toHtmlEscaped());
}

// Whether a page file may be made: the folders it goes in are then made
// when missing.
enum class Make { folders, nothing };

// The subfolder `name` of `base`, made private when missing; empty when it is
// not this user's alone.
QString ownFolder(const QString& base, const QString& name, Make make)
{
    if (base.isEmpty())
        return {};
    const QString folder = base + u'/' + name;
    if (make == Make::folders && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return privateFolder(folder) ? folder : QString();
}

// The home's cache folder as the base directory rules name it: an absolute
// XDG_CACHE_HOME, else ~/.cache; it must be a folder of this user's that
// nobody else can write (links followed: it may be a link of the person's).
QString homeCache(Make make)
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/')) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(u'/'))
            return {};
        cache = home + u"/.cache"_s;
    }
    if (make == Make::folders)
        ::mkdir(QFile::encodeName(cache).constData(), 0700);
    struct stat info { };
    if (::stat(QFile::encodeName(cache).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 022) != 0)
        return {};
    return cache;
}

QString runtimeFolder(Make make)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return privateFolder(runtime) ? ownFolder(runtime, u"kestravin"_s, make) : QString();
}

QString cacheFolder(Make make)
{
    const QString cache = homeCache(make);
    if (cache.isEmpty())
        return {};
    const QString parent = cache + u"/Kestravin"_s;
    if (make == Make::folders && ::mkdir(QFile::encodeName(parent).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return ownFolder(parent, u"link-pages"_s, make);
}

} // namespace

QString LinkPageFile::folder()
{
    // The session's runtime folder as it is named, never a stand-in in a
    // shared temporary folder (where Qt's runtime location falls back).
    // Without a runtime folder of this user's own, a private folder in the
    // home's cache: the page's address with the link code would otherwise go
    // on the browser's command line.
    const QString runtime = runtimeFolder(Make::folders);
    return runtime.isEmpty() ? cacheFolder(Make::folders) : runtime;
}

int LinkPageFile::sweep()
{
    int removed = 0;
    for (const QString& folder : { runtimeFolder(Make::nothing), cacheFolder(Make::nothing) }) {
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({ u"link-*.html"_s }, QDir::Files | QDir::System | QDir::Hidden)) {
            if (::unlink(QFile::encodeName(dir.filePath(name)).constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

std::unique_ptr<LinkPageFile> LinkPageFile::write(
    const QUrl& webURL, const QString& code, const QString& key, const QString& install)
{
    const QString folder = LinkPageFile::folder();
    if (folder.isEmpty() || code.isEmpty() || key.isEmpty())
        return nullptr;
    const QUrl action = webURL.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // The browser posts the form as soon as the page is loaded; without
    // scripts the person presses the button.
    QString html = u"<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"_s
                   u"<meta name=\"referrer\" content=\"no-referrer\">\n<title>Conectar o Kestravin</title>\n"_s
                   u"</head>\n<body onload=\"document.forms[0].submit()\">\n"_s
                   u"<form method=\"post\" action=\"%1\">\n"_s.arg(action.toString(QUrl::FullyEncoded).toHtmlEscaped());
    html += hidden(u"code"_s, code) + hidden(u"key"_s, key) + hidden(u"action"_s, u"open"_s);
    if (!install.isEmpty())
        html += hidden(u"install"_s, install);
    html += u"<noscript><button type=\"submit\">Continuar</button></noscript>\n</form>\n</body>\n</html>\n"_s;

    const QString path = folder + u"/link-%1.html"_s.arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    const QByteArray text = html.toUtf8();
    const bool written
        = ::fchmod(fd, 0600) == 0 && ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    if (!written) {
        ::unlink(name.constData());
        return nullptr;
    }
    return std::unique_ptr<LinkPageFile>(new LinkPageFile(path));
}

LinkPageFile::~LinkPageFile()
{
    ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace kestravin
