#include "MpvMediaPlayer.h"

#include "MediaFileCheck.h"
#include "MpvLibrary.h"
#include "MpvOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPalette>

#include <mpv/client.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// mpv takes its video window down in a few milliseconds; a hung output does not hang us.
constexpr std::chrono::seconds kCloseTimeout{2};

// Posted by the wake-up callback: "mpv has events for you".
const QEvent::Type kMpvEvents = static_cast<QEvent::Type>(QEvent::registerEventType());

// Set once mpv's GPU output came up on a software renderer: the machine has no GPU for it.
std::atomic<bool> softwareRendererFound{false};

// Our tags on the change events of the observed properties.
constexpr std::uint64_t kEofReached = 1;

// mpv takes anything with "proto://" at its start, or "-", as something other than a file
// name; an absolute path is always a file.
QByteArray absolutePath(const QByteArray& path) {
    if (path.startsWith('/')) return path;
    return QDir::currentPath().toLocal8Bit() + '/' + path;
}

OpenFailure failureOfEnd(const mpv_event_end_file& end, const QByteArray& header) {
    if (end.reason == MPV_END_FILE_REASON_REDIRECT) return OpenFailure::UnknownFormat;  // a playlist
    switch (end.error) {
        case MPV_ERROR_LOADING_FAILED: return OpenFailure::ReadError;
        case MPV_ERROR_UNKNOWN_FORMAT:
            return LooksLikeMediaContainer(header) ? OpenFailure::Damaged : OpenFailure::UnknownFormat;
        case MPV_ERROR_NOTHING_TO_PLAY: return OpenFailure::NothingToPlay;
        case MPV_ERROR_AO_INIT_FAILED:
        case MPV_ERROR_VO_INIT_FAILED: return OpenFailure::NoOutput;
        default: return OpenFailure::Unknown;
    }
}
}  // namespace

void MpvMediaPlayer::MpvDeleter::operator()(mpv_handle* handle) const {
    // No callback may reach a player that is going away; mpv guarantees none is running
    // once this returns.
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    mpv_terminate_destroy(handle);
}

MpvMediaPlayer::MpvMediaPlayer(QObject* parent) : TMediaPlayer(parent) {}

MpvMediaPlayer::~MpvMediaPlayer() {
    // The core first: it draws into the surface's window until it is gone.
    mpv_.reset();
    delete surface_.data();
}

void MpvMediaPlayer::onWakeup(void* self) {
    // Called on one of mpv's threads: post once per batch and return.
    auto* player = static_cast<MpvMediaPlayer*>(self);
    if (!player->wakePosted_.exchange(true)) QCoreApplication::postEvent(player, new QEvent(kMpvEvents));
}

bool MpvMediaPlayer::event(QEvent* event) {
    if (event->type() != kMpvEvents) return TMediaPlayer::event(event);
    wakePosted_ = false;  // before reading, so an event that comes meanwhile posts again
    if (holdAfterTakeOver_) {
        // Opened by taking over, and no Play came in the same pass: stand still, as an Open does.
        holdAfterTakeOver_ = false;
        if (state_ == State::Stopped) setFlag("pause", true);
    }
    drainEvents();
    return true;
}

void MpvMediaPlayer::drainEvents() {
    if (!mpv_) return;
    for (;;) {
        const mpv_event* event = mpv_wait_event(mpv_.get(), 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        track(*event);
    }
}

void MpvMediaPlayer::track(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_START_FILE:
            startedEntryId_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            entryLoaded_ = false;
            endReported_ = false;
            rewinding_ = false;
            restartedEntryId_ = 0;
            break;
        case MPV_EVENT_FILE_LOADED: entryLoaded_ = true; break;
        case MPV_EVENT_LOG_MESSAGE: logMessage(*static_cast<const mpv_event_log_message*>(event.data)); break;
        case MPV_EVENT_PLAYBACK_RESTART:
            rewinding_ = false;
            if (entryLoaded_) restartedEntryId_ = startedEntryId_;
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* change = static_cast<const mpv_event_property*>(event.data);
            if (event.reply_userdata != kEofReached) break;
            endReported_ = change->format == MPV_FORMAT_FLAG && *static_cast<const int*>(change->data) != 0;
            if (endReported_) checkEnd();
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (end->playlist_entry_id == startedEntryId_) entryLoaded_ = false;
            if (end->playlist_entry_id == preparedId_) preparedEnded_ = true;
            // The open clip has played to its end, or failed on the way: either way it stands.
            if (entryId_ != 0 && end->playlist_entry_id == entryId_ &&
                (state_ == State::Playing || state_ == State::Stopped))
                state_ = State::Ended;
            break;
        }
        default: break;
    }
}

