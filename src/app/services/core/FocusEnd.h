#pragma once

#include "app/models/Schedule.h"
#include "app/platform/Clock.h"
#include "contract/LocalTime.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace kestravin {

// When the focus running now ends, as the covering panels say it: the end of
// a session started by hand while it lies ahead, else the end of the
// schedule's range in force. "Now" is the injected clock's, like every other
// question of time in the services.
class FocusEnd {
public:
    struct Inputs {
        // The hand-started session's end; invalid when none runs.
        std::function<QDateTime()> sessionEnd;
        std::function<Schedule()> schedule;
        ZoneSource timeZone;
    };

    FocusEnd(Clock& clock, Inputs inputs);

    std::optional<QDateTime> operator()() const;

private:
    Clock* m_clock;
    Inputs m_inputs;
};

} // namespace kestravin
