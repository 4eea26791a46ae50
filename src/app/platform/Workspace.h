#pragma once

#include "app/platform/FrontAppSource.h"
#include "app/platform/WindowControl.h"

#include <QString>

namespace kestravin {

// A desktop that both tells the front app and acts on windows through one
// connection (an X11 display through EWMH, a compositor's toplevel protocol).
// Each backend says itself what it can do to an app's windows
// (`capabilities()`) and how it closes them. Everything runs on the GUI
// thread.
class Workspace : public FrontAppSource, public WindowControl {
    Q_OBJECT
public:
    using FrontAppSource::FrontAppSource;
    ~Workspace() override = default;
};

} // namespace kestravin
