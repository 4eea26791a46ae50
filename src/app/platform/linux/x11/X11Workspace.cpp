/*
 * Tracks the applications running on an X11 desktop by watching the window manager's EWMH client
 * list and active window, and asks that window manager to close, iconify, restore or activate
 * their windows. Private opens its own xcb connection and checks for the EWMH support it needs. It
 * then gathers property notifications into batches, from the socket notifier and from each turn of
 * the event loop, and each batch re-reads the client list or the active window once. Listed
 * windows are grouped into RunningApp entries by desktop-entry identity or by a fallback key, and
 * the launch, termination and activation signals are queued while the state changes and emitted
 * afterwards. Once opening fails or the connection is lost, the reason is set, and the methods
 * that talk to the display return nothing or do nothing.
 */
#include "app/platform/linux/x11/X11Workspace.h"

#include "app/platform/DesktopChoice.h"
#include "app/platform/DesktopIcons.h"
#include "app/platform/linux/DesktopDeps.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace kestravin {

Q_LOGGING_CATEGORY(lcWorkspace, "com.kestravin.app.Workspace")

namespace {

// ICCCM WM_STATE values.
constexpr uint32_t iconicState = 3;

// xcb hands back replies allocated with malloc, which must be released with free rather than
// delete.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// A null reply, from an error or a failed request, becomes an empty pointer.
XcbReply<xcb_get_property_reply_t> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

// Only 8-bit properties (strings) are returned; any other format, or no reply, gives an empty
// array.
QByteArray propertyBytes(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8) {
        return {};
    }
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

QString executableOf(uint32_t pid)
{
    if (pid == 0) {
        return {};
    }
    // The /proc link gives the path of the running binary. It can only be read for processes this
    // user may inspect, and otherwise the result is empty.
    QString target = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
    // When the binary was replaced or removed after the process started, the kernel appends "
    // (deleted)", which is 10 characters. "/usr/bin/foo (deleted)" therefore becomes
    // "/usr/bin/foo".
    if (target.endsWith(u" (deleted)"_s)) {
        target.chop(10);
    }
    return target;
}

// The entry's icon as a desktop finds it, else the app's initial: the
// covering panel never shows an empty frame.
QIcon iconFor(const QString& iconName, const QString& appName)
{
    const QIcon icon = DesktopIcons::fromEntry(iconName);
    return icon.isNull() && !appName.trimmed().isEmpty() ? DesktopIcons::monogram(appName) : icon;
}

} // namespace

// Holds the connection, the EWMH atom cache and the grouping of client windows into apps. The
// three maps must agree: each window in groupOfWindow points to an id in groups, and each group's
// key is in groupByKey.
struct X11Workspace::Private {
    Private(X11Workspace* owner, DesktopEntryIndex index, Options opts)
        : q(owner), entries(std::move(index)), options(std::move(opts))
    {
    }

    X11Workspace* q;
    DesktopEntryIndex entries;
    Options options;
    // An empty reason means the workspace works. Any text disables it, and every later public
    // request checks this through isAvailable().
    QString reason;

    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh {};
    // Set only after the EWMH atoms were read, so the destructor wipes only a filled structure.
    bool ewmhReady = false;
    int screenNumber = 0;
    xcb_window_t root = 0;
    xcb_atom_t wmStateAtom = 0;
    xcb_atom_t wmChangeStateAtom = 0;
    xcb_atom_t gtkAppIdAtom = 0;
    QSocketNotifier* notifier = nullptr;
    QMetaObject::Connection aboutToBlock;
    QMetaObject::Connection awake;

    struct Group {
        RunningApp app;
        QString key;
        QList<xcb_window_t> windows;
        // The window of this app that was last active, used by activate() while it is still
        // listed.
        xcb_window_t lastActive = 0;
    };
    // std::map keeps the ids in order, so runningApplications() lists apps in the order they first
    // appeared.
    std::map<quint64, Group> groups; // keyed by id, which grows with appearance
    QHash<QString, quint64> groupByKey;
    QHash<xcb_window_t, quint64> groupOfWindow;
    // The id of the app whose window is active, or 0 when the active window belongs to no listed
    // app.
    quint64 frontmost = 0;
    xcb_window_t activeWindow = 0;

