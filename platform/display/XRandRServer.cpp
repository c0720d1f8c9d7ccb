#include "XRandRServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
XErrorTrap* innermostTrap = nullptr;

XCrtcInfoPtr crtcInfo(Display* display, XRRScreenResources* resources, RRCrtc crtc) {
    return XCrtcInfoPtr(XRRGetCrtcInfo(display, resources, crtc));
}

double refreshOf(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) return 0;
    double lines = mode.vTotal;
    if ((mode.modeFlags & RR_DoubleScan) != 0) lines *= 2;
    if ((mode.modeFlags & RR_Interlace) != 0) lines /= 2;
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

CrtcLayout layoutOf(RRCrtc crtc, const XRRCrtcInfo& info) {
    CrtcLayout layout;
    layout.crtc = crtc;
    layout.mode = info.mode;
    layout.x = info.x;
    layout.y = info.y;
    layout.rotation = info.rotation;
    layout.outputs.assign(info.outputs, info.outputs + info.noutput);
    return layout;
}

}  // namespace

XDisplayPtr OpenXDisplay(const char* name) { return XDisplayPtr(XOpenDisplay(name)); }

bool ConnectionAlive(Display* display) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (poll(&connection, 1, 0) < 0) return false;
    if ((connection.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    if ((connection.revents & POLLIN) == 0) return true;
    // Readable with nothing to read is the end of the stream.
    char byte = 0;
    return recv(connection.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(innermostTrap) {
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(display_, False);
    innermostTrap = this;
    previousHandler_ = XSetErrorHandler(&XErrorTrap::onError);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previousHandler_);
    innermostTrap = outer_;
}

int XErrorTrap::sync() {
    XSync(display_, False);
    return firstError_;
}

int XErrorTrap::onError(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display) {
            if (trap->firstError_ == 0) trap->firstError_ = event->error_code;
            return 0;
        }
    }
    // Another connection's error (Qt's Xlib display, for one): the handler that was there
    // before the outermost trap decides.
    XErrorTrap* outermost = innermostTrap;
    while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
    return outermost != nullptr && outermost->previousHandler_ != nullptr ? outermost->previousHandler_(display, event)
                                                                          : 0;
}

bool HasRandrCrtcs(Display* display) {
    // Xlib's own question first: libXrandr keeps a record per display for every server it is
    // asked about, and frees it with the display only where the extension exists.
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (!XQueryExtension(display, "RANDR", &opcode, &eventBase, &errorBase)) return false;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
    int major = 0;
    int minor = 0;
    if (!XRRQueryVersion(display, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 2);
}

XScreenResourcesPtr ScreenResources(Display* display) {
    // The current resources: asking the server to probe the outputs again can take a noticeable
    // time on real hardware, and the server keeps them up to date on hot-plug anyway.
    return XScreenResourcesPtr(XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
}

std::optional<DisplaySnapshot> ReadSnapshot(Display* display) {
    if (!HasRandrCrtcs(display)) return std::nullopt;
    XErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    // Our connection learns of screen changes (its own too) through these notifications.
    XRRSelectInput(display, root, RRScreenChangeNotifyMask);
    DisplaySnapshot snapshot;
    snapshot.screen = CurrentScreen(display);
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight);
    snapshot.minScreen = {static_cast<std::uint32_t>(minWidth), static_cast<std::uint32_t>(minHeight)};
    snapshot.maxScreen = {static_cast<std::uint32_t>(maxWidth), static_cast<std::uint32_t>(maxHeight)};
    snapshot.screenResizable = ScreenResizable(display);
    XScreenResourcesPtr resources = ScreenResources(display);
    if (!resources) return std::nullopt;
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        snapshot.modes.push_back({mode.id, {mode.width, mode.height}, refreshOf(mode)});
    }
    const RROutput primary = XRRGetOutputPrimary(display, root);
    for (int i = 0; i < resources->noutput; ++i) {
        XOutputInfoPtr info(XRRGetOutputInfo(display, resources.get(), resources->outputs[i]));
        if (!info) continue;
        SnapshotOutput output;
        output.id = resources->outputs[i];
        output.name.assign(info->name, static_cast<std::size_t>(info->nameLen));
        output.connected = info->connection == RR_Connected;
        output.primary = output.id == primary;
        output.crtc = info->crtc;
        output.crtcs.assign(info->crtcs, info->crtcs + info->ncrtc);
        output.modes.assign(info->modes, info->modes + info->nmode);
        snapshot.outputs.push_back(std::move(output));
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        XCrtcInfoPtr info = crtcInfo(display, resources.get(), resources->crtcs[i]);
        if (!info) continue;
        SnapshotCrtc crtc;
        crtc.layout = layoutOf(resources->crtcs[i], *info);
        if (info->mode != None) crtc.size = {info->width, info->height};
        snapshot.crtcs.push_back(std::move(crtc));
    }
    if (trap.sync() != 0) return std::nullopt;
    return snapshot;
}

