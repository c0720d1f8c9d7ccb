/*
 * Decides from files and environment variables, without opening any device, whether mpv's audio
 * outputs could play sound here; NoSoundDeviceHere fills the places from HOME, XDG_RUNTIME_DIR and
 * PULSE_SERVER and keeps the answer for the whole run, and DecodeSound picks from a clip's tracks
 * whether its sound is decoded.
 */
#include "SoundProbe.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {
bool isThere(const fs::path& path) {
    // Errors, such as a denied permission, count as absent rather than throw.
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

// An ALSA playback device node: pcmC<card>D<device>p.
bool hasPlaybackNode(const fs::path& devSnd) {
    std::error_code error;
    // An unreadable or missing directory ends the loop and counts as no playback node.
    for (fs::directory_iterator it(devSnd, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') return true;
    }
    return false;
}

// An unset variable gives an empty path, which NoSoundDevice skips.
fs::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? fs::path(value) : fs::path();
}
}  // namespace

bool NoSoundDevice(const SoundPlaces& places) {
    if (places.soundServerNamed || hasPlaybackNode(places.devSnd) || isThere(places.systemAlsaConfig)) return false;
    if (!places.home.empty() && isThere(places.home / ".asoundrc")) return false;
    if (!places.runtimeDir.empty()) {
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (isThere(places.runtimeDir / socket)) return false;
    }
    return true;
}

bool NoSoundDeviceHere() {
    static const bool none = [] {
        SoundPlaces places;
        places.home = fromEnvironment("HOME");
        places.runtimeDir = fromEnvironment("XDG_RUNTIME_DIR");
        places.soundServerNamed = std::getenv("PULSE_SERVER") != nullptr;
        return NoSoundDevice(places);
    }();
    return none;
}

bool DecodeSound(bool heard, std::span<const ClipTrack> tracks) {
    if (heard) return true;
    // Cover art does not count as pictures, so a sound-only clip with an album cover still keeps
    // its sound.
    return std::none_of(tracks.begin(), tracks.end(), [](const ClipTrack& track) {
        return track.kind == ClipTrack::Kind::Pictures && !track.coverArt;
    });
}
