/*
 * Exercises SitePickerModel against a fake host that keeps the blocked domains as a plain
 * QStringList and applies the lock rule itself. Each test seeds host.sites and then reads tiles()
 * or options(), so what the model shows follows the host's list. Edits go back through setBlocked,
 * addSites, removeSites and resetSitesToDefaults, and each one reaching the account is counted in
 * localEdits. Work passed to nextTurn waits in a queue until runQueued, which lets a test see the
 * hop signal before the flight signal. Further tests cover keys, search highlighting, footer text
 * and SiteTileItem constructors.
 */
#include "app/models/SitePickerModel.h"
#include "app/models/SiteCatalog.h"

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

// The configuration as a plain list, with the manager's rules for the lock.
class FakeSiteHost final : public SitePickerHost {
public:
    // Blocked domains in stored order; tests both seed it and compare it after edits, so its order
    // is part of what they check.
    QStringList sites;
    // When set, only releases are refused (each is counted by noteLocked); blocking still changes
    // the list.
    bool locked = false;
    // Read by the model through reduceMotion(); one test sets it to show that a second add under
    // reduced motion queues no flight.
    bool reduce = false;
    int lockNotes = 0;
    // Counts localEditChanged calls; the tests use it as the number of edits that reached the
    // account.
    int localEdits = 0;
    // FIFO of deferred work; nothing here runs until runQueued is called.
    std::deque<std::function<void()>> queued;

    QStringList blockedSites() const override { return sites; }
    bool removalsLocked() const override { return locked; }
    void noteLocked() override { ++lockNotes; }
    // Blocking, and releasing while unlocked, both delegate to SiteCatalog::setting, which returns
    // the whole new list for the entry's domains.
    void setBlocked(const SiteCatalogEntry& entry, bool blocked) override
    {
        if (!blocked && locked) {
            noteLocked();
            return;
        }
        sites = SiteCatalog::setting(entry, blocked, sites);
    }
    // Appends in the given order and skips domains already stored, so adding "c.com" twice keeps a
    // single copy.
    void addSites(const QStringList& domains) override
    {
        for (const QString& d : domains) {
            if (!sites.contains(d)) {
                sites.append(d);
            }
        }
    }
    void removeSites(const QStringList& domains) override
    {
        sites.removeIf([&](const QString& s) { return domains.contains(s); });
    }
    // A one-domain default that ResetForgetsReleasedTiles expects after reset().
    void resetSitesToDefaults() override { sites = { u"youtube.com"_s }; }
    void localEditChanged() override { ++localEdits; }
    bool reduceMotion() const override { return reduce; }
    void nextTurn(std::function<void()> work) override { queued.push_back(std::move(work)); }
    // Each item is popped before it runs, so work that queues more work is drained in the same
    // call.
    void runQueued()
    {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }
};

// Flattens tiles to ids so that order can be compared as one QStringList.
QStringList ids(const QList<SiteTileItem>& items)
{
    QStringList out;
    for (const SiteTileItem& item : items) {
        out << item.id;
    }
    return out;
}

// Throws rather than returning a reference to nothing, so a missing id fails the test.
const SiteTileItem& tile(const QList<SiteTileItem>& tiles, const QString& id)
{
    for (const SiteTileItem& t : tiles) {
        if (t.id == id) {
            return t;
        }
    }
    throw std::runtime_error("no tile");
}

// host is declared before model, so it is constructed first and is alive when the model takes its
// reference.
class SitePickerModelTest : public ::testing::Test {
protected:
    FakeSiteHost host;
    SitePickerModel model { host };
};

TEST_F(SitePickerModelTest, UserSitesComeNewestFirstThenTheCatalogue)
{
    host.sites = { u"youtube.com"_s, u"a.com"_s, u"www.a.com"_s, u"b.com"_s };
    const QList<SiteTileItem> tiles = model.tiles();
    // Two user tiles (b.com, a.com) followed by every catalogue entry; youtube.com gets no user
    // tile of its own.
    ASSERT_EQ(tiles.size(), 2 + SiteCatalog::entries().size());
    EXPECT_EQ(ids(tiles).mid(0, 2), (QStringList { u"host:b.com"_s, u"host:a.com"_s }));
    EXPECT_EQ(tiles.at(1).domains, (QStringList { u"a.com"_s, u"www.a.com"_s }));
    EXPECT_EQ(tiles.at(1).caption, u"Site adicionado"_s);
    EXPECT_EQ(tiles.at(2).id, SiteCatalog::entries().first().id);
    EXPECT_TRUE(tile(tiles, u"youtube"_s).blocked);
    EXPECT_FALSE(tile(tiles, u"x"_s).blocked);
    // Counts tiles, not domains: b.com, a.com and the youtube tile make 3, though 4 domains are
    // stored.
    EXPECT_EQ(SitePickerModel::blockedCount(tiles), 3);
}

