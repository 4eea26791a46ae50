#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"

#include "app/platform/AppIdentity.h"
#include "app/platform/DesktopChoice.h"
#include "app/platform/linux/DesktopDeps.h"
#include "app/platform/linux/wayland/WaylandRegistry.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <wayland-client.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace kestravin {

Q_LOGGING_CATEGORY(lcWlrWorkspace, "com.kestravin.app.Workspace")

namespace {

constexpr uint32_t managerVersion = 3;

QIcon iconFor(const QString& iconName)
{
    if (iconName.isEmpty()) {
        return {};
    }
    return iconName.startsWith(u'/') ? QIcon(iconName) : QIcon::fromTheme(iconName);
}

} // namespace

struct WlrToplevelWorkspace::Private {
    Private(WlrToplevelWorkspace* owner, DesktopEntryIndex index, Options opts)
        : q(owner), entries(std::move(index)), options(std::move(opts))
    {
    }

    WlrToplevelWorkspace* q;
    DesktopEntryIndex entries;
    Options options;
    QString reason;

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    wl_seat* seat = nullptr;
    QSocketNotifier* notifier = nullptr;
    QMetaObject::Connection aboutToBlock;

    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        QString appId;
        QString title;
        bool activated = false;
        bool minimized = false;
        // Set at the first "done": the group it belongs to.
        quint64 group = 0;
        quint64 lastActivation = 0;
    };
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels;

    struct Group {
        RunningApp app;
        QString key;
        QList<zwlr_foreign_toplevel_handle_v1*> handles;
    };
    std::map<quint64, Group> groups; // keyed by id, which grows with appearance
    QHash<QString, quint64> groupByKey;
    quint64 frontmost = 0;
    quint64 activations = 0;
    // Signals wait until the event being handled is done with.
    QList<std::function<void()>> emissions;

    ~Private()
    {
        QObject::disconnect(aboutToBlock);
        delete notifier;
        for (auto& [handle, toplevel] : toplevels) {
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        }
        if (manager) {
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        }
        if (seat) {
            wl_seat_destroy(seat);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
    }

    void fail(const QString& why)
    {
        reason = why;
        qCWarning(lcWlrWorkspace).noquote() << u"WlrToplevelWorkspace: unavailable: "_s + why;
    }

    void open();
    void dispatch();
    void emitPending()
    {
        const auto pending = std::exchange(emissions, {});
        for (const auto& emission : pending) {
            emission();
        }
    }

    // The toplevel manager and the seat, as the compositor announces them.
    void bindGlobal(wl_registry* globals, uint32_t name, const char* interface, uint32_t version);
    void toplevelDone(zwlr_foreign_toplevel_handle_v1* handle);
    void toplevelClosed(zwlr_foreign_toplevel_handle_v1* handle);
    void updateFront();

    const Group* find(const RunningApp& app) const
    {
        const auto it = groups.find(app.id);
        return it == groups.end() ? nullptr : &it->second;
    }
};

namespace {

void handleTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title)
{
    listenerData<WlrToplevelWorkspace::Private>(data)->toplevels[handle].title = QString::fromUtf8(title);
}

void handleAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId)
{
    listenerData<WlrToplevelWorkspace::Private>(data)->toplevels[handle].appId = QString::fromUtf8(appId);
}

void handleOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}
void handleOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}

void handleState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
{
    auto& toplevel = listenerData<WlrToplevelWorkspace::Private>(data)->toplevels[handle];
    toplevel.activated = false;
    toplevel.minimized = false;
    const auto* values = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        toplevel.activated = toplevel.activated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        toplevel.minimized = toplevel.minimized || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
    }
}

void handleDone(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    listenerData<WlrToplevelWorkspace::Private>(data)->toplevelDone(handle);
}

void handleClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    listenerData<WlrToplevelWorkspace::Private>(data)->toplevelClosed(handle);
}

void handleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*)
{
}

const zwlr_foreign_toplevel_handle_v1_listener toplevelListener = {
    handleTitle,
    handleAppId,
    handleOutputEnter,
    handleOutputLeave,
    handleState,
    handleDone,
    handleClosed,
    handleParent,
};

void handleToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    listenerData<WlrToplevelWorkspace::Private>(data)->toplevels[handle].handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, data);
}

void handleFinished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    listenerData<WlrToplevelWorkspace::Private>(data)->fail(u"the compositor stopped the toplevel list"_s);
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = { handleToplevel, handleFinished };

} // namespace

