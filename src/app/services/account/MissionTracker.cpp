/*
 * Counts the seconds in which a chosen app is frontmost and the user is not idle, keeps that count
 * per day in settings, and combines it with the account snapshot to build goal lines. Each tick
 * and each snapshot change runs publish and then claim. Publish rebuilds the lines and signals
 * only when they differ. Claim asks earn for each claimable goal whose key is not yet in today's
 * claimed set. Ticks only happen after start; the constructor just restores the app list and time
 * log and publishes once.
 */
#include "MissionTracker.h"

#include "DesktopAccountService.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/SharedInstance.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

const QString MissionTracker::appIDsKey = u"kestravin.missionApps"_s;
const QString MissionTracker::timeLogKey = u"kestravin.missionAppTime"_s;

MissionTracker::MissionTracker(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    // Without an injected earn, claims go to the account's earnFolga; with neither an account nor
    // an earn, earn stays empty and claim returns early.
    if (!m_env.earn && m_env.account) {
        m_env.earn = [account = m_env.account](
                         const AccountMission& mission, std::function<void(std::optional<AccountFailure>)> done) {
            account->earnFolga(mission, std::move(done));
        };
    }
    if (m_env.settings) {
        m_appIDs = m_env.settings->value(appIDsKey).toStringList();
        const QJsonDocument stored = QJsonDocument::fromJson(m_env.settings->value(timeLogKey).toString().toUtf8());
        // A missing or unreadable stored log leaves m_log as it was.
        if (const auto log = AppTimeLog::fromJson(stored.object())) {
            m_log = *log;
        }
    }
    if (m_env.account) {
        // A new snapshot can bring new missions or folga, which can change the lines and which
        // goals are claimable.
        connect(m_env.account, &DesktopAccountService::snapshotChanged, this, [this] {
            publish();
            claim();
        });
    }
    publish();
}

MissionTracker& MissionTracker::shared()
{
    return SharedInstance<MissionTracker>::get();
}

MissionTracker::~MissionTracker() = default;

void MissionTracker::setAppIDs(const QStringList& appIDs)
{
    m_appIDs = appIDs;
    if (m_env.settings) {
        m_env.settings->setValue(appIDsKey, m_appIDs);
    }
    Q_EMIT appIDsChanged();
}

void MissionTracker::start()
{
    // A second call returns here, and without a scheduler no tick ever runs.
    if (m_timer || !m_env.scheduler) {
        return;
    }
    m_lastTick = m_env.clock->now();
    m_timer = m_env.scheduler->startTimer(tickInterval, true, [this] { tick(); });
}

void MissionTracker::tick()
{
    const QDateTime now = m_env.clock->now();
    // Only the time since the last tick counts, and never more than one
    // tick's worth: a machine that slept was not in use.
    double seconds = m_lastTick ? m_lastTick->msecsTo(now) / 1000.0 : 0;
    // Example: if the last tick was 25 s ago after a sleep, the value is clamped to 10 s; on the
    // first tick there is no m_lastTick, so 0 s is counted.
    seconds = std::clamp(seconds, 0.0, tickInterval.count() / 1000.0);
    m_lastTick = now;

    const QString today = AppTimeLog::dayKey(now, m_env.timeZone.current());
    // On a new day the seconds and the claimed keys are reset, so each goal can be claimed again
    // that day.
    if (m_log.day != today) {
        m_log = AppTimeLog { today, 0 };
        m_claimed.clear();
        saveLog();
    }
    if (seconds > 0 && m_env.probe && !m_appIDs.isEmpty()) {
        const std::optional<QString> front = m_env.probe->frontmostAppID();
        const auto idle = m_env.probe->idleTime();
        // The user counts as present when the probe cannot report idle time or when idle time is
        // under two minutes. The front ID is lowercased, so it matches only stored IDs written in
        // lower case.
        const bool present = !idle || *idle < idleAfter;
        if (front && present && m_appIDs.contains(front->toLower())) {
            m_log.seconds += seconds;
            saveLog();
        }
    }
    publish();
    claim();
}

void MissionTracker::publish()
{
    QList<MissionLine> lines;
    if (m_env.account && m_env.account->snapshot()) {
        const DesktopAccountSnapshot& snapshot = *m_env.account->snapshot();
        const QString today
            = m_env.clock ? AppTimeLog::dayKey(m_env.clock->now(), m_env.timeZone.current()) : m_log.day;
        // Minutes are floored, so 119 s gives 1. A log from another day gives 0.
        const qint64 minutes = m_log.day == today ? qint64(std::floor(m_log.seconds / 60)) : 0;
        lines = MissionLine::make(snapshot.missions.value_or(QList<AccountMission> {}), snapshot.folga, minutes);
    }
    if (lines != m_lines) {
        m_lines = lines;
        Q_EMIT linesChanged();
    }
}

void MissionTracker::claim()
{
    if (!m_env.account || !m_env.account->snapshot() || !m_env.clock || !m_env.earn) {
        return;
    }
    const QString today = AppTimeLog::dayKey(m_env.clock->now(), m_env.timeZone.current());
    for (const MissionLine& line : MissionLine::claimable(m_lines, m_env.account->snapshot()->folga)) {
        // The key is inserted before earn answers, so a claim still in flight is not sent again by
        // the next tick.
        const QString key = today + u'|' + line.id();
        if (m_claimed.contains(key)) {
            continue;
        }
        m_claimed.insert(key);
        // The QPointer keeps the callback from touching a tracker destroyed before the answer
        // arrives.
        QPointer<MissionTracker> self(this);
        m_env.earn(AccountMission { line.id(), line.target }, [self, key](std::optional<AccountFailure> failure) {
            // A failed claim is tried again on a later tick.
            if (self && failure) {
                self->m_claimed.remove(key);
            }
        });
    }
}

void MissionTracker::saveLog()
{
    if (m_env.settings) {
        // The log is stored as a compact JSON string, the form the constructor parses back.
        m_env.settings->setValue(
            timeLogKey, QString::fromUtf8(QJsonDocument(m_log.toJson()).toJson(QJsonDocument::Compact)));
    }
}

} // namespace kestravin
