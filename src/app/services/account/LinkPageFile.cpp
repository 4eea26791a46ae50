#include "app/services/account/LinkPageFile.h"

#include "app/platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// A folder held open by its descriptor, so that what was checked is what is
// written in: a folder renamed or replaced by its path afterwards is not
// this one.
class Folder {
public:
    Folder() = default;
    Folder(int fd, QString path) : m_fd(fd), m_path(std::move(path)) { }
    Folder(Folder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) { }
    Folder& operator=(Folder&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        std::swap(m_path, other.m_path);
        return *this;
    }
    ~Folder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};

// Whether the open folder `fd` is this user's, with none of the `closed`
// mode bits set.
bool ownFolder(int fd, mode_t closed)
{
    struct stat info { };
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & closed) == 0;
}

Folder checked(int fd, const QString& path, mode_t closed)
{
    if (ownFolder(fd, closed))
        return { fd, path };
    if (fd >= 0)
        ::close(fd);
    return {};
}

QString hidden(const QString& name, const QString& value)
{
    return u"<input type=\"hidden\" name=\"%1\" value=\"%2\">\n"_s.arg(name.toHtmlEscaped(), value.toHtmlEscaped());
}

// Whether a page file may be made: the folders it goes in are then made
// when missing.
enum class Make { folders, nothing };

// The subfolder `name` of `parent`, made 0700 when missing and opened
// without following a link; closed when it is not this user's or has any of
// the `closed` mode bits.
Folder subfolder(const Folder& parent, const char* name, Make make, mode_t closed)
{
    if (!parent.isOpen())
        return {};
    if (make == Make::folders && ::mkdirat(parent.fd(), name, 0700) != 0 && errno != EEXIST)
        return {};
    return checked(::openat(parent.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
        parent.path() + u'/' + QLatin1StringView(name), closed);
}

// The home's cache folder as the base directory rules name it: an absolute
// XDG_CACHE_HOME, else ~/.cache; it must be a folder of this user's that
// nobody else can write (links followed: it may be a link of the person's),
// on a way nobody else can change (PrivateFolder::trustedWay).
Folder homeCache(Make make)
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/')) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(u'/'))
            return {};
        cache = home + u"/.cache"_s;
    }
    const QByteArray name = QFile::encodeName(cache);
    if (make == Make::folders)
        ::mkdir(name.constData(), 0700);
    if (!PrivateFolder::trustedWay(cache))
        return {};
    return checked(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), cache, 022);
}

// The session's runtime folder as it is named (not a link, on a way nobody
// else can change), never a stand-in in a shared temporary folder (where
// Qt's runtime location falls back).
Folder runtimeFolder(Make make)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.startsWith(u'/') || !PrivateFolder::trustedWay(runtime))
        return {};
    const Folder base = checked(
        ::open(QFile::encodeName(runtime).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), runtime, 077);
    return subfolder(base, "kestravin", make, 077);
}

// `Kestravin/link-pages` of the home's cache, each folder checked on its
// descriptor from the cache down: `Kestravin` (shared with the site icons)
// writable by nobody else, `link-pages` closed to everyone else.
Folder cacheFolder(Make make)
{
    return subfolder(subfolder(homeCache(make), "Kestravin", make, 022), "link-pages", make, 077);
}

// The folder the pages go in. Without a runtime folder of this user's own,
// a private folder in the home's cache: the page's address with the link
// code would otherwise go on the browser's command line.
Folder pageFolder()
{
    Folder runtime = runtimeFolder(Make::folders);
    return runtime.isOpen() ? std::move(runtime) : cacheFolder(Make::folders);
}

QString pageStart(const QUrl& action, const char* method)
{
    // The browser sends the form as soon as the page is loaded; without
    // scripts the person presses the button.
    return u"<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"_s
           u"<meta name=\"referrer\" content=\"no-referrer\">\n<title>Conectar o Kestravin</title>\n"_s
           u"</head>\n<body onload=\"document.forms[0].submit()\">\n"_s
           u"<form method=\"%1\" action=\"%2\">\n"_s.arg(QLatin1StringView(method),
               action.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded).toHtmlEscaped());
}

QString pageEnd()
{
    return u"<noscript><button type=\"submit\">Continuar</button></noscript>\n</form>\n</body>\n</html>\n"_s;
}

} // namespace

QString LinkPageFile::folder()
{
    return pageFolder().path();
}

int LinkPageFile::sweep()
{
    int removed = 0;
    for (const Folder& folder : { runtimeFolder(Make::nothing), cacheFolder(Make::nothing) }) {
        if (!folder.isOpen())
            continue;
        for (const QString& name :
            QDir(folder.path()).entryList({ u"link-*.html"_s }, QDir::Files | QDir::System | QDir::Hidden)) {
            if (::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0) == 0)
                ++removed;
        }
    }
    return removed;
}

std::unique_ptr<LinkPageFile> LinkPageFile::write(
    const QUrl& webURL, const QString& code, const QString& key, const QString& install)
{
    if (code.isEmpty() || key.isEmpty())
        return nullptr;
    QString html = pageStart(webURL, "post");
    html += hidden(u"code"_s, code) + hidden(u"key"_s, key) + hidden(u"action"_s, u"open"_s);
    if (!install.isEmpty())
        html += hidden(u"install"_s, install);
    return create(html + pageEnd());
}

std::unique_ptr<LinkPageFile> LinkPageFile::opening(const QUrl& page)
{
    if (!page.isValid() || page.isLocalFile())
        return nullptr;
    // A form sent by GET makes its fields the address's whole query.
    QString html = pageStart(page, "get");
    for (const auto& [name, value] : QUrlQuery(page).queryItems(QUrl::FullyDecoded))
        html += hidden(name, value);
    return create(html + pageEnd());
}

std::unique_ptr<LinkPageFile> LinkPageFile::create(const QString& html)
{
    const Folder folder = pageFolder();
    if (!folder.isOpen())
        return nullptr;
    const QString name = u"link-%1.html"_s.arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    const QByteArray encoded = QFile::encodeName(name);
    // Made anew in the folder checked above, whatever its path names now.
    const int fd
        = ::openat(folder.fd(), encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    const QByteArray text = html.toUtf8();
    const bool written
        = ::fchmod(fd, 0600) == 0 && ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    if (!written) {
        ::unlinkat(folder.fd(), encoded.constData(), 0);
        return nullptr;
    }
    return std::unique_ptr<LinkPageFile>(new LinkPageFile(folder.path() + u'/' + name));
}

LinkPageFile::~LinkPageFile()
{
    ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace kestravin
