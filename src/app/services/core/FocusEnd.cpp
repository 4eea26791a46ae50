/*
 * Gives the running focus's end: a hand-started session's end while it lies after the clock's now,
 * else the schedule's next deactivation in the current zone.
 */
#include "app/services/core/FocusEnd.h"

namespace kestravin {

FocusEnd::FocusEnd(Clock& clock, Inputs inputs) : m_clock(&clock), m_inputs(std::move(inputs))
{
}

std::optional<QDateTime> FocusEnd::operator()() const
{
    const QDateTime now = m_clock->now();
    const QDateTime session = m_inputs.sessionEnd ? m_inputs.sessionEnd() : QDateTime();
    if (session.isValid() && session > now) {
        return session;
    }
    // With neither source, no end is known.
    if (!m_inputs.schedule) {
        return std::nullopt;
    }
    return m_inputs.schedule().nextDeactivation(now, m_inputs.timeZone.current());
}

} // namespace kestravin
