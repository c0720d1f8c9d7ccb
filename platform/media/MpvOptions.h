// Every option that the media layer gives libmpv, in one table, and the check that the
// linked libmpv accepts each of them.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

struct MpvOption {
    enum class Use {
        Always,
        WithGpu,             // mpv draws into our video surface, through its GPU output where it can
        WithoutGpu,          // mpv draws into our video surface on a machine without a GPU for it
        WithoutGpuOrXv,      // the same, on an X server without an XVideo adaptor
        WithoutWindow,       // no Display: mpv decodes without showing anything
        SoftwareGpu,         // tests only: the GPU output on a software renderer
        OnGpuOutput,         // set once mpv has made its GPU output
        WithoutSoundDevice,  // on a machine without a sound device (SoundProbe, or mpv found none)
        ShowSound,           // before each clip, with the show's settings in place of the value here
    };
    const char* name;
    const char* value;
    Use use = Use::Always;
};

// The table, in the order the options are set.
std::span<const MpvOption> MpvOptions();

// The table's ShowSound entries with the values of a clip's sound: the device it plays on (mpv's
// name, "auto" for the system's default) and the volume (0..100, 100 the clip's own level).
std::vector<std::pair<const char*, std::string>> MpvSoundOptions(const std::string& device, int volume);

// The options whose values depend on the machine, as name and value, set after the table: the
// threads of a core's software decoder, one for each processor core the program may run on (at
// most 16). mpv's own choice ("auto") adds one more where there are several cores; a decoder on
// frame threads gives out its first picture only once each of its threads has a picture under
// way, so the one more thread holds up every clip's first picture by a picture's decoding on the
// same cores, and the pictures per second do not need it (measured, bench/README.md).
std::vector<std::pair<const char*, std::string>> MpvMachineOptions();

// Each entry that a new libmpv core refuses, as "name=value: mpv's reason"; empty when all pass.
std::vector<std::string> MpvOptionsRefused();

// The level of mpv's messages that go to standard error: "warn" (warnings and errors),
// or a more detailed one named by ZUKINEO_MPV_LOG (mpv's names: info, v, debug, trace).
const char* MpvLogLevel();