    bool clientListDirty = false;
    bool activeDirty = false;
    bool processing = false;
    Counters counters;

    // The dispatcher connections go first so that no lambda runs on a half-destroyed object. The
    // EWMH data is wiped before the connection it was read from is closed.
    ~Private()
    {
        QObject::disconnect(aboutToBlock);
        QObject::disconnect(awake);
        delete notifier;
        if (ewmhReady) {
            xcb_ewmh_connection_wipe(&ewmh);
        }
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    void fail(const QString& why)
    {
        reason = why;
        qCWarning(lcWorkspace).noquote() << u"X11Workspace: app blocking is unavailable: "_s + why;
    }

    xcb_atom_t intern(const char* name) const
    {
        // On failure the atom is 0 (XCB_ATOM_NONE), which no property notification carries.
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        return reply ? reply->atom : 0;
    }

    bool open()
    {
        QString display = options.displayName;
        if (display.isEmpty()) {
            display = qEnvironmentVariable("DISPLAY");
        }
        if (display.isEmpty()) {
            fail(options.waylandSession
                    ? u"this is a Wayland session without X11 (DISPLAY is not set); other apps' windows are out of reach"_s
                    : u"there is no X display (DISPLAY is not set)"_s);
            return false;
        }
        // xcb_connect never returns null, so the error check that follows is the only test of
        // success.
        connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        if (xcb_connection_has_error(connection)) {
            fail(u"cannot open the X display %1"_s.arg(display));
            return false;
        }
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        if (!xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr)) {
            fail(u"cannot read the EWMH atoms of the X display %1"_s.arg(display));
            return false;
        }
        ewmhReady = true;
        // The screen number comes from the display string, as in ":0.1", and must index the EWMH
        // screen list.
        if (screenNumber < 0 || screenNumber >= ewmh.nb_screens) {
            fail(u"the X display %1 has no screen %2"_s.arg(display).arg(screenNumber));
            return false;
        }
        root = ewmh.screens[screenNumber]->root;
        wmStateAtom = intern("WM_STATE");
        wmChangeStateAtom = intern("WM_CHANGE_STATE");
        gtkAppIdAtom = intern("_GTK_APPLICATION_ID");

        xcb_ewmh_get_atoms_reply_t supported;
        if (!xcb_ewmh_get_supported_reply(&ewmh, xcb_ewmh_get_supported(&ewmh, screenNumber), &supported, nullptr)) {
            fail(u"the window manager on %1 does not publish EWMH hints"_s.arg(display));
            return false;
        }
        bool hasClientList = false;
        bool hasActive = false;
        // Both _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW must be supported, because the whole app
        // tracking rests on these two root properties.
        for (uint32_t i = 0; i < supported.atoms_len; ++i) {
            hasClientList = hasClientList || supported.atoms[i] == ewmh._NET_CLIENT_LIST;
            hasActive = hasActive || supported.atoms[i] == ewmh._NET_ACTIVE_WINDOW;
        }
        xcb_ewmh_get_atoms_reply_wipe(&supported);
        if (!hasClientList || !hasActive) {
            fail(u"the window manager on %1 publishes no client list or active window"_s.arg(display));
            return false;
        }

        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // PropertyChange on the root is the only event this connection asks for, and it is what
        // reports changes to the client list and the active window.
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);

        notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, q, [this] { readEvents(false); });
        // Replies read while waiting for something else leave events in xcb's
        // queue, where the socket notifier no longer sees them: they are taken
        // at each turn of the event loop, whether it is about to wait or was
        // asked not to (a loop driven by processEvents never waits).
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            aboutToBlock = QObject::connect(
                dispatcher, &QAbstractEventDispatcher::aboutToBlock, q, [this] { readEvents(true); });
            awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, q, [this] { readEvents(true); });
        }

        // Apps already running are not launches: take them in silently.
        updateClientList(false);
        updateActiveWindow(false);
        return true;
    }

    void readEvents(bool queuedOnly)
    {
        // The processing flag keeps a nested call from running while a batch is read. After a
        // failure, or once the connection is gone, no more events are read.
        if (processing || !connection || !reason.isEmpty()) {
            return;
        }
        processing = true;
        QList<std::function<void()>> emissions;
        for (;;) {
            xcb_generic_event_t* event
                = queuedOnly ? xcb_poll_for_queued_event(connection) : xcb_poll_for_event(connection);
            if (!event) {
                if (!clientListDirty && !activeDirty) {
                    break;
                }
                // One read of each changed property per batch of events,
                // however many notifications the batch held.
                if (clientListDirty) {
                    clientListDirty = false;
                    // The update functions only return the signals to send, so the state is
                    // complete before any receiver runs.
                    emissions += updateClientList(true);
                }
                if (activeDirty) {
                    activeDirty = false;
                    emissions += updateActiveWindow(true);
                }
                // The re-reads wait for replies, which may have queued new events. The loop goes
                // on over those, and it also handles an activeDirty set by updateClientList, until
                // nothing is dirty.
                queuedOnly = true;
                continue;
            }
            // The top bit of response_type marks an event sent by a client with SendEvent, so it
            // is masked off.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (notify->window == root && notify->atom == ewmh._NET_CLIENT_LIST) {
                    clientListDirty = true;
                } else if (notify->window == root && notify->atom == ewmh._NET_ACTIVE_WINDOW) {
                    activeDirty = true;
                }
            }
            // Every event is freed here, including the ones that are not property notifications.
            std::free(event);
        }
        processing = false;
        if (xcb_connection_has_error(connection)) {
            // A broken connection keeps its socket readable, so the notifier is turned off to stop
            // it from firing again and again.
            notifier->setEnabled(false);
            fail(u"the connection to the X display was lost"_s);
        }
        // Signals go out once the state is whole, so that a receiver that
        // hides or activates sees every window of the batch.
        for (const auto& emitOne : std::as_const(emissions)) {
            emitOne();
        }
    }

    struct WindowFacts {
        QString identity;
        QString name;
        QString iconName;
        QString fallbackKey;
        bool regular = true;
    };

    // Finds the app a window belongs to. Window types decide whether it is regular, and the
    // desktop entry is found in this order: our own identity, the GTK app ID, WM_CLASS, then the
    // executable. The fallback key covers windows for which no entry is found.
    WindowFacts describe(xcb_window_t window, const xcb_get_property_reply_t* wmClass,
        const xcb_get_property_reply_t* gtkId, uint32_t pid, const xcb_ewmh_get_atoms_reply_t* types)
    {
        WindowFacts facts;
        if (types) {
            for (uint32_t i = 0; i < types->atoms_len; ++i) {
                const xcb_atom_t t = types->atoms[i];
                // Any of these types makes the window non-regular, even when other listed types
                // are normal.
                if (t == ewmh._NET_WM_WINDOW_TYPE_DOCK || t == ewmh._NET_WM_WINDOW_TYPE_DESKTOP
                    || t == ewmh._NET_WM_WINDOW_TYPE_SPLASH || t == ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION
                    || t == ewmh._NET_WM_WINDOW_TYPE_TOOLBAR || t == ewmh._NET_WM_WINDOW_TYPE_MENU) {
                    facts.regular = false;
                }
            }
        }
        const QByteArray classBytes = propertyBytes(wmClass);
        // WM_CLASS holds two NUL-terminated strings, the instance then the class.
        // "navigator\0Firefox\0" gives the instance "navigator" and the class "Firefox". A missing
        // part becomes empty.
        const QList<QByteArray> classParts = classBytes.split('\0');
        const QString instance = QString::fromLocal8Bit(classParts.value(0));
        const QString className = QString::fromLocal8Bit(classParts.value(1));
        const QString appId = QString::fromUtf8(propertyBytes(gtkId)).trimmed();

        const DesktopEntry* entry = nullptr;
        // This process's own windows are always given the configured identity, whatever their
        // class says.
        if (pid != 0 && pid == uint32_t(::getpid()) && !options.ownIdentity.isEmpty()) {
            entry = entries.entry(options.ownIdentity);
            facts.identity = options.ownIdentity;
        } else {
            // There are at most two rounds. When the first finds no entry and reloadIfChanged()
            // reports a change, the lookups run once more on the fresh index.
            for (int attempt = 0; attempt < 2 && !entry; ++attempt) {
                entry = entries.entry(appId);
                if (!entry && (!instance.isEmpty() || !className.isEmpty())) {
                    entry = entries.matchWindowClass(instance, className);
                }
                if (!entry) {
                    entry = entries.matchExecutable(executableOf(pid));
                }
                // An app installed since the last read has a new entry.
                if (entry || !entries.reloadIfChanged()) {
                    break;
                }
            }
            // A GTK application ID names its desktop file even when we
            // cannot see the file.
            facts.identity = entry ? entry->id : appId;
        }
        if (entry) {
            facts.name = entry->name;
            facts.iconName = entry->iconName;
        }
        // The fallback key prefers the class, then the pid, then the window id. Two windows of
        // class "Foo" with no entry share the key "class:Foo", while a window with no class and
        // pid 123 gets "pid:123".
        if (!className.isEmpty()) {
            facts.fallbackKey = u"class:"_s + className;
        } else if (pid != 0) {
            facts.fallbackKey = u"pid:"_s + QString::number(pid);
        } else {
            facts.fallbackKey = u"window:"_s + QString::number(window);
        }
        return facts;
    }

    QList<std::function<void()>> updateClientList(bool notify)
    {
        QList<std::function<void()>> emissions;
        // The counters record how often the list and window properties are read.
        ++counters.clientListReads;
        xcb_ewmh_get_windows_reply_t list;
        QList<xcb_window_t> current;
        // If the list cannot be read, current stays empty, and every known window is then treated
        // as gone.
        if (xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screenNumber), &list, nullptr)) {
            current.reserve(int(list.windows_len));
            for (uint32_t i = 0; i < list.windows_len; ++i) {
                current.append(list.windows[i]);
            }
            xcb_ewmh_get_windows_reply_wipe(&list);
        }
        QSet<xcb_window_t> present(current.cbegin(), current.cend());

        // Windows that left the list; an app whose last window left is gone.
        for (auto it = groupOfWindow.begin(); it != groupOfWindow.end();) {
            if (present.contains(it.key())) {
                ++it;
                continue;
            }
            const auto groupIt = groups.find(it.value());
            if (groupIt != groups.end()) {
                groupIt->second.windows.removeAll(it.key());
                if (groupIt->second.windows.isEmpty()) {
                    // The app is copied before erase because the signal lambda keeps it by value.
                    const RunningApp app = groupIt->second.app;
                    groupByKey.remove(groupIt->second.key);
                    groups.erase(groupIt);
                    // The front app is cleared without a frontLost signal; the next read of the
                    // active window decides what comes to the front.
                    if (frontmost == app.id) {
                        frontmost = 0;
                    }
                    if (notify) {
                        emissions.append([this, app] { Q_EMIT q->applicationTerminated(app); });
                    }
                }
            }
            it = groupOfWindow.erase(it);
        }

        // New windows: ask for all their properties at once, then read the
        // answers, so that a burst of windows costs one round trip.
        QList<xcb_window_t> fresh;
        for (const xcb_window_t w : std::as_const(current)) {
            if (!groupOfWindow.contains(w)) {
                fresh.append(w);
            }
        }
        if (fresh.isEmpty()) {
            return emissions;
        }
        counters.windowReads += int(fresh.size());
        struct Pending {
            xcb_get_property_cookie_t wmClass, gtkId, pid, types;
        };
        QList<Pending> pending;
        pending.reserve(fresh.size());
        for (const xcb_window_t w : std::as_const(fresh)) {
            // The WM_CLASS and GTK ID reads ask for up to 256 32-bit units, which is 1024 bytes.
            // Longer values are cut off.
            pending.append({ xcb_get_property(connection, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                xcb_get_property(connection, 0, w, gtkAppIdAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                xcb_ewmh_get_wm_pid(&ewmh, w), xcb_ewmh_get_wm_window_type(&ewmh, w) });
        }
        // The replies are taken in the same order as the requests, one window at a time, through
        // the matching entry in pending.
        for (int i = 0; i < fresh.size(); ++i) {
            const xcb_window_t w = fresh.at(i);
            const auto wmClass = takeProperty(connection, pending.at(i).wmClass);
            const auto gtkId = takeProperty(connection, pending.at(i).gtkId);
            uint32_t pid = 0;
            xcb_ewmh_get_wm_pid_reply(&ewmh, pending.at(i).pid, &pid, nullptr);
            xcb_ewmh_get_atoms_reply_t types;
            const bool hasTypes = xcb_ewmh_get_wm_window_type_reply(&ewmh, pending.at(i).types, &types, nullptr);
            // The window types reply is passed only when it was read, and describe() then treats
            // the window as regular.
            const WindowFacts facts = describe(w, wmClass.get(), gtkId.get(), pid, hasTypes ? &types : nullptr);
            if (hasTypes) {
                xcb_ewmh_get_atoms_reply_wipe(&types);
            }

            // An identity gives keys such as "id:org.gnome.Nautilus", so every window of that
            // desktop entry joins one group whatever its pid. Without an identity the fallback key
            // is used.
            const QString key = facts.identity.isEmpty() ? facts.fallbackKey : u"id:"_s + facts.identity;
            auto known = groupByKey.constFind(key);
            if (known == groupByKey.constEnd()) {
                Group group;
                // The pid, name, icon and identity of a group come from its first window and are
                // not updated by later windows.
                group.app.id = nextRunningAppId();
                group.app.pid = qint64(pid);
                group.app.desktopFileId = facts.identity;
                group.app.name = facts.name;
                group.app.icon = iconFor(facts.iconName, facts.name);
                group.app.regular = facts.regular;
                group.key = key;
                group.windows.append(w);
                const RunningApp app = group.app;
                groups.emplace(app.id, std::move(group));
                groupByKey.insert(key, app.id);
                groupOfWindow.insert(w, app.id);
                if (notify) {
                    emissions.append([this, app] { Q_EMIT q->applicationLaunched(app); });
                }
            } else {
                Group& group = groups.at(*known);
                group.windows.append(w);
                // A group is regular once any of its windows is regular.
                group.app.regular = group.app.regular || facts.regular;
                groupOfWindow.insert(w, group.app.id);
            }
        }
        // The window manager may announce the active window before it lists
        // it; now that we know its app, let the activation count.
        if (frontmost == 0 && activeWindow != 0 && fresh.contains(activeWindow)) {
            activeDirty = true;
        }
        return emissions;
    }

    // Reads _NET_ACTIVE_WINDOW and moves the front app to the group owning that window. Nothing is
    // emitted when the group is unchanged; a new group emits applicationActivated, and a change to
    // no group emits frontLost.
    QList<std::function<void()>> updateActiveWindow(bool notify)
    {
        QList<std::function<void()>> emissions;
        xcb_window_t active = 0;
        if (!xcb_ewmh_get_active_window_reply(
                &ewmh, xcb_ewmh_get_active_window(&ewmh, screenNumber), &active, nullptr)) {
            // A failed read counts as no active window, so the front app is lost.
            active = 0;
        }
        activeWindow = active;
        // An active window that is not listed maps to group 0, the same as no window.
        const quint64 group = groupOfWindow.value(active, 0);
        if (group != 0) {
            groups.at(group).lastActive = active;
        }
        // This also covers the case where the active window changes within the same app:
        // lastActive is updated, but no signal is sent.
        if (group == frontmost) {
            return emissions;
        }
        frontmost = group;
        if (group != 0 && notify) {
            const RunningApp app = groups.at(group).app;
            emissions.append([this, app] { Q_EMIT q->applicationActivated(app); });
        } else if (notify) {
            emissions.append([this] { Q_EMIT q->frontLost(); });
        }
        return emissions;
    }

    // Lookup goes by the app's id only, so a RunningApp kept after its group ended finds nothing.
    const Group* find(const RunningApp& app) const
    {
        const auto it = groups.find(app.id);
        return it == groups.end() ? nullptr : &it->second;
    }
};

