#include "MpvCore.h"

#include "MpvOptions.h"
#include "SoundProbe.h"
#include "TMediaPlayer.h"

#include <mpv/client.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Set once mpv played into its silent output: the machine has no sound device, and later
// cores start with that output tuned (as they do from the start where SoundProbe finds none).
std::atomic<bool> silentAudioFound{false};

// Sets the table's options for a machine without a sound device, through `set`.
template <typename Set>
void forNoSoundDevice(Set set) {
    for (const MpvOption& option : MpvOptions())
        if (option.use == MpvOption::Use::WithoutSoundDevice) set(option.name, option.value);
}

// Our tags on the change events of the observed properties.
constexpr std::uint64_t kEofReached = 1;
constexpr std::uint64_t kTimePos = 2;

// The tracks of the clip mpv has just opened, before it picks among them.
std::vector<ClipTrack> tracksOf(mpv_handle* h) {
    std::int64_t count = 0;
    if (mpv_get_property(h, "track-list/count", MPV_FORMAT_INT64, &count) < 0) return {};
    std::vector<ClipTrack> tracks;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string prefix = "track-list/" + std::to_string(i) + "/";
        char* type = mpv_get_property_string(h, (prefix + "type").c_str());
        int coverArt = 0;
        mpv_get_property(h, (prefix + "albumart").c_str(), MPV_FORMAT_FLAG, &coverArt);
        ClipTrack track;
        if (qstrcmp(type, "video") == 0) track.kind = ClipTrack::Kind::Pictures;
        if (qstrcmp(type, "audio") == 0) track.kind = ClipTrack::Kind::Sound;
        track.coverArt = coverArt != 0;
        mpv_free(type);
        tracks.push_back(track);
    }
    return tracks;
}

// A refused option or command is the maintainer's business: standard error says so. The user
// sees only what Open reports.
bool check(int result, const char* what, const char* detail) {
    if (result >= 0) return true;
    std::fprintf(stderr, "zukineo: mpv: %s %s: %s\n", what, detail, mpv_error_string(result));
    return false;
}

// Nobody hears the silent output: each clip is looked at once mpv has opened it, before it
// chooses its tracks and starts its decoders (the hook holds mpv there until it is answered).
void lookAtTracksBeforeDecoding(mpv_handle* h) {
    check(mpv_hook_add(h, 0, "on_preloaded", 0), "mpv_hook_add", "on_preloaded");
}

// A picture that gives the decoder nothing to show is damaged or cut short, unless it is an
// animation that the decoder cannot read at all (animated WebP, before FFmpeg 7.1).
OpenFailure NothingShown(const MediaFileCheck& look) {
    return look.pictureHeader.animated ? OpenFailure::AnimationUnreadable : OpenFailure::Damaged;
}

OpenFailure failureOfEnd(const mpv_event_end_file& end, const MediaFileCheck& look) {
    if (end.reason == MPV_END_FILE_REASON_REDIRECT) return OpenFailure::UnknownFormat;  // a playlist
    const bool picture = look.picture != PictureKind::None;
    switch (end.error) {
    case MPV_ERROR_LOADING_FAILED:
        return OpenFailure::ReadError;
    case MPV_ERROR_UNKNOWN_FORMAT:
        return picture || LooksLikeMediaContainer(look.header) ? OpenFailure::Damaged : OpenFailure::UnknownFormat;
    case MPV_ERROR_NOTHING_TO_PLAY:
        return picture ? NothingShown(look) : OpenFailure::NothingToPlay;
    case MPV_ERROR_AO_INIT_FAILED:
    case MPV_ERROR_VO_INIT_FAILED:
        return OpenFailure::NoOutput;
    default:
        return OpenFailure::Unknown;
    }
}
}  // namespace

void MpvCore::setSurface(VideoSurface surface) {
    release();  // the core was made for the old surface's window
    surface_ = std::move(surface);
}

