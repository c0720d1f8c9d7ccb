/*
 * Publishes a running show's window and area as a five-value CARDINAL property on the root window,
 * withdraws it, and reads it back over a connection of its own. AnnounceShow replaces any earlier
 * value and WithdrawShow deletes it; both flush so that another process sees the change at once.
 * AnnouncedShow accepts a value only when its type, format and count match, its size is positive
 * and the named window still exists, and returns that area as an unnamed, non-primary output.
 */
#include "ShowAnnouncement.h"

// Qt's headers come before Xlib's: Xlib defines macros (Bool, Status, None) that Qt's would trip on.
#include <QRect>

#include "XRandRServer.h"

#include <X11/Xatom.h>

#include <cstring>
#include <memory>

namespace {
constexpr char kShowProperty[] = "_ZUKINEO_SHOW";
constexpr int kValues = 5;  // window, x, y, width, height
}  // namespace

void AnnounceShow(Display* display, std::uint64_t window, const QRect& area) {
    const Atom property = XInternAtom(display, kShowProperty, False);
    // Format 32 in Xlib takes an array of long even where long is 64 bits wide.
    const long value[kValues] = {static_cast<long>(window), area.x(), area.y(), area.width(), area.height()};
    XChangeProperty(display, DefaultRootWindow(display), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), kValues);
    XFlush(display);
}

void WithdrawShow(Display* display) {
    XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, kShowProperty, False));
    XFlush(display);
}

std::optional<DisplayOutput> AnnouncedShow() {
    XDisplayPtr display = OpenXDisplay(nullptr);
    if (!display) return std::nullopt;
    // True only looks the atom up; where nothing was ever announced it does not exist and yields
    // None.
    const Atom property = XInternAtom(display.get(), kShowProperty, True);
    if (property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), property, 0, kValues, False,
                                          XA_CARDINAL, &type, &format, &count, &after, &raw);
    // Frees the reply through XFree on every return below, including the rejecting ones.
    const std::unique_ptr<unsigned char, int (*)(void*)> data(raw, XFree);
    if (status != Success || type != XA_CARDINAL || format != 32 || count != kValues || !data) return std::nullopt;
    long value[kValues];
    std::memcpy(value, data.get(), sizeof value);
    // A width or height of zero or less (for example 0 by 480) is no show.
    if (value[3] <= 0 || value[4] <= 0) return std::nullopt;
    // The giver's window must still be there: a process that died left the announcement behind.
    XErrorTrap trap(display.get());
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(display.get(), static_cast<Window>(value[0]), &attributes);
    // Either an error caught by the trap or a zero status counts as the window being gone.
    if (trap.sync() != 0 || found == 0) return std::nullopt;
    return DisplayOutput{{},
                         static_cast<int>(value[1]),
                         static_cast<int>(value[2]),
                         static_cast<int>(value[3]),
                         static_cast<int>(value[4]),
                         false};
}
