#pragma once

#include "app/platform/FrontAppSource.h"
#include "app/platform/ShellDoor.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace kestravin {

class BrandButton;

// One line of the permission page and of the wizard's permission step on
// GNOME and Plasma under Wayland: what Kestravin's door into the desktop (the
// extension, the KWin script) lets the app blocker do there, and the button
// that turns GNOME's extension on when the person agrees. Hidden where there
// is no such door.
class ShellDoorSection : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::function<ShellDoor::Status()> status;
        // Turns the door on and returns the status after.
        std::function<ShellDoor::Status()> open;
        // ShellDoor::shared()'s.
        static Services shared();
        static Services of(ShellDoor& door);
    };

    explicit ShellDoorSection(Services services, QWidget* parent = nullptr);

    // The sentence for the person: the desktop, whether blocked apps can be
    // hidden there, which apps are seen while the door is not open (from what
    // the backends behind it reach), and what to do. Empty when there is no
    // door.
    static QString sentenceFor(const ShellDoor::Status& status, FrontAppSource::Reaches reachWithoutDoor);
    // Whether the person can turn the door on from here (GNOME's extension).
    static bool canOpen(const ShellDoor::Status& status);

    QString sentence() const;
    BrandButton* enableButton() const { return m_enable; }
    void refresh();

private:
    void present(const ShellDoor::Status& status);

    Services m_services;
    QLabel* m_sentence;
    BrandButton* m_enable;
};

} // namespace kestravin
