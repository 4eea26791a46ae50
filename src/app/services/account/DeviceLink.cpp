#include "app/services/account/DeviceLink.h"

#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"

#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcLink, "com.kestravin.app.Account")

} // namespace

const QString DeviceLink::foreignPageText
    = u"A página de confirmação que o serviço da conta indicou não fica no endereço esperado, e a conexão foi "
      u"recusada."_s;

DeviceLink::DeviceLink(
    AccountClient& client, Clock& clock, Scheduler& scheduler, UrlOpener openUrl, InstallId installId, QObject* parent)
    : QObject(parent),
      m_client(client),
      m_clock(clock),
      m_scheduler(scheduler),
      m_openUrl(std::move(openUrl)),
      m_installId(std::move(installId))
{
}

DeviceLink::~DeviceLink() = default;

void DeviceLink::setMessage(const QString& message)
{
    if (m_message != message) {
        m_message = message;
        Q_EMIT stateChanged();
    }
}

QUrl DeviceLink::confirmationPage(const QUrl& webURL, const QString& installId)
{
    // The page's own query stays byte for byte; the install item goes last.
    if (installId.isEmpty())
        return webURL;
    QStringList items;
    const QString existing = webURL.query(QUrl::FullyEncoded);
    if (!existing.isEmpty())
        items.append(existing);
    items.append(u"install="_s + QString::fromLatin1(QUrl::toPercentEncoding(installId)));
    QUrl page = webURL;
    page.setQuery(items.join(u'&'), QUrl::StrictMode);
    return page.isValid() ? page : webURL;
}

QUrl DeviceLink::withoutCode(const QUrl& page)
{
    QStringList items = page.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts);
    items.removeIf([](const QString& item) { return item == u"code"_s || item.startsWith(u"code="_s); });
    QUrl opened = page;
    opened.setQuery(items.isEmpty() ? QString() : items.join(u'&'), QUrl::StrictMode);
    return opened;
}

void DeviceLink::connect()
{
    if (m_connecting)
        return;
    if (!m_client.environment().isConfigured()) {
        m_connectError = m_client.environment().refusal();
        m_message = *m_connectError;
        Q_EMIT stateChanged();
        return;
    }
    m_client.renewEpoch();
    const quint64 epoch = m_client.epoch();
    m_connecting = true;
    m_code.clear();
    m_secret.clear();
    m_pageFile.reset();
    m_connectError.reset();
    Q_EMIT stateChanged();

    ++m_beginsUnderWay;
    m_client.raw(u"/api/device/begin"_s, "POST"_ba, AccountBodies::deviceBegin(m_client.environment().setupCode()),
        std::nullopt, [self = QPointer(this), epoch](AccountReply reply) {
            if (!self)
                return;
            --self->m_beginsUnderWay;
            if (epoch != self->m_client.epoch()) {
                // Given up while it began: the link it began ends too.
                AccountFailure failed;
                if (const auto connection = reply.value<DeviceConnection>(failed))
                    self->cancelAtService(connection->secret);
                return;
            }
            if (reply.failure) {
                self->fail(epoch, reply.failure->text);
                return;
            }
            AccountFailure failed;
            const auto connection = reply.decode<DeviceConnection>(failed);
            if (!connection) {
                self->fail(epoch, failed.text);
                return;
            }
            if (!self->m_client.environment().acceptsConnection(connection->webURL)) {
                self->fail(epoch, foreignPageText);
                return;
            }
            // The page takes the e-mail and passphrase: it opens only where
            // the service's user is seen listening.
            if (const auto unproven = self->m_client.environment().listenerProblem(connection->webURL)) {
                self->cancelAtService(connection->secret);
                self->fail(epoch, unproven->text);
                return;
            }
            self->m_code = connection->code;
            self->m_secret = connection->secret;
            // The code's panel says the wait in its own words, the same
            // wherever it shows: nothing more is said beside it.
            self->m_message.clear();
            Q_EMIT self->stateChanged();
            const QString install = self->m_installId ? self->m_installId() : QString();
            // Every link's page opens through a page file, so that its code
            // (with which the page cancels the link) is on no command line. A
            // link begun with the setup code posts its key, only to the
            // literal loopback address the service was given by. Without a
            // private folder for the file, the page opens without its code
            // and asks for the one the application shows.
            const QUrl page = confirmationPage(connection->webURL, install);
            self->m_pageFile = !connection->pageKey.isEmpty() && AccountEnvironment::loopbackAddress(connection->webURL)
                ? LinkPageFile::write(connection->webURL, connection->code, connection->pageKey, install)
                : LinkPageFile::opening(page);
            if (self->m_openUrl)
                self->m_openUrl(self->m_pageFile ? self->m_pageFile->url() : withoutCode(page));
            self->poll(epoch, *connection);
        });
}