void WlrToplevelWorkspace::Private::bindGlobal(
    wl_registry* globals, uint32_t name, const char* interface, uint32_t version)
{
    if (qstrcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !manager) {
        manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            globals, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, managerVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(manager, &managerListener, this);
    } else if (qstrcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = static_cast<wl_seat*>(wl_registry_bind(globals, name, &wl_seat_interface, 1));
    }
}

void WlrToplevelWorkspace::Private::open()
{
    const QByteArray name = options.displayName.toLocal8Bit();
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        fail(u"no Wayland display (WAYLAND_DISPLAY is not set)"_s);
        return;
    }
    display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!display) {
        fail(u"cannot connect to the Wayland display"_s);
        return;
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, registryListenerFor<Private>(), this);
    // The globals, then the toplevels that exist already with their states.
    if (wl_display_roundtrip(display) < 0 || (manager && wl_display_roundtrip(display) < 0)) {
        fail(u"the Wayland connection failed"_s);
        return;
    }
    if (!manager) {
        fail(u"the compositor offers no zwlr_foreign_toplevel_manager_v1"_s);
        return;
    }
    emissions.clear();
    notifier = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, q, [this] { dispatch(); });
    // Requests made by slots go out before the thread sleeps; events that a
    // roundtrip read ahead are handled there too.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(q->thread())) {
        aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, q, [this] {
            if (display && reason.isEmpty()) {
                wl_display_dispatch_pending(display);
                wl_display_flush(display);
                emitPending();
            }
        });
    }
}

void WlrToplevelWorkspace::Private::dispatch()
{
    if (!display || !reason.isEmpty()) {
        return;
    }
    if (wl_display_dispatch(display) < 0) {
        notifier->setEnabled(false);
        fail(u"the Wayland connection was lost"_s);
        return;
    }
    wl_display_flush(display);
    emitPending();
}

void WlrToplevelWorkspace::Private::toplevelDone(zwlr_foreign_toplevel_handle_v1* handle)
{
    Toplevel& toplevel = toplevels[handle];
    if (toplevel.group == 0) {
        const bool own = !options.ownIdentity.isEmpty() && toplevel.appId == options.ownIdentity;
        const AppIdentity::Resolved identity = own
            ? AppIdentity::Resolved { options.ownIdentity, entries.entry(options.ownIdentity) }
            : AppIdentity::resolve(entries, toplevel.appId, {}, 0);
        const QString key = identity.id.isEmpty() ? u"toplevel:"_s + QString::number(quintptr(handle))
                                                  : u"id:"_s + identity.id.toLower();
        auto known = groupByKey.constFind(key);
        if (known == groupByKey.constEnd()) {
            Group group;
            group.app.id = nextRunningAppId();
            group.app.desktopFileId = identity.id;
            if (identity.entry) {
                group.app.name = identity.entry->name;
                group.app.icon = iconFor(identity.entry->iconName);
            }
            group.key = key;
            group.handles.append(handle);
            const RunningApp app = group.app;
            groups.emplace(app.id, std::move(group));
            groupByKey.insert(key, app.id);
            toplevel.group = app.id;
            emissions.append([this, app] { Q_EMIT q->applicationLaunched(app); });
        } else {
            groups.at(*known).handles.append(handle);
            toplevel.group = *known;
        }
    }
    if (toplevel.activated) {
        toplevel.lastActivation = ++activations;
    }
    updateFront();
}

void WlrToplevelWorkspace::Private::toplevelClosed(zwlr_foreign_toplevel_handle_v1* handle)
{
    const auto it = toplevels.find(handle);
    if (it == toplevels.end()) {
        return;
    }
    const quint64 groupId = it->second.group;
    toplevels.erase(it);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    const auto group = groups.find(groupId);
    if (group != groups.end()) {
        group->second.handles.removeAll(handle);
        if (group->second.handles.isEmpty()) {
            const RunningApp app = group->second.app;
            groupByKey.remove(group->second.key);
            groups.erase(group);
            emissions.append([this, app] { Q_EMIT q->applicationTerminated(app); });
        }
    }
    updateFront();
}

void WlrToplevelWorkspace::Private::updateFront()
{
    quint64 front = 0;
    for (const auto& [handle, toplevel] : toplevels) {
        if (toplevel.activated && toplevel.group != 0) {
            front = toplevel.group;
            break;
        }
    }
    if (front == frontmost) {
        return;
    }
    frontmost = front;
    if (front != 0) {
        const RunningApp app = groups.at(front).app;
        emissions.append([this, app] { Q_EMIT q->applicationActivated(app); });
    } else {
        emissions.append([this] { Q_EMIT q->frontLost(); });
    }
}

