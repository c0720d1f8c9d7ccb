#include "XRandRDirectDraw.h"

// Qt's headers come before Xlib's: Xlib defines macros (Bool, Status, None) that Qt's would trip on.
#include <QCoreApplication>
#include <QRect>
#include <QWidget>

#include "CoveredWindow.h"
#include "EmulatedModes.h"
#include "WatchdogLink.h"
#include "XRandRServer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {
// A size the layer offers, with the first of the output's modes of that size (the one a switch
// uses); without RandR, the screen's one size with no mode behind it.
struct OfferedMode {
    ModeSize size;
    RRMode id = None;
    double refreshHz = 0;
};

class XRandRDirectDraw;

// DirectDraw's exclusive level belongs to one object at a time. The exit hook restores through it.
XRandRDirectDraw* exclusiveOwner = nullptr;
pid_t exclusiveOwnerProcess = 0;
bool exitHookRegistered = false;

void restoreAtExit();

bool matchesFilter(const DDSURFACEDESC& filter, const DDSURFACEDESC& mode) {
    if ((filter.dwFlags & DDSD_WIDTH) != 0 && filter.dwWidth != mode.dwWidth) return false;
    if ((filter.dwFlags & DDSD_HEIGHT) != 0 && filter.dwHeight != mode.dwHeight) return false;
    if ((filter.dwFlags & DDSD_PIXELFORMAT) != 0 &&
        filter.ddpfPixelFormat.dwRGBBitCount != mode.ddpfPixelFormat.dwRGBBitCount) {
        return false;
    }
    return true;
}

class XRandRDirectDraw final : public IDirectDraw {
public:
    explicit XRandRDirectDraw(XDisplayPtr display) : display_(std::move(display)), cover_(display_.get()) {
        readPixelFormat();
    }

