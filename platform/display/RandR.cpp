/*
 * Xlib and libXrandr helpers behind the display adapter: opening a display, trapping X errors per
 * connection, reading the primary output with its modes, the screen size and bits per pixel,
 * setting one CRTC and the screen size, and capturing one CRTC's layout for a later put-back.
 * XErrorTrap objects stack through a file-wide pointer, so nested traps each catch only their own
 * display's errors. ApplyLayout and CaptureLayout select screen-change notifications, so that
 * CurrentScreen, which drains the queue through XRRUpdateConfiguration, reads the size the server
 * has now.
 */
#include "RandR.h"

#include <algorithm>

namespace {
// The innermost live trap; each trap links to the one before it, so traps must end in reverse
// order of creation, as the destructor restores the outer one.
XErrorTrap* innermostTrap = nullptr;

XCrtcInfoPtr crtcInfo(Display* display, XRRScreenResources* resources, RRCrtc crtc) {
    return XCrtcInfoPtr(XRRGetCrtcInfo(display, resources, crtc));
}

// Null when the id is not in the resources' mode table; callers skip such modes.
const XRRModeInfo* modeInfo(const XRRScreenResources* resources, RRMode id) {
    for (int i = 0; i < resources->nmode; ++i) {
        if (resources->modes[i].id == id) return &resources->modes[i];
    }
    return nullptr;
}

// Vertical refresh in Hz: the dot clock over pixels per frame, with double scan doubling the lines
// and interlace halving them; e.g. 148500000 / (2200 * 1125) = 60. Zero totals give 0 instead of
// dividing by zero.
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

// Usable means connected with at least one mode; info keeps the reply either way, and
// FindPrimaryOutput goes on to read the chosen output's CRTCs and modes from it.
bool connectedOutput(Display* display, XRRScreenResources* resources, RROutput output, XOutputInfoPtr& info) {
    info.reset(XRRGetOutputInfo(display, resources, output));
    return info && info->connection == RR_Connected && info->nmode > 0;
}
}  // namespace

XDisplayPtr OpenXDisplay(const char* name) { return XDisplayPtr(XOpenDisplay(name)); }

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(innermostTrap) {
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(display_, False);
    innermostTrap = this;
    // The trap's handler stays installed until the destructor puts previousHandler_ back.
    previousHandler_ = XSetErrorHandler(&XErrorTrap::onError);
}

XErrorTrap::~XErrorTrap() {
    // Syncing first counts errors of requests made under the trap before the old handler returns.
    XSync(display_, False);
    XSetErrorHandler(previousHandler_);
    innermostTrap = outer_;
}

int XErrorTrap::sync() {
    XSync(display_, False);
    // Only the first error code is kept; 0 means none so far.
    return firstError_;
}

int XErrorTrap::onError(Display* display, XErrorEvent* event) {
    // An error goes to the innermost trap on the same display, so a nested trap on another
    // connection does not take it.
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
    // RandR 1.2 is the first version with CRTCs and outputs: 1.1 is refused, 1.2 and later
    // accepted.
    return major > 1 || (major == 1 && minor >= 2);
}

