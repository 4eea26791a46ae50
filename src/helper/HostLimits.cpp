/*
 * Checks host lists against the daemon's bounds on host count and total characters, and recognizes
 * host names that must never be blocked. callError measures one list exactly as given. storedError
 * and sectionError measure two lists together, counting each distinct host once through a set.
 * ReservedNames lowers the machine's name once when it is built. contains then matches a host
 * against the fixed local names, any ip6- prefix, and the machine's full and short names, ignoring
 * ASCII case and trailing dots.
 */
#include "HostLimits.h"

#include <QSet>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

qsizetype characters(const QStringList& sites)
{
    // QString size counts UTF-16 units, which for ASCII host names equals their bytes.
    qsizetype total = 0;
    for (const QString& site : sites)
        total += site.size();
    return total;
}

std::optional<QString> boundsError(qsizetype hosts, qsizetype bytes, const QString& what)
{
    // The count is checked before the bytes, so a list over both bounds reports its count.
    if (hosts > HostLimits::maximumHosts)
        return u"%1 %2 sites, more than the %3 allowed"_s.arg(what).arg(hosts).arg(HostLimits::maximumHosts);
    if (bytes > HostLimits::maximumBytes)
        return u"%1 sites of %2 bytes, more than the %3 allowed"_s.arg(what).arg(bytes).arg(HostLimits::maximumBytes);
    return std::nullopt;
}

} // namespace

QString HostLimits::machineHostName()
{
    // The zeroed buffer, with one byte held back, keeps the name terminated even if gethostname
    // truncates it. A failure gives an empty name, which matches nothing.
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return QString::fromLatin1(name);
}

std::optional<QString> HostLimits::callError(const QStringList& sites)
{
    return callError(sites.size(), characters(sites));
}

std::optional<QString> HostLimits::callError(qsizetype hosts, qsizetype characters)
{
    return boundsError(hosts, characters, u"The list holds"_s);
}

namespace {

// The bounds on two lists taken together, each host counted once.
std::optional<QString> unitedError(const QStringList& first, const QStringList& second, const QString& what)
{
    // With no second list, the first is measured as given, repeats included. For example, {a.com,
    // b.com} with {b.com, c.com} counts 3 hosts and 15 characters.
    if (second.isEmpty())
        return boundsError(first.size(), characters(first), what);
    QSet<QString> all(first.cbegin(), first.cend());
    for (const QString& site : second)
        all.insert(site);
    qsizetype bytes = 0;
    for (const QString& site : all)
        bytes += site.size();
    return boundsError(all.size(), bytes, what);
}

} // namespace

std::optional<QString> HostLimits::storedError(const QStringList& scheduled, const QStringList& manual)
{
    return unitedError(scheduled, manual, u"The configuration would hold"_s);
}

std::optional<QString> HostLimits::sectionError(const QStringList& requested, const QStringList& manual)
{
    return unitedError(requested, manual, u"With the running manual block the section would hold"_s);
}

namespace {

QByteArrayView withoutTrailingDots(QByteArrayView name)
{
    // For example, "example.com.." becomes "example.com".
    while (name.endsWith('.'))
        name.chop(1);
    return name;
}

char lower(char c)
{
    // Only A to Z are lowered; every other byte stays as it is.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters compared without case; `lowered` is already in lower case.
bool equalsIgnoringCase(QByteArrayView name, QByteArrayView lowered)
{
    if (name.size() != lowered.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (lower(name[i]) != lowered[i])
            return false;
    }
    return true;
}

} // namespace

HostLimits::ReservedNames::ReservedNames(QStringView machine)
{
    // The kernel's name is bytes; one that is not ASCII matches no host name.
    const QByteArray bytes = machine.toString().toLatin1();
    // The stored name is lowered and loses its trailing dots. With dot > 0, "box.lan" also gives
    // the short name "box", while a name that starts with a dot gives none.
    m_machine = withoutTrailingDots(bytes).toByteArray().toLower();
    if (const qsizetype dot = m_machine.indexOf('.'); dot > 0)
        m_machineShort = m_machine.first(dot);
}

bool HostLimits::ReservedNames::contains(QByteArrayView host) const
{
    static constexpr QByteArrayView localhost = "localhost";
    static constexpr QByteArrayView localdomain = "localhost.localdomain";
    static constexpr QByteArrayView ip6 = "ip6-";
    host = withoutTrailingDots(host);
    const qsizetype size = host.size();
    // An empty host, or one made only of dots, is never reserved.
    if (size == 0)
        return false;
    // Any host starting with ip6- in any case is reserved, such as "IP6-localhost". The first byte
    // is checked before the comparison.
    if ((size == localhost.size() && equalsIgnoringCase(host, localhost))
        || (size == localdomain.size() && equalsIgnoringCase(host, localdomain))
        || ((host[0] == 'i' || host[0] == 'I') && size >= ip6.size()
            && equalsIgnoringCase(host.first(ip6.size()), ip6)))
        return true;
    // An empty machine name matches no host, so when gethostname fails, only the fixed names are
    // reserved.
    if (!m_machine.isEmpty() && size == m_machine.size() && equalsIgnoringCase(host, m_machine))
        return true;
    return !m_machineShort.isEmpty() && size == m_machineShort.size() && equalsIgnoringCase(host, m_machineShort);
}

} // namespace kestravin
