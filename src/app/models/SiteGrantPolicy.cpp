/*
 * Turns the account's site grants into the per-host unblock times sent as helper grants. roots()
 * picks the blocked sites that grants can name, leaving out platform domains. grantSites() expands
 * a grant's site into its hosts. helperSet() keeps the live grants of the current focus, merges
 * them per site and orders them newest first. It then takes them greedily while the union of their
 * hosts stays within hostBudget.
 */
#include "app/models/SiteGrantPolicy.h"

#include "contract/HostName.h"
#include "contract/ScheduledSiteAccess.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace kestravin::SiteGrantPolicy {

namespace {

// The dot makes the match label-aligned, so "notx.com" is not under "x.com". It is case-sensitive;
// callers lower-case first.
bool isUnder(const QString& host, const QString& domain)
{
    return host == domain || host.endsWith(u'.' + domain);
}

// Each platform's domain set is sorted, so the combined list has a fixed order whatever order the
// set values come out in.
QStringList platformDomains()
{
    QStringList domains;
    for (const QString& platform : { u"youtube"_s, u"x"_s, u"tiktok"_s }) {
        QStringList sorted = ScheduledSiteAccess::domains(platform).values();
        std::sort(sorted.begin(), sorted.end());
        domains.append(sorted);
    }
    return domains;
}

// The blocked hosts a grant site opens. A site that is no host name opens
// none: the daemon refuses a whole list that holds one, so a single odd grant
// of the account (an empty site would lie "under" any blocked name ending in
// '.') must not cost the others theirs.
QStringList hostsOf(const QString& grantSite, const QStringList& blocked)
{
    QStringList hosts;
    for (const QString& host : grantSites(grantSite)) {
        if (!isSafeHostName(host))
            continue;
        if (std::any_of(blocked.cbegin(), blocked.cend(), [&host](const QString& b) { return isUnder(b, host); }))
            hosts.append(host);
    }
    return hosts;
}

} // namespace

QStringList roots(const QStringList& blocked)
{
    static const QRegularExpression rootForm(u"\\A[a-z0-9-]+(\\.[a-z0-9-]+)+\\z"_s);
    const QStringList platforms = platformDomains();
    QStringList result;
    for (const QString& entry : blocked) {
        QString candidate = entry.trimmed().toLower();
        if (candidate.startsWith(u"www."_s))
            candidate.remove(0, 4);
        if (candidate.size() > 253 || !rootForm.match(candidate).hasMatch())
            continue;
        if (std::any_of(platforms.cbegin(), platforms.cend(),
                [&candidate](const QString& domain) { return isUnder(candidate, domain); }))
            continue;
        if (!result.contains(candidate))
            result.append(candidate);
    }
    return result;
}

// Only the host is lower-cased. The first root in blocked-list order that the host lies under is
// returned; roots are recomputed on every call.
std::optional<QString> site(const QString& host, const QStringList& blocked)
{
    const QString lower = host.toLower();
    for (const QString& root : roots(blocked)) {
        if (isUnder(lower, root))
            return root;
    }
    return std::nullopt;
}

// The platform's own grant hosts when there are any, else the site itself as a single host.
QStringList grantSites(const QString& grantSite)
{
    const QStringList platformHosts = ScheduledSiteAccess::grantHosts(grantSite);
    return platformHosts.isEmpty() ? QStringList { grantSite } : platformHosts;
}

HelperSet helperSet(const QList<AccountGrant>& grants, const std::optional<QString>& focusId,
    const QStringList& blocked, const QDateTime& now)
{
    HelperSet result;
    // Without a focus no grant applies, so the set stays empty.
    if (!focusId)
        return result;
    const double nowMs = double(now.toMSecsSinceEpoch());

    QMap<QString, AccountGrant> bySite;
    for (const AccountGrant& grant : grants) {
        // Drops grants that have expired (expiresAt is compared in milliseconds), that belong to
        // another focus, or that would open no blocked host.
        if (!(nowMs < grant.expiresAt) || grant.focusId != focusId || hostsOf(grant.site, blocked).isEmpty())
            continue;
        auto existing = bySite.find(grant.site);
        if (existing == bySite.end()) {
            bySite.insert(grant.site, grant);
            continue;
        }
        // Two grants for one site become one, with the later expiry and the later grantedAt; when
        // only one has grantedAt, that one is kept.
        AccountGrant merged = grant;
        merged.expiresAt = std::max(existing->expiresAt, grant.expiresAt);
        if (existing->grantedAt && grant.grantedAt)
            merged.grantedAt = std::max(*existing->grantedAt, *grant.grantedAt);
        else
            merged.grantedAt = existing->grantedAt ? existing->grantedAt : grant.grantedAt;
        *existing = merged;
    }

    QList<AccountGrant> ordered = bySite.values();
    // Ordered newest first: grantedAt (missing counts as 0), then later expiry, then site
    // descending. The site breaks remaining ties, so the order is fixed.
    std::sort(ordered.begin(), ordered.end(), [](const AccountGrant& a, const AccountGrant& b) {
        return std::tuple(a.grantedAt.value_or(0), a.expiresAt, a.site)
            > std::tuple(b.grantedAt.value_or(0), b.expiresAt, b.site);
    });

    QMap<QString, double> expiries; // sorted by host
    for (const AccountGrant& grant : ordered) {
        const QStringList hosts = hostsOf(grant.site, blocked);
        // Greedy: a grant is taken only if the hosts already taken plus its own stay within
        // hostBudget. A skipped grant does not stop smaller ones after it.
        QSet<QString> union_(expiries.keyBegin(), expiries.keyEnd());
        for (const QString& host : hosts)
            union_.insert(host);
        if (union_.size() > hostBudget)
            continue;
        result.applied.append(grant);
        for (const QString& host : hosts)
            expiries[host] = std::max(expiries.value(host, 0.0), grant.expiresAt);
    }
    for (auto it = expiries.cbegin(); it != expiries.cend(); ++it)
        result.grants.append(SiteAccessGrant(it.key(), Instant::fromUnixSeconds(it.value() / 1000.0)));
    return result;
}

} // namespace kestravin::SiteGrantPolicy
