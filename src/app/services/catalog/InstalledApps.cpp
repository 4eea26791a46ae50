/*
 * Lists the applications installed here and gives each one an icon. `refresh` runs the static
 * `scan` on a worker thread through QtConcurrent. The watcher's finished handler then stores the
 * result on the GUI thread, emits `appsChanged`, and clears `m_loading`. `icon` finds an app by
 * its entry path in the published list, builds the icon with `iconFor` and keeps it in `m_icons`
 * for later calls.
 */
#include "app/services/catalog/InstalledApps.h"

#include "app/models/AppBlockPolicy.h"
#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/DesktopIcons.h"
#include "app/platform/SharedInstance.h"

#include <QCollator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Drawn when neither the theme nor the entry offers an icon (also in test
// runs without any icon theme): a plain rounded square.
QIcon genericIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x71, 0x6B, 0x63), 3.0));
    // The fill uses the outline's colour at alpha 40 of 255, so the square's inside is only
    // lightly tinted.
    painter.setBrush(QColor(0x71, 0x6B, 0x63, 40));
    painter.drawRoundedRect(QRectF(8, 8, 48, 48), 12, 12);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

InstalledApps::InstalledApps(
    std::function<QStringList()> applicationDirs, std::optional<QString> ownBundleID, QObject* parent)
    : QObject(parent), m_applicationDirs(std::move(applicationDirs)), m_ownBundleID(std::move(ownBundleID))
{
}

InstalledApps& InstalledApps::shared()
{
    return SharedInstance<InstalledApps>::get();
}

QList<InstalledApp> InstalledApps::scan(const QStringList& applicationDirs, const std::optional<QString>& ownBundleID)
{
    const DesktopEntryIndex index(applicationDirs);
    QList<InstalledApp> apps;
    QSet<QString> seen;
    for (const DesktopEntry& entry : index.entries()) {
        if (AppBlockPolicy::isProtected(entry.id, ownBundleID)) {
            continue;
        }
        // The first entry for an identifier wins: "org.App" followed by "org.app" keeps only
        // "org.App".
        const QString key = entry.id.toLower();
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        apps.append({ entry.id, entry.name, entry.filePath, entry.iconName });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps the folder order between apps whose names compare equal, and the
    // case-insensitive collator puts "alpha" before "Beta".
    std::stable_sort(apps.begin(), apps.end(),
        [&](const InstalledApp& a, const InstalledApp& b) { return collator.compare(a.name, b.name) < 0; });
    return apps;
}

void InstalledApps::refresh()
{
    // A refresh asked for during a scan is dropped, not queued; the caller sees the running scan's
    // result.
    if (m_loading) {
        return;
    }
    m_loading = true;
    // The watcher is a child of this object and deletes itself later from its own finished
    // handler.
    auto* watcher = new QFutureWatcher<QList<InstalledApp>>(this);
    connect(watcher, &QFutureWatcher<QList<InstalledApp>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_apps = watcher->result();
        Q_EMIT appsChanged();
        // `loadedChanged` fires only after the first completed scan.
        if (!m_loaded) {
            m_loaded = true;
            Q_EMIT loadedChanged();
        }
        m_loading = false;
    });
    // The directory list is asked for here, on the GUI thread, and `scan` receives its own copies
    // of both arguments.
    watcher->setFuture(QtConcurrent::run(&InstalledApps::scan, m_applicationDirs(), m_ownBundleID));
}

std::optional<InstalledApp> InstalledApps::app(const QString& bundleIdentifier) const
{
    return InstalledAppList::find(m_apps, bundleIdentifier);
}

QList<InstalledApp> InstalledApps::popular() const
{
    return InstalledAppList::popular(m_apps);
}

QIcon InstalledApps::iconFor(const QString& iconName, const QString& appName)
{
    // The entry's own icon through the icon theme; without one, the app's
    // initial, which still tells one app from another; a generic icon last.
    QIcon icon = DesktopIcons::fromEntry(iconName);
    // Only a name with non-blank text gets a monogram. A path found in no app has an empty name,
    // so it goes straight to the theme's generic executable icon.
    if (icon.isNull() && !appName.trimmed().isEmpty()) {
        icon = DesktopIcons::monogram(appName);
    }
    if (icon.isNull()) {
        icon = DesktopIcons::fromEntry(u"application-x-executable"_s);
    }
    if (icon.isNull()) {
        // Painted once, the first time nothing else is found, and shared afterwards.
        static const QIcon fallback = genericIcon();
        icon = fallback;
    }
    return icon;
}

QIcon InstalledApps::icon(const QString& path)
{
    if (const auto it = m_icons.constFind(path); it != m_icons.cend()) {
        return *it;
    }
    QString iconName;
    QString name;
    // A linear search by entry path; the first match gives the icon name and the app name.
    for (const InstalledApp& app : std::as_const(m_apps)) {
        if (app.path == path) {
            iconName = app.iconName;
            name = app.name;
            break;
        }
    }
    const QIcon found = iconFor(iconName, name);
    // The result is cached even when the path matched no app.
    m_icons.insert(path, found);
    return found;
}

} // namespace kestravin
