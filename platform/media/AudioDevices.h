// The sound devices there are, as mpv names them, and the one a clip plays on.
#pragma once

#include <string>
#include <vector>

struct mpv_handle;

struct AudioDevice {
    std::string name;         // mpv's name: "auto", "pulse/hdmi", "alsa/hdmi:CARD=PCH,DEV=0", ...
    std::string description;  // what the sound system calls it
    bool operator==(const AudioDevice&) const = default;
};

// The name that stands for the system's default device.
inline constexpr const char* kDefaultAudioDevice = "auto";

// Which device a clip plays on: the chosen one while it is there, else the system's default. An
// empty choice is the default.
struct AudioDeviceChoice {
    std::string device;
    bool chosenMissing = false;  // a device was chosen, and it is not there now
    bool operator==(const AudioDeviceChoice&) const = default;
};
AudioDeviceChoice ChooseAudioDevice(const std::string& chosen, const std::vector<AudioDevice>& there);

// The devices that this mpv core sees now (its "audio-device-list"); empty when it cannot say.
std::vector<AudioDevice> AudioDevicesOf(mpv_handle* core);

// The devices there are now, asked of a core of their own, which goes again; throws
// EMCIDeviceError when libmpv cannot be loaded or started.
std::vector<AudioDevice> ListAudioDevices();

// What --audio-device=help prints: a device a line, its name and then its description.
std::string AudioDeviceListText(const std::vector<AudioDevice>& devices);

// The line on standard error when the chosen device is not there as a clip starts.
std::string MissingAudioDeviceText(const std::string& chosen);
