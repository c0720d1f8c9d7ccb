#include "MpvMediaPlayer.h"

#include "MediaFileCheck.h"
#include "MpvLibrary.h"
#include "MpvOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPalette>
#include <QTimer>

#include <mpv/client.h>
#include <xcb/xcb.h>
#include <QGuiApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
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
// Set once mpv played into its silent output: the machine has no sound device, and later
// cores start with that output tuned.
std::atomic<bool> silentAudioFound{false};

// Our tags on the change events of the observed properties.
constexpr std::uint64_t kEofReached = 1;
constexpr std::uint64_t kTimePos = 2;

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
    // The cores first: each draws into its surface's window until it is gone.
    open_.mpv.reset();
    next_.mpv.reset();
    delete open_.surface.data();
    delete next_.surface.data();
}

void MpvMediaPlayer::onWakeup(void* self) {
    // Called on one of mpv's threads: post once per batch and return.
    auto* player = static_cast<MpvMediaPlayer*>(self);
    if (!player->wakePosted_.exchange(true)) QCoreApplication::postEvent(player, new QEvent(kMpvEvents));
}

bool MpvMediaPlayer::event(QEvent* event) {
    if (event->type() != kMpvEvents) return TMediaPlayer::event(event);
    wakePosted_ = false;  // before reading, so an event that comes meanwhile posts again
    drainEvents();
    return true;
}

void MpvMediaPlayer::drainEvents() {
    for (Core* core : {&open_, &next_}) {
        while (core->mpv) {
            const mpv_event* event = mpv_wait_event(core->mpv.get(), 0);
            if (event->event_id == MPV_EVENT_NONE) break;
            track(*core, *event);
        }
    }
}

void MpvMediaPlayer::track(Core& core, const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_START_FILE:
            core.startedEntryId = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            core.entryLoaded = false;
            core.endReported = false;
            core.rewinding = false;
            core.restartedEntryId = 0;
            core.picturePos = -1;
            break;
        case MPV_EVENT_FILE_LOADED: core.entryLoaded = true; break;
        case MPV_EVENT_LOG_MESSAGE: logMessage(core, *static_cast<const mpv_event_log_message*>(event.data)); break;
        case MPV_EVENT_PLAYBACK_RESTART:
            core.rewinding = false;
            if (core.entryLoaded) core.restartedEntryId = core.startedEntryId;
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* change = static_cast<const mpv_event_property*>(event.data);
            if (event.reply_userdata == kTimePos && change->format == MPV_FORMAT_DOUBLE) {
                const double position = *static_cast<const double*>(change->data);
                if (position != core.picturePos) {
                    core.picturePos = position;
                    core.pictureAt = Clock::now();
                }
                break;
            }
            if (event.reply_userdata != kEofReached) break;
            core.endReported = change->format == MPV_FORMAT_FLAG && *static_cast<const int*>(change->data) != 0;
            if (core.endReported && &core == &open_) checkEnd();
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (end->playlist_entry_id == core.startedEntryId) core.entryLoaded = false;
            if (&core == &next_) {
                if (end->playlist_entry_id == preparedId_) preparedEnded_ = true;
                break;
            }
            // The open clip has played to its end, or failed on the way: either way it stands.
            if (entryId_ != 0 && end->playlist_entry_id == entryId_ &&
                (state_ == State::Playing || state_ == State::Stopped))
                state_ = State::Ended;
            break;
        }
        default: break;
    }
}

bool MpvMediaPlayer::clipLoaded() const {
    return entryId_ != 0 && open_.startedEntryId == entryId_ && open_.entryLoaded;
}

void MpvMediaPlayer::checkEnd() {
    // With keep-open the end of a clip is no event of its own: mpv stands at the last
    // picture, once it has been shown for its time, and sets "eof-reached". libmpv makes a
    // property's change event only once its event queue is empty, with the value it read
    // last, which can be older than the events already taken (the end of the clip before,
    // just replaced). So the end counts only when mpv confirms it now, for our clip, and not
    // while Play's seek back to the start is on its way (until then mpv still stands at the
    // old end).
    if ((state_ != State::Playing && state_ != State::Stopped) || open_.rewinding || !clipLoaded()) return;
    int atEnd = 0;
    if (mpv_get_property(open_.mpv.get(), "eof-reached", MPV_FORMAT_FLAG, &atEnd) < 0 || atEnd == 0) return;
    const std::chrono::milliseconds due = lastPictureDue();
    if (due.count() <= 0) {
        state_ = State::Ended;
        return;
    }
    if (endHeld_) return;
    endHeld_ = true;
    QTimer::singleShot(due, this, [this, entry = entryId_] {
        endHeld_ = false;
        if (entryId_ != entry) return;
        checkEnd();
        QCoreApplication::postEvent(this, new QEvent(kMpvEvents));  // the idle handler looks again
    });
}