bool ScreenResizable(Display* display) { return !IsXwayland(display); }

bool IsXwayland(Display* display) {
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &eventBase, &errorBase)) return true;
    if (!HasRandrCrtcs(display)) return false;
    XErrorTrap trap(display);
    XScreenResourcesPtr resources = ScreenResources(display);
    if (!resources) return false;
    constexpr std::string_view kPrefix = "XWAYLAND";
    bool named = resources->noutput > 0;
    for (int i = 0; i < resources->noutput && named; ++i) {
        XOutputInfoPtr info(XRRGetOutputInfo(display, resources.get(), resources->outputs[i]));
        named =
            info &&
            std::string_view(info->name, static_cast<std::size_t>(info->nameLen)).substr(0, kPrefix.size()) == kPrefix;
    }
    return trap.sync() == 0 && named;
}

namespace {
// The bytes of a window's property of the type `type`, up to 64 units of 32 bits; empty where the
// window or the property cannot be read.
std::string propertyBytes(Display* display, Window window, Atom name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    XErrorTrap trap(display);
    const int status =
        XGetWindowProperty(display, window, name, 0, 64, False, type, &actualType, &format, &items, &after, &raw);
    const std::unique_ptr<unsigned char, int (*)(void*)> data(raw, XFree);
    if (trap.sync() != 0 || status != Success || actualType != type || !data) return {};
    // Xlib hands 32-bit items over as longs.
    const std::size_t item = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    return std::string(reinterpret_cast<const char*>(data.get()), items * item);
}
}  // namespace

std::string WindowManagerName(Display* display) {
    const std::string check = propertyBytes(display, DefaultRootWindow(display),
                                            XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW);
    if (check.size() < sizeof(long)) return {};
    long manager = 0;
    std::memcpy(&manager, check.data(), sizeof manager);
    return propertyBytes(display, static_cast<Window>(manager), XInternAtom(display, "_NET_WM_NAME", False),
                         XInternAtom(display, "UTF8_STRING", False));
}

bool SetEmulatedCrtcMode(Display* display, const CrtcLayout& target) {
    XErrorTrap trap(display);
    XScreenResourcesPtr resources = ScreenResources(display);
    if (!resources) return false;
    Status status = RRSetConfigSuccess;
    if (target.mode == None) {
        // The CRTC still reports the output's own mode, so setting that would look like no change
        // to the server and never reach Xwayland; "off" does, and Xwayland ends the emulation.
        status =
            XRRSetCrtcConfig(display, resources.get(), target.crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    } else {
        std::vector<RROutput> outputs(target.outputs.begin(), target.outputs.end());
        status = XRRSetCrtcConfig(display, resources.get(), target.crtc, CurrentTime, target.x, target.y, target.mode,
                                  target.rotation, outputs.data(), static_cast<int>(outputs.size()));
    }
    return trap.sync() == 0 && status == RRSetConfigSuccess;
}

ScreenLayout CurrentScreen(Display* display) {
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XRRUpdateConfiguration(&event);
    }
    const int screen = DefaultScreen(display);
    return {static_cast<std::uint32_t>(DisplayWidth(display, screen)),
            static_cast<std::uint32_t>(DisplayHeight(display, screen)),
            static_cast<std::uint32_t>(DisplayWidthMM(display, screen)),
            static_cast<std::uint32_t>(DisplayHeightMM(display, screen))};
}

