// The panel's actions on the covered page: closing its tab (ShieldTabCloser),
// going back to the neighbouring tab or the application before, a break,
// Orla's request; and the reload once the block of the covered page is
// lifted, by the toolbar's reload button through the tree once the page was
// read again, or else by the key, only into the covered X window once the
// window manager confirms it active.
#include "app/services/shield/DesktopBrowserShield.h"

#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace kestravin {

Q_DECLARE_LOGGING_CATEGORY(lcShield)

void DesktopBrowserShield::lifted()
{
    const auto shown = m_shownWindow;
    const auto host = m_shownHost;
    const auto anchor = m_blockedPage.anchor;
    const int clearReads = m_clearReads;
    leave();
    if (!shown || !host || clearReads != 0) {
        return;
    }
    const auto front = m_windows.frontmost();
    if (!front || (front->pid != shown->pid && front->pid != m_windows.ownPid())) {
        return;
    }
    // The same page must still be in front: the window's title names the
    // host, the same tab is selected and the window has the browser's focus.
    std::function<bool(BrowserPageReader&)> samePage
        = [covered = shown->covered(), host = *host, anchor, hint = m_placement.hintOf(*shown)](
              BrowserPageReader& reader) { return reader.samePage(covered, host, anchor, hint); };
    enum class Reload { NotSame, Pressed, NoButton };
    ask<Reload>(
        [samePage, window = shown->window](BrowserPageReader& reader) {
            if (!samePage(reader)) {
                return Reload::NotSame;
            }
            const auto button = reader.reloadButton(window);
            if (button && reader.pressButton(*button)) {
                return Reload::Pressed;
            }
            qCDebug(lcShield) << "reload: no reload button to press";
            return Reload::NoButton;
        },
        [this, shown = *shown, samePage](Reload reload) {
            // The panel held the keyboard: a key goes out only once the
            // browser window is confirmed active and the page checked again.
            if (reload == Reload::NoButton && m_closer.keysReach(shown)) {
                m_closer.sendWhenActive(shown, ShieldKey::Reload, samePage, ShieldTabCloser::activationPolls, [] {});
            } else if (reload == Reload::NoButton) {
                note(shown.identity + u": sem botão de recarregar na árvore; a página liberada não foi recarregada"_s);
            }
        });
}

void DesktopBrowserShield::closeTab()
{
    if (m_shownWindow && m_shownHost) {
        m_closer.closeTab(*m_shownWindow, *m_shownHost);
    }
}

void DesktopBrowserShield::goBack()
{
    if (!m_shownWindow) {
        leave();
        return;
    }
    const ShownWindow shown = *m_shownWindow;
    ask<std::optional<AxElement>>(
        [window = shown.window](BrowserPageReader& reader) { return reader.neighborTab(window); },
        [this, shown](const std::optional<AxElement>& tab) {
            if (tab) {
                leave();
                if (const auto number = m_placement.windowNumber(shown)) {
                    m_windows.activateWindow(*number);
                }
                ask<bool>([tab = *tab](BrowserPageReader& reader) { return reader.tree().press(tab); }, [](bool) {});
                return;
            }
            if (m_previousApp && !m_windows.isTerminated(*m_previousApp)) {
                m_windows.activate(*m_previousApp);
                glue();
                return;
            }
            leave();
            m_windows.hide(shown.app);
        });
}

void DesktopBrowserShield::useFolga()
{
    if (!m_collaborators.useFolga) {
        return;
    }
    QPointer<DesktopBrowserShield> self(this);
    m_collaborators.useFolga(this, [self](const std::optional<QString>& failure) {
        if (!self || !failure) {
            return;
        }
        // The panel stays; its line says why, as the popover does.
        if (self->m_panel.exists()) {
            self->m_panel.showFolgaFailure(*failure);
        }
        if (self->m_collaborators.alertSound) {
            self->m_collaborators.alertSound();
        }
    });
}

void DesktopBrowserShield::askOrla()
{
    if (!m_shownHost) {
        return;
    }
    const QString host = *m_shownHost;
    const QString address = m_shownAddress.value_or(host);
    glue();
    if (m_collaborators.askOrla) {
        m_collaborators.askOrla(host, address);
    }
}

} // namespace kestravin
