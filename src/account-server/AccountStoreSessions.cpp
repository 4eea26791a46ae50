#include "AccountStore.h"

#include "AccountStoreSql.h"
#include "ClientPrefix.h"
#include "contract/ZoneName.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

using namespace Qt::StringLiterals;

// Sessions, device links, the sign-in and the account's person and devices.
namespace kestravin {

using namespace accountsql;

namespace {

// Eight letters and digits that cannot be mistaken for one another, "ABCD-2345".
QString linkCode()
{
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code.append(u'-');
        code.append(QChar::fromLatin1(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]));
    }
    return code;
}

QJsonObject defaultSettings(const QString& timezone)
{
    return { { u"onboarded"_s, false }, { u"enabled"_s, false }, { u"timezone"_s, timezone },
        { u"platforms"_s, QJsonArray {} }, { u"schedule"_s, QJsonArray {} }, { u"sites"_s, QJsonArray {} } };
}

// The hash a check made to keep, once it is known that it is to be kept.
QString keptHash(const AccountStore::PassphraseCheck& check)
{
    if (check.hash.isEmpty())
        throw AccountStore::Failure("the passphrase could not be hashed (out of memory?)");
    return check.hash;
}

// What is wrong with a passphrase being chosen, if anything.
std::optional<QString> choiceProblem(const AccountRequests::LinkForm& form)
{
    if (AccountRequests::characters(form.passphrase) < AccountRequests::passphraseMinimum)
        return u"A senha precisa de ao menos %1 caracteres."_s.arg(AccountRequests::passphraseMinimum);
    if (form.passphrase != form.passphraseAgain)
        return u"As duas senhas não são iguais."_s;
    return std::nullopt;
}

} // namespace

// Sessions

AccountStore::Session AccountStore::issueSession(qint64 deviceId, qint64 now)
{
    Session session { randomToken(), randomToken(), now + accessLifetimeMs };
    run(m_db,
        u"INSERT INTO sessions (device_id, access_hash, access_expires, refresh_hash, refresh_expires)"
        " VALUES (?, ?, ?, ?, ?)"_s,
        { deviceId, digest(session.accessToken), session.expiresAt, digest(session.refreshToken),
            now + refreshLifetimeMs });
    return session;
}

std::optional<AccountStore::Caller> AccountStore::authenticate(const QString& accessToken, qint64 now)
{
    QSqlQuery query = run(m_db,
        u"SELECT s.id, s.device_id, d.last_seen FROM sessions s JOIN devices d ON d.id = s.device_id"
        " WHERE s.access_hash = ? AND s.revoked = 0 AND s.access_expires > ?"_s,
        { digest(accessToken), now });
    if (!query.next())
        return std::nullopt;
    const Caller caller { query.value(0).toLongLong(), query.value(1).toLongLong() };
    // The pair of the last refresh is in use: its refresh token, sent again,
    // is no longer a retry of a lost reply but a copy.
    m_replays.removeIf([&](const auto& entry) { return entry.value().sessionId == caller.sessionId; });
    // Once a minute is enough for "last seen", and keeps most reads free of writes.
    if (query.value(2).toLongLong() < now - 60 * 1000)
        run(m_db, u"UPDATE devices SET last_seen = ? WHERE id = ?"_s, { now, caller.deviceId });
    return caller;
}

