#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace kestravin {

class WindowStates;

// Once the system's authentication is over, the window that asked for it
// comes back to the front: the last ordinary window of the application that
// had the focus (the settings or first-run window whose button asked for the
// daemon). Dialogs and panels that took the focus since do not count.
class AskingWindowReturn : public QObject {
    Q_OBJECT
public:
    // Follows the application's focus from now on, starting with the window
    // that has it.
    explicit AskingWindowReturn(WindowStates& states, QObject* parent = nullptr);

    QWidget* askingWindow() const { return m_window; }

public Q_SLOTS:
    // Restores, raises and activates the asking window while it is shown;
    // one that was closed stays closed.
    void bringBack();

private:
    void remember(QWindow* focused);

    WindowStates& m_states;
    QPointer<QWidget> m_window;
};

} // namespace kestravin
