#include "BrowserShieldFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::blockingHosts;
using test::Browser;
using test::browserPid;
using test::BrowserShieldTest;
using test::browserWindow;
using test::chromium;
using test::editor;
using test::FakeTree;
using test::FakeWindows;
using test::freeHosts;
using test::frontApp;
using test::otherWindow;
using Buttons = BrowserShieldTest::Buttons;

TEST_F(BrowserShieldTest, ABlockedPageIsCoveredAndCountedOncePerPage)
{
    store(DesktopBrowserShield::messageIndexKey, 7);
    const Browser b = makeBrowser(2, 0, u"https://www.youtube.com/watch?v=1"_s, u"YouTube - Chromium"_s);

    shield().observe();
    ASSERT_TRUE(panel.exists());
    EXPECT_EQ(panel.content->host, u"www.youtube.com"_s);
    EXPECT_EQ(panel.content->message, u"Volte para o que importa agora."_s);
    EXPECT_EQ(panel.shownFrame, QRect(0, 0, 1200, 800));
    EXPECT_EQ(setting(DesktopBrowserShield::messageIndexKey).toInt(), 3);
    EXPECT_EQ(setting(DesktopBrowserShield::observedKey).toInt(), 1);
    EXPECT_EQ(setting(DesktopBrowserShield::verifiedKey).toInt(), 1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().first, u"blocked_attempt"_s);
    EXPECT_EQ(events.front().second,
        (QMap<QString, QString> { { u"surface"_s, u"mac_site"_s }, { u"service"_s, u"youtube"_s } }));

    // The same page staying in front is the same attempt; a moved window
    // moves the panel.
    tree.at(b.window).extents = QRect(50, 40, 1000, 700);
    shield().observe();
    EXPECT_EQ(panel.shows, 1);
    EXPECT_EQ(panel.frame(), QRect(50, 40, 1000, 700));
    EXPECT_EQ(events.size(), 1);

    // Another path of the same site is a new attempt with the next message.
    navigate(b, u"https://www.youtube.com/feed"_s, u"YouTube - Chromium"_s);
    shield().observe();
    EXPECT_EQ(panel.shows, 2);
    EXPECT_EQ(panel.content->message, u"Guarde essa curiosidade para depois."_s);
    EXPECT_EQ(setting(DesktopBrowserShield::observedKey).toInt(), 2);
    ASSERT_EQ(events.size(), 2);

    // An unknown host outside the catalogue reports "site"; an unreadable
    // frame leaves the panel to centre itself.
    navigate(b, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    tree.at(b.window).extents.reset();
    shield().observe();
    EXPECT_EQ(events.back().second.value(u"service"_s), u"site"_s);
    EXPECT_EQ(panel.shownFrame, std::nullopt);
}

// One pass may read the page's document, the next its address bar, which
// names the same page in its own way: one attempt, one panel.
TEST_F(BrowserShieldTest, OnePageIsOneAttemptWhicheverReadingNamesIt)
{
    writeHosts("# Kestravin START - DO NOT EDIT THIS SECTION\n"
               "127.0.0.1 blocked.test\n"
               "127.0.0.1 xn--bcher-kva.example\n"
               "# Kestravin END\n");
    struct Case {
        QString document, bar;
    };
    const QList<Case> cases = {
        { u"http://blocked.test/"_s, u"http://blocked.test"_s },
        { u"http://blocked.test/"_s, u"HTTP://Blocked.Test:80"_s },
        { u"https://blocked.test/a?q=1#top"_s, u"https://blocked.test:443/a?q=1"_s },
        { u"https://xn--bcher-kva.example/Not%C3%ADcias"_s, u"https://bücher.example/Notícias"_s },
    };
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.toStdString() + " " + c.bar.toStdString());
        m_shield.reset();
        panel.content.reset();
        panel.shows = 0;
        events.clear();
        store(DesktopBrowserShield::observedKey, 0);
        // The bar is being typed into: the document names the page.
        tree.at(b.field).states.focused = true;
        tree.at(b.field).text = c.bar;
        tree.at(b.web).url = c.document;
        tree.at(b.window).name = u"Página - Chromium"_s;
        tree.at(b.web).name = u"Página"_s;
        shield().observe();
        ASSERT_EQ(panel.shows, 1);
        // Then the bar, no longer focused, names it.
        tree.at(b.field).states.focused = false;
        for (int pass = 0; pass < 2; ++pass) {
            shield().observe();
        }
        EXPECT_EQ(panel.shows, 1);
        EXPECT_TRUE(panel.exists());
        EXPECT_EQ(events.size(), 1);
        EXPECT_EQ(setting(DesktopBrowserShield::observedKey).toInt(), 1);
    }
}

