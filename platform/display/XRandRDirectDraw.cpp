#include "XRandRDirectDraw.h"

// Qt's headers come before Xlib's: Xlib defines macros (Bool, Status, None) that Qt's would trip on.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPointer>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "RandR.h"
#include "WatchdogLink.h"

#include <X11/Xatom.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// The root window's property that tells where a show of this program stands.
constexpr char kShowProperty[] = "_ZUKINEO_SHOW";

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
    explicit XRandRDirectDraw(XDisplayPtr display) : display_(std::move(display)) { readPixelFormat(); }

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
            if (window_ != window) uncoverWindow();
            window_ = window;
            exclusiveOwner = this;
            exclusiveOwnerProcess = getpid();
            return DD_OK;
        }
        if (flags == DDSCL_NORMAL) {
            giveUpExclusive();
            window_ = window;
            return DD_OK;
        }
        return DDERR_INVALIDPARAMS;
    }

    HRESULT SetDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel) override {
        if (exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
        refreshOffered();
        const OfferedMode* mode = nullptr;
        for (const OfferedMode& offered : offered_) {
            if (offered.size == ModeSize{width, height}) mode = &offered;
        }
        if (mode == nullptr) return DDERR_INVALIDMODE;
        if (bitsPerPixel != bitsPerPixel_) return DDERR_UNSUPPORTEDMODE;

        QRect area(QPoint(), QSize(static_cast<int>(width), static_cast<int>(height)));
        bool wholeOutputs = true;
        if (mode->id != None) {
            const HRESULT switched = switchTo(*mode, area, wholeOutputs);
            if (switched != DD_OK) return switched;
        }
        coverWindow(area, wholeOutputs);
        return DD_OK;
    }

    HRESULT TestCooperativeLevel() override {
        if (exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
        if (!saved_) return DD_OK;
        if (!connectionAlive()) return DDERR_WRONGMODE;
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
        const QWidget* window = window_;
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
        area = QRect(plan->area.x, plan->area.y, static_cast<int>(plan->area.width), static_cast<int>(plan->area.height));
        wholeOutputs = plan->areaIsWholeOutputs;
        return DD_OK;
    }

    // Qt's own connection to the X server; null off X11.
    static Display* qtDisplay() {
        auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 != nullptr ? x11->display() : nullptr;
    }

    // Xwayland emulates a mode for one client, scaling that client's window: the window is Qt's,
    // so the mode is set through Qt's connection, not ours. The emulation ends with that
    // connection, whatever way the program ends, so no watchdog is needed.
    HRESULT switchEmulated(const SwitchPlan& plan, const SavedDisplay& saved, QRect& area) {
        area = QRect(plan.area.x, plan.area.y, static_cast<int>(plan.area.width), static_cast<int>(plan.area.height));
        const bool ownModes = std::equal(plan.set.begin(), plan.set.end(), plan.before.begin(), plan.before.end(),
                                         [](const CrtcLayout& set, const CrtcLayout& before) { return set.mode == before.mode; });
        if (ownModes) {
            // The outputs' own modes: nothing to emulate, and the window goes full screen as on any
            // desktop, staying in the window manager's hands (cage never shows a window again
            // that left them and came back).
            if (saved_ && emulatedForUs_) endEmulation(true);
            if (!saved_) before_.reset();
            return DD_OK;
        }
        Display* display = qtDisplay();
        if (display == nullptr) {
            if (!saved_) before_.reset();
            return DDERR_GENERIC;
        }
        if (!saved_) hookExit();
        saved_ = saved;
        emulatedForUs_ = true;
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
        if (Display* display = withQt ? qtDisplay() : nullptr) {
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

    // False once the server has closed our connection: Xlib would end the process on its use.
    bool connectionAlive() const {
        pollfd connection{ConnectionNumber(display_.get()), POLLIN, 0};
        if (poll(&connection, 1, 0) < 0) return false;
        if ((connection.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
        if ((connection.revents & POLLIN) == 0) return true;
        char byte = 0;
        return recv(connection.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    // Puts the desktop's layout back, if this object switched it. The watchdog does it when our
    // own connection cannot.
    void restoreDisplay(bool withQt) {
        if (saved_ && emulatedForUs_) endEmulation(withQt);
        if (saved_) {
            bool restored = false;
            if (connectionAlive()) {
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
        if (withQt) uncoverWindow();
    }

    void giveUpExclusive() {
        restoreDisplay(true);
        if (exclusiveOwner == this) exclusiveOwner = nullptr;
    }

    // The exclusive window fills the switched area and stays above everything else. When that
    // area is whole outputs, the EWMH full-screen state does it with a window manager that takes
    // it (which also lifts the window above panels); the geometry and the raise do it without one.
    // When a larger output shows the area too (a mirror that kept its mode), a window manager
    // would fill that larger output: then the window is placed by hand and only kept above. X
    // delivers the new screen size to Qt later, so the geometry comes from the plan, not from
    // QScreen. The minimum size would keep the window larger than a small mode, so it is lifted
    // until the window is uncovered.
    void coverWindow(const QRect& area, bool wholeOutputs) {
        QWidget* window = window_;
        if (window == nullptr) return;
        if (!covered_) {
            savedMinimum_ = window->minimumSize();
            savedMaximum_ = window->maximumSize();
            addedAbove_ = false;
            covered_ = true;
        }
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (emulatedForUs_) {
            // Xwayland scales the window only while it has exactly the mode's size at the output's
            // place, and a Wayland compositor gives a full-screen window the output's own size
            // (GNOME alone follows Xwayland's hint). So the window leaves the window manager's
            // hands for the show, as a game's window does, and takes that place itself.
            if (!bypassed_) {
                bypassed_ = true;
                window->setWindowFlag(Qt::BypassWindowManagerHint, true);
            }
            window->setGeometry(area);
            window->show();
            grabKeyboard();
            if (!keyboardGrabbed_ && !keyboardWatch_) {
                keyboardWatch_ = std::make_unique<QTimer>();
                keyboardWatch_->setInterval(kKeyboardWatchMs);
                QObject::connect(keyboardWatch_.get(), &QTimer::timeout, [this] { grabKeyboard(); });
                keyboardWatch_->start();
            }
        } else if (wholeOutputs) {
            setKeptAbove(false);
            window->setGeometry(area);
            window->setWindowState(window->windowState() | Qt::WindowFullScreen);
            askFullScreen(true);
        } else {
            window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
            askFullScreen(false);
            setKeptAbove(true);
            window->setGeometry(area);
        }
        window->raise();
        window->activateWindow();
        announceShow(window, area);
    }

    // The show's window and area on the root window, for another start of the program whose
    // files cannot be handed over: its box goes where the audience looks. The window names the
    // giver, so an announcement left by a process that died (and took its window with it) is
    // known as such.
    void announceShow(QWidget* window, const QRect& area) {
        const Atom property = XInternAtom(display_.get(), kShowProperty, False);
        const long value[5] = {static_cast<long>(window->winId()), area.x(), area.y(), area.width(), area.height()};
        XChangeProperty(display_.get(), DefaultRootWindow(display_.get()), property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 5);
        XFlush(display_.get());
    }

    void withdrawShow() {
        XDeleteProperty(display_.get(), DefaultRootWindow(display_.get()),
                        XInternAtom(display_.get(), kShowProperty, False));
        XFlush(display_.get());
    }

    // A window out of the window manager's hands gets no keyboard focus from it, and the window
    // manager of a Wayland compositor puts the focus back to nobody when a client takes it for
    // itself. So the show's window grabs the keyboard, as a game does in full screen; our own
    // windows (a box during the show) still get their keys. Tried again until the window is
    // on the screen.
    void grabKeyboard() {
        QWidget* window = window_;
        Display* display = qtDisplay();
        if (window == nullptr || display == nullptr) return;
        if (!window->isVisible()) return;
        XErrorTrap trap(display);
        const int grabbed = XGrabKeyboard(display, static_cast<Window>(window->winId()), True, GrabModeAsync,
                                          GrabModeAsync, CurrentTime);
        if (trap.sync() == 0 && grabbed == GrabSuccess) {
            keyboardGrabbed_ = true;
            if (keyboardWatch_) keyboardWatch_->stop();  // this may run from its timeout: not deleted here
        }
    }

    void releaseKeyboard() {
        keyboardWatch_.reset();
        if (!keyboardGrabbed_) return;
        keyboardGrabbed_ = false;
        if (Display* display = qtDisplay()) {
            XErrorTrap trap(display);
            XUngrabKeyboard(display, CurrentTime);
        }
    }

    // Asks the window manager itself to put the window into or out of its full-screen state, on our
    // own connection, before Qt sends the window's next geometry. Qt sends the same request only
    // when its own record of the state differs, and that record follows the window manager's
    // property changes as they arrive: under load the change that answered the show's entry can
    // arrive after the exit began, and Qt then takes the window for one that is not full screen
    // (or that still is), sends nothing, and the window manager keeps the window full screen,
    // borderless over the whole desktop. A request for the state the window is in already
    // changes nothing.
    void askFullScreen(bool on) {
        QWidget* window = window_;
        if (window == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return;
        Display* display = display_.get();
        if (!connectionAlive()) return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(window->winId());
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
        event.xclient.data.l[2] = 0;
        event.xclient.data.l[3] = 1;  // from a normal application
        XErrorTrap trap(display);
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        trap.sync();
    }

    // Above every other window, through the platform window alone: the widget's own flags stay
    // as the program set them, so changing the border later does not carry this along.
    void setKeptAbove(bool above) {
        QWidget* window = window_;
        QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
        if (handle == nullptr || above == addedAbove_) return;
        handle->setFlag(Qt::WindowStaysOnTopHint, above);
        addedAbove_ = above;
    }

    // Takes the window out of the state coverWindow put it in; its bounds are the caller's.
    void uncoverWindow() {
        if (!covered_) return;
        covered_ = false;
        withdrawShow();
        QWidget* window = window_;
        if (window == nullptr) return;
        releaseKeyboard();
        if (bypassed_) {
            bypassed_ = false;
            window->setWindowFlag(Qt::BypassWindowManagerHint, false);
            window->show();
        }
        setKeptAbove(false);
        // Out of the full-screen state whatever Qt believes it is in: the program's window is never
        // full screen outside a show.
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
        askFullScreen(false);
        window->setMaximumSize(savedMaximum_);
        window->setMinimumSize(savedMinimum_);
    }

    XDisplayPtr display_;
    std::uint32_t bitsPerPixel_ = 0;
    std::uint32_t redMask_ = 0;
    std::uint32_t greenMask_ = 0;
    std::uint32_t blueMask_ = 0;
    std::optional<DisplaySnapshot> snapshot_;  // the layout when the modes were last read
    std::optional<std::uint64_t> output_;      // the output that shows the window; none without RandR
    std::vector<OfferedMode> offered_;

    QPointer<QWidget> window_;
    bool covered_ = false;
    bool addedAbove_ = false;
    bool bypassed_ = false;  // out of the window manager's hands for an emulated mode
    static constexpr int kKeyboardWatchMs = 200;
    std::unique_ptr<QTimer> keyboardWatch_;  // tries the grab again until it holds
    bool keyboardGrabbed_ = false;
    QSize savedMinimum_;
    QSize savedMaximum_;

    std::optional<DisplaySnapshot> before_;  // the layout before the first switch, until it is back
    std::uint64_t switchedOutput_ = 0;
    std::optional<SavedDisplay> saved_;      // the put-back the watchdog holds too
    bool emulatedForUs_ = false;             // Xwayland: the switch is an emulation for Qt's connection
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

std::optional<DisplayOutput> XRandRRunningShow() {
    XDisplayPtr display = OpenXDisplay(nullptr);
    if (!display) return std::nullopt;
    const Atom property = XInternAtom(display.get(), kShowProperty, True);
    if (property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), property, 0, 5, False,
                                          XA_CARDINAL, &type, &format, &count, &after, &raw);
    const std::unique_ptr<unsigned char, int (*)(void*)> data(raw, XFree);
    if (status != Success || type != XA_CARDINAL || format != 32 || count != 5 || !data) return std::nullopt;
    long value[5];
    std::memcpy(value, data.get(), sizeof value);
    if (value[3] <= 0 || value[4] <= 0) return std::nullopt;
    // The giver's window must still be there: a process that died left the announcement behind.
    XErrorTrap trap(display.get());
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(display.get(), static_cast<Window>(value[0]), &attributes);
    if (trap.sync() != 0 || found == 0) return std::nullopt;
    return DisplayOutput{{}, static_cast<int>(value[1]), static_cast<int>(value[2]), static_cast<int>(value[3]),
                         static_cast<int>(value[4]), false};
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

namespace {
// Watches RandR's notifications on a connection of its own: Qt's xcb connection reads those of
// the screens it shows, but says nothing of an output's mode list, and its screens lag behind
// the server's outputs. A burst of notifications (one xrandr command sends several) is told once.
class XRandRChangeWatch : public QObject {
public:
    XRandRChangeWatch(XDisplayPtr display, std::function<void()> changed)
        : display_(std::move(display)), changed_(std::move(changed)) {
        Display* x = display_.get();
        XRRSelectInput(x, DefaultRootWindow(x),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        XFlush(x);
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        QObject::connect(&settle_, &QTimer::timeout, this, [this] { changed_(); });
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(x), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readNotifications(); });
    }

private:
    static constexpr int kSettleMs = 150;

    void readNotifications() {
        // A connection the server has closed would make Xlib end the process on its next read.
        pollfd connection{ConnectionNumber(display_.get()), POLLIN, 0};
        char byte = 0;
        if (poll(&connection, 1, 0) < 0 || (connection.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
            ((connection.revents & POLLIN) != 0 && recv(connection.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)) {
            notifier_->setEnabled(false);
            return;
        }
        bool any = false;
        while (XPending(display_.get()) > 0) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            any = true;
        }
        if (any) settle_.start();
    }

    XDisplayPtr display_;
    std::function<void()> changed_;
    QTimer settle_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
}  // namespace

std::unique_ptr<QObject> WatchXRandRChanges(std::function<void()> changed) {
    XDisplayPtr display = OpenXDisplay(nullptr);
    if (!display || !HasRandrCrtcs(display.get())) return std::make_unique<QObject>();
    return std::make_unique<XRandRChangeWatch>(std::move(display), std::move(changed));
}
