#include "app/services/account/AccountEnvironment.h"

#include <QHostAddress>
#include <QRegularExpression>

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

// A loopback name or address: a service on this computer.
bool onThisComputer(const QUrl& url)
{
    const QString host = url.host().toLower();
    return host == u"localhost"_s || QHostAddress(host).isLoopback();
}

// Plain http leaves this computer: anything but a loopback name or address.
bool clearOverNetwork(const QUrl& url)
{
    return url.scheme() == u"http"_s && !onThisComputer(url);
}

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme() == u"https"_s ? 443 : 80);
}

// Plain http to `localhost` goes to 127.0.0.1 itself. The name stands for
// 127.0.0.1 and ::1 alike, and this computer's resolver (or a browser's)
// may try ::1 first, where any user of the computer may listen while the
// service holds 127.0.0.1 alone (its default): nothing proves who answers
// there, and the session, the setup code and the passphrase's page would go
// to them. Over https the certificate proves it.
QUrl literalLoopback(QUrl url)
{
    if (url.scheme() == u"http"_s && url.host().compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        url.setHost(u"127.0.0.1"_s);
    return url;
}

} // namespace

bool AccountEnvironment::loopbackAddress(const QUrl& url)
{
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

AccountEnvironment::AccountEnvironment(QUrl apiBase, QUrl webBase)
    : m_apiBase(literalLoopback(std::move(apiBase))), m_webBase(literalLoopback(std::move(webBase)))
{
}

AccountEnvironment AccountEnvironment::current()
{
    AccountEnvironment environment(
        fromSetting("KESTRAVIN_API_URL", KESTRAVIN_API_URL), fromSetting("KESTRAVIN_WEB_URL", KESTRAVIN_WEB_URL));
    // Only a service on this computer (in http or https), named by its
    // literal loopback address (plain-http `localhost` has become
    // 127.0.0.1), hands its code over this way: the name `localhost` stands
    // for 127.0.0.1 and ::1 alike, and whichever of the two the service does
    // not hold any user of the computer may listen on. The code is letters,
    // digits and hyphens, and nothing else goes into a page.
    static const QRegularExpression codePattern(u"^[A-Za-z0-9-]{1,64}$"_s);
    const QString code = QString::fromLatin1(qgetenv("KESTRAVIN_ACCOUNT_SETUP_CODE")).trimmed();
    if (loopbackAddress(environment.m_apiBase) && loopbackAddress(environment.m_webBase)
        && codePattern.match(code).hasMatch())
        environment.m_setupCode = code;
    return environment;
}

bool AccountEnvironment::isConfigured() const
{
    return isWebAddress(m_apiBase) && isWebAddress(m_webBase) && !problem();
}

std::optional<QString> AccountEnvironment::problem() const
{
    for (const QUrl* url : { &m_apiBase, &m_webBase }) {
        if (isWebAddress(*url) && clearOverNetwork(*url))
            return u"O endereço da conta %1 usa http sem criptografia em outro computador: a senha e a sessão "
                   "passariam abertas pela rede. Use um endereço https:// (http só vale para este computador, "
                   "como 127.0.0.1)."_s.arg(url->toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
    }
    return std::nullopt;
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