std::optional<AccountStore::Session> AccountStore::refresh(
    const QString& refreshToken, qint64 now, const QString& network)
{
    std::optional<Session> result;
    m_replays.removeIf([now](const auto& entry) { return entry.value().until <= now; });
    transaction([&] {
        const QString used = digest(refreshToken);
        // The token replaced last, again, from the same network, while its
        // session still holds the pair that replaced it and nothing has used
        // that pair: the reply was lost on the way. The same pair goes out
        // again; nothing changes.
        if (const auto replay = m_replays.constFind(used); replay != m_replays.cend() && replay->network == network) {
            QSqlQuery current = run(m_db,
                u"SELECT 1 FROM sessions WHERE id = ? AND refresh_hash = ? AND revoked = 0 AND refresh_expires > ?"_s,
                { replay->sessionId, digest(replay->session.refreshToken), now });
            if (current.next()) {
                result = replay->session;
                return;
            }
        }
        QSqlQuery query = run(m_db,
            u"SELECT id, device_id FROM sessions WHERE refresh_hash = ? AND revoked = 0 AND refresh_expires > ?"_s,
            { used, now });
        if (!query.next()) {
            // A token that was already exchanged, however long ago: two
            // holders have it, and there is no telling which is the thief,
            // so the session ends for both.
            QSqlQuery reused = run(m_db,
                u"SELECT s.id, d.label FROM refresh_used r JOIN sessions s ON s.id = r.session_id"
                " JOIN devices d ON d.id = s.device_id WHERE r.hash = ? AND s.revoked = 0"_s,
                { used });
            if (!reused.next())
                return;
            run(m_db, u"UPDATE sessions SET revoked = 1 WHERE id = ?"_s, { reused.value(0).toLongLong() });
            run(m_db, u"INSERT INTO reuse_endings (device_label, at) VALUES (?, ?)"_s, { reused.value(1), now });
            qWarning().noquote() << "AccountStore: a refresh token was used a second time; its session ended";
            return;
        }
        const qint64 id = query.value(0).toLongLong();
        // Rotation: both tokens are replaced, so the used refresh token is
        // dead, and kept to notice a copy of it.
        Session session { randomToken(), randomToken(), now + accessLifetimeMs };
        run(m_db,
            u"UPDATE sessions SET access_hash = ?, access_expires = ?, refresh_hash = ?, refresh_expires = ?"
            " WHERE id = ?"_s,
            { digest(session.accessToken), session.expiresAt, digest(session.refreshToken), now + refreshLifetimeMs,
                id });
        run(m_db, u"INSERT OR IGNORE INTO refresh_used (hash, session_id) VALUES (?, ?)"_s, { used, id });
        // A copy comes back soon or not at all: the last few are enough, and
        // the table does not grow with every refresh of a long session.
        run(m_db,
            u"DELETE FROM refresh_used WHERE session_id = ? AND rowid NOT IN"
            " (SELECT rowid FROM refresh_used WHERE session_id = ? ORDER BY rowid DESC LIMIT ?)"_s,
            { id, id, refreshDigestsKept });
        m_replays.insert(used, { id, session, now + refreshReplayMs, network });
        result = session;
    });
    return result;
}

void AccountStore::revoke(qint64 sessionId)
{
    transaction([&] { run(m_db, u"UPDATE sessions SET revoked = 1 WHERE id = ?"_s, { sessionId }); });
}

bool AccountStore::disconnectDevice(qint64 deviceId, qint64 now)
{
    bool ended = false;
    transaction([&] {
        ended = run(m_db,
                    u"UPDATE sessions SET revoked = 1 WHERE device_id = ? AND revoked = 0 AND refresh_expires > ?"_s,
                    { deviceId, now })
                    .numRowsAffected()
            > 0;
    });
    return ended;
}

void AccountStore::disconnectAll()
{
    transaction([&] {
        run(m_db, u"UPDATE sessions SET revoked = 1 WHERE revoked = 0"_s);
        cancelLinks();
    });
}

void AccountStore::cancelLinks()
{
    // A link confirmed before a reset and collected after it would hand out
    // a new session: it ends with the others.
    run(m_db, u"UPDATE links SET state = 'cancelled' WHERE state IN ('pending', 'confirmed')"_s);
}

AccountStore::PassphraseCheck AccountStore::passphraseChange(const QString& current, const QString& replacement)
{
    PassphraseCheck check = passphraseCheck(current);
    check.replacement = replacement;
    return check;
}