bool MpvMediaPlayer::clipLoaded() const { return entryId_ != 0 && startedEntryId_ == entryId_ && entryLoaded_; }

void MpvMediaPlayer::checkEnd() {
    // With keep-open the end of a clip is no event of its own: mpv stands at the last
    // picture and sets "eof-reached". libmpv makes a property's change event only once its
    // event queue is empty, with the value it read last, which can be older than the events
    // already taken (the end of the clip before, just replaced). So the end counts only when
    // mpv confirms it now, for our clip, and not while Play's seek back to the start is on
    // its way (until then mpv still stands at the old end).
    if ((state_ != State::Playing && state_ != State::Stopped) || rewinding_ || !clipLoaded()) return;
    int atEnd = 0;
    if (mpv_get_property(mpv_.get(), "eof-reached", MPV_FORMAT_FLAG, &atEnd) >= 0 && atEnd != 0) state_ = State::Ended;
}

void MpvMediaPlayer::SetDisplay(QWidget* display) {
    if (display == display_) return;
    Close();
    mpv_.reset();  // the core is tied to the old surface's window
    delete surface_.data();
    if (display_) display_->removeEventFilter(this);
    display_ = display;
    if (display == nullptr) return;

    auto* surface = new QWidget(display);
    surface->setObjectName(QStringLiteral("MediaPlayerVideo"));
    // A native window of its own for mpv, without making the Display or its ancestors
    // and siblings native.
    surface->setAttribute(Qt::WA_DontCreateNativeAncestors);
    surface->setAttribute(Qt::WA_NativeWindow);
    surface->setFocusPolicy(Qt::NoFocus);
    surface->setAutoFillBackground(true);
    QPalette palette = surface->palette();
    palette.setColor(QPalette::Window, Qt::black);
    surface->setPalette(palette);
    surface->setGeometry(display->rect());
    surface->hide();
    surface_ = surface;
    display->installEventFilter(this);
}

bool MpvMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
    // A surface without a rectangle keeps covering the whole Display when it changes size.
    if (watched == display_ && event->type() == QEvent::Resize && surface_ && !displayRect_)
        surface_->setGeometry(display_->rect());
    return TMediaPlayer::eventFilter(watched, event);
}

void MpvMediaPlayer::setFlag(const char* name, bool on) { setText(name, on ? "yes" : "no"); }

void MpvMediaPlayer::setText(const char* name, const char* value) {
    check(mpv_set_property_string(mpv_.get(), name, value), name, value);
}

bool MpvMediaPlayer::check(int result, const char* what, const char* detail) {
    // A refused option or command is the maintainer's business: standard error says so.
    // The user sees only what Open reports.
    if (result >= 0) return true;
    std::fprintf(stderr, "zukineo: mpv: %s %s: %s\n", what, detail, mpv_error_string(result));
    return false;
}

void MpvMediaPlayer::logMessage(const mpv_event_log_message& message) {
    // The silent output, run without mpv's audio buffer, runs dry now and then: there is no
    // device to hear it, and the pictures keep their time, so that warning says nothing.
    if (nullAudioTuned_ && std::strncmp(message.text, "Audio device underrun", 21) == 0) return;
    if (std::strncmp(message.prefix, "vo/gpu", 6) == 0 && std::strncmp(message.text, "Suspected software renderer", 27) == 0)
        softwareRendererSeen_ = true;
    // mpv's text ends with its own line break.
    std::fprintf(stderr, "zukineo: mpv: %s: [%s] %s", message.level, message.prefix, message.text);
    if (logObserver_)
        logObserver_({message.log_level <= MPV_LOG_LEVEL_ERROR, message.prefix, message.text});
}

