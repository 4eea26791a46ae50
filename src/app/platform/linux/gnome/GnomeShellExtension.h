#pragma once

#include "app/platform/linux/DesktopShellDoor.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kestravin {

// Kestravin's GNOME Shell extension as the person's shell knows it, and
// turning it on when the person agrees. GNOME Shell reads the extensions once,
// at login, and a Wayland shell cannot restart: an extension installed since
// (the portable bundle writes its copy into ~/.local/share) is enabled for the
// next login; one the shell knows is enabled at once.
class GnomeShellExtension : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView uuid = u"kestravin@kestravin.com";

    enum class State {
        // The shell runs it: every app in front is seen and can be hidden.
        Running,
        // Enabled, working from the next login.
        EnabledForNextLogin,
        // The shell has it but it is off.
        Disabled,
        // The shell has no copy of it (none installed before this login).
        NotInstalled,
        // The shell could not run it (error(), or a shell version it does
        // not declare).
        Failed,
    };

    // `bundledRoot`: the folder with both forms of the extension
    // (legacy/<uuid>, module/<uuid>) when the application runs from the
    // portable bundle; empty for the Debian package, which installs it for
    // every user. `dataHome`: $XDG_DATA_HOME by default.
    explicit GnomeShellExtension(
        QDBusConnection bus, QString bundledRoot = {}, QString dataHome = {}, QObject* parent = nullptr);

    State state() const;
    // Why the shell could not run the extension, in words for the person
    // (GNOME's own message for an error in it).
    QString error() const;
    // The same for the log.
    QString refusal() const;

    // Enables the extension (installing the bundle's copy first where the
    // shell has none) and returns the state it is in afterwards.
    State enable();

    // The extension as the session's door into GNOME Shell.
    static DesktopShellDoor::Door door(QDBusConnection bus, QString bundledRoot);

private:
    QVariantMap info() const;
    int shellMajorVersion() const;
    bool installBundledCopy(QString* error);
    QStringList enabledInSettings() const;
    bool enableInSettings();

    QDBusConnection m_bus;
    QString m_bundledRoot;
    QString m_dataHome;
    mutable QString m_error;
    mutable QString m_refusal;
};

} // namespace kestravin
