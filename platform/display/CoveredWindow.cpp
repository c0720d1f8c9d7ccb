#include "CoveredWindow.h"

// Qt's headers come before Xlib's: Xlib defines macros (Bool, Status, None) that Qt's would trip on.
#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "EmulatedModes.h"
#include "ShowAnnouncement.h"
#include "XRandRServer.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {
constexpr int kKeyboardWatchMs = 200;
constexpr int kPlaceWatchMs = 200;
constexpr int kPlaceLooks = 15;  // three seconds
// How long the show's entry and exit wait at most for the window manager, and how often they look.
constexpr int kWindowManagerWaitMs = 2000;
constexpr int kWindowManagerLookMs = 10;

// A window's property as it is: its type (None where the window has none), the size and number
// of its items, and their bytes (Xlib hands 32-bit items over as longs).
struct WindowProperty {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    std::string bytes;
};

// Reads up to `length` 32-bit units of the property `name` of the type `type` (AnyPropertyType
// for any); nothing where the window or the property cannot be read.
std::optional<WindowProperty> readProperty(Display* display, Window window, Atom name, Atom type, long length) {
    WindowProperty property;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    XErrorTrap trap(display);
    const int status = XGetWindowProperty(display, window, name, 0, length, False, type, &property.type,
                                          &property.format, &property.items, &after, &raw);
    const std::unique_ptr<unsigned char, int (*)(void*)> data(raw, XFree);
    if (trap.sync() != 0 || status != Success) return std::nullopt;
    const std::size_t item = property.format == 32 ? sizeof(long) : static_cast<std::size_t>(property.format / 8);
    if (data) property.bytes.assign(reinterpret_cast<const char*>(data.get()), property.items * item);
    return property;
}

// Whether a window manager runs and lists `hint` among those it supports.
bool windowManagerSupports(Display* display, Atom hint) {
    const std::optional<WindowProperty> supported =
        readProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 4096);
    if (!supported || supported->type != XA_ATOM || supported->format != 32) return false;
    const auto* atoms = reinterpret_cast<const Atom*>(supported->bytes.data());
    return std::find(atoms, atoms + supported->items, hint) != atoms + supported->items;
}
}  // namespace

Display* QtXDisplay() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

CoveredWindow::CoveredWindow(Display* display) : display_(display) {}

CoveredWindow::~CoveredWindow() = default;

void CoveredWindow::setWindow(QWidget* window) {
    if (window_ != window) uncover();
    window_ = window;
}