bool AccountStore::changePassphrase(const PassphraseCheck& check)
{
    bool changed = false;
    transaction([&] {
        QSqlQuery query = run(m_db, u"SELECT passphrase FROM account WHERE id = 1"_s);
        // Only against the hash the account still has: a change made
        // meanwhile by another page wins.
        if (!query.next() || query.value(0).isNull() || !check.matches || check.stored != query.value(0).toString()
            || check.replacement.isEmpty())
            return;
        run(m_db, u"UPDATE account SET passphrase = ? WHERE id = 1"_s, { keptHash(check) });
        run(m_db, u"UPDATE sessions SET revoked = 1 WHERE revoked = 0"_s);
        cancelLinks();
        changed = true;
    });
    return changed;
}

// Device link

AccountStore::LinkStart AccountStore::beginLink(qint64 now, const QString& prefix, bool owner, bool mayCreate)
{
    LinkStart start;
    transaction([&] {
        // Links stay ten minutes after they expire, so that a late poll is
        // told "expired": every row left was begun in the last 20 minutes,
        // and every one counts, whatever became of it (a cancelled link is a
        // row as much as a waiting one).
        run(m_db, u"DELETE FROM links WHERE expires_at < ?"_s, { now - linkLifetimeMs });
        const auto rows = [&](const QString& where, const QVariantList& values) {
            QSqlQuery count = run(m_db, u"SELECT COUNT(*) FROM links WHERE 1"_s + where, values);
            return count.next() ? count.value(0).toLongLong() : 0;
        };
        // Even the owner's links are bounded, so that a stolen token cannot
        // fill the database.
        if (rows({}, {}) >= 2 * pendingLinksMaximum)
            return;
        const bool here = ClientPrefix::isThisComputer(prefix);
        const QString serviceUser = ClientPrefix::serviceUser();
        if (!owner) {
            // Links begun with the setup code or by a linked computer are the
            // owner's, and count for nobody.
            const QString strangers = u" AND owner = 0 AND may_create = 0"_s;
            // Each user of this computer is a network of its own. A
            // connection whose user the kernel could not name (its client
            // hung up before the service took it) may be any of them but the
            // service's own: its links count against every other user here,
            // and it against theirs, so that hanging up early is no second
            // network.
            const QString unknown = ClientPrefix::thisComputerUser(std::nullopt);
            qint64 ours = 0;
            if (!here || prefix == serviceUser)
                ours = rows(strangers + u" AND prefix = ?"_s, { prefix });
            else if (prefix == unknown)
                ours = rows(strangers + u" AND prefix LIKE ? AND prefix <> ?"_s,
                    { ClientPrefix::thisComputer() + u'%', serviceUser });
            else
                ours = rows(strangers + u" AND prefix IN (?, ?)"_s, { prefix, unknown });
            if (ours >= pendingLinksPerPrefix) {
                start.prefixFull = true;
                return;
            }
            // The room left for this computer is its users' together, but
            // the service's own user goes first: no other user's rows, nor
            // other computers', keep its link out.
            const QVariantList elsewhere { ClientPrefix::thisComputer() + u'%' };
            if (rows(strangers, {}) >= pendingLinksMaximum && here && prefix != serviceUser)
                return;
            if (!here
                && rows(strangers + u" AND prefix NOT LIKE ?"_s, elsewhere) >= pendingLinksMaximum - roomForThisComputer
                && !evictFor(ours, now))
                return;
        }
        QString code;
        do {
            code = linkCode();
        } while (run(m_db, u"SELECT 1 FROM links WHERE code = ?"_s, { code }).next());
        start = { code, randomToken(), mayCreate ? randomToken() : QString(), now + linkLifetimeMs };
        run(m_db,
            u"INSERT INTO links (code, secret_hash, form_token, expires_at, state, may_create, prefix, page_key_hash,"
            " owner) VALUES (?, ?, ?, ?, 'pending', ?, ?, ?, ?)"_s,
            { code, digest(start.secret), randomToken(), start.expiresAt, mayCreate ? 1 : 0, prefix,
                mayCreate ? QVariant(digest(start.pageKey)) : QVariant(), owner ? 1 : 0 });
    });
    return start;
}

