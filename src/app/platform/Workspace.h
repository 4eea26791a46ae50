#pragma once

#include "app/platform/FrontAppSource.h"
#include "app/platform/WindowControl.h"

#include <QString>

namespace kestravin {

// A desktop that both tells the front app and acts on windows through one
// connection (an X11 display through EWMH, a compositor's toplevel protocol).
// Everything runs on the GUI thread.
class Workspace : public FrontAppSource, public WindowControl {
    Q_OBJECT
public:
    using FrontAppSource::FrontAppSource;
    ~Workspace() override = default;

    // Hides and activates every app it knows; a backend that can do more or
    // less says so.
    Actions capabilities(const RunningApp&) const override { return Action::Hide | Action::Activate; }
    void close(const RunningApp&) override { }
};

} // namespace kestravin
