#include "AccountStore.h"

#include "AccountStoreSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

using accountsql::run;

namespace {

// Empty when the passphrase could not be hashed.
QString hashPassphrase(const QString& passphrase, const AccountStore::PassphraseCost& cost)
{
    static const bool ready = sodium_init() >= 0;
    QByteArray text = passphrase.toUtf8();
    std::array<char, crypto_pwhash_STRBYTES> hash {};
    const bool hashed = ready
        && crypto_pwhash_str(hash.data(), text.constData(), quint64(text.size()), cost.operations, cost.memory) == 0;
    sodium_memzero(text.data(), size_t(text.size()));
    return hashed ? QString::fromLatin1(hash.data()) : QString();
}

bool passphraseMatches(const QString& hash, const QString& passphrase)
{
    static const bool ready = sodium_init() >= 0;
    QByteArray text = passphrase.toUtf8();
    const QByteArray stored = hash.toLatin1();
    const bool matches = ready && !stored.isEmpty()
        && crypto_pwhash_str_verify(stored.constData(), text.constData(), quint64(text.size())) == 0;
    sodium_memzero(text.data(), size_t(text.size()));
    return matches;
}

// Twelve letters and digits that cannot be mistaken for one another, in
// three groups: "ABCD-2345-WXYZ", 60 random bits.
QString newSetupCode()
{
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0)
            code.append(u'-');
        code.append(QChar::fromLatin1(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]));
    }
    return code;
}

} // namespace

AccountStore::PassphraseCost AccountStore::PassphraseCost::moderate()
{
    return { crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE };
}

AccountStore::PassphraseCost AccountStore::PassphraseCost::least()
{
    return { crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN };
}

void AccountStore::PassphraseCheck::run()
{
    if (stored.isEmpty()) {
        hash = hashPassphrase(passphrase, cost);
        return;
    }
    matches = passphraseMatches(stored, passphrase);
    if (matches && !replacement.isEmpty())
        hash = hashPassphrase(replacement, cost);
}

QJsonObject AccountStore::Session::toJson() const
{
    return { { u"accessToken"_s, accessToken }, { u"refreshToken"_s, refreshToken },
        { u"expiresAt"_s, double(expiresAt) } };
}

AccountStore::AccountStore(QString connectionName) : m_connection(std::move(connectionName))
{
}