bool AccountStore::evictFor(qint64 held, qint64 now)
{
    // The share of other networks is full: a network that holds the most
    // links gives up one, when it holds two or more and more than the one
    // asking (one at random among equals). So a few networks cannot keep
    // every other one out, and a network with a single link waiting (the
    // owner's other computer) never loses it, however many networks a
    // stranger begins links from: when every network holds one, the next
    // is refused until the rows leave. A confirmed link waits only for its
    // computer to collect it: never taken while it lasts. What goes first is
    // a row that waits for nothing (collected, cancelled, expired), so that
    // a network holding its waiting link beside such a row keeps the link;
    // then the oldest.
    const QString takeable = u" AND (state <> 'confirmed' OR expires_at <= ?)"_s;
    QSqlQuery largest = run(m_db,
        u"SELECT prefix, COUNT(*) AS held FROM links WHERE owner = 0 AND may_create = 0 AND prefix NOT LIKE ?"_s
            + takeable + u" GROUP BY prefix HAVING held >= 2 ORDER BY held DESC, RANDOM() LIMIT 1"_s,
        { ClientPrefix::thisComputer() + u'%', now });
    if (!largest.next() || largest.value(1).toLongLong() <= held)
        return false;
    QSqlQuery first = run(m_db,
        u"SELECT code FROM links WHERE owner = 0 AND may_create = 0 AND prefix = ?"_s + takeable
            + u" ORDER BY (state = 'pending' AND expires_at > ?), expires_at, rowid LIMIT 1"_s,
        { largest.value(0), now, now });
    if (!first.next())
        return false;
    run(m_db, u"DELETE FROM links WHERE code = ?"_s, { first.value(0) });
    qInfo().noquote() << u"AccountStore: a link of %1 gave way to another network's"_s.arg(largest.value(0).toString());
    return true;
}

AccountStore::PollResult AccountStore::poll(const QString& secret, qint64 now, const QString& timezone)
{
    PollResult result;
    transaction([&] {
        QSqlQuery query = run(
            m_db, u"SELECT code, state, expires_at, install FROM links WHERE secret_hash = ?"_s, { digest(secret) });
        if (!query.next())
            return;
        const QString code = query.value(0).toString();
        const QString state = query.value(1).toString();
        const qint64 expiresAt = query.value(2).toLongLong();
        const QString install = query.value(3).toString();
        if (state == u"cancelled"_s) {
            result.status = PollResult::Status::cancelled;
            return;
        }
        if (state == u"delivered"_s)
            return; // A session goes out once; the secret is spent.
        if (now >= expiresAt) {
            result.status = PollResult::Status::expired;
            return;
        }
        if (state != u"confirmed"_s) {
            result.status = PollResult::Status::pending;
            return;
        }
        QSqlQuery numbered = run(m_db, u"SELECT COALESCE(MAX(id), 0) + 1 FROM devices"_s);
        numbered.next();
        const QString label = install.isEmpty() ? u"Computador %1"_s.arg(numbered.value(0).toLongLong())
                                                : u"Computador %1"_s.arg(install.left(8));
        const QSqlQuery device
            = run(m_db, u"INSERT INTO devices (label, linked_at, last_seen) VALUES (?, ?, ?)"_s, { label, now, now });
        result.session = issueSession(device.lastInsertId().toLongLong(), now);
        run(m_db, u"UPDATE links SET state = 'delivered' WHERE code = ?"_s, { code });
        // The first computer to link tells the account its time zone: a name
        // is checked before any zone is made of it.
        if (ZoneName::isSafeZoneName(timezone)) {
            QSqlQuery account = run(m_db, u"SELECT settings, revision FROM account WHERE id = 1"_s);
            if (account.next() && account.value(1).toLongLong() == 0) {
                QJsonObject settings = QJsonDocument::fromJson(account.value(0).toByteArray()).object();
                settings.insert(u"timezone"_s, timezone);
                run(m_db, u"UPDATE account SET settings = ? WHERE id = 1"_s, { compact(settings) });
            }
        }
        result.status = PollResult::Status::connected;
    });
    return result;
}

