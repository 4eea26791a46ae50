/*
 * Decides whether a domain falls under one of the entry's roots, through siteIsCovered, or is
 * exactly one of its own domains; both checks trim and lower-case it first.
 */
#include "SiteCatalogEntry.h"

#include "contract/ScheduledSiteAccess.h"

namespace kestravin {

bool SiteCatalogEntry::matches(QStringView domain) const
{
    const QString host = domain.trimmed().toString().toLower();
    return std::any_of(
        roots.cbegin(), roots.cend(), [&host](const QString& root) { return siteIsCovered(host, root); });
}

bool SiteCatalogEntry::owns(QStringView site) const
{
    return domains.contains(site.trimmed().toString().toLower());
}

} // namespace kestravin
