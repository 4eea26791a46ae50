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

bool AccountServer::sameOrigin(const QHttpServerRequest& request) const
{
    // The browser names the page a form came from: by Origin, or at least
    // by Referer. A post that names neither did not come from a page here.
    QUrl own = ownUrl(request);
    const QString ownOrigin = own.toString(
        QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash | QUrl::RemoveUserInfo);
    const QByteArray site = request.value("Sec-Fetch-Site"_ba);
    if (!site.isEmpty() && site != "same-origin"_ba && site != "none"_ba)
        return false;
    const QByteArray origin = request.value("Origin"_ba);
    if (!origin.isEmpty())
        return QString::fromUtf8(origin) == ownOrigin;
    const QUrl referer(QString::fromUtf8(request.value("Referer"_ba)));
    return referer.isValid() && !referer.isEmpty()
        && referer.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash
               | QUrl::RemoveUserInfo)
        == ownOrigin;
}

QString AccountServer::webSession(const QHttpServerRequest& request)
{
    const qint64 now = m_now();
    m_webSessions.removeIf([now](const auto& entry) { return entry.value() <= now; });
    for (const QByteArray& part : request.value("Cookie"_ba).split(';')) {
        const QByteArray pair = part.trimmed();
        if (!pair.startsWith("kestravin_web="_ba))
            continue;
        const QString digest
            = QString::fromLatin1(QCryptographicHash::hash(pair.mid(14), QCryptographicHash::Sha256).toHex());
        if (m_webSessions.contains(digest))
            return digest;
    }
    return {};
}

Reply AccountServer::accountPage(const QHttpServerRequest& request)
{
    const auto person = m_store.person();
    if (person && !person->hasPassphrase)
        return page(AccountPages::noPassphraseYet());
    if (person && webSession(request).isEmpty())
        return page(AccountPages::signIn());
    return page(AccountPages::account(person, m_store.devices(m_now()), zoneOf(request)));
}

Reply AccountServer::webSignIn(const QHttpServerRequest& request)
{
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    if (auto refusal = limited())
        return *refusal;
    QString error;
    const auto form = AccountRequests::signInForm(request.body(), &error);
    if (!form)
        return page(AccountPages::signIn(u"Escreva o e-mail e a senha."_s), 400);
    const QTimeZone zone = zoneOf(request);
    return later(m_store.passphraseCheck(form->passphrase),
        [this, email = form->email, zone](
            const AccountStore::PassphraseCheck& check) { return webSignedIn(email, check, zone); });
}

Reply AccountServer::webSignedIn(
    const QString& email, const AccountStore::PassphraseCheck& check, const QTimeZone& zone)
{
    if (!m_store.signIn(email, check)) {
        failedAttempt(u"account page, wrong e-mail or passphrase"_s);
        return page(AccountPages::signIn(u"E-mail ou senha não conferem."_s), 401);
    }
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)))
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    m_webSessions.insert(QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex()),
        m_now() + webSessionMs);
    qCInfo(lcServer).noquote() << u"AccountServer: signed in on the account page from %1"_s.arg(m_peer.toString());
    // Served without TLS, so without Secure: a browser would not send a
    // Secure cookie back over http.
    Reply reply = page(AccountPages::account(m_store.person(), m_store.devices(m_now()), zone));
    reply.cookie = "kestravin_web="_ba + token + "; Path=/web; HttpOnly; SameSite=Strict; Max-Age="_ba
        + QByteArray::number(webSessionMs / 1000);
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
    reply.cookie = "kestravin_web=; Path=/web; HttpOnly; SameSite=Strict; Max-Age=0"_ba;
    return reply;
}

} // namespace kestravin