    HRESULT EnumDisplayModes(std::uint32_t, DDSURFACEDESC* filter, void* context,
                             LPDDENUMMODESCALLBACK callback) override {
        if (callback == nullptr) return DDERR_INVALIDPARAMS;
        refreshOffered();
        for (const OfferedMode& mode : offered_) {
            DDSURFACEDESC description = describe(mode);
            if (filter != nullptr && !matchesFilter(*filter, description)) continue;
            if (callback(&description, context) == DDENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, std::uint32_t flags) override {
        if (flags == (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) {
            if (window == nullptr) return DDERR_INVALIDPARAMS;
            if (exclusiveOwner != nullptr && exclusiveOwner != this) return DDERR_EXCLUSIVEMODEALREADYSET;
            cover_.setWindow(window);
            exclusiveOwner = this;
            exclusiveOwnerProcess = getpid();
            return DD_OK;
        }
        if (flags == DDSCL_NORMAL) {
            giveUpExclusive();
            cover_.setWindow(window);
            return DD_OK;
        }
        return DDERR_INVALIDPARAMS;
    }

    HRESULT SetDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel) override {
        if (exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
        refreshOffered();
        const OfferedMode* mode = offeredOf({width, height});
        if (mode == nullptr) return DDERR_INVALIDMODE;
        if (bitsPerPixel != bitsPerPixel_) return DDERR_UNSUPPORTEDMODE;
        // A compositor that is not known to scale a mode Xwayland emulates shows the show at the
        // output's own size: a black screen that no key leaves is never the outcome of a pick.
        if (const OfferedMode* shown = offeredOf(shownSize(mode->size))) mode = shown;

        QRect area(QPoint(), QSize(static_cast<int>(width), static_cast<int>(height)));
        bool wholeOutputs = true;
        if (mode->id != None) {
            const HRESULT switched = switchTo(*mode, area, wholeOutputs);
            if (switched != DD_OK) return switched;
        }
        cover_.cover(area, wholeOutputs, emulatedForUs_, [this] {
            if (Display* display = QtXDisplay()) {
                for (const CrtcLayout& crtc : emulatedSet_) SetEmulatedCrtcMode(display, crtc);
                XFlush(display);
            }
        });
        return DD_OK;
    }

    HRESULT TestCooperativeLevel() override {
        if (exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
        if (!saved_) return DD_OK;
        if (!ConnectionAlive(display_.get())) return DDERR_WRONGMODE;
        // A layout that cannot be read now (an output going away between two requests) is read
        // again on the change that follows.
        const std::optional<DisplaySnapshot> now = ReadSnapshot(display_.get());
        if (!now) return DD_OK;
        if (emulatedForUs_) {
            // Xwayland keeps reporting the output's own mode: the show stands while the output does.
            const SnapshotOutput* output = now->output(switchedOutput_);
            return output != nullptr && output->connected && output->crtc != 0 ? DD_OK : DDERR_WRONGMODE;
        }
        return SwitchStillStands(*saved_, switchedOutput_, *now) ? DD_OK : DDERR_WRONGMODE;
    }

    std::uint32_t Release() override {
        giveUpExclusive();
        delete this;
        return 0;
    }

    // From the exit hook: Qt's objects may be gone, so only the display comes back.
    void restoreDisplayAtExit() { restoreDisplay(false); }

private:
    ~XRandRDirectDraw() override {
        if (exclusiveOwner == this) exclusiveOwner = nullptr;
        QObject::disconnect(quitHook_);
    }

    void readPixelFormat() {
        Display* display = display_.get();
        const int screen = DefaultScreen(display);
        bitsPerPixel_ = static_cast<std::uint32_t>(ScreenBitsPerPixel(display));
        const Visual* visual = DefaultVisual(display, screen);
        redMask_ = static_cast<std::uint32_t>(visual->red_mask);
        greenMask_ = static_cast<std::uint32_t>(visual->green_mask);
        blueMask_ = static_cast<std::uint32_t>(visual->blue_mask);
    }

    // The window's rectangle on the screen, frame included; empty without a window, which then
    // goes with the primary output.
    ScreenRect windowRect() const {
        const QWidget* window = cover_.window();
        if (window == nullptr) return {};
        const QRect frame = window->frameGeometry();
        return {frame.x(), frame.y(), static_cast<std::uint32_t>(std::max(0, frame.width())),
                static_cast<std::uint32_t>(std::max(0, frame.height()))};
    }

    // The sizes of the output that shows the window, from the layout as it is now (or as it was
    // before the first switch, once this object has switched). Without RandR, or with nothing RandR
    // can switch, the screen as it is is the one mode.
    void refreshOffered() {
        offered_.clear();
        if (!before_) {
            snapshot_ = ReadSnapshot(display_.get());
            output_ = snapshot_ ? OutputShowing(*snapshot_, windowRect()) : std::nullopt;
        }
        const std::optional<DisplaySnapshot>& layout = before_ ? before_ : snapshot_;
        if (layout && output_) {
            for (const OfferedSize& size : OfferedSizes(*layout, *output_)) {
                offered_.push_back({size.size, size.mode, size.refreshHz});
            }
        }
        if (!offered_.empty()) return;
        output_.reset();
        const ScreenLayout current = CurrentScreen(display_.get());
        offered_.push_back({{current.width, current.height}, None, 0});
    }

    const OfferedMode* offeredOf(ModeSize size) const {
        const auto found = std::find_if(offered_.begin(), offered_.end(),
                                        [size](const OfferedMode& offered) { return offered.size == size; });
        return found != offered_.end() ? &*found : nullptr;
    }

    // The size a show picked at `picked` is shown at: on Xwayland, the output's own size where the
    // compositor does not scale an emulated mode.
    ModeSize shownSize(ModeSize picked) const {
        const std::optional<DisplaySnapshot>& layout = before_ ? before_ : snapshot_;
        const std::optional<std::uint64_t> output = before_ ? std::optional(switchedOutput_) : output_;
        if (!layout || !output || layout->screenResizable) return picked;
        const SnapshotOutput* shown = layout->output(*output);
        const SnapshotCrtc* crtc = shown != nullptr ? layout->crtc(shown->crtc) : nullptr;
        const std::optional<ModeSize> own = crtc != nullptr ? std::optional(crtc->size) : std::nullopt;
        return ShownSize(picked, own, EmulatedModeCoverFor(WindowManagerName(display_.get())));
    }

    DDSURFACEDESC describe(const OfferedMode& mode) const {
        DDSURFACEDESC description;
        description.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        description.dwWidth = mode.size.width;
        description.dwHeight = mode.size.height;
        description.lPitch = static_cast<std::int32_t>(mode.size.width * bitsPerPixel_ / 8);
        if (mode.refreshHz > 0) {
            description.dwFlags |= DDSD_REFRESHRATE;
            description.dwRefreshRate = static_cast<std::uint32_t>(std::lround(mode.refreshHz));
        }
        description.ddpfPixelFormat.dwFlags = DDPF_RGB;
        description.ddpfPixelFormat.dwRGBBitCount = bitsPerPixel_;
        description.ddpfPixelFormat.dwRBitMask = redMask_;
        description.ddpfPixelFormat.dwGBitMask = greenMask_;
        description.ddpfPixelFormat.dwBBitMask = blueMask_;
        return description;
    }

    // Switches the output that shows the window, with its mirror group, to the mode; `area`
    // becomes the part of the screen they show. Every switch of this object plans from the layout
    // found before the first one, so the put-back stays that layout.
    HRESULT switchTo(const OfferedMode& mode, QRect& area, bool& wholeOutputs) {
        Display* display = display_.get();
        if (!before_) {
            if (!snapshot_ || !output_) return DDERR_GENERIC;
            before_ = snapshot_;
            switchedOutput_ = *output_;
        }
        PlanRefusal refusal = PlanRefusal::Accepted;
        const std::optional<SwitchPlan> plan = PlanSwitch(*before_, switchedOutput_, mode.size, &refusal);
        if (!plan) {
            if (!saved_) before_.reset();
            return refusal == PlanRefusal::NoSuchSize ? DDERR_INVALIDMODE
                   : refusal == PlanRefusal::NoCrtc   ? DDERR_GENERIC
                                                      : DDERR_UNSUPPORTEDMODE;
        }
        const SavedDisplay saved = SavedFromPlan(*plan, DisplayString(display));
        if (!plan->resizeScreen) {
            wholeOutputs = plan->areaIsWholeOutputs;
            return switchEmulated(*plan, saved, area);
        }
        if (!saved_) {
            // The first switch: hand the put-back to the watchdog before anything changes, so
            // that no way of ending leaves the mode switched.
            watchdog_ = WatchdogLink::start(saved);
            if (!watchdog_) {
                before_.reset();
                return DDERR_GENERIC;
            }
            hookExit();
        } else if (!watchdog_->update(saved)) {
            restoreDisplay(true);
            return DDERR_GENERIC;
        }
        saved_ = saved;
        if (!ApplyLayout(display, plan->set, plan->resizeScreen ? std::optional(plan->screen) : std::nullopt)) {
            restoreDisplay(true);
            return DDERR_GENERIC;
        }
        area =
            QRect(plan->area.x, plan->area.y, static_cast<int>(plan->area.width), static_cast<int>(plan->area.height));
        wholeOutputs = plan->areaIsWholeOutputs;
        return DD_OK;
    }

    // Xwayland emulates a mode for one client, scaling that client's window: the window is Qt's,
    // so the mode is set through Qt's connection, not ours. The emulation ends with that
    // connection, whatever way the program ends, so no watchdog is needed.
    HRESULT switchEmulated(const SwitchPlan& plan, const SavedDisplay& saved, QRect& area) {
        area = QRect(plan.area.x, plan.area.y, static_cast<int>(plan.area.width), static_cast<int>(plan.area.height));
        const bool ownModes =
            std::equal(plan.set.begin(), plan.set.end(), plan.before.begin(), plan.before.end(),
                       [](const CrtcLayout& set, const CrtcLayout& before) { return set.mode == before.mode; });
        if (ownModes) {
            // The outputs' own modes: nothing to emulate, and the window goes full screen as on any
            // desktop, staying in the window manager's hands (cage never shows a window again
            // that left them and came back).
            if (saved_ && emulatedForUs_) endEmulation(true);
            if (!saved_) before_.reset();
            return DD_OK;
        }
        Display* display = QtXDisplay();
        if (display == nullptr) {
            if (!saved_) before_.reset();
            return DDERR_GENERIC;
        }
        if (!saved_) hookExit();
        saved_ = saved;
        emulatedForUs_ = true;
        emulatedSet_ = plan.set;
        for (const CrtcLayout& crtc : plan.set) {
            if (!SetEmulatedCrtcMode(display, crtc)) {
                restoreDisplay(true);
                return DDERR_GENERIC;
            }
        }
        return DD_OK;
    }

    void endEmulation(bool withQt) {
        // Without Qt (the exit hook) its connection is closing, and the emulation with it.
        if (Display* display = withQt ? QtXDisplay() : nullptr) {
            for (const SavedCrtc& crtc : saved_->crtcs) {
                CrtcLayout off = crtc.before;
                off.mode = None;
                SetEmulatedCrtcMode(display, off);
            }
        }
        emulatedForUs_ = false;
        saved_.reset();
        before_.reset();
        if (withQt) QObject::disconnect(quitHook_);
    }

    void hookExit() {
        if (!exitHookRegistered) exitHookRegistered = std::atexit(restoreAtExit) == 0;
        // The window closed during playback ends the event loop with the display switched: put
        // it back while Qt and the window are still there.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            quitHook_ = QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                                         [this] { restoreDisplay(true); });
        }
    }

    // Puts the desktop's layout back, if this object switched it. The watchdog does it when our
    // own connection cannot.
    void restoreDisplay(bool withQt) {
        if (saved_ && emulatedForUs_) endEmulation(withQt);
        if (saved_) {
            bool restored = false;
            if (ConnectionAlive(display_.get())) {
                if (const std::optional<DisplaySnapshot> now = ReadSnapshot(display_.get())) {
                    const PutBack steps = PutBackSteps(*saved_, *now);
                    restored = ApplyLayout(display_.get(), steps.crtcs, steps.screen);
                }
            }
            if (restored) {
                watchdog_->released();
            } else {
                watchdog_->restoreNow();
            }
            watchdog_.reset();
            saved_.reset();
            before_.reset();
            if (withQt) QObject::disconnect(quitHook_);
        }
        if (withQt) cover_.uncover();
    }

    void giveUpExclusive() {
        restoreDisplay(true);
        if (exclusiveOwner == this) exclusiveOwner = nullptr;
    }

    XDisplayPtr display_;
    std::uint32_t bitsPerPixel_ = 0;
    std::uint32_t redMask_ = 0;
    std::uint32_t greenMask_ = 0;
    std::uint32_t blueMask_ = 0;
    std::optional<DisplaySnapshot> snapshot_;  // the layout when the modes were last read
    std::optional<std::uint64_t> output_;      // the output that shows the window; none without RandR
    std::vector<OfferedMode> offered_;

    CoveredWindow cover_;  // the cooperative window

    std::optional<DisplaySnapshot> before_;  // the layout before the first switch, until it is back
    std::uint64_t switchedOutput_ = 0;
    std::optional<SavedDisplay> saved_;    // the put-back the watchdog holds too
    bool emulatedForUs_ = false;           // Xwayland: the switch is an emulation for Qt's connection
    std::vector<CrtcLayout> emulatedSet_;  // the modes Xwayland emulates for us, while it does
    std::unique_ptr<WatchdogLink> watchdog_;
    QMetaObject::Connection quitHook_;
};

void restoreAtExit() {
    // A child forked without exec runs this too; only the process that switched restores.
    if (exclusiveOwner != nullptr && exclusiveOwnerProcess == getpid()) exclusiveOwner->restoreDisplayAtExit();
}
}  // namespace

HRESULT CreateXRandRDirectDraw(IDirectDraw** directDraw) {
    *directDraw = nullptr;
    XDisplayPtr display = OpenXDisplay(nullptr);
    if (!display) return DDERR_NODIRECTDRAWHW;
    *directDraw = new XRandRDirectDraw(std::move(display));
    return DD_OK;
}

std::vector<DisplayOutput> XRandROutputs() {
    std::vector<DisplayOutput> outputs;
    XDisplayPtr display = OpenXDisplay(nullptr);
    if (!display) return outputs;
    const std::optional<DisplaySnapshot> snapshot = ReadSnapshot(display.get());
    if (!snapshot) return outputs;
    for (const ActiveOutput& output : ActiveOutputs(*snapshot)) {
        outputs.push_back({output.name, output.area.x, output.area.y, static_cast<int>(output.area.width),
                           static_cast<int>(output.area.height), output.primary});
    }
    return outputs;
}