DesktopCandidate X11Workspace::probe(const DesktopSession&, const DesktopDeps& deps)
{
    const QString label = u"X11"_s;
    // The X11 workspace comes from the deps factory. A missing factory, a null result or an
    // unavailable workspace all make the candidate refuse, with the best reason at hand.
    std::shared_ptr<X11Workspace> x11 = deps.x11 ? deps.x11() : nullptr;
    if (!x11 || !x11->isAvailable()) {
        return DesktopCandidate::cannotServe(label, x11 ? x11->unavailableReason() : u"no X11 workspace"_s);
    }
    return { label, std::move(x11), {}, ShellDoor::Kind::none, true };
}

X11Workspace::X11Workspace(DesktopEntryIndex entries, Options options, QObject* parent)
    : Workspace(parent), d(std::make_unique<Private>(this, std::move(entries), std::move(options)))
{
    // Everything is opened in the constructor, so isAvailable() is final unless the connection is
    // lost later.
    d->open();
}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::isAvailable() const
{
    return d->reason.isEmpty();
}

QString X11Workspace::unavailableReason() const
{
    return d->reason;
}

QList<RunningApp> X11Workspace::runningApplications() const
{
    QList<RunningApp> apps;
    apps.reserve(qsizetype(d->groups.size()));
    for (const auto& [id, group] : d->groups) {
        apps.append(group.app);
    }
    return apps;
}

