#include "app/models/InstalledApp.h"

#include "app/models/AppBlockPolicy.h"

namespace kestravin::InstalledAppList {

std::optional<InstalledApp> find(const QList<InstalledApp>& apps, const QString& bundleIdentifier)
{
    for (const InstalledApp& app : apps) {
        if (app.bundleIdentifier.compare(bundleIdentifier, Qt::CaseInsensitive) == 0) {
            return app;
        }
    }
    return std::nullopt;
}

QList<InstalledApp> popular(const QList<InstalledApp>& apps)
{
    // The popular list spells some Flatpak IDs both ways (`com.spotify.client`
    // and `com.spotify.Client`); the lookup ignores letter case, so both find
    // the one installed entry, which is listed once.
    QList<InstalledApp> found;
    for (const QString& id : AppBlockPolicy::popularBundleIDs()) {
        const std::optional<InstalledApp> app = find(apps, id);
        if (app && !find(found, app->bundleIdentifier)) {
            found.append(*app);
        }
    }
    return found;
}

} // namespace kestravin::InstalledAppList