// The exclusive window fills the switched area and stays above everything else. When that
// area is whole outputs, the EWMH full-screen state does it with a window manager that takes
// it (which also lifts the window above panels); the geometry and the raise do it without one.
// When a larger output shows the area too (a mirror that kept its mode), a window manager
// would fill that larger output: then the window is placed by hand and only kept above. X
// delivers the new screen size to Qt later, so the geometry comes from the plan, not from
// QScreen. The minimum size would keep the window larger than a small mode, so it is lifted
// until the window is uncovered.
void CoveredWindow::cover(const QRect& area, bool wholeOutputs, bool emulated,
                          const std::function<void()>& emulateAgain) {
    QWidget* window = window_;
    if (window == nullptr) return;
    if (!covered_) {
        savedMinimum_ = window->minimumSize();
        savedMaximum_ = window->maximumSize();
        addedAbove_ = false;
        covered_ = true;
    }
    setGroundBlack(true);
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (emulated && !windowManagerFitsEmulatedMode()) {
        // Xwayland scales the window only while it has exactly the mode's size at the output's
        // place, and a Wayland compositor gives a full-screen window the output's own size
        // (GNOME alone follows Xwayland's hint). So the window leaves the window manager's
        // hands for the show, as a game's window does, and takes that place itself.
        if (!bypassed_) {
            bypassed_ = true;
            window->setWindowFlag(Qt::BypassWindowManagerHint, true);
        }
        setGroundBlack(true);  // the flag may have given the window a new X window
        window->setGeometry(area);
        window->show();
        // A window manager that handles the window's last requests late (a loaded machine) may
        // still place it after it has left its hands, elsewhere than the area; Qt, which asked
        // for the area, believes it there. For a few seconds the X server's own place of the
        // window is looked at, and set again where it differs.
        area_ = area;
        placeLooks_ = 0;
        if (!placeWatch_) {
            placeWatch_ = std::make_unique<QTimer>();
            placeWatch_->setInterval(kPlaceWatchMs);
            QObject::connect(placeWatch_.get(), &QTimer::timeout, [this] { keepPlace(); });
        }
        placeWatch_->start();
        grabKeyboard();
        if (!keyboardGrabbed_ && !keyboardWatch_) {
            keyboardWatch_ = std::make_unique<QTimer>();
            keyboardWatch_->setInterval(kKeyboardWatchMs);
            QObject::connect(keyboardWatch_.get(), &QTimer::timeout, [this] { grabKeyboard(); });
            keyboardWatch_->start();
        }
    } else if (wholeOutputs || emulated) {
        // With an emulated mode this is mutter, which gives the full-screen window the emulated
        // mode's size at the output's place. Leaving its hands instead raced with it: it let go
        // of the window after the window had taken the show's place (the show then stood in the
        // corner of the window's old frame, at the frame's size or the mode's), and it gives no
        // keyboard focus to a window out of its hands, so keys did not end the show.
        fitted_ = emulated;
        if (fitted_) awaitEmulationOnWindow(emulateAgain);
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
    AnnounceShow(display_, static_cast<std::uint64_t>(window->winId()), area);
}

void CoveredWindow::uncover() {
    if (!covered_) return;
    covered_ = false;
    WithdrawShow(display_);
    QWidget* window = window_;
    if (window == nullptr) return;
    releaseKeyboard();
    placeWatch_.reset();
    setGroundBlack(false);
    if (bypassed_) {
        bypassed_ = false;
        window->setWindowFlag(Qt::BypassWindowManagerHint, false);
        window->show();
    }
    setKeptAbove(false);
    if (fitted_) {
        // Asked to leave its full-screen state, mutter puts back the bounds from before the show
        // on its own time, after the program has given the window its border and bounds back,
        // and so left it at the show's size or one title bar lower than it stood. Withdrawn, the
        // window is a new one to mutter when it is shown again: no state, no bounds to put back.
        fitted_ = false;
        window->hide();
        awaitWithdrawn();
    }
    // Out of the full-screen state whatever Qt believes it is in: the program's window is never
    // full screen outside a show.
    window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    askFullScreen(false);
    window->setMaximumSize(savedMaximum_);
    window->setMinimumSize(savedMinimum_);
    awaitWindowManager();
}

// A window out of the window manager's hands gets no keyboard focus from it, and the window
// manager of a Wayland compositor puts the focus back to nobody when a client takes it for
// itself. So the show's window grabs the keyboard, as a game does in full screen; our own
// windows (a box during the show) still get their keys. Tried again until the window is
// on the screen.
void CoveredWindow::grabKeyboard() {
    QWidget* window = window_;
    Display* display = QtXDisplay();
    if (window == nullptr || display == nullptr) return;
    if (!window->isVisible()) return;
    XErrorTrap trap(display);
    const int grabbed =
        XGrabKeyboard(display, static_cast<Window>(window->winId()), True, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (trap.sync() == 0 && grabbed == GrabSuccess) {
        keyboardGrabbed_ = true;
        if (keyboardWatch_) keyboardWatch_->stop();  // this may run from its timeout: not deleted here
    }
}

void CoveredWindow::keepPlace() {
    QWidget* window = window_;
    Display* display = QtXDisplay();
    if (!covered_ || !bypassed_ || window == nullptr || display == nullptr || ++placeLooks_ > kPlaceLooks) {
        placeWatch_->stop();  // this runs from its timeout: not deleted here
        return;
    }
    if (!window->testAttribute(Qt::WA_WState_Created)) return;
    const auto id = static_cast<Window>(window->winId());
    XErrorTrap trap(display);
    Window root = None;
    Window child = None;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    const Status known = XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth);
    const Bool translated = known != 0 && XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child);
    if (trap.sync() != 0 || !translated) return;
    if (QRect(x, y, static_cast<int>(width), static_cast<int>(height)) == area_) return;
    XMoveResizeWindow(display, id, area_.x(), area_.y(), static_cast<unsigned int>(area_.width()),
                      static_cast<unsigned int>(area_.height()));
    XFlush(display);
}

