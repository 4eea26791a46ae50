// "Fechar aba" on its own: a browser tree, a desktop and keys held in
// memory, the fake clock, and the closer's hooks recorded.
#include "app/services/shield/ShieldTabCloser.h"

#include "BrowserShieldFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin::test {
namespace {

// Each test gets one closer whose six hooks are lambdas over the fixture: in order they return
// `hosts`, return an empty BlockedPage, append to `notes`, count `beeps`, count `ended` and count
// `unseen`. The closer is declared last because members are built in declaration order, so
// everything it takes is already built.
class ShieldTabCloserTest : public BrowserShieldTest {
public:
    // The same QObject is the closer's context and the context given to ShieldReaderAccess.
    QObject context;
    BrowserPageReader reader { tree, time, 1 };
    ShieldCoverPlacement placement { windows, panel };
    // Starts as the blocking hosts text each time; resetting it makes the first hook return
    // nullopt, which the last test treats as an unreadable hosts file.
    std::optional<QString> hosts = QString::fromUtf8(blockingHosts);
    QStringList notes;
    int ended = 0;
    int unseen = 0;
    ShieldTabCloser closer { &context, ShieldReaderAccess(ShieldReads::inlineReads(), reader, &context), windows, keys,
        time, placement,
        {
            [this] { return hosts; },
            [] { return BrowserPageReader::BlockedPage {}; },
            [this](const QString& text) { notes.append(text); },
            [this] { ++beeps; },
            [this] { ++ended; },
            [this] { ++unseen; },
        } };

