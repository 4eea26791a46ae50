#pragma once

#include "app/services/account/AccountClient.h"
#include "app/services/account/LinkPageFile.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestravin {

class Clock;
class Scheduler;

// Links this computer to an account by a device code: asks for a code, opens
// the web app's confirmation page and polls until the person confirmed there.
// The page opens through a file of this user's own (LinkPageFile), which for
// a link begun with the setup code hands the page key over, so that neither
// the link code nor anything with the setup code's power is on a command
// line or in an address. Without a folder of this user's alone for the file,
// the page opens without its code, and the person types the one shown here.
// Also the sign-out, which forgets the session but keeps the local hours.
class DeviceLink : public QObject {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;
    using InstallId = std::function<QString()>;

    static constexpr std::chrono::milliseconds pollInterval { 2000 };
    // The service named a confirmation page outside the account's web
    // address: the link is refused, and the person is told so.
    static const QString foreignPageText;

    DeviceLink(AccountClient& client, Clock& clock, Scheduler& scheduler, UrlOpener openUrl, InstallId installId,
        QObject* parent = nullptr);
    ~DeviceLink() override;

    bool connecting() const { return m_connecting; }
    // The code to show, empty when none.
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const std::optional<QString>& connectError() const { return m_connectError; }
    // The account service reports its sync outcome in the same line.
    void setMessage(const QString& message);

    // A second call while a sign-in runs does nothing.
    void connect();
    // Gives up the sign-in under way: its code is dropped and nothing that
    // still arrives for it (a reply, a poll, the confirmation) links. The
    // service is told too, so that the code confirms nothing more: at once
    // when the link's start has been answered, else once it is.
    void cancel();
    // A call that tells the service of a link given up is on its way (or
    // the start it waits for).
    bool settling() const { return m_cancelsUnderWay > 0 || (!m_connecting && m_beginsUnderWay > 0); }
    void disconnect();

    // The confirmation page with `install` appended to its query. The setup
    // code never goes there: an address is on the browser's command line,
    // which every user of the computer can read; it goes in the body of the
    // link's start instead.
    static QUrl confirmationPage(const QUrl& webURL, const QString& installId);
    // `page` without its `code` item: what the browser is handed when no
    // page file can be had, since its address is on a command line.
    static QUrl withoutCode(const QUrl& page);
    // The page file of the link under way, while there is one.
    const LinkPageFile* pageFile() const { return m_pageFile.get(); }

Q_SIGNALS:
    void stateChanged();
    // The session is saved and set; the owner syncs now.
    void linked();
    // The session is forgotten; the owner clears what it downloaded.
    void signedOut();

private:
    void poll(quint64 epoch, DeviceConnection connection);
    void fail(quint64 epoch, const QString& text);
    void finish(quint64 epoch);
    // Ends the link of `secret` at the service; a failure leaves it to
    // expire there.
    void cancelAtService(const QString& secret);

    AccountClient& m_client;
    Clock& m_clock;
    Scheduler& m_scheduler;
    UrlOpener m_openUrl;
    InstallId m_installId;
    bool m_connecting = false;
    QString m_code;
    // The poll secret of the link under way, once its start is answered.
    QString m_secret;
    int m_beginsUnderWay = 0;
    int m_cancelsUnderWay = 0;
    QString m_message;
    std::optional<QString> m_connectError;
    std::unique_ptr<LinkPageFile> m_pageFile;
};

} // namespace kestravin
