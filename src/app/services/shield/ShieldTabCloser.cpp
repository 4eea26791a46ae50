/*
 * Closes the tab under the shield panel. `closeTab` reads the tab strip through the reader, whose
 * answers come back on `m_context`'s thread, and picks the selected tab, or the window itself when
 * it has no tabs. It then opens a `Close` with a fresh serial and guards the element for
 * `closeGuard`. A tab goes to `pressClose`, which reads the page again and presses the tab's own
 * button. With no button, or no tab, the window is activated and `tryClose` waits for it to be
 * active, reads the page again and sends the key. Each delayed step and each answer first compares
 * its serial with `m_close`, so `panelGone`, `newPanel` or a later close leaves stale work with
 * nothing to do.
 */
#include "app/services/shield/ShieldTabCloser.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {

Q_DECLARE_LOGGING_CATEGORY(lcShield)

namespace {

// Serves twice: for this long a second press on the same element is refused, and for this long
// after the browser was asked the close waits for its tab to go before ending unseen.
constexpr auto closeGuard = 1000ms;
// The pause before a read is tried again, and before the first key try after the window was asked
// to become active.
constexpr auto closeDelay = 150ms;

} // namespace

ShieldTabCloser::ShieldTabCloser(QObject* context, ShieldReaderAccess reader, BrowserWindows& windows, KeySender& keys,
    Scheduler& scheduler, const ShieldCoverPlacement& placement, Hooks hooks)
    : m_context(context),
      m_reader(reader),
      m_windows(windows),
      m_keys(keys),
      m_scheduler(scheduler),
      m_placement(placement),
      m_hooks(std::move(hooks))
{
}

// While a close runs but the browser was not asked yet, this falls through to `m_unseen`, which
// the close's start cleared, so nothing is reported.
std::optional<BrowserPageReader::Closing> ShieldTabCloser::asked() const
{
    if (m_close && m_close->asked) {
        return m_close->closing;
    }
    return m_unseen;
}

// Either way the tab is gone, so a close that ended unseen is no longer reported by `asked()`.
void ShieldTabCloser::tabGone()
{
    if (m_close) {
        ended("its tab is gone");
    } else {
        qCDebug(lcShield) << "close: its tab was seen to go after all";
    }
    m_unseen.reset();
}

// `m_close` is cleared before the hook runs, so `underWay()` already reads false inside it.
void ShieldTabCloser::ended(const char* why)
{
    qCDebug(lcShield) << "close ended:" << why;
    m_close.reset();
    if (m_hooks.ended) {
        m_hooks.ended();
    }
}

void ShieldTabCloser::beep() const
{
    if (m_hooks.alertSound) {
        m_hooks.alertSound();
    }
}

// Each poll that finds the window inactive costs one of `pollsLeft`; once it is active, `check` is
// read on the reader's side and the key goes only if the window is still active when the answer
// arrives.
void ShieldTabCloser::sendWhenActive(const ShieldShownWindow& target, ShieldKey key,
    std::function<bool(BrowserPageReader&)> check, int pollsLeft, std::function<void()> onFail)
{
    const auto number = m_placement.windowNumber(target);
    if (!number) {
        onFail();
        return;
    }
    if (m_windows.activeWindow() == number) {
        m_reader.ask<bool>(check, [this, target, key, check, pollsLeft, onFail = std::move(onFail)](bool holds) {
            if (!holds) {
                onFail();
                return;
            }
            // The focus may have moved while the page was read again.
            if (m_windows.activeWindow() == m_placement.windowNumber(target)) {
                m_keys.send(key);
            } else if (pollsLeft > 0) {
                sendWhenActive(target, key, check, pollsLeft - 1, onFail);
            } else {
                onFail();
            }
        });
        return;
    }
    // The activation is asked on the first call and then every third poll: with `activationPolls`
    // 10 that is at 10, 7, 4 and 1 polls left.
    if (pollsLeft % 3 == activationPolls % 3) {
        m_windows.activateWindow(*number);
    }
    // From 10 polls left this gives up after at most ten waits of `activationPoll`, 500 ms.
    if (pollsLeft <= 0) {
        onFail();
        return;
    }
    m_scheduler.runLater(activationPoll, m_context,
        [this, target, key, check = std::move(check), pollsLeft, onFail = std::move(onFail)]() mutable {
            sendWhenActive(target, key, std::move(check), pollsLeft - 1, std::move(onFail));
        });
}

