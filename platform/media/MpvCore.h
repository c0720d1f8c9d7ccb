// One mpv core: its handle, the video surface it draws into, and what its events have said.
//
// Threads: every method runs on the GUI thread. mpv calls the wake-up callback given to make()
// from its own threads; the owner's callback only posts an event, and the owner then reads the
// core's events here, on the GUI thread.
//
// A core is made for its surface's native window and lives until it is released (the surface
// changes, or its owner lets it go); it holds one clip at a time, loaded with loadFile, which
// replaces the clip before in the same video window and audio output.
#pragma once

#include "AudioDevices.h"
#include "GpuProbe.h"
#include "MediaFileCheck.h"
#include "MpvLibrary.h"
#include "VideoSurface.h"

#include <QByteArray>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

struct mpv_event;
struct mpv_event_log_message;

// One of mpv's messages as it reaches standard error, for tests that fail on its errors.
struct MpvLogMessage {
    bool error;  // error or fatal
    std::string prefix;
    std::string text;
};

class MpvCore {
public:
    using Clock = std::chrono::steady_clock;
    using LogObserver = std::function<void(const MpvLogMessage&)>;

    // What the owner hears of an event: the clip it may wait for has ended or failed, or mpv
    // says it stands at the end.
    struct Event {
        enum class Kind { None, AtEnd, EntryEnded, Other };
        Kind kind = Kind::None;
        std::int64_t entry = 0;  // the entry that ended (EntryEnded)
    };

    // What waiting for a clip's first picture came to.
    struct FirstPicture {
        std::optional<OpenFailure> failure;
        bool atEnd = false;  // opened, but ended before it showed anything
    };

    MpvCore() = default;
    MpvCore(MpvCore&&) noexcept = default;
    MpvCore& operator=(MpvCore&&) noexcept = default;

    VideoSurface& surface() { return surface_; }
    void setSurface(VideoSurface surface);

    // How a core is made: whom it wakes and tells its messages (kept for the core's life), and
    // which video outputs it uses.
    struct Settings {
        void (*wakeup)(void*) = nullptr;
        void* context = nullptr;
        const LogObserver* logObserver = nullptr;
        VideoPath videoPath = VideoPath::Gpu;
        bool gpuOnSoftwareRenderer = false;  // tests only: the GPU output even on a software renderer
    };

    // Makes the core for the surface's window (or for none), unless it is made for that window
    // already; throws EMCIDeviceError when mpv cannot be made.
    void make(const Settings& settings);
    void release();
    bool made() const { return mpv_ != nullptr; }

    // Takes one event that is waiting (within `timeout` seconds), keeps what it says of the
    // loaded clip, and tells the owner what concerns it.
    Event next(double timeout = 0);

    // The entry mpv last started loading, loaded, and standing at its end; its first picture shown.
    std::int64_t startedEntry() const { return entry_.startedId; }
    bool entryLoaded() const { return entry_.loaded; }
    bool endReported() const { return entry_.endReported; }
    bool rewinding() const { return entry_.rewinding; }
    double picturePos() const { return entry_.picturePos; }
    Clock::time_point pictureAt() const { return entry_.pictureAt; }
    bool silentOutputTuned() const { return outputs_.nullAudioTuned; }
    bool softwareRendererSeen() const { return outputs_.softwareRendererSeen; }

    // mpv's answers now: at the end ("eof-reached"), whether a picture has been decoded, and the
    // clip's duration.
    bool atEnd() const;
    bool hasPicture() const;
    bool stillPicture() const;  // the loaded file is one still picture
    std::optional<double> duration() const;

    // Loads the file in place of the clip before, as the check found it (a still picture stands
    // until it is replaced); its playlist entry, or 0 when mpv refused.
    std::int64_t loadFile(const QByteArray& path, const MediaFileCheck& look, QSize screen);
    FirstPicture waitForFirstPicture(std::int64_t entry, Clock::time_point deadline, const MediaFileCheck& look);
    // Back to the start of the loaded clip, for Play at its end; false when mpv refused.
    bool rewind();
    // Starts the loaded clip over from its start; its first picture is waited for again.
    void restart();
    void drawFirstPictureAgain();
    void stop();  // unloads the clip; mpv takes its video window down
    void waitForVideoOutputGone(Clock::duration limit);

    // The devices this core sees now (mpv's "audio-device-list").
    std::vector<AudioDevice> audioDevices() const;
    // The sound of the clips from here on: the device (mpv's name, "auto" for the system's
    // default) and the volume. A device that went away under a clip left mpv on its silent output;
    // given again, it is tried again.
    void setSound(const std::string& device, int volume);

    bool tuneSilentAudio();
    void tuneForGpuOutput();
    void place(bool stretched);
    void setPaused(bool paused) { setFlag("pause", paused); }
    QByteArray videoOutput() const;  // "gpu", "x11", ...; empty without a video output

private:
    // What mpv's events said of the entry it started last; reset together when it starts another.
    struct Entry {
        std::int64_t startedId = 0;     // the entry mpv last started loading
        bool loaded = false;            // startedId has been loaded
        bool endReported = false;       // mpv last said the loaded file is at its end
        bool rewinding = false;         // Play's seek to the start has not been done yet
        std::int64_t restartedId = 0;   // the entry whose first picture mpv has shown
        double picturePos = -1;         // mpv's position at the picture it moved to last
        Clock::time_point pictureAt{};  // when that came to us
    };
    // What this core found of its outputs; reset with the core.
    struct Outputs {
        bool nullAudioTuned = false;        // the silent audio output runs without mpv's audio buffer
        bool gpuTuned = false;              // the settings for the video output in use are made
        bool softwareRendererSeen = false;  // mpv warned that its GPU output draws on the processor
        std::string audioDevice = "auto";   // the audio device mpv was given
        int volume = 100;                   // the volume mpv was given
    };

    void track(const mpv_event& event);
    void logMessage(const mpv_event_log_message& message);
    void command(std::initializer_list<const char*> args);
    void setFlag(const char* name, bool on);
    void setText(const char* name, const char* value);

    // Declared before the handle, so that the core goes first: it draws into the surface's
    // window until it is gone.
    VideoSurface surface_;
    MpvHandle mpv_;
    WId window_ = 0;  // the native window the core was made for
    const LogObserver* logObserver_ = nullptr;
    Entry entry_;
    Outputs outputs_;
};
