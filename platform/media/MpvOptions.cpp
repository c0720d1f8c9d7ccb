#include "MpvOptions.h"

#include "MpvLibrary.h"

#include <mpv/client.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
using Use = MpvOption::Use;

constexpr std::array kOptions{
    // Nothing of mpv's own: no configuration files, scripts, key bindings, on-screen
    // controller or terminal; keys and clicks pass through its window to ours.
    MpvOption{"config", "no"}, MpvOption{"load-scripts", "no"}, MpvOption{"osc", "no"},
    MpvOption{"load-stats-overlay", "no"}, MpvOption{"load-osd-console", "no"}, MpvOption{"ytdl", "no"},
    MpvOption{"input-default-bindings", "no"}, MpvOption{"input-vo-keyboard", "no"}, MpvOption{"input-cursor", "no"},
    MpvOption{"cursor-autohide", "always"}, MpvOption{"osd-level", "0"}, MpvOption{"terminal", "no"},
    // The program keeps the session awake itself for the length of a show (platform/session),
    // on every desktop and whichever video output mpv picked.
    MpvOption{"stop-screensaver", "no"},
    // One file is one clip: libavformat only, so a text file that looks like a playlist
    // or a folder is never expanded into other files; no side files are picked up.
    MpvOption{"demuxer", "lavf"}, MpvOption{"audio-display", "no"}, MpvOption{"sub-auto", "no"},
    MpvOption{"audio-file-auto", "no"}, MpvOption{"cover-art-auto", "no"}, MpvOption{"resume-playback", "no"},
    // The transparent parts of a picture show black, as the rest of the panel, not the GPU
    // output's chequered tiles (the X11 outputs put them on black by themselves).
    MpvOption{"alpha", "blend"}, MpvOption{"background", "#000000"},
    // A clip stays loaded at its end, standing at its last picture, until the next one takes
    // its place (over it, from the other core, or file to file in the same core, which keeps
    // mpv's video window and audio output). mpv does not pause it there: only Open and Stop
    // pause, so a seek back to the start is all that Play needs. Without a clip mpv idles
    // rather than quits. Each core holds one clip at a time: the next one is prepared in the
    // other core, not in mpv's playlist.
    MpvOption{"keep-open", "yes"}, MpvOption{"keep-open-pause", "no"}, MpvOption{"idle", "yes"},
    MpvOption{"force-window", "no"}, MpvOption{"pause", "yes"},
    // The system's default audio output, or silence when there is no audio device. The
    // silent output reports the end when its buffer is written rather than played: a small
    // buffer keeps a sound-only clip from ending much before its time.
    MpvOption{"audio-fallback-to-null", "yes"}, MpvOption{"ao-null-buffer", "0.02"},
    // Without a sound device that silent output's clock ran ahead of the pictures by part of
    // mpv's own audio buffer (a 1 s clip with sound ended after 0.92 s, its last picture not
    // shown for its time); nobody hears it, so it goes without that buffer. Where the machine
    // is known to have no sound device, cores start on it at once rather than try every output.
    MpvOption{"ao", "null", Use::WithoutSoundDevice}, MpvOption{"audio-buffer", "0", Use::WithoutSoundDevice},
    // The show's sound, named for the desktop's mixer: on the device and at the volume of the
    // show's settings, decided again before each clip (the values here are a new core's: the
    // default device, the clip's own level). The volume is mpv's own, applied to the samples, so
    // it means the same on every output and leaves the system's mixer as it is.
    MpvOption{"audio-client-name", "zuKINEO"}, MpvOption{"audio-device", "auto", Use::ShowSound},
    MpvOption{"volume", "100", Use::ShowSound},
    // Video: the GPU output where the machine has a GPU for it (GpuProbe), decoding on it
    // where that is known to be safe; else Xv, which scales in hardware where there is an
    // adaptor; else plain X11. The GPU output draws through EGL into our X window (also under
    // XWayland). mpv takes a context named here even on a software renderer (it refuses one
    // only while it picks a context itself, and then goes on to GLX, which brought Xorg's dummy
    // driver down, and to the console's DRM device); it warns about it, and the player then
    // goes on with the X11 outputs. Where the probe finds no GPU, the GPU output is never
    // tried: starting it on the software renderer cost about a second of processor time and
    // kept LLVM in memory for the rest of the run. An X server without an XVideo adaptor (Xorg's
    // dummy and framebuffer drivers, Xvfb) gets plain X11 at once: mpv's Xv output would open an
    // X connection of its own only to find none, 15-25 ms before every core's first picture.
    MpvOption{"vo", "gpu,xv,x11", Use::WithGpu}, MpvOption{"gpu-context", "x11egl", Use::WithGpu},
    MpvOption{"vo", "xv,x11", Use::WithoutGpu}, MpvOption{"vo", "x11", Use::WithoutGpuOrXv},
    MpvOption{"vo", "null", Use::WithoutWindow},
    // Decoding on the processor until mpv has made its GPU output; from then on it decodes
    // there where that is known to be safe. (With the X11 outputs mpv would try
    // every copy-back decoder in turn, CUDA and VA-API, and fail each.)
    MpvOption{"hwdec", "no"}, MpvOption{"hwdec", "auto-safe", Use::OnGpuOutput},
    // Tests of the GPU path on a machine without a GPU.
    MpvOption{"vo", "gpu", Use::SoftwareGpu}, MpvOption{"gpu-context", "x11egl", Use::SoftwareGpu},
    MpvOption{"gpu-sw", "yes", Use::SoftwareGpu},
    MpvOption{"gpu-hwdec-interop", "no", Use::SoftwareGpu},  // nothing to decode on
};
}  // namespace

