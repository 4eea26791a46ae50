#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace kestravin {

// The object a Wayland listener was registered with, from the user data the
// library hands back.
template <class T> T* listenerData(void* data)
{
    return static_cast<T*>(data);
}

// The registry listener of an object `T` that binds the globals it wants in
// `T::bindGlobal(registry, name, interface, version)`. Globals that go away
// are not followed: the backends keep a manager and the seat, which the
// compositor keeps while it runs.
template <class T> const wl_registry_listener* registryListenerFor()
{
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            listenerData<T>(data)->bindGlobal(registry, name, interface, version);
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    return &listener;
}

} // namespace kestravin
