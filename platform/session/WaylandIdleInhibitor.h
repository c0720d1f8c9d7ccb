// The Wayland compositor's idle inhibitor (idle-inhibit-unstable-v1) for a program that runs on
// Xwayland under sway or another wlroots compositor, where nothing of X11 keeps the session
// awake: Xwayland does not pass the X screen saver's suspension on, and sway's own `inhibit_idle`
// goes with a window that leaves the window manager's hands, as the show's window does in a
// switched mode. So the inhibitor sits on a surface of our own, on a connection of our own, that
// is never given a role or shown: sway counts an inhibitor without a window as visible. The
// compositor drops it with the connection, at the end of the hold or when the process dies.
#pragma once

#include "KeepAwake.h"

#include <memory>

class QSocketNotifier;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_surface;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

class WaylandIdleInhibitor : public KeepAwake {
public:
    // Null outside a Wayland session, or when its compositor cannot be reached. The connection is
    // made without waiting for the compositor: the inhibitor is made once it has named its
    // globals, and none is made where it does not offer the protocol.
    static std::unique_ptr<WaylandIdleInhibitor> Take();
    ~WaylandIdleInhibitor() override;

    WaylandIdleInhibitor(const WaylandIdleInhibitor&) = delete;
    WaylandIdleInhibitor& operator=(const WaylandIdleInhibitor&) = delete;

private:
    explicit WaylandIdleInhibitor(wl_display* display);
    void readEvents();
    void inhibitOnceBound();
    static void global(void* data, wl_registry* registry, unsigned name, const char* interface, unsigned version);
    static void globalRemoved(void* data, wl_registry* registry, unsigned name);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    zwp_idle_inhibit_manager_v1* manager_ = nullptr;
    wl_surface* surface_ = nullptr;
    zwp_idle_inhibitor_v1* inhibitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> events_;
};
