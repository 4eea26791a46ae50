/*
 * Tests AppPickerModel through FakeAppHost. The host keeps the blocked list, applies changes with
 * AppBlockPolicy::setting, refuses unblocking while locked, counts local-edit notices and holds
 * next-turn work for the test to run. content turns installed apps plus the blocked list into
 * titled sections, split when popular apps are installed and filtered by the query from setQuery.
 * toggle writes through the host and updates the hop and flight signals and the count direction.
 */
#include "app/models/AppPickerModel.h"
#include "app/models/AppBlockPolicy.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

class FakeAppHost final : public AppPickerHost {
public:
    QList<BlockedApp> apps;
    bool locked = false;
    bool reduce = false;
    int localEdits = 0;
    std::vector<std::function<void()>> queued;

    QList<BlockedApp> blockedApps() const override { return apps; }
    void setBlocked(const BlockedApp& app, bool blocked) override
    {
        // While locked only unblocking is refused; blocking still goes through
        // AppBlockPolicy::setting.
        if (!blocked && locked) {
            return;
        }
        apps = AppBlockPolicy::setting(app, blocked, apps);
    }
    void localEditChanged() override { ++localEdits; }
    bool reduceMotion() const override { return reduce; }
    // Work is held, not run, so each test decides when the next turn happens.
    void nextTurn(std::function<void()> work) override { queued.push_back(std::move(work)); }
};

InstalledApp app(const QString& id, const QString& name)
{
    // Each app gets a desktop-file path built from its id.
    return { id, name, u"/apps/"_s + id + u".desktop"_s, QString() };
}

QStringList names(const QList<AppTileItem>& items)
{
    QStringList out;
    for (const AppTileItem& i : items) {
        out << i.name;
    }
    return out;
}

class AppPickerModelTest : public ::testing::Test {
protected:
    FakeAppHost host;
    // Declared after host, so host is constructed before the model that is given it.
    AppPickerModel model { host };
    QList<InstalledApp> plain { app(u"org.gnome.Calculator"_s, u"Calculadora"_s), app(u"gimp"_s, u"GIMP"_s) };
};

TEST_F(AppPickerModelTest, SectionsDependOnPopularAppsBeingInstalled)
{
    // Until the installed list is marked loaded, content reports loading.
    EXPECT_TRUE(model.content(plain, false).loading);

    // With no popular app installed there is a single section.
    AppPickerModel::Content content = model.content(plain, true);
    ASSERT_EQ(content.sections.size(), 1);
    EXPECT_EQ(content.sections.at(0).title, u"Apps neste computador"_s);

    QList<InstalledApp> withPopular = plain;
    withPopular.append(app(u"signal-desktop"_s, u"Signal"_s));
    withPopular.append(app(u"org.telegram.desktop"_s, u"Telegram"_s));
    // Installing two popular apps splits the list: the popular ones first, then the rest.
    content = model.content(withPopular, true);
    ASSERT_EQ(content.sections.size(), 2);
    EXPECT_EQ(content.sections.at(0).title, u"Os que mais distraem"_s);
    EXPECT_EQ(names(content.sections.at(0).items), (QStringList { u"Telegram"_s, u"Signal"_s }))
        << "the popular list's order, not the names'";
    EXPECT_EQ(content.sections.at(1).title, u"Outros apps"_s);
    EXPECT_EQ(names(content.sections.at(1).items), (QStringList { u"Calculadora"_s, u"GIMP"_s }));

    const QList<InstalledApp> onlyPopular { app(u"discord"_s, u"Discord"_s) };
    content = model.content(onlyPopular, true);
    ASSERT_EQ(content.sections.size(), 2);
    EXPECT_TRUE(content.sections.at(1).items.isEmpty()) << "the second section keeps its title when empty";
}

TEST_F(AppPickerModelTest, EachInstalledFlatpakOnceThoughListedInBothSpellings)
{
    // Flatpak IDs that the popular list holds in two letter cases, each
    // installed once; plus a native app whose Flatpak is not installed.
    const QList<InstalledApp> installed { app(u"com.valvesoftware.Steam"_s, u"Steam"_s),
        app(u"com.spotify.Client"_s, u"Spotify"_s), app(u"discord"_s, u"Discord"_s), app(u"gimp"_s, u"GIMP"_s) };
    // Each of these apps appears once in the popular section, in popular-list order, with GIMP
    // alone in the second section.
    EXPECT_EQ(names(model.content(installed, true).sections.at(0).items),
        (QStringList { u"Discord"_s, u"Steam"_s, u"Spotify"_s }));
    EXPECT_EQ(names(model.content(installed, true).sections.at(1).items), (QStringList { u"GIMP"_s }));

    // The query t matches Steam and Spotify but not Discord.
    model.setQuery(u"t"_s);
    EXPECT_EQ(names(model.content(installed, true).sections.at(0).items), (QStringList { u"Steam"_s, u"Spotify"_s }))
        << "a search lists each app once too";
}