void CoveredWindow::releaseKeyboard() {
    keyboardWatch_.reset();
    if (!keyboardGrabbed_) return;
    keyboardGrabbed_ = false;
    if (Display* display = QtXDisplay()) {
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
void CoveredWindow::askFullScreen(bool on) {
    QWidget* window = window_;
    if (window == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return;
    Display* display = display_;
    if (!ConnectionAlive(display)) return;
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
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    trap.sync();
}

// Waits until the window manager has handled every request sent before: the show's entry into
// the full-screen state and its exit, its answer to the screen's new size. A window manager that
// lags behind (a loaded machine) would otherwise handle them after the program has given the
// window back its border and bounds, and the show would reach the window after it ended: Qt
// writes the window's state anew when it maps it again with its border, keeping what the
// property holds then, so a full-screen state the window manager has not taken away yet comes
// back with the window. _NET_REQUEST_FRAME_EXTENTS on a window of our own is a request that the
// window manager answers in its turn, by setting a property. Without a window manager that
// answers it, or when it does not answer in time, nothing is waited for.
void CoveredWindow::awaitWindowManager() {
    Display* display = display_;
    if (!ConnectionAlive(display)) return;
    const Window root = DefaultRootWindow(display);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    if (!windowManagerSupports(display, request)) return;
    // Qt's requests first, so that the window manager has them before ours.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* qt = x11 != nullptr ? x11->connection() : nullptr) xcb_flush(qt);
    XErrorTrap trap(display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                       CWEventMask, &attributes);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = probe;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    const auto answered = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const auto* wanted = reinterpret_cast<const std::pair<Window, Atom>*>(arg);
        return e->type == PropertyNotify && e->xproperty.window == wanted->first && e->xproperty.atom == wanted->second
                   ? True
                   : False;
    };
    std::pair<Window, Atom> wanted{probe, extents};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowManagerWaitMs);
    for (;;) {
        XEvent answer;
        if (XCheckIfEvent(display, &answer, answered, reinterpret_cast<XPointer>(&wanted))) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ConnectionAlive(display)) break;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    XDestroyWindow(display, probe);
    trap.sync();
}

std::optional<QMargins> WindowManagerFrame(QWidget* window, bool await) {
    Display* display = QtXDisplay();
    if (window == nullptr || display == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const auto id = static_cast<Window>(window->winId());
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const auto stated = [&]() -> std::optional<QMargins> {
        const std::optional<WindowProperty> read = readProperty(display, id, extents, XA_CARDINAL, 4);
        if (!read || read->type != XA_CARDINAL || read->format != 32 || read->items != 4) return std::nullopt;
        long sides[4] = {};  // left, right, top, bottom
        std::memcpy(sides, read->bytes.data(), sizeof sides);
        return QMargins(static_cast<int>(sides[0]), static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                        static_cast<int>(sides[3]));
    };
    std::optional<QMargins> frame = stated();
    if (frame || !await) return frame;
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    if (windowManagerSupports(display, request)) {
        // Qt's own requests for the window (its map, its hints) go first.
        XFlush(display);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = request;
        event.xclient.format = 32;
        XErrorTrap trap(display);
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        if (trap.sync() != 0) return std::nullopt;
    } else if (!windowManagerSupports(display, extents) || !window->isVisible()) {
        // A window manager that takes no request (KWin) states the frame of a window it manages by
        // itself, and may do so after the window is on the screen, exposed: a shown window waits.
        return std::nullopt;
    }
    for (int waited = 0; waited < kWindowManagerWaitMs; waited += kWindowManagerLookMs) {
        usleep(kWindowManagerLookMs * 1000);
        if ((frame = stated())) return frame;
    }
    return std::nullopt;
}

// True when the window manager gives a full-screen window the size of the mode that Xwayland
// emulates for the window's client (mutter reads Xwayland's emulated monitor rectangles; sway and
// cage give it the output's own size).
bool CoveredWindow::windowManagerFitsEmulatedMode() const {
    return ConnectionAlive(display_) &&
           EmulatedModeCoverFor(WindowManagerName(display_)) == EmulatedModeCover::FullScreenFitted;
}

// A window manager runs when some client redirects the root window's children.
bool CoveredWindow::windowManagerRuns() const {
    XWindowAttributes root{};
    return XGetWindowAttributes(display_, DefaultRootWindow(display_), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

// Xwayland tells the window manager the emulated mode through a property on each of the client's
// windows that are on the screen, and mutter reads it when it makes a window full screen. The
// window has just been mapped again for its new border, maybe after the mode was set: so this
// waits (a moment at most) until it is on the screen, and sets the mode again if the property is
// not there. Without it mutter gave the window the whole output, at the output's own mode.
void CoveredWindow::awaitEmulationOnWindow(const std::function<void()>& emulateAgain) {
    QWidget* window = window_;
    Display* qt = QtXDisplay();
    Display* display = display_;
    if (window == nullptr || qt == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return;
    if (!ConnectionAlive(display)) return;
    XFlush(qt);  // the map Qt has queued
    const auto id = static_cast<Window>(window->winId());
    const Atom rects = XInternAtom(display, "_XWAYLAND_RANDR_EMU_MONITOR_RECTS", False);
    const auto viewable = [&] {
        XErrorTrap trap(display);
        XWindowAttributes attributes{};
        const Status found = XGetWindowAttributes(display, id, &attributes);
        return trap.sync() == 0 && found != 0 && attributes.map_state == IsViewable;
    };
    const auto marked = [&] {
        const std::optional<WindowProperty> read = readProperty(display, id, rects, AnyPropertyType, 64);
        return read && read->type != None && read->items > 0;
    };
    bool again = false;
    for (int waited = 0; waited < kWindowManagerWaitMs; waited += kWindowManagerLookMs) {
        if (viewable()) {
            if (marked()) return;
            if (!again && emulateAgain) {
                again = true;
                emulateAgain();
            }
        }
        usleep(kWindowManagerLookMs * 1000);
    }
}

// Waits (a moment at most) until the window manager has let go of the window the program has just
// unmapped: the window is a child of the root window again, and its WM_STATE says withdrawn.
void CoveredWindow::awaitWithdrawn() {
    QWidget* window = window_;
    if (window == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return;
    if (Display* qt = QtXDisplay()) XFlush(qt);  // the unmap Qt has queued
    Display* display = display_;
    if (!ConnectionAlive(display) || !windowManagerRuns()) return;
    const auto id = static_cast<Window>(window->winId());
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    for (int waited = 0; waited < kWindowManagerWaitMs; waited += kWindowManagerLookMs) {
        XErrorTrap trap(display);
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        const Status queried = XQueryTree(display, id, &root, &parent, &children, &count);
        if (children != nullptr) XFree(children);
        if (trap.sync() != 0 || queried == 0) return;
        const std::optional<WindowProperty> state = readProperty(display, id, wmState, wmState, 2);
        if (!state) return;
        long first = 0;
        if (state->bytes.size() >= sizeof first) std::memcpy(&first, state->bytes.data(), sizeof first);
        const bool withdrawn = state->type == None || state->items == 0 || first == 0;
        if (parent == root && withdrawn) return;
        usleep(kWindowManagerLookMs * 1000);
    }
}

// What the X server shows of the window where the program has not drawn yet. Qt leaves a
// window without a ground of its own, so that the server keeps what was on the screen until
// the program draws; when the window grows to the show's size, the grown part showed whatever
// the window manager had drawn there (a white frame under openbox), for as long as the first
// clip took to open on the main thread. With a black ground the server fills every part the
// window gains at once. Outside a show the window goes back to no ground, so that its own
// resizing does not flash black.
void CoveredWindow::setGroundBlack(bool black) {
    QWidget* window = window_;
    Display* display = QtXDisplay();
    if (window == nullptr || display == nullptr) return;
    const auto id = static_cast<Window>(window->winId());
    if (black)
        XSetWindowBackground(display, id, BlackPixel(display, DefaultScreen(display)));
    else
        XSetWindowBackgroundPixmap(display, id, None);
}

// Above every other window, through the platform window alone: the widget's own flags stay
// as the program set them, so changing the border later does not carry this along.
void CoveredWindow::setKeptAbove(bool above) {
    QWidget* window = window_;
    QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
    if (handle == nullptr || above == addedAbove_) return;
    handle->setFlag(Qt::WindowStaysOnTopHint, above);
    addedAbove_ = above;
}

namespace {
constexpr int kLookMs = 100;
constexpr int kLooks = 30;       // three seconds: window managers answer within a few frames
constexpr int kStableLooks = 3;  // a place seen this often in a row is the window manager's answer
constexpr int kMaxAsks = 3;
constexpr int kMaxWaits = 150;  // at most fifteen seconds more for the window to be mapped
constexpr const char* kName = "zukineo-placement-follower";

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The client area's bounds on the root window, as the X server has them now.
std::optional<QRect> serverBounds(QWidget* window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry) return std::nullopt;
    std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr));
    if (!origin) return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

class PlacementFollower : public QObject {
public:
    explicit PlacementFollower(QWidget* window) : QObject(window), window_(window), wanted_(window->geometry()) {
        setObjectName(QLatin1String(kName));
        timer_.setInterval(kLookMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }

private:
    void look() {
        // The time counts from when the window is on the screen: a window manager under load
        // may take seconds to map a window that got its border back.
        if (window_ != nullptr && ++waits_ < kMaxWaits && !viewable(window_)) return;
        if (++looks_ >= kLooks || window_ == nullptr) {
            deleteLater();
            timer_.stop();
            return;
        }
        if (!window_->isVisible() || window_->isFullScreen()) return;
        const std::optional<QRect> server = serverBounds(window_);
        if (!server) return;
        if (askedAt_ && *server != *askedAt_) movedSinceAsked_ = true;
        if (*server == window_->geometry() && (*server == wanted_ || settledElsewhere_)) {
            stable_ = 0;
            return;
        }
        stable_ = *server == last_ ? stable_ + 1 : 1;
        last_ = *server;
        if (stable_ < kStableLooks) return;
        stable_ = 0;
        // Qt learns the server's bounds first, so that asking for the wanted ones is a change.
        window_->setGeometry(*server);
        if (*server == wanted_) return;
        if (asks_ < kMaxAsks && (!askedAt_ || movedSinceAsked_)) {
            // A window manager that moved the window after the program's request (mutter counts
            // the returning frame twice, and may leave the full-screen state late) puts it right
            // on another request.
            ++asks_;
            askedAt_ = *server;
            movedSinceAsked_ = false;
            window_->setGeometry(wanted_);
        } else {
            // One that did not move it at all on the request (sway, cage) wants it where it is.
            settledElsewhere_ = true;
        }
    }

    static bool viewable(QWidget* window) {
        auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return true;
        std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window->winId())), nullptr));
        return !attributes || attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QPointer<QWidget> window_;
    int waits_ = 0;  // looks at a window not yet on the screen
    QRect wanted_;   // where the program asked for the window
    QTimer timer_;
    int looks_ = 0;
    int stable_ = 0;
    int asks_ = 0;
    std::optional<QRect> askedAt_;  // where the window stood when the program last asked again
    bool movedSinceAsked_ = false;
    bool settledElsewhere_ = false;  // the window manager keeps the window where it is
    QRect last_;
};
}  // namespace

void FollowWindowManagerPlacement(QWidget* window) {
    if (window == nullptr) return;
    // One follower per window: a newer request starts the time again.
    StopFollowingWindowManagerPlacement(window);
    new PlacementFollower(window);
}

void StopFollowingWindowManagerPlacement(QWidget* window) {
    if (window == nullptr) return;
    for (QObject* earlier : window->findChildren<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        delete earlier;
}