FrontAppSource::Reaches X11Workspace::reach() const
{
    return isAvailable() ? Reaches(Reach::X11Apps) : Reaches();
}

FrontAppSource::Events X11Workspace::events() const
{
    return isAvailable() ? (Event::Launches | Event::Terminations) : Events();
}

AppInFront X11Workspace::front() const
{
    // Group 0 is never in the map, so a frontmost of 0 falls through to the cases below.
    const auto it = d->groups.find(d->frontmost);
    if (it != d->groups.end()) {
        return AppInFront::known(it->second.app);
    }
    // On XWayland the active window is None (or not a client we list) while
    // a native Wayland window has the focus.
    return d->options.waylandSession && isAvailable() ? AppInFront::foreign() : AppInFront::none();
}

WindowControl::Actions X11Workspace::capabilities(const RunningApp& app) const
{
    if (!isAvailable() || d->find(app) == nullptr) {
        return {};
    }
    // Every tracked app gets the same three actions, because they all go through window-manager
    // requests.
    return Action::Hide | Action::Close | Action::Activate;
}

void X11Workspace::close(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || !isAvailable()) {
        return;
    }
    // A close request is sent for each window of the app, and the app ends only when the window
    // manager drops them from the client list.
    for (const xcb_window_t w : group->windows) {
        xcb_ewmh_request_close_window(
            &d->ewmh, d->screenNumber, w, XCB_CURRENT_TIME, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    }
    xcb_flush(d->connection);
}

