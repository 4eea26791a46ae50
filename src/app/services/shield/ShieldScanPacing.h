#pragma once

#include "app/platform/Scheduler.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace kestravin {

// When the shield's scan passes run. While started, a timer asks for one
// twice a second, and every 2 s instead over an allowed page of a browser
// that announces its changes; it sleeps while nothing is to be read, until
// a browser comes to the front. An announcement of the browser read last
// asks for a pass at once (one for a burst). One pass runs at a time: one
// asked for while another is under way runs right after it.
class ShieldScanPacing {
public:
    // The period while a browser is read or a window covered.
    static constexpr std::chrono::milliseconds scanPeriod { 500 };
    // Over an allowed page of a browser whose announcements are followed.
    static constexpr std::chrono::milliseconds steadyPeriod { 2000 };
    // Announcements come in bursts (a page loading renames its elements),
    // their messages within a few milliseconds of each other: one pass after
    // the first of them. Each millisecond here is one more before a new page
    // is covered.
    static constexpr std::chrono::milliseconds announcementDelay { 10 };

    struct Hooks {
        // Asks for a pass (the shield decides whether one runs).
        std::function<void()> observe;
        // Whether a window is covered: the scan then keeps the fast period.
        std::function<bool()> covering;
        // An announcement came while a pass reads: that pass stops searching
        // for the page, and the next one reads it right after.
        std::function<void()> interrupt;
    };

    // `context` holds the delayed work: none runs once it is gone.
    ShieldScanPacing(Scheduler& scheduler, QObject* context, Hooks hooks);
    ~ShieldScanPacing();

    void start();
    // Stops the timer and forgets the browser read last.
    void stop();
    bool started() const { return m_started; }

    // Runs the timer again after it slept for want of a browser.
    void wake();
    // The timer sleeps until the next wake.
    void sleep() { m_timer.reset(); }
    bool awake() const { return m_timer != nullptr; }
    // Starts the running timer again when its period no longer fits.
    void pace();
    std::chrono::milliseconds period() const;

    // Whether a pass is under way; asking for one meanwhile owes another.
    bool deferWhileRunning();
    void passStarted() { m_passRunning = true; }
    void passEnded() { m_passRunning = false; }
    // Whether a pass is owed (and no longer owed once asked).
    bool takeOwedPass();

    // The browser whose tree the last pass read, by its bus name: a new
    // one has still to show whether it announces its changes.
    void browserRead(const QString& service);
    const QString& browserService() const { return m_browserService; }
    // A browser is in front whose window could not be read yet: one just
    // started publishes its tree a piece at a time, and until a pass has
    // read its window every announcement may be its first and asks for a
    // pass, so that its page is covered when it names it, not at a tick.
    void awaitBrowser(bool awaiting) { m_awaitingBrowser = awaiting; }
    bool awaitingBrowser() const { return m_awaitingBrowser; }
    bool browserAnnounces() const { return m_browserAnnounces; }
    // An application announced a change in its tree; only the browser read
    // last counts.
    void announced(const QString& service);

private:
    Scheduler& m_scheduler;
    QObject* m_context;
    Hooks m_hooks;
    bool m_started = false;
    std::unique_ptr<Timer> m_timer;
    std::chrono::milliseconds m_timerPeriod { 0 };
    QString m_browserService;
    bool m_browserAnnounces = false;
    bool m_awaitingBrowser = false;
    bool m_announcedPass = false;
    bool m_passRunning = false;
    bool m_passAgain = false;
};

} // namespace kestravin
