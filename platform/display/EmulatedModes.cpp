/*
 * Picks the cover rule from the window manager's name by exact or substring match; any other name,
 * empty included, takes the output's own size, which ShownSize applies.
 */
#include "EmulatedModes.h"

EmulatedModeCover EmulatedModeCoverFor(std::string_view windowManagerName) {
    if (windowManagerName == "GNOME Shell" || windowManagerName.find("Mutter") != std::string_view::npos)
        return EmulatedModeCover::FullScreenFitted;
    if (windowManagerName == "wlroots wm") return EmulatedModeCover::OutOfHands;
    return EmulatedModeCover::OutputsOwnSize;
}

ModeSize ShownSize(ModeSize picked, std::optional<ModeSize> own, EmulatedModeCover cover) {
    if (cover != EmulatedModeCover::OutputsOwnSize || !own) return picked;
    return *own;
}
