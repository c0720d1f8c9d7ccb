// The show's window and the window manager around it: the window that covers a switched area
// (its full-screen state, its place above the others, out of the window manager's hands for an
// emulated mode, the keyboard), and, after a show, its bounds following a window manager that
// keeps it elsewhere than asked.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;
struct _XDisplay;  // Xlib's Display

// The exclusive window of the XRandR backend. It covers the area a switch gives, stays above
// everything else, and goes back to the state it was in when the show ends; its bounds are then
// the program's. The show is announced on the root window while the window covers it.
class CoveredWindow {
public:
    // `display` is the backend's own connection; it outlives this object.
    explicit CoveredWindow(_XDisplay* display);
    ~CoveredWindow();
    CoveredWindow(const CoveredWindow&) = delete;
    CoveredWindow& operator=(const CoveredWindow&) = delete;

    // The window to cover from now on; a window covered before is uncovered first.
    void setWindow(QWidget* window);
    QWidget* window() const { return window_; }

    // Fills `area` with the window and keeps it above the others. `wholeOutputs`: the area is
    // whole outputs, so the window manager's full-screen state fits it. `emulated`: Xwayland
    // scales the window for an emulated mode; a window manager that fits full-screen windows to
    // that mode (mutter) keeps the window in its hands, full screen, and otherwise the window
    // leaves them. `emulateAgain` sets the emulated mode once more (see awaitEmulationOnWindow).
    void cover(const QRect& area, bool wholeOutputs, bool emulated, const std::function<void()>& emulateAgain = {});

    // Takes the window out of the state cover put it in, and waits (a short while at most) until
    // the window manager has done so too; its bounds are the caller's. A window that the window
    // manager fitted to an emulated mode comes back withdrawn (hidden, and let go by the window
    // manager): the caller shows it again once it has its border and bounds.
    void uncover();

private:
    void grabKeyboard();
    void releaseKeyboard();
    void keepPlace();
    void askFullScreen(bool on);
    void awaitWindowManager();
    void setKeptAbove(bool above);
    void setGroundBlack(bool black);
    bool windowManagerFitsEmulatedMode() const;
    bool windowManagerRuns() const;
    void awaitEmulationOnWindow(const std::function<void()>& emulateAgain);
    void awaitWithdrawn();

    _XDisplay* display_ = nullptr;
    QPointer<QWidget> window_;
    bool covered_ = false;
    bool addedAbove_ = false;
    bool bypassed_ = false;                  // out of the window manager's hands for an emulated mode
    bool fitted_ = false;                    // full screen in the window manager's hands, at an emulated mode
    std::unique_ptr<QTimer> keyboardWatch_;  // tries the grab again until it holds
    std::unique_ptr<QTimer> placeWatch_;     // puts a window out of the window manager's hands back
    QRect area_;                             // where the window stands out of its hands
    int placeLooks_ = 0;
    bool keyboardGrabbed_ = false;
    QSize savedMinimum_;
    QSize savedMaximum_;
};

// Qt's own Xlib connection to the X server, the one its windows belong to; null off X11.
_XDisplay* QtXDisplay();

// A window manager may put a window elsewhere than the program asked (a tiling one keeps it
// in its tile, a kiosk one fills the output with it) and, when the window already stands
// there, say nothing: X sends no ConfigureNotify when nothing changes, and some window managers
// send none of their own. Qt then draws for the bounds it asked for, and the rest of the window
// stays black. Another (mutter) may count the frame it puts back twice, one frame lower.
//
// For the next seconds, looks where the X server has the top-level window, against the bounds
// Qt has now (those the program asked for). When the window stays elsewhere after the window
// manager moved it, the window asks again for its bounds (a few times at most); when the window
// manager did not move it at all on such a request, it wants the window there, and Qt's bounds
// follow the server's. Off X11 (the offscreen platform of the tests) it does nothing.
void FollowWindowManagerPlacement(QWidget* window);

// Ends the following at once: the window is about to be placed by the program again (a show).
void StopFollowingWindowManagerPlacement(QWidget* window);

// The frame the window manager puts around the top-level `window`, as it states it on the window
// (_NET_FRAME_EXTENTS). Qt learns the frame from the window manager's events: for a window just
// shown, which the window manager has not framed yet or whose frame Qt has not read yet, Qt's
// frame geometry has no frame or a half-read one. With `await`, a window without a statement yet
// gets one asked for (_NET_REQUEST_FRAME_EXTENTS, which a window manager answers for a window it
// has not taken yet too) and waited for, a short while at most; where the window manager takes no
// such request (KWin, which states the frame of a window it manages a moment after the window is
// exposed), a shown window waits for the statement all the same. Nothing off X11 (the offscreen
// platform of the tests), without a window manager that states its frames, or when it did not
// answer in time.
std::optional<QMargins> WindowManagerFrame(QWidget* window, bool await);
