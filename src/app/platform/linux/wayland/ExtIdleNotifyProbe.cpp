#include "app/platform/linux/wayland/ExtIdleNotifyProbe.h"

#include "app/platform/DesktopSession.h"
#include "app/platform/linux/wayland/WaylandRegistry.h"

#include <QSocketNotifier>

#include <ext-idle-notify-v1-client-protocol.h>
#include <wayland-client.h>

using namespace Qt::StringLiterals;

namespace kestravin {

struct ExtIdleNotifyProbe::Private {
    Options options;
    QString reason;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    std::unique_ptr<QSocketNotifier> socket;
    // Since when the seat has been idle for the timeout; unset while in use.
    std::optional<std::chrono::steady_clock::time_point> idledAt;

    ~Private()
    {
        socket.reset();
        if (notification) {
            ext_idle_notification_v1_destroy(notification);
        }
        if (notifier) {
            ext_idle_notifier_v1_destroy(notifier);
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

    void fail(QString why) { reason = std::move(why); }
    // The notifier and the seat, as the compositor announces them.
    void bindGlobal(wl_registry* globals, uint32_t name, const char* interface, uint32_t version);
};

namespace {

void handleIdled(void* data, ext_idle_notification_v1*)
{
    listenerData<ExtIdleNotifyProbe::Private>(data)->idledAt = std::chrono::steady_clock::now();
}

void handleResumed(void* data, ext_idle_notification_v1*)
{
    listenerData<ExtIdleNotifyProbe::Private>(data)->idledAt.reset();
}

const ext_idle_notification_v1_listener notificationListener = { handleIdled, handleResumed };

} // namespace

void ExtIdleNotifyProbe::Private::bindGlobal(wl_registry* globals, uint32_t name, const char* interface, uint32_t)
{
    if (qstrcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !notifier) {
        notifier
            = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(globals, name, &ext_idle_notifier_v1_interface, 1));
    } else if (qstrcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = static_cast<wl_seat*>(wl_registry_bind(globals, name, &wl_seat_interface, 1));
    }
}

ExtIdleNotifyProbe::ExtIdleNotifyProbe(Options options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    const QByteArray name = d->options.displayName.toLocal8Bit();
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        d->fail(u"no Wayland display (WAYLAND_DISPLAY is not set)"_s);
        return;
    }
    d->display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!d->display) {
        d->fail(u"cannot connect to the Wayland display"_s);
        return;
    }
    d->registry = wl_display_get_registry(d->display);
    wl_registry_add_listener(d->registry, registryListenerFor<Private>(), d.get());
    if (wl_display_roundtrip(d->display) < 0) {
        d->fail(u"the Wayland connection failed"_s);
        return;
    }
    if (!d->notifier || !d->seat) {
        d->fail(d->notifier ? u"the compositor offers no seat"_s : u"the compositor offers no ext_idle_notifier_v1"_s);
        return;
    }
    d->notification = ext_idle_notifier_v1_get_idle_notification(
        d->notifier, static_cast<uint32_t>(d->options.timeout.count()), d->seat);
    ext_idle_notification_v1_add_listener(d->notification, &notificationListener, d.get());
    wl_display_flush(d->display);
    d->socket = std::make_unique<QSocketNotifier>(wl_display_get_fd(d->display), QSocketNotifier::Read);
    QObject::connect(d->socket.get(), &QSocketNotifier::activated, d->socket.get(), [this] {
        if (wl_display_dispatch(d->display) < 0) {
            d->socket->setEnabled(false);
            d->fail(u"the Wayland connection was lost"_s);
        }
    });
}

ExtIdleNotifyProbe::~ExtIdleNotifyProbe() = default;

std::unique_ptr<ActivityProbe> ExtIdleNotifyProbe::probe(const DesktopSession& session, const DesktopDeps&)
{
    if (!session.wayland) {
        return nullptr;
    }
    auto made = std::make_unique<ExtIdleNotifyProbe>(Options { session.waylandDisplay, {} });
    if (!made->isAvailable()) {
        return nullptr;
    }
    return made;
}

bool ExtIdleNotifyProbe::isAvailable() const
{
    return d->reason.isEmpty();
}

QString ExtIdleNotifyProbe::unavailableReason() const
{
    return d->reason;
}

std::optional<std::chrono::milliseconds> ExtIdleNotifyProbe::idleTime() const
{
    if (!isAvailable()) {
        return std::nullopt;
    }
    if (!d->idledAt) {
        return std::chrono::milliseconds(0);
    }
    return d->options.timeout
        + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *d->idledAt);
}

} // namespace kestravin