std::chrono::milliseconds MpvMediaPlayer::lastPictureDue() const {
    // mpv's silent output says a clip with sound has ended about 34 ms before its time, a
    // few milliseconds after the last picture went up; with the next clip ready at once, that
    // picture would hardly be seen. On that output the end waits until the last picture has
    // been up for its time: from when mpv moved to it up to the clip's duration. Real audio
    // outputs end with their device's clock and are not held.
    if (!open_.nullAudioTuned || open_.picturePos < 0) return std::chrono::milliseconds(0);
    double duration = 0;
    if (mpv_get_property(open_.mpv.get(), "duration", MPV_FORMAT_DOUBLE, &duration) < 0) return std::chrono::milliseconds(0);
    const double lastPicture = duration - open_.picturePos;
    if (lastPicture <= 0 || lastPicture > 0.25) return std::chrono::milliseconds(0);
    const auto due = open_.pictureAt + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lastPicture));
    return std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
}

QWidget* MpvMediaPlayer::makeSurface() {
    auto* surface = new QWidget(display_);
    // A native window of its own for mpv, without making the Display or its ancestors
    // and siblings native.
    surface->setAttribute(Qt::WA_DontCreateNativeAncestors);
    surface->setAttribute(Qt::WA_NativeWindow);
    surface->setFocusPolicy(Qt::NoFocus);
    surface->setAutoFillBackground(true);
    QPalette palette = surface->palette();
    palette.setColor(QPalette::Window, Qt::black);
    surface->setPalette(palette);
    surface->setGeometry(display_->rect());
    surface->hide();
    return surface;
}

void MpvMediaPlayer::SetDisplay(QWidget* display) {
    if (display == display_) return;
    Close();
    // The cores are tied to the old surfaces' windows.
    for (Core* core : {&open_, &next_}) {
        releaseCore(*core);
        delete core->surface.data();
    }
    if (display_) display_->removeEventFilter(this);
    display_ = display;
    if (display == nullptr) return;
    open_.surface = makeSurface();
    open_.surface->setObjectName(QStringLiteral("MediaPlayerVideo"));
    next_.surface = makeSurface();
    next_.surface->setObjectName(QStringLiteral("MediaPlayerNextVideo"));
    next_.surface->stackUnder(open_.surface);
    display->installEventFilter(this);
}

bool MpvMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
    // Surfaces without a rectangle keep covering the whole Display when it changes size.
    if (watched == display_ && event->type() == QEvent::Resize && !displayRect_ && !geometryPending_) {
        for (Core* core : {&open_, &next_})
            if (core->surface) core->surface->setGeometry(display_->rect());
    }
    return TMediaPlayer::eventFilter(watched, event);
}

void MpvMediaPlayer::setFlag(Core& core, const char* name, bool on) { setText(core, name, on ? "yes" : "no"); }

void MpvMediaPlayer::setText(Core& core, const char* name, const char* value) {
    check(mpv_set_property_string(core.mpv.get(), name, value), name, value);
}

bool MpvMediaPlayer::check(int result, const char* what, const char* detail) {
    // A refused option or command is the maintainer's business: standard error says so.
    // The user sees only what Open reports.
    if (result >= 0) return true;
    std::fprintf(stderr, "zukineo: mpv: %s %s: %s\n", what, detail, mpv_error_string(result));
    return false;
}

void MpvMediaPlayer::logMessage(Core& core, const mpv_event_log_message& message) {
    // The silent output, run without mpv's audio buffer, runs dry now and then: there is no
    // device to hear it, and the pictures keep their time, so that warning says nothing.
    if (core.nullAudioTuned && std::strncmp(message.text, "Audio device underrun", 21) == 0) return;
    // A clip made ready while its core stands paused starts its sound at Play; the silent
    // output's own check of mpv's pause bookkeeping then complains, and starts as asked.
    // Only the silent output checks this, and nobody hears it.
    if (std::strcmp(message.prefix, "ao/null") == 0 &&
        std::strncmp(message.text, "illegal state: start() while paused", 35) == 0)
        return;
    if (std::strncmp(message.prefix, "vo/gpu", 6) == 0 && std::strncmp(message.text, "Suspected software renderer", 27) == 0)
        core.softwareRendererSeen = true;
    // mpv's text ends with its own line break.
    std::fprintf(stderr, "zukineo: mpv: %s: [%s] %s", message.level, message.prefix, message.text);
    if (logObserver_)
        logObserver_({message.log_level <= MPV_LOG_LEVEL_ERROR, message.prefix, message.text});
}

