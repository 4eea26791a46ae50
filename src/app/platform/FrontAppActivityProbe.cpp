/*
 * Gives the front app's desktop file id, or nothing when no app is known in front or the id is
 * empty.
 */
#include "app/platform/FrontAppActivityProbe.h"

#include "app/platform/FrontAppSource.h"

namespace kestravin {

std::optional<QString> FrontAppActivityProbe::frontmostAppID() const
{
    const auto app = m_source.frontmostApplication();
    if (!app || app->desktopFileId.isEmpty()) {
        return std::nullopt;
    }
    return app->desktopFileId;
}

} // namespace kestravin
