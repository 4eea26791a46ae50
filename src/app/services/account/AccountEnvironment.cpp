#include "app/services/account/AccountEnvironment.h"

#include "SocketOwner.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

QUrl fromSetting(const char* variable, const char* builtIn)
{
    const QByteArray fromEnvironment = qgetenv(variable);
    const QString text = fromEnvironment.isEmpty() ? QString::fromUtf8(builtIn) : QString::fromUtf8(fromEnvironment);
    return QUrl(text.trimmed(), QUrl::StrictMode);
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s);
}

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme() == u"https"_s ? 443 : 80);
}

// Plain http proves nothing of who answers, so it goes only to an address
// written out: a name, `localhost` too, stands for whatever the resolver (or
// a browser) makes of it. `localhost` is 127.0.0.1 and ::1 alike, the service
// may hold only one of them, and on the other any user of the computer may
// listen: the session, the setup code and the page that takes the passphrase
// would go there. The person writes the address the service printed.
enum class PlainHttp { notPlain, onThisComputer, toAName, toAnotherComputer };

PlainHttp plainHttp(const QUrl& url)
{
    if (url.scheme() != u"http"_s)
        return PlainHttp::notPlain;
    const QHostAddress address(url.host());
    if (address.isNull())
        return PlainHttp::toAName;
    return address.isLoopback() ? PlainHttp::onThisComputer : PlainHttp::toAnotherComputer;
}

} // namespace

bool AccountEnvironment::loopbackAddress(const QUrl& url)
{
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

AccountEnvironment::AccountEnvironment(QUrl apiBase, QUrl webBase)
    : m_apiBase(std::move(apiBase)), m_webBase(std::move(webBase)), m_listenerOwner(SocketOwner::listener)
{
}

AccountEnvironment AccountEnvironment::current()
{
    AccountEnvironment environment(
        fromSetting("KESTRAVIN_API_URL", KESTRAVIN_API_URL), fromSetting("KESTRAVIN_WEB_URL", KESTRAVIN_WEB_URL));
    // Only a service on this computer (in http or https), named by its
    // literal loopback address, hands its code over this way: the name
    // `localhost` stands for 127.0.0.1 and ::1 alike, and whichever of the two
    // the service does not hold any user of the computer may listen on. The
    // code is letters, digits and hyphens, and nothing else goes into a page.
    static const QRegularExpression codePattern(u"^[A-Za-z0-9-]{1,64}$"_s);
    const QString code = QString::fromLatin1(qgetenv("KESTRAVIN_ACCOUNT_SETUP_CODE")).trimmed();
    if (loopbackAddress(environment.m_apiBase) && loopbackAddress(environment.m_webBase)
        && codePattern.match(code).hasMatch())
        environment.m_setupCode = code;
    // A service run as another user of this computer is trusted only when
    // the person names that user.
    environment.m_serviceUser
        = SocketOwner::userNamed(QString::fromLocal8Bit(qgetenv("KESTRAVIN_ACCOUNT_SERVICE_USER")));
    return environment;
}

bool AccountEnvironment::isConfigured() const
{
    return isWebAddress(m_apiBase) && isWebAddress(m_webBase) && !problem();
}

std::optional<QString> AccountEnvironment::problem() const
{
    for (const QUrl* url : { &m_apiBase, &m_webBase }) {
        if (!isWebAddress(*url))
            continue;
        const QString written = url->toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery);
        switch (plainHttp(*url)) {
        case PlainHttp::toAName: {
            // Only a literal that the service's user is seen holding is
            // named: the other may be anyone's.
            const QString port = QString::number(effectivePort(*url));
            QString proven;
            for (const QString& literal : { u"127.0.0.1"_s, u"[::1]"_s }) {
                QUrl candidate(u"http://%1:%2"_s.arg(literal, port));
                if (!listenerProblem(candidate)) {
                    proven = candidate.toString();
                    break;
                }
            }
            const QString write = proven.isEmpty()
                ? u"Escreva exatamente o endereço que o serviço da conta mostra ao iniciar"_s
                : u"Escreva o endereço que o serviço da conta mostra ao iniciar, %1"_s.arg(proven);
            return u"O endereço da conta %1 usa http sem criptografia com um nome, e um nome não garante quem "
                   "responde: outro usuário deste computador poderia receber a senha e a sessão. %2 (para outro "
                   "computador, use https://)."_s.arg(written, write);
        }
        case PlainHttp::toAnotherComputer:
            return u"O endereço da conta %1 usa http sem criptografia em outro computador: a senha e a sessão "
                   "passariam abertas pela rede. Use um endereço https:// (http só vale para este computador, "
                   "como 127.0.0.1)."_s.arg(written);
        case PlainHttp::notPlain:
        case PlainHttp::onThisComputer:
            break;
        }
    }
    return std::nullopt;
}

