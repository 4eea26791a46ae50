#pragma once

#include "app/platform/Scheduler.h"
#include "app/platform/ShieldPlatform.h"
#include "app/services/shield/BrowserPageReader.h"
#include "app/services/shield/ShieldCoverPlacement.h"
#include "app/services/shield/ShieldReaderAccess.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace kestravin {

// "Fechar aba" on the covered page, from the press until its tab is gone (or
// a second after the browser was asked), until it gives up, or until its
// panel goes. The tab's own close button is pressed through the tree once
// the page was read again, without the keyboard or the window in front;
// where the tree has no such button, a key goes instead, only into the
// covered X window, once the window manager confirms it active and the page
// was read again. A second press within a second beeps.
class ShieldTabCloser {
public:
    // Activation of another window is confirmed by the window manager; these
    // bound the wait before a key is sent.
    static constexpr std::chrono::milliseconds activationPoll { 50 };
    static constexpr int activationPolls = 10;

    struct Hooks {
        // The hosts the daemon blocks now; none when the file cannot be read.
        std::function<std::optional<QString>()> readHosts;
        // What the shield knows of the covered page at the moment of asking.
        std::function<BrowserPageReader::BlockedPage()> blockedPage;
        // A line for the shield log.
        std::function<void(const QString&)> note;
        std::function<void()> alertSound;
        // The close ended: the attempt of the page it closed is forgotten.
        std::function<void()> ended;
        // It ended a second after the browser was asked without its tab seen
        // to go: the covered window is to be read again.
        std::function<void()> unseen;
    };

    // `context` holds the delayed work and the answers of the reads.
    ShieldTabCloser(QObject* context, ShieldReaderAccess reader, BrowserWindows& windows, KeySender& keys,
        Scheduler& scheduler, const ShieldCoverPlacement& placement, Hooks hooks);

    // The panel's "Fechar aba" over `target`, whose page of `host` it covers.
    void closeTab(const ShieldShownWindow& target, const QString& host);

    // A close runs, from the press on.
    bool underWay() const { return m_close.has_value(); }
    // What the browser was asked to close, while the passes watch it go:
    // also once the close ended unseen, while its panel stays (a pass under
    // way then, slow on a busy machine, may still see the tab go).
    std::optional<BrowserPageReader::Closing> asked() const;
    // The passes saw the closed tab go.
    void tabGone();
    // The close's panel went: a close still trying stops; one whose key went
    // has nothing left to guard.
    void panelGone()
    {
        m_close.reset();
        m_unseen.reset();
        ++m_panelSerial;
    }
    // A panel over another page: its close must not wait for the last one's
    // guard (its checks read the page again and never close this one by
    // mistake).
    void newPanel()
    {
        m_closingTab.reset();
        m_unseen.reset();
        ++m_panelSerial;
    }

    // Whether a key can reach the covered window: only an X11 one.
    bool keysReach(const ShieldShownWindow& target) const;
    // Brings `target` forward and sends `key` once the desktop confirms it
    // active and `check` still holds; `onFail` otherwise. The fallback where
    // the tree offers no button.
    void sendWhenActive(const ShieldShownWindow& target, ShieldKey key, std::function<bool(BrowserPageReader&)> check,
        int pollsLeft, std::function<void()> onFail);

private:
    using Strip = BrowserPageReader::Strip;
    using Reading = BrowserPageReader::Reading;
    struct Close {
        BrowserPageReader::Closing closing;
        bool asked = false;
        quint64 serial = 0;
    };

    // Reads the covered window's tabs and closes the selected one; a strip
    // that reads unsure is read `retries` more times a moment later, while
    // the same panel stays.
    void readStripAndClose(const ShieldShownWindow& target, const QString& host, int retries);
    // Presses the blocked tab's own close button once the page is read again
    // (`retries` more times a moment later where it no longer reads so);
    // without a button, falls back to the key.
    void pressClose(
        const ShieldShownWindow& target, const QString& host, const AxElement& tab, quint64 serial, int retries);
    // The close was asked of the browser (button or key): the passes watch
    // its tab go, and should they not see it, the close ends a second later.
    void closeAsked(quint64 serial);
    void tryClose(const ShieldShownWindow& target, const QString& host, std::optional<AxElement> tab, quint64 serial,
        int retries, int pollsLeft);
    void ended(const char* why);
    void beep() const;

    QObject* m_context;
    ShieldReaderAccess m_reader;
    BrowserWindows& m_windows;
    KeySender& m_keys;
    Scheduler& m_scheduler;
    const ShieldCoverPlacement& m_placement;
    Hooks m_hooks;
    // The element a press is closing, for a second: a second press beeps.
    std::optional<AxElement> m_closingTab;
    // Meanwhile a pass puts up no new panel over the covered window: before
    // a key its window would take the focus the close waits for, and once
    // asked the page still read may be the closed one.
    std::optional<Close> m_close;
    // The close that ended a second after its key without its tab seen to go.
    std::optional<BrowserPageReader::Closing> m_unseen;
    quint64 m_closeSerial = 0;
    // Counts the panels gone or replaced: the tabs are read again only for
    // the panel that was pressed.
    quint64 m_panelSerial = 0;
};

} // namespace kestravin
