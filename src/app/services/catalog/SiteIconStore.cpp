/*
 * Fetches each site's icon once per run and publishes it in memory, emitting `iconChanged`. `load`
 * first tries a file named after the host in the cache folder. Failing that, `download` tries each
 * entry of `iconPaths` in turn through `fetch`. A fetched image that decodes and is wide enough is
 * written to the cache folder before it is published. The network manager neither sends nor keeps
 * cookies and has no cache, and `fetch` caps every body at `bodyLimit` while it streams in.
 */
#include "app/services/catalog/SiteIconStore.h"

#include "app/models/SiteCatalog.h"
#include "app/platform/AtomicWrite.h"
#include "app/platform/PrivateFolder.h"
#include "app/platform/SharedInstance.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

Q_LOGGING_CATEGORY(lcIcons, "com.kestravin.app.SiteIcons")

const QStringList iconPaths { u"/apple-touch-icon.png"_s, u"/favicon.ico"_s };

// Neither keeps nor sends cookies: an icon request carries nothing of the user.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    // Returning false tells the network layer that no cookie was stored.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

SiteIconStore::SiteIconStore(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
    // The jar is a child of the network manager, which deletes it; with no cache set, nothing
    // fetched is kept by the network layer.
    m_network->setCookieJar(new NoCookies(m_network));
    m_network->setCache(nullptr);
    PrivateFolder::make(m_options.folder);
}

SiteIconStore::~SiteIconStore() = default;

SiteIconStore& SiteIconStore::shared()
{
    return SharedInstance<SiteIconStore>::get();
}

QString SiteIconStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Kestravin/SiteIcons"_s;
}

QUrl SiteIconStore::httpsUrl(const QString& host, const QString& path)
{
    // In strict mode a host or path with characters it does not allow gives an invalid URL, which
    // `download` skips.
    return QUrl(u"https://"_s + host + path, QUrl::StrictMode);
}

bool SiteIconStore::isUsableHost(const QString& host)
{
    const std::optional<QString> normalized = SiteCatalog::normalizedDomain(host);
    // Only a host that already equals its own normalized form passes, so each host has one cache
    // file name.
    return normalized && *normalized == host;
}

std::optional<QImage> SiteIconStore::decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    // Pick the largest picture of a multi-image file by its header alone.
    int best = -1;
    QSize bestSize;
    // `imageCount` can be 0 for single-image formats; taking at least 1 makes the loop read one
    // header.
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        // If the reader cannot reach picture `i`, the scan stops and the largest picture found so
        // far is used.
        if (count > 1 && !reader.jumpToImage(i)) {
            break;
        }
        const QSize size = reader.size();
        // One invalid or oversized picture rejects the whole file, even when the others fit.
        if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) {
            return std::nullopt;
        }
        // Pictures are compared by area, and a tie keeps the earlier one: for sizes 16x16, 48x48
        // and 32x32, `best` is 1.
        if (best < 0 || size.width() * size.height() > bestSize.width() * bestSize.height()) {
            best = i;
            bestSize = size;
        }
    }
    if (count > 1) {
        // The reader stands at the last picture it inspected, so it must be moved back to the
        // chosen one.
        reader.jumpToImage(best);
    }
    QImage image = reader.read();
    // The decoded size is checked again because it can differ from the size the header stated.
    if (image.isNull() || image.width() > maxSide || image.height() > maxSide) {
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> SiteIconStore::icon(const QString& host) const
{
    const auto it = m_icons.constFind(host);
    return it == m_icons.cend() ? std::nullopt : std::optional<QImage>(*it);
}

void SiteIconStore::publish(const QString& host, const QImage& image)
{
    m_icons.insert(host, image);
    Q_EMIT iconChanged(host);
}

void SiteIconStore::load(const QString& host)
{
    // A host is marked as tried before any result arrives, so a failed host is not fetched again
    // until the next start.
    if (m_attempted.contains(host) || !isUsableHost(host)) {
        return;
    }
    m_attempted.insert(host);
    QFile cached(QDir(m_options.folder).filePath(host));
    // A cache file that does not decode falls through to a download, which replaces it.
    if (cached.open(QIODevice::ReadOnly)) {
        if (auto image = decode(cached.readAll())) {
            publish(host, *image);
            return;
        }
    }
    download(host, 0);
}

void SiteIconStore::download(const QString& host, int pathIndex)
{
    // When every path has failed, nothing is published.
    if (pathIndex >= iconPaths.size()) {
        return;
    }
    const QUrl url = m_options.url(host, iconPaths.at(pathIndex));
    if (!url.isValid()) {
        download(host, pathIndex + 1);
        return;
    }
    // The callback is invoked from the reply's finished connection in `fetch`, whose context is
    // this store.
    fetch(url, [this, host, pathIndex](std::optional<QByteArray> body) {
        const std::optional<QImage> image = body ? decode(*body) : std::nullopt;
        // A decoded image narrower than `minWidth` is dropped, and the next path is tried.
        if (!image || image->width() < minWidth) {
            download(host, pathIndex + 1);
            return;
        }
        QString error;
        // The downloaded bytes are stored as they came, so a later `load` decodes exactly what was
        // shown now.
        if (!writeFileAtomically(QDir(m_options.folder).filePath(host), *body, ordinaryFilePermissions, &error)) {
            // The icon is still shown for this run; the next start fetches it again.
            qCWarning(lcIcons).noquote() << "Could not store a site icon:" << error;
        }
        publish(host, *image);
    });
}

void SiteIconStore::fetch(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_options.timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = m_network->get(request);

    // The limit holds while the body streams in: a large answer is cut off as
    // soon as it reaches the limit, never buffered whole.
    auto tooLarge = std::make_shared<bool>(false);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A stated length at or above the limit aborts before any body arrives. Without that
        // header, only `readyRead` enforces the limit.
        if (length.isValid() && length.toLongLong() >= bodyLimit) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge, body] {
        body->append(reply->readAll());
        if (body->size() >= bodyLimit) {
            *tooLarge = true;
            // Clearing the body releases what has been read so far, since the answer is discarded
            // anyway.
            body->clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, body, done = std::move(done)] {
        reply->deleteLater();
        // Bytes that arrived after the last `readyRead` are still in the reply and must be
        // appended here.
        if (!*tooLarge) {
            body->append(reply->readAll());
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only status 200 counts as success, and the size is checked again after the final append.
        if (*tooLarge || reply->error() != QNetworkReply::NoError || status != 200 || body->size() >= bodyLimit) {
            done(std::nullopt);
            return;
        }
        done(*body);
    });
}

} // namespace kestravin