std::optional<AccountEnvironment::Unproven> AccountEnvironment::listenerProblem(const QUrl& url) const
{
    if (plainHttp(url) != PlainHttp::onThisComputer || !m_listenerOwner)
        return std::nullopt;
    const QHostAddress address(url.host());
    const QString written = url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery);
    const std::optional<uint> holder = m_listenerOwner(address, quint16(effectivePort(url)));
    if (!holder)
        return Unproven { std::nullopt,
            u"O serviço da conta não está atendendo em %1 agora. Nada foi enviado; o Kestravin tenta de novo "
            "quando ele voltar."_s.arg(written) };
    if (*holder == ::geteuid() || *holder == 0 || (m_serviceUser && *holder == *m_serviceUser))
        return std::nullopt;
    const QString name = SocketOwner::nameOf(*holder);
    return Unproven { holder,
        u"Quem atende em %1 é o usuário \u201c%2\u201d deste computador, não o serviço da conta: nada foi enviado e "
        "a sessão continua. Inicie o serviço da conta de novo; se ele roda como esse usuário, abra o Kestravin "
        "com KESTRAVIN_ACCOUNT_SERVICE_USER=%2."_s.arg(written, name) };
}

QString AccountEnvironment::refusal() const
{
    if (const auto unsafe = problem())
        return *unsafe;
    for (const QUrl* url : { &m_apiBase, &m_webBase }) {
        if (url->isEmpty())
            return u"Esta versão do Kestravin não traz o endereço do serviço da conta."_s;
        if (!isWebAddress(*url))
            return u"O endereço do serviço da conta não é um endereço da web: %1."_s.arg(
                url->toString(QUrl::RemoveUserInfo).left(120));
    }
    return {};
}

bool AccountEnvironment::isLocal() const
{
    return m_apiBase.scheme() == u"http"_s;
}

QUrl AccountEnvironment::apiUrl(const QString& path) const
{
    return QUrl(m_apiBase.toString(QUrl::StripTrailingSlash) + path);
}

QString AccountEnvironment::origin() const
{
    if (!isWebAddress(m_apiBase))
        return {};
    QUrl origin;
    origin.setScheme(m_apiBase.scheme());
    origin.setHost(m_apiBase.host().toLower());
    origin.setPort(effectivePort(m_apiBase));
    return origin.toString();
}

QString AccountEnvironment::keychainAccount() const
{
    return origin();
}

QString AccountEnvironment::formerKeychainAccount() const
{
    if (origin().isEmpty())
        return {};
    const QString former = isLocal() ? m_apiBase.toString() : u"production"_s;
    return former == origin() ? QString() : former;
}

bool AccountEnvironment::acceptsConnection(const QUrl& page) const
{
    if (!isWebAddress(page) || !isWebAddress(m_webBase) || !page.userInfo().isEmpty())
        return false;
    if (page.scheme() != m_webBase.scheme() || page.host().compare(m_webBase.host(), Qt::CaseInsensitive) != 0
        || effectivePort(page) != effectivePort(m_webBase))
        return false;
    // Whole path segments: "/app" takes "/app/link" but not "/appx/link".
    QString base = m_webBase.path(QUrl::FullyDecoded);
    if (!base.endsWith(u'/'))
        base.append(u'/');
    const QString path = page.path(QUrl::FullyDecoded);
    if (path.contains(u"/../"_s) || path.endsWith(u"/.."_s))
        return false;
    return base == u"/"_s || path.startsWith(base) || path + u'/' == base;
}

} // namespace kestravin