    // A shown window for the browser's window `b.window`, built from the fixture's browser pid,
    // app, identity and window constants.
    ShieldShownWindow covering(const Browser& b) const
    {
        return { browserPid, b.window, chromium().app, chromium().identity, std::nullopt, browserWindow, true };
    }
};

// Tab 1 is selected and has its own Close button, so the first close presses that button: no key
// is sent, and no window is activated even though another window holds the focus. A repeat within
// the same second beeps and presses nothing. tabGone() then ends the close, calling the `ended`
// hook once.
TEST_F(ShieldTabCloserTest, PressesTheTabsButtonAndWatchesItGo)
{
    const Browser b = makeBrowser(3, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    const Buttons buttons = addButtons(b, u"Close"_s, u"press"_s);
    windows.active = otherWindow; // the panel holds the keyboard

    closer.closeTab(covering(b), u"blocked.test"_s);
    EXPECT_EQ(tree.acted, QList<AxElement> { buttons.close.at(1) });
    ASSERT_TRUE(closer.asked());
    EXPECT_EQ(closer.asked()->element, b.tabs.at(1));
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_TRUE(windows.activations.empty()) << "a button needs no window in front";

    // No time has passed since the first close, so this one counts as a second press within a
    // second.
    closer.closeTab(covering(b), u"blocked.test"_s);
    EXPECT_EQ(beeps, 1) << "a second press within a second beeps";
    EXPECT_EQ(tree.acted.size(), 1);

    closer.tabGone();
    EXPECT_FALSE(closer.underWay());
    EXPECT_EQ(ended, 1);
    // Two seconds is past the one-second deadline of the asked close, so a late timeout would show
    // up here as a second `ended`.
    time.advance(2s);
    EXPECT_EQ(ended, 1) << "a close that ended ends once";
}

// Tab 0 is pressed and never reported gone: at 999 ms the close is still under way, and at exactly
// 1000 ms it ends, with `ended` and `unseen` each called once. The asked tab stays recorded, and a
// later tabGone() clears it without ending the close again.
TEST_F(ShieldTabCloserTest, AnAskedCloseEndsASecondLaterUnseen)
{
    const Browser b = makeBrowser(2, 0, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    addButtons(b, u"Close"_s, u"press"_s);
    closer.closeTab(covering(b), u"blocked.test"_s);
    ASSERT_TRUE(closer.asked());
    time.advance(999ms);
    EXPECT_TRUE(closer.underWay());
    time.advance(1ms);
    EXPECT_FALSE(closer.underWay());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(unseen, 1);
    // Its tab is still watched, while its panel stays: a pass under way may
    // yet see it go.
    ASSERT_TRUE(closer.asked());
    EXPECT_EQ(closer.asked()->element, b.tabs.at(0));
    closer.tabGone();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(closer.asked());
}

// A busy browser that does not answer for the tab's children says nothing
// of its close button: the tab is read again a moment later and its button
// pressed, no key typed; only a browser that keeps not answering gets the key.
TEST_F(ShieldTabCloserTest, AnUnansweredReadOfTheTabIsReadAgainBeforeTheKey)
{
    const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    const Buttons buttons = addButtons(b, u"Close"_s, u"press"_s);
    // With the selected tab's children unreadable, its Close button cannot be found, so the first
    // attempt acts on nothing.
    tree.at(b.tabs.at(1)).childrenError = AxError::Failed;
    closer.closeTab(covering(b), u"blocked.test"_s);
    EXPECT_TRUE(tree.acted.isEmpty());
    tree.at(b.tabs.at(1)).childrenError = AxError::None;
    // Clearing the error before the one-second retry lets the reread find and press button 1 of
    // the tab strip, so no key is ever typed.
    time.advance(1s);
    EXPECT_EQ(tree.acted, QList<AxElement> { buttons.close.at(1) });
    EXPECT_TRUE(keys.sent.empty());
}

// Tabs that read unsure at the press (a read that timed out on a busy
// machine: the strip's children, or a tab's states) are read once more a
// moment later while the pressed panel stays; only tabs that keep reading
// unsure beep, and nothing is closed.
TEST_F(ShieldTabCloserTest, TabsThatReadUnsureAtThePressAreReadAgainOnce)
{
    // `aTabsStatesFail` chooses which read fails, `answersLater` decides whether the failure is
    // cleared before the retry, and `panelGoes` decides whether panelGone() comes before it.
    const struct {
        const char* name;
        bool aTabsStatesFail;
        bool answersLater;
        bool panelGoes;
    } cases[] = {
        { "the strip answers a moment later", false, true, false },
        { "a tab's states answer a moment later", true, true, false },
        { "the strip keeps not answering", false, false, false },
        { "a tab's states keep not answering", true, false, false },
        { "the panel goes meanwhile", false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree and a fresh record of presses and beeps.
        tree.nodes.clear();
        tree.acted.clear();
        beeps = 0;
        // Moves past one second so this case's close does not count as a second press right after
        // the previous case's close.
        time.advance(2s);
        const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
        const Buttons buttons = addButtons(b, u"Close"_s, u"press"_s);
        // The selected tab's states, or the strip's children.
        AxError& error = c.aTabsStatesFail ? tree.at(b.tabs.at(1)).statesError : tree.at(b.tabList).childrenError;
        error = AxError::Failed;
        closer.closeTab(covering(b), u"blocked.test"_s);
        EXPECT_EQ(beeps, 0);
        if (c.answersLater) {
            error = AxError::None;
        }
        if (c.panelGoes) {
            closer.panelGone();
        }
        time.advance(1s);
        // For example, "the panel goes meanwhile" (answersLater true, panelGoes true) gives closes
        // = false and no beep, while "the strip keeps not answering" gives closes = false and one
        // beep.
        const bool closes = c.answersLater && !c.panelGoes;
        EXPECT_EQ(tree.acted, closes ? QList<AxElement> { buttons.close.at(1) } : QList<AxElement> {});
        EXPECT_EQ(beeps, c.answersLater ? 0 : 1);
        EXPECT_TRUE(keys.sent.empty());
    }
}

// Unlike the earlier reread test, the tab's children stay unreadable through the one-second retry,
// so nothing is pressed and the CloseTab key is sent exactly once, with no beep.
TEST_F(ShieldTabCloserTest, ATabThatKeepsNotAnsweringIsClosedByTheKey)
{
    const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    addButtons(b, u"Close"_s, u"press"_s);
    tree.at(b.tabs.at(1)).childrenError = AxError::Failed;
    closer.closeTab(covering(b), u"blocked.test"_s);
    time.advance(1s);
    EXPECT_TRUE(tree.acted.isEmpty());
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    EXPECT_EQ(beeps, 0);
}

// No buttons are added here, so the key is the only way to close. When activation fails and the
// panel goes first, nothing is typed and nothing beeps. When activation works, the key is held
// back until the browser's window is confirmed 200 ms later, and only then is the tab recorded as
// asked.
TEST_F(ShieldTabCloserTest, WithoutAButtonTheKeyGoesOnlyIntoTheConfirmedWindow)
{
    const Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
    windows.active = otherWindow;

    // Its panel goes before the window manager made the browser active:
    // nothing is typed anywhere.
    windows.activationWorks = false;
    closer.closeTab(covering(b), u"blocked.test"_s);
    EXPECT_EQ(windows.activations.front(), browserWindow);
    closer.panelGone();
    time.advance(2s);
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(beeps, 0);

    windows.activationWorks = true;
    time.advance(1s);
    closer.closeTab(covering(b), u"blocked.test"_s);
    EXPECT_FALSE(closer.asked()) << "the key waits for the window";
    time.advance(200ms);
    EXPECT_EQ(keys.sent, std::vector<ShieldKey> { ShieldKey::CloseTab });
    EXPECT_TRUE(closer.asked());
}

// Each change makes the close impossible. Every case must beep once, type nothing, leave nothing
// under way and leave a note containing its text. Where the note is an empty QString, `contains`
// is true for any text, so those cases check only the beep.
TEST_F(ShieldTabCloserTest, WhatCannotBeClosedBeepsAndIsSaid)
{
    const struct {
        const char* name;
        std::function<void(ShieldTabCloserTest&, Browser&)> change;
        QString note;
    } cases[] = {
        { "a window without tabs off X11",
            [](ShieldTabCloserTest& t, Browser& b) {
                t.tree.at(b.tabList).children.clear();
                // Here the browser pid maps to WindowRef::toplevel(7) instead of browserWindow;
                // the notes expected for these two cases are the ones that mention X11.
                t.windows.windowPids = { { WindowRef::toplevel(7), browserPid } };
                t.windows.windowOfPid = { { browserPid, WindowRef::toplevel(7) } };
            },
            u"janela sem abas fora do X11"_s },
        { "a tab without a button off X11",
            [](ShieldTabCloserTest& t, Browser&) {
                t.windows.windowPids = { { WindowRef::toplevel(7), browserPid } };
                t.windows.windowOfPid = { { browserPid, WindowRef::toplevel(7) } };
            },
            u"sem botão de fechar aba"_s },
        { "no tab selected", [](ShieldTabCloserTest& t, Browser& b) { t.tree.at(b.tabs[1]).states.selected = false; },
            QString() },
        { "the hosts file unreadable", [](ShieldTabCloserTest& t, Browser&) { t.hosts.reset(); }, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.nodes.clear();
        notes.clear();
        beeps = 0;
        // The cases change the hosts text and the window maps, so both are restored before each
        // case.
        hosts = QString::fromUtf8(blockingHosts);
        windows.windowPids = { { browserWindow, browserPid } };
        windows.windowOfPid = { { browserPid, browserWindow } };
        time.advance(2s);
        Browser b = makeBrowser(2, 1, u"https://blocked.test/"_s, u"blocked.test - Chromium"_s);
        c.change(*this, b);
        ShieldShownWindow target = covering(b);
        // The number is cleared for every case, whatever `covering` set.
        target.number.reset();
        closer.closeTab(target, u"blocked.test"_s);
        time.advance(2s);
        EXPECT_EQ(beeps, 1);
        EXPECT_TRUE(keys.sent.empty());
        EXPECT_FALSE(closer.underWay());
        EXPECT_EQ(notes.join(u'\n').contains(c.note), true) << notes.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace kestravin::test
