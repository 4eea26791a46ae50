#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kestravin::tour {

// What a shot shows on purpose that the tour's world (DemoWorld.h) does not
// hold at its moment. The world test leaves those facts of the shot unread
// and reads the rest.
struct Departures {
    // Before the helper is installed, or after it was removed: the wizard,
    // the not-installed pages.
    bool helperMissing = false;
    // No account linked: the wizard, the signed-out pages.
    bool signedOut = false;
    // Settings that are not the world's: the defaults that stand in for a
    // file kept aside.
    bool otherSettings = false;
    // The desktop's accessibility switched off under the shield: the warning
    // that it does not work, with the button that switches it on.
    bool accessibilityOff = false;
    // A focus started by hand that ends before a folga taken now would (at
    // 12h50): the question and the panels' line that say the folga is worth
    // only that much.
    bool shortFocus = false;
};

// One picture of the tour: a screen built in the current appearance. The
// tour shows it, lets it settle, then renders it to "<name>-<light|dark>.png".
// A system dialog follows the desktop's theme, not the application's
// appearance, and a screen drawn in one scheme whatever the appearance is the
// same in both: each has one picture, "<name>.png".
struct Shot {
    QString name;
    std::function<std::unique_ptr<QWidget>()> make;
    bool systemDialog = false;
    bool oneScheme = false;
    Departures departures;

    bool onePicture() const { return systemDialog || oneScheme; }
};

// Every shot of the tour in registration order. Screen families add theirs
// from their own source file with a file-scope ShotRegistrar.
std::vector<Shot>& shots();

struct ShotRegistrar {
    ShotRegistrar(QString name, std::function<std::unique_ptr<QWidget>()> make, bool systemDialog = false,
        bool oneScheme = false, Departures departures = {})
    {
        shots().push_back({ std::move(name), std::move(make), systemDialog, oneScheme, departures });
    }
    ShotRegistrar(QString name, std::function<std::unique_ptr<QWidget>()> make, Departures departures)
        : ShotRegistrar(std::move(name), std::move(make), false, false, departures)
    {
    }
};

} // namespace kestravin::tour
