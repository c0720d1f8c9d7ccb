// Whether the machine has anywhere to play sound, found before mpv tries its audio outputs.
//
// mpv tries PipeWire, PulseAudio, ALSA, JACK and SDL in turn before its silent output, and the
// player then makes the silent output again without mpv's buffer (its clock ran ahead of the
// pictures) and starts the clip over: the first picture of a run waited for all of that. Where
// none of those outputs could open, the cores start on the tuned silent output at once.
#pragma once

#include <filesystem>
#include <span>

// Where the audio outputs of mpv's list look for a way to play sound.
struct SoundPlaces {
    std::filesystem::path devSnd = "/dev/snd";                    // ALSA's device nodes
    std::filesystem::path systemAlsaConfig = "/etc/asound.conf";  // may route ALSA elsewhere
    std::filesystem::path home;                                   // the user's ~/.asoundrc likewise
    std::filesystem::path runtimeDir;                             // PulseAudio's and PipeWire's sockets
    bool soundServerNamed = false;                                // PULSE_SERVER is set
};

// True only where no audio output of mpv's list could open: no ALSA playback device, no ALSA
// configuration that may send sound elsewhere, no sound server's socket and none named.
bool NoSoundDevice(const SoundPlaces& places);

// The same for this process, asked once.
bool NoSoundDeviceHere();

// One track of a clip, as mpv lists it once it has opened the file.
struct ClipTrack {
    enum class Kind { Pictures, Sound, Other };
    Kind kind = Kind::Other;
    bool coverArt = false;  // a picture attached to the sound (an album cover): not shown, not pictures
};

// Whether the clip's sound is decoded. Where nobody can hear it (the silent output), a clip with
// pictures goes without its sound, as mpv's own command line does when it has no audio output:
// its end is then the end of its pictures. A clip of sound alone keeps its sound in the silent
// output, which keeps its time while the screen stays black.
bool DecodeSound(bool heard, std::span<const ClipTrack> tracks);
