#pragma once

#include "app/platform/Clock.h"
#include "app/platform/ShieldPlatform.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace kestravin {

// What the browser shield reads of a browser window in another application's
// accessibility tree: the address of the page it shows (address bar, title,
// page document), its tab strip, and where it stands on screen. One reader
// serves one shield and is used by one thread at a time; it remembers what
// stays true between passes (element roles, where a window keeps its address
// bar and its tabs), because every read is a round trip to the browser.
class BrowserPageReader {
public:
    struct Strip {
        enum class Kind { None, Uncertain, Tabs } kind = Kind::Uncertain;
        QList<AxElement> tabs;
        std::optional<int> selected;
    };
    struct Reading {
        enum class Kind { Blocked, Clear, Unsure } kind = Kind::Unsure;
        QString host;
        QString address;
        // The window's title, when it could be read.
        std::optional<QString> title;
    };
    // The tab that showed the blocked page; no tab for a window without a
    // tab strip.
    struct TabAnchor {
        std::optional<AxElement> tab;
    };
    // What is known of the covered page: its tab and the titles its window
    // had while it was blocked.
    struct BlockedPage {
        std::optional<TabAnchor> anchor;
        QSet<QString> titles;
    };
    // The covered window, and what a pass finds of it.
    struct Covered {
        qint64 pid = 0;
        AxElement window;
        // Its frame is read (see `Look::placing`).
        bool placing = true;
    };
    struct CoveredFacts {
        bool gone = false;
        std::optional<QRect> frame;
    };

    // What "Fechar aba" closes: the selected tab of `window`, or a window
    // without tabs.
    struct Closing {
        AxElement element;
        bool tab = false;
        AxElement window;
        bool operator==(const Closing&) const = default;
    };

    // What a scan pass asks of the tree.
    struct Look {
        // The browser in front, to read; none when there is nothing to read.
        std::optional<qint64> browserPid;
        // The desktop's active window of that browser.
        WindowHint hint;
        // The window to read, where it is known (the one under a panel that
        // holds the keyboard); else the browser's focused one.
        std::optional<AxElement> window;
        QString hosts;
        std::optional<Covered> covered;
        BlockedPage blocked;
        // What a close whose key went closes, to see whether it is gone.
        std::optional<Closing> closing;
        // The browser keeps the document of every page a window shows under
        // one element (Chromium): a page still loading is awaited there from
        // the first document found, instead of searching the window for it.
        bool pagesUnderOneElement = false;
        // The desktop places windows on a screen the tree's extents share
        // (X11): the window's frame is read for the panel.
        bool placing = true;
        // The addresses the browser was started with, where it started a
        // moment ago: the page its first window opens, which its address bar
        // names before the page is there.
        QStringList startedWith;
    };
    // What it found.
    struct Sight {
        bool enabled = false;
        // The browser publishes a tree this session can read.
        bool readable = false;
        std::optional<AxElement> window;
        // That window is the covered one.
        bool same = false;
        Reading reading;
        // With a blocked reading: the window's frame, the covered page as the
        // reading updates it (when `same`), and the page a new panel covers.
        std::optional<QRect> frame;
        BlockedPage blocked;
        BlockedPage fresh;
        // Of the covered window, unless the reading is blocked.
        CoveredFacts covered;
        // The window showed neither an address bar nor a page document:
        // only its title could be read (Chromium started without its
        // renderer's accessibility).
        bool titleOnly = false;
        // The closing tab is gone, no longer selected or no longer the only
        // selected tab of its strip (the window is gone), read before the
        // page: what the page reads is another's.
        bool closingGone = false;
    };

    BrowserPageReader(AccessibilityTree& tree, Clock& clock, int budgetScale);

    AccessibilityTree& tree() { return m_tree; }

    // One scan pass's reads.
    Sight survey(const Look& look);
    // The browser announced a change while a pass reads: a search of its
    // window for the page, under way or to come in that pass, stops, so that
    // the pass the announcement owes reads the page where it now stands.
    // Called from any thread.
    void interrupt() { m_interrupts.fetch_add(1, std::memory_order_relaxed); }

