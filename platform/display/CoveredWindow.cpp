#include "CoveredWindow.h"

// Qt's headers come before Xlib's: Xlib defines macros (Bool, Status, None) that Qt's would trip on.
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include "ShowAnnouncement.h"
#include "XRandRServer.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {
constexpr int kKeyboardWatchMs = 200;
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
void CoveredWindow::cover(const QRect& area, bool wholeOutputs, bool emulated) {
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
    if (emulated) {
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
    AnnounceShow(display_, static_cast<std::uint64_t>(window->winId()), area);
}

void CoveredWindow::uncover() {
    if (!covered_) return;
    covered_ = false;
    WithdrawShow(display_);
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
    const int grabbed = XGrabKeyboard(display, static_cast<Window>(window->winId()), True, GrabModeAsync,
                                      GrabModeAsync, CurrentTime);
    if (trap.sync() == 0 && grabbed == GrabSuccess) {
        keyboardGrabbed_ = true;
        if (keyboardWatch_) keyboardWatch_->stop();  // this may run from its timeout: not deleted here
    }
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
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    trap.sync();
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
constexpr int kLooks = 30;         // three seconds: window managers answer within a few frames
constexpr int kStableLooks = 3;    // a place seen this often in a row is the window manager's answer
constexpr int kMaxAsks = 3;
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

    QPointer<QWidget> window_;
    QRect wanted_;  // where the program asked for the window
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
    for (QObject* earlier : window->findChildren<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) delete earlier;
}
