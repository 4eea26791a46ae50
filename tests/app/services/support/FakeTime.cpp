/*
 * A fake clock and scheduler. runLater and startTimer entries wait in a map ordered by (due ms,
 * sequence number), so entries due at the same moment run in the order they were added. advance()
 * moves the time to each due entry in turn, skips entries whose timer stopped or whose context is
 * gone, queues repeating timers again and then runs them. A timer object shares an alive flag with
 * its queued entry.
 */
#include "FakeTime.h"

#include <algorithm>

namespace kestravin::test {

class FakeTime::FakeTimer final : public Timer {
public:
    // Stopping or destroying the timer clears the shared flag, so its queued entry is skipped. A
    // one-shot timer also reads inactive once it has fired.
    explicit FakeTimer(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) { }
    ~FakeTimer() override { *m_alive = false; }
    void stop() override { *m_alive = false; }
    bool isActive() const override { return *m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

FakeTime::FakeTime(QDateTime start) : m_now(std::move(start))
{
}

void FakeTime::enqueue(qint64 dueMs, Entry entry)
{
    // The sequence number breaks ties between entries due at the same millisecond.
    m_queue.emplace(std::make_pair(dueMs, m_sequence++), std::move(entry));
}

void FakeTime::runLater(std::chrono::milliseconds delay, QObject* context, Action action)
{
    Entry entry;
    // Kept apart from `context` so that an entry made without a context is not taken for one whose
    // context has gone.
    entry.hasContext = context != nullptr;
    entry.context = context;
    entry.action = std::move(action);
    entry.alive = std::make_shared<bool>(true);
    // A negative delay is clamped to zero and runs at the current time.
    enqueue(m_now.toMSecsSinceEpoch() + std::max<qint64>(delay.count(), 0), std::move(entry));
}

std::unique_ptr<Timer> FakeTime::startTimer(std::chrono::milliseconds interval, bool repeating, Action action)
{
    Entry entry;
    entry.interval = interval;
    entry.repeating = repeating;
    entry.action = std::move(action);
    entry.alive = std::make_shared<bool>(true);
    auto timer = std::make_unique<FakeTimer>(entry.alive);
    enqueue(m_now.toMSecsSinceEpoch() + interval.count(), std::move(entry));
    return timer;
}

void FakeTime::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + by.count();
    // Entries added by running actions take part too. From 0, advance(1s) fires a timer at 300 ms;
    // its runLater(200ms) is due at 500 and runs in the same advance.
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto node = m_queue.extract(m_queue.begin());
        Entry entry = std::move(node.mapped());
        m_now = m_now.addMSecs(node.key().first - m_now.toMSecsSinceEpoch());
        if (!*entry.alive || (entry.hasContext && !entry.context)) {
            continue;
        }
        if (entry.repeating) {
            // The copy shares the alive flag, so an action that stops its own timer also drops
            // this requeued run. An interval of 0 comes back 1 ms later instead of repeating at
            // the same moment without end.
            Entry again = entry;
            enqueue(node.key().first + std::max<qint64>(entry.interval.count(), 1), std::move(again));
        } else {
            *entry.alive = false; // a one-shot timer is over once it fired
        }
        entry.action();
    }
    // Work that advanced time itself (a read that costs time) may have moved
    // it past `by`: it does not go back.
    m_now = m_now.addMSecs(std::max<qint64>(0, target - m_now.toMSecsSinceEpoch()));
}

std::vector<std::chrono::milliseconds> FakeTime::activeIntervals() const
{
    std::vector<std::chrono::milliseconds> intervals;
    for (const auto& [key, entry] : m_queue) {
        // Entries of stopped timers still in the queue are left out.
        if (entry.repeating && *entry.alive) {
            intervals.push_back(entry.interval);
        }
    }
    return intervals;
}

} // namespace kestravin::test