bool AccountStore::cancelLink(const QString& secret)
{
    bool cancelled = false;
    transaction([&] {
        const QSqlQuery query
            = run(m_db, u"UPDATE links SET state = 'cancelled' WHERE secret_hash = ? AND state <> 'delivered'"_s,
                { digest(secret) });
        cancelled = query.numRowsAffected() > 0;
    });
    return cancelled;
}

std::optional<AccountStore::PendingLink> AccountStore::pendingLink(const QString& code, qint64 now)
{
    QSqlQuery query = run(m_db,
        u"SELECT form_token, expires_at, may_create, page_key_hash FROM links WHERE code = ? AND state = 'pending'"
        " AND expires_at > ?"_s,
        { code.toUpper(), now });
    if (!query.next())
        return std::nullopt;
    return PendingLink { code.toUpper(), query.value(0).toString(), query.value(1).toLongLong(),
        query.value(2).toBool(), query.value(3).toString() };
}

bool AccountStore::formTokenMatches(const PendingLink& link, const QString& token)
{
    return sameToken(link.formToken, token);
}

bool AccountStore::pageKeyMatches(const PendingLink& link, const QString& key)
{
    return link.mayCreate && !link.pageKeyDigest.isEmpty() && !key.isEmpty()
        && sameToken(link.pageKeyDigest, digest(key));
}

AccountStore::PassphraseCheck AccountStore::passphraseCheck(const QString& passphrase)
{
    QSqlQuery query = run(m_db, u"SELECT passphrase FROM account WHERE id = 1 AND passphrase IS NOT NULL"_s);
    return { passphrase, query.next() ? query.value(0).toString() : QString(), m_passphraseCost, false, {}, {} };
}

AccountStore::Confirmation AccountStore::answerLink(const AccountRequests::LinkForm& form, qint64 now, bool local)
{
    PassphraseCheck check = passphraseCheck(form.passphrase);
    if (form.action == AccountRequests::LinkForm::Action::confirm)
        check.run();
    return answerLink(form, now, local, check);
}

AccountStore::Confirmation AccountStore::answerLink(
    const AccountRequests::LinkForm& form, qint64 now, bool local, const PassphraseCheck& check)
{
    Confirmation outcome;
    bool spent = false;
    const auto refuse = [&](ConfirmResult result, const QString& problem = {}) { outcome = { result, problem }; };
    transaction([&] {
        const auto link = pendingLink(form.code, now);
        if (!link)
            return refuse(ConfirmResult::unknown);
        if (!formTokenMatches(*link, form.token))
            return refuse(ConfirmResult::badToken);
        if (form.action == AccountRequests::LinkForm::Action::cancel) {
            run(m_db, u"UPDATE links SET state = 'cancelled' WHERE code = ?"_s, { link->code });
            return refuse(ConfirmResult::cancelled);
        }
        const auto owner = person();
        const auto email = AccountRequests::emailAddress(form.email);
        // The setup code, or the key of a link begun with it: only the page
        // the application opened has that, never an address.
        if (!pageKeyMatches(*link, form.key) && setupCodeRefused(form.setup))
            return refuse(ConfirmResult::setupCodeNeeded);
        if (!owner) {
            const auto name = AccountRequests::personName(form.name);
            if (!name)
                return refuse(ConfirmResult::detailsNeeded, u"Escreva seu nome para criar a conta."_s);
            if (!email)
                return refuse(ConfirmResult::detailsNeeded, u"Escreva um e-mail válido."_s);
            if (const auto problem = choiceProblem(form))
                return refuse(ConfirmResult::detailsNeeded, *problem);
            run(m_db,
                u"INSERT INTO account (id, user_id, name, email, passphrase, settings, revision, missions, created_at)"
                " VALUES (1, ?, ?, ?, ?, ?, 0, '[]', ?)"_s,
                { QUuid::createUuid().toString(QUuid::WithoutBraces), *name, *email, keptHash(check),
                    compact(defaultSettings(u"UTC"_s)), now });
            spent = true;
        } else if (!owner->hasPassphrase) {
            // An account from before passphrases: its owner chooses one, but
            // only from this computer.
            if (!local)
                return refuse(ConfirmResult::passphraseOnlyHere);
            if (!email)
                return refuse(ConfirmResult::detailsNeeded, u"Escreva um e-mail válido."_s);
            if (!owner->email.isEmpty() && *email != owner->email)
                return refuse(ConfirmResult::wrongPassphrase);
            if (const auto problem = choiceProblem(form))
                return refuse(ConfirmResult::detailsNeeded, *problem);
            run(m_db, u"UPDATE account SET email = ?, passphrase = ? WHERE id = 1"_s, { *email, keptHash(check) });
            spent = true;
        } else if (!signIn(form.email, check)) {
            // The check has run whatever the e-mail, so the time taken does
            // not tell whether the e-mail is the account's.
            return refuse(ConfirmResult::wrongPassphrase);
        }
        static const QRegularExpression installPattern(u"^[A-Za-z0-9-]{1,64}$"_s);
        const QString install = installPattern.match(form.install).hasMatch() ? form.install : u""_s;
        run(m_db, u"UPDATE links SET state = 'confirmed', install = COALESCE(?, '') WHERE code = ?"_s,
            { install, link->code });
        outcome = { ConfirmResult::confirmed, {} };
    });
    if (spent)
        spendSetupCode();
    return outcome;
}