void X11Workspace::hide(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || !isAvailable()) {
        return;
    }
    // ICCCM's way for anyone to ask the window manager to iconify a window.
    for (const xcb_window_t w : group->windows) {
        const uint32_t data[] = { iconicState };
        // The message goes to the root with the window as its subject, carrying one word:
        // IconicState, 3.
        xcb_ewmh_send_client_message(d->connection, w, d->root, d->wmChangeStateAtom, sizeof(data), data);
    }
    xcb_flush(d->connection);
}

void X11Workspace::unhide(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || !isAvailable()) {
        return;
    }
    // Mapping an iconic window asks the window manager to restore it.
    for (const xcb_window_t w : group->windows) {
        xcb_map_window(d->connection, w);
    }
    xcb_flush(d->connection);
}

void X11Workspace::activate(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || group->windows.isEmpty() || !isAvailable()) {
        return;
    }
    // The app's last active window is preferred. If that window left, the last one appended, which
    // is the newest listed, is used instead.
    const xcb_window_t target = group->windows.contains(group->lastActive) ? group->lastActive : group->windows.last();
    // Source "pager": a request on the user's behalf, which window managers
    // honour without their focus-stealing rules.
    xcb_ewmh_request_change_active_window(
        &d->ewmh, d->screenNumber, target, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, d->activeWindow);
    xcb_flush(d->connection);
}

