// What the browser shield's scan costs: what a pass reads, when passes run,
// and where a new page's document is looked for.
#include "BrowserShieldFixture.h"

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
using test::freeHosts;
using test::frontApp;

// With no browser in front and nothing covered a pass reads nothing, and the
// scan sleeps until the desktop says a browser came to the front.
TEST_F(BrowserShieldTest, WithoutABrowserTheScanSleeps)
{
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    windows.front = editor();
    shield().start();
    time.advance(10s);
    EXPECT_EQ(tree.reads, 0);
    EXPECT_EQ(time.pending(), 0) << "no timer runs";

    // A browser in front wakes the scan, which keeps running while it stays.
    windows.front = chromium();
    Q_EMIT windows.applicationActivated(chromium());
    EXPECT_GT(tree.reads, 0);
    tree.reads = 0;
    time.advance(2s);
    EXPECT_GE(tree.reads, 4);

    // Back to the editor: one more pass finds it and the scan sleeps again.
    windows.front = editor();
    time.advance(1s);
    tree.reads = 0;
    time.advance(10s);
    EXPECT_EQ(tree.reads, 0);

    // A covered window keeps the scan awake whatever is in front.
    navigate(b, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    windows.front = chromium();
    Q_EMIT windows.applicationActivated(chromium());
    ASSERT_TRUE(panel.exists());
    windows.front = editor();
    const auto glued = panel.glued.size();
    time.advance(2s);
    EXPECT_GE(panel.glued.size(), glued + 3);
}

class FakeEvents final : public AccessibilityEvents {
public:
    bool listen() override { return listening = available; }
    void stop() override { listening = false; }
    // The accessibility bus can be reached.
    bool available = true;
    bool listening = false;
};

// What the browser in front announces runs a pass at once; once it announces,
// the steady pass over an allowed page slows to every 2 s. Other
// applications' announcements run nothing, and a covered window is read
// twice a second again.
TEST_F(BrowserShieldTest, AnnouncementsOfTheBrowserRunAPassAndSlowTheSteadyOne)
{
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    FakeEvents announcements;
    shield().follow(announcements);
    shield().start();
    EXPECT_TRUE(announcements.listening);
    time.advance(1s);
    ASSERT_GT(tree.reads, 0);

    tree.reads = 0;
    Q_EMIT announcements.announced(u":1.99"_s);
    time.advance(40ms);
    EXPECT_EQ(tree.reads, 0) << "another application's announcement";

    Q_EMIT announcements.announced(b.app.service);
    time.advance(40ms);
    EXPECT_GT(tree.reads, 0) << "the browser's announcement runs a pass";
    tree.reads = 0;
    time.advance(1900ms);
    EXPECT_EQ(tree.reads, 0) << "the steady pass waits 2 s";
    time.advance(100ms);
    EXPECT_GT(tree.reads, 0);

    navigate(b, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    Q_EMIT announcements.announced(b.app.service);
    time.advance(40ms);
    ASSERT_TRUE(panel.exists());
    tree.reads = 0;
    time.advance(600ms);
    EXPECT_GT(tree.reads, 0) << "a covered window is read twice a second";

    shield().stop();
    EXPECT_FALSE(announcements.listening);
    tree.reads = 0;
    Q_EMIT announcements.announced(b.app.service);
    time.advance(1s);
    EXPECT_EQ(tree.reads, 0);

    // Started with the switch off, the shield listens once it is on.
    tree.enabled = false;
    announcements.available = false;
    shield().start();
    time.advance(1s);
    EXPECT_FALSE(announcements.listening);
    tree.enabled = true;
    announcements.available = true;
    time.advance(6s);
    EXPECT_TRUE(announcements.listening);
}

// Twice a second over an allowed page, a pass reads what it remembered of the
// window (its address bar, its document) and searches nothing.
TEST_F(BrowserShieldTest, TheSteadyPassReadsOnlyWhatItRemembers)
{
    const Browser b = makeBrowser(3, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    shield().observe();
    tree.reads = 0;
    tree.childReads.clear();
    shield().observe();
    EXPECT_TRUE(tree.childReads.isEmpty());
    EXPECT_LE(tree.reads, 8);

    // Another tab in front: the tab left behind keeps its document, still
    // showing, out of the window's tree (Chromium); the window's title tells
    // it is not the page in front any more, and the new document is found.
    tree.nodes[b.window].children.removeAll(b.web);
    const AxElement second = tree.add(u"/web2"_s,
        FakeTree::Node::with(AxRole::WebArea, u"blocked.test"_s, {}, {}, u"https://blocked.test/"_s), b.window);
    tree.at(b.window).name = u"blocked.test - Chromium"_s;
    tree.at(b.field).text = u"example.org"_s; // the bar not yet redrawn
    shield().observe();
    ASSERT_TRUE(panel.exists());
    EXPECT_EQ(panel.content->host, u"blocked.test"_s);

    // A closed tab's document is gone: searched again.
    tree.at(second).gone = true;
    tree.nodes[b.window].children.append(b.web);
    tree.at(b.window).name = u"Example - Chromium"_s;
    shield().observe();
    shield().observe();
    EXPECT_FALSE(panel.exists());
}

// A window that puts every page it shows under one element (Chromium) is not
// searched while a new tab's document is still coming: the pass looks there
// and ends (having found the tab strip, once); half a second on the whole
// window is searched again, in case its pages moved. The page is covered once
// its document names it.
TEST_F(BrowserShieldTest, ANewTabsDocumentIsAwaitedWhereTheWindowKeepsItsPages)
{
    const Browser b = makeBrowser(3, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    shield().observe();
    // A second page where the first was: the window keeps its pages there.
    showTab(b, u"/web2"_s, u"Other"_s, u"https://example.net/"_s, u"example.net"_s, u"Other - Chromium"_s);
    shield().observe();

    // A new tab of blocked.test (www.blocked.test is not blocked): the bar and
    // the title name blocked.test, the document has no address yet.
    const AxElement loading
        = showTab(b, u"/web3"_s, QString(), QString(), u"blocked.test"_s, u"blocked.test - Chromium"_s);
    tree.childReads.clear();
    shield().observe();
    EXPECT_FALSE(panel.exists());
    EXPECT_EQ(tree.childReads.first(), b.window);
    // A search for the document goes down into the tabs as well.
    EXPECT_FALSE(tree.childReads.contains(b.tabs.first())) << "the window was searched";

    time.advance(600ms);
    tree.childReads.clear();
    shield().observe();
    EXPECT_FALSE(panel.exists());
    EXPECT_GT(tree.childReads.size(), 1) << "the window was not searched again";

    tree.at(loading).name = u"blocked.test"_s;
    tree.at(loading).url = u"http://blocked.test/"_s;
    shield().observe();
    ASSERT_TRUE(panel.exists());
    EXPECT_EQ(panel.content->host, u"blocked.test"_s);
}

// Half a second after a new tab's document was first awaited, a pass
// searches the window for it; on a busy machine every element read is slow
// and the search runs out its whole budget. Chromium announces the loaded
// page meanwhile: the search stops, and the pass that announcement owes
// covers the page right after, not once the search has run its course (the
// panel came 2-4 s after the page on two loaded cores under sway).
TEST_F(BrowserShieldTest, AnAnnouncementCutsTheSearchForThePageShort)
{
    const Browser b = makeBrowser(3, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    // A window of many elements (each read is a round trip).
    for (int part = 0; part < 3; ++part) {
        const AxElement group = tree.add(u"/group/%1"_s.arg(part), FakeTree::Node::with(AxRole::Other), b.window);
        for (int i = 0; i < 40; ++i) {
            tree.add(u"/group/%1/%2"_s.arg(part).arg(i), FakeTree::Node::with(AxRole::Other), group);
        }
    }
    FakeEvents announcements;
    shield().follow(announcements);
    shield().start();
    showTab(b, u"/web2"_s, u"Other"_s, u"https://example.net/"_s, u"example.net"_s, u"Other - Chromium"_s);
    Q_EMIT announcements.announced(b.app.service);
    time.advance(100ms);
    // A steady pass over the page, read where it is remembered: what the
    // pass after the announcement may read.
    tree.reads = 0;
    shield().observe();
    const int steady = tree.reads;
    ASSERT_GT(steady, 0);

    // A new tab of blocked.test (www.blocked.test is not blocked): the bar
    // and the title name blocked.test, its document has no address yet.
    const AxElement loading
        = showTab(b, u"/web3"_s, QString(), QString(), u"blocked.test"_s, u"blocked.test - Chromium"_s);
    Q_EMIT announcements.announced(b.app.service);
    time.advance(600ms);
    ASSERT_FALSE(panel.exists());

    // The pass that searches: a few elements in, the page has its address
    // and Chromium announces it.
    std::optional<int> announcedAt;
    tree.onRead = [&] {
        if (!announcedAt && tree.childReads.size() > 6) {
            tree.at(loading).name = u"blocked.test"_s;
            tree.at(loading).url = u"http://blocked.test/"_s;
            announcedAt = tree.reads;
            Q_EMIT announcements.announced(b.app.service);
        }
    };
    tree.childReads.clear();
    // Chromium announces more of the loading page.
    Q_EMIT announcements.announced(b.app.service);
    for (int step = 0; step < 200 && !panel.exists(); ++step) {
        time.advance(2ms);
    }
    tree.onRead = {};
    ASSERT_TRUE(announcedAt) << "no pass searched the window";
    ASSERT_TRUE(panel.exists());
    EXPECT_EQ(panel.content->host, u"blocked.test"_s);
    // The searching pass stops, and the next reads the page and its tabs.
    EXPECT_LE(tree.reads - *announcedAt, 3 * steady) << "the panel waited for the search to run its course";
}

// A browser that announces without pause (a page renaming itself, say)
// cannot starve the search for its page: at most two searches in a row give
// way to its announcements, and the third runs its course. Here Firefox
// announces every 15 ms for a second and a half, and the new tab's document
// is found only by searching the window through: the page is covered well
// before the browser stops announcing.
TEST_F(BrowserShieldTest, ABrowserThatAnnouncesWithoutPauseStillHasItsPageFound)
{
    windows.front = frontApp(7, u"firefox-esr"_s, browserPid);
    const Browser b = makeBrowser(3, 0, u"https://example.org/"_s, u"Example — Mozilla Firefox"_s);
    std::optional<AxElement> lastGroup;
    for (int part = 0; part < 2; ++part) {
        lastGroup = tree.add(u"/group/%1"_s.arg(part), FakeTree::Node::with(AxRole::Other), b.window);
        for (int i = 0; i < 30; ++i) {
            tree.add(u"/group/%1/%2"_s.arg(part).arg(i), FakeTree::Node::with(AxRole::Other), *lastGroup);
        }
    }
    FakeEvents announcements;
    shield().follow(announcements);
    shield().start();
    ASSERT_FALSE(panel.exists());
    // Each read is a round trip: searching the window through takes some
    // hundred of them.
    tree.readCost = 1ms;

    // A new tab of blocked.test (www.blocked.test is not blocked): the bar and
    // the title name blocked.test, and only the document, deep in the window,
    // can say it is not www.blocked.test.
    tree.nodes[b.window].children.removeAll(b.web);
    tree.add(u"/group/1/web"_s,
        FakeTree::Node::with(AxRole::WebArea, u"blocked.test"_s, {}, {}, u"http://blocked.test/"_s), *lastGroup);
    tree.at(b.field).text = u"blocked.test"_s;
    tree.at(b.window).name = u"blocked.test — Mozilla Firefox"_s;
    const QDateTime opened = time.now();
    const QDateTime quiet = opened.addMSecs(1500);
    int announced = 0;
    const auto announcing = time.startTimer(15ms, true, [&] {
        if (time.now() < quiet) {
            ++announced;
            Q_EMIT announcements.announced(b.app.service);
        }
    });
    Q_EMIT announcements.announced(b.app.service);
    while (!panel.exists() && time.now() < quiet.addSecs(1)) {
        time.advance(5ms);
    }
    ASSERT_TRUE(panel.exists()) << "the page was never covered";
    EXPECT_EQ(panel.content->host, u"blocked.test"_s);
    // Two searches cut short and one run through take some 0.2 s here; a
    // page left for the announcements to stop waits 1.5 s.
    EXPECT_LT(opened.msecsTo(time.now()), 500)
        << "the page was covered " << opened.msecsTo(time.now()) << " ms after it was there";
    EXPECT_GT(announced, 5);
}

// Chromium keeps the document of every page a window shows under one element:
// its first new tab is awaited there from the first document found, the tab
// strip found meanwhile, and a window first read while its page loads is
// searched once, then awaited where that page is. Firefox gives each tab an
// element of its own: its new tab is searched for at once.
TEST_F(BrowserShieldTest, ChromiumsFirstNewTabIsAwaitedWhereItKeepsItsPages)
{
    struct Case {
        const char* identity;
        bool awaited;
    };
    auto restart = [this] {
        m_shield.reset();
        panel.close();
    };
    for (const Case& c : { Case { "firefox-esr", false }, Case { "chromium", true } }) {
        SCOPED_TRACE(c.identity);
        restart();
        tree.nodes.clear();
        windows.front = frontApp(7, QString::fromLatin1(c.identity), browserPid);
        const Browser b = makeBrowser(3, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
        shield().observe();

        // A new tab of blocked.test (www.blocked.test is not blocked): the
        // bar and the title name blocked.test, its document has no address
        // yet.
        tree.nodes[b.window].children.removeAll(b.web);
        const AxElement loading = tree.add(u"/web2"_s, FakeTree::Node::with(AxRole::WebArea), b.window);
        tree.at(b.field).text = u"blocked.test"_s;
        tree.at(b.window).name = u"blocked.test - Chromium"_s;
        tree.childReads.clear();
        shield().observe();
        EXPECT_FALSE(panel.exists());
        // A search for the document goes down into the tabs as well.
        EXPECT_EQ(tree.childReads.contains(b.tabs.first()), !c.awaited);
        if (c.awaited) {
            EXPECT_EQ(tree.childReads.first(), b.window) << "the holder is looked at first";
        }

        // Meanwhile the tab strip was found: the pass that covers the page
        // reads only where the page and the tabs are.
        tree.at(loading).name = u"blocked.test"_s;
        tree.at(loading).url = u"http://blocked.test/"_s;
        tree.childReads.clear();
        shield().observe();
        ASSERT_TRUE(panel.exists());
        EXPECT_EQ(panel.content->host, u"blocked.test"_s);
        if (c.awaited) {
            EXPECT_EQ(tree.childReads, (QList<AxElement> { b.window, b.tabList }));
        }
    }

    // A new Chromium window whose page is still loading when it is first
    // read: searched once, then awaited where its page is.
    restart();
    const AxElement app = tree.apps.value(browserPid);
    const AxElement window
        = tree.add(u"/win2"_s, FakeTree::Node::with(AxRole::Window, u"blocked.test - Chromium"_s), app);
    tree.at(window).extents = QRect(0, 0, 1200, 800);
    const AxElement bar = tree.add(u"/win2/bar"_s, FakeTree::Node::with(AxRole::Other), window);
    tree.add(u"/win2/field"_s,
        FakeTree::Node::with(AxRole::TextField, {}, u"Address and search bar"_s, u"blocked.test"_s), bar);
    const AxElement view = tree.add(u"/win2/view"_s, FakeTree::Node::with(AxRole::Other), window);
    const AxElement loading = tree.add(u"/win2/web"_s, FakeTree::Node::with(AxRole::WebArea), view);
    tree.focused.insert(app, window);
    tree.childReads.clear();
    shield().observe();
    EXPECT_FALSE(panel.exists());
    EXPECT_GT(tree.childReads.size(), 1) << "the new window was not searched";
    tree.childReads.clear();
    shield().observe();
    EXPECT_EQ(tree.childReads, QList<AxElement> { view });
    tree.at(loading).name = u"blocked.test"_s;
    tree.at(loading).url = u"http://blocked.test/"_s;
    shield().observe();
    ASSERT_TRUE(panel.exists());
}

// A burst of announcements brings one pass 10 ms after its first; one that
// comes while a pass reads brings the next pass as soon as that one ends,
// instead of stacking the burst's wait on top of it.
TEST_F(BrowserShieldTest, AnAnnouncementDuringAPassBringsTheNextRightAfterIt)
{
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    FakeEvents announcements;
    shield().follow(announcements);
    shield().start();
    time.advance(1s);
    tree.reads = 0;
    shield().observe();
    const int onePass = tree.reads;
    ASSERT_GT(onePass, 2);

    tree.reads = 0;
    for (int i = 0; i < 3; ++i) {
        Q_EMIT announcements.announced(b.app.service);
    }
    time.advance(9ms);
    EXPECT_EQ(tree.reads, 0);
    time.advance(1ms);
    EXPECT_EQ(tree.reads, onePass) << "one pass for the burst";

    tree.reads = 0;
    tree.onRead = [&] {
        if (tree.reads == 2) {
            Q_EMIT announcements.announced(b.app.service);
        }
    };
    shield().observe();
    tree.onRead = {};
    EXPECT_EQ(tree.reads, 2 * onePass) << "the next pass did not follow at once";
    time.advance(100ms);
    EXPECT_EQ(tree.reads, 2 * onePass) << "a pass more for the same announcement";
}

// A browser already in front when the shield starts is read at once: its
// announcements count from then on, and a blocked page it opens is covered
// without waiting for the scan's first tick.
TEST_F(BrowserShieldTest, ABrowserInFrontIsReadWhenTheShieldStarts)
{
    const Browser b = makeBrowser(1, 0, u"https://example.org/"_s, u"Example - Chromium"_s);
    FakeEvents announcements;
    shield().follow(announcements);
    shield().start();
    EXPECT_GT(tree.reads, 0);
    navigate(b, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    Q_EMIT announcements.announced(b.app.service);
    time.advance(10ms);
    EXPECT_TRUE(panel.exists());
}

} // namespace
} // namespace kestravin
