#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kestravin::tour {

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

    bool onePicture() const { return systemDialog || oneScheme; }
};

// Every shot of the tour in registration order. Screen families add theirs
// from their own source file with a file-scope ShotRegistrar.
std::vector<Shot>& shots();

struct ShotRegistrar {
    ShotRegistrar(
        QString name, std::function<std::unique_ptr<QWidget>()> make, bool systemDialog = false, bool oneScheme = false)
    {
        shots().push_back({ std::move(name), std::move(make), systemDialog, oneScheme });
    }
};

} // namespace kestravin::tour
