#pragma once

#include <QString>

namespace kestravin {

class ActivityProbe;
class BrowserWindows;
class KeySender;
struct DesktopSession;
class ShellDoor;
class Workspace;

// The desktop side of the composition root: everything the application sees
// of the person's desktop, built from the one session detected at start.
namespace SessionDesktop {

// Keeps `session` for everything below and installs the panels' window
// states for it and Qt's platform. Once, before anything asks.
void install(const DesktopSession& session, const QString& ownDesktopId);
const DesktopSession& session();

// The session's front-app source and window control, chosen once from the
// ordered list of backends (DesktopChoice); DesktopSupport is installed and
// the choice logged on the first call.
Workspace& workspace();
// The door into the session's shell, from the doors this build has.
// `bundledExtensionRoot`: both forms of the GNOME extension when running
// from the portable bundle; empty for the Debian package.
ShellDoor* newShellDoor(const QString& bundledExtensionRoot);
// The shield's view of the browsers: on an X11 session their windows, placed
// and stacked; on a Wayland session only the app in front, from the
// session's workspace, with the panel over the whole screen.
BrowserWindows* newBrowserWindows();
// The keys the shield sends to a browser (XTest, which reaches X11 and
// XWayland windows); without X11 in the build, keys that are never sent.
KeySender* newKeySender();
// How long the person has not touched keyboard or pointer, from the first
// source of the ordered idle list that answers.
const ActivityProbe& idleTime();

} // namespace SessionDesktop

} // namespace kestravin