bool X11Workspace::isHidden(const RunningApp& app) const
{
    const auto* group = d->find(app);
    if (!group || group->windows.isEmpty() || !isAvailable()) {
        return false;
    }
    QList<xcb_get_property_cookie_t> cookies;
    for (const xcb_window_t w : group->windows) {
        // Every WM_STATE read is requested before any reply is taken, so the check costs one round
        // trip. Two words are asked for: the state and the icon window.
        cookies.append(xcb_get_property(d->connection, 0, w, d->wmStateAtom, d->wmStateAtom, 0, 2));
    }
    bool allIconic = true;
    for (const auto& cookie : std::as_const(cookies)) {
        const auto reply = takeProperty(d->connection, cookie);
        // A window whose WM_STATE is missing, malformed or not IconicState is not hidden, so one
        // such window makes the whole app count as not hidden.
        const bool iconic = reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4
            && *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == iconicState;
        allIconic = allIconic && iconic;
    }
    return allIconic;
}

bool X11Workspace::isTerminated(const RunningApp& app) const
{
    return d->find(app) == nullptr;
}

// Returns nullopt both when the workspace is unavailable and when no window is active (0).
std::optional<quint32> X11Workspace::activeWindow() const
{
    if (!isAvailable()) {
        return std::nullopt;
    }
    // Read afresh: a request made just now may not have been announced yet.
    xcb_window_t active = 0;
    if (!xcb_ewmh_get_active_window_reply(
            &d->ewmh, xcb_ewmh_get_active_window(&d->ewmh, d->screenNumber), &active, nullptr)
        || active == 0) {
        return std::nullopt;
    }
    return quint32(active);
}

