/*
 * Draws a person as a round picture fetched over the network, or as the first letter of their name
 * or e-mail on a filled disc. AvatarLoader runs one fetch at a time. It checks the scheme and host
 * of the URL and of each redirect, caps the body at a byte limit, and ends in either loaded or
 * failed. PersonAvatar keeps one loader per picture URL and starts it from setPerson. It stores
 * the image when it arrives and repaints; on failure the initial stays. Every loader it makes uses
 * one shared network manager, which setNetwork can replace.
 */
#include "app/views/account/PersonAvatar.h"

#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTokens.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Set by setNetwork. While it is null, network() falls back to one manager created on first use
// that lives for the rest of the process.
QNetworkAccessManager* avatarNetwork = nullptr;

QNetworkAccessManager& network()
{
    if (!avatarNetwork) {
        // The static is created only once, so after setNetwork(nullptr) network() points back at
        // this same manager instead of making another.
        static auto* shared = new QNetworkAccessManager;
        avatarNetwork = shared;
    }
    return *avatarNetwork;
}

} // namespace

AvatarLoader::AvatarLoader(QNetworkAccessManager& network, qint64 byteCap, QStringList schemes, QObject* parent)
    : QObject(parent), m_network(network), m_byteCap(byteCap), m_schemes(std::move(schemes))
{
}

AvatarLoader::~AvatarLoader()
{
    if (m_reply) {
        m_reply->abort();
    }
}

bool AvatarLoader::allowed(const QUrl& url) const
{
    return url.isValid() && !url.host().isEmpty() && m_schemes.contains(url.scheme().toLower());
}

void AvatarLoader::load(const QUrl& url)
{
    // m_reply is cleared before the abort so that the old reply's handlers see a stale reply and
    // return, and the replaced fetch neither emits failed nor touches m_body.
    if (m_reply) {
        QNetworkReply* old = m_reply;
        m_reply = nullptr;
        old->abort();
    }
    m_body.clear();
    // A refused URL fails at once, without any request.
    if (!allowed(url)) {
        Q_EMIT failed();
        return;
    }
    QNetworkRequest request(url);
    // Every redirect is judged here: one to another scheme ends the fetch.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // At most three redirects, each one still passing the redirected check below, and the transfer
    // times out after 15000 ms without progress.
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        // The target is resolved against the reply's current URL, so a relative redirect is
        // checked with its full scheme and host. A reply that is no longer current is aborted too.
        if (reply == m_reply && allowed(reply->url().resolved(target))) {
            Q_EMIT reply->redirectAllowed();
        } else {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced Content-Length above the cap aborts before any body arrives. Without the
        // header, the check falls to readyRead.
        if (length.isValid() && length.toLongLong() > m_byteCap) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply) {
            return;
        }
        // Reading at most cap + 1 minus what is held lets the body reach one byte over the cap and
        // no further, and that byte marks it as too large. With the 2097152-byte default and
        // 2097000 bytes held, at most 153 more are read; 2097153 bytes held aborts.
        m_body += reply->read(m_byteCap + 1 - m_body.size());
        if (m_body.size() > m_byteCap) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void AvatarLoader::finish(QNetworkReply* reply)
{
    // Deleted later because this runs inside the reply's own finished signal.
    reply->deleteLater();
    if (reply != m_reply) {
        return;
    }
    m_reply = nullptr;
    if (reply->error() == QNetworkReply::NoError) {
        // Picks up bytes still buffered that no readyRead took, under the same one-over limit.
        m_body += reply->read(m_byteCap + 1 - m_body.size());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    // Only a clean HTTP 200 body within the cap is decoded. An aborted, oversize, non-200 or
    // undecodable reply leaves the image null and ends in failed.
    if (reply->error() == QNetworkReply::NoError && status == 200 && m_body.size() <= m_byteCap) {
        image.loadFromData(m_body);
    }
    m_body.clear();
    if (image.isNull()) {
        Q_EMIT failed();
    } else {
        Q_EMIT loaded(image);
    }
}

// ---------------------------------------------------------------------------

void PersonAvatar::setNetwork(QNetworkAccessManager* network)
{
    // Takes effect for loaders created afterwards. Passing null returns to the shared default
    // manager.
    avatarNetwork = network;
}

PersonAvatar::PersonAvatar(const WelcomePerson& person, int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    BrandAccessibility::setDecorative(this);
    setPerson(person);
}

void PersonAvatar::setPerson(const WelcomePerson& person)
{
    // Same URL with a loader already made means only the name or e-mail changed, so the current
    // picture and fetch are kept. On the first call there is no loader, so the rest always runs.
    const bool samePicture = person.image == m_person.image && m_loader;
    m_person = person;
    update();
    if (samePicture) {
        return;
    }
    m_picture = QImage();
    // Deleting the old loader drops its loaded connection, so a late image for the previous URL
    // never lands.
    delete m_loader;
    m_loader = nullptr;
    if (!person.image) {
        return;
    }
    // Only https is fetched. failed is not connected, so a failed fetch leaves m_picture null and
    // the initial painted.
    m_loader = new AvatarLoader(network(), AvatarLoader::defaultByteCap, { u"https"_s }, this);
    connect(m_loader, &AvatarLoader::loaded, this, [this](const QImage& image) {
        m_picture = image;
        update();
    });
    m_loader->load(*person.image);
}

void PersonAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    QPainterPath circle;
    circle.addEllipse(box);
    painter.setClipPath(circle);
    painter.fillPath(circle, QColor(58, 48, 33));
    if (m_picture.isNull()) {
        // The letter is 48% of the diameter: a 40-pixel avatar gives lround(19.2) = 19.
        const QFont font = BrandFonts::font(
            static_cast<int>(std::lround(0.48 * m_size)), QFont::DemiBold, BrandFonts::Design::Rounded);
        painter.setFont(font);
        painter.setPen(QColor(255, 249, 233));
        painter.drawText(box, Qt::AlignCenter, initial());
    } else {
        // Scaled to fill the circle.
        const QSizeF size = m_picture.size().scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding);
        // Expanding keeps the aspect ratio while covering the box. A 200×100 image in a 40 box
        // becomes 80×40, centred, and the clip trims 20 from each side.
        QRectF target(QPointF(), size);
        target.moveCenter(box.center());
        painter.drawImage(target, m_picture);
    }
    // Clipping is turned off before the ring so the stroke is not cut at the circle's edge.
    painter.setClipping(false);
    painter.setPen(QPen(withOpacity(QColor(248, 189, 82), 0.45), 1.0));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the 1.0 pen width keeps the whole stroke inside the widget.
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

QString PersonAvatar::initialOf(const std::optional<QString>& name, const QString& email)
{
    // Leading spaces of a display name are not its initial.
    const QString source = name ? name->trimmed() : email;
    if (source.isEmpty()) {
        return {};
    }
    // A letter outside the basic plane is two UTF-16 units.
    const int length = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
    return source.left(length).toUpper();
}

} // namespace kestravin