void MpvCore::make(const Settings& settings) {
    const WId window = surface_.nativeWindow();
    if (mpv_ && window_ == window) return;
    release();

    // mpv refuses to start unless numbers are formatted the C way. The application object
    // sets this at start-up; a library may have changed it since.
    std::setlocale(LC_NUMERIC, "C");
    MpvHandle made(mpv_create());
    if (!made)
        throw EMCIDeviceError(OpenFailureMessage(MpvLibraryLoaded() ? OpenFailure::NoPlayer : OpenFailure::NoLibrary));
    mpv_handle* h = made.get();
    // mpv's own messages, warnings and errors at least, come as events to the GUI thread.
    check(mpv_request_log_messages(h, MpvLogLevel()), "mpv_request_log_messages", MpvLogLevel());
    using Use = MpvOption::Use;
    const Use videoUse = window == 0                                 ? Use::WithoutWindow
                         : settings.gpuOnSoftwareRenderer            ? Use::SoftwareGpu
                         : settings.videoPath == VideoPath::X11      ? Use::WithoutGpu
                         : settings.videoPath == VideoPath::PlainX11 ? Use::WithoutGpuOrXv
                                                                     : Use::WithGpu;
    const auto set = [h](const char* name, const char* value) {
        check(mpv_set_option_string(h, name, value), name, value);
    };
    for (const MpvOption& option : MpvOptions()) {
        if (option.use != Use::Always && option.use != videoUse && option.use != Use::ShowSound) continue;
        set(option.name, option.value);
    }
    for (const auto& [name, value] : MpvMachineOptions()) set(name, value.c_str());
    // On a machine found without a sound device, the silent output starts tuned.
    const bool silent = silentAudioFound || NoSoundDeviceHere();
    if (silent) forNoSoundDevice(set);
    if (window != 0) {
        auto wid = static_cast<std::int64_t>(window);
        check(mpv_set_option(h, "wid", MPV_FORMAT_INT64, &wid), "wid", "the video surface");
    }
    mpv_set_wakeup_callback(h, settings.wakeup, settings.context);
    if (!check(mpv_initialize(h), "mpv_initialize", ""))
        throw EMCIDeviceError(OpenFailureMessage(OpenFailure::NoPlayer));
    check(mpv_observe_property(h, kEofReached, "eof-reached", MPV_FORMAT_FLAG), "observe", "eof-reached");
    check(mpv_observe_property(h, kTimePos, "time-pos", MPV_FORMAT_DOUBLE), "observe", "time-pos");
    if (silent) lookAtTracksBeforeDecoding(h);
    mpv_ = std::move(made);
    window_ = window;
    logObserver_ = settings.logObserver;
    outputs_.nullAudioTuned = silent;
}

void MpvCore::release() {
    mpv_.reset();
    window_ = 0;
    entry_ = {};
    outputs_ = {};
    surface_.forgetDrawings();
}

MpvCore::Event MpvCore::next(double timeout) {
    if (!mpv_) return {};
    const mpv_event* event = mpv_wait_event(mpv_.get(), timeout);
    track(*event);
    switch (event->event_id) {
    case MPV_EVENT_NONE:
        return {};
    case MPV_EVENT_PROPERTY_CHANGE:
        if (event->reply_userdata == kEofReached && entry_.endReported) return {Event::Kind::AtEnd};
        return {Event::Kind::Other};
    case MPV_EVENT_END_FILE:
        return {Event::Kind::EntryEnded, static_cast<const mpv_event_end_file*>(event->data)->playlist_entry_id};
    default:
        return {Event::Kind::Other};
    }
}