void MpvMediaPlayer::ensureCore(Core& core) {
    WId window = 0;
    if (core.surface) {
        core.surface->window()->winId();  // the top-level first: the surface's window is its child
        window = core.surface->winId();
    }
    if (core.mpv && core.window == window) return;
    releaseCore(core);

    // mpv refuses to start unless numbers are formatted the C way. The application object
    // sets this at start-up; a library may have changed it since.
    std::setlocale(LC_NUMERIC, "C");
    std::unique_ptr<mpv_handle, MpvDeleter> made(mpv_create());
    if (!made) throw EMCIDeviceError(OpenFailureMessage(MpvLibraryLoaded() ? OpenFailure::NoPlayer : OpenFailure::NoLibrary));
    mpv_handle* h = made.get();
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
    // On a machine already found without a sound device, the silent output starts tuned.
    const bool silent = silentAudioFound;
    if (silent) check(mpv_set_option_string(h, "audio-buffer", "0"), "audio-buffer", "0");
    if (window != 0) {
        auto wid = static_cast<std::int64_t>(window);
        check(mpv_set_option(h, "wid", MPV_FORMAT_INT64, &wid), "wid", "the video surface");
    }
    mpv_set_wakeup_callback(h, &MpvMediaPlayer::onWakeup, this);
    if (!check(mpv_initialize(h), "mpv_initialize", "")) throw EMCIDeviceError(OpenFailureMessage(OpenFailure::NoPlayer));
    check(mpv_observe_property(h, kEofReached, "eof-reached", MPV_FORMAT_FLAG), "observe", "eof-reached");
    check(mpv_observe_property(h, kTimePos, "time-pos", MPV_FORMAT_DOUBLE), "observe", "time-pos");
    core.mpv = std::move(made);
    core.window = window;
    core.nullAudioTuned = silent;
}

void MpvMediaPlayer::releaseCore(Core& core) {
    core.mpv.reset();
    core.window = 0;
    core.startedEntryId = 0;
    core.entryLoaded = false;
    core.endReported = false;
    core.rewinding = false;
    core.restartedEntryId = 0;
    core.nullAudioTuned = false;
    core.gpuTuned = false;
    core.softwareRendererSeen = false;
    core.drawingsKept = false;
    core.picturePos = -1;
}

bool MpvMediaPlayer::leaveSoftwareRenderer() {
    // mpv's GPU output on a software renderer (no GPU, or none that EGL can use) draws on
    // the processor, slower than the X11 outputs: this machine uses those from now on. The
    // cores are made again for them (once a run): mpv changing its output at run time while
    // it also made its audio output again lost the clip.
    if (!open_.softwareRendererSeen || gpuOnSoftwareRenderer_) return false;
    softwareRendererFound = true;
    dropPrepared();
    releaseCore(open_);
    releaseCore(next_);
    return true;
}

void MpvMediaPlayer::tuneForGpuOutput(Core& core) {
    if (core.gpuTuned) return;
    char* output = mpv_get_property_string(core.mpv.get(), "current-vo");
    if (output == nullptr) return;  // no picture in this clip: ask again at the next
    core.gpuTuned = true;
    if (qstrcmp(output, "gpu") == 0) {
        for (const MpvOption& option : MpvOptions())
            if (option.use == MpvOption::Use::OnGpuOutput) setText(core, option.name, option.value);
    }
    mpv_free(output);
}

bool MpvMediaPlayer::tuneSilentAudio(Core& core) {
    // Without a sound device mpv plays into its silent output, whose clock runs ahead of
    // the pictures by part of mpv's own audio buffer (0.2 s): a 1 s clip with sound ended
    // after 0.92 s, and its last picture was not shown for its time. Nobody hears the
    // silent output, so it goes without that buffer. It is made again at once, from a clip
    // that stands still: a reload while mpv still loads a paused clip holds that clip back
    // for good. Cores made later start with it so (ensureCore).
    if (core.nullAudioTuned) return false;
    char* output = mpv_get_property_string(core.mpv.get(), "current-ao");
    const bool silent = output != nullptr && qstrcmp(output, "null") == 0;
    mpv_free(output);
    if (!silent) return false;
    core.nullAudioTuned = true;
    silentAudioFound = true;
    setText(core, "audio-buffer", "0");
    command(core, {"ao-reload"});
    return true;
}