TEST_F(AppPickerModelTest, BlockedAppsThatAreGoneLeadTheSecondSectionOnceLoaded)
{
    // GIMP is blocked under an upper-case id, and gone.app is blocked but not installed.
    host.apps = { BlockedApp(u"GIMP"_s, u"GIMP"_s), BlockedApp(u"gone.app"_s, u"Sumido"_s) };
    const AppPickerModel::Content content = model.content(plain, true);
    const QList<AppTileItem>& others = content.sections.at(0).items;
    ASSERT_EQ(others.size(), 3);
    // The missing app leads the section with no path and blocked set.
    EXPECT_EQ(others.at(0), (AppTileItem { u"gone.app"_s, u"Sumido"_s, std::nullopt, true, QString() }));
    EXPECT_TRUE(others.at(2).blocked) << "identifiers compare without letter case";
    EXPECT_FALSE(others.at(1).blocked);
    // blockedCount counts the host's list, including the app that is not installed.
    EXPECT_EQ(model.blockedCount(), 2);

    model.setQuery(u"sumi"_s);
    // Search also covers the missing app's name.
    EXPECT_EQ(names(model.content(plain, true).sections.at(0).items), (QStringList { u"Sumido"_s }));
}

TEST_F(AppPickerModelTest, SearchFoldsCaseAndAccents)
{
    struct Case {
        QString query;
        QStringList found;
    };
    // Whitespace-only queries keep the sections. Other queries are trimmed and compared ignoring
    // case and accents, so culá finds Calculadora.
    const Case cases[] = {
        { u"  "_s, {} },
        { u"CALC"_s, { u"Calculadora"_s } },
        { u"culá"_s, { u"Calculadora"_s } },
        { u" im "_s, { u"GIMP"_s } },
        { u"zzz"_s, {} },
    };
    for (const Case& c : cases) {
        model.setQuery(c.query);
        const AppPickerModel::Content content = model.content(plain, true);
        if (c.query.trimmed().isEmpty()) {
            EXPECT_EQ(content.sections.at(0).title, u"Apps neste computador"_s) << "spaces only show the sections";
            continue;
        }
        EXPECT_EQ(names(content.sections.at(0).items), c.found) << c.query.toStdString();
        // The empty text is set exactly when nothing matched.
        EXPECT_EQ(content.emptyText.isEmpty(), !c.found.isEmpty());
    }
    model.setQuery(u"x"_s);
    // The first escape returns true with a query present, and the second returns false.
    EXPECT_TRUE(model.escape());
    EXPECT_FALSE(model.escape());
}

TEST_F(AppPickerModelTest, BlockingCelebratesReleasingDoesNot)
{
    const AppTileItem gimp { u"gimp"_s, u"GIMP"_s, u"/apps/gimp.desktop"_s, false, QString() };
    // Toggling an unblocked tile blocks it through the host.
    model.toggle(gimp);
    EXPECT_EQ(host.apps, (QList<BlockedApp> { BlockedApp(u"gimp"_s, u"GIMP"_s) }));
    // Blocking sets a hop on the tile with tick 1 and a count direction of +1, and queues one
    // piece of next-turn work.
    EXPECT_EQ(model.hop(), (TileSignal { u"gimp"_s, 1 }));
    EXPECT_EQ(model.countDirection(), 1.0);
    ASSERT_EQ(host.queued.size(), 1u);
    // Running the queued work raises the flight signal for the same tile and tick.
    host.queued.front()();
    EXPECT_EQ(model.flight(), (TileSignal { u"gimp"_s, 1 }));

    host.locked = true;
    AppTileItem blocked = gimp;
    blocked.blocked = true;
    // Releasing while locked: the host refuses, yet the model still calls localEditChanged, the
    // second call overall. The direction turns to -1, and the hop tick stays at 1, so releasing
    // does not hop.
    model.toggle(blocked);
    EXPECT_EQ(host.apps.size(), 1) << "refused during focus";
    EXPECT_EQ(host.localEdits, 2) << "the account still hears of it";
    EXPECT_EQ(model.countDirection(), -1.0);
    EXPECT_EQ(model.hop().tick, 1);

    host.reduce = true;
    host.queued.clear();
    // With reduce motion the hop still advances to tick 2, but nothing is queued.
    model.toggle({ u"other"_s, u"Other"_s, std::nullopt, false, QString() });
    EXPECT_EQ(model.hop(), (TileSignal { u"other"_s, 2 }));
    EXPECT_TRUE(host.queued.empty()) << "no flight under reduce motion";
}

} // namespace
