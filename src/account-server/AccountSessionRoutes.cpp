#include "AccountServer.h"

#include "AccountPages.h"
#include "AccountReplies.h"
#include "AccountRequests.h"
#include "ClientPrefix.h"

#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AccountReplies;

namespace {

// A secret that names no link the holder may still poll or end: unknown,
// wrong, or spent by the session it handed out.
const QString unknownLink = u"Código desconhecido. Peça um novo código."_s;

AccountPages::LinkPage::Ask askFor(const std::optional<AccountStore::Person>& person)
{
    using Ask = AccountPages::LinkPage::Ask;
    if (!person)
        return Ask::create;
    return person->hasPassphrase ? Ask::signIn : Ask::choosePassphrase;
}

} // namespace

std::optional<Reply> AccountServer::sessionApi(
    const QString& path, const QHttpServerRequest& request, const std::optional<AccountStore::Caller>& caller)
{
    const qint64 now = m_now();
    const QByteArray& body = request.body();
    QString error;

    if (path == u"/api/device/begin"_s)
        return beginLink(request);
    if (path == u"/api/device/poll"_s) {
        const auto poll = AccountRequests::poll(body, &error);
        if (!poll)
            return badInput(error);
        const auto result = m_store.poll(poll->secret, now, QString::fromUtf8(request.value("X-Timezone"_ba)));
        using Status = AccountStore::PollResult::Status;
        switch (result.status) {
        case Status::unknown:
            return failure(404, unknownLink);
        case Status::cancelled:
            return failure(410, u"A conexão foi cancelada no navegador."_s);
        case Status::pending:
            return json({ { u"status"_s, u"pending"_s } });
        case Status::expired:
            return json({ { u"status"_s, u"expired"_s } });
        case Status::connected:
            return json({ { u"status"_s, u"connected"_s }, { u"session"_s, result.session->toJson() } });
        }
    }
    if (path == u"/api/device/cancel"_s) {
        // The application gives up its link (the person cancelled, or the
        // application ends): only the poll secret's holder can, and a secret
        // that names no link is answered as its poll would be.
        const auto cancel = AccountRequests::poll(body, &error);
        if (!cancel)
            return badInput(error);
        if (!m_store.cancelLink(cancel->secret))
            return failure(404, unknownLink);
        return json({ { u"status"_s, u"cancelled"_s } });
    }
    if (path == u"/api/auth/refresh"_s) {
        const auto refresh = AccountRequests::refresh(body, &error);
        if (!refresh)
            return badInput(error);
        const auto session = m_store.refresh(refresh->refreshToken, now, m_peer.network);
        if (!session)
            return failure(401, signedOut);
        return json(session->toJson());
    }
    if (path == u"/api/auth/logout"_s) {
        m_store.revoke(caller->sessionId);
        return json({});
    }
    return std::nullopt;
}