void ShieldTabCloser::closeTab(const ShieldShownWindow& target, const QString& host)
{
    // An unsure strip is read once more before the close is refused.
    readStripAndClose(target, host, 1);
}

void ShieldTabCloser::readStripAndClose(const ShieldShownWindow& target, const QString& host, int retries)
{
    m_reader.ask<Strip>([window = target.window](BrowserPageReader& reader) { return reader.tabStrip(window); },
        [this, target, host, retries](const Strip& strip) {
            // Checked in the answer rather than before the read, so a press whose read was already
            // under way is also refused while an earlier close's guard holds.
            if (m_closingTab) {
                qCDebug(lcShield) << "close refused: a close under way";
                beep();
                return;
            }
            if (strip.kind == Strip::Kind::Uncertain) {
                if (retries > 0) {
                    // A read that timed out on a busy machine reads unsure:
                    // once more a moment later.
                    qCDebug(lcShield) << "close: the tabs read unsure; read again";
                    // The panel serial taken now drops the retry when `panelGone` or `newPanel`
                    // ran in the meantime.
                    m_scheduler.runLater(closeDelay, m_context, [this, target, host, retries, panel = m_panelSerial] {
                        // Only while the pressed panel stays.
                        if (panel == m_panelSerial) {
                            readStripAndClose(target, host, retries - 1);
                        }
                    });
                    return;
                }
                qCDebug(lcShield) << "close refused: the tabs read unsure";
                beep();
                return;
            }
            // Where the strip reads `None`, the window itself is what gets closed, and `tab` stays
            // empty.
            std::optional<AxElement> tab;
            AxElement closing = target.window;
            if (strip.kind == Strip::Kind::Tabs) {
                if (!strip.selected) {
                    beep();
                    return;
                }
                tab = strip.tabs.at(*strip.selected);
                closing = *tab;
            }
            m_closingTab = closing;
            // The guard clears only if it still holds this element, so a later close keeps its own
            // second.
            m_scheduler.runLater(closeGuard, m_context, [this, closing] {
                // Only this close's guard: a later panel's close keeps its own.
                if (m_closingTab == closing) {
                    m_closingTab.reset();
                }
            });
            // The new serial is what every later step compares against `m_close` to know it still
            // belongs to the running close.
            const quint64 serial = ++m_closeSerial;
            m_close = Close { { closing, tab.has_value(), target.window }, false, serial };
            // A previous close that ended unseen is forgotten, so `asked()` does not report it for
            // this one.
            m_unseen.reset();
            if (tab) {
                // One retry: a page that reads otherwise is read once more after `closeDelay`.
                pressClose(target, host, *tab, serial, 1);
                return;
            }
            if (!keysReach(target)) {
                // A window without tabs closes only by its key, which reaches
                // only X11 windows.
                m_hooks.note(target.identity + u": janela sem abas fora do X11; a janela não foi fechada"_s);
                m_close.reset();
                beep();
                return;
            }
            if (const auto number = m_placement.windowNumber(target)) {
                m_windows.activateWindow(*number);
            }
            // The key path starts with one retry and the full activation wait.
            m_scheduler.runLater(closeDelay, m_context,
                [this, target, host, tab, serial] { tryClose(target, host, tab, serial, 1, activationPolls); });
        });
}