TEST_F(BrowserShieldTest, TheCoveredPageGoesOnTheSecondClearReading)
{
    const Browser b = makeBrowser(1, 0, u"https://www.youtube.com/"_s, u"YouTube - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());

    navigate(b, u"https://example.org/"_s, u"Example - Chromium"_s);
    shield().observe();
    EXPECT_TRUE(panel.exists()) << "one clear reading keeps the panel";
    EXPECT_GE(panel.raises, 1);
    shield().observe();
    EXPECT_FALSE(panel.exists());
    EXPECT_FALSE(shield().covering());

    // An unsure reading in between starts the count again.
    navigate(b, u"https://www.youtube.com/"_s, u"YouTube - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    navigate(b, u"https://example.org/"_s, u"Example - Chromium"_s);
    shield().observe();
    tree.at(b.web).url.clear();
    tree.at(b.field).text.clear();
    shield().observe();
    navigate(b, u"https://example.org/"_s, u"Example - Chromium"_s);
    shield().observe();
    EXPECT_TRUE(panel.exists());
}

TEST_F(BrowserShieldTest, WhileThePanelHoldsTheKeyboardTheCoveredWindowIsStillRead)
{
    const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    // This application in front (the panel took the keyboard); the tab is
    // closed behind it. The browser calls its twin window focused (the same
    // title, a blocked page of its own), which is not the one under the panel.
    windows.front = frontApp(3, u"com.kestravin.app"_s, windows.own);
    const AxElement twin
        = tree.add(u"/twin"_s, FakeTree::Node::with(AxRole::Window, u"other.test - Chromium"_s), b.app);
    tree.add(u"/twin/web"_s,
        FakeTree::Node::with(AxRole::WebArea, u"blocked.test"_s, {}, {}, u"https://blocked.test/x"_s), twin);
    tree.focused.insert(b.app, twin);
    navigate(b, u"https://other.test/"_s, u"other.test - Chromium"_s);
    shield().observe();
    EXPECT_TRUE(panel.exists());
    shield().observe();
    EXPECT_FALSE(panel.exists());
    // Not covering, this application in front is left alone.
    tree.reads = 0;
    shield().observe();
    EXPECT_EQ(tree.reads, 0);
}

// Firefox leaves a closed tab in its tree for a while, in one of two ways.
// Its document can stay, still showing: the window's title no longer begins
// with its name, and the page now in front is read from its own document. Or
// the tab itself goes on answering for its role while its states say
// DEFUNCT: with nothing else to tell (the bar focused, no document), its
// states say the covered page is gone. Either way the panel goes at the
// second reading, with no close asked for.
TEST_F(BrowserShieldTest, AClosedTabLeftInFirefoxsTreeIsNotRead)
{
    for (const bool documentLeft : { true, false }) {
        SCOPED_TRACE(documentLeft ? "its document left showing" : "its tab answering its role, DEFUNCT");
        m_shield.reset();
        panel.close();
        tree.nodes.clear();
        const Browser b = makeBrowser(2, 1, u"http://blocked.test:8080/"_s, u"blocked.test — Mozilla Firefox"_s);
        tree.at(b.web).name = u"blocked.test"_s;
        shield().observe();
        ASSERT_TRUE(panel.exists());
        if (documentLeft) {
            tree.at(b.field).text = u"http://other.test:8080/"_s;
            tree.at(b.window).name = u"other.test — Mozilla Firefox"_s;
            tree.add(u"/web2"_s,
                FakeTree::Node::with(AxRole::WebArea, u"other.test"_s, {}, {}, u"http://other.test:8080/"_s), b.window);
        } else {
            tree.at(b.tabList).children.removeAll(b.tabs[1]);
            tree.at(b.tabs[1]).statesError = AxError::Gone;
            tree.at(b.tabs[0]).states.selected = true;
            tree.at(b.field).states.focused = true;
            tree.nodes[b.window].children.removeAll(b.web);
            tree.at(b.window).name = u"Mozilla Firefox"_s;
            ASSERT_TRUE(tree.role(b.tabs[1]).ok());
        }
        shield().observe();
        EXPECT_TRUE(panel.exists()) << "gone at the first reading";
        shield().observe();
        EXPECT_FALSE(panel.exists());
    }
}

// A browser that shows only its windows' titles (Chromium started without
// its renderer's accessibility) still has a blocked page covered where the
// title names the host, and the shield says what it cannot read and what to
// do about it.
TEST_F(BrowserShieldTest, ABrowserReadOnlyByItsTitlesIsSaid)
{
    const AxElement app = tree.add(u"/app"_s, FakeTree::Node::with(AxRole::Application));
    const AxElement window
        = tree.add(u"/win"_s, FakeTree::Node::with(AxRole::Window, u"blocked.test - Chromium"_s), app);
    tree.apps.insert(browserPid, app);
    tree.focused.insert(app, window);
    shield().observe();
    EXPECT_TRUE(panel.exists());
    EXPECT_EQ(shield().detail(), u"A tela da Orla vê só os títulos das janelas do Chromium."_s);
    // Built on Chromium: named for the consent to read it.
    EXPECT_EQ(shield().titleOnlyBrowser(), u"chromium"_s);

    windows.front = frontApp(8, u"firefox-esr"_s, browserPid);
    windows.front->app.name = u"Firefox ESR"_s;
    shield().observe();
    EXPECT_EQ(shield().detail(),
        u"A tela da Orla vê só os títulos das janelas do Firefox ESR. Feche e abra o navegador de novo."_s);
    EXPECT_EQ(shield().titleOnlyBrowser(), QString());

    // Its pages readable again: nothing to say.
    tree.add(u"/field"_s, FakeTree::Node::with(AxRole::TextField, {}, u"Address and search bar"_s, u"example.org"_s),
        window);
    tree.at(window).name = u"Example - Chromium"_s;
    shield().observe();
    EXPECT_EQ(shield().detail(), QString());
}

// What the shield says of a browser holds while that browser runs: once it
// has closed, the line on the account page and the consent's offer go with
// it. A browser that cannot be read is named by its own name, not by its
// menu entry.
TEST_F(BrowserShieldTest, WhatIsSaidOfABrowserGoesOnceItHasClosed)
{
    const AxElement app = tree.add(u"/app"_s, FakeTree::Node::with(AxRole::Application));
    const AxElement window = tree.add(u"/win"_s, FakeTree::Node::with(AxRole::Window, u"Example - Chromium"_s), app);
    tree.apps.insert(browserPid, app);
    tree.focused.insert(app, window);
    shield().observe();
    ASSERT_EQ(shield().titleOnlyBrowser(), u"chromium"_s);
    ASSERT_FALSE(shield().detail().isEmpty());
    windows.front = editor();
    shield().observe();
    EXPECT_EQ(shield().titleOnlyBrowser(), u"chromium"_s) << "still running behind the editor";
    windows.running.remove(browserPid);
    shield().observe();
    EXPECT_EQ(shield().titleOnlyBrowser(), QString());
    EXPECT_EQ(shield().detail(), QString());

    windows.running.insert(browserPid);
    windows.front = chromium();
    windows.front->app.name = u"Chromium Navegador da Internet"_s;
    tree.apps.remove(browserPid);
    shield().observe();
    EXPECT_TRUE(shield().detail().startsWith(u"A tela da Orla não consegue ler Chromium."_s))
        << shield().detail().toStdString();
    windows.running.remove(browserPid);
    windows.front = editor();
    shield().observe();
    EXPECT_EQ(shield().detail(), QString());
}

// Read by its titles alone, a covered window has only its title to tell its
// page: while the blocked page loads Chromium names it by its host, and once
// its own title, which does not name the host, is in, the panel goes at the
// second such reading (the panel holding the keyboard meanwhile) and does not
// come back over that title.
TEST_F(BrowserShieldTest, ABrowserReadByItsTitlesIsUncoveredByATitleNotNamingTheHost)
{
    const AxElement app = tree.add(u"/app"_s, FakeTree::Node::with(AxRole::Application));
    const AxElement window
        = tree.add(u"/win"_s, FakeTree::Node::with(AxRole::Window, u"blocked.test/ - Chromium"_s), app);
    tree.apps.insert(browserPid, app);
    tree.focused.insert(app, window);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    windows.front = frontApp(3, u"com.kestravin.app"_s, windows.own);
    shield().observe();
    EXPECT_TRUE(panel.exists()) << "the title still names the host";

    tree.at(window).name = u"Noticias do dia - Chromium"_s;
    shield().observe();
    EXPECT_TRUE(panel.exists()) << "gone at the first reading";
    shield().observe();
    EXPECT_FALSE(panel.exists());
    windows.front = chromium();
    shield().observe();
    EXPECT_FALSE(panel.exists());
}

TEST_F(BrowserShieldTest, WhatTheReadingTrusts)
{
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example - Chromium"_s);

    // Text being typed in the address bar is not an address yet.
    tree.at(b.field).text = u"www.youtube.com"_s;
    tree.at(b.field).states.focused = true;
    shield().observe();
    EXPECT_FALSE(panel.exists());

    // The page's content is never searched: a field inside the document that
    // looks like an address bar is not read.
    tree.at(b.field).states.focused = false;
    tree.at(b.field).text = u"example.org"_s;
    const AxElement inPage = tree.add(
        u"/web/field"_s, FakeTree::Node::with(AxRole::TextField, {}, u"address"_s, u"www.youtube.com"_s), b.web);
    tree.childReads.clear();
    shield().observe();
    EXPECT_FALSE(panel.exists());
    EXPECT_FALSE(tree.childReads.contains(b.web));
    Q_UNUSED(inPage)

    // A background tab's document stays in the tree; only the showing one
    // names the page.
    const AxElement background = tree.add(u"/web/background"_s,
        FakeTree::Node::with(AxRole::WebArea, {}, {}, {}, u"https://www.youtube.com/"_s), b.window);
    tree.at(background).states.showing = false;
    tree.nodes[b.window].children.move(tree.nodes[b.window].children.indexOf(background), 0);
    tree.at(b.field).text.clear();
    shield().observe();
    EXPECT_FALSE(panel.exists());

    // The title's head names the host of an error page (before " - " or " — ").
    tree.at(b.field).text.clear();
    tree.at(b.web).url.clear();
    tree.at(b.window).name = u"blocked.test — Mozilla Firefox"_s;
    shield().observe();
    ASSERT_TRUE(panel.exists());
    EXPECT_EQ(panel.content->host, u"blocked.test"_s);
}

TEST_F(BrowserShieldTest, HostsFileBytesAndFailures)
{
    makeBrowser(1, 0, u"https://blocked.test/"_s, u"blocked.test"_s);
    // One Latin-1 byte in a comment does not switch the shield off.
    writeHosts("# caf\xe9 da esquina\n" + blockingHosts);
    shield().observe();
    EXPECT_TRUE(panel.exists());

    // An unreadable hosts file ends the pass and changes nothing.
    ASSERT_TRUE(QFile::remove(hostsPath()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"hosts"_s));
    shield().observe();
    shield().observe();
    EXPECT_TRUE(panel.exists());
}

TEST_F(BrowserShieldTest, ALiftedBlockReloadsOnlyTheSamePageOnceTheWindowIsActive)
{
    struct Case {
        const char* what;
        std::function<void(BrowserShieldTest&, const Browser&)> change;
        bool reload;
    };
    const QList<Case> cases = {
        { "same window, title and tab", [](BrowserShieldTest&, const Browser&) {}, true },
        { "the panel held the keyboard", [](BrowserShieldTest& t, const Browser&) { t.windows.active = otherWindow; },
            true },
        { "title names another host",
            [](BrowserShieldTest& t, const Browser& b) { t.tree.at(b.window).name = u"Other - Chromium"_s; }, false },
        { "another tab is selected",
            [](BrowserShieldTest& t, const Browser& b) {
                t.tree.at(b.tabs[0]).states.selected = false;
                t.tree.at(b.tabs[1]).states.selected = true;
            },
            false },
        { "another application in front", [](BrowserShieldTest& t, const Browser&) { t.windows.front = editor(); },
            false },
        { "the window manager refuses the activation",
            [](BrowserShieldTest& t, const Browser&) {
                t.windows.active = otherWindow;
                t.windows.activationWorks = false;
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.nodes.clear();
        keys.sent.clear();
        windows.activationWorks = true;
        windows.active = browserWindow;
        windows.front = chromium();
        m_shield.reset();
        writeHosts(blockingHosts);
        const Browser b = makeBrowser(2, 0, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
        shield().observe();
        ASSERT_TRUE(panel.exists());

        writeHosts(freeHosts);
        c.change(*this, b);
        shield().observe();
        EXPECT_FALSE(panel.exists()) << "the panel goes in every case";
        time.advance(1s);
        EXPECT_EQ(keys.sent, c.reload ? std::vector<ShieldKey> { ShieldKey::Reload } : std::vector<ShieldKey> {});
    }
}

TEST_F(BrowserShieldTest, TheTabStripReading)
{
    // A single-tab window (no strip) is anchored without a tab; switching to
    // the second of two new tabs counts as leaving it.
    Browser b = makeBrowser(0, std::nullopt, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    for (int i = 0; i < 2; ++i) {
        FakeTree::Node tab = FakeTree::Node::with(AxRole::Tab);
        tab.states.selected = i == 1;
        b.tabs.append(tree.add(u"/tab/"_s + QString::number(i), tab, b.tabList));
    }
    tree.at(b.field).text = u"example.org/search"_s;
    tree.at(b.web).url.clear();
    tree.at(b.window).name = u"Search - Chromium"_s;
    shield().observe();
    shield().observe();
    EXPECT_FALSE(panel.exists());

    // A strip too wide to read for sure makes closing refuse with a beep,
    // once it read so again a moment later.
    tree.nodes.clear();
    b = makeBrowser(0, std::nullopt, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    for (int i = 0; i < 61; ++i) {
        tree.add(u"/wide/"_s + QString::number(i), FakeTree::Node::with(AxRole::Other), b.tabList);
    }
    shield().observe();
    ASSERT_TRUE(panel.exists());
    shield().closeTab();
    EXPECT_EQ(beeps, 0);
    time.advance(1s);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(keys.sent.empty());
}

TEST_F(BrowserShieldTest, CloseTabSendsOneKeyOnlyToTheBlockedTab)
{
    const Browser b = makeBrowser(3, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    windows.active = otherWindow; // the panel holds the keyboard

    panel.content->onCloseTab();
    panel.content->onCloseTab();
    EXPECT_EQ(beeps, 1) << "a second press while closing beeps";
    EXPECT_EQ(windows.activations, std::vector<WindowRef> { browserWindow });
    time.advance(1s);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });

    // A tab switch during the delay fails both tries, which beeps.
    auto select = [&](int index) {
        for (int i = 0; i < b.tabs.size(); ++i) {
            tree.at(b.tabs[i]).states.selected = i == index;
        }
    };
    keys.sent.clear();
    shield().closeTab();
    select(0);
    time.advance(1s);
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(beeps, 2);

    // Back on the blocked tab before the retry: the retry closes it.
    select(1);
    shield().closeTab();
    select(2);
    time.advance(200ms);
    EXPECT_TRUE(keys.sent.empty());
    select(1);
    time.advance(1s);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    EXPECT_EQ(beeps, 2);
}

// A close guards against a second press on its own panel only: the panel of
// the next blocked page, up within a second, closes its tab too.
TEST_F(BrowserShieldTest, TheNextPanelClosesItsTabAtOnce)
{
    const Browser b = makeBrowser(3, 1, u"https://blocked.test/one"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    panel.content->onCloseTab();
    time.advance(300ms);
    ASSERT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });

    // The tab went; the one now in front shows another blocked page.
    tree.at(b.tabs[1]).states.selected = false;
    tree.at(b.tabs[2]).states.selected = true;
    navigate(b, u"https://blocked.test/two"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    panel.content->onCloseTab();
    time.advance(300ms);
    EXPECT_EQ(keys.sent, (std::vector<ShieldKey> { ShieldKey::CloseTab, ShieldKey::CloseTab }));
    EXPECT_EQ(beeps, 0);
}

// A tab brought to the front under the panel and closed at once: a pass that
// reads its page while the close is under way leaves the panel as it is, as a
// new panel would take the focus the close waits for.
TEST_F(BrowserShieldTest, APassDuringACloseLeavesThePanelToIt)
{
    const Browser b = makeBrowser(3, 1, u"https://blocked.test/one"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_EQ(panel.shows, 1);

    tree.at(b.tabs[1]).states.selected = false;
    tree.at(b.tabs[2]).states.selected = true;
    navigate(b, u"https://blocked.test/two"_s, u"blocked.test - Chromium"_s);
    panel.content->onCloseTab();
    shield().observe();
    EXPECT_EQ(panel.shows, 1) << "a new panel came up during the close";
    time.advance(300ms);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    EXPECT_EQ(beeps, 0);

    // Its key went, but its tab is still there: what is read is the closed
    // page, only raised over.
    shield().observe();
    EXPECT_EQ(panel.shows, 1);

    // Once its tab is gone, the tab now in front is a page of its own, also
    // where it shows the very address closed: its panel takes the keyboard
    // back from the browser that got the key, and closes that tab in turn.
    tree.at(b.tabs[2]).states.selected = false;
    tree.at(b.tabs[1]).states.selected = true;
    shield().observe();
    EXPECT_EQ(panel.shows, 2);
    panel.content->onCloseTab();
    time.advance(300ms);
    EXPECT_EQ(keys.sent, (std::vector<ShieldKey> { ShieldKey::CloseTab, ShieldKey::CloseTab }));
    EXPECT_EQ(beeps, 0);
}

// Chromium keeps a closed tab in its strip for a moment, still marked
// selected, while it slides out, and marks the tab it brings to the front
// selected at once, on either side: that second selected tab ends the close,
// and the blocked page now in front gets its panel well within the second's
// bound. Each press sends one key.
TEST_F(BrowserShieldTest, AClosedTabStillMarkedSelectedBesideTheNextOneIsGone)
{
    const Browser b = makeBrowser(4, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_EQ(panel.shows, 1);
    panel.content->onCloseTab();
    time.advance(300ms);
    ASSERT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });

    // Only the closing tab selected: the close is under way.
    shield().observe();
    EXPECT_EQ(panel.shows, 1);
    // The tab to its right selected too: it is gone.
    tree.at(b.tabs[2]).states.selected = true;
    shield().observe();
    EXPECT_EQ(panel.shows, 2) << "the next page waited for the close's bound";
    tree.at(b.tabs[1]).gone = true;
    tree.nodes[b.tabList].children.removeAll(b.tabs[1]);

    panel.content->onCloseTab();
    time.advance(300ms);
    ASSERT_EQ(keys.sent, (std::vector<ShieldKey> { ShieldKey::CloseTab, ShieldKey::CloseTab }));
    shield().observe();
    EXPECT_EQ(panel.shows, 2);
    // The tab to its left selected too.
    tree.at(b.tabs[0]).states.selected = true;
    shield().observe();
    EXPECT_EQ(panel.shows, 3);
    EXPECT_EQ(keys.sent.size(), 2u);
    EXPECT_EQ(beeps, 0);
}

// A close whose tab is never seen to go ends a second after its key: the
// blocked page then in front gets its panel back, with the keyboard.
TEST_F(BrowserShieldTest, ACloseEndsASecondAfterItsKey)
{
    makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    panel.content->onCloseTab();
    time.advance(300ms);
    ASSERT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    shield().observe();
    EXPECT_EQ(panel.shows, 1);
    time.advance(1s);
    shield().observe();
    EXPECT_EQ(panel.shows, 2);
}

TEST_F(BrowserShieldTest, CloseTabInASingleTabWindowAndNeverIntoAnotherWindow)
{
    makeBrowser(0, std::nullopt, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    windows.active = otherWindow;
    windows.activationWorks = false;
    shield().closeTab();
    time.advance(1s);
    EXPECT_TRUE(keys.sent.empty()) << "the browser window never became active";
    EXPECT_EQ(beeps, 1);

    windows.activationWorks = true;
    shield().closeTab();
    time.advance(1s);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
}

// The last check before a key reads the page again; the focus can move
// meanwhile (the panel taking the keyboard back). The key then waits for the
// browser window to be active again, and never goes elsewhere.
TEST_F(BrowserShieldTest, AKeyWaitsWhenTheFocusMovesDuringTheLastCheck)
{
    const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    std::vector<std::optional<WindowRef>> activeAtKey;
    keys.onSend = [this, &activeAtKey](ShieldKey) { activeAtKey.push_back(windows.active); };
    int moves = 1;
    auto stealFocusOnce = [this, &moves] {
        if (moves > 0 && windows.active == browserWindow) {
            --moves;
            windows.active = otherWindow;
        }
    };

    // Closing the tab: the first check loses the focus; the retry sends.
    windows.active = otherWindow;
    shield().closeTab();
    time.advance(300ms);
    tree.onRead = stealFocusOnce;
    time.advance(1s);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    EXPECT_EQ(activeAtKey, std::vector<std::optional<WindowRef>> { browserWindow });
    EXPECT_EQ(beeps, 0);

    // The reload after a lifted block: the same.
    keys.sent.clear();
    activeAtKey.clear();
    tree.onRead = nullptr;
    time.advance(2s);
    shield().observe();
    shield().observe();
    ASSERT_TRUE(panel.exists());
    moves = 1;
    windows.active = otherWindow;
    tree.onRead = stealFocusOnce;
    writeHosts(freeHosts);
    shield().observe();
    time.advance(1s);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::Reload });
    EXPECT_EQ(activeAtKey, std::vector<std::optional<WindowRef>> { browserWindow });
    Q_UNUSED(b)
}

// "Fechar aba" presses the blocked tab's own close button through the tree:
// no key, no window brought forward, whichever window has the keyboard, and
// no other tab touched. The reload of a freed page presses the tool bar's
// button. A desktop that places no window (Wayland) gets a panel over the
// whole screen, never placed by the tree's extents.
TEST_F(BrowserShieldTest, TheTabsOwnCloseButtonAndTheReloadButtonArePressed)
{
    struct Case {
        const char* what;
        QString closeName, action;
        int depth;
        bool placing;
    };
    const QList<Case> cases = {
        { "Chromium on X11", u"Close"_s, u"press"_s, 1, true },
        { "Firefox on X11", u"Close tab"_s, u"click"_s, 2, true },
        { "Chromium on Wayland", u"Close"_s, u"press"_s, 1, false },
        { "Firefox in Portuguese on Wayland", u"Fechar aba"_s, u"click"_s, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.nodes.clear();
        tree.acted.clear();
        keys.sent.clear();
        windows.activations.clear();
        windows.placing = c.placing;
        windows.active = browserWindow;
        writeHosts(blockingHosts);
        m_shield.reset();
        const Browser b = makeBrowser(3, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
        const Buttons buttons = addButtons(b, c.closeName, c.action, c.depth);
        tree.onAct = [&](const AxElement& pressed) {
            if (pressed == buttons.close.at(1)) {
                tree.at(b.tabs[1]).gone = true;
                tree.at(b.tabList).children.removeAll(b.tabs[1]);
                tree.at(b.tabs[2]).states.selected = true;
                navigate(b, u"https://example.org/"_s, u"Example - Chromium"_s);
            }
        };
        shield().observe();
        ASSERT_TRUE(panel.exists());
        EXPECT_EQ(panel.content->wholeScreen, !c.placing);
        EXPECT_EQ(panel.shownFrame, c.placing ? std::optional(QRect(0, 0, 1200, 800)) : std::nullopt);
        windows.active = otherWindow; // the panel holds the keyboard

        panel.content->onCloseTab();
        EXPECT_EQ(tree.acted, QList<AxElement> { buttons.close.at(1) });
        for (int pass = 0; pass < 3; ++pass) {
            shield().observe();
        }
        EXPECT_FALSE(panel.exists()) << "the page now in front is allowed";
        time.advance(2s);
        EXPECT_TRUE(keys.sent.empty());
        EXPECT_TRUE(windows.activations.empty());
        EXPECT_EQ(tree.acted, QList<AxElement> { buttons.close.at(1) }) << "one press, one tab";
        EXPECT_EQ(beeps, 0);

        // The tab in front now shows a blocked page; once freed, it is
        // reloaded by the tool bar's button.
        tree.acted.clear();
        navigate(b, u"https://blocked.test/next"_s, u"blocked.test - Chromium"_s);
        shield().observe();
        shield().observe();
        ASSERT_TRUE(panel.exists());
        writeHosts(freeHosts);
        shield().observe();
        time.advance(1s);
        EXPECT_FALSE(panel.exists());
        EXPECT_EQ(tree.acted, QList<AxElement> { buttons.reload });
        EXPECT_TRUE(keys.sent.empty());
        tree.onAct = nullptr;
    }
}

// Firefox under a panel over the whole output (Wayland) draws nothing: once
// the closed tab is out of the strip, the tab now in front shows no document
// in the tree, and its title is the one the window had while the blocked page
// loaded. Its tab seen to go, the covered window reads unsure, which is not
// the blocked page: the panel goes at the second such reading.
TEST_F(BrowserShieldTest, OnceItsTabIsGoneAnUnsureReadingLetsThePanelGo)
{
    const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"Other - Mozilla Firefox"_s);
    const Buttons buttons = addButtons(b, u"Close tab"_s, u"click"_s);
    tree.onAct = [&](const AxElement& pressed) {
        if (pressed == buttons.close.at(1)) {
            tree.at(b.tabList).children.removeAll(b.tabs[1]);
            tree.at(b.tabs[1]).states.selected = false;
            tree.at(b.tabs[0]).states.selected = true;
            tree.at(b.field).text = u"example.org/"_s;
            tree.at(b.web).url.clear();
        }
    };
    shield().observe();
    ASSERT_TRUE(panel.exists());
    windows.front = frontApp(3, u"com.kestravin.app"_s, windows.own);
    panel.content->onCloseTab();
    ASSERT_EQ(tree.acted, QList<AxElement> { buttons.close.at(1) });
    for (int pass = 0; pass < 3; ++pass) {
        shield().observe();
    }
    EXPECT_FALSE(panel.exists());
    EXPECT_EQ(beeps, 0);
    tree.onAct = nullptr;
}

// The covered window reads unsure, reading after reading: it shows nothing
// that tells (the address bar emptied, no page document, a title naming no
// host), or, after a "Fechar aba" whose tab the passes never saw go, the
// browser under the panel goes on publishing the tab as it was with its bar
// focused and no document (Firefox under a panel over the whole output), or
// the close's second runs out while the pass that sees its tab gone still
// reads (a busy machine). The panel goes within about a second instead of
// staying over a page nobody can read as blocked; read as blocked again, the
// page is covered again as the same attempt, with the same message. A close
// not seen to go takes the panel away at its second, also where the browser
// went on naming the closed page for most of it (its readings unsure for less
// than a second then).
TEST_F(BrowserShieldTest, APanelOverAPageThatStaysUnreadGoesWithinASecond)
{
    enum class Cause { NothingTells, CloseUnseen, CloseSeenLate };
    struct Case {
        const char* name;
        Cause cause;
        bool placing;
        // How long after the press the browser goes on naming the closed
        // page before it tells nothing.
        std::chrono::milliseconds named { 0 };
    };
    const Case cases[] = {
        { "nothing tells, X11", Cause::NothingTells, true },
        { "nothing tells, Wayland", Cause::NothingTells, false },
        { "close unseen, X11", Cause::CloseUnseen, true },
        { "close unseen, Wayland", Cause::CloseUnseen, false },
        { "close unseen, the page named for 0.8 s, X11", Cause::CloseUnseen, true, 800ms },
        { "close unseen, the page named for 0.8 s, Wayland", Cause::CloseUnseen, false, 800ms },
        { "close seen by a pass that outlasts its second, Wayland", Cause::CloseSeenLate, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shield.reset();
        panel.close();
        tree.nodes.clear();
        tree.acted.clear();
        tree.readCost = 0ms;
        store(DesktopBrowserShield::observedKey, 0);
        windows.placing = c.placing;
        windows.front = chromium();
        const Browser b = makeBrowser(2, 1, u"http://blocked.test:8080/"_s, u"blocked.test — Mozilla Firefox"_s);
        const Buttons buttons = addButtons(b, u"Close tab"_s, u"click"_s);
        shield().start();
        ASSERT_TRUE(panel.exists());
        const QString message = panel.content->message;
        windows.front = frontApp(3, u"com.kestravin.app"_s, windows.own);
        auto nothingTells = [&] {
            tree.at(b.field).states.focused = true;
            tree.at(b.web).url.clear();
            tree.at(b.window).name = u"Mozilla Firefox"_s;
        };
        const QDateTime pressed = time.now();
        if (c.cause == Cause::NothingTells) {
            nothingTells();
        } else {
            tree.onAct = [&](const AxElement&) {
                if (c.named > 0ms) {
                    time.runLater(c.named, nullptr, nothingTells);
                } else {
                    nothingTells();
                }
            };
            panel.content->onCloseTab();
            ASSERT_EQ(tree.acted, QList<AxElement> { buttons.close.at(1) });
            tree.onAct = nullptr;
        }
        if (c.cause == Cause::CloseSeenLate) {
            // The tab goes; the pass that reads it gone takes longer than the
            // second the close waits for.
            time.advance(500ms);
            tree.at(b.tabList).children.removeAll(b.tabs[1]);
            tree.at(b.tabs[1]).gone = true;
            tree.at(b.tabs[0]).states.selected = true;
            tree.readCost = 100ms;
            time.advance(500ms);
            tree.readCost = 0ms;
            EXPECT_FALSE(panel.exists()) << "the panel outlived its closed tab";
            continue;
        }
        time.advance(500ms);
        EXPECT_TRUE(panel.exists()) << "a moment unread is not yet a page unread";
        while (panel.exists() && pressed.msecsTo(time.now()) < 3000) {
            time.advance(10ms);
        }
        const qint64 goneAt = pressed.msecsTo(time.now());
        EXPECT_FALSE(panel.exists()) << "the panel stayed over a page it cannot read";
        // A close not seen to go reads the window again at its second;
        // otherwise a second of unsure readings, twice a second.
        const qint64 bound = c.cause == Cause::CloseUnseen ? 1000 + 10 : 1500;
        EXPECT_LE(goneAt, bound) << "the panel went " << goneAt << " ms after "
                                 << (c.cause == Cause::CloseUnseen ? "the press" : "the page stopped telling");
        // The page is read as blocked again: covered again, the same attempt.
        tree.at(b.field).states.focused = false;
        tree.at(b.web).url = u"http://blocked.test:8080/"_s;
        tree.at(b.window).name = u"blocked.test — Mozilla Firefox"_s;
        // The panel gone, the desktop brings the browser to the front.
        windows.front = chromium();
        Q_EMIT windows.applicationActivated(chromium());
        time.advance(500ms);
        ASSERT_TRUE(panel.exists()) << "the blocked page was not covered again";
        EXPECT_EQ(panel.content->message, message);
        EXPECT_EQ(setting(DesktopBrowserShield::observedKey).toInt(), 1);
        EXPECT_EQ(beeps, 0);
        shield().stop();
    }
}

// On Wayland the browser under the panel draws nothing, and its tree may go
// on naming the closed page: the panel goes with the tab, where on X11 it
// waits for the page now in front (here still read as the blocked one).
TEST_F(BrowserShieldTest, OnWaylandThePanelGoesWithItsClosedTab)
{
    for (const bool placing : { true, false }) {
        SCOPED_TRACE(placing);
        tree.nodes.clear();
        tree.acted.clear();
        m_shield.reset();
        windows.placing = placing;
        windows.front = chromium();
        const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
        const Buttons buttons = addButtons(b, u"Close"_s, u"press"_s);
        tree.onAct = [&](const AxElement&) {
            tree.at(b.tabList).children.removeAll(b.tabs[1]);
            tree.at(b.tabs[1]).gone = true;
            tree.at(b.tabs[0]).states.selected = true;
        };
        shield().observe();
        ASSERT_TRUE(panel.exists());
        windows.front = frontApp(3, u"com.kestravin.app"_s, windows.own);
        panel.content->onCloseTab();
        ASSERT_EQ(tree.acted, QList<AxElement> { buttons.close.at(1) });
        shield().observe();
        EXPECT_EQ(panel.exists(), placing);
        tree.onAct = nullptr;
        time.advance(2s);
    }
}

// Between the strip's read and the press, another tab comes to the front:
// its button is not pressed. The close tries once more a moment later, and
// presses the blocked tab's button if it is in front again, else beeps.
TEST_F(BrowserShieldTest, TheCloseButtonIsPressedOnlyWhileItsTabIsInFront)
{
    const Browser b = makeBrowser(3, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    const Buttons buttons = addButtons(b, u"Close"_s, u"press"_s);
    auto select = [&](int index) {
        for (int i = 0; i < b.tabs.size(); ++i) {
            tree.at(b.tabs[i]).states.selected = i == index;
        }
    };
    for (const bool backInFront : { true, false }) {
        SCOPED_TRACE(backInFront);
        select(1);
        shield().observe();
        ASSERT_TRUE(panel.exists());
        tree.acted.clear();
        time.advance(2s);
        // The second read of the strip (the one before the press) sees the
        // third tab selected.
        const qsizetype before = tree.childReads.count(b.tabList);
        tree.onRead = [&] {
            if (tree.childReads.count(b.tabList) == before + 2) {
                select(2);
            }
        };
        const int beepsBefore = beeps;
        panel.content->onCloseTab();
        tree.onRead = nullptr;
        EXPECT_TRUE(tree.acted.isEmpty());
        if (backInFront) {
            select(1);
        }
        time.advance(300ms);
        EXPECT_EQ(tree.acted, backInFront ? QList<AxElement> { buttons.close.at(1) } : QList<AxElement> {});
        EXPECT_EQ(beeps, beepsBefore + (backInFront ? 0 : 1));
        EXPECT_TRUE(keys.sent.empty());
        time.advance(2s);
    }
}

// A tab without a close button is closed by the key instead, into the
// covered X window only. A key reaches no Wayland window: there the close
// is refused with a beep and said in the log, and nothing is typed.
TEST_F(BrowserShieldTest, WithoutACloseButtonTheKeyIsTheFallbackOnX11Only)
{
    Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    addButtons(b, u"Mute tab"_s, u"press"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    windows.active = otherWindow;
    panel.content->onCloseTab();
    time.advance(1s);
    EXPECT_TRUE(tree.acted.isEmpty());
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    EXPECT_EQ(windows.activations.front(), browserWindow);

    const WindowRef toplevel = WindowRef::toplevel(7);
    windows.placing = false;
    windows.windowPids = { { toplevel, browserPid } };
    windows.windowOfPid = { { browserPid, toplevel } };
    windows.active = toplevel;
    keys.sent.clear();
    tree.nodes.clear();
    m_shield.reset();
    b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());
    panel.content->onCloseTab();
    time.advance(1s);
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(beeps, 1);
    QFile log(logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("sem botão de fechar aba")) << "the log does not say why";

    // A browser that publishes no tree there is said on the account page.
    tree.apps.clear();
    shield().observe();
    EXPECT_TRUE(shield().detail().contains(u"Wayland"_s)) << shield().detail().toStdString();
    EXPECT_TRUE(shield().detail().contains(u"--force-renderer-accessibility"_s));
}

TEST_F(BrowserShieldTest, GoingBack)
{
    struct Case {
        int tabs;
        std::optional<int> selected;
        std::optional<int> pressed;
    };
    const QList<Case> cases = {
        { 3, 0, 1 },
        { 3, 2, 1 },
        { 3, std::nullopt, 1 },
        { 3, 1, 0 },
        { 1, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabs * 10 + c.selected.value_or(9));
        tree.nodes.clear();
        tree.pressed.clear();
        m_shield.reset();
        const Browser b = makeBrowser(c.tabs, c.selected, u"https://blocked.test/"_s, u"blocked.test"_s);
        shield().observe();
        ASSERT_TRUE(panel.exists());
        panel.content->onDismiss();
        if (c.pressed) {
            EXPECT_EQ(tree.pressed, QList<AxElement> { b.tabs.at(*c.pressed) });
            EXPECT_FALSE(panel.exists());
        } else {
            EXPECT_TRUE(tree.pressed.isEmpty());
        }
    }
    // A single tab with no application used before: the browser is hidden.
    EXPECT_EQ(windows.hides, std::vector<quint64> { 7 });
    EXPECT_FALSE(panel.exists());

    // With an application used before: it comes forward and the panel stays,
    // glued just above the browser window.
    shield().start();
    Q_EMIT windows.applicationActivated(editor());
    shield().observe();
    ASSERT_TRUE(panel.exists());
    panel.content->onDismiss();
    EXPECT_EQ(windows.appActivations, std::vector<quint64> { 9 });
    EXPECT_TRUE(panel.exists());
    EXPECT_EQ(panel.glued.back(), browserWindow);
}

TEST_F(BrowserShieldTest, ThePanelFollowsTheDesktop)
{
    const Browser b = makeBrowser(1, 0, u"https://blocked.test/"_s, u"blocked.test"_s);
    shield().observe();
    ASSERT_TRUE(panel.exists());

    // Another application in front: the panel sits just above the browser.
    windows.front = editor();
    shield().observe();
    EXPECT_EQ(panel.glued, std::vector<WindowRef> { browserWindow });
    EXPECT_TRUE(panel.exists());

    // Asking Orla lowers the panel too and hands over the page.
    panel.content->onRequest();
    EXPECT_EQ(asked, (QList<QPair<QString, QString>> { { u"blocked.test"_s, u"https://blocked.test/"_s } }));

    // A refused break beeps, and the panel's line says why.
    folgaWorks = false;
    panel.content->onFolga();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(panel.folgaFailures, QStringList { folgaRefusal });

    // The browser gone: the next glue removes the panel.
    windows.running.remove(browserPid);
    shield().observe();
    EXPECT_FALSE(panel.exists());
    Q_UNUSED(b)
}

TEST_F(BrowserShieldTest, TheLogAndWhatIsNotSeen)
{
    // The shield switched off makes no accessibility call and writes nothing.
    store(DesktopBrowserShield::enabledKey, false);
    makeBrowser(1, 0, u"https://blocked.test/"_s, u"blocked.test"_s);
    shield().observe();
    EXPECT_EQ(tree.reads, 0);
    EXPECT_FALSE(QFile::exists(logPath()));
    m_shield.reset();
    store(DesktopBrowserShield::enabledKey, true);

    // A browser whose tree cannot be read is said in the log and the detail.
    tree.apps.clear();
    shield().observe();
    shield().observe();
    EXPECT_FALSE(shield().detail().isEmpty());
    QFile log(logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2) << "a repeated note is written once";
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ chromium: "_s)
                    .match(QString::fromUtf8(lines.front()))
                    .hasMatch())
        << lines.front().toStdString();
    log.close();

    // 50000 bytes are appended to; 50001 are cut first. Each pass below
    // writes one note that differs from the one before.
    auto logOf = [this](qint64 size) {
        QFile file(logPath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, 'x'));
    };
    logOf(50000);
    windows.available = false;
    shield().observe();
    EXPECT_GT(QFileInfo(logPath()).size(), 50000);
    EXPECT_FALSE(shield().hasPermission()) << "no X11 session, no permission";
    logOf(50001);
    windows.available = true;
    shield().observe();
    EXPECT_LT(QFileInfo(logPath()).size(), 200);
}

// The application reads the tree on a thread of its own: a browser that
// answers slowly holds that thread, never the GUI thread, and what the reads
// find still covers the page. A pass stopped or destroyed while its reads run
// leaves nothing behind.
TEST_F(BrowserShieldTest, SlowTreesAreReadOffTheGuiThread)
{
    makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test"_s);
    tree.realDelay = 20ms;
    threadReads.emplace();
    ThreadShieldReads& reads = *threadReads;
    shield(reads);
    reads.drain();
    QCoreApplication::processEvents();
    ASSERT_TRUE(shield().hasPermission());

    auto waitForPanel = [this] {
        QElapsedTimer waited;
        waited.start();
        while (!panel.exists() && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };
    tree.reads = 0;
    QElapsedTimer observing;
    observing.start();
    shield().observe();
    const qint64 observed = observing.elapsed();
    EXPECT_FALSE(panel.exists()) << "the pass waited for its reads";
    waitForPanel();
    ASSERT_TRUE(panel.exists());
    EXPECT_EQ(panel.content->host, u"blocked.test"_s);
    const qint64 readTime = tree.reads * 20;
    std::fprintf(stderr,
        "%d reads (%lld ms) took %lld ms away; observe() held the GUI thread %lld ms, applying %lld ms\n",
        tree.reads.load(), static_cast<long long>(readTime), static_cast<long long>(shield().lastPassMs()),
        static_cast<long long>(observed), static_cast<long long>(shield().lastHoldMs()));
    EXPECT_GE(shield().lastPassMs(), readTime * 9 / 10);
    EXPECT_LT(observed, readTime / 4);
    EXPECT_LT(shield().lastHoldMs(), readTime / 4);

    // Stopped while reading: the late result covers nothing.
    shield().stop();
    shield().start();
    shield().observe();
    shield().stop();
    reads.drain();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.exists());

    // Destroyed while reading: the reads finish first, their result is dropped.
    shield().observe();
    m_shield.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.exists());
}

// What a pass finds is a state that usually lasts: its debug line is written
// when it changes, not at every pass.
QStringList g_passLines;

TEST_F(BrowserShieldTest, APassStateIsWrittenOnceWhileItLasts)
{
    QLoggingCategory::setFilterRules(u"com.kestravin.app.BrowserShield.debug=true"_s);
    g_passLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context,
                                                                 const QString& message) {
        if (QByteArrayView(context.category) == "com.kestravin.app.BrowserShield" && message.startsWith(u"pass: "_s)) {
            g_passLines.append(message);
        }
    });
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    auto passes = [this](int count) {
        for (int i = 0; i < count; ++i) {
            shield().observe();
        }
    };
    windows.front = frontApp(3, u"com.kestravin.app"_s, windows.own);
    passes(5);
    windows.front = chromium();
    passes(5);
    windows.front = frontApp(3, u"com.kestravin.app"_s, windows.own);
    passes(5);
    navigate(b, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    windows.front = chromium();
    passes(5);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(g_passLines,
        (QStringList { u"pass: no other application in front"_s, u"pass: reading unsure, another window"_s,
            u"pass: no other application in front"_s, u"pass: blocked page of blocked.test"_s }));
}

// The address bar names the page first (a page asked for before its document
// exists), then the title's head (an error page), then the document; but a bar
// without a scheme (Chromium's) also leaves out "www." and "m.": where such a
// longer host is not blocked, only the document or the title tells that the
// page is the blocked host, and a www. page (loaded or still loading) is not
// covered.
TEST_F(BrowserShieldTest, TheDocumentTellsTheHostABarLeftWwwOutOf)
{
    writeHosts("# Kestravin START - DO NOT EDIT THIS SECTION\n"
               "127.0.0.1 www.youtube.com\n"
               "127.0.0.1 blocked.test\n"
               "127.0.0.1 every.test\n"
               "127.0.0.1 www.every.test\n"
               "127.0.0.1 m.every.test\n"
               "# Kestravin END\n");
    struct Case {
        QString bar, document, title;
        std::optional<QString> covered;
    };
    const QList<Case> cases = {
        { u"blocked.test"_s, u"http://www.blocked.test/"_s, u"www.blocked.test - Chromium"_s, std::nullopt },
        { u"youtube.com/watch"_s, u"https://www.youtube.com/watch"_s, u"YouTube"_s, u"www.youtube.com"_s },
        { u"www.youtube.com/watch"_s, u"https://example.org/"_s, u"Example"_s, u"www.youtube.com"_s },
        // The bar of a page still loading over the page before: a www. page
        // may be behind it, unless every longer form is blocked as well.
        { u"blocked.test"_s, u"https://example.org/"_s, u"Example"_s, std::nullopt },
        { u"blocked.test"_s, QString(), u"www.blocked.test/"_s, std::nullopt },
        { u"every.test"_s, u"https://example.org/"_s, u"Example"_s, u"every.test"_s },
        { u"blocked.test"_s, u"http://blocked.test/"_s, u"blocked.test - Chromium"_s, u"blocked.test"_s },
        { u"http://blocked.test:8080"_s, u"https://example.org/"_s, u"Example"_s, u"blocked.test"_s },
        { u"example.org"_s, u"https://blocked.test/a"_s, u"Example"_s, u"blocked.test"_s },
        { u"www.youtube.com/Notícias"_s, QString(), u"Notícias"_s, u"www.youtube.com"_s },
        { u"example.org"_s, u"chrome-error://chromewebdata/"_s, u"blocked.test"_s, u"blocked.test"_s },
        // Chromium's title of a page without one (still loading, say) leaves
        // "www." out as well: the document decides, and an error page names
        // the host it could not reach in full.
        { u"blocked.test"_s, QString(), u"blocked.test - Chromium"_s, std::nullopt },
        { u"blocked.test"_s, u"http://www.blocked.test/"_s, u"blocked.test - Chromium"_s, std::nullopt },
        { u"blocked.test"_s, u"chrome-error://chromewebdata/"_s, u"blocked.test - Chromium"_s, u"blocked.test"_s },
    };
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar.toStdString() + " " + c.document.toStdString());
        m_shield.reset();
        panel.content.reset();
        tree.at(b.field).text = c.bar;
        tree.at(b.web).url = c.document;
        tree.at(b.web).name = c.title.section(u" - "_s, 0, 0);
        tree.at(b.window).name = c.title;
        // A window not covered yet is read without searching for its
        // document; the covered one is searched, and a page the bar misnamed
        // leaves at the second clear reading.
        for (int pass = 0; pass < 3; ++pass) {
            shield().observe();
        }
        EXPECT_EQ(panel.exists() ? std::optional(panel.content->host) : std::nullopt, c.covered);
    }
}

// A browser started a moment ago on a blocked page (a link opened by another
// program) is covered from its address bar before the page is there, though
// the bar leaves "www." out: it names the page the browser was started with.
// A bar that may name the www. page is still held where the browser was
// started on another address, or long ago, or once the window showed a page.
TEST_F(BrowserShieldTest, ABrowserStartedOnABlockedPageIsCoveredFromItsBar)
{
    using namespace std::chrono_literals;
    struct Case {
        QStringList arguments;
        std::chrono::milliseconds age;
        bool covered;
    };
    const QString binary = u"/usr/lib/chromium/chromium"_s;
    const QList<Case> cases = {
        { { binary, u"--no-first-run"_s, u"http://blocked.test/"_s }, 400ms, true },
        { { binary, u"blocked.test"_s }, 400ms, false },
        { { binary, u"http://www.blocked.test/"_s }, 400ms, false },
        { { binary, u"http://blocked.test/"_s }, 60s, false },
        { { binary }, 400ms, false },
    };
    const Browser b = makeBrowser(1, 0, QString(), u"blocked.test - Chromium"_s);
    tree.at(b.field).text = u"blocked.test"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString() + " " + std::to_string(c.age.count()));
        m_shield.reset();
        panel.content.reset();
        windows.started = FakeWindows::Started { c.arguments, c.age };
        shield().observe();
        EXPECT_EQ(panel.exists(), c.covered);
    }

    // Once the window has shown a page (the browser sent on to the www.
    // page), its bar is held as before.
    m_shield.reset();
    panel.content.reset();
    windows.started.reset();
    tree.at(b.web).url = u"http://www.blocked.test/"_s;
    tree.at(b.window).name = u"www.blocked.test - Chromium"_s;
    tree.at(b.web).name = u"www.blocked.test"_s;
    shield().observe();
    windows.started = FakeWindows::Started { { binary, u"http://blocked.test/"_s }, 400ms };
    for (int pass = 0; pass < 2; ++pass) {
        shield().observe();
    }
    EXPECT_FALSE(panel.exists());
}

