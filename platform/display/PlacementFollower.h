// A window manager may put a window elsewhere than the program asked (a tiling one keeps it
// in its tile, a kiosk one fills the output with it) and, when the window already stands
// there, say nothing: X sends no ConfigureNotify when nothing changes, and some window managers
// send none of their own. Qt then draws for the bounds it asked for, and the rest of the window
// stays black.
#pragma once

class QWidget;

// For the next seconds, looks where the X server has the top-level window; when that stays
// different from where Qt thinks the window is, Qt's bounds follow the server's. Off X11 (the
// offscreen platform of the tests) it does nothing.
void FollowWindowManagerPlacement(QWidget* window);
