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

std::optional<QString> HostLimits::storedError(const QStringList& scheduled, const QStringList& manual)
{
    if (manual.isEmpty())
        return boundsError(scheduled.size(), characters(scheduled), u"The configuration would hold"_s);
    QSet<QString> all(scheduled.cbegin(), scheduled.cend());
    for (const QString& site : manual)
        all.insert(site);
    qsizetype bytes = 0;
    for (const QString& site : all)
        bytes += site.size();
    return boundsError(all.size(), bytes, u"The configuration would hold"_s);
}

bool HostLimits::isReservedName(QStringView host, QStringView machine)
{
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
