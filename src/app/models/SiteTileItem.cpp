/*
 * Builds SiteTileItem values for the three kinds of tile (a catalogue entry, a host the user
 * typed, the row that adds a typed domain) and derives each tile's monogram letter and brand-logo
 * platform from its optional catalogue entry.
 */
#include "app/models/SiteTileItem.h"

#include "app/models/SiteCatalog.h"

using namespace Qt::StringLiterals;

namespace kestravin {

SiteTileItem SiteTileItem::fromEntry(const SiteCatalogEntry& entry, bool blocked)
{
    // value(0) yields an empty string when the entry lists no roots, so the caption and icon host
    // are then empty instead of out of range.
    const QString root = entry.roots.value(0);
    return SiteTileItem { entry.id, entry.name, root, root, entry, entry.domains, blocked, false };
}

SiteTileItem SiteTileItem::ownSite(const QString& host, const QStringList& domains, bool blocked)
{
    return SiteTileItem { u"host:"_s + host, host, ownCaption(host), host, std::nullopt, domains, blocked, false };
}

QString SiteTileItem::ownCaption(const QString& host)
{
    if (const auto entry = SiteCatalog::entry(host)) {
        return u"parte de "_s + entry->name;
    }
    return u"Site adicionado"_s;
}

SiteTileItem SiteTileItem::newSite(const QString& domain)
{
    return SiteTileItem { u"new:"_s + domain, domain, u"Novo site"_s, domain, std::nullopt,
        { domain, u"www."_s + domain }, false, true };
}

QString SiteTileItem::monogram() const
{
    // Typed and add-row tiles carry no entry, so their letter comes from their own name; catalogue
    // tiles prefer the entry's monogram.
    if (!entry) {
        return name.left(1).toUpper();
    }
    if (entry->monogram) {
        return *entry->monogram;
    }
    return entry->name.left(1).toUpper();
}

std::optional<QString> SiteTileItem::brandPlatform() const
{
    if (!entry || !SiteCatalog::brandLogos().contains(entry->id)) {
        return std::nullopt;
    }
    return entry->id == u"prime"_s ? u"primevideo"_s : entry->id;
}

} // namespace kestravin