void ShieldTabCloser::pressClose(
    const ShieldShownWindow& target, const QString& host, const AxElement& tab, quint64 serial, int retries)
{
    // Without the blocked hosts the page cannot be checked, so the close ends, but only if it is
    // still this serial's.
    const auto hosts = m_hooks.readHosts();
    if (!hosts) {
        if (m_close && m_close->serial == serial) {
            m_close.reset();
        }
        beep();
        return;
    }
    enum class Press { Refused, Pressed, NoButton };
    // The same page in the same tab, read again just before the press; the
    // button closes its own tab, whichever window has the focus.
    m_reader.ask<Press>(
        [window = target.window, hosts = *hosts, host, tab, retries, page = m_hooks.blockedPage()](
            BrowserPageReader& reader) {
            const Reading reading = reader.read(window, hosts, true, page);
            if (reading.kind != Reading::Kind::Blocked || reading.host != host) {
                qCDebug(lcShield) << "close: the page is no longer the blocked one";
                return Press::Refused;
            }
            const Strip strip = reader.tabStrip(window);
            if (strip.kind != Strip::Kind::Tabs || !strip.selected || !(strip.tabs.at(*strip.selected) == tab)) {
                qCDebug(lcShield) << "close: another tab is selected";
                return Press::Refused;
            }
            const auto button = reader.closeButton(tab);
            // With a retry left, a tab that did not answer reads as refused, so the whole read is
            // repeated after `closeDelay`. On the last try, a call whose result is not `ok()` goes
            // on to `NoButton` and the key. Example with `retries` 1: Failed gives Refused, the
            // retry with 0 fails again and gives NoButton.
            if (button.error == AxError::Failed && retries > 0) {
                // Whether the tab holds a button is read again a moment
                // later; the key only once the browser keeps not answering.
                qCDebug(lcShield) << "close: the tab's buttons did not answer";
                return Press::Refused;
            }
            if (!button.ok()) {
                qCDebug(lcShield) << "close: the tab holds no close button; the key instead";
                return Press::NoButton;
            }
            if (!reader.pressButton(*button.value)) {
                qCDebug(lcShield) << "close: the browser refused the close button's action; the key instead";
                return Press::NoButton;
            }
            return Press::Pressed;
        },
        [this, target, host, tab, serial, retries](Press press) {
            // `panelGone` or a later close replaced `m_close` while the page was read.
            if (!m_close || m_close->serial != serial) {
                qCDebug(lcShield) << "close: its panel went while the page was read";
                return;
            }
            switch (press) {
            case Press::Pressed:
                closeAsked(serial);
                return;
            case Press::Refused:
                // Refused also covers a page no longer blocked or another tab selected; those get
                // the same single retry before the close ends with a beep.
                if (retries > 0) {
                    // A read that timed out on a busy machine reads unsure:
                    // once more a moment later.
                    m_scheduler.runLater(closeDelay, m_context, [this, target, host, tab, serial, retries] {
                        pressClose(target, host, tab, serial, retries - 1);
                    });
                    return;
                }
                m_close.reset();
                beep();
                return;
            case Press::NoButton:
                if (!keysReach(target)) {
                    // Keys reach only X11 windows: said, never typed into
                    // whatever has the keyboard.
                    m_hooks.note(target.identity + u": sem botão de fechar aba na árvore; a aba não foi fechada"_s);
                    m_close.reset();
                    beep();
                    return;
                }
                // Same key path as for a window without tabs: activate now, try after
                // `closeDelay`.
                if (const auto number = m_placement.windowNumber(target)) {
                    m_windows.activateWindow(*number);
                }
                m_scheduler.runLater(closeDelay, m_context,
                    [this, target, host, tab, serial] { tryClose(target, host, tab, serial, 1, activationPolls); });
                return;
            }
        });
}

bool ShieldTabCloser::keysReach(const ShieldShownWindow& target) const
{
    const auto number = m_placement.windowNumber(target);
    return number && number->kind == WindowRef::Kind::X11;
}

// Callers have just matched `m_close` to `serial`, so it is set here.
void ShieldTabCloser::closeAsked(quint64 serial)
{
    m_close->asked = true;
    m_scheduler.runLater(closeGuard, m_context, [this, serial] {
        if (m_close && m_close->serial == serial) {
            // Copied before `ended` clears `m_close`; `m_unseen` is set before the hook so that
            // `asked()` already reports it there.
            const auto closing = m_close->closing;
            ended("its tab was not seen to go");
            m_unseen = closing;
            if (m_hooks.unseen) {
                m_hooks.unseen();
            }
        }
    });
}

