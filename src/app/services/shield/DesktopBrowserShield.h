#pragma once

#include "app/models/BrowserShieldPolicy.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/ShieldPlatform.h"
#include "app/services/shield/BrowserPageReader.h"
#include "app/services/shield/HostsFileSnapshot.h"
#include "app/services/shield/ShieldCoverPlacement.h"
#include "app/services/shield/ShieldPanelHost.h"
#include "app/services/shield/ShieldReads.h"
#include "app/services/shield/ShieldScanPacing.h"
#include "app/services/shield/ShieldTabCloser.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace kestravin {

// Watches the frontmost web browser through its accessibility tree and, while
// the page it shows belongs to a host in the daemon's block section of the
// hosts file, covers the browser window with the shield panel. It composes
// the parts that do the work: `ShieldScanPacing` (when passes run),
// `ShieldCoverPlacement` (where the panel stands) and `ShieldTabCloser`
// ("Fechar aba"); the panel's other actions (go back, use a break, ask
// Orla, the reload of a lifted page) are in DesktopBrowserShieldActions.cpp,
// the browser and message tables in the models' `BrowserShieldTables`.
// Every platform facility is injected: the tree, the desktop's windows, the
// key sender, the panel, the clock and delayed work. The tree is read through
// `ShieldReads`: in the application on a thread of its own, so that a slow
// browser never holds the GUI thread; what the reads find is applied here.
class DesktopBrowserShield : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY hasPermissionChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(QString titleOnlyBrowser READ titleOnlyBrowser NOTIFY titleOnlyBrowserChanged)
public:
    // Said wherever the shield is switched on while the desktop's
    // accessibility is off: it cannot work, and why.
    static QString permissionOffWarning();
    static const QString enabledKey;
    static const QString observedKey;
    static const QString verifiedKey;
    static const QString messageIndexKey;

    struct Environment {
        QString hostsFile = QStringLiteral("/etc/hosts");
        // The shield log; empty writes none.
        QString logFile;
        // An INI file for the settings; empty uses the application's settings.
        QString settingsFile;
        // Multiplies the time budgets of the window searches (address bar
        // 0.3 s, page address and tab strip 0.2 s each); the element limits
        // stay. Trees read over D-Bus answer each read with a round trip.
        int searchBudgetScale = 1;
    };

    struct Collaborators {
        std::function<void(const QString&, const QMap<QString, QString>&)> capture;
        // Spends a break; `done` gets why the account refused it, or none.
        std::function<void(QObject* context, std::function<void(const std::optional<QString>& failure)> done)> useFolga;
        std::function<void()> alertSound;
        // When the running focus ends, if known.
        std::function<std::optional<QDateTime>()> focusEnd;
        // Opens the assistant's request window for a host and its address.
        std::function<void(const QString& host, const QString& address)> askOrla;
        // The site catalogue's id of a host, for the analytics event.
        std::function<std::optional<QString>(const QString& host)> catalogueId;
    };

    DesktopBrowserShield(AccessibilityTree& tree, BrowserWindows& windows, KeySender& keys, ShieldPanelHost& panel,
        Clock& clock, Scheduler& scheduler, Environment environment, Collaborators collaborators,
        ShieldReads& reads = ShieldReads::inlineReads(), QObject* parent = nullptr);
    ~DesktopBrowserShield() override;

    // The shield of the running application, on the real desktop.
    static DesktopBrowserShield& shared();

    // The applications treated as web browsers, by desktop-file ID (and the
    // other platforms' identifiers, kept as data).
    static const QSet<QString>& browsers();
    static const QStringList& messages();

    // Follows what the browsers announce in their trees (see
    // `AccessibilityEvents`): an announcement of the browser in front runs a
    // pass at once, and once the browser has announced anything the steady
    // pass over an allowed page runs every 2 s instead of twice a second.
    void follow(AccessibilityEvents& events);

    void start();
    void stop();
    bool isStarted() const { return m_pacing.started(); }
    void setEnabled(bool on);
    // Switches the desktop's accessibility on; browsers started before must
    // be restarted to publish their trees.
    void requestPermission();

    bool enabled() const { return m_enabled; }
    bool hasPermission() const { return m_hasPermission; }
    // Why the shield cannot see a browser right now, for the account page;
    // empty when nothing is wrong.
    QString detail() const { return m_detail; }
    // The browser built on Chromium last read by its windows' titles alone
    // (its desktop-file ID and name), empty once a browser in front is read
    // in full or not at all.
    QString titleOnlyBrowser() const { return m_titleOnlyId; }
    QString titleOnlyBrowserName() const { return m_titleOnlyName; }

    // One pass of the scan (the timer runs it twice a second while a browser
    // is in front or the panel is up; a browser brought to the front wakes
    // it). Its tree
    // reads run through `ShieldReads`; a pass asked for while one is under
    // way runs right after it.
    void observe();

    // The panel's actions on the covered page.
    void closeTab();
    void goBack();
    void useFolga();
    void askOrla();

    // For measurements, in ms: how long the last pass's tree reads took, how
    // long the pass held the GUI thread besides building the panel, and how
    // long building the last panel took.
    qint64 lastPassMs() const { return m_lastPassMs; }
    qint64 lastHoldMs() const { return m_lastHoldMs; }
    qint64 lastShowMs() const { return m_lastShowMs; }

    bool covering() const { return m_shownHost.has_value(); }
    std::optional<QString> shownHost() const { return m_shownHost; }

Q_SIGNALS:
    void enabledChanged();
    void hasPermissionChanged();
    void detailChanged();
    void titleOnlyBrowserChanged();

