// Which Wayland compositors get a picked size scaled over the output, and the size a show stands
// at elsewhere: a compositor the program does not know never gets an emulated mode, so it can
// never leave a black screen that no key ends.
#include "EmulatedModes.h"

#include <gtest/gtest.h>

namespace {

TEST(EmulatedModeCoverFor, OnlyTheWindowManagersKnownToScaleKeepAPickedSize) {
    struct Case {
        const char* name;
        EmulatedModeCover expected;
    };
    const Case cases[] = {
        {"GNOME Shell", EmulatedModeCover::FullScreenFitted},
        {"Mutter", EmulatedModeCover::FullScreenFitted},
        {"Mutter (Muffin)", EmulatedModeCover::FullScreenFitted},
        {"wlroots wm", EmulatedModeCover::OutOfHands},
        // KWin 5.27 cuts the scaled picture to the window's size and gives no focus out of its hands.
        {"KWin", EmulatedModeCover::OutputsOwnSize},
        {"Weston WM", EmulatedModeCover::OutputsOwnSize},
        {"wlroots", EmulatedModeCover::OutputsOwnSize},
        {"gnome shell", EmulatedModeCover::OutputsOwnSize},
        {"", EmulatedModeCover::OutputsOwnSize},  // no window manager, or one without a name
    };
    for (const Case& c : cases) EXPECT_EQ(EmulatedModeCoverFor(c.name), c.expected) << '"' << c.name << '"';
}

TEST(ShownSize, TheOutputsOwnSizeWhereTheCompositorDoesNotScale) {
    const ModeSize picked{800, 600};
    const ModeSize own{1600, 900};
    struct Case {
        const char* name;
        std::optional<ModeSize> own;
        EmulatedModeCover cover;
        ModeSize expected;
    };
    const Case cases[] = {
        {"mutter fits the picked size", own, EmulatedModeCover::FullScreenFitted, picked},
        {"wlroots scales the picked size", own, EmulatedModeCover::OutOfHands, picked},
        {"elsewhere the output's own size", own, EmulatedModeCover::OutputsOwnSize, own},
        {"a portrait output's own size", ModeSize{900, 1600}, EmulatedModeCover::OutputsOwnSize, {900, 1600}},
        {"an output that is off keeps the pick", std::nullopt, EmulatedModeCover::OutputsOwnSize, picked},
    };
    for (const Case& c : cases) EXPECT_EQ(ShownSize(picked, c.own, c.cover), c.expected) << c.name;
    EXPECT_EQ(ShownSize(own, own, EmulatedModeCover::OutputsOwnSize), own) << "the desktop size stays itself";
}

}  // namespace
