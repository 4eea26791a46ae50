// What the popover's model reads from its services. Apart from the wiring to
// the application's services (MenuBarServices.cpp), so that a program that
// builds its own popover never links that wiring.
#include "MenuBarServices.h"

#include "MenuAccountPort.h"
#include "MenuBlockingPort.h"

namespace kestravin {

// Builds a fresh snapshot on every call by querying the blocking and account ports. Nothing is
// cached, so two calls can differ if a service changed in between.
MenuBarModel::Inputs MenuBarServices::modelInputs() const
{
    MenuBarModel::Inputs in;
    in.isBlocking = blocking->isBlocking();
    in.browserSyncEnabled = blocking->browserSyncEnabled();
    const BrowserFocus focus = blocking->browserFocus();
    in.browserFocusEnabled = focus.enabled;
    in.browserFocusEndsAt = focus.endsAt;
    // An invalid end time leaves sessionEndTime at its Inputs default instead of copying an
    // invalid QDateTime in.
    if (blocking->sessionEndTime().isValid()) {
        in.sessionEndTime = blocking->sessionEndTime();
    }
    in.remainingTime = blocking->remainingTime();
    in.configuration = blocking->configuration();
    in.enforcedHours = blocking->enforcedHours();
    in.helperInstalled = blocking->helperInstalled();
    in.helperInstalling = blocking->helperInstalling();
    in.helperInstallFailure = blocking->helperInstallFailure();
    in.daemonSetup = blocking->daemonSetup();
    in.daemonRefusesCaller = blocking->daemonRefusesCaller();
    // The model receives only whether the load error text is non-empty, not the text itself.
    in.settingsUnreadable = !blocking->settingsUnreadable().isEmpty();
    // Without an account snapshot, hasAccountSnapshot and the account and folga fields keep their
    // Inputs defaults.
    if (const auto snapshot = account->snapshot()) {
        in.hasAccountSnapshot = true;
        in.accountFocusEnabled = snapshot->focus.enabled;
        in.accountFocusEndsAt = snapshot->focus.endsAt;
        in.folga = snapshot->folga;
    }
    return in;
}

FolgaFocus MenuBarServices::folgaFocus() const
{
    // Builds a whole MenuBarModel at the clock's now and the current zone just to read its folga
    // focus, so each call re-reads every service.
    return MenuBarModel(modelInputs(), clock->now(), timeZone.current()).folgaFocus();
}

FolgaLine::Surroundings MenuBarServices::folgaSurroundings() const
{
    FolgaLine::Surroundings surroundings;
    // Captures a copy of these services, which holds the same port pointers, so the callback does
    // not depend on this object's lifetime.
    surroundings.focus = [services = *this] { return services.folgaFocus(); };
    surroundings.clock = clock;
    surroundings.watch = [blocking = blocking](QObject* receiver, std::function<void()> changed) {
        // The receiver serves as the connection's context, so Qt drops the connection when the
        // receiver is destroyed.
        QObject::connect(blocking, &MenuBlockingPort::changed, receiver, std::move(changed));
    };
    return surroundings;
}

} // namespace kestravin