Reply AccountServer::beginLink(const QHttpServerRequest& request)
{
    const qint64 now = m_now();
    QString error;
    const auto begin = AccountRequests::begin(request.body(), &error);
    if (!begin)
        return badInput(error);
    // The owner asks with the setup code the service printed (creating the
    // account, or the first passphrase), or from a computer already linked;
    // the bounds on strangers do not stand in their way.
    const bool setupGiven = !begin->setup.isEmpty() && m_store.setupCodeMatches(begin->setup);
    bool linked = false;
    if (const QByteArray header = request.value("Authorization"_ba); header.startsWith("Bearer "_ba))
        linked = m_store.authenticate(QString::fromLatin1(header.mid(7)), now).has_value();
    bool owner = setupGiven || linked;
    if (!owner) {
        if (auto refusal = linkBeginLimited())
            return *refusal;
        if (!begin->setup.isEmpty() && !m_store.setupCode().isEmpty()) {
            qCInfo(lcServer).noquote() << u"AccountServer: link from %1 refused: wrong setup code"_s.arg(m_peer.name());
            return failure(403,
                u"O código de configuração não confere. Ele aparece no terminal do serviço da conta e no arquivo "_s
                u"setup-code da pasta de dados dele."_s);
        }
        // Or a signed-in account page asked for this network's (this
        // user's) next link: the word goes only to a begin that passed its
        // own bounds, so that one refused does not spend it.
        owner = vouchedFor();
    }
    const AccountStore::LinkStart start = m_store.beginLink(now, m_peer.turn(), owner, setupGiven);
    if (start.code.isEmpty()) {
        qCInfo(lcServer).noquote() << u"AccountServer: link from %1 refused: too many links wait for their page%2"_s
                                          .arg(m_peer.name(), start.prefixFull ? u" from its network"_s : QString());
        Reply reply = failure(429, u"Muitas conexões em andamento. Tente de novo em alguns minutos."_s);
        reply.retryAfter = 60;
        return reply;
    }
    QUrl web = ownUrl(request);
    web.setPath(u"/web/link"_s);
    web.setQuery(u"code="_s + start.code);
    web.setUserInfo({});
    web.setFragment({});
    QJsonObject reply { { u"code"_s, start.code }, { u"secret"_s, start.secret },
        { u"expiresAt"_s, double(start.expiresAt) }, { u"webURL"_s, web.toString(QUrl::FullyEncoded) } };
    // The key that opens the page without the setup code goes to the
    // application only, which hands it to the browser by a file of its own.
    if (!start.pageKey.isEmpty())
        reply.insert(u"pageKey"_s, start.pageKey);
    return json(reply);
}

const QList<qint64>& AccountServer::recentFailures(const QString& key)
{
    const qint64 now = m_now();
    // Every key's failures older than the minute go, not only this one's,
    // so that the table holds no more than the last minute's.
    m_failures.removeIf([now](const auto& entry) {
        entry.value().removeIf([now](qint64 at) { return at <= now - attemptWindowMs; });
        return entry.value().isEmpty();
    });
    static const QList<qint64> none;
    const auto found = m_failures.constFind(key);
    return found == m_failures.cend() ? none : *found;
}

QString AccountServer::emailBucket(const QString& email)
{
    // One account: every e-mail but its own shares one count, so that
    // inventing e-mails gains a stranger nothing.
    const auto person = m_store.person();
    const auto given = AccountRequests::emailAddress(email);
    return person && given && *given == person->email ? u"e-mail:account"_s : u"e-mail:other"_s;
}

QString AccountServer::sessionBucket(const QString& webSession)
{
    return u"page:"_s + webSession;
}

Reply AccountServer::tooManyAttempts(qint64 waitMs)
{
    const int seconds = int(std::max<qint64>(1, (waitMs + 999) / 1000));
    Reply reply = page(AccountPages::tooManyAttempts(seconds), 429);
    reply.retryAfter = seconds;
    return reply;
}

QString AccountServer::codeBucket(const QString& code) const
{
    // Per network: whoever else knows the code spends only its own tries.
    return u"code:"_s + code.toUpper() + u'|' + m_peer.network;
}

std::optional<Reply> AccountServer::codeLimited(const QString& code)
{
    const QList<qint64>& onCode = recentFailures(codeBucket(code));
    if (onCode.size() < attemptsPerCode)
        return std::nullopt;
    qCInfo(lcServer).noquote() << u"AccountServer: sign-in attempts on a link code refused from %1 (too many)"_s.arg(
        m_peer.name());
    return tooManyAttempts(onCode.front() + attemptWindowMs - m_now());
}

void AccountServer::failedAttempt(const QString& what, const QString& bucket, const QString& code)
{
    const qint64 now = m_now();
    if (bucket.startsWith(u"e-mail:"_s)) {
        m_failures[bucket + u'|' + m_peer.network].append(now);
        m_failures[u"network:"_s + m_peer.network].append(now);
    } else {
        m_failures[bucket].append(now);
    }
    if (!code.isEmpty())
        m_failures[codeBucket(code)].append(now);
    qCInfo(lcServer).noquote() << u"AccountServer: sign-in refused from %1: %2"_s.arg(m_peer.name(), what);
}

