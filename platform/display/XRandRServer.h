// The XRandR calls of the display layer and of zukineo-watchdog: every X handle owned by a
// unique_ptr, X errors trapped instead of ending the process, and the one way a layout changes.
#pragma once

#include "DisplayLayout.h"
#include "DisplayPlan.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct XDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct XScreenResourcesFree {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct XOutputInfoFree {
    void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct XCrtcInfoFree {
    void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};
using XDisplayPtr = std::unique_ptr<Display, XDisplayCloser>;
using XScreenResourcesPtr = std::unique_ptr<XRRScreenResources, XScreenResourcesFree>;
using XOutputInfoPtr = std::unique_ptr<XRROutputInfo, XOutputInfoFree>;
using XCrtcInfoPtr = std::unique_ptr<XRRCrtcInfo, XCrtcInfoFree>;

// Opens a connection to the named display (nullptr: $DISPLAY). Prints nothing when it fails.
XDisplayPtr OpenXDisplay(const char* name);

// False once the server has closed the connection: Xlib would end the process on its next use.
// Reads nothing: a waiting event stays for whoever reads the connection.
bool ConnectionAlive(Display* display);

// While one lives, X errors of its display are recorded instead of reaching Xlib's handler,
// whose default ends the process (and Qt's, which drops them silently). Traps nest; one
// thread only.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request sent so far; the first error code, or 0.
    int sync();

private:
    static int onError(Display* display, XErrorEvent* event);

    Display* display_ = nullptr;
    int firstError_ = 0;
    XErrorTrap* outer_ = nullptr;
    int (*previousHandler_)(Display*, XErrorEvent*) = nullptr;
};

// True when the server speaks RandR 1.2 or later (CRTCs and outputs).
bool HasRandrCrtcs(Display* display);

XScreenResourcesPtr ScreenResources(Display* display);

// Whether this server lets a switch resize the X screen (the snapshot's screenResizable): every
// server but Xwayland.
bool ScreenResizable(Display* display);

// Xwayland, the X server of a Wayland desktop (GNOME, sway, cage). Its RandR outputs stand for
// the compositor's; a mode set on one is emulated for the X client that set it alone: the X
// screen keeps its size, the CRTC goes on reporting the output's own mode, and the compositor
// scales that client's top-level window that has exactly the mode's size at the output's place
// to fill the output. Known by its XWAYLAND extension (Xwayland 23.1 and later) or, before, by
// its outputs' names (XWAYLAND0, XWAYLAND1, ...).
bool IsXwayland(Display* display);

// The name the running window manager gives itself (_NET_WM_NAME on the window that the root's
// _NET_SUPPORTING_WM_CHECK names, "GNOME Shell", "KWin", "wlroots wm"); empty without one.
std::string WindowManagerName(Display* display);

// Xwayland: sets the emulated mode of one CRTC for the client of `display`, or ends it when
// target.mode is 0 (Xwayland takes "off" for the output's own mode). Nothing else changes.
bool SetEmulatedCrtcMode(Display* display, const CrtcLayout& target);

// The layout as the server has it now (outputs, CRTCs, modes, the screen and its size range);
// none when the server has no RandR 1.2 or answers with an error (an output unplugged between
// two requests).
std::optional<DisplaySnapshot> ReadSnapshot(Display* display);

// Reads the screen's current size after handling the RandR notifications that this connection
// has received (Xlib keeps DisplayWidth and friends only as fresh as those).
ScreenLayout CurrentScreen(Display* display);

// The bits per pixel of the screen's pixmap format for its root depth (32 on depth 24).
int ScreenBitsPerPixel(Display* display);

// Sets the CRTCs to their layouts and, when one is given, the screen to its size, the way xrandr
// orders it: under a server grab, every CRTC that is to go off, that gives up an output, or that
// would not fit the new size goes off first, then the screen is resized, then the CRTCs are set.
// Other CRTCs are left alone; the screen grows to keep them. False when the server refused any step.
bool ApplyLayout(Display* display, const std::vector<CrtcLayout>& crtcs, const std::optional<ScreenLayout>& screen);
