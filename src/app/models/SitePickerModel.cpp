/*
 * Backs the site picker screen. Tiles list the person's own sites, then every catalogue service.
 * The search field offers matching tiles plus a row for a new typed domain, with arrow-key
 * selection. Edits go through SitePickerHost, each followed by localEditChanged. Shared state ties
 * the calls together: the tile cache is keyed by the stored list. m_customOrder and m_released
 * keep a just-released site on screen, unchecked, in its place. Query, focus and dismissal drive
 * the dropdown.
 */
#include "app/models/SitePickerModel.h"

#include "app/models/BlockedSiteGroup.h"
#include "app/models/SiteCatalog.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Own-site ids carry this prefix; mid(hostPrefix.size()) strips it back to the host when drawing a
// released tile.
const QString hostPrefix = u"host:"_s;

// Unlike QString::trimmed, only spaces and tabs are removed.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start))) {
        ++start;
    }
    while (end > start && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

SitePickerModel::SitePickerModel(SitePickerHost& host) : m_host(host)
{
}

// The cache key is only the stored list. Whatever changes m_customOrder or m_released must reset
// the cache itself, as toggle and reset do.
QList<SiteTileItem> SitePickerModel::tiles() const
{
    const QStringList stored = m_host.blockedSites();
    if (!m_tileCache || m_tileCache->stored != stored) {
        m_tileCache = TileCache { stored, buildTiles(stored) };
    }
    return m_tileCache->tiles;
}

QList<SiteTileItem> SitePickerModel::buildTiles(const QStringList& stored) const
{
    QList<BlockedSiteGroup> own;
    for (BlockedSiteGroup& group : BlockedSiteGroup::make(stored)) {
        if (!group.platform) {
            own.append(std::move(group));
        }
    }

    // The user's sites newest first, except those whose place was frozen by a
    // release on this screen: they follow, in their frozen order.
    const QSet<QString> frozen(m_customOrder.cbegin(), m_customOrder.cend());
    QStringList order;
    // Walking backwards puts the newest own site first. Frozen ids are skipped here and then
    // appended in their frozen order.
    for (auto it = own.crbegin(); it != own.crend(); ++it) {
        if (!frozen.contains(it->id)) {
            order.append(it->id);
        }
    }
    order += m_customOrder;

    QHash<QString, const BlockedSiteGroup*> byId;
    for (const BlockedSiteGroup& group : std::as_const(own)) {
        byId.insert(group.id, &group);
    }

    QList<SiteTileItem> result;
    for (const QString& id : std::as_const(order)) {
        // A frozen id no longer stored but released is drawn unchecked with its released domains.
        // An id that is neither stored nor released is dropped.
        if (const BlockedSiteGroup* group = byId.value(id)) {
            result.append(SiteTileItem::ownSite(group->title, group->domains, true));
        } else if (auto released = m_released.constFind(id); released != m_released.cend()) {
            result.append(SiteTileItem::ownSite(id.mid(hostPrefix.size()), *released, false));
        }
    }
    // A catalogue site is checked by its own domains only: a host the person
    // typed under its root has its own tile above.
    for (const SiteCatalogEntry& entry : SiteCatalog::entries()) {
        const bool blocked
            = std::any_of(stored.cbegin(), stored.cend(), [&](const QString& site) { return entry.owns(site); });
        result.append(SiteTileItem::fromEntry(entry, blocked));
    }
    return result;
}

int SitePickerModel::blockedCount(const QList<SiteTileItem>& tiles)
{
    return int(std::count_if(tiles.cbegin(), tiles.cend(), [](const SiteTileItem& t) { return t.blocked; }));
}

// The query is trimmed and lowered. Own tiles match on name, and catalogue tiles match on name or
// any root. Matches are capped at five, plus at most one new-site row.
QList<SiteTileItem> SitePickerModel::options() const
{
    const QString q = m_query.trimmed().toLower();
    if (q.isEmpty()) {
        return {};
    }
    const QList<SiteTileItem> all = tiles();
    QList<SiteTileItem> matches;
    for (const SiteTileItem& tile : all) {
        const QStringList candidates = tile.entry ? tile.entry->roots : QStringList { tile.name };
        const bool hit = tile.name.toLower().contains(q)
            || std::any_of(candidates.cbegin(), candidates.cend(), [&](const QString& c) { return c.contains(q); });
        if (hit) {
            matches.append(tile);
        }
    }
    if (matches.size() > 5) {
        matches.resize(5);
    }
    // A catalogue site's own domain is offered through its tile; a host under
    // its root ("noticias.uol.com.br") may be added as a site of its own.
    const std::optional<QString> domain = SiteCatalog::normalizedDomain(q);
    // A typed domain that a service owns, such as "youtube.com", gets no new-site row.
    // "noticias.uol.com.br" gets one unless an own tile already has that name.
    if (!domain || SiteCatalog::owner(*domain)) {
        return matches;
    }
    const bool onScreen
        = std::any_of(all.cbegin(), all.cend(), [&](const SiteTileItem& t) { return !t.entry && t.name == *domain; });
    if (!onScreen) {
        matches.append(SiteTileItem::newSite(*domain));
    }
    return matches;
}

bool SitePickerModel::showDropdown() const
{
    return !trimSpacesAndTabs(m_query).isEmpty() && !m_dropdownDismissed;
}

// Only a real change resets the active option and clears the dismissal.
void SitePickerModel::setQuery(const QString& query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    m_activeOption = 0;
    m_dropdownDismissed = false;
}

void SitePickerModel::setSearchFocused(bool focused)
{
    m_searchFocused = focused;
}

// Dismisses only if focus is still lost when this settles; refocusing in between keeps the
// dropdown open.
void SitePickerModel::focusLossSettled()
{
    if (!m_searchFocused) {
        m_dropdownDismissed = true;
    }
}

bool SitePickerModel::moveActive(int step)
{
    if (!showDropdown()) {
        return false;
    }
    const int n = int(options().size());
    if (n == 0) {
        return false;
    }
    // Wraps both ways. Example: n = 3, active 0, step -1 gives ((-1 % 3) + 3) % 3 = 2.
    m_activeOption = ((m_activeOption + step) % n + n) % n;
    return true;
}

bool SitePickerModel::arrowUp()
{
    return moveActive(-1);
}

bool SitePickerModel::arrowDown()
{
    return moveActive(1);
}

// Returns false when there is nothing to clear, so the caller can give the key another use.
bool SitePickerModel::escape()
{
    if (m_query.isEmpty()) {
        return false;
    }
    setQuery(QString());
    return true;
}

void SitePickerModel::choose(int index)
{
    const QList<SiteTileItem> rows = options();
    if (index < 0 || index >= rows.size()) {
        return;
    }
    const SiteTileItem row = rows.at(index);
    setQuery(QString());
    m_searchFocused = true;
    if (row.isNew) {
        m_host.addSites({ row.name, u"www."_s + row.name });
        // Like every other edit: a typed site that the account never hears of
        // would be replaced by the account's list at the next download.
        m_host.localEditChanged();
        celebrate(hostPrefix + row.name, 1.0);
    } else if (row.blocked) {
        m_hop = m_hop.next(row.id);
    } else {
        toggle(row);
    }
}

// Unblocking is refused while removals are locked. Catalogue tiles go through setBlocked. Adding
// an own site forgets any release of it.
void SitePickerModel::toggle(SiteTileItem item)
{
    if (item.blocked && m_host.removalsLocked()) {
        m_host.noteLocked();
        return;
    }
    if (item.entry) {
        m_host.setBlocked(*item.entry, !item.blocked);
        m_host.localEditChanged();
        if (item.blocked) {
            m_countDirection = -1.0;
        } else {
            celebrate(item.id, 1.0);
        }
        return;
    }
    if (!item.blocked) {
        m_host.addSites(item.domains);
        m_released.remove(item.id);
        m_tileCache.reset();
        m_host.localEditChanged();
        celebrate(item.id, 1.0);
        return;
    }
    // Freeze the order of the user's tiles so the released one keeps its place.
    m_customOrder.clear();
    for (const SiteTileItem& tile : tiles()) {
        if (!tile.entry) {
            m_customOrder.append(tile.id);
        }
    }
    m_released.insert(item.id, item.domains);
    m_tileCache.reset();
    m_host.removeSites(item.domains);
    m_host.localEditChanged();
    m_countDirection = -1.0;
}

// Restores the default list and forgets released tiles; the cache is reset because its key alone
// would miss the release change.
void SitePickerModel::reset()
{
    m_host.resetSitesToDefaults();
    m_released.clear();
    m_tileCache.reset();
    m_host.localEditChanged();
}

// The hop happens at once. The flight starts only on the next turn and never when motion is
// reduced.
void SitePickerModel::celebrate(const QString& id, double direction)
{
    m_countDirection = direction;
    m_hop = m_hop.next(id);
    if (!m_host.reduceMotion()) {
        m_host.nextTurn([this, id] { m_flight = m_flight.next(id); });
    }
}

// The plain note shows without a session or before onboarding. A failed save shows the account's
// own failure text.
QString SitePickerModel::footerNote(const SitePickerAccount& account)
{
    const QString plain = u"Os sites marcados ficam bloqueados nos seus horários."_s;
    if (!account.hasSession || !account.onboarded) {
        return plain;
    }
    switch (account.saveState) {
    case SitePickerAccount::SaveState::idle:
        return u"YouTube e X também seguem sua conta."_s;
    case SitePickerAccount::SaveState::saving:
        return u"Salvando na conta…"_s;
    case SitePickerAccount::SaveState::saved:
        return u"YouTube e X sincronizados com a conta."_s;
    case SitePickerAccount::SaveState::failed:
        return account.failure;
    }
    return plain;
}

// Uses the trimmed query as typed; SearchFolding does the matching.
std::optional<SearchFolding::Match> SitePickerModel::highlight(const QString& text) const
{
    return SearchFolding::firstMatch(text, m_query.trimmed());
}

QString SitePickerModel::exampleDomain()
{
    return u"meusite.com.br"_s;
}

QString SitePickerModel::notFoundText()
{
    return u"Nada encontrado. Digite um endereço, como "_s + exampleDomain() + u", para adicionar."_s;
}

} // namespace kestravin