XScreenResourcesPtr ScreenResources(Display* display) {
    // The current resources: asking the server to probe the outputs again can take a noticeable
    // time on real hardware, and the server keeps them up to date on hot-plug anyway.
    return XScreenResourcesPtr(XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
}

std::optional<PrimaryOutput> FindPrimaryOutput(Display* display, XRRScreenResources* resources) {
    XOutputInfoPtr info;
    RROutput chosen = XRRGetOutputPrimary(display, DefaultRootWindow(display));
    // An unset or unusable primary falls back to the first connected output with modes, in
    // resource order.
    if (chosen == None || !connectedOutput(display, resources, chosen, info)) {
        chosen = None;
        for (int i = 0; i < resources->noutput && chosen == None; ++i) {
            if (connectedOutput(display, resources, resources->outputs[i], info)) chosen = resources->outputs[i];
        }
    }
    if (chosen == None) return std::nullopt;

    PrimaryOutput primary;
    primary.output = chosen;
    primary.crtc = info->crtc;
    if (primary.crtc == None) {
        // A connected output that is off: the first of its CRTCs that drives nothing else.
        for (int i = 0; i < info->ncrtc && primary.crtc == None; ++i) {
            XCrtcInfoPtr candidate = crtcInfo(display, resources, info->crtcs[i]);
            if (candidate && candidate->noutput == 0) primary.crtc = info->crtcs[i];
        }
    }
    // Modes are reported as they show under the CRTC's rotation; with no CRTC they stay unrotated.
    std::uint16_t rotation = RR_Rotate_0;
    if (primary.crtc != None) {
        if (XCrtcInfoPtr current = crtcInfo(display, resources, primary.crtc)) {
            primary.current = layoutOf(primary.crtc, *current);
            rotation = current->rotation;
        }
    }
    for (int i = 0; i < info->nmode; ++i) {
        const XRRModeInfo* mode = modeInfo(resources, info->modes[i]);
        if (mode == nullptr) continue;
        primary.modes.push_back({mode->id, RotatedSize({mode->width, mode->height}, rotation), refreshOf(*mode)});
    }
    return primary;
}

ScreenLayout CurrentScreen(Display* display) {
    // XSync makes the server send pending notifications; XRRUpdateConfiguration applies each to
    // Xlib's cached screen size, which DisplayWidth and the like read.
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
    // With no matching pixmap format the depth itself is returned, e.g. 24 rather than 32.
    return depth;
}

bool ApplyLayout(Display* display, const CrtcLayout& target, const ScreenLayout& screen) {
    const Window root = DefaultRootWindow(display);
    // Our connection learns of its own screen changes through these notifications.
    XRRSelectInput(display, root, RRScreenChangeNotifyMask);
    // Read before the grab, so a resize is requested only when the size differs.
    const ScreenLayout before = CurrentScreen(display);

    XErrorTrap trap(display);
    // The grab keeps other clients from changing the layout between reading and setting it; each
    // return after it ungrabs.
    XGrabServer(display);
    bool ok = true;
    XScreenResourcesPtr resources = ScreenResources(display);
    if (!resources) {
        XUngrabServer(display);
        return false;
    }

    // The size starts at the wanted screen and only grows to cover other lit CRTCs; e.g. wanted
    // 800x600 with another CRTC at x 1920, width 1280 gives width 3200.
    ScreenLayout size = screen;
    XCrtcInfoPtr ours;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XCrtcInfoPtr info = crtcInfo(display, resources.get(), resources->crtcs[i]);
        if (!info) continue;
        if (resources->crtcs[i] == target.crtc) {
            ours = std::move(info);
            continue;
        }
        // A CRTC we do not touch keeps its place: the screen grows to hold it.
        if (info->mode != None) {
            size.width = std::max<std::uint32_t>(size.width, info->x + info->width);
            size.height = std::max<std::uint32_t>(size.height, info->y + info->height);
        }
    }
    // The target CRTC must be among the resources, else nothing is set.
    if (!ours) {
        XUngrabServer(display);
        return false;
    }

    const CrtcLayout now = layoutOf(target.crtc, *ours);
    bool crtcOff = now.mode == None;
    // A lit target CRTC that would not fit the new size is turned off first, since RandR refuses a
    // screen size that a lit CRTC sticks out of.
    if (!crtcOff && (ours->x + ours->width > size.width || ours->y + ours->height > size.height)) {
        ok = XRRSetCrtcConfig(display, resources.get(), target.crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr,
                              0) == RRSetConfigSuccess &&
             ok;
        crtcOff = true;
    }
    if (!(size == before)) {
        XRRSetScreenSize(display, root, static_cast<int>(size.width), static_cast<int>(size.height),
                         static_cast<int>(size.widthMm), static_cast<int>(size.heightMm));
    }
    // Mode None means the target is off: the CRTC is cleared unless it already is.
    if (target.mode == None) {
        if (!crtcOff) {
            ok = XRRSetCrtcConfig(display, resources.get(), target.crtc, CurrentTime, 0, 0, None, RR_Rotate_0,
                                  nullptr, 0) == RRSetConfigSuccess &&
                 ok;
        }
    } else if (crtcOff || !(now == target)) {
        // Set when the CRTC was turned off above or its layout differs; an unchanged lit CRTC is
        // left alone.
        std::vector<RROutput> outputs(target.outputs.begin(), target.outputs.end());
        ok = XRRSetCrtcConfig(display, resources.get(), target.crtc, CurrentTime, target.x, target.y, target.mode,
                              target.rotation, outputs.data(), static_cast<int>(outputs.size())) ==
                 RRSetConfigSuccess &&
             ok;
    }
    XUngrabServer(display);
    // Success needs each CRTC call to succeed and no X error under the trap, which also covers
    // XRRSetScreenSize, whose result is not checked directly.
    return trap.sync() == 0 && ok;
}

std::optional<SavedDisplay> CaptureLayout(Display* display, RRCrtc crtc) {
    XErrorTrap trap(display);
    // Selected before CurrentScreen, so the drained notifications keep the cached size current.
    XRRSelectInput(display, DefaultRootWindow(display), RRScreenChangeNotifyMask);
    SavedDisplay saved;
    saved.displayName = DisplayString(display);
    saved.screen = CurrentScreen(display);
    XScreenResourcesPtr resources = ScreenResources(display);
    if (!resources) return std::nullopt;
    XCrtcInfoPtr info = crtcInfo(display, resources.get(), crtc);
    // Any X error while reading fails the capture instead of saving a partial layout.
    if (!info || trap.sync() != 0) return std::nullopt;
    saved.crtc = layoutOf(crtc, *info);
    return saved;
}
