#pragma once

#include <QIcon>
#include <QString>

namespace kestravin::DesktopIcons {

// The icon a desktop entry's Icon= value names, looked up as a desktop does:
// an absolute path as it is; a name in the icon theme, then in hicolor (also
// where the platform names no theme, as on the offscreen platform or a bare
// window manager), then in the pixmaps folders. Null when nothing there
// draws.
QIcon fromEntry(const QString& iconName);

// A stand-in for an app without an icon: the first letter of its name on a
// rounded square of a colour that the name picks, so apps without icons
// still tell apart.
QIcon monogram(const QString& appName);

} // namespace kestravin::DesktopIcons
