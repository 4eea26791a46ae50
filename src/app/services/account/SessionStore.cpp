#include "app/services/account/SessionStore.h"

#include "app/models/AccountJson.h"

#include <QLoggingCategory>
#include <QTimer>

#include <vector>

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcSession, "com.kestravin.app.Account")

void later(std::function<void()> work)
{
    QTimer::singleShot(0, std::move(work));
}

std::optional<DesktopAccountSession> decodeStored(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    QString error;
    auto session = AccountJson::decode<DesktopAccountSession>(data, &error);
    if (!session)
        qCWarning(lcSession) << "stored session is unreadable:" << error;
    return session;
}

// Whether the failure says that nothing on the session bus offers the
// Secret Service.
bool noSecretService(const QKeychain::Job& job)
{
    if (job.error() == QKeychain::NoBackendAvailable)
        return true;
    const QString text = job.errorString();
    return text.contains(u"org.freedesktop.secrets"_s) || text.contains(u"ServiceUnknown"_s)
        || text.contains(u"not provided by any .service"_s);
}

} // namespace

void MemorySessionStore::read(ReadDone done)
{
    later([data = m_data, fail = m_readsFail, done = std::move(done)] {
        done(fail ? SessionRead { std::nullopt, true } : SessionRead { decodeStored(data) });
    });
}

void MemorySessionStore::save(const DesktopAccountSession& session, Done done)
{
    if (!m_saveError)
        m_data = session.toJsonBytes();
    later([error = m_saveError, done = std::move(done)] { done(error); });
}

void MemorySessionStore::remove(Done done)
{
    m_data.clear();
    later([done = std::move(done)] { done(std::nullopt); });
}

const QString KeychainSessionStore::service = u"com.kestravin.account"_s;
const QString KeychainSessionStore::noKeyringText
    = u"Não deu para guardar a sessão: não há um chaveiro do sistema aberto nesta sessão. Instale e abra o "
      u"gnome-keyring ou o KWallet e conecte de novo."_s;
const QString KeychainSessionStore::lockedKeyringText
    = u"Não deu para guardar a sessão: o chaveiro do sistema está bloqueado ou não tem um chaveiro padrão. "
      u"Desbloqueie-o (ou crie o chaveiro padrão) no gerenciador de senhas e conecte de novo."_s;

struct KeychainSessionStore::State {
    QString account;
    // Cleared once the old entry is settled in this run.
    QString former;
    bool moving = false;
    // Operations asked for while the old entry moves.
    std::vector<std::function<void()>> waiting;
};