std::int64_t MpvMediaPlayer::loadFile(Core& core, const QByteArray& path) {
    const char* command[] = {"loadfile", path.constData(), "replace", nullptr};
    mpv_node result{};
    if (!check(mpv_command_ret(core.mpv.get(), command, &result), "loadfile", "replace")) return 0;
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
    // The prepared clip stands in the same place as the open one, ready to take its place.
    if (display_) {
        const QRect place = displayRect_ ? *displayRect_ : display_->rect();
        for (Core* core : {&open_, &next_})
            if (core->surface) core->surface->setGeometry(place);
    }
    applyPlacement(open_);
    applyPlacement(next_);
}

void MpvMediaPlayer::applyPlacement(Core& core) {
    if (!core.mpv) return;
    if (displayRect_) {
        // Stretched: the picture fills the surface exactly, whatever its aspect.
        setFlag(core, "keepaspect", false);
        setText(core, "video-unscaled", "no");
    } else {
        // Own size, centred; scaled down keeping its aspect when larger than the Display.
        setFlag(core, "keepaspect", true);
        setText(core, "video-unscaled", "downscale-big");
    }
}

void MpvMediaPlayer::resetClip() {
    state_ = State::Closed;
    entryId_ = 0;
    openPath_.clear();
    displayRect_.reset();
    geometryPending_ = false;
}

void MpvMediaPlayer::forgetClip() {
    resetClip();
    preparedId_ = 0;
    preparedPath_.clear();
    preparedEnded_ = false;
    if (open_.surface) open_.surface->hide();
}

void MpvMediaPlayer::command(Core& core, std::initializer_list<const char*> args) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    check(mpv_command(core.mpv.get(), argv.data()), "command", argv[0]);
}

void MpvMediaPlayer::Open() {
    // The clip before is closed for us, but mpv keeps it loaded (silent, at its picture)
    // until the next one replaces it: a switch from file to file keeps mpv's video window.
    // When this one fails, failOpen takes the old one down with it.
    if (state_ == State::Playing) setFlag(open_, "pause", true);
    resetClip();
    const Clock::time_point deadline = Clock::now() + openTimeout_;
    const QByteArray path = absolutePath(fileName_);
    const MediaFileCheck check = CheckMediaFileWithin(path, deadline);
    if (check.failure) failOpen(*check.failure);
    if (takeOverPrepared(path, deadline, check.header)) return;
    dropPrepared();
    ensureCore(open_);
    drainEvents();  // what is left of earlier clips is settled before this one starts

    applyGeometry();
    setFlag(open_, "pause", true);
    if (open_.surface) open_.surface->raise();
    const std::int64_t id = loadFile(open_, path);
    if (id <= 0) failOpen(OpenFailure::Unknown);

    // Wait until the first picture is up (mpv reports the restart of playback, paused at
    // the start), the clip has failed, or the time is up.
    Wait wait = waitForFirstPicture(open_, id, deadline, check.header);
    if (!wait.failure && leaveSoftwareRenderer()) {
        Open();  // again, on a new core with the X11 outputs
        return;
    }
    if (!wait.failure && !wait.atEnd && tuneSilentAudio(open_)) {
        // The audio output was made again while the clip stands at its start: back to the
        // start on the new one, for the pictures to keep time from it.
        open_.restartedEntryId = 0;
        command(open_, {"seek", "0", "absolute"});
        wait = waitForFirstPicture(open_, id, deadline, check.header);
    }
    if (wait.failure) failOpen(*wait.failure);
    // A surface that was hidden (the first clip of a show) is shown only now, with the
    // picture that stays: the first one mpv drew may have come from a core that was then
    // made again for the X11 outputs, or before the silent output was made again and the
    // clip started over, and either showed as picture, black, picture. mpv draws it again
    // as soon as its window can be seen. A surface already showing the clip before keeps
    // its last picture until this one replaces it.
    if (open_.surface && !open_.surface->isVisible()) {
        open_.surface->show();
        drawFirstPictureAgain(open_);
    }
    tuneForGpuOutput(open_);
    entryId_ = id;
    openPath_ = path;
    state_ = wait.atEnd ? State::Ended : State::Stopped;
    if (open_.endReported) checkEnd();  // at its end before it was ever played
    QCoreApplication::postEvent(this, new QEvent(kMpvEvents));  // the clip is loaded
}