void MpvMediaPlayer::ensureCore() {
    WId window = 0;
    if (surface_) {
        surface_->window()->winId();  // the top-level first: the surface's window is its child
        window = surface_->winId();
    }
    if (mpv_ && coreWindow_ == window) return;
    mpv_.reset();

    // mpv refuses to start unless numbers are formatted the C way. The application object
    // sets this at start-up; a library may have changed it since.
    std::setlocale(LC_NUMERIC, "C");
    std::unique_ptr<mpv_handle, MpvDeleter> core(mpv_create());
    if (!core) throw EMCIDeviceError(OpenFailureMessage(MpvLibraryLoaded() ? OpenFailure::NoPlayer : OpenFailure::NoLibrary));
    mpv_handle* h = core.get();
    // mpv's own messages, warnings and errors at least, come as events to the GUI thread.
    check(mpv_request_log_messages(h, MpvLogLevel()), "mpv_request_log_messages", MpvLogLevel());
    using Use = MpvOption::Use;
    const Use videoUse = window == 0                ? Use::WithoutWindow
                         : gpuOnSoftwareRenderer_  ? Use::SoftwareGpu
                         : softwareRendererFound ? Use::OnSoftwareRenderer
                                                   : Use::WithWindow;
    for (const MpvOption& option : MpvOptions()) {
        if (option.use != Use::Always && option.use != videoUse) continue;
        check(mpv_set_option_string(h, option.name, option.value), option.name, option.value);
    }
    if (window != 0) {
        auto wid = static_cast<std::int64_t>(window);
        check(mpv_set_option(h, "wid", MPV_FORMAT_INT64, &wid), "wid", "the video surface");
    }
    mpv_set_wakeup_callback(h, &MpvMediaPlayer::onWakeup, this);
    if (!check(mpv_initialize(h), "mpv_initialize", "")) throw EMCIDeviceError(OpenFailureMessage(OpenFailure::NoPlayer));
    check(mpv_observe_property(h, kEofReached, "eof-reached", MPV_FORMAT_FLAG), "observe", "eof-reached");
    mpv_ = std::move(core);
    coreWindow_ = window;
    startedEntryId_ = 0;
    entryLoaded_ = false;
    endReported_ = false;
    rewinding_ = false;
    nullAudioTuned_ = false;
    gpuTuned_ = false;
    softwareRendererSeen_ = false;
}

bool MpvMediaPlayer::leaveSoftwareRenderer() {
    // mpv's GPU output on a software renderer (no GPU, or none that EGL can use) draws on
    // the processor, slower than the X11 outputs: this machine uses those from now on. The
    // core is made again for them (once a run): mpv changing its output at run time while
    // it also made its audio output again lost the clip.
    if (!softwareRendererSeen_ || gpuOnSoftwareRenderer_) return false;
    softwareRendererSeen_ = false;
    softwareRendererFound = true;
    mpv_.reset();
    coreWindow_ = 0;
    return true;
}

void MpvMediaPlayer::tuneForGpuOutput() {
    if (gpuTuned_) return;
    char* output = mpv_get_property_string(mpv_.get(), "current-vo");
    if (output == nullptr) return;  // no picture in this clip: ask again at the next
    gpuTuned_ = true;
    if (qstrcmp(output, "gpu") == 0) {
        for (const MpvOption& option : MpvOptions())
            if (option.use == MpvOption::Use::OnGpuOutput) setText(option.name, option.value);
    }
    mpv_free(output);
}

bool MpvMediaPlayer::tuneSilentAudio() {
    // Without a sound device mpv plays into its silent output, whose clock runs ahead of
    // the pictures by part of mpv's own audio buffer (0.2 s): a 1 s clip with sound ended
    // after 0.92 s, and when mpv went straight on to the next clip the last picture of
    // the one before was not shown at all. Nobody hears the silent output, so it goes
    // without that buffer. It is made again at once, from a clip that stands still or
    // plays: a reload while mpv still loads a paused clip holds that clip back for good.
    if (nullAudioTuned_) return false;
    char* output = mpv_get_property_string(mpv_.get(), "current-ao");
    const bool silent = output != nullptr && qstrcmp(output, "null") == 0;
    mpv_free(output);
    if (!silent) return false;
    nullAudioTuned_ = true;
    setText("audio-buffer", "0");
    command({"ao-reload"});
    return true;
}

std::int64_t MpvMediaPlayer::loadFile(const QByteArray& path, const char* mode) {
    const char* command[] = {"loadfile", path.constData(), mode, nullptr};
    mpv_node result{};
    if (!check(mpv_command_ret(mpv_.get(), command, &result), "loadfile", mode)) return 0;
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

void MpvMediaPlayer::applyGeometry() {
    if (surface_ && display_) surface_->setGeometry(displayRect_ ? *displayRect_ : display_->rect());
    if (!mpv_) return;
    if (displayRect_) {
        // Stretched: the picture fills the surface exactly, whatever its aspect.
        setFlag("keepaspect", false);
        setText("video-unscaled", "no");
    } else {
        // Own size, centred; scaled down keeping its aspect when larger than the Display.
        setFlag("keepaspect", true);
        setText("video-unscaled", "downscale-big");
    }
}

void MpvMediaPlayer::resetClip() {
    state_ = State::Closed;
    entryId_ = 0;
    openPath_.clear();
    displayRect_.reset();
    holdAfterTakeOver_ = false;
    geometryPending_ = false;
}

void MpvMediaPlayer::forgetClip() {
    resetClip();
    preparedId_ = 0;
    preparedPath_.clear();
    preparedEnded_ = false;
    if (surface_) surface_->hide();
}

void MpvMediaPlayer::command(std::initializer_list<const char*> args) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    check(mpv_command(mpv_.get(), argv.data()), "command", argv[0]);
}