bool AccountStore::setupCodeRefused(const QString& given)
{
    const auto owner = person();
    if (owner && owner->hasPassphrase)
        return false;
    return m_setupCode.isEmpty() || !sameToken(given.trimmed().toUpper(), m_setupCode);
}

bool AccountStore::setupCodeMatches(const QString& given)
{
    return !m_setupCode.isEmpty() && !setupCodeRefused(given);
}

bool AccountStore::signIn(const QString& email, const PassphraseCheck& check)
{
    QSqlQuery query = run(m_db, u"SELECT email, passphrase FROM account WHERE id = 1"_s);
    if (!query.next() || query.value(1).isNull())
        return false;
    const auto given = AccountRequests::emailAddress(email);
    // The check ran against the hash even for a wrong e-mail, so that the
    // time taken does not tell the two apart; it counts only against the
    // hash the account still has.
    return check.matches && check.stored == query.value(1).toString() && given && *given == query.value(0).toString();
}

// The account

QList<AccountStore::ReuseEnding> AccountStore::reuseEndings(qint64 now)
{
    QSqlQuery query
        = run(m_db, u"SELECT device_label, at FROM reuse_endings WHERE at > ? ORDER BY at DESC, id DESC LIMIT 10"_s,
            { now - reuseNoticeMs });
    QList<ReuseEnding> result;
    while (query.next())
        result.append({ query.value(0).toString(), query.value(1).toLongLong() });
    return result;
}

std::optional<AccountStore::Person> AccountStore::person()
{
    QSqlQuery query = run(m_db, u"SELECT user_id, name, email, passphrase IS NOT NULL FROM account WHERE id = 1"_s);
    if (!query.next())
        return std::nullopt;
    return Person { query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
        query.value(3).toBool() };
}

QList<AccountStore::Device> AccountStore::devices(qint64 now)
{
    QSqlQuery query = run(m_db,
        u"SELECT DISTINCT d.id, d.label, d.linked_at, d.last_seen FROM devices d JOIN sessions s ON s.device_id = d.id"
        " WHERE s.revoked = 0 AND s.refresh_expires > ? ORDER BY d.linked_at, d.id"_s,
        { now });
    QList<Device> result;
    while (query.next()) {
        result.append({ query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toLongLong(),
            query.value(3).toLongLong() });
    }
    return result;
}

} // namespace kestravin
