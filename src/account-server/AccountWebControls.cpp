// The account page's controls of the account's sessions: ending one linked
// computer's session or every other one, changing the passphrase, and
// vouching for the next link of the page's own network; and the bound on
// links one network may begin.

#include "AccountServer.h"

#include "AccountPages.h"
#include "AccountReplies.h"
#include "AccountRequests.h"
#include "ClientPrefix.h"

#include <QHttpServerRequest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AccountReplies;

// Every control below answers with this page, read fresh at the current time, so a problem is
// shown in place rather than as a bare error page.
Reply AccountServer::accountView(const QTimeZone& zone, const QString& notice, const QString& problem, int status)
{
    return page(AccountPages::account(
                    m_store.person(), m_store.devices(m_now()), m_store.reuseEndings(m_now()), zone, notice, problem),
        status);
}

Reply AccountServer::webDisconnect(const QHttpServerRequest& request)
{
    // Origin is checked before the session, so a cross-site post is refused with 403 even when it
    // carries a valid cookie.
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    const QString session = webSession(request);
    if (session.isEmpty())
        return page(AccountPages::signIn(), 401);
    const QTimeZone zone = zoneOf(request);
    // A body that parses as a device form ends that one computer. Anything else must be exactly
    // all=1, so an unknown body gets 400 and nothing is ended.
    if (const auto device = AccountRequests::deviceForm(request.body())) {
        if (!m_store.disconnectDevice(*device, m_now()))
            return accountView(zone, {}, u"Este computador já estava desconectado."_s, 404);
        qCInfo(lcServer).noquote() << u"AccountServer: computer %1 disconnected from the account page"_s.arg(*device);
        return accountView(
            zone, u"Computador desconectado. Para usar a conta nele de novo, conecte-o pelo aplicativo."_s);
    }
    if (request.body() != "all=1"_ba)
        return page(AccountPages::refused(), 400);
    m_store.disconnectAll();
    // The other sign-ins of this page end with the computers' sessions.
    m_webSessions.removeIf([&](const auto& entry) { return entry.key() != session; });
    qCInfo(lcServer).noquote() << "AccountServer: every other session ended from the account page";
    return accountView(zone, u"Todos os outros foram desconectados."_s);
}

Reply AccountServer::webPassphrase(const QHttpServerRequest& request)
{
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    const QString session = webSession(request);
    if (session.isEmpty())
        return page(AccountPages::signIn(), 401);
    const QTimeZone zone = zoneOf(request);
    QString error;
    const auto form = AccountRequests::passphraseForm(request.body(), &error);
    if (!form)
        return accountView(zone, {}, u"Escreva a senha atual e a nova senha duas vezes."_s, 400);
    // The length and the repeat are checked before any passphrase work, so a malformed form never
    // costs a check or counts as a failed attempt.
    if (AccountRequests::characters(form->passphrase) < AccountRequests::passphraseMinimum) {
        return accountView(zone, {},
            u"A nova senha precisa de ao menos %1 caracteres."_s.arg(AccountRequests::passphraseMinimum), 400);
    }
    if (form->passphrase != form->passphraseAgain)
        return accountView(zone, {}, u"As duas senhas novas não são iguais."_s, 400);
    // The reply is deferred: the check from passphraseChange goes to webPassphraseChanged, with
    // the session and zone captured by value, under this session's bucket.
    return later(
        m_store.passphraseChange(form->current, form->passphrase),
        [this, session, zone](
            const AccountStore::PassphraseCheck& check) { return webPassphraseChanged(check, session, zone); },
        sessionBucket(session));
}

Reply AccountServer::webPassphraseChanged(
    const AccountStore::PassphraseCheck& check, const QString& session, const QTimeZone& zone)
{
    if (!check.matches) {
        // A wrong current passphrase is counted against the same session bucket the deferred check
        // ran under.
        failedAttempt(u"account page, wrong passphrase for a change"_s, sessionBucket(session));
        return accountView(zone, {}, u"A senha atual não confere."_s, 401);
    }
    // A false result writes nothing and answers 409, asking for a retry.
    if (!m_store.changePassphrase(check))
        return accountView(zone, {}, u"A senha mudou enquanto isso. Tente de novo."_s, 409);
    m_webSessions.removeIf([&](const auto& entry) { return entry.key() != session; });
    qCInfo(lcServer).noquote() << "AccountServer: passphrase changed from the account page; every other session ended";
    return accountView(
        zone, u"Senha trocada. Todos os computadores foram desconectados: conecte cada um de novo com a nova senha."_s);
}

Reply AccountServer::webConnect(const QHttpServerRequest& request)
{
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    const QString session = webSession(request);
    if (session.isEmpty())
        return page(AccountPages::signIn(), 401);
    if (request.body() != "here=1"_ba)
        return page(AccountPages::refused(), 400);
    // For the page's own network, and on this computer its own user: the
    // computer's other users are not the owner.
    m_vouched.insert(m_peer.turn(), m_now() + AccountStore::linkLifetimeMs);
    qCInfo(lcServer).noquote() << u"AccountServer: the account page vouched for the next link from %1"_s.arg(
        m_peer.name());
    return accountView(zoneOf(request),
        u"Pronto. Nos próximos 10 minutos, clique em \"Conectar minha conta\" no Kestravin deste computador."_s);
}

bool AccountServer::vouchedFor()
{
    const qint64 now = m_now();
    // Expired vouches are dropped first, so one whose time has passed cannot be used.
    m_vouched.removeIf([now](const auto& entry) { return entry.value() <= now; });
    // Removing the entry makes a vouch single use: the first link from that turn consumes it and
    // gets true, and any later one gets false.
    return m_vouched.remove(m_peer.turn()) > 0;
}

std::optional<Reply> AccountServer::linkBeginLimited()
{
    const qint64 now = m_now();
    // Begins older than the window are dropped from every list, and a list left empty is removed,
    // so the map holds only turns with recent begins.
    m_linkBegins.removeIf([&](const auto& entry) {
        entry.value().removeIf([now](qint64 at) { return at <= now - attemptWindowMs; });
        return entry.value().isEmpty();
    });
    // Per network; on this computer per user, as the kernel names it.
    QList<qint64>& begun = m_linkBegins[m_peer.turn()];
    // Below the limit the begin is recorded and allowed. A refused begin is not recorded, so
    // refusals do not push the wait further out.
    if (begun.size() < linksPerPrefix) {
        begun.append(now);
        return std::nullopt;
    }
    // The front is the oldest begin still inside the window. The wait until it leaves is rounded
    // up to whole seconds with a floor of 1: 1234 ms left gives (1234+999)/1000 = 2.
    const int seconds = int(std::max<qint64>(1, (begun.front() + attemptWindowMs - now + 999) / 1000));
    qCInfo(lcServer).noquote() << u"AccountServer: links from %1 refused for %2 s (too many)"_s.arg(
        m_peer.name(), QString::number(seconds));
    Reply reply = failure(429, u"Muitos pedidos de conexão. Espere %1 segundos e tente de novo."_s.arg(seconds));
    // The same seconds go into the reply's retryAfter as well as its message.
    reply.retryAfter = seconds;
    return reply;
}

} // namespace kestravin