// A catalogue tile stands for its own domains only. A host the person typed
// under its root is a tile of its own, never the whole site checked, and
// choosing or releasing the catalogue site leaves it where it is.
TEST_F(SitePickerModelTest, WhatThePersonTypedIsItsOwnTile)
{
    struct Case {
        const char* what;
        QString stored;
        std::optional<QString> ownTile; // its caption; none: no tile of its own
        QString catalogueId;
        bool catalogueChecked;
        bool addRow; // typing it offers to add it
    };
    const Case cases[] = {
        { "a host under a catalogued root", u"noticias.uol.com.br"_s, u"parte de UOL"_s, u"uol"_s, false, true },
        { "the root itself", u"uol.com.br"_s, std::nullopt, u"uol"_s, true, false },
        { "a sibling of a catalogued host", u"ge.globo.com"_s, u"Site adicionado"_s, u"g1"_s, false, true },
        { "a catalogue domain typed by hand", u" M.YouTube.com"_s, std::nullopt, u"youtube"_s, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.sites = { c.stored };
        // Matches the model's normalisation: " M.YouTube.com" becomes "m.youtube.com", which the
        // catalogue absorbs.
        const QString hostName = c.stored.trimmed().toLower();
        QList<SiteTileItem> tiles = model.tiles();
        const QString ownId = u"host:"_s + hostName;
        EXPECT_EQ(ids(tiles).contains(ownId), c.ownTile.has_value());
        if (c.ownTile) {
            EXPECT_EQ(tile(tiles, ownId).name, hostName);
            EXPECT_EQ(tile(tiles, ownId).caption, *c.ownTile);
            EXPECT_TRUE(tile(tiles, ownId).blocked);
        }
        EXPECT_EQ(tile(tiles, c.catalogueId).blocked, c.catalogueChecked);
        // Each case stores a single entry, so exactly one tile is checked: either its own tile or
        // the catalogue tile.
        EXPECT_EQ(SitePickerModel::blockedCount(tiles), 1);

        model.setQuery(hostName);
        const QList<SiteTileItem> options = model.options();
        const bool offered
            = std::any_of(options.cbegin(), options.cend(), [](const SiteTileItem& o) { return o.isNew; });
        // Already on the screen as its own tile: no add row for it either.
        EXPECT_FALSE(offered);
        // With the list empty, the add row shows whether the text is a new site in its own right,
        // apart from being on screen.
        host.sites.clear();
        const QList<SiteTileItem> alone = model.options();
        EXPECT_EQ(std::any_of(alone.cbegin(), alone.cend(), [](const SiteTileItem& o) { return o.isNew; }), c.addRow)
            << "offered when the list does not hold it";
        model.setQuery(QString());
        // Restores the stored entry so the toggle steps below start from the case's own state.
        host.sites = { c.stored };

        // Choosing the catalogue site and releasing it again.
        const QStringList catalogueDomains = tile(model.tiles(), c.catalogueId).entry->domains;
        // When the catalogue tile starts unchecked it is blocked first, so the toggle after this
        // block always releases it.
        if (!c.catalogueChecked) {
            model.toggle(tile(model.tiles(), c.catalogueId));
            // The catalogue's domains are appended after what the person typed, which stays first.
            EXPECT_EQ(host.sites, QStringList { c.stored } + catalogueDomains);
            EXPECT_TRUE(tile(model.tiles(), c.catalogueId).blocked);
            EXPECT_TRUE(ids(model.tiles()).contains(ownId));
        }
        model.toggle(tile(model.tiles(), c.catalogueId));
        EXPECT_FALSE(tile(model.tiles(), c.catalogueId).blocked);
        // With a tile of its own the typed host survives the release; otherwise it was one of the
        // catalogue's domains and goes with it.
        EXPECT_EQ(host.sites, c.ownTile ? QStringList { c.stored } : QStringList())
            << "releasing the catalogue site keeps what the person typed";
    }
}

// Releasing a.com removes both of its stored forms, yet the tile stays at index 1, unchecked, so
// the grid does not jump.
TEST_F(SitePickerModelTest, AReleasedUserSiteKeepsItsPlaceUntilBlockedAgain)
{
    host.sites = { u"youtube.com"_s, u"a.com"_s, u"www.a.com"_s, u"b.com"_s };
    model.toggle(tile(model.tiles(), u"host:a.com"_s));

    QList<SiteTileItem> tiles = model.tiles();
    EXPECT_EQ(ids(tiles).mid(0, 2), (QStringList { u"host:b.com"_s, u"host:a.com"_s }));
    EXPECT_FALSE(tiles.at(1).blocked);
    EXPECT_EQ(tiles.at(1).caption, u"Site adicionado"_s);
    EXPECT_EQ(host.sites, (QStringList { u"youtube.com"_s, u"b.com"_s }));
    EXPECT_EQ(SitePickerModel::blockedCount(tiles), 2);
    // The blocked count fell from 3 to 2, so the direction is negative.
    EXPECT_EQ(model.countDirection(), -1.0);
    EXPECT_EQ(host.localEdits, 1);
    // A release raises no hop; tick 0 means no signal yet.
    EXPECT_EQ(model.hop().tick, 0);

    // Blocking again appends both forms at the end of the list, while the tile keeps its frozen
    // place.
    model.toggle(tiles.at(1));
    tiles = model.tiles();
    EXPECT_EQ(host.sites, (QStringList { u"youtube.com"_s, u"b.com"_s, u"a.com"_s, u"www.a.com"_s }));
    EXPECT_EQ(ids(tiles).mid(0, 2), (QStringList { u"host:b.com"_s, u"host:a.com"_s }));
    EXPECT_EQ(model.countDirection(), 1.0);
    // Each hop carries the tile id and a tick; this is the first, so tick 1.
    EXPECT_EQ(model.hop(), (TileSignal { u"host:a.com"_s, 1 }));
    EXPECT_EQ(model.flight().tick, 0) << "the flight waits for the next turn";
    // Draining the queue delivers the flight queued by nextTurn.
    host.runQueued();
    EXPECT_EQ(model.flight(), (TileSignal { u"host:a.com"_s, 1 }));

    // A site added after the release goes in front of the frozen ones.
    model.setQuery(u"c.com"_s);
    // The add row is the last option, so the last index chooses it.
    model.choose(int(model.options().size()) - 1);
    EXPECT_EQ(ids(model.tiles()).mid(0, 3), (QStringList { u"host:c.com"_s, u"host:b.com"_s, u"host:a.com"_s }));
}

TEST_F(SitePickerModelTest, TheAddRowStoresBothFormsAndTellsTheAccount)
{
    model.setSearchFocused(false);
    // Surrounding spaces and capitals are dropped: " C.com " becomes "c.com".
    model.setQuery(u" C.com "_s);
    const QList<SiteTileItem> options = model.options();
    ASSERT_FALSE(options.isEmpty());
    EXPECT_EQ(options.last(), SiteTileItem::newSite(u"c.com"_s));
    // A new site is stored in bare and www forms.
    EXPECT_EQ(options.last().domains, (QStringList { u"c.com"_s, u"www.c.com"_s }));

    // Choosing the add row stores the site, clears the query and gives focus back to the search
    // field.
    model.choose(int(options.size()) - 1);
    EXPECT_EQ(host.sites, (QStringList { u"c.com"_s, u"www.c.com"_s }));
    EXPECT_EQ(host.localEdits, 1) << "a typed site must reach the account like any edit";
    EXPECT_EQ(model.query(), QString());
    EXPECT_TRUE(model.searchFocused());
    EXPECT_EQ(model.tiles().first().id, u"host:c.com"_s);
    EXPECT_EQ(model.hop(), (TileSignal { u"host:c.com"_s, 1 }));

    host.reduce = true;
    model.setQuery(u"d.com"_s);
    model.choose(int(model.options().size()) - 1);
    // The first add queued one flight that was never drained; with reduce set, the second add
    // queues none.
    EXPECT_TRUE(host.queued.size() == 1) << "only the first add flies under full motion";
}

TEST_F(SitePickerModelTest, SuggestionsAndTheAddRow)
{
    host.sites = { u"mysite.com"_s };
    struct Case {
        QString query;
        int matches;
        bool addRow;
    };
    // "o" is in more than five names; "ab.cd" is a new domain.
    const Case cases[] = {
        { u"o"_s, 5, false },
        { u"   "_s, 0, false },
        { u"YOUTUBE.COM"_s, 1, false },
        { u"mysite.com"_s, 1, false },
        { u"nodot"_s, 0, false },
        { u"ab.cd"_s, 0, true },
        { u"https://www.new-site.org/x"_s, 0, true },
    };
    for (const Case& c : cases) {
        model.setQuery(c.query);
        const QList<SiteTileItem> options = model.options();
        // The add row, when offered, is always last, so the matches are every option before it.
        const bool hasAdd = !options.isEmpty() && options.last().isNew;
        EXPECT_EQ(options.size() - (hasAdd ? 1 : 0), c.matches) << c.query.toStdString();
        EXPECT_EQ(hasAdd, c.addRow) << c.query.toStdString();
    }
    // Seven matching hosts, stored oldest first; tiles show newest first, so go.com leads.
    host.sites = { u"ao.com"_s, u"bo.com"_s, u"co.com"_s, u"do.com"_s, u"eo.com"_s, u"fo.com"_s, u"go.com"_s };
    model.setQuery(u"o.com"_s);
    const QList<SiteTileItem> options = model.options();
    // Only the first five matches in tile order are listed, and the add row for "o.com" follows
    // them.
    EXPECT_EQ(ids(options),
        (QStringList {
            u"host:go.com"_s, u"host:fo.com"_s, u"host:eo.com"_s, u"host:do.com"_s, u"host:co.com"_s, u"new:o.com"_s }))
        << "the first five in tile order, then the add row";
}

TEST_F(SitePickerModelTest, KeysWrapClearAndPassOn)
{
    // With nothing to clear, Escape returns false so the window handles it.
    EXPECT_FALSE(model.escape()) << "Escape on an empty field belongs to the window";
    EXPECT_FALSE(model.arrowDown()) << "no dropdown";

    model.setQuery(u"o.com"_s);
    const int n = int(model.options().size());
    // With no row active, arrowUp wraps to the last option.
    EXPECT_TRUE(model.arrowUp());
    EXPECT_EQ(model.activeOption(), n - 1);
    // From the last option, arrowDown wraps back to the first.
    EXPECT_TRUE(model.arrowDown());
    EXPECT_EQ(model.activeOption(), 0);

    model.setQuery(u"zzzz"_s);
    EXPECT_TRUE(model.showDropdown()) << "a query without suggestions shows the not-found text";
    // With no options there is nothing to move to, so the key is passed on.
    EXPECT_FALSE(model.arrowDown());

    // Escape with text clears the query and closes the dropdown.
    EXPECT_TRUE(model.escape());
    EXPECT_EQ(model.query(), QString());
    EXPECT_FALSE(model.showDropdown());

    model.setQuery(u"x"_s);
    model.setSearchFocused(false);
    // Focus loss only hides the dropdown once it settles.
    model.focusLossSettled();
    EXPECT_FALSE(model.showDropdown());
    model.setQuery(u"xx"_s);
    EXPECT_TRUE(model.showDropdown()) << "typing again shows it";
    model.setSearchFocused(false);
    // Focus regained before focusLossSettled cancels the hide.
    model.setSearchFocused(true);
    model.focusLossSettled();
    EXPECT_TRUE(model.showDropdown()) << "focus came back in time";
}

TEST_F(SitePickerModelTest, ChoosingABlockedRowOnlyHopsAndBadIndexesDoNothing)
{
    host.sites = { u"mysite.com"_s };
    model.setQuery(u"mysite.com"_s);
    // An index past the options changes nothing, not even the query.
    model.choose(7);
    EXPECT_EQ(model.query(), u"mysite.com"_s);
    // The only option is the already-blocked host: no edit and no flight, only a hop to its tile.
    model.choose(0);
    EXPECT_EQ(host.sites, (QStringList { u"mysite.com"_s }));
    EXPECT_EQ(model.hop(), (TileSignal { u"host:mysite.com"_s, 1 }));
    EXPECT_EQ(host.localEdits, 0);
    EXPECT_TRUE(host.queued.empty());
}

TEST_F(SitePickerModelTest, RemovalsAreRefusedDuringFocusButAddsAreNot)
{
    host.sites = { u"youtube.com"_s, u"a.com"_s };
    host.locked = true;
    const QList<SiteTileItem> tiles = model.tiles();
    // Both are releases, one of a user tile and one of a catalogue tile, and both are refused
    // under the lock.
    model.toggle(tile(tiles, u"host:a.com"_s));
    model.toggle(tile(tiles, u"youtube"_s));
    EXPECT_EQ(host.sites, (QStringList { u"youtube.com"_s, u"a.com"_s }));
    EXPECT_EQ(host.lockNotes, 2);
    EXPECT_EQ(host.localEdits, 0);
    // Refused releases freeze no tile in place.
    EXPECT_TRUE(model.customOrder().isEmpty());

    // Blocking is allowed under the lock and counts as an edit.
    model.toggle(tile(tiles, u"x"_s));
    EXPECT_TRUE(tile(model.tiles(), u"x"_s).blocked);
    EXPECT_EQ(host.localEdits, 1);
}

TEST_F(SitePickerModelTest, ResetForgetsReleasedTiles)
{
    host.sites = { u"a.com"_s };
    model.toggle(tile(model.tiles(), u"host:a.com"_s));
    // Reset drops the released a.com tile and stores the host's defaults; the toggle and the reset
    // make two edits.
    model.reset();
    EXPECT_EQ(host.sites, (QStringList { u"youtube.com"_s }));
    EXPECT_EQ(model.tiles().first().id, u"youtube"_s);
    EXPECT_EQ(host.localEdits, 2);
}

TEST(SitePickerFooter, FollowsTheAccount)
{
    using S = SitePickerAccount::SaveState;
    // A default-constructed account gives the general note.
    EXPECT_EQ(SitePickerModel::footerNote({}), u"Os sites marcados ficam bloqueados nos seus horários."_s);
    // With the second flag off, even a save in progress shows the general note.
    EXPECT_EQ(SitePickerModel::footerNote({ true, false, S::saving, {} }),
        u"Os sites marcados ficam bloqueados nos seus horários."_s);
    EXPECT_EQ(SitePickerModel::footerNote({ true, true, S::idle, {} }), u"YouTube e X também seguem sua conta."_s);
    EXPECT_EQ(SitePickerModel::footerNote({ true, true, S::saving, {} }), u"Salvando na conta…"_s);
    EXPECT_EQ(SitePickerModel::footerNote({ true, true, S::saved, {} }), u"YouTube e X sincronizados com a conta."_s);
    // A failure shows the account's own message as it is.
    EXPECT_EQ(SitePickerModel::footerNote({ true, true, S::failed, u"Sem rede."_s }), u"Sem rede."_s);
}

TEST(SiteTileItemTest, ConstructorsMonogramsAndLogos)
{
    const SiteTileItem added = SiteTileItem::newSite(u"d.com"_s);
    EXPECT_EQ(added,
        (SiteTileItem { u"new:d.com"_s, u"d.com"_s, u"Novo site"_s, u"d.com"_s, std::nullopt,
            { u"d.com"_s, u"www.d.com"_s }, false, true }));
    // The monogram is the name's first letter in upper case; an empty name gives an empty
    // monogram.
    SiteTileItem typed;
    typed.name = u"mysite.com"_s;
    EXPECT_EQ(typed.monogram(), u"M"_s);
    EXPECT_EQ(SiteTileItem().monogram(), QString());

    const SiteCatalogEntry prime = *SiteCatalog::entry(u"primevideo.com");
    // A catalogue entry yields the brand platform its logo uses; one without a brand yields none.
    EXPECT_EQ(SiteTileItem::fromEntry(prime, false).brandPlatform(), u"primevideo"_s);
    const SiteCatalogEntry youtube = *SiteCatalog::entry(u"youtube.com");
    const SiteTileItem yt = SiteTileItem::fromEntry(youtube, true);
    EXPECT_EQ(yt.brandPlatform(), u"youtube"_s);
    // For a catalogue tile the caption and icon host are its domain.
    EXPECT_EQ(yt.caption, u"youtube.com"_s);
    EXPECT_EQ(yt.iconHost, u"youtube.com"_s);

    SiteCatalogEntry other { u"other"_s, u"outro"_s, { u"o.com"_s }, { u"o.com"_s }, std::nullopt };
    EXPECT_FALSE(SiteTileItem::fromEntry(other, false).brandPlatform());
    EXPECT_EQ(SiteTileItem::fromEntry(other, false).monogram(), u"O"_s);
    // An explicit monogram is used as given, case included.
    other.monogram = u"oT"_s;
    EXPECT_EQ(SiteTileItem::fromEntry(other, false).monogram(), u"oT"_s);
}

TEST(SitePickerHighlight, FindsTheMatchIgnoringCaseAndAccents)
{
    FakeSiteHost host;
    SitePickerModel model(host);
    // The query is trimmed: " tube" matches "Tube" at index 13, after "Adicionar " (10) and "You"
    // (3).
    model.setQuery(u" tube "_s);
    auto match = model.highlight(u"Adicionar YouTube"_s);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->start, 13);
    EXPECT_EQ(match->length, 4);
    model.setQuery(u"acao"_s);
    // Accents and case are ignored: "acao" matches "Ação", start 0, length 4.
    match = model.highlight(u"Ação.com"_s);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->start, 0);
    EXPECT_EQ(match->length, 4);
    model.setQuery(u"zz"_s);
    // No match gives an empty optional.
    EXPECT_FALSE(model.highlight(u"Ação.com"_s));
}

} // namespace
