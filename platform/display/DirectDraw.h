// The display layer: DirectDraw's shape (create, enumerate modes, exclusive full screen,
// mode switch, release) over XRandR, and a factory that tests replace with a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;

using HRESULT = std::int32_t;
using HWND = QWidget*;  // the cooperative window

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DDERR_NODIRECTDRAWHW = static_cast<HRESULT>(0x887600FF);
constexpr HRESULT DDERR_INVALIDMODE = static_cast<HRESULT>(0x88760078);
constexpr HRESULT DDERR_WRONGMODE = static_cast<HRESULT>(0x8876024B);
constexpr HRESULT DDERR_UNSUPPORTEDMODE = static_cast<HRESULT>(0x8876024E);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = static_cast<HRESULT>(0x887600E1);
constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = static_cast<HRESULT>(0x88760245);

constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr HRESULT DDENUMRET_OK = 1;

constexpr std::uint32_t DDSCL_FULLSCREEN = 0x00000001;
constexpr std::uint32_t DDSCL_NORMAL = 0x00000008;
constexpr std::uint32_t DDSCL_EXCLUSIVE = 0x00000010;

// Which fields of a DDSURFACEDESC are valid.
constexpr std::uint32_t DDSD_HEIGHT = 0x00000002;
constexpr std::uint32_t DDSD_WIDTH = 0x00000004;
constexpr std::uint32_t DDSD_PITCH = 0x00000008;
constexpr std::uint32_t DDSD_PIXELFORMAT = 0x00001000;
constexpr std::uint32_t DDSD_REFRESHRATE = 0x00040000;

constexpr std::uint32_t DDPF_RGB = 0x00000040;

struct DDPIXELFORMAT {
    std::uint32_t dwSize = sizeof(DDPIXELFORMAT);
    std::uint32_t dwFlags = 0;
    std::uint32_t dwFourCC = 0;
    std::uint32_t dwRGBBitCount = 0;
    std::uint32_t dwRBitMask = 0;
    std::uint32_t dwGBitMask = 0;
    std::uint32_t dwBBitMask = 0;
    std::uint32_t dwRGBAlphaBitMask = 0;
};

struct DDSURFACEDESC {
    std::uint32_t dwSize = sizeof(DDSURFACEDESC);
    std::uint32_t dwFlags = 0;
    std::uint32_t dwHeight = 0;
    std::uint32_t dwWidth = 0;
    std::int32_t lPitch = 0;
    std::uint32_t dwBackBufferCount = 0;
    std::uint32_t dwRefreshRate = 0;
    DDPIXELFORMAT ddpfPixelFormat;
};

using LPDDENUMMODESCALLBACK = HRESULT (*)(DDSURFACEDESC* description, void* context);

// A reference-counted display object. Release() of the last reference deletes it and,
// when it switched the display, puts back the configuration that was there before.
//  - The modes and the switch are those of the output that shows the cooperative window (the one
//    holding most of it); DDSCL_NORMAL names that window without taking exclusive control. With no
//    window, the primary output. The outputs that mirror it (the same area of the screen) switch
//    with it where they offer the size; the other outputs keep their modes and places.
//  - EnumDisplayModes calls back once per mode (a filter's DDSD_WIDTH/HEIGHT/PIXELFORMAT fields
//    narrow the list); DDENUMRET_CANCEL stops it, and the call still returns DD_OK.
//  - SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) makes the window the
//    exclusive one (one object at a time per process, else DDERR_EXCLUSIVEMODEALREADYSET);
//    DDSCL_NORMAL gives exclusive control back.
//  - SetDisplayMode needs exclusive control (else DDERR_NOEXCLUSIVEMODE) and an offered mode
//    (else DDERR_INVALIDMODE, or DDERR_UNSUPPORTEDMODE for another bit depth, or when the display
//    cannot hold the other outputs where they are). Afterwards the exclusive window covers exactly
//    the switched output's area, above every other window, even when the mode is smaller than its
//    minimum size; Release takes it out of that state again.
//  - TestCooperativeLevel: DD_OK while the switch stands; DDERR_WRONGMODE once the switched output
//    has gone or its mode was changed from outside; DDERR_NOEXCLUSIVEMODE without exclusive control.
//  - The layout that was there before the first switch comes back on Release (a CRTC changed from
//    outside since stays as it is now), and also when the process ends without one: a normal
//    exit, a fatal signal, SIGKILL or a crash.
class IDirectDraw {
public:
    virtual HRESULT EnumDisplayModes(std::uint32_t flags, DDSURFACEDESC* filter, void* context,
                                     LPDDENUMMODESCALLBACK callback) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, std::uint32_t flags) = 0;
    virtual HRESULT SetDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel) = 0;
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~IDirectDraw() = default;
};

// Creates the object of the default display (driverGuid and outer must be null).
HRESULT DirectDrawCreate(void* driverGuid, IDirectDraw** directDraw, void* outer);

// Tests stand in for XRandR here (see Replaceable.h); an empty function restores it.
using DirectDrawFactory = std::function<HRESULT(IDirectDraw** directDraw)>;
void SetDirectDrawFactory(DirectDrawFactory factory);

// True when an X display can be reached; the process entry asks before Qt touches it.
bool DisplayServerReachable();

// One output that shows part of the screen, as xrandr names it.
struct DisplayOutput {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
    bool operator==(const DisplayOutput&) const = default;
};

// The outputs that are on now, in the server's order; empty when none can be read.
std::vector<DisplayOutput> EnumDisplayOutputs();
using DisplayOutputsSource = std::function<std::vector<DisplayOutput>()>;
void SetDisplayOutputsSource(DisplayOutputsSource source);

// Where a show of this program stands now on this display, whichever process gives it: a second
// start that cannot hand its files over to the first shows its box there, where the audience
// looks. None when no show stands (or the process that gave it has gone).
std::optional<DisplayOutput> RunningShowArea();

// The layer's WM_DISPLAYCHANGE: `changed` runs on the GUI thread, once things have settled, after
// outputs come or go, change their modes or places, or the screen changes size, whoever did it.
// Watching ends with the returned object.
std::unique_ptr<QObject> WatchDisplayChanges(std::function<void()> changed);
using DisplayChangeWatcher = std::function<std::unique_ptr<QObject>(std::function<void()> changed)>;
void SetDisplayChangeWatcher(DisplayChangeWatcher watcher);