void MpvCore::track(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        entry_ = Entry{};
        entry_.startedId = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        entry_.loaded = true;
        break;
    case MPV_EVENT_LOG_MESSAGE:
        logMessage(*static_cast<const mpv_event_log_message*>(event.data));
        break;
    case MPV_EVENT_HOOK:
        // Only for this file, so the next one is looked at afresh.
        if (!DecodeSound(!outputs_.nullAudioTuned, tracksOf(mpv_.get())))
            check(mpv_set_property_string(mpv_.get(), "file-local-options/aid", "no"), "aid", "no");
        mpv_hook_continue(mpv_.get(), static_cast<const mpv_event_hook*>(event.data)->id);
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        entry_.rewinding = false;
        if (entry_.loaded) entry_.restartedId = entry_.startedId;
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* change = static_cast<const mpv_event_property*>(event.data);
        if (event.reply_userdata == kTimePos && change->format == MPV_FORMAT_DOUBLE) {
            const double position = *static_cast<const double*>(change->data);
            if (position != entry_.picturePos) {
                entry_.picturePos = position;
                entry_.pictureAt = Clock::now();
            }
        } else if (event.reply_userdata == kEofReached) {
            entry_.endReported = change->format == MPV_FORMAT_FLAG && *static_cast<const int*>(change->data) != 0;
        }
        break;
    }
    case MPV_EVENT_END_FILE:
        if (static_cast<const mpv_event_end_file*>(event.data)->playlist_entry_id == entry_.startedId)
            entry_.loaded = false;
        break;
    default:
        break;
    }
}

void MpvCore::logMessage(const mpv_event_log_message& message) {
    // The silent output, run without mpv's audio buffer, runs dry now and then: there is no
    // device to hear it, and the pictures keep their time, so that warning says nothing.
    if (outputs_.nullAudioTuned && std::strncmp(message.text, "Audio device underrun", 21) == 0) return;
    // A clip made ready while its core stands paused starts its sound at Play; the silent
    // output's own check of mpv's pause bookkeeping then complains, and starts as asked.
    // Only the silent output checks this, and nobody hears it.
    if (std::strcmp(message.prefix, "ao/null") == 0 &&
        std::strncmp(message.text, "illegal state: start() while paused", 35) == 0)
        return;
    if (std::strncmp(message.prefix, "vo/gpu", 6) == 0 &&
        std::strncmp(message.text, "Suspected software renderer", 27) == 0)
        outputs_.softwareRendererSeen = true;
    // mpv's text ends with its own line break.
    std::fprintf(stderr, "zukineo: mpv: %s: [%s] %s", message.level, message.prefix, message.text);
    if (logObserver_ != nullptr && *logObserver_)
        (*logObserver_)({message.log_level <= MPV_LOG_LEVEL_ERROR, message.prefix, message.text});
}

bool MpvCore::atEnd() const {
    int atEnd = 0;
    return mpv_ && mpv_get_property(mpv_.get(), "eof-reached", MPV_FORMAT_FLAG, &atEnd) >= 0 && atEnd != 0;
}

bool MpvCore::stillPicture() const {
    // mpv's own verdict on a file of one picture (a GIF of many plays as a clip).
    int image = 0;
    return mpv_ && mpv_get_property(mpv_.get(), "current-tracks/video/image", MPV_FORMAT_FLAG, &image) >= 0 &&
           image != 0;
}

bool MpvCore::hasPicture() const {
    // The size of the pictures that leave the decoder: there only once one has.
    std::int64_t width = 0;
    return mpv_ && mpv_get_property(mpv_.get(), "video-params/w", MPV_FORMAT_INT64, &width) >= 0 && width > 0;
}

std::optional<double> MpvCore::duration() const {
    double duration = 0;
    if (!mpv_ || mpv_get_property(mpv_.get(), "duration", MPV_FORMAT_DOUBLE, &duration) < 0) return std::nullopt;
    return duration;
}

