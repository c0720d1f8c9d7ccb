// The decisions of a mode switch, made on a plain snapshot of the RandR layout without any X
// call: which output shows the window, which outputs mirror it, which CRTCs a switch sets, and
// what must be put back afterwards. The adapter reads the snapshot and applies the plans; the
// watchdog applies the same put-back plan.
#pragma once

#include "DisplayLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SnapshotMode {
    std::uint64_t id = 0;
    ModeSize size;  // unrotated, as the mode is defined
    double refreshHz = 0;
};

struct SnapshotOutput {
    std::uint64_t id = 0;
    std::string name;  // as xrandr prints it
    bool connected = false;
    bool primary = false;
    std::uint64_t crtc = 0;            // the CRTC driving it now; 0 when off
    std::vector<std::uint64_t> crtcs;  // the CRTCs it can use
    std::vector<std::uint64_t> modes;  // its modes, in its own order
};

struct SnapshotCrtc {
    CrtcLayout layout;  // mode 0: off
    ModeSize size;      // what it shows on the screen, rotation applied; 0x0 when off
};

// The layout as the server has it now.
struct DisplaySnapshot {
    ScreenLayout screen;
    ModeSize minScreen;
    ModeSize maxScreen;
    // Whether a switch may resize the X screen. Xorg resizes it to what the CRTCs show; a server
    // that refuses resizing (XWayland) only sets CRTC modes, and the screen keeps its size.
    bool screenResizable = true;
    std::vector<SnapshotMode> modes;
    std::vector<SnapshotOutput> outputs;
    std::vector<SnapshotCrtc> crtcs;

    const SnapshotOutput* output(std::uint64_t id) const;
    const SnapshotCrtc* crtc(std::uint64_t id) const;
    const SnapshotMode* mode(std::uint64_t id) const;
};

// The area a CRTC shows on the screen (width 0 when off).
ScreenRect AreaOf(const SnapshotCrtc& crtc);

// The outputs that show something, with the area each shows, in the snapshot's order.
struct ActiveOutput {
    std::uint64_t id = 0;
    std::string name;
    ScreenRect area;
    bool primary = false;
};
std::vector<ActiveOutput> ActiveOutputs(const DisplaySnapshot& snapshot);

// The output that shows the window: of the outputs that are on, the one holding most of the
// window's rectangle (the primary, then the first, on a tie). A window on none of them goes with
// the primary output, else the first that is on. With every output off, the primary or first
// connected output that has modes: a switch turns it on. None: nothing can be switched.
std::optional<std::uint64_t> OutputShowing(const DisplaySnapshot& snapshot, const ScreenRect& window);

// The outputs that show the same area as `output` (same position and size, on its CRTC or on
// others), `output` first. An output that is off is its own group.
std::vector<std::uint64_t> MirrorGroup(const DisplaySnapshot& snapshot, std::uint64_t output);

// The sizes the output offers, as they show on the screen under its rotation: one per size, in
// the output's order, each with the first of its modes of that size. On a screen that cannot be
// resized (Xwayland), an output turned a quarter offers its own size alone: Xwayland scales a
// window of a mode's unturned size over the output, which would stretch a lying picture over a
// standing screen.
struct OfferedSize {
    ModeSize size;
    std::uint64_t mode = 0;
    double refreshHz = 0;
};
std::vector<OfferedSize> OfferedSizes(const DisplaySnapshot& snapshot, std::uint64_t output);

enum class PlanRefusal { Accepted, NoOutput, NoSuchSize, NoCrtc, ScreenTooLarge, OutsideScreen };

// A switch of one output (and its mirror group) to one size.
struct SwitchPlan {
    std::uint64_t output = 0;        // the output that shows the window
    std::vector<CrtcLayout> set;     // the CRTCs to set, each to its new layout
    std::vector<CrtcLayout> before;  // the same CRTCs as they were, in the same order
    bool resizeScreen = true;        // false: the screen keeps its size (screen == screenBefore)
    ScreenLayout screen;             // the screen's size while switched
    ScreenLayout screenBefore;
    ScreenRect area;  // what the switched outputs show: where the window goes
    // Every output that is on after the switch and shows part of the area shows exactly the area.
    // A window manager's "full screen" then fills exactly it; otherwise (a mirror that kept a
    // larger mode) it would fill the larger output, and the window must be placed by hand.
    bool areaIsWholeOutputs = true;
    std::vector<std::uint64_t> switched;   // the outputs that take the size
    std::vector<std::uint64_t> unchanged;  // mirror members that lack the size: they keep their mode
    std::vector<std::uint64_t> darkened;   // members that lack it and had to leave their CRTC with
                                           // no free one to go to: off until the put-back
};

// Plans the switch of `output` and its mirror group to `size` (as it shows on the screen). Every
// other output keeps its mode and place. A mirror member that lacks the size keeps its mode: on a
// CRTC of its own it is left alone; sharing the switched CRTC it moves to a free CRTC with its old
// mode and place, or goes off for the show when none is free. The screen is resized to hold every
// CRTC, unless the snapshot says it cannot be. A size that OfferedSizes leaves out is refused.
std::optional<SwitchPlan> PlanSwitch(const DisplaySnapshot& snapshot, std::uint64_t output, ModeSize size,
                                     PlanRefusal* refusal = nullptr);

// What is handed to the watchdog: the plan's put-back, in the saved-layout line.
SavedDisplay SavedFromPlan(const SwitchPlan& plan, const std::string& displayName);

// The steps that put a saved layout back onto the layout as it is now. A CRTC that still shows
// what the switch set goes back to what it was; one that was changed from outside since (an
// output switched off, another mode set) stays as it is now. The screen takes the size that holds
// the CRTCs as they end up: the desktop's own size (and millimetres) when nothing else changed.
struct PutBack {
    std::vector<CrtcLayout> crtcs;
    std::optional<ScreenLayout> screen;  // none: the screen keeps its size
};
PutBack PutBackSteps(const SavedDisplay& saved, const DisplaySnapshot& now);

// Whether the show still stands on `output`: the output exists, and the CRTC the switch set for
// it still drives it in the switched mode at the switched place.
bool SwitchStillStands(const SavedDisplay& saved, std::uint64_t output, const DisplaySnapshot& now);