void DeviceLink::poll(quint64 epoch, DeviceConnection connection)
{
    if (double(m_clock.now().toMSecsSinceEpoch()) >= connection.expiresAt) {
        fail(epoch, u"A conexão expirou. Tente novamente."_s);
        return;
    }
    m_scheduler.runLater(pollInterval, this, [this, epoch, connection] {
        if (epoch != m_client.epoch())
            return;
        m_client.raw(u"/api/device/poll"_s, "POST"_ba, AccountBodies::devicePoll(connection.secret), std::nullopt,
            [self = QPointer(this), epoch, connection](AccountReply reply) {
                if (!self || epoch != self->m_client.epoch())
                    return;
                if (reply.failure) {
                    self->fail(epoch, reply.failure->text);
                    return;
                }
                AccountFailure failed;
                const auto poll = reply.decode<DevicePoll>(failed);
                if (!poll) {
                    self->fail(epoch, failed.text);
                    return;
                }
                if (poll->status != u"connected"_s || !poll->session) {
                    self->poll(epoch, connection);
                    return;
                }
                const DesktopAccountSession session = *poll->session;
                self->m_client.store().save(session, [self, epoch, session](std::optional<QString> error) {
                    if (!self || epoch != self->m_client.epoch())
                        return;
                    if (error) {
                        self->fail(epoch, *error);
                        return;
                    }
                    self->m_client.setSession(session);
                    Q_EMIT self->linked();
                    self->finish(epoch);
                });
            });
    });
}

void DeviceLink::fail(quint64 epoch, const QString& text)
{
    if (epoch != m_client.epoch())
        return;
    m_message = text;
    m_connectError = text;
    finish(epoch);
}

void DeviceLink::finish(quint64 epoch)
{
    if (epoch != m_client.epoch())
        return;
    m_connecting = false;
    m_code.clear();
    m_secret.clear();
    m_pageFile.reset();
    Q_EMIT stateChanged();
}

void DeviceLink::cancel()
{
    if (!m_connecting)
        return;
    // A new epoch makes every reply and poll of this sign-in stale; a start
    // still on its way is cancelled at the service when it is answered.
    m_client.renewEpoch();
    m_connecting = false;
    m_code.clear();
    m_pageFile.reset();
    m_message.clear();
    if (const QString secret = std::exchange(m_secret, {}); !secret.isEmpty())
        cancelAtService(secret);
    Q_EMIT stateChanged();
}

void DeviceLink::cancelAtService(const QString& secret)
{
    ++m_cancelsUnderWay;
    m_client.raw(u"/api/device/cancel"_s, "POST"_ba, AccountBodies::devicePoll(secret), std::nullopt,
        [self = QPointer(this)](AccountReply reply) {
            if (!self)
                return;
            --self->m_cancelsUnderWay;
            // The code still expires at the service within its ten minutes.
            if (reply.failure)
                qCInfo(lcLink).noquote() << "the link given up was not cancelled at the account service:"
                                         << reply.failure->text;
        });
}

void DeviceLink::disconnect()
{
    m_client.request(u"/api/auth/logout"_s, "POST"_ba, AccountBodies::empty(), [self = QPointer(this)](AccountReply) {
        if (!self)
            return;
        // Offline or refused, the computer forgets the session all the same.
        self->m_client.forgetSession();
        self->m_connecting = false;
        self->m_code.clear();
        self->m_pageFile.reset();
        if (const QString secret = std::exchange(self->m_secret, {}); !secret.isEmpty())
            self->cancelAtService(secret);
        self->m_message = u"Conta desconectada. A agenda já baixada foi preservada."_s;
        Q_EMIT self->signedOut();
        Q_EMIT self->stateChanged();
    });
}

} // namespace kestravin
