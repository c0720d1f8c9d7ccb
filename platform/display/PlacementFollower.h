// A window manager may put a window elsewhere than the program asked (a tiling one keeps it
// in its tile, a kiosk one fills the output with it) and, when the window already stands
// there, say nothing: X sends no ConfigureNotify when nothing changes, and some window managers
// send none of their own. Qt then draws for the bounds it asked for, and the rest of the window
// stays black. Another (mutter) may count the frame it puts back twice, one frame lower.
#pragma once

class QWidget;

// For the next seconds, looks where the X server has the top-level window, against the bounds
// Qt has now (those the program asked for). When the server's bounds stay different, the
// window asks once more for its bounds; when they still stay different, the window manager
// wants the window there, and Qt's bounds follow the server's. Off X11 (the offscreen platform
// of the tests) it does nothing.
void FollowWindowManagerPlacement(QWidget* window);