MpvMediaPlayer::Wait MpvMediaPlayer::waitForFirstPicture(Core& core, std::int64_t id, Clock::time_point deadline,
                                                         const QByteArray& header) {
    Wait wait;
    while (core.restartedEntryId != id) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) {
            wait.failure = OpenFailure::TimedOut;
            break;
        }
        const mpv_event* event = mpv_wait_event(core.mpv.get(), left);
        track(core, *event);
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

bool MpvMediaPlayer::keepDrawings(Core& core) {
    // What mpv draws into its window while another surface covers it is lost without a
    // backing store, and mpv draws it again only when it gets to it (see below). With one the
    // X server keeps it and shows it at the raise by itself. mpv's window lives inside the
    // surface's and stays from clip to clip while its core keeps its video output.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || !core.surface || !core.mpv) return false;
    xcb_connection_t* connection = x11->connection();
    // A server without backing store: mpv draws the first picture again at the swap instead.
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screen.rem == 0 || screen.data->backing_stores == XCB_BACKING_STORE_NOT_USEFUL) return false;
    const auto window = static_cast<xcb_window_t>(core.surface->winId());
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (!tree) return false;
    const std::uint32_t whenMapped = XCB_BACKING_STORE_WHEN_MAPPED;
    const int count = xcb_query_tree_children_length(tree.get());
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < count; ++i)
        xcb_change_window_attributes(connection, children[i], XCB_CW_BACKING_STORE, &whenMapped);
    return count > 0;
}

void MpvMediaPlayer::drawFirstPictureAgain(Core& core) {
    // The surface has just been raised or shown: that goes to the X server now, not when the
    // event loop next flushes, so that mpv draws into a window that can be seen. mpv draws a
    // paused picture again when its window is exposed only if no other picture comes first:
    // with Play right after, the first picture was often skipped (the picture before stayed
    // 40 ms longer). Going back to the start draws it for certain; the decoder is open and
    // the file read, so that costs a few milliseconds.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) xcb_flush(x11->connection());
    command(core, {"seek", "0", "absolute", "exact"});
}

bool MpvMediaPlayer::takeOverPrepared(const QByteArray& path, Clock::time_point deadline, const QByteArray& header) {
    if (!next_.mpv || preparedId_ == 0 || path != preparedPath_) return false;
    drainEvents();
    if (preparedEnded_) {
        // It failed or had nothing in it: open it afresh, so that the failure is found and
        // reported as for any other file.
        return false;
    }
    // Most often the first picture has been up for long; if not, it is waited for here,
    // as any Open waits.
    const std::int64_t id = preparedId_;
    const Wait wait = waitForFirstPicture(next_, id, deadline, header);
    if (wait.failure) failOpen(*wait.failure);
    // The two change places: the prepared surface comes over the one that still shows the
    // last picture of the clip before, whose core pauses there, under it, until it is given
    // the clip after this one.
    std::swap(open_, next_);
    open_.surface->setObjectName(QStringLiteral("MediaPlayerVideo"));
    next_.surface->setObjectName(QStringLiteral("MediaPlayerNextVideo"));
    open_.surface->raise();
    if (open_.drawingsKept) {
        // The server shows what mpv drew of the first picture as soon as it gets the raise.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) xcb_flush(x11->connection());
    } else {
        drawFirstPictureAgain(open_);
    }
    setFlag(next_, "pause", true);
    preparedId_ = 0;
    preparedPath_.clear();
    tuneSilentAudio(open_);  // the first clip with sound may come only now
    tuneForGpuOutput(open_);
    entryId_ = id;
    openPath_ = path;
    // The clip keeps the place it was prepared in until Play, or until DisplayRect sets one:
    // playback sets the same one for every clip.
    geometryPending_ = true;
    state_ = wait.atEnd ? State::Ended : State::Stopped;
    if (open_.endReported) checkEnd();
    QCoreApplication::postEvent(this, new QEvent(kMpvEvents));
    return true;
}