    // The page `window` shows. With `confirmClear` (the window is the
    // covered one) a page that left the block reads Clear, one that cannot be
    // told apart Unsure; otherwise only Blocked tells anything.
    Reading read(const AxElement& window, const QString& hosts, bool confirmClear, const BlockedPage& blocked,
        const QStringList& startedWith = {});
    // Whether an address bar naming `barHost` (which may leave "www." out)
    // names the page the browser was started with (`startedWith`) in its
    // window's first moment: no page document there yet, nor ever found.
    bool startPage(const AxElement& window, const std::optional<QString>& page, const QString& barHost,
        const QStringList& startedWith) const;
    // `yields`: a search of the window stops at an announcement (see
    // `interrupt`), reading unsure.
    Strip tabStrip(const AxElement& window, bool yields = false);
    // The element's rectangle on screen when it is the size of a window.
    std::optional<QRect> frameOf(const AxElement& element);
    CoveredFacts factsOf(const Covered& covered);
    // Whether `window` is the focused window of the application of `pid`
    // (`hint` describing the desktop's active window).
    bool focusedIn(qint64 pid, const AxElement& window, const WindowHint& hint = {});
    // The tab to select instead of the blocked one: the one before it, or the
    // second when the first is blocked.
    std::optional<AxElement> neighborTab(const AxElement& window);
    // The tab's own close button (Chromium's "Close", Firefox's "Close tab",
    // and their Portuguese names); none where the tab holds no such button,
    // and a failed read where one of the tab's elements did not answer (a
    // busy browser), which says nothing of whether it holds one.
    AxRead<AxElement> closeButton(const AxElement& tab);
    // The window's toolbar button that loads its page again.
    std::optional<AxElement> reloadButton(const AxElement& window);
    // Presses a button through its action ("press" in Chromium, "click" in
    // Firefox); needs neither the keyboard nor the window in front.
    bool pressButton(const AxElement& button);
    // The covered page still stands as it was: the title names `host`, the
    // anchored tab is selected and the window has the browser's focus.
    bool samePage(const Covered& covered, const QString& host, const std::optional<TabAnchor>& anchor,
        const WindowHint& hint = {});

    // Notes the selected tab of `strip` and the title as the blocked page's.
    static void noteBlocked(BlockedPage& blocked, const Strip& strip, const std::optional<QString>& title);

private:
    enum class Visit { Stop, Skip, Descend };

    // Whether what a close's key closes has gone from its window.
    bool closedAway(const Closing& closing);
    // Whether the selected tab of `strip` is no longer the anchored one.
    static bool leftBy(const TabAnchor& anchor, const Strip& strip);

    // Per window (newest first, at most 8), an element found in it.
    using WindowParts = QList<QPair<AxElement, AxElement>>;
    static std::optional<AxElement> remembered(const WindowParts& parts, const AxElement& window);
    static void remember(WindowParts& parts, const AxElement& window, const AxElement& part);
    static void forget(WindowParts& parts, const AxElement& window);

    // Whether the desktop's accessibility switch is on.
    bool switchedOn();
    // The browser announced a change since this scan pass began.
    bool interrupted() const;
    AxRole roleOf(const AxElement& element);
    // Visits the window's tree breadth first, at most `limit` elements within
    // the time budget (times the scale); `visit` (given the element, its role
    // and its parent) ends the search, passes over an element's children, or
    // goes down into them, above `depthLimit`.
    // `yields` stops it at an `interrupt` since the pass began.
    void search(const AxElement& window, int limit, std::chrono::milliseconds budget, int depthLimit,
        const std::function<Visit(const AxElement&, AxRole, const std::optional<AxElement>&)>& visit,
        bool yields = false);
    std::optional<AxElement> addressField(const AxElement& window);
    // The address of the document the window shows (`title` is the
    // window's); without `search`, only the document remembered.
    std::optional<QString> pageUrl(const AxElement& window, const std::optional<QString>& title, bool search);
    QList<AxElement> radioButtons(const AxElement& element, int depth);

    AccessibilityTree& m_tree;
    Clock& m_clock;
    int m_budgetScale = 1;
    QHash<AxElement, AxRole> m_roles;
    // Per window, its address field, the element whose children are its
    // tabs, and the document on screen.
    WindowParts m_addressFields;
    WindowParts m_tabHolders;
    WindowParts m_documents;
    WindowParts m_reloadButtons;
    // Per window, the element that held its document; the windows whose
    // holder held two documents in turn; since when a window's holder has
    // held no page with an address.
    WindowParts m_documentHolders;
    QSet<AxElement> m_sharedHolders;
    // The windows of a browser that keeps every page under one element.
    QSet<AxElement> m_oneHolderWindows;
    QHash<AxElement, QDateTime> m_emptySince;
    // Per window, the bar's text last read over a document whose host it
    // shortened: the same text is not read as that host again.
    QHash<AxElement, QString> m_shortBars;
    // When the accessibility switch was last seen on.
    std::optional<QDateTime> m_switchedOnAt;
    // Announcements that interrupt, and their count when the pass began.
    std::atomic<quint64> m_interrupts { 0 };
    quint64 m_passInterrupts = 0;
    // A scan pass reads (the close's and the actions' reads never yield).
    bool m_surveying = false;
    // The last search stopped at an announcement; the page searches stopped
    // so in a row.
    bool m_searchCut = false;
    int m_pageSearchesCut = 0;
};

} // namespace kestravin