Reply AccountServer::linkPage(const QHttpServerRequest& request)
{
    // Reading the page changes nothing: an unknown code is not a failed
    // sign-in, so no page elsewhere can spend the owner's attempts.
    const QUrlQuery query = request.query();
    const QString install
        = query.queryItemValue(u"install"_s, QUrl::FullyDecoded).left(AccountRequests::identifierMaximum);
    // Opened without a code (the application had no folder of the person's
    // alone for a page file, and keeps the code off every command line): the
    // page asks for the one the application shows.
    const QString code = query.queryItemValue(u"code"_s).trimmed();
    if (code.isEmpty())
        return page(AccountPages::codeEntry(install));
    const auto link = m_store.pendingLink(code, m_now());
    if (!link)
        return page(AccountPages::unknownCode(), 404);
    AccountPages::LinkPage content;
    content.code = link->code;
    content.formToken = link->formToken;
    content.install = install;
    content.ask = askFor(m_store.person());
    // An address is on the browser's command line, where every user of the
    // computer can read it: a page opened by its address alone asks for the
    // setup code, even for a link the application began with it.
    return page(AccountPages::confirmation(content));
}

Reply AccountServer::openedLinkPage(const AccountRequests::LinkForm& form)
{
    // Posted by the application's own page file, which no other user can
    // read: its origin is a file's, and the key is the proof. A wrong key
    // costs no hash and proves nothing.
    const auto link = m_store.pendingLink(form.code, m_now());
    if (!link)
        return page(AccountPages::unknownCode(), 404);
    if (!AccountStore::pageKeyMatches(*link, form.key))
        return page(AccountPages::refused(), 403);
    AccountPages::LinkPage content;
    content.code = link->code;
    content.formToken = link->formToken;
    content.install = form.install.left(AccountRequests::identifierMaximum);
    content.ask = askFor(m_store.person());
    content.setupGiven = true;
    content.key = form.key;
    return page(AccountPages::confirmation(content));
}

Reply AccountServer::linkForm(const QHttpServerRequest& request)
{
    QString error;
    const auto form = AccountRequests::linkForm(request.body(), &error);
    if (form && form->action == AccountRequests::LinkForm::Action::open)
        return openedLinkPage(*form);
    // A form posted from another site is refused before it is read.
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    if (!form)
        return page(AccountPages::refused(), 400);
    // A post with a code that waits for no page, or without that page's
    // token, proves nothing and costs nothing: refused before any hash, and
    // not counted.
    const auto link = m_store.pendingLink(form->code, m_now());
    if (!link)
        return page(AccountPages::unknownCode(), 404);
    if (!AccountStore::formTokenMatches(*link, form->token))
        return page(AccountPages::refused(), 403);
    if (auto refusal = codeLimited(form->code))
        return *refusal;
    const bool local = m_peer.local;
    // Without the setup code the answer needs no passphrase hashed.
    if (form->action == AccountRequests::LinkForm::Action::cancel
        || (!AccountStore::pageKeyMatches(*link, form->key) && m_store.setupCodeRefused(form->setup)))
        return linkAnswer(*form, m_store.answerLink(*form, m_now(), local, m_store.passphraseCheck({})));
    return later(
        m_store.passphraseCheck(form->passphrase),
        [this, form = *form, local](const AccountStore::PassphraseCheck& check) {
            return linkAnswer(form, m_store.answerLink(form, m_now(), local, check));
        },
        emailBucket(form->email));
}

