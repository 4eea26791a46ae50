/*
 * Serves the account page in the browser. sameOrigin refuses posts that name another site, and
 * webSession maps the session cookie to a live entry of m_webSessions. Sign-in is deferred:
 * webSignIn hands the passphrase check to later, then webSignedIn mints a random token, keeps only
 * its SHA-256 digest with an expiry, and sends the raw token as the cookie. Later requests hash
 * the cookie again to find that digest, which the controls keep as the current session's key.
 */
#include "AccountServer.h"

#include "AccountPages.h"
#include "AccountReplies.h"
#include "AccountRequests.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AccountReplies;

namespace {

// "scheme://host[:port]", without a port that is the scheme's own, as
// browsers write an Origin; empty for what names no host.
QString originOf(QUrl url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if ((url.scheme() == u"https"_s && url.port() == 443) || (url.scheme() == u"http"_s && url.port() == 80))
        url.setPort(-1);
    return url.toString(
        QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash | QUrl::RemoveUserInfo);
}

} // namespace

bool AccountServer::sameOrigin(const QHttpServerRequest& request) const
{
    // The browser names the page a form came from: by Origin, or at least
    // by Referer. A post that names neither did not come from a page here.
    const QString ownOrigin = originOf(ownUrl(request));
    const QByteArray site = request.value("Sec-Fetch-Site"_ba);
    // A missing Sec-Fetch-Site falls through to the Origin check. When the header is present, only
    // same-origin and none are let through.
    if (!site.isEmpty() && site != "same-origin"_ba && site != "none"_ba)
        return false;
    const QByteArray origin = request.value("Origin"_ba);
    // Origin wins over Referer, and originOf cuts a Referer's path and query away. With neither
    // header, the empty name yields no origin, and the post is refused.
    const QByteArray named = !origin.isEmpty() ? origin : request.value("Referer"_ba);
    return !ownOrigin.isEmpty() && originOf(QUrl(QString::fromUtf8(named), QUrl::StrictMode)) == ownOrigin;
}

QString AccountServer::webSession(const QHttpServerRequest& request)
{
    const qint64 now = m_now();
    // Expired entries are pruned first, so a cookie whose session has run out finds nothing.
    m_webSessions.removeIf([now](const auto& entry) { return entry.value() <= now; });
    // Only this service's own cookie: another service on 127.0.0.1 may set
    // cookies of other names.
    const QByteArray prefix = cookieName() + '=';
    for (const QByteArray& part : request.value("Cookie"_ba).split(';')) {
        const QByteArray pair = part.trimmed();
        if (!pair.startsWith(prefix))
            continue;
        // Only digests are stored, so the cookie value is hashed to find its entry. The first
        // matching cookie of this name wins, and its digest is returned as the session key.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(pair.mid(prefix.size()), QCryptographicHash::Sha256).toHex());
        if (m_webSessions.contains(digest))
            return digest;
    }
    return {};
}

Reply AccountServer::accountPage(const QHttpServerRequest& request)
{
    const auto person = m_store.person();
    // With no person at all, neither check applies and the account view is served without sign-in.
    if (person && !person->hasPassphrase)
        return page(AccountPages::noPassphraseYet());
    if (person && webSession(request).isEmpty())
        return page(AccountPages::signIn());
    return page(
        AccountPages::account(person, m_store.devices(m_now()), m_store.reuseEndings(m_now()), zoneOf(request)));
}

Reply AccountServer::webSignIn(const QHttpServerRequest& request)
{
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    QString error;
    const auto form = AccountRequests::signInForm(request.body(), &error);
    if (!form)
        return page(AccountPages::signIn(u"Escreva o e-mail e a senha."_s), 400);
    const QTimeZone zone = zoneOf(request);
    return later(
        m_store.passphraseCheck(form->passphrase),
        [this, email = form->email, zone](
            const AccountStore::PassphraseCheck& check) { return webSignedIn(email, check, zone); },
        emailBucket(form->email));
}

Reply AccountServer::webSignedIn(
    const QString& email, const AccountStore::PassphraseCheck& check, const QTimeZone& zone)
{
    if (!m_store.signIn(email, check)) {
        // The failure is counted against the e-mail's bucket, the one the deferred check ran
        // under.
        failedAttempt(u"account page, wrong e-mail or passphrase"_s, emailBucket(email));
        return page(AccountPages::signIn(u"E-mail ou senha não conferem."_s), 401);
    }
    // 32 random bytes, written as unpadded base64url like randomToken. The raw token leaves only
    // in the cookie.
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)))
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    m_webSessions.insert(QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex()),
        m_now() + webSessionMs);
    qCInfo(lcServer).noquote() << u"AccountServer: signed in on the account page from %1"_s.arg(m_peer.name());
    Reply reply
        = page(AccountPages::account(m_store.person(), m_store.devices(m_now()), m_store.reuseEndings(m_now()), zone));
    // The cookie's lifetime in seconds matches the stored expiry.
    reply.cookie = cookie(token, webSessionMs / 1000);
    return reply;
}

Reply AccountServer::webSignOut(const QHttpServerRequest& request)
{
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    const QString session = webSession(request);
    if (!session.isEmpty())
        m_webSessions.remove(session);
    Reply reply = page(AccountPages::signIn());
    // An empty value with zero lifetime clears the cookie, whether or not a session was found.
    reply.cookie = cookie({}, 0);
    return reply;
}

} // namespace kestravin