DesktopCandidate WlrToplevelWorkspace::probe(const DesktopSession& session, const DesktopDeps& deps)
{
    const QString label = u"wlroots"_s;
    if (!session.wayland) {
        return DesktopCandidate::notThisDesktop(label);
    }
    auto workspace = std::make_shared<WlrToplevelWorkspace>(
        DesktopEntryIndex(), Options { session.waylandDisplay, deps.ownDesktopId, session.minimizes });
    if (!workspace->isAvailable()) {
        return DesktopCandidate::cannotServe(label, workspace->unavailableReason());
    }
    return { label, std::move(workspace), {}, ShellDoor::Kind::none, session.minimizes };
}

WlrToplevelWorkspace::WlrToplevelWorkspace(DesktopEntryIndex entries, Options options, QObject* parent)
    : Workspace(parent), d(std::make_unique<Private>(this, std::move(entries), std::move(options)))
{
    d->open();
}

WlrToplevelWorkspace::~WlrToplevelWorkspace() = default;

bool WlrToplevelWorkspace::isAvailable() const
{
    return d->reason.isEmpty();
}

QString WlrToplevelWorkspace::unavailableReason() const
{
    return d->reason;
}

FrontAppSource::Reaches WlrToplevelWorkspace::reach() const
{
    return isAvailable() ? (Reach::WaylandApps | Reach::X11Apps) : Reaches();
}

FrontAppSource::Events WlrToplevelWorkspace::events() const
{
    return isAvailable() ? (Event::Launches | Event::Terminations) : Events();
}

QList<RunningApp> WlrToplevelWorkspace::runningApplications() const
{
    QList<RunningApp> apps;
    for (const auto& [id, group] : d->groups) {
        apps.append(group.app);
    }
    return apps;
}

AppInFront WlrToplevelWorkspace::front() const
{
    const auto it = d->groups.find(d->frontmost);
    return it == d->groups.end() ? AppInFront::none() : AppInFront::known(it->second.app);
}

bool WlrToplevelWorkspace::isTerminated(const RunningApp& app) const
{
    return d->find(app) == nullptr;
}

WindowControl::Actions WlrToplevelWorkspace::capabilities(const RunningApp& app) const
{
    if (!isAvailable() || d->find(app) == nullptr) {
        return {};
    }
    Actions actions = Action::Close;
    if (d->seat) {
        actions |= Action::Activate;
    }
    if (d->options.minimizes) {
        actions |= Action::Hide;
    }
    return actions;
}

void WlrToplevelWorkspace::hide(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || !isAvailable() || !d->options.minimizes) {
        return;
    }
    for (auto* handle : group->handles) {
        zwlr_foreign_toplevel_handle_v1_set_minimized(handle);
    }
    wl_display_flush(d->display);
}

void WlrToplevelWorkspace::unhide(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || !isAvailable()) {
        return;
    }
    for (auto* handle : group->handles) {
        zwlr_foreign_toplevel_handle_v1_unset_minimized(handle);
    }
    wl_display_flush(d->display);
}

void WlrToplevelWorkspace::close(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || !isAvailable()) {
        return;
    }
    for (auto* handle : group->handles) {
        zwlr_foreign_toplevel_handle_v1_close(handle);
    }
    wl_display_flush(d->display);
}

void WlrToplevelWorkspace::activate(const RunningApp& app)
{
    const auto* group = d->find(app);
    if (!group || group->handles.isEmpty() || !isAvailable() || !d->seat) {
        return;
    }
    // The toplevel the person used last.
    zwlr_foreign_toplevel_handle_v1* target = group->handles.last();
    quint64 latest = 0;
    for (auto* handle : group->handles) {
        const auto& toplevel = d->toplevels.at(handle);
        if (toplevel.lastActivation > latest) {
            latest = toplevel.lastActivation;
            target = handle;
        }
    }
    zwlr_foreign_toplevel_handle_v1_activate(target, d->seat);
    wl_display_flush(d->display);
}

bool WlrToplevelWorkspace::isHidden(const RunningApp& app) const
{
    const auto* group = d->find(app);
    if (!group || group->handles.isEmpty()) {
        return false;
    }
    return std::all_of(group->handles.cbegin(), group->handles.cend(),
        [this](auto* handle) { return d->toplevels.at(handle).minimized; });
}

QString WlrToplevelWorkspace::title(const RunningApp& app) const
{
    const auto* group = d->find(app);
    if (!group || group->handles.isEmpty()) {
        return {};
    }
    QString title = d->toplevels.at(group->handles.last()).title;
    for (auto* handle : group->handles) {
        if (d->toplevels.at(handle).activated) {
            title = d->toplevels.at(handle).title;
        }
    }
    return title;
}

} // namespace kestravin