void MpvMediaPlayer::Open() {
    // The clip before is closed for us, but mpv keeps it loaded (silent, at its picture)
    // until the next one replaces it: a switch from file to file keeps mpv's video window.
    // When this one fails, failOpen takes the old one down with it.
    if (state_ == State::Playing) setFlag("pause", true);
    resetClip();
    const Clock::time_point deadline = Clock::now() + openTimeout_;
    const QByteArray path = absolutePath(fileName_);
    const MediaFileCheck check = CheckMediaFileWithin(path, deadline);
    if (check.failure) failOpen(*check.failure);
    if (takeOverPrepared(path, deadline, check.header)) return;
    ensureCore();
    drainEvents();  // what is left of earlier clips is settled before this one starts

    applyGeometry();
    setFlag("pause", true);
    if (surface_) surface_->show();
    // Replacing mpv's playlist also drops a prepared entry, and what mpv has read of it.
    const std::int64_t id = loadFile(path, "replace");
    preparedId_ = 0;
    preparedPath_.clear();
    preparedEnded_ = false;
    if (id <= 0) failOpen(OpenFailure::Unknown);

    // Wait until the first picture is up (mpv reports the restart of playback, paused at
    // the start), the clip has failed, or the time is up.
    Wait wait = waitForFirstPicture(id, deadline, check.header);
    if (!wait.failure && leaveSoftwareRenderer()) {
        Open();  // again, on a new core with the X11 outputs
        return;
    }
    if (!wait.failure && !wait.atEnd && tuneSilentAudio()) {
        // The audio output was made again while the clip stands at its start: back to the
        // start on the new one, for the pictures to keep time from it.
        restartedEntryId_ = 0;
        command({"seek", "0", "absolute"});
        wait = waitForFirstPicture(id, deadline, check.header);
    }
    if (wait.failure) failOpen(*wait.failure);
    tuneForGpuOutput();
    entryId_ = id;
    openPath_ = path;
    state_ = wait.atEnd ? State::Ended : State::Stopped;
    if (endReported_) checkEnd();  // at its end before it was ever played
    QCoreApplication::postEvent(this, new QEvent(kMpvEvents));  // the clip is loaded
}

MpvMediaPlayer::Wait MpvMediaPlayer::waitForFirstPicture(std::int64_t id, Clock::time_point deadline,
                                                         const QByteArray& header) {
    Wait wait;
    while (restartedEntryId_ != id) {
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
            if (end->playlist_entry_id != id) continue;
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                wait.atEnd = true;  // opened, but there was nothing to show before its end
            } else {
                wait.failure = failureOfEnd(*end, header);
            }
            break;
        }
    }
    return wait;
}

bool MpvMediaPlayer::takeOverPrepared(const QByteArray& path, Clock::time_point deadline, const QByteArray& header) {
    if (!mpv_ || preparedId_ == 0 || path != preparedPath_) return false;
    drainEvents();
    if (preparedEnded_) {
        // mpv went on to it and it failed or had nothing in it: open it afresh, so that
        // the failure is found and reported as for any other file.
        return false;
    }
    const std::int64_t id = preparedId_;
    if (startedEntryId_ != id) {
        // Opened before the clip before has ended (mpv goes on by itself only at the end):
        // switch now, standing still at the start, as any Open does.
        setFlag("pause", true);
        command({"playlist-next", "force"});
    }
    // The clip keeps the rectangle of the one before until Play, or until DisplayRect sets
    // one: playback sets the same one for every clip, and the first picture may be up already.
    if (surface_) surface_->show();
    const Wait wait = waitForFirstPicture(id, deadline, header);
    preparedId_ = 0;
    preparedPath_.clear();
    if (wait.failure) failOpen(*wait.failure);
    command({"playlist-clear"});  // the clips before; the playlist holds the open clip alone again
    tuneSilentAudio();  // the first clip with sound may come only now
    entryId_ = id;
    openPath_ = path;
    geometryPending_ = true;
    state_ = wait.atEnd ? State::Ended : State::Stopped;
    if (state_ == State::Stopped) {
        // mpv plays it already; a Play in this same pass lets it go on without a break,
        // otherwise it stands still when this pass is over.
        holdAfterTakeOver_ = true;
        QCoreApplication::postEvent(this, new QEvent(kMpvEvents));
    }
    if (endReported_) checkEnd();
    return true;
}