// `pollsLeft` bounds the wait for activation within one try; `retries` counts whole tries.
void ShieldTabCloser::tryClose(const ShieldShownWindow& target, const QString& host, std::optional<AxElement> tab,
    quint64 serial, int retries, int pollsLeft)
{
    if (!m_close || m_close->serial != serial) {
        // Its panel went (a page cleared, another page covered, a stop):
        // nothing is closed any more.
        qCDebug(lcShield) << "close: its panel went";
        return;
    }
    const auto number = m_placement.windowNumber(target);
    // Only a known window is waited for; an unknown one falls straight to `giveUp` below.
    if (number && m_windows.activeWindow() != number && pollsLeft > 0) {
        // The window manager has not made the browser window active yet:
        // wait for it (bounded) before the try counts, asking again now and
        // then in case the focus went back to the panel meanwhile.
        if (pollsLeft % 3 == 0) {
            // With `activationPolls` 10 the activation is asked again at 9, 6 and 3 polls left.
            m_windows.activateWindow(*number);
        }
        m_scheduler.runLater(activationPoll, m_context, [this, target, host, tab, serial, retries, pollsLeft] {
            tryClose(target, host, tab, serial, retries, pollsLeft - 1);
        });
        return;
    }
    // A retry starts with no polls, so it checks the focus at once instead of waiting again. With
    // `retries` 1, a failed try is followed 150 ms later by one more, then the close ends with a
    // beep.
    auto giveUp = [this, target, host, tab, serial, retries] {
        if (retries > 0) {
            m_scheduler.runLater(closeDelay, m_context,
                [this, target, host, tab, serial, retries] { tryClose(target, host, tab, serial, retries - 1, 0); });
            return;
        }
        if (m_close && m_close->serial == serial) {
            m_close.reset();
        }
        beep();
    };
    if (!number || m_windows.activeWindow() != number) {
        qCDebug(lcShield) << "close: the browser window is not active" << number.value_or(WindowRef {}).id
                          << m_windows.activeWindow().value_or(WindowRef {}).id;
        giveUp();
        return;
    }
    const auto front = m_windows.frontmost();
    // The active window alone is not enough: the frontmost application must also be the covered
    // browser's process.
    if (!front || front->pid != target.pid) {
        qCDebug(lcShield) << "close: the browser is not in front";
        giveUp();
        return;
    }
    const auto hosts = m_hooks.readHosts();
    if (!hosts) {
        giveUp();
        return;
    }
    // The same page in the same tab, read again just before the key.
    const auto page = m_hooks.blockedPage();
    // The hint is taken now, on this thread, and passed in for the focus check on the reader's
    // side.
    m_reader.ask<bool>(
        [covered = target.covered(), hosts = *hosts, host, tab, page, hint = m_placement.hintOf(target)](
            BrowserPageReader& reader) {
            if (!reader.focusedIn(covered.pid, covered.window, hint)) {
                qCDebug(lcShield) << "close: the browser window is not seen focused (another window, or no answer)";
                return false;
            }
            const Reading reading = reader.read(covered.window, hosts, true, page);
            if (reading.kind != Reading::Kind::Blocked || reading.host != host) {
                qCDebug(lcShield) << "close: the page is no longer the blocked one";
                return false;
            }
            const Strip strip = reader.tabStrip(covered.window);
            // For a window closed by its key, the check holds only while it still shows no tab
            // strip.
            if (!tab) {
                return strip.kind == Strip::Kind::None;
            }
            const bool same
                = strip.kind == Strip::Kind::Tabs && strip.selected && strip.tabs.at(*strip.selected) == *tab;
            if (!same) {
                qCDebug(lcShield) << "close: another tab is selected";
            }
            return same;
        },
        [this, target, host, tab, serial, retries, giveUp](bool stillBlocked) {
            if (!m_close || m_close->serial != serial) {
                qCDebug(lcShield) << "close: its panel went while the page was read";
                return;
            }
            if (!stillBlocked) {
                giveUp();
                return;
            }
            // The focus may have moved (to the panel, say) while the page
            // was read again: the key goes only into the confirmed window.
            const auto window = m_placement.windowNumber(target);
            if (window && m_windows.activeWindow() == window) {
                m_keys.send(ShieldKey::CloseTab);
                closeAsked(serial);
                return;
            }
            qCDebug(lcShield) << "close: the focus moved while the page was read";
            if (retries <= 0) {
                giveUp();
                return;
            }
            // This retry again waits the full activation bound, since the focus may come back.
            m_scheduler.runLater(closeDelay, m_context, [this, target, host, tab, serial, retries] {
                tryClose(target, host, tab, serial, retries - 1, activationPolls);
            });
        });
}

} // namespace kestravin
