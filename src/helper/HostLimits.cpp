#include "HostLimits.h"

#include <QSet>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

qsizetype characters(const QStringList& sites)
{
    qsizetype total = 0;
    for (const QString& site : sites)
        total += site.size();
    return total;
}

std::optional<QString> boundsError(qsizetype hosts, qsizetype bytes, const QString& what)
{
    if (hosts > HostLimits::maximumHosts)
        return u"%1 %2 sites, more than the %3 allowed"_s.arg(what).arg(hosts).arg(HostLimits::maximumHosts);
    if (bytes > HostLimits::maximumBytes)
        return u"%1 sites of %2 bytes, more than the %3 allowed"_s.arg(what).arg(bytes).arg(HostLimits::maximumBytes);
    return std::nullopt;
}

} // namespace

QString HostLimits::machineHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return QString::fromLatin1(name);
}

std::optional<QString> HostLimits::callError(const QStringList& sites)
{
    return boundsError(sites.size(), characters(sites), u"The list holds"_s);
}

namespace {

// The bounds on two lists taken together, each host counted once.
std::optional<QString> unitedError(const QStringList& first, const QStringList& second, const QString& what)
{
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

bool HostLimits::isReservedName(QStringView host, QStringView machine)
{
    while (host.endsWith(u'.'))
        host.chop(1);
    while (machine.endsWith(u'.'))
        machine.chop(1);
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0
        || host.compare(u"localhost.localdomain"_s, Qt::CaseInsensitive) == 0
        || host.startsWith(u"ip6-"_s, Qt::CaseInsensitive))
        return true;
    if (machine.isEmpty())
        return false;
    if (host.compare(machine, Qt::CaseInsensitive) == 0)
        return true;
    const qsizetype dot = machine.indexOf(u'.');
    return dot > 0 && host.compare(machine.first(dot), Qt::CaseInsensitive) == 0;
}

} // namespace kestravin
