#pragma once

#include <QString>

#include <functional>

namespace kestravin {

// The desktop's notification service.
class NotificationCenter {
public:
    enum class Authorization { notDetermined = 0, denied = 1, authorized = 2 };

    virtual ~NotificationCenter() = default;

    virtual Authorization authorizationStatus() = 0;
    // Asks for permission; `granted` runs on the GUI thread.
    virtual void requestAuthorization(std::function<void(bool granted)> granted) = 0;
    // Shows a notice with the default sound. `done` receives an empty string on
    // success or the error's description.
    virtual void post(const QString& title, const QString& body, std::function<void(QString error)> done) = 0;

    // The desktop's notifications as the shell installed them at start-up, or,
    // before that and in tests that install none, a centre that is never
    // authorized and reports every notice as not shown.
    static NotificationCenter& current();
    // `make` builds the centre at its first use, not here: the shell installs
    // it before the process has settled which session bus it talks to.
    static void install(std::function<NotificationCenter&()> make);
};

} // namespace kestravin
