// What a show keeps between runs besides its list: how long a still picture stays on screen,
// the sound device and the volume. The program reads them from its settings file and the
// command line and hands them to the media player before the first clip opens.
#pragma once

#include <string>

struct ShowSettings {
    static constexpr double kDefaultStillSeconds = 10.0;
    static constexpr double kMinStillSeconds = 0.5;
    static constexpr double kMaxStillSeconds = 86400.0;  // a day
    static constexpr int kMinVolume = 0;
    static constexpr int kMaxVolume = 100;

    double stillSeconds = kDefaultStillSeconds;  // how long a still picture stays on screen
    std::string audioDevice;                     // mpv's audio-device name; empty: the system's default
    int volume = kMaxVolume;                     // 0..100; 100 is the clip's own level

    bool operator==(const ShowSettings&) const = default;

    static bool StillSecondsAllowed(double seconds) {
        return seconds >= kMinStillSeconds && seconds <= kMaxStillSeconds;
    }
    static bool VolumeAllowed(int volume) { return volume >= kMinVolume && volume <= kMaxVolume; }
};
