#include "app/services/shield/ShieldScanPacing.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kestravin {

Q_DECLARE_LOGGING_CATEGORY(lcShield)

ShieldScanPacing::ShieldScanPacing(Scheduler& scheduler, QObject* context, Hooks hooks)
    : m_scheduler(scheduler), m_context(context), m_hooks(std::move(hooks))
{
}

ShieldScanPacing::~ShieldScanPacing() = default;

void ShieldScanPacing::start()
{
    m_started = true;
    wake();
}

void ShieldScanPacing::stop()
{
    m_started = false;
    m_timer.reset();
    m_passAgain = false;
    m_browserService.clear();
    m_browserAnnounces = false;
    m_awaitingBrowser = false;
}

void ShieldScanPacing::wake()
{
    if (!m_started || m_timer) {
        return;
    }
    m_timerPeriod = period();
    m_timer = m_scheduler.startTimer(m_timerPeriod, true, [this] { m_hooks.observe(); });
}

std::chrono::milliseconds ShieldScanPacing::period() const
{
    const bool covering = m_hooks.covering && m_hooks.covering();
    return m_browserAnnounces && !covering ? steadyPeriod : scanPeriod;
}

void ShieldScanPacing::pace()
{
    if (m_timer && m_timerPeriod != period()) {
        m_timer.reset();
        wake();
    }
}

bool ShieldScanPacing::deferWhileRunning()
{
    if (m_passRunning) {
        m_passAgain = true;
    }
    return m_passRunning;
}

bool ShieldScanPacing::takeOwedPass()
{
    const bool owed = m_passAgain;
    m_passAgain = false;
    return owed;
}

void ShieldScanPacing::browserRead(const QString& service)
{
    m_awaitingBrowser = false;
    if (service != m_browserService) {
        m_browserService = service;
        m_browserAnnounces = false;
        pace();
    }
}

void ShieldScanPacing::announced(const QString& service)
{
    // Other applications (this one included) announce their own changes. A
    // browser new in front is announced by the desktop.
    const bool followed = !m_browserService.isEmpty() && service == m_browserService;
    if (!followed && !m_awaitingBrowser) {
        return;
    }
    if (followed && !m_browserAnnounces) {
        qCDebug(lcShield).noquote() << u"the browser in front announces its changes: steady passes every 2 s"_s;
        m_browserAnnounces = true;
        pace();
    }
    if (m_passRunning) {
        // What the browser announced came after that pass's reads began: the
        // pass right after it reads it, without waiting for the burst, and
        // that pass cuts a search of the window short (a page not there yet
        // is searched for for up to a second or two on a busy machine, while
        // the announced page waits).
        m_passAgain = true;
        if (m_hooks.interrupt) {
            m_hooks.interrupt();
        }
        return;
    }
    if (m_announcedPass) {
        return;
    }
    m_announcedPass = true;
    m_scheduler.runLater(announcementDelay, m_context, [this] {
        m_announcedPass = false;
        if (m_started) {
            m_hooks.observe();
        }
    });
}

} // namespace kestravin
