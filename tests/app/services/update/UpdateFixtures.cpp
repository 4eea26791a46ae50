/*
 * Builds test data for the updater: in-memory .tar.xz archives through libarchive, the entry list
 * of a sample bundle, an RSS appcast, and a local HTTP server serving fixed bodies by path.
 * makeArchive streams libarchive's output through collect into a QByteArray. FeedServer counts
 * requests per path and answers each with one response before closing. A route may send fewer
 * bytes than its Content-Length announces.
 */
#include "UpdateFixtures.h"

#include "app/services/update/Appcast.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpSocket>

#include <archive.h>
#include <archive_entry.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {

namespace {

// libarchive write callback: clientData is the QByteArray given to archive_write_open, and
// returning the full length reports every byte as taken.
la_ssize_t collect(archive*, void* clientData, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(clientData)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

} // namespace

QByteArray makeArchive(const std::vector<ArchiveEntry>& entries)
{
    QByteArray out;
    archive* writer = archive_write_new();
    archive_write_add_filter_xz(writer);
    archive_write_set_format_pax_restricted(writer);
    // A last block of 1 byte means the final block is not padded, so the output ends where the
    // compressed data ends.
    archive_write_set_bytes_in_last_block(writer, 1);
    // No open or close callbacks are needed; only writes go into out.
    archive_write_open(writer, &out, nullptr, collect, nullptr);
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        const QByteArray path = e.path.toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        archive_entry_set_perm(entry, mode_t(e.mode));
        // A fixed modification time makes the same entries give the same archive bytes.
        archive_entry_set_mtime(entry, 1700000000, 0);
        const QByteArray target = e.target.toUtf8();
        switch (e.kind) {
        case ArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // Only files get a size; folders, symlinks and hard links carry none, and no data is
            // written for them.
            archive_entry_set_size(entry, e.content.size());
            break;
        case ArchiveEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, target.constData());
            break;
        // A hard link is a regular-file entry naming its target, with no data of its own.
        case ArchiveEntry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, target.constData());
            break;
        }
        archive_write_header(writer, entry);
        // Empty files have a header and no data call.
        if (e.kind == ArchiveEntry::Kind::file && !e.content.isEmpty()) {
            archive_write_data(writer, e.content.constData(), size_t(e.content.size()));
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// Six entries under "Kestravin/": the script prints text, notes.txt holds text, bundle.ini holds
// version, and "notes" is a relative link to packaging/notes.txt.
std::vector<ArchiveEntry> bundleEntries(const QByteArray& text, const QString& version)
{
    using Kind = ArchiveEntry::Kind;
    return {
        { u"Kestravin/"_s, Kind::folder, {}, {}, 0755 },
        { u"Kestravin/kestravin"_s, Kind::file, "#!/bin/sh\necho " + text + "\n", {}, 0755 },
        { u"Kestravin/bundle.ini"_s, Kind::file, "[bundle]\nversion=" + version.toUtf8() + "\n", {}, 0644 },
        { u"Kestravin/packaging/"_s, Kind::folder, {}, {}, 0755 },
        { u"Kestravin/packaging/notes.txt"_s, Kind::file, text, {}, 0644 },
        { u"Kestravin/notes"_s, Kind::symlink, {}, u"packaging/notes.txt"_s, 0777 },
    };
}

// Listens on loopback only; url() always builds addresses with 127.0.0.1.
FeedServer::FeedServer()
{
    m_port = openListener(QHostAddress::LocalHost);
}

QUrl FeedServer::url(const QString& path) const
{
    return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path));
}

// Hits are counted before the route lookup, so unknown paths are counted too. Content-Length
// always states the full body size, even when the body is cut.
bool FeedServer::handle(const QHttpServerRequest& request, HttpExchange& exchange)
{
    QTcpSocket* socket = exchange.socket();
    // Without a socket nothing can be answered, and the request is not counted.
    if (!socket)
        return true;
    const QString path = request.url().path();
    m_hits[path] += 1;
    const auto route = m_routes.constFind(path);
    if (route == m_routes.constEnd()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return true;
    }
    QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
                          "Content-Length: "
        + QByteArray::number(route->body.size()) + "\r\n\r\n";
    // With a 1000-byte body and cutAfter 100, the header says 1000, 100 bytes go out, then the
    // connection closes and the client sees a short download.
    response += route->cutAfter < 0 ? route->body : route->body.left(route->cutAfter);
    socket->write(response);
    socket->disconnectFromHost();
    return true;
}

// Closes the connection without writing any response.
void FeedServer::handleMissing(const QHttpServerRequest&, HttpExchange& exchange)
{
    if (QTcpSocket* socket = exchange.socket())
        socket->disconnectFromHost();
}

QByteArray makeFeed(const std::vector<FeedItem>& items)
{
    // The kestravin prefix is bound to Appcast::xmlNamespace. Each item puts displayVersion in
    // both title and shortVersionString, and the signature goes base64-encoded into edSignature.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:kestravin=\""
        + Appcast::xmlNamespace.toString().toUtf8() + "\">\n<channel>\n<title>Kestravin</title>\n";
    for (const FeedItem& item : items) {
        xml += "<item>\n<title>" + item.displayVersion.toUtf8() + "</title>\n<kestravin:version>"
            + item.version.toUtf8() + "</kestravin:version>\n<kestravin:shortVersionString>"
            + item.displayVersion.toUtf8() + "</kestravin:shortVersionString>\n<enclosure url=\"" + item.url.toEncoded()
            + "\" length=\"" + QByteArray::number(item.length) + "\" type=\"application/x-xz\" kestravin:edSignature=\""
            + item.signature.toBase64() + "\"/>\n</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

} // namespace kestravin::test