Reply AccountServer::later(AccountStore::PassphraseCheck check,
    std::function<Reply(const AccountStore::PassphraseCheck&)> answer, const QString& bucket)
{
    const qint64 now = m_now();
    // The failures that slow this check down: for an e-mail, of that e-mail
    // from the client's network and of the network; for a signed-in page,
    // its own. Nobody else's failures count, so that a stranger elsewhere
    // neither slows the owner's check nor holds its place.
    const bool email = bucket.startsWith(u"e-mail:"_s);
    const QString key = email ? bucket + u'|' + m_peer.network : bucket;
    const QList<qint64> own = recentFailures(key);
    const QList<qint64> network = email ? recentFailures(u"network:"_s + m_peer.network) : QList<qint64>();
    const int waiting = m_checking.value(key);
    // A check not yet answered counts as failed until it is, so that
    // attempts sent all at once do not pass together.
    const qsizetype failed = std::max(own.size(), network.size()) + waiting;
    qint64 delay = 0;
    if (failed >= attemptsBeforeBackoff) {
        const qint64 backoff
            = std::min<qint64>(longestBackoffMs, 1000LL << std::min<qsizetype>(failed - attemptsBeforeBackoff, 20));
        // After the last failure; checks still waiting count from now.
        qint64 last = 0;
        for (const QList<qint64>* times : { &own, &network })
            last = times->isEmpty() ? last : std::max(last, times->back());
        if (last == 0)
            last = now;
        delay = std::clamp<qint64>(last + backoff - now, 0, longestBackoffMs);
        // A signed-in page has no back-off: its own failures stop it.
        if (!email || waiting >= checksWaitingPerNetwork) {
            qCInfo(lcServer).noquote() << u"AccountServer: sign-in attempts from %1 refused (too many wait)"_s.arg(
                m_peer.name());
            return tooManyAttempts(std::max<qint64>(delay, 1000));
        }
    }
    Reply reply;
    reply.deferred
        = std::make_shared<Deferred>(Deferred { std::move(check), std::move(answer), key, delay, m_peer.turn() });
    return reply;
}

Reply AccountServer::linkAnswer(const AccountRequests::LinkForm& form, const AccountStore::Confirmation& answer)
{
    using Result = AccountStore::ConfirmResult;
    const auto again = [&](const QString& problem, int status) {
        const auto link = m_store.pendingLink(form.code, m_now());
        if (!link)
            return page(AccountPages::unknownCode(), 404);
        const bool keyGiven = AccountStore::pageKeyMatches(*link, form.key);
        AccountPages::LinkPage content { link->code, link->formToken, form.install, askFor(m_store.person()), problem,
            form.setup.left(64), keyGiven, keyGiven ? form.key : QString() };
        return page(AccountPages::confirmation(content), status);
    };
    switch (answer.result) {
    case Result::confirmed:
        qCInfo(lcServer).noquote() << u"AccountServer: link confirmed from %1"_s.arg(m_peer.name());
        return page(AccountPages::confirmed());
    case Result::cancelled:
        return page(AccountPages::cancelled());
    // A post without its page's token proves nothing and costs nothing:
    // only the attempts made through a real page count.
    case Result::unknown:
        return page(AccountPages::unknownCode(), 404);
    case Result::badToken:
        return page(AccountPages::refused(), 403);
    case Result::detailsNeeded:
        return again(answer.problem, 400);
    case Result::wrongPassphrase:
        failedAttempt(u"link confirmation, wrong e-mail or passphrase"_s, emailBucket(form.email), form.code);
        return again(u"E-mail ou senha não conferem."_s, 401);
    case Result::passphraseOnlyHere:
        qCInfo(lcServer).noquote() << u"AccountServer: link from %1 refused: the account has no passphrase yet"_s.arg(
            m_peer.name());
        return again(u"Esta conta ainda não tem senha. Escolha uma no computador onde o serviço da conta roda."_s, 403);
    case Result::setupCodeNeeded:
        failedAttempt(u"link confirmation, wrong setup code"_s, emailBucket(form.email), form.code);
        return again(u"O código de configuração não confere. Ele aparece no terminal do serviço da conta e no "_s
                     u"arquivo setup-code da pasta de dados dele."_s,
            403);
    }
    return page(AccountPages::refused(), 400);
}

} // namespace kestravin
