#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace kestravin {

// The page the browser opens for a link: a file only this user can read
// (0600 in a 0700 folder of the session's runtime folder, or, without a
// runtime folder of this user's own, of the home's cache; each on a way from
// the root that only this user and root can change) holding a form that
// sends itself to the service's link page: with the link's page key for a
// link begun with the setup code, else with the link code. Its address, which
// goes on the browser's command line where every user of the computer can
// read it, names only the file; the key, which stands for the setup code, and
// the link code, with which the page cancels the link, travel from the
// browser itself. The file goes with the object, and a file left by a process
// that was killed goes at the next start (sweep).
class LinkPageFile {
public:
    // Writes the page for the link `code` of the confirmation page `webURL`
    // (its query and fragment dropped) that posts `key` and `install`; null
    // when no folder of this user's alone is there to hold it (the page then
    // opens without its code: DeviceLink::withoutCode).
    static std::unique_ptr<LinkPageFile> write(
        const QUrl& webURL, const QString& code, const QString& key, const QString& install);
    // Writes the page that asks the browser for the confirmation page `page`
    // (its query sent as the form's fields); null as for write().
    static std::unique_ptr<LinkPageFile> opening(const QUrl& page);
    // The folder the pages go in, made private when missing: the runtime
    // folder's `kestravin`, else the home cache's `Kestravin/link-pages`;
    // empty when neither is this user's alone.
    static QString folder();
    // Removes the page files an earlier run left (it was killed before its
    // link ended); the number removed. Only the one running application
    // calls it, at its start.
    static int sweep();

    ~LinkPageFile();
    LinkPageFile(const LinkPageFile&) = delete;
    LinkPageFile& operator=(const LinkPageFile&) = delete;

    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    const QString& path() const { return m_path; }

private:
    explicit LinkPageFile(QString path) : m_path(std::move(path)) { }
    static std::unique_ptr<LinkPageFile> create(const QString& html);

    QString m_path;
};

} // namespace kestravin