// Reads a window's pid, state, type, class, position and size in one round trip. It returns
// nullopt when the window attributes, the geometry or the translation cannot be read, as happens
// when the window is gone.
std::optional<X11Workspace::ClientWindow> X11Workspace::clientWindow(quint32 window) const
{
    if (!isAvailable()) {
        return std::nullopt;
    }
    xcb_connection_t* c = d->connection;
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const auto geometryCookie = xcb_get_geometry(c, window);
    // Translating (0,0) to the root gives the window's absolute origin, since its own geometry is
    // relative to its parent, which is often a window-manager frame.
    const auto translateCookie = xcb_translate_coordinates(c, window, d->root, 0, 0);
    const auto pidCookie = xcb_ewmh_get_wm_pid(&d->ewmh, window);
    const auto stateCookie = xcb_ewmh_get_wm_state(&d->ewmh, window);
    const auto typeCookie = xcb_ewmh_get_wm_window_type(&d->ewmh, window);
    const auto classCookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);

    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, translateCookie, nullptr));
    ClientWindow info;
    info.id = window;
    uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&d->ewmh, pidCookie, &pid, nullptr)) {
        info.pid = pid;
    }
    bool hidden = false;
    xcb_ewmh_get_atoms_reply_t states;
    if (xcb_ewmh_get_wm_state_reply(&d->ewmh, stateCookie, &states, nullptr)) {
        for (uint32_t i = 0; i < states.atoms_len; ++i) {
            hidden = hidden || states.atoms[i] == d->ewmh._NET_WM_STATE_HIDDEN;
        }
        xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    xcb_ewmh_get_atoms_reply_t types;
    if (xcb_ewmh_get_wm_window_type_reply(&d->ewmh, typeCookie, &types, nullptr)) {
        for (uint32_t i = 0; i < types.atoms_len; ++i) {
            const xcb_atom_t t = types.atoms[i];
            info.normal
                = info.normal && t != d->ewmh._NET_WM_WINDOW_TYPE_DOCK && t != d->ewmh._NET_WM_WINDOW_TYPE_DESKTOP;
        }
        xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    const auto wmClass = takeProperty(c, classCookie);
    // The class names the program ("Chromium", "firefox-esr"); the instance
    // may name only the window ("Navigator").
    info.windowClass = QString::fromLocal8Bit(propertyBytes(wmClass.get()).split('\0').value(1)).toLower();
    // The check comes after the other replies were taken, so no pending reply is left behind when
    // it returns early.
    if (!attributes || !geometry || !origin) {
        return std::nullopt;
    }
    info.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // A window counts as on screen only when it is viewable and not in the _NET_WM_STATE_HIDDEN
    // state, so a minimised window is never on screen.
    info.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
    return info;
}

QString X11Workspace::windowTitle(quint32 window) const
{
    if (!isAvailable()) {
        return {};
    }
    xcb_connection_t* c = d->connection;
    // Both names are requested before either reply is read. Each read is capped at 1024 32-bit
    // units, which is 4096 bytes.
    const auto netName = xcb_get_property(c, 0, window, d->ewmh._NET_WM_NAME, d->ewmh.UTF8_STRING, 0, 1024);
    const auto name = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    const QByteArray utf8 = propertyBytes(takeProperty(c, netName).get());
    const QByteArray plain = propertyBytes(takeProperty(c, name).get());
    // The UTF-8 _NET_WM_NAME wins, and the older WM_NAME is used only when that name is empty or
    // missing.
    return utf8.isEmpty() ? QString::fromLocal8Bit(plain) : QString::fromUtf8(utf8);
}

QList<X11Workspace::ClientWindow> X11Workspace::clientWindows() const
{
    QList<ClientWindow> windows;
    if (!isAvailable()) {
        return windows;
    }
    xcb_ewmh_get_windows_reply_t list;
    // The stacking list orders windows from bottom to top, as EWMH defines, and the result keeps
    // that order. Windows that cannot be read are skipped.
    if (xcb_ewmh_get_client_list_stacking_reply(
            &d->ewmh, xcb_ewmh_get_client_list_stacking(&d->ewmh, d->screenNumber), &list, nullptr)) {
        for (uint32_t i = 0; i < list.windows_len; ++i) {
            if (const auto info = clientWindow(list.windows[i])) {
                windows.append(*info);
            }
        }
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    return windows;
}

bool X11Workspace::isManaged(quint32 window) const
{
    if (!isAvailable()) {
        return false;
    }
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(
            &d->ewmh, xcb_ewmh_get_client_list(&d->ewmh, d->screenNumber), &list, nullptr)) {
        // When the list cannot be read, the window is treated as managed.
        return true;
    }
    const bool listed
        = std::find(list.windows, list.windows + list.windows_len, window) != list.windows + list.windows_len;
    xcb_ewmh_get_windows_reply_wipe(&list);
    return listed;
}

void X11Workspace::activateWindow(quint32 window)
{
    if (!isAvailable()) {
        return;
    }
    // Unlike activate(), this targets the given window directly, and it does not check that the
    // window is listed.
    xcb_ewmh_request_change_active_window(
        &d->ewmh, d->screenNumber, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, d->activeWindow);
    xcb_flush(d->connection);
}

X11Workspace::Counters X11Workspace::counters() const
{
    return d->counters;
}

} // namespace kestravin
