#pragma once

#include "app/services/assistant/DesktopAIService.h"

#include <QStringList>

#include <functional>

namespace kestravin {

// The shield's "ask Orla" on a blocked page: the request window comes up
// with the page's platform (or the blocked root it lies under) chosen and,
// for a video or post platform, the page's address as the link. The blocked
// sites are read at the moment of asking.
class OrlaHandOver {
public:
    struct Inputs {
        // The request service, asked for at the moment of asking.
        std::function<DesktopAIService&()> service;
        std::function<QStringList()> blockedSites;
        // Brings up the assistant's request window.
        std::function<void()> showWindow;
    };

    explicit OrlaHandOver(Inputs inputs);

    void operator()(const QString& host, const QString& address) const;

private:
    Inputs m_inputs;
};

} // namespace kestravin
