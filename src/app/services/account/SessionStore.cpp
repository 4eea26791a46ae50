#include "app/services/account/SessionStore.h"

#include "app/models/AccountJson.h"

#include <QLoggingCategory>
#include <QTimer>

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

KeychainSessionStore::KeychainSessionStore(QString account) : m_account(std::move(account))
{
}

void KeychainSessionStore::read(ReadDone done)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_account);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
        if (job->error() == QKeychain::EntryNotFound) {
            done({});
            return;
        }
        if (job->error() != QKeychain::NoError) {
            qCWarning(lcSession) << "keyring read failed:" << job->errorString();
            done({ std::nullopt, true });
            return;
        }
        done({ decodeStored(job->textData().toUtf8()) });
    });
    job->start();
}

void KeychainSessionStore::save(const DesktopAccountSession& session, Done done)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_account);
    job->setTextData(QString::fromUtf8(session.toJsonBytes()));
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
        if (job->error() != QKeychain::NoError) {
            qCWarning(lcSession) << "keyring write failed:" << job->error() << job->errorString();
            done(noSecretService(*job) ? noKeyringText : lockedKeyringText);
            return;
        }
        done(std::nullopt);
    });
    job->start();
}

void KeychainSessionStore::remove(Done done)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_account);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            qCWarning(lcSession) << "keyring delete failed:" << job->errorString();
            done(job->errorString());
            return;
        }
        done(std::nullopt);
    });
    job->start();
}

} // namespace kestravin