void MpvMediaPlayer::PrepareNext(const QByteArray& fileName) {
    if (state_ == State::Closed || !open_.mpv || !next_.surface) return;
    const QByteArray path = fileName.isEmpty() ? QByteArray() : absolutePath(fileName);
    if (path == preparedPath_ && (preparedId_ != 0 || path.isEmpty())) return;
    dropPrepared();
    if (path.isEmpty()) return;
    try {
        ensureCore(next_);
    } catch (const EMCIDeviceError&) {
        return;  // not prepared: its Open loads it as usual
    }
    // Under the open clip's surface, in its place, standing still at the first picture.
    next_.surface->setGeometry(open_.surface->geometry());
    next_.surface->stackUnder(open_.surface);
    next_.surface->show();
    applyPlacement(next_);
    setFlag(next_, "pause", true);
    // mpv keeps its video window from the clip before, if it had one: what it draws there
    // now is kept while it is covered.
    next_.drawingsKept = keepDrawings(next_);
    const std::int64_t id = loadFile(next_, path);
    if (id <= 0) return;
    preparedId_ = id;
    preparedPath_ = path;
    preparedEnded_ = false;
}

void MpvMediaPlayer::dropPrepared() {
    // The second core stops reading and lets go of the clip; it stays for the next one.
    if (preparedId_ == 0) return;
    if (next_.mpv) command(next_, {"stop"});
    next_.drawingsKept = false;  // mpv takes its video window down
    preparedId_ = 0;
    preparedPath_.clear();
    preparedEnded_ = false;
}

void MpvMediaPlayer::failOpen(OpenFailure failure) {
    // No clip stays open, and no video window: the one of the clip before, or a load that
    // is still going (a time-out), is taken down; mpv cancels its reads.
    dropPrepared();
    if (open_.mpv) {
        command(open_, {"stop"});
        waitForVideoOutputGone(open_);
    }
    open_.drawingsKept = false;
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
    if (geometryPending_) {
        // A taken-over clip without a rectangle of its own: its own size, centred.
        geometryPending_ = false;
        applyGeometry();
    }
    // Playing, or at once at its end when the reload could not even start; either way the
    // idle handler gets an event to look at the clip again.
    QCoreApplication::postEvent(this, new QEvent(kMpvEvents));
    setFlag(open_, "pause", false);
    if (state_ == State::Ended) {
        const char* seek[] = {"seek", "0", "absolute", nullptr};
        if (clipLoaded() && mpv_command(open_.mpv.get(), seek) >= 0) {
            // Still loaded at its last picture: back to the start.
            open_.rewinding = true;
        } else {
            // Unloaded, after a read error on the way: load it again, from its start.
            const std::int64_t id = loadFile(open_, openPath_);
            if (id <= 0) return;
            entryId_ = id;
        }
    }
    state_ = State::Playing;
}

void MpvMediaPlayer::Stop() {
    if (state_ == State::Closed) throw EMCIDeviceError(kNoDeviceMessage);
    drainEvents();
    if (state_ != State::Playing) return;
    setFlag(open_, "pause", true);
    state_ = State::Stopped;
}

void MpvMediaPlayer::Close() {
    // Playback is over: the second core goes with its clip, whatever state the first is in.
    dropPrepared();
    releaseCore(next_);
    if (next_.surface) next_.surface->hide();
    if (state_ == State::Closed) return;
    if (open_.mpv) {
        command(open_, {"stop"});
        waitForVideoOutputGone(open_);
    }
    open_.drawingsKept = false;
    forgetClip();
}

void MpvMediaPlayer::waitForVideoOutputGone(Core& core) {
    // Close waits, as MCI_CLOSE does, until mpv has taken its video window down. Its X11
    // output also resets the process-wide Xlib error handler when it goes; after Close
    // returns, nothing of ours runs on mpv's threads while the display layer switches modes.
    const Clock::time_point deadline = Clock::now() + kCloseTimeout;
    auto hasVideoOutput = [&core] {
        char* name = mpv_get_property_string(core.mpv.get(), "current-vo");
        mpv_free(name);
        return name != nullptr;
    };
    while (hasVideoOutput()) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return;
        track(core, *mpv_wait_event(core.mpv.get(), left));
    }
}

QByteArray MpvMediaPlayer::videoOutput() const {
    if (!open_.mpv) return {};
    char* name = mpv_get_property_string(open_.mpv.get(), "current-vo");
    const QByteArray out(name);
    mpv_free(name);
    return out;
}

TMPModes MpvMediaPlayer::Mode() const { return state_ == State::Playing ? mpPlaying : mpStopped; }
