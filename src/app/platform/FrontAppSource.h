#pragma once

#include "app/platform/RunningApp.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace kestravin {

// What is in front of the person, as the desktop tells it.
struct AppInFront {
    enum class Kind {
        // Nothing in front, or the desktop does not say.
        None,
        // An app this source knows: `app` names it.
        Known,
        // Some app in front that this source cannot name: on a Wayland session
        // the X11 workspace sees that no X11 window has the focus, so a native
        // Wayland app has it. Another source may know which.
        Foreign,
    };
    Kind kind = Kind::None;
    RunningApp app;

    static AppInFront none() { return {}; }
    static AppInFront foreign() { return { Kind::Foreign, {} }; }
    static AppInFront known(RunningApp app) { return { Kind::Known, std::move(app) }; }
    bool isKnown() const { return kind == Kind::Known; }
};

// Where the desktop says which app is in front, which apps run, and when they
// come and go. One backend per technology (X11, a Wayland compositor's
// protocol, the accessibility bus); the composition root picks or merges them
// once. Everything runs on the GUI thread.
class FrontAppSource : public QObject {
    Q_OBJECT
public:
    // Which apps this source sees come to the front.
    enum class Reach {
        // Clients of an X server (XWayland ones too).
        X11Apps = 0x1,
        // Native Wayland clients, whatever their toolkit.
        WaylandApps = 0x2,
        // Apps that publish an accessibility tree, whatever their display.
        AccessibleApps = 0x4,
    };
    Q_DECLARE_FLAGS(Reaches, Reach)

    // What this source announces beyond the front app.
    enum class Event {
        Launches = 0x1,
        Terminations = 0x2,
    };
    Q_DECLARE_FLAGS(Events, Event)

    using QObject::QObject;
    ~FrontAppSource() override = default;

    // False when the desktop tells this source nothing (no display, no such
    // protocol, no accessibility bus).
    virtual bool isAvailable() const = 0;
    // Why the source is unavailable, for the log; empty when available.
    virtual QString unavailableReason() const = 0;
    // Which apps it sees, and which of launches and ends it announces; both
    // empty when unavailable.
    virtual Reaches reach() const = 0;
    virtual Events events() const = 0;

    // The running apps it knows, in the order they appeared (empty where the
    // source knows only the app in front).
    virtual QList<RunningApp> runningApplications() const = 0;
    virtual AppInFront front() const = 0;
    // Whether `app`'s last window went away (or the source never knew it).
    virtual bool isTerminated(const RunningApp& app) const = 0;

    // The known app in front, if any.
    std::optional<RunningApp> frontmostApplication() const
    {
        AppInFront app = front();
        return app.isKnown() ? std::optional<RunningApp>(std::move(app.app)) : std::nullopt;
    }
    virtual bool isActive(const RunningApp& app) const
    {
        const AppInFront now = front();
        return now.isKnown() && now.app.id == app.id;
    }

Q_SIGNALS:
    // A new app came up: its first window appeared.
    void applicationLaunched(const kestravin::RunningApp& app);
    // A known app came to the front.
    void applicationActivated(const kestravin::RunningApp& app);
    // An app this source cannot name came to the front (AppInFront::Kind::Foreign),
    // or nothing is in front any more.
    void frontLost();
    // The last window of an app went away.
    void applicationTerminated(const kestravin::RunningApp& app);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FrontAppSource::Reaches)
Q_DECLARE_OPERATORS_FOR_FLAGS(FrontAppSource::Events)

} // namespace kestravin