std::span<const MpvOption> MpvOptions() { return kOptions; }

std::vector<std::pair<const char*, std::string>> MpvSoundOptions(const std::string& device, int volume) {
    std::vector<std::pair<const char*, std::string>> options;
    for (const MpvOption& option : kOptions) {
        if (option.use != Use::ShowSound) continue;
        const bool isDevice = std::strcmp(option.name, "audio-device") == 0;
        options.emplace_back(option.name, isDevice ? device : std::to_string(std::clamp(volume, 0, 100)));
    }
    return options;
}

std::vector<std::pair<const char*, std::string>> MpvMachineOptions() {
    // The cores this process may use, as FFmpeg counts them: a container or a service limited to
    // some of the machine's cores decodes on those.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    return {{"vd-lavc-threads", std::to_string(std::clamp(cores, 1, 16))}};
}

std::vector<std::string> MpvOptionsRefused() {
    std::vector<std::string> refused;
    std::setlocale(LC_NUMERIC, "C");
    const MpvHandle core(mpv_create());
    if (!core) return {"mpv_create failed"};
    auto trySet = [&](const char* name, const char* value) {
        if (const int result = mpv_set_option_string(core.get(), name, value); result < 0)
            refused.push_back(std::string(name) + "=" + value + ": " + mpv_error_string(result));
    };
    for (const MpvOption& option : kOptions) trySet(option.name, option.value);
    for (const auto& [name, value] : MpvMachineOptions()) trySet(name, value.c_str());
    return refused;
}

const char* MpvLogLevel() {
    // mpv's levels from the least to the most detailed; warnings and errors always go out.
    static constexpr const char* kLevels[] = {"fatal", "error", "warn", "info", "status", "v", "debug", "trace"};
    static const char* const level = [] {
        const char* asked = std::getenv("ZUKINEO_MPV_LOG");
        if (asked == nullptr || *asked == '\0') return "warn";
        for (std::size_t i = 0; i < std::size(kLevels); ++i) {
            if (std::strcmp(asked, kLevels[i]) != 0) continue;
            return i <= 2 ? "warn" : kLevels[i];
        }
        std::fprintf(stderr, "zukineo: ZUKINEO_MPV_LOG=%s is not one of mpv's levels (info, v, debug, trace)\n", asked);
        return "warn";
    }();
    return level;
}
