#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestravin {

// Where the account API and its web app live. Both are fixed at build time and
// can be replaced at run time through KESTRAVIN_API_URL and KESTRAVIN_WEB_URL.
class AccountEnvironment {
public:
    AccountEnvironment() = default;
    AccountEnvironment(QUrl apiBase, QUrl webBase);

    // The build's addresses, each replaced by its environment variable when set.
    // For a service on this computer (both addresses literal loopback
    // addresses, never the name `localhost`),
    // KESTRAVIN_ACCOUNT_SETUP_CODE names its setup code (scripts/run hands it
    // over).
    static AccountEnvironment current();

    const QUrl& apiBase() const { return m_apiBase; }
    const QUrl& webBase() const { return m_webBase; }

    // The user who holds the listening socket at an address and port, as the
    // kernel says (SocketOwner::listener); nullopt when nobody listens there.
    using ListenerOwner = std::function<std::optional<uint>(const QHostAddress&, quint16)>;

    // Both addresses are absolute http(s) addresses, and plain http only to
    // a literal loopback address. Without them nothing can reach the account.
    bool isConfigured() const;

    // Why addresses that are given cannot be used, for the account page: an
    // http address of another computer would carry the passphrase and the
    // session in clear, and one named by a name (`localhost` in any
    // spelling) may be answered by whoever listens where the name leads; the
    // sentence names the literal address to write instead only when the
    // service's user is proven to listen there (listenerProblem), else none.
    std::optional<QString> problem() const;

    // A loopback address is the service's only while it listens there: when
    // a plain http `url` names one, why nothing may be sent to it now
    // (nobody listens, or the user who does is neither the person's own nor
    // root nor the one KESTRAVIN_ACCOUNT_SERVICE_USER names, by name or
    // number). None for every other address: https proves its server.
    struct Unproven {
        // Who listens there; none when nobody does.
        std::optional<uint> holder;
        QString text;
    };
    std::optional<Unproven> listenerProblem(const QUrl& url) const;

    // The kernel's answer, replaced by a test's.
    void setListenerOwner(ListenerOwner owner) { m_listenerOwner = std::move(owner); }
    // The user, besides the person's own and root, whose service is trusted
    // on a loopback address.
    const std::optional<uint>& serviceUser() const { return m_serviceUser; }
    void setServiceUser(std::optional<uint> user) { m_serviceUser = user; }
    // Why nothing can reach the account with these addresses, in the
    // person's words; empty when it can (isConfigured).
    QString refusal() const;

    // A development server: the API is spoken in plain http.
    bool isLocal() const;

    // The API address of `path` ("/api/bootstrap").
    QUrl apiUrl(const QString& path) const;

    // The API's origin, "scheme://host:port" with the host in lower case and
    // the port always written ("https://conta.example:443"); empty when the
    // API address is not an http(s) address.
    QString origin() const;

    // The keyring account name of the session: the API's origin, so that the
    // tokens one service issued are never sent to another.
    QString keychainAccount() const;

    // The name earlier versions kept this service's session under, which
    // moves to keychainAccount() at the first read (KeychainSessionStore):
    // "production" for every https service, the API address as written for
    // an http one. Empty when it is the same name.
    QString formerKeychainAccount() const;

    // Whether `url` names a literal loopback address (127.0.0.0/8 or ::1), which
    // only a service of this computer can hold; `localhost` is a name that
    // may resolve to an address the service does not hold.
    static bool loopbackAddress(const QUrl& url);

    // The setup code of a service on this computer, sent with the start of
    // a link so that its page need not ask for it; empty for any other
    // service.
    const QString& setupCode() const { return m_setupCode; }
    void setSetupCode(const QString& code) { m_setupCode = code; }

    // Whether a confirmation page belongs to the web app: same scheme, host
    // (in any case) and port, and a path inside the web base's path.
    bool acceptsConnection(const QUrl& page) const;

private:
    QUrl m_apiBase;
    QUrl m_webBase;
    QString m_setupCode;
    ListenerOwner m_listenerOwner;
    std::optional<uint> m_serviceUser;
};

} // namespace kestravin
