// Which device a clip's sound goes to, what mpv is given for it, and the listing of
// --audio-device=help.
#include "AudioDevices.h"
#include "MpvOptions.h"

#include <gtest/gtest.h>

#include <map>

// ChooseAudioDevice falls back to "auto" whenever the chosen name is not matched whole in the
// list. The flag is set only when a non-empty choice is missing, so an empty choice falls back
// without it.
TEST(AudioDevice, TheChosenDeviceWhileItIsThereElseTheDefault) {
    const std::vector<AudioDevice> there{
        {"auto", "Autoselect device"}, {"pulse/speakers", "Speakers"}, {"pulse/hdmi", "HDMI"}};
    const struct {
        const char* what;
        std::string chosen;
        std::vector<AudioDevice> there;
        AudioDeviceChoice expected;
    } cases[] = {
        {"nothing chosen: the default", "", there, {"auto", false}},
        {"the default by its name", "auto", there, {"auto", false}},
        {"a device that is there", "pulse/hdmi", there, {"pulse/hdmi", false}},
        {"a device that is not there (the projector is off)", "pulse/projector", there, {"auto", true}},
        {"names are compared whole", "pulse/hdm", there, {"auto", true}},
        {"no list at all (mpv could not say)", "pulse/hdmi", {}, {"auto", true}},
    };
    // SCOPED_TRACE labels any failure with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseAudioDevice(c.chosen, c.there), c.expected);
    }
}

// The volume is clamped to 0 to 100 before it becomes text: 250 gives "100" and -5 gives "0".
TEST(AudioDevice, MpvGetsTheDeviceAndTheVolumeWithinItsRange) {
    const struct {
        std::string device;
        int volume;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"pulse/hdmi", 50, {{"audio-device", "pulse/hdmi"}, {"volume", "50"}}},
        {"auto", 100, {{"audio-device", "auto"}, {"volume", "100"}}},
        {"auto", 0, {{"audio-device", "auto"}, {"volume", "0"}}},
        {"auto", 250, {{"audio-device", "auto"}, {"volume", "100"}}},  // never louder than the clip
        {"auto", -5, {{"audio-device", "auto"}, {"volume", "0"}}},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> given;
        // Copying the pairs into a map makes their order irrelevant; if a name repeated, its last
        // value would win.
        for (const auto& [name, value] : MpvSoundOptions(c.device, c.volume)) given[name] = value;
        EXPECT_EQ(given, c.expected) << c.device << " " << c.volume;
    }
}

TEST(AudioDevice, TheHelpListingHasADeviceALineWithItsDescriptionInAColumn) {
    // Names are padded to the longest name plus two spaces: "pulse/hdmi" has 10 characters, so
    // descriptions start at column 12, and "auto" gets 8 spaces. An empty description leaves the
    // bare name with no trailing spaces.
    EXPECT_EQ(AudioDeviceListText({{"auto", "Autoselect device"}, {"pulse/hdmi", "HDMI"}, {"jack", ""}}),
              "auto        Autoselect device\n"
              "pulse/hdmi  HDMI\n"
              "jack\n");
    // An empty list gives empty text, with no newline.
    EXPECT_EQ(AudioDeviceListText({}), "");
}
