// Which Wayland compositors show a display mode that Xwayland emulates, and how the show's window
// covers the output on each: decided from the name its window manager for Xwayland gives itself,
// without an X call, so that a table of names can hold the rule.
#pragma once

#include "DisplayLayout.h"

#include <optional>
#include <string_view>

// How the show's window covers an output for which Xwayland emulates a mode.
enum class EmulatedModeCover {
    // mutter (GNOME) gives a full-screen window the emulated mode's size at the output's place and
    // keeps it in its hands, with the keyboard focus.
    FullScreenFitted,
    // wlroots' window manager (sway, cage, ...) gives a full-screen window the output's own size;
    // a window out of its hands that has the mode's size at the output's place is scaled over
    // the output and may take the keyboard.
    OutOfHands,
    // Every other compositor: it is not known to scale the window, or known not to. KWin 5.27
    // draws Xwayland's scaled surface cut to the window's own size (the top-left 800x600 of the
    // stretched picture, the rest of the output black) and gives no keyboard focus to a window
    // out of its hands, so the show was a black screen that no key left. There the show covers
    // the output at the output's own size, in the window manager's hands, as at the desktop size.
    OutputsOwnSize,
};

// The cover for the window manager that names itself `name` (_NET_WM_NAME on the window that
// _NET_SUPPORTING_WM_CHECK names; empty when none runs or it gives no name).
EmulatedModeCover EmulatedModeCoverFor(std::string_view windowManagerName);

// The size a show picked at `picked` is shown at on Xwayland, on an output of `own` size: the picked
// one where the compositor scales an emulated mode, else the output's own size (the picked one when
// that is not known, an output that is off).
ModeSize ShownSize(ModeSize picked, std::optional<ModeSize> own, EmulatedModeCover cover);
