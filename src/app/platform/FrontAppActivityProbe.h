#pragma once

#include "app/platform/ActivityProbe.h"

namespace kestravin {

class FrontAppSource;

// The mission tracker's probe over the session's front-app source (the same
// one the app blocker follows), with the idle time of another probe where
// the desktop tells it.
class FrontAppActivityProbe final : public ActivityProbe {
public:
    FrontAppActivityProbe(const FrontAppSource& source, const ActivityProbe* idle = nullptr)
        : m_source(source), m_idle(idle)
    {
    }

    std::optional<QString> frontmostAppID() const override;
    std::optional<std::chrono::milliseconds> idleTime() const override
    {
        return m_idle ? m_idle->idleTime() : std::nullopt;
    }

private:
    const FrontAppSource& m_source;
    const ActivityProbe* m_idle;
};

} // namespace kestravin
