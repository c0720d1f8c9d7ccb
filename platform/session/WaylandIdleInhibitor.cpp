/*
 * Holds an idle inhibitor on a private Wayland connection: Take asks the registry for its globals,
 * and readEvents, run whenever the socket has data, dispatches them to global, which binds the
 * compositor and the inhibit manager once each; when both are bound, a bare surface and its
 * inhibitor are made, and the flush that ends readEvents sends them.
 */
#include "WaylandIdleInhibitor.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"

#include <cstring>

WaylandIdleInhibitor::WaylandIdleInhibitor(wl_display* display) : display_(display) {}

std::unique_ptr<WaylandIdleInhibitor> WaylandIdleInhibitor::Take() {
    // libwayland would otherwise try "wayland-0" on an X11 desktop too.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    std::unique_ptr<WaylandIdleInhibitor> hold(new WaylandIdleInhibitor(display));
    hold->registry_ = wl_display_get_registry(display);
    // Static, since libwayland keeps a pointer to the listener for as long as the registry lives;
    // the data pointer stays valid because the object lives on the heap while the unique_ptr that
    // owns it moves.
    static const wl_registry_listener listener{&global, &globalRemoved};
    wl_registry_add_listener(hold->registry_, &listener, hold.get());
    // Returning null here destroys the half-built hold, whose destructor disconnects.
    if (wl_display_flush(display) < 0) return nullptr;
    // The compositor's answers are read as they come, on the GUI thread, without waiting.
    hold->events_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
    QObject::connect(hold->events_.get(), &QSocketNotifier::activated, hold->events_.get(),
                     [raw = hold.get()] { raw->readEvents(); });
    return hold;
}

WaylandIdleInhibitor::~WaylandIdleInhibitor() {
    // The notifier goes first, so its socket is no longer watched once the connection closes
    // below.
    events_.reset();
    if (inhibitor_ != nullptr) zwp_idle_inhibitor_v1_destroy(inhibitor_);
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    if (manager_ != nullptr) zwp_idle_inhibit_manager_v1_destroy(manager_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandIdleInhibitor::readEvents() {
    // Reads what has come without blocking; a connection the compositor closed is left alone.
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
        events_->setEnabled(false);
        return;
    }
    wl_display_flush(display_);
}

void WaylandIdleInhibitor::global(void* data, wl_registry* registry, unsigned name, const char* interface, unsigned) {
    auto* self = static_cast<WaylandIdleInhibitor*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && self->compositor_ == nullptr) {
        self->compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0 && self->manager_ == nullptr) {
        self->manager_ = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    }
    // Called after every global; the guard in inhibitOnceBound makes only one inhibitor, whichever
    // of the two globals comes last.
    self->inhibitOnceBound();
}

void WaylandIdleInhibitor::globalRemoved(void*, wl_registry*, unsigned) {}

void WaylandIdleInhibitor::inhibitOnceBound() {
    if (inhibitor_ != nullptr || compositor_ == nullptr || manager_ == nullptr) return;
    surface_ = wl_compositor_create_surface(compositor_);
    inhibitor_ = zwp_idle_inhibit_manager_v1_create_inhibitor(manager_, surface_);
}