void MpvMediaPlayer::PrepareNext(const QByteArray& fileName) {
    if (state_ == State::Closed || !mpv_) return;
    const QByteArray path = fileName.isEmpty() ? QByteArray() : absolutePath(fileName);
    if (path == preparedPath_ && (preparedId_ != 0 || path.isEmpty())) return;
    dropPrepared();
    if (path.isEmpty()) return;
    // A clip that mpv has already gone past (it ended while a prepared entry waited) keeps
    // its place; the entry goes after the one that mpv plays now.
    const std::int64_t id = loadFile(path, "append");
    if (id <= 0) return;  // not prepared: its Open loads it as usual
    preparedId_ = id;
    preparedPath_ = path;
    preparedEnded_ = false;
}

void MpvMediaPlayer::dropPrepared() {
    if (preparedId_ == 0) return;
    // Every entry but the one mpv plays goes; so does what mpv has read ahead of them once
    // it opens the next file.
    command({"playlist-clear"});
    preparedId_ = 0;
    preparedPath_.clear();
    preparedEnded_ = false;
}

void MpvMediaPlayer::failOpen(OpenFailure failure) {
    // No clip stays open, and no video window: the one of the clip before, or a load that
    // is still going (a time-out), is taken down; mpv cancels its reads.
    if (mpv_) {
        command({"stop"});
        waitForVideoOutputGone();
    }
    forgetClip();
    throw EMCIDeviceError(OpenFailureMessage(failure));
}

void MpvMediaPlayer::SetDisplayRect(const QRect& rect) {
    if (state_ == State::Closed) return;
    displayRect_ = rect;
    geometryPending_ = false;
    applyGeometry();
}

void MpvMediaPlayer::Play() {
    if (state_ == State::Closed) throw EMCIDeviceError(kNoDeviceMessage);
    drainEvents();
    if (state_ == State::Playing) return;
    holdAfterTakeOver_ = false;
    if (geometryPending_) {
        // A taken-over clip without a rectangle of its own: its own size, centred.
        geometryPending_ = false;
        applyGeometry();
    }
    // Playing, or at once at its end when the reload could not even start; either way the
    // idle handler gets an event to look at the clip again.
    QCoreApplication::postEvent(this, new QEvent(kMpvEvents));
    setFlag("pause", false);
    if (state_ == State::Ended) {
        const char* seek[] = {"seek", "0", "absolute", nullptr};
        if (clipLoaded() && mpv_command(mpv_.get(), seek) >= 0) {
            // Still loaded at its last picture: back to the start.
            rewinding_ = true;
        } else {
            // Unloaded, after a read error on the way: load it again, from its start.
            const std::int64_t id = loadFile(openPath_, "replace");
            if (id <= 0) return;
            entryId_ = id;
        }
    }
    state_ = State::Playing;
}

void MpvMediaPlayer::Stop() {
    if (state_ == State::Closed) throw EMCIDeviceError(kNoDeviceMessage);
    drainEvents();
    if (holdAfterTakeOver_) {
        holdAfterTakeOver_ = false;
        setFlag("pause", true);
    }
    if (state_ != State::Playing) return;
    setFlag("pause", true);
    state_ = State::Stopped;
}

void MpvMediaPlayer::Close() {
    if (state_ == State::Closed) return;
    if (mpv_) {
        command({"stop"});
        waitForVideoOutputGone();
    }
    forgetClip();
}

void MpvMediaPlayer::waitForVideoOutputGone() {
    // Close waits, as MCI_CLOSE does, until mpv has taken its video window down. Its X11
    // output also resets the process-wide Xlib error handler when it goes; after Close
    // returns, nothing of ours runs on mpv's threads while the display layer switches modes.
    const Clock::time_point deadline = Clock::now() + kCloseTimeout;
    auto hasVideoOutput = [this] {
        char* name = mpv_get_property_string(mpv_.get(), "current-vo");
        mpv_free(name);
        return name != nullptr;
    };
    while (hasVideoOutput()) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return;
        track(*mpv_wait_event(mpv_.get(), left));
    }
}

QByteArray MpvMediaPlayer::videoOutput() const {
    if (!mpv_) return {};
    char* name = mpv_get_property_string(mpv_.get(), "current-vo");
    const QByteArray out(name);
    mpv_free(name);
    return out;
}

TMPModes MpvMediaPlayer::Mode() const { return state_ == State::Playing ? mpPlaying : mpStopped; }
