#pragma once

#include <QString>

namespace kestravin {

struct DesktopSupport;

// What the session's desktop keeps the app blocker and the goal apps' time
// from doing, in the person's words, with what they can do about it; empty
// where nothing is missing.
namespace DesktopLimitsText {

QString of(const DesktopSupport& support);

} // namespace DesktopLimitsText

} // namespace kestravin
