#pragma once

#include "app/platform/ShieldPlatform.h"

#include <QDateTime>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace kestravin {

// The window that the browser shield lays over a browser window showing a
// blocked page: frameless, always drawn dark, holding the shield view.
class ShieldPanelHost {
public:
    struct Content {
        QString host;
        QString message;
        std::optional<QDateTime> endsAt;
        std::function<void()> onFolga;
        std::function<void()> onRequest;
        std::function<void()> onCloseTab;
        std::function<void()> onDismiss;
        // Over the whole screen, where no window can be placed over another
        // (Wayland): the frame is then ignored.
        bool wholeScreen = false;
    };

    virtual ~ShieldPanelHost() = default;

    // Builds a new panel over `frame` (560 x 440 centred on the screen when
    // absent, the whole screen when the content asks), floating in front and
    // holding the keyboard.
    virtual void show(const Content& content, const std::optional<QRect>& frame) = 0;
    // Removes the panel.
    virtual void close() = 0;
    // A folga asked for from the panel was not started: its line says why.
    virtual void showFolgaFailure(const QString& why) = 0;
    virtual bool exists() const = 0;
    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect& frame) = 0;
    // Above every window, without taking the keyboard where the desktop
    // keeps a window above others; where it does not (Wayland), a panel that
    // lost the front is mapped anew, which brings it there with the keyboard.
    virtual void raiseFloating() = 0;
    // At the normal level, directly above the given window (an X11 one; the
    // panel stays where it is otherwise).
    virtual void glueAbove(WindowRef window) = 0;
    // Off screen, kept for the next raise or glue.
    virtual void orderOut() = 0;
};

} // namespace kestravin
