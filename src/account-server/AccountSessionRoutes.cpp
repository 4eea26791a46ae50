#include "AccountServer.h"

#include "AccountPages.h"
#include "AccountReplies.h"
#include "AccountRequests.h"

#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AccountReplies;

namespace {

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

    if (path == u"/api/device/begin"_s) {
        if (!emptyOrObject(body))
            return badInput(u"begin body is not an object"_s);
        if (auto refusal = linkBeginLimited())
            return *refusal;
        const AccountStore::LinkStart start = m_store.beginLink(now);
        if (start.code.isEmpty()) {
            qCInfo(lcServer).noquote() << "AccountServer: link refused: too many links wait for their page";
            Reply reply = failure(429, u"Muitas conexões em andamento. Tente de novo em alguns minutos."_s);
            reply.retryAfter = 60;
            return reply;
        }
        QUrl web = ownUrl(request);
        web.setPath(u"/web/link"_s);
        web.setQuery(u"code="_s + start.code);
        web.setUserInfo({});
        web.setFragment({});
        return json({ { u"code"_s, start.code }, { u"secret"_s, start.secret },
            { u"expiresAt"_s, double(start.expiresAt) }, { u"webURL"_s, web.toString(QUrl::FullyEncoded) } });
    }
    if (path == u"/api/device/poll"_s) {
        const auto poll = AccountRequests::poll(body, &error);
        if (!poll)
            return badInput(error);
        const auto result = m_store.poll(poll->secret, now, QString::fromUtf8(request.value("X-Timezone"_ba)));
        using Status = AccountStore::PollResult::Status;
        switch (result.status) {
        case Status::unknown:
            return failure(404, u"Código desconhecido. Peça um novo código."_s);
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
    if (path == u"/api/auth/refresh"_s) {
        const auto refresh = AccountRequests::refresh(body, &error);
        if (!refresh)
            return badInput(error);
        const auto session = m_store.refresh(refresh->refreshToken, now);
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

std::optional<Reply> AccountServer::limited(const QString& code)
{
    const qint64 now = m_now();
    const auto prune
        = [now](QList<qint64>& times) { times.removeIf([now](qint64 at) { return at <= now - attemptWindowMs; }); };
    prune(m_allFailures);
    // Every address's failures older than the minute go, not only this one's,
    // so that the table holds no more than the last minute's.
    for (auto* table : { &m_failures, &m_codeFailures }) {
        table->removeIf([&](const auto& entry) {
            prune(entry.value());
            return entry.value().isEmpty();
        });
    }
    const QString address = m_peer.toString();
    const QList<qint64> own = m_failures.value(address);
    const QList<qint64> onCode = code.isEmpty() ? QList<qint64>() : m_codeFailures.value(code.toUpper());
    // A check still being worked out counts as a failure until its answer,
    // so that attempts sent all at once cannot pass the limits together.
    const QList<qint64>* full = nullptr;
    if (own.size() + m_checking.value(address) >= attemptsPerAddress)
        full = &own;
    else if (onCode.size() >= attemptsPerCode)
        full = &onCode;
    else if (m_allFailures.size() + m_allChecking >= attemptsInTotal)
        full = &m_allFailures;
    if (!full)
        return std::nullopt;
    const int seconds
        = full->isEmpty() ? 1 : int(std::max<qint64>(1, (full->front() + attemptWindowMs - now + 999) / 1000));
    qCInfo(lcServer).noquote() << u"AccountServer: sign-in attempts from %1 refused for %2 s (too many)"_s.arg(
        address, QString::number(seconds));
    Reply reply = page(AccountPages::tooManyAttempts(seconds), 429);
    reply.retryAfter = seconds;
    return reply;
}

void AccountServer::failedAttempt(const QString& what, const QString& code)
{
    const qint64 now = m_now();
    const QString address = m_peer.toString();
    m_failures[address].append(now);
    if (!code.isEmpty())
        m_codeFailures[code.toUpper()].append(now);
    m_allFailures.append(now);
    qCInfo(lcServer).noquote() << u"AccountServer: sign-in refused from %1: %2"_s.arg(address, what);
}

Reply AccountServer::linkPage(const QHttpServerRequest& request)
{
    // Reading the page changes nothing: an unknown code is not a failed
    // sign-in, so no page elsewhere can spend the owner's attempts.
    const QUrlQuery query = request.query();
    const auto link = m_store.pendingLink(query.queryItemValue(u"code"_s), m_now());
    if (!link)
        return page(AccountPages::unknownCode(), 404);
    AccountPages::LinkPage content;
    content.code = link->code;
    content.formToken = link->formToken;
    content.install = query.queryItemValue(u"install"_s, QUrl::FullyDecoded).left(AccountRequests::identifierMaximum);
    content.ask = askFor(m_store.person());
    if (content.ask != AccountPages::LinkPage::Ask::signIn)
        content.setup = query.queryItemValue(u"setup"_s, QUrl::FullyDecoded).left(AccountRequests::identifierMaximum);
    return page(AccountPages::confirmation(content));
}

Reply AccountServer::linkForm(const QHttpServerRequest& request)
{
    // A form posted from another site is refused before it is read.
    if (!sameOrigin(request))
        return page(AccountPages::refused(), 403);
    QString error;
    const auto form = AccountRequests::linkForm(request.body(), &error);
    if (!form)
        return page(AccountPages::refused(), 400);
    if (auto refusal = limited(form->code))
        return *refusal;
    const bool local = m_peer.isLoopback();
    // Without the setup code the answer needs no passphrase hashed.
    if (form->action == AccountRequests::LinkForm::Action::cancel || m_store.setupCodeRefused(form->setup))
        return linkAnswer(*form, m_store.answerLink(*form, m_now(), local, m_store.passphraseCheck({})));
    return later(m_store.passphraseCheck(form->passphrase),
        [this, form = *form, local](const AccountStore::PassphraseCheck& check) {
            return linkAnswer(form, m_store.answerLink(form, m_now(), local, check));
        });
}

Reply AccountServer::later(
    AccountStore::PassphraseCheck check, std::function<Reply(const AccountStore::PassphraseCheck&)> answer)
{
    Reply reply;
    reply.deferred = std::make_shared<Deferred>(Deferred { std::move(check), std::move(answer) });
    return reply;
}

Reply AccountServer::linkAnswer(const AccountRequests::LinkForm& form, const AccountStore::Confirmation& answer)
{
    using Result = AccountStore::ConfirmResult;
    const auto again = [&](const QString& problem, int status) {
        const auto link = m_store.pendingLink(form.code, m_now());
        if (!link)
            return page(AccountPages::unknownCode(), 404);
        AccountPages::LinkPage content { link->code, link->formToken, form.install, askFor(m_store.person()), problem,
            form.setup.left(64) };
        return page(AccountPages::confirmation(content), status);
    };
    switch (answer.result) {
    case Result::confirmed:
        qCInfo(lcServer).noquote() << u"AccountServer: link confirmed from %1"_s.arg(m_peer.toString());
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
        failedAttempt(u"link confirmation, wrong e-mail or passphrase"_s, form.code);
        return again(u"E-mail ou senha não conferem."_s, 401);
    case Result::passphraseOnlyHere:
        qCInfo(lcServer).noquote() << u"AccountServer: link from %1 refused: the account has no passphrase yet"_s.arg(
            m_peer.toString());
        return again(u"Esta conta ainda não tem senha. Escolha uma no computador onde o serviço da conta roda."_s, 403);
    case Result::setupCodeNeeded:
        failedAttempt(u"link confirmation, wrong setup code"_s, form.code);
        return again(u"O código de configuração não confere. Ele aparece no terminal do serviço da conta e no "_s
                     u"arquivo setup-code da pasta de dados dele."_s,
            403);
    }
    return page(AccountPages::refused(), 400);
}

} // namespace kestravin