namespace {

using State = KeychainSessionStore::State;

template <typename JobType> JobType* keyringJob(const QString& key)
{
    auto* job = new JobType(KeychainSessionStore::service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

template <typename JobType> void runJob(JobType* job, std::function<void(JobType&)> finished)
{
    QObject::connect(job, &QKeychain::Job::finished, job, [job, finished = std::move(finished)] { finished(*job); });
    job->start();
}

void readItem(const QString& key, std::function<void(QKeychain::ReadPasswordJob&)> finished)
{
    runJob(keyringJob<QKeychain::ReadPasswordJob>(key), std::move(finished));
}

void writeItem(const QString& key, const QString& text, std::function<void(QKeychain::WritePasswordJob&)> finished)
{
    auto* job = keyringJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(text);
    runJob(job, std::move(finished));
}

void deleteItem(const QString& key, std::function<void(QKeychain::DeletePasswordJob&)> finished)
{
    runJob(keyringJob<QKeychain::DeletePasswordJob>(key), std::move(finished));
}

// Runs `work` now, or after the move of the old entry when one is under way.
void whenSettled(const std::shared_ptr<State>& state, std::function<void()> work)
{
    if (state->moving)
        state->waiting.push_back(std::move(work));
    else
        work();
}

void endMove(const std::shared_ptr<State>& state)
{
    state->moving = false;
    auto waiting = std::exchange(state->waiting, {});
    for (auto& work : waiting)
        work();
}

// The account has an entry of its own, so whatever the old name still holds
// is older than it: it goes, and is never handed to anyone.
void discardFormer(const std::shared_ptr<State>& state)
{
    const QString former = std::exchange(state->former, {});
    deleteItem(former, [former](QKeychain::DeletePasswordJob& job) {
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            qCWarning(lcSession) << "could not delete the session kept under" << former << job.errorString();
    });
}

// The account has no entry: the session under the old name becomes its own.
// Nothing is handed out until it is kept under the account, and the old entry
// is deleted right after, so it never reaches a second service.
void moveFormer(const std::shared_ptr<State>& state, SessionStore::ReadDone done)
{
    state->moving = true;
    readItem(state->former, [state, done = std::move(done)](QKeychain::ReadPasswordJob& read) mutable {
        if (read.error() == QKeychain::EntryNotFound) {
            state->former.clear();
            endMove(state);
            done({});
            return;
        }
        if (read.error() != QKeychain::NoError) {
            qCWarning(lcSession) << "keyring read failed:" << read.errorString();
            endMove(state);
            done({ std::nullopt, true });
            return;
        }
        const QString text = read.textData();
        std::optional<DesktopAccountSession> session = decodeStored(text.toUtf8());
        if (!session) {
            // Left where it is, and handed to no one.
            state->former.clear();
            endMove(state);
            done({});
            return;
        }
        writeItem(state->account, text,
            [state, session = std::move(session), done = std::move(done)](
                QKeychain::WritePasswordJob& written) mutable {
                if (written.error() != QKeychain::NoError) {
                    qCWarning(lcSession) << "keyring write failed:" << written.errorString();
                    endMove(state);
                    done({ std::nullopt, true });
                    return;
                }
                deleteItem(state->former,
                    [state, session = std::move(session), done = std::move(done)](
                        QKeychain::DeletePasswordJob& deleted) mutable {
                        if (deleted.error() != QKeychain::NoError && deleted.error() != QKeychain::EntryNotFound)
                            qCWarning(lcSession)
                                << "could not delete the session kept under" << state->former << deleted.errorString();
                        else
                            qCInfo(lcSession) << "session moved from" << state->former << "to" << state->account;
                        state->former.clear();
                        endMove(state);
                        done({ std::move(session) });
                    });
            });
    });
}

void readNow(const std::shared_ptr<State>& state, SessionStore::ReadDone done)
{
    if (state->account.isEmpty()) {
        // No service named (a build without an account service): no session
        // can be read for it, which is not a sign-out either, so the first
        // run's flag stays, as with a keyring that cannot answer.
        later([done = std::move(done)] { done({ std::nullopt, true }); });
        return;
    }
    readItem(state->account, [state, done = std::move(done)](QKeychain::ReadPasswordJob& job) mutable {
        if (job.error() == QKeychain::EntryNotFound) {
            if (state->former.isEmpty())
                done({});
            else
                whenSettled(state, [state, done = std::move(done)]() mutable {
                    if (state->former.isEmpty())
                        readNow(state, std::move(done));
                    else
                        moveFormer(state, std::move(done));
                });
            return;
        }
        if (job.error() != QKeychain::NoError) {
            qCWarning(lcSession) << "keyring read failed:" << job.errorString();
            done({ std::nullopt, true });
            return;
        }
        if (!state->former.isEmpty() && !state->moving)
            discardFormer(state);
        done({ decodeStored(job.textData().toUtf8()) });
    });
}

} // namespace

KeychainSessionStore::KeychainSessionStore(QString account, QString formerAccount) : m_state(std::make_shared<State>())
{
    m_state->account = std::move(account);
    if (formerAccount != m_state->account)
        m_state->former = std::move(formerAccount);
}

void KeychainSessionStore::read(ReadDone done)
{
    whenSettled(m_state, [state = m_state, done = std::move(done)]() mutable { readNow(state, std::move(done)); });
}

void KeychainSessionStore::save(const DesktopAccountSession& session, Done done)
{
    whenSettled(m_state, [state = m_state, text = QString::fromUtf8(session.toJsonBytes()), done = std::move(done)] {
        // A new session supersedes the old entry; a read under way no longer
        // moves it.
        if (!state->former.isEmpty())
            discardFormer(state);
        writeItem(state->account, text, [done](QKeychain::WritePasswordJob& job) {
            if (job.error() != QKeychain::NoError) {
                qCWarning(lcSession) << "keyring write failed:" << job.error() << job.errorString();
                done(noSecretService(job) ? noKeyringText : lockedKeyringText);
                return;
            }
            done(std::nullopt);
        });
    });
}

void KeychainSessionStore::remove(Done done)
{
    whenSettled(m_state, [state = m_state, done = std::move(done)] {
        // Signed out: no session of this service stays, the old entry neither.
        if (!state->former.isEmpty())
            discardFormer(state);
        deleteItem(state->account, [done](QKeychain::DeletePasswordJob& job) {
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
                qCWarning(lcSession) << "keyring delete failed:" << job.errorString();
                done(job.errorString());
                return;
            }
            done(std::nullopt);
        });
    });
}

} // namespace kestravin
