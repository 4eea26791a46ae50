#pragma once

#include "app/platform/FrontAppSource.h"
#include "app/platform/ShellDoor.h"

#include <QString>

#include <optional>

namespace kestravin {

struct DesktopSupport;

// What the session's desktop keeps the app blocker and the goal apps' time
// from doing, in the person's words, with what they can do about it; empty
// where nothing is missing.
namespace DesktopLimitsText {

QString of(const DesktopSupport& support);
// The same with Kestravin's door into the shell as it stands now, where it
// is known: the person may have opened it after the start (an open door sees
// every app and hides it), or it may have shut since.
QString of(const DesktopSupport& support, const std::optional<ShellDoor::Status>& doorNow);

// Which apps are seen with Kestravin's door into the shell shut, from what
// the backends behind it reach, and how the seen native apps are blocked:
// "só os apps que rodam pelo XWayland são vistos: …". Lower-case, without a
// full stop, to follow what the door is missing.
QString seenWithoutDoor(FrontAppSource::Reaches reach);

} // namespace DesktopLimitsText

} // namespace kestravin