private:
    using Strip = BrowserPageReader::Strip;
    using Reading = BrowserPageReader::Reading;
    using Sight = BrowserPageReader::Sight;
    using CoveredFacts = BrowserPageReader::CoveredFacts;
    using ShownWindow = ShieldShownWindow;

    // Runs `read` through the reads; `then` gets its result on this
    // object's thread.
    template <typename T> void ask(std::function<T(BrowserPageReader&)> read, std::function<void(T)> then);

    void pass();
    void announced(const QString& service);
    // Listens to the announcements while started, where the bus allows.
    void listen();
    // What a pass found, applied: dispatched to the steps below.
    // `closing` is what the pass watched go.
    void apply(const std::optional<QString>& hosts, const std::optional<FrontApp>& front, const Sight& sight,
        const std::optional<BrowserPageReader::Closing>& closing);
    // The passes saw the closed tab go; false when its panel went with it.
    bool closeSeenThrough();
    // What the account page says of the browser in front.
    void sayUnreadable(const FrontApp& front);
    void sayReadable(const FrontApp& front, const Sight& sight);
    // A page not (surely) blocked: the covered window's panel goes at its
    // second clear reading, or once it has read unsure for a second.
    void applyAllowed(const QString& identity, const Sight& sight);
    // The panel goes from a page the shield can no longer read as blocked;
    // read as blocked again, the page is covered again as the same attempt.
    void leaveUnread();
    // The close ended a second after the browser was asked, its tab not seen
    // to go: the covered window is read again at once.
    void closeUnseen();
    // A blocked page: its own panel, or the one over it kept in place.
    void applyBlocked(const FrontApp& front, const AxElement& window, const Sight& sight);
    void note(const QString& text);
    // Forgets what was said of a browser that is no longer running.
    void forgetClosedBrowser();
    // The debug line of what a pass found, written when it differs from the
    // last one.
    void passState(const QString& state);
    std::optional<QString> readHosts();
    // The web addresses the browser `pid` was started with, while it started
    // a moment ago; else none.
    QStringList startAddresses(qint64 pid) const;

    void show(const QString& host, const QString& address, const QString& message, const std::optional<QRect>& frame,
        const FrontApp& app, const AxElement& window, std::optional<WindowRef> number,
        const BrowserPageReader::BlockedPage& page);
    void dismiss();
    void leave();
    // Keeps the panel just above the covered window (reading where it is
    // first), or hides it while the window is off screen.
    void glue();
    void glue(const CoveredFacts& facts);
    void raise(const CoveredFacts& facts);
    void lifted();

    void setPermission(bool value);
    void setDetail(const QString& text);
    void setTitleOnly(const QString& id, const QString& name);
    std::unique_ptr<QSettings> settings() const;
    static std::unique_ptr<QSettings> settingsAt(const QString& file);
    // Counts a new blocked attempt and stores the next message's index.
    void countAttempt(int nextMessage);

    BrowserWindows& m_windows;
    ShieldPanelHost& m_panel;
    Clock& m_clock;
    Scheduler& m_scheduler;
    Environment m_env;
    Collaborators m_collaborators;
    ShieldReads& m_reads;
    HostsFileSnapshot m_hosts;
    // Used on the reads' thread only, through ask().
    std::unique_ptr<BrowserPageReader> m_reader;
    // Where the panel stands over the covered window.
    ShieldCoverPlacement m_placement;
    // When passes run: the timer, the announcements, one pass at a time.
    ShieldScanPacing m_pacing;
    // "Fechar aba", from the press until its tab is gone.
    ShieldTabCloser m_closer;

    bool m_enabled = true;
    bool m_hasPermission = false;
    QString m_detail;
    // The browser the detail and the title-only state speak of: once it is
    // no longer running, neither says anything.
    qint64 m_detailPid = 0;
    QString m_titleOnlyId;
    QString m_titleOnlyName;
    AccessibilityEvents* m_events = nullptr;
    QMetaObject::Connection m_announcements;
    QMetaObject::Connection m_activation;
    BrowserShieldAttempts m_attempts;
    std::optional<QString> m_shownHost;
    std::optional<RunningApp> m_previousApp;
    QString m_lastNote;
    QString m_lastState;
    BrowserPageReader::BlockedPage m_blockedPage;
    std::optional<ShownWindow> m_shownWindow;
    std::optional<QString> m_shownAddress;
    int m_clearReads = 0;
    // The covered page's tab was seen to go after "Fechar aba".
    bool m_coveredTabClosed = false;
    // Since when the covered window has read unsure, reading after reading.
    std::optional<QDateTime> m_unsureSince;
    // A close ended unseen: the next reading not blocked takes the panel away.
    bool m_leaveUnlessBlocked = false;
    // The covered page's attempt and message, and the attempt of a page left
    // because it could not be read (covered again without a new count while
    // the passes keep the fast period).
    QString m_shownKey;
    QString m_shownMessage;
    std::optional<QString> m_leftUnread;
    // The next message to show; stored after each attempt.
    qint64 m_messageIndex = 0;
    // Changes whenever the panel comes or goes: a pass whose reads began
    // before is not applied.
    quint64 m_generation = 0;
    qint64 m_lastPassMs = 0;
    qint64 m_lastHoldMs = 0;
    qint64 m_lastShowMs = 0;
};

template <typename T>
void DesktopBrowserShield::ask(std::function<T(BrowserPageReader&)> read, std::function<void(T)> then)
{
    ShieldReaderAccess(m_reads, *m_reader, this).ask<T>(std::move(read), std::move(then));
}

} // namespace kestravin