int ScreenBitsPerPixel(Display* display) {
    const int depth = DefaultDepth(display, DefaultScreen(display));
    int count = 0;
    std::unique_ptr<XPixmapFormatValues, int (*)(void*)> formats(XListPixmapFormats(display, &count), XFree);
    for (int i = 0; formats && i < count; ++i) {
        if (formats.get()[i].depth == depth) return formats.get()[i].bits_per_pixel;
    }
    return depth;
}

bool ApplyLayout(Display* display, const std::vector<CrtcLayout>& crtcs, const std::optional<ScreenLayout>& screen) {
    const Window root = DefaultRootWindow(display);
    // Our connection learns of its own screen changes through these notifications.
    XRRSelectInput(display, root, RRScreenChangeNotifyMask);
    const ScreenLayout before = CurrentScreen(display);

    XErrorTrap trap(display);
    XGrabServer(display);
    bool ok = true;
    XScreenResourcesPtr resources = ScreenResources(display);
    if (!resources) {
        XUngrabServer(display);
        return false;
    }
    auto targetOf = [&](RRCrtc id) -> const CrtcLayout* {
        for (const CrtcLayout& layout : crtcs) {
            if (layout.crtc == id) return &layout;
        }
        return nullptr;
    };

    // The CRTCs as they are now; those we do not touch keep their place, and the screen grows to
    // hold them.
    std::optional<ScreenLayout> size = screen;
    std::vector<std::pair<CrtcLayout, XCrtcInfoPtr>> ours;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XCrtcInfoPtr info = crtcInfo(display, resources.get(), resources->crtcs[i]);
        if (!info) continue;
        if (const CrtcLayout* target = targetOf(resources->crtcs[i])) {
            ours.emplace_back(*target, std::move(info));
            continue;
        }
        if (size && info->mode != None) {
            size->width = std::max<std::uint32_t>(size->width, info->x + info->width);
            size->height = std::max<std::uint32_t>(size->height, info->y + info->height);
        }
    }
    if (ours.size() != crtcs.size()) {
        XUngrabServer(display);
        return false;
    }
    const ScreenLayout limit = size.value_or(before);

    auto turnOff = [&](RRCrtc crtc) {
        ok = XRRSetCrtcConfig(display, resources.get(), crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0) ==
                 RRSetConfigSuccess &&
             ok;
    };
    // A CRTC goes off first when it is to be off, when it gives up an output (which another CRTC
    // may be about to take), or when it would not fit the new size.
    std::vector<bool> off(ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Named, not a structured binding: clang 14 cannot capture one in the lambda below.
        const CrtcLayout& target = ours[i].first;
        const XRRCrtcInfo& info = *ours[i].second;
        const CrtcLayout now = layoutOf(target.crtc, info);
        off[i] = now.mode == None;
        if (off[i] || now == target) continue;
        const bool givesUp = std::any_of(now.outputs.begin(), now.outputs.end(), [&](std::uint64_t output) {
            return std::find(target.outputs.begin(), target.outputs.end(), output) == target.outputs.end();
        });
        const bool outside = info.x + info.width > limit.width || info.y + info.height > limit.height;
        if (target.mode == None || givesUp || outside) {
            turnOff(target.crtc);
            off[i] = true;
        }
    }
    if (size && !(*size == before)) {
        XRRSetScreenSize(display, root, static_cast<int>(size->width), static_cast<int>(size->height),
                         static_cast<int>(size->widthMm), static_cast<int>(size->heightMm));
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto& [target, info] = ours[i];
        if (target.mode == None) continue;
        if (!off[i] && layoutOf(target.crtc, *info) == target) continue;
        std::vector<RROutput> outputs(target.outputs.begin(), target.outputs.end());
        ok =
            XRRSetCrtcConfig(display, resources.get(), target.crtc, CurrentTime, target.x, target.y, target.mode,
                             target.rotation, outputs.data(), static_cast<int>(outputs.size())) == RRSetConfigSuccess &&
            ok;
    }
    XUngrabServer(display);
    return trap.sync() == 0 && ok;
}