AccountStore::~AccountStore()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool AccountStore::open(const QString& path, QString* error)
{
    m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    try {
        run(m_db, u"PRAGMA journal_mode=WAL"_s);
        run(m_db, u"PRAGMA synchronous=NORMAL"_s);
        run(m_db, u"PRAGMA foreign_keys=ON"_s);
        run(m_db, u"PRAGMA busy_timeout=5000"_s);
        transaction([this] {
            const QStringList schema = {
                u"CREATE TABLE IF NOT EXISTS account (id INTEGER PRIMARY KEY CHECK (id = 1), user_id TEXT NOT NULL,"
                "name TEXT NOT NULL, email TEXT NOT NULL, settings TEXT NOT NULL, revision INTEGER NOT NULL,"
                "missions TEXT NOT NULL, created_at INTEGER NOT NULL)"_s,
                u"CREATE TABLE IF NOT EXISTS devices (id INTEGER PRIMARY KEY, label TEXT NOT NULL,"
                "linked_at INTEGER NOT NULL, last_seen INTEGER NOT NULL)"_s,
                u"CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL"
                " REFERENCES devices(id), access_hash TEXT NOT NULL UNIQUE, access_expires INTEGER NOT NULL,"
                "refresh_hash TEXT NOT NULL UNIQUE, refresh_expires INTEGER NOT NULL,"
                "revoked INTEGER NOT NULL DEFAULT 0)"_s,
                u"CREATE TABLE IF NOT EXISTS links (code TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE,"
                "form_token TEXT NOT NULL, expires_at INTEGER NOT NULL, state TEXT NOT NULL,"
                "install TEXT NOT NULL DEFAULT '')"_s,
                u"CREATE TABLE IF NOT EXISTS focus (id TEXT PRIMARY KEY, started_at INTEGER NOT NULL,"
                "ends_at INTEGER NOT NULL, stopped_at INTEGER)"_s,
                u"CREATE TABLE IF NOT EXISTS folgas (id INTEGER PRIMARY KEY, mission TEXT NOT NULL,"
                "day TEXT NOT NULL, earned_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, used_at INTEGER,"
                "ends_at INTEGER, UNIQUE (mission, day))"_s,
                u"CREATE TABLE IF NOT EXISTS decisions (id INTEGER PRIMARY KEY, focus_id TEXT NOT NULL,"
                "target TEXT NOT NULL, decision TEXT NOT NULL, minutes INTEGER NOT NULL, at INTEGER NOT NULL)"_s,
                u"CREATE TABLE IF NOT EXISTS grants (id INTEGER PRIMARY KEY, site TEXT NOT NULL,"
                "focus_id TEXT NOT NULL, granted_at INTEGER NOT NULL, expires_at INTEGER NOT NULL)"_s,
                u"CREATE INDEX IF NOT EXISTS grants_focus ON grants (focus_id, expires_at)"_s,
                u"CREATE INDEX IF NOT EXISTS decisions_focus ON decisions (focus_id, target)"_s,
            };
            for (const QString& statement : schema)
                run(m_db, statement);
            // Accounts made before passphrases have none until their owner
            // chooses one.
            QSqlQuery columns = run(m_db, u"SELECT 1 FROM pragma_table_info('account') WHERE name = 'passphrase'"_s);
            if (!columns.next())
                run(m_db, u"ALTER TABLE account ADD COLUMN passphrase TEXT"_s);
            // The refresh token a session replaced last, to notice its reuse.
            QSqlQuery previous
                = run(m_db, u"SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'previous_refresh_hash'"_s);
            if (!previous.next())
                run(m_db, u"ALTER TABLE sessions ADD COLUMN previous_refresh_hash TEXT"_s);
            run(m_db, u"CREATE INDEX IF NOT EXISTS sessions_previous ON sessions (previous_refresh_hash)"_s);
            // Every refresh token a session has replaced: a copy of any of
            // them coming back ends the session. They go with the session.
            run(m_db,
                u"CREATE TABLE IF NOT EXISTS refresh_used (hash TEXT PRIMARY KEY, session_id INTEGER NOT NULL"
                " REFERENCES sessions(id) ON DELETE CASCADE)"_s);
            run(m_db, u"CREATE INDEX IF NOT EXISTS refresh_used_session ON refresh_used (session_id)"_s);
            // Sessions ended because a replaced refresh token came back, for
            // the account page.
            run(m_db,
                u"CREATE TABLE IF NOT EXISTS reuse_endings (id INTEGER PRIMARY KEY, device_label TEXT NOT NULL,"
                " at INTEGER NOT NULL)"_s);
            // A link begun with the setup code may create the account, from
            // the page opened with its key (kept as a digest); the prefix of
            // the address that began it bounds each network's share; one begun
            // by the owner (setup code, linked computer) counts for no network.
            for (const auto& [column, definition] : { std::pair { u"may_create"_s, u"INTEGER NOT NULL DEFAULT 0"_s },
                     std::pair { u"prefix"_s, u"TEXT NOT NULL DEFAULT ''"_s },
                     std::pair { u"page_key_hash"_s, u"TEXT"_s },
                     std::pair { u"owner"_s, u"INTEGER NOT NULL DEFAULT 0"_s } }) {
                if (!run(m_db, u"SELECT 1 FROM pragma_table_info('links') WHERE name = ?"_s, { column }).next())
                    run(m_db, u"ALTER TABLE links ADD COLUMN %1 %2"_s.arg(column, definition));
            }
            // A file the service can read but not write opens without
            // complaint; writing the version finds out now instead of at the
            // first request.
            QSqlQuery version = run(m_db, u"PRAGMA user_version"_s);
            version.next();
            const qint64 was = version.value(0).toLongLong();
            if (was < 1) {
                // Databases from before kept only the last replaced token.
                run(m_db,
                    u"INSERT OR IGNORE INTO refresh_used (hash, session_id) SELECT previous_refresh_hash, id"
                    " FROM sessions WHERE previous_refresh_hash IS NOT NULL"_s);
            }
            run(m_db, u"PRAGMA user_version = %1"_s.arg(std::max<qint64>(was, 1)));
        });
    } catch (const Failure& failure) {
        if (error)
            *error = QString::fromStdString(failure.what());
        return false;
    }
    // Nobody owns the account yet, or its owner has not chosen a passphrase:
    // whoever can read the service's console or its data folder is the
    // person, not whoever reaches its address.
    m_setupFile = QFileInfo(path).dir().filePath(u"setup-code"_s);
    const auto owner = person();
    if (owner && owner->hasPassphrase) {
        QFile::remove(m_setupFile);
        return true;
    }
    // Links begun with the code of an earlier start lose what it allowed.
    try {
        transaction(
            [this] { run(m_db, u"UPDATE links SET may_create = 0, page_key_hash = NULL WHERE may_create = 1"_s); });
    } catch (const Failure& failure) {
        if (error)
            *error = QString::fromStdString(failure.what());
        return false;
    }
    m_setupCode = newSetupCode();
    // Made anew and for this user only, whatever the umask; a link planted
    // in its place is removed, never followed.
    const QByteArray name = QFile::encodeName(m_setupFile);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray text = m_setupCode.toLatin1() + '\n';
    const bool written
        = fd >= 0 && ::fchmod(fd, 0600) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        if (error)
            *error = u"cannot write the setup code to %1: %2"_s.arg(
                m_setupFile, QString::fromLocal8Bit(std::strerror(saved)));
        return false;
    }
    return true;
}

QString AccountStore::setupCodeFile() const
{
    return m_setupFile;
}

void AccountStore::spendSetupCode()
{
    m_setupCode.clear();
    if (!m_setupFile.isEmpty())
        QFile::remove(m_setupFile);
}

void AccountStore::purge(qint64 now)
{
    transaction([&] {
        run(m_db, u"DELETE FROM links WHERE expires_at < ?"_s, { now - linkLifetimeMs });
        run(m_db, u"DELETE FROM sessions WHERE revoked = 1 OR refresh_expires <= ?"_s, { now });
        run(m_db, u"DELETE FROM devices WHERE id NOT IN (SELECT device_id FROM sessions)"_s);
        run(m_db, u"DELETE FROM reuse_endings WHERE at <= ?"_s, { now - reuseNoticeMs });
    });
}

void AccountStore::transaction(const std::function<void()>& work)
{
    if (!m_db.transaction())
        throw Failure(m_db.lastError().text().toStdString());
    try {
        work();
    } catch (...) {
        m_db.rollback();
        throw;
    }
    if (!m_db.commit()) {
        const std::string text = m_db.lastError().text().toStdString();
        m_db.rollback();
        throw Failure(text);
    }
}

} // namespace kestravin