std::int64_t MpvCore::loadFile(const QByteArray& path, const MediaFileCheck& look, QSize screen) {
    // A picture gets its own demuxer, named for it (mpv's probing refuses a JPEG with an Exif
    // block), and stands until it is replaced (its time is ours: ClipEnd), as options of this
    // file alone; a movie's demuxer is probed. `screen` is the size it is shown at, at most.
    // Named arguments: the place of the options among loadfile's arguments differs between
    // mpv's versions.
    QByteArray options;
    if (const char* demuxer = PictureDemuxer(look.picture)) {
        options = QByteArray("demuxer-lavf-format=") + demuxer + ",image-display-duration=inf";
        // A photo far larger than the screen is decoded smaller, which costs less memory and time.
        const int halvings =
            look.picture == PictureKind::Jpeg ? JpegReduction(look.pictureHeader, screen.width(), screen.height()) : 0;
        if (halvings > 0) options += ",vd-lavc-o=lowres=" + QByteArray::number(halvings);
    }
    const char* keys[] = {"name", "url", "flags", "options"};
    mpv_node values[4]{};
    const char* texts[] = {"loadfile", path.constData(), "replace", options.constData()};
    for (int i = 0; i < 4; ++i) {
        values[i].format = MPV_FORMAT_STRING;
        values[i].u.string = const_cast<char*>(texts[i]);
    }
    mpv_node_list map{options.isEmpty() ? 3 : 4, values, const_cast<char**>(keys)};
    mpv_node args{};
    args.format = MPV_FORMAT_NODE_MAP;
    args.u.list = &map;
    mpv_node result{};
    if (!check(mpv_command_node(mpv_.get(), &args, &result), "loadfile", "replace")) return 0;
    std::int64_t id = 0;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                id = result.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&result);
    return id;
}

MpvCore::FirstPicture MpvCore::waitForFirstPicture(std::int64_t entry, Clock::time_point deadline,
                                                   const MediaFileCheck& look) {
    FirstPicture wait;
    while (entry_.restartedId != entry) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) {
            wait.failure = OpenFailure::TimedOut;
            break;
        }
        const mpv_event* event = mpv_wait_event(mpv_.get(), left);
        track(*event);
        if (event->event_id == MPV_EVENT_SHUTDOWN) {
            wait.failure = OpenFailure::Unknown;
            break;
        }
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            if (end->playlist_entry_id != entry) continue;
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                wait.atEnd = true;  // opened, but there was nothing to show before its end
            } else {
                wait.failure = failureOfEnd(*end, look);
            }
            break;
        }
    }
    // A picture that the decoder could not make anything of takes the way of a damaged movie.
    // mpv reports its start all the same, with nothing to show, and keeps it open at its end.
    if (look.picture != PictureKind::None && !wait.failure && (wait.atEnd || !hasPicture()))
        wait.failure = NothingShown(look);
    return wait;
}

bool MpvCore::rewind() {
    const char* seek[] = {"seek", "0", "absolute", nullptr};
    if (mpv_command(mpv_.get(), seek) < 0) return false;
    entry_.rewinding = true;
    return true;
}

void MpvCore::restart() {
    entry_.restartedId = 0;
    command({"seek", "0", "absolute"});
}

void MpvCore::drawFirstPictureAgain() {
    // The surface has just been raised or shown: that goes to the X server now, so that mpv
    // draws into a window that can be seen. mpv draws a paused picture again when its window
    // is exposed only if no other picture comes first: with Play right after, the first picture
    // was often skipped (the picture before stayed 40 ms longer). Going back to the start draws
    // it for certain; the decoder is open and the file read, so that costs a few milliseconds.
    VideoSurface::flush();
    command({"seek", "0", "absolute", "exact"});
}

void MpvCore::stop() {
    command({"stop"});
    surface_.forgetDrawings();  // mpv takes its video window down
}

void MpvCore::waitForVideoOutputGone(Clock::duration limit) {
    // Close waits, as MCI_CLOSE does, until mpv has taken its video window down. Its X11
    // output also resets the process-wide Xlib error handler when it goes; after Close
    // returns, nothing of ours runs on mpv's threads while the display layer switches modes.
    const Clock::time_point deadline = Clock::now() + limit;
    while (!videoOutput().isNull()) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return;
        track(*mpv_wait_event(mpv_.get(), left));
    }
}