// The covered window is the X window that was in front when its page was read
// as blocked: never another window of the browser in the same place (two
// maximised windows), and once it is gone the panel goes with it.
TEST_F(BrowserShieldTest, ThePanelStaysWithItsOwnXWindow)
{
    const WindowRef twin = WindowRef::x11(0x400002);
    const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    windows.windowPids.insert(twin, browserPid);
    // The geometric match would pick the twin.
    windows.windowOfPid.insert(browserPid, twin);
    shield().observe();
    ASSERT_TRUE(panel.exists());

    // "Fechar aba" brings forward and types into the covered window only.
    windows.active = otherWindow;
    panel.content->onCloseTab();
    time.advance(1s);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    for (const WindowRef& window : windows.activations) {
        EXPECT_EQ(window, browserWindow);
    }

    // Another application in front: glued above the covered window.
    windows.front = editor();
    shield().observe();
    ASSERT_FALSE(panel.glued.empty());
    EXPECT_EQ(panel.glued.back(), browserWindow);

    // The covered window closed (its tree lingers a while): the panel goes
    // at the next pass and is never put over the twin.
    windows.windowPids.remove(browserWindow);
    windows.front = chromium();
    windows.active = twin;
    const AxElement other = tree.add(u"/win2"_s, FakeTree::Node::with(AxRole::Window, u"other.test"_s), b.app);
    tree.focused.insert(b.app, other);
    shield().observe();
    EXPECT_FALSE(panel.exists());
    EXPECT_EQ(std::count(panel.glued.cbegin(), panel.glued.cend(), twin), 0);
}

} // namespace
} // namespace kestravin
