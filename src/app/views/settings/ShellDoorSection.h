#pragma once

#include "app/platform/linux/gnome/GnomeShellExtension.h"

#include <QDBusConnection>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace kestravin {

class BrandButton;

// What Kestravin's door into the desktop (GNOME's extension, KWin's script)
// lets the app blocker do, as the permission page and the wizard say it.
struct ShellDoorStatus {
    enum class Door { none, gnomeExtension, kwinScript };
    Door door = Door::none;
    // The desktop as people call it ("GNOME", "KDE Plasma").
    QString desktop;
    // GNOME: the extension's state.
    GnomeShellExtension::State extension = GnomeShellExtension::State::NotInstalled;
    // KWin: whether the script runs.
    bool scriptRunning = false;
    // Why the door is shut, when the desktop said.
    QString error;

    // The sentence for the person: the desktop, whether blocked apps can be
    // hidden there, and what to do if not. Empty when there is no door.
    QString sentence() const;
    // Whether the person can turn the door on from here (GNOME's extension).
    bool canEnable() const;

    // The running session's, on its session bus.
    static ShellDoorStatus current(QDBusConnection bus);
};

// One line of the permission page and of the wizard's permission step on
// GNOME and Plasma under Wayland: the status sentence, and the button that
// turns GNOME's extension on when the person agrees. Hidden elsewhere.
class ShellDoorSection : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::function<ShellDoorStatus()> status;
        // Turns the door on and returns the status after.
        std::function<ShellDoorStatus()> enable;
        // On the session bus.
        static Services shared();
        static Services forBus(QDBusConnection bus);
    };

    explicit ShellDoorSection(Services services, QWidget* parent = nullptr);

    QString sentence() const;
    BrandButton* enableButton() const { return m_enable; }
    void refresh();

private:
    void show(const ShellDoorStatus& status);

    Services m_services;
    QLabel* m_sentence;
    BrandButton* m_enable;
};

} // namespace kestravin