std::vector<AudioDevice> MpvCore::audioDevices() const { return AudioDevicesOf(mpv_.get()); }

void MpvCore::setSound(const std::string& device, int volume) {
    if (!mpv_) return;
    const bool deviceChanged = device != outputs_.audioDevice;
    const bool volumeChanged = volume != outputs_.volume;
    // A new device: mpv makes its audio output again there, for the clip it holds now.
    for (const auto& [name, value] : MpvSoundOptions(device, volume)) {
        if (std::strcmp(name, "audio-device") == 0 ? deviceChanged : volumeChanged) setText(name, value.c_str());
    }
    outputs_.audioDevice = device;
    outputs_.volume = volume;
    if (deviceChanged || device == kDefaultAudioDevice || outputs_.nullAudioTuned) return;
    // A device given by name that went away under a clip (a projector switched off): mpv tried it
    // again, found it gone, and went on into its silent output. It is there again now, so the
    // output is made again on it.
    char* output = mpv_get_property_string(mpv_.get(), "current-ao");
    const bool silent = output != nullptr && qstrcmp(output, "null") == 0;
    mpv_free(output);
    if (silent) command({"ao-reload"});
}

bool MpvCore::tuneSilentAudio() {
    // Without a sound device mpv plays into its silent output, whose clock runs ahead of
    // the pictures by part of mpv's own audio buffer (0.2 s): a 1 s clip with sound ended
    // after 0.92 s, and its last picture was not shown for its time. Nobody hears the
    // silent output, so it goes without that buffer. It is made again at once, from a clip
    // that stands still: a reload while mpv still loads a paused clip holds that clip back
    // for good. Cores made later start with it so (make).
    // With a device given by name, the silent output means that device failed, not that the
    // machine has none: the next clip tries it again (setSound).
    if (outputs_.nullAudioTuned || outputs_.audioDevice != kDefaultAudioDevice) return false;
    char* output = mpv_get_property_string(mpv_.get(), "current-ao");
    const bool silent = output != nullptr && qstrcmp(output, "null") == 0;
    mpv_free(output);
    if (!silent) return false;
    outputs_.nullAudioTuned = true;
    silentAudioFound = true;
    lookAtTracksBeforeDecoding(mpv_.get());  // from the next clip on
    forNoSoundDevice([this](const char* name, const char* value) { setText(name, value); });
    command({"ao-reload"});
    return true;
}

void MpvCore::tuneForGpuOutput() {
    if (outputs_.gpuTuned) return;
    char* output = mpv_get_property_string(mpv_.get(), "current-vo");
    if (output == nullptr) return;  // no picture in this clip: ask again at the next
    outputs_.gpuTuned = true;
    if (qstrcmp(output, "gpu") == 0) {
        for (const MpvOption& option : MpvOptions())
            if (option.use == MpvOption::Use::OnGpuOutput) setText(option.name, option.value);
    }
    mpv_free(output);
}

void MpvCore::place(bool stretched) {
    if (!mpv_) return;
    if (stretched) {
        // Stretched: the picture fills the surface exactly, whatever its aspect.
        setFlag("keepaspect", false);
        setText("video-unscaled", "no");
    } else {
        // Own size, centred; scaled down keeping its aspect when larger than the Display.
        setFlag("keepaspect", true);
        setText("video-unscaled", "downscale-big");
    }
}

QByteArray MpvCore::videoOutput() const {
    if (!mpv_) return {};
    char* name = mpv_get_property_string(mpv_.get(), "current-vo");
    const QByteArray out(name);
    mpv_free(name);
    return out;
}

void MpvCore::command(std::initializer_list<const char*> args) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    check(mpv_command(mpv_.get(), argv.data()), "command", argv[0]);
}

void MpvCore::setFlag(const char* name, bool on) { setText(name, on ? "yes" : "no"); }

void MpvCore::setText(const char* name, const char* value) {
    check(mpv_set_property_string(mpv_.get(), name, value), name, value);
}
