#pragma once

#include "app/platform/ShieldPlatform.h"

#include <optional>

namespace kestravin {

// What a process of this computer was started with, read from /proc: its
// arguments (split at spaces as well: Chromium rewrites its own into one
// string) and how long ago it started. Nothing once it is gone.
std::optional<BrowserWindows::Started> processStart(qint64 pid);

} // namespace kestravin
