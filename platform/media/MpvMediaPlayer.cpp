#include "MpvMediaPlayer.h"

#include "AudioDevices.h"
#include "ClipEnd.h"
#include "MediaFileCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>

#include <malloc.h>
#include <cstdio>

namespace {
using Clock = std::chrono::steady_clock;

// mpv takes its video window down in a few milliseconds; a hung output does not hang us.
constexpr std::chrono::seconds kCloseTimeout{2};
// The look at the file to be prepared, while the open clip plays: one that takes longer (a slow
// network mount) leaves it to its Open.
constexpr std::chrono::milliseconds kPrepareCheckTimeout{500};

// Posted by the wake-up callback: "mpv has events for you".
const QEvent::Type kMpvEvents = static_cast<QEvent::Type>(QEvent::registerEventType());

// mpv takes anything with "proto://" at its start, or "-", as something other than a file
// name; an absolute path is always a file.
QByteArray absolutePath(const QByteArray& path) {
    if (path.startsWith('/')) return path;
    return QDir::currentPath().toLocal8Bit() + '/' + path;
}
}  // namespace

MpvMediaPlayer::MpvMediaPlayer(QObject* parent) : TMediaPlayer(parent) {}

MpvMediaPlayer::~MpvMediaPlayer() {
    // Both cores go before their surfaces: each draws into its surface's window until it is gone.
    open_.release();
    next_.release();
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

void MpvMediaPlayer::makeCore(MpvCore& core) {
    // Whether the GPU output can draw on a GPU is found out once, before any core draws.
    if (!videoPath_ && core.surface()) videoPath_ = ChooseVideoPath(ProbeGpu());
    core.make(
        {&MpvMediaPlayer::onWakeup, this, &logObserver_, videoPath_.value_or(VideoPath::Gpu), gpuOnSoftwareRenderer_});
}

void MpvMediaPlayer::applySound(MpvCore& core) {
    // The chosen device where it is there as the clip starts; else the system's default, which
    // standard error names once (again only after the device has been back meanwhile). Each clip
    // asks again, so the show finds a projector that was switched on again.
    const ShowSettings& settings = Settings();
    AudioDeviceChoice choice{kDefaultAudioDevice, false};
    if (!settings.audioDevice.empty()) choice = ChooseAudioDevice(settings.audioDevice, core.audioDevices());
    if (choice.chosenMissing && !missingDeviceSaid_)
        std::fputs(MissingAudioDeviceText(settings.audioDevice).c_str(), stderr);
    missingDeviceSaid_ = choice.chosenMissing;
    core.setSound(choice.device, settings.volume);
}

void MpvMediaPlayer::drainEvents() {
    // The open clip's core: its end, or its failure on the way, leaves the clip standing.
    for (MpvCore::Event event = open_.next(); event.kind != MpvCore::Event::Kind::None; event = open_.next()) {
        if (event.kind == MpvCore::Event::Kind::AtEnd) checkEnd();
        if (event.kind == MpvCore::Event::Kind::EntryEnded && entryId_ != 0 && event.entry == entryId_ &&
            (state_ == State::Playing || state_ == State::Stopped))
            state_ = State::Ended;
    }
    // The prepared clip's core: only whether mpv is done with the prepared clip matters.
    for (MpvCore::Event event = next_.next(); event.kind != MpvCore::Event::Kind::None; event = next_.next()) {
        if (event.kind == MpvCore::Event::Kind::EntryEnded && event.entry == preparedId_) preparedEnded_ = true;
    }
}

bool MpvMediaPlayer::clipLoaded() const {
    return entryId_ != 0 && open_.startedEntry() == entryId_ && open_.entryLoaded();
}

void MpvMediaPlayer::checkEnd() {
    ClipEndFacts facts;
    facts.running = state_ == State::Playing || state_ == State::Stopped;
    facts.loaded = clipLoaded();
    facts.rewinding = open_.rewinding();
    if (facts.running && facts.loaded && !facts.rewinding) {
        facts.atEnd = open_.atEnd();
        facts.silentOutput = open_.silentOutputTuned();
        facts.picturePos = open_.picturePos();
        facts.sincePicture = Clock::now() - open_.pictureAt();
        if (facts.atEnd && facts.silentOutput && facts.picturePos >= 0) facts.duration = open_.duration();
    }
    if (stillFor_) {
        facts.stillFor = stillFor_;
        facts.stillShown = stillShown();
    }
    const ClipEnd end = DecideClipEnd(facts);
    if (end.verdict == ClipEnd::Verdict::Ended) state_ = State::Ended;
    if (end.verdict != ClipEnd::Verdict::Held || endHeld_) return;
    endHeld_ = true;
    // Precise: a coarse timer may fire up to 5 % late, half a second on a picture of 10 s.
    QTimer::singleShot(end.wait, Qt::PreciseTimer, this, [this, entry = entryId_] {
        endHeld_ = false;
        if (entryId_ != entry) return;
        checkEnd();
        QCoreApplication::postEvent(this, new QEvent(kMpvEvents));  // the idle handler looks again
    });
}

void MpvMediaPlayer::SetDisplay(QWidget* display) {
    if (display == display_) return;
    Close();
    // New surfaces release the cores, which were tied to the old surfaces' windows.
    open_.setSurface({});
    next_.setSurface({});
    if (display_) display_->removeEventFilter(this);
    display_ = display;
    if (display == nullptr) return;
    open_.setSurface(VideoSurface(display, QStringLiteral("MediaPlayerVideo")));
    next_.setSurface(VideoSurface(display, QStringLiteral("MediaPlayerNextVideo")));
    next_.surface()->stackUnder(open_.surface().widget());
    display->installEventFilter(this);
}

bool MpvMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
    // Surfaces without a rectangle keep covering the whole Display when it changes size.
    if (watched == display_ && event->type() == QEvent::Resize && !displayRect_ && !geometryPending_) {
        for (MpvCore* core : {&open_, &next_})
            if (core->surface()) core->surface()->setGeometry(display_->rect());
    }
    return TMediaPlayer::eventFilter(watched, event);
}

bool MpvMediaPlayer::leaveSoftwareRenderer() {
    // The probe saw a device that may draw, but mpv's GPU output came up on a software
    // renderer after all (a virtual GPU without 3D, a driver Mesa does not know): it draws on
    // the processor, slower than the X11 outputs, and this player uses those from now on. The
    // cores are made again for them (once a run): mpv changing its output at run time while
    // it also made its audio output again lost the clip.
    if (!open_.softwareRendererSeen() || gpuOnSoftwareRenderer_) return false;
    videoPath_ = VideoPath::X11;
    dropPrepared();
    open_.release();
    next_.release();
    return true;
}

void MpvMediaPlayer::applyGeometry() {
    // The prepared clip stands in the same place as the open one, ready to take its place.
    if (display_) {
        const QRect place = displayRect_ ? *displayRect_ : display_->rect();
        for (MpvCore* core : {&open_, &next_})
            if (core->surface()) core->surface()->setGeometry(place);
    }
    applyPlacement(open_);
    applyPlacement(next_);
}

void MpvMediaPlayer::resetClip() {
    state_ = State::Closed;
    stillFor_.reset();
    stillShown_ = {};
    stillSince_.reset();
    entryId_ = 0;
    openPath_.clear();
    displayRect_.reset();
    geometryPending_ = false;
}

void MpvMediaPlayer::beginStill() {
    stillFor_.reset();
    stillShown_ = {};
    stillSince_.reset();
    if (openCheck_.picture != PictureKind::None && open_.stillPicture())
        stillFor_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Settings().stillSeconds));
}

MpvMediaPlayer::Clock::duration MpvMediaPlayer::stillShown() const {
    return stillShown_ + (stillSince_ ? Clock::now() - *stillSince_ : Clock::duration{});
}

void MpvMediaPlayer::forgetClip() {
    resetClip();
    preparedId_ = 0;
    preparedPath_.clear();
    preparedEnded_ = false;
    if (open_.surface()) open_.surface()->hide();
}

void MpvMediaPlayer::Open() {
    // The clip before is closed for us, but mpv keeps it loaded (silent, at its picture)
    // until the next one replaces it: a switch from file to file keeps mpv's video window.
    // When this one fails, failOpen takes the old one down with it.
    if (state_ == State::Playing) open_.setPaused(true);
    resetClip();
    const Clock::time_point deadline = Clock::now() + openTimeout_;
    const QByteArray path = absolutePath(fileName_);
    const MediaFileCheck check = CheckMediaFileWithin(path, deadline);
    if (check.failure) failOpen(*check.failure);
    if (takeOverPrepared(path, deadline, check)) return;
    dropPrepared();
    makeCore(open_);
    drainEvents();  // what is left of earlier clips is settled before this one starts

    applyGeometry();
    open_.setPaused(true);
    if (open_.surface()) {
        open_.surface()->raise();
        // Where nothing makes the core's outputs again (the X11 outputs, the silent output tuned
        // from the start), the first picture mpv draws is the one that stays: a hidden surface
        // (the first clip of a show) is shown black before the load, and mpv draws into a
        // window that can be seen, without drawing it a second time.
        if (videoPath_ && OnProcessor(*videoPath_) && open_.silentOutputTuned()) open_.surface()->show();
    }
    applySound(open_);
    const std::int64_t id = open_.loadFile(path, check, screenSize());
    if (id <= 0) failOpen(OpenFailure::Unknown);

    // Wait until the first picture is up (mpv reports the restart of playback, paused at
    // the start), the clip has failed, or the time is up.
    MpvCore::FirstPicture wait = open_.waitForFirstPicture(id, deadline, check);
    if (!wait.failure && leaveSoftwareRenderer()) {
        Open();  // again, on a new core with the X11 outputs
        return;
    }
    if (!wait.failure && !wait.atEnd && open_.tuneSilentAudio()) {
        // The audio output was made again while the clip stands at its start: back to the
        // start on the new one, for the pictures to keep time from it.
        open_.restart();
        wait = open_.waitForFirstPicture(id, deadline, check);
    }
    if (wait.failure) failOpen(*wait.failure);
    // Elsewhere a surface that was hidden is shown only now, with the picture that stays: the first one mpv drew may
    // have come from a core that was then made again for the X11 outputs, or before the silent output was made again
    // and the clip started over, and either showed as picture, black, picture. mpv draws it again as soon as its window
    // can be seen. A surface already showing the clip before keeps its last picture until this one replaces it.
    if (open_.surface() && !open_.surface()->isVisible()) {
        open_.surface()->show();
        open_.drawFirstPictureAgain();
    }
    open_.tuneForGpuOutput();
    entryId_ = id;
    openPath_ = path;
    openCheck_ = check;
    beginStill();
    state_ = wait.atEnd ? State::Ended : State::Stopped;
    if (open_.endReported()) checkEnd();                        // at its end before it was ever played
    QCoreApplication::postEvent(this, new QEvent(kMpvEvents));  // the clip is loaded
}

bool MpvMediaPlayer::takeOverPrepared(const QByteArray& path, Clock::time_point deadline, const MediaFileCheck& check) {
    if (!next_.made() || preparedId_ == 0 || path != preparedPath_) return false;
    drainEvents();
    if (preparedEnded_) {
        // It failed or had nothing in it: open it afresh, so that the failure is found and
        // reported as for any other file.
        return false;
    }
    // Most often the first picture has been up for long; if not, it is waited for here,
    // as any Open waits.
    const std::int64_t id = preparedId_;
    const MpvCore::FirstPicture wait = next_.waitForFirstPicture(id, deadline, check);
    if (wait.failure) failOpen(*wait.failure);
    // The device may have come or gone since the clip was made ready; it stands still at its
    // first picture, where its audio output can be made again.
    applySound(next_);
    // The two change places: the prepared surface is raised over the one that still shows the
    // last picture of the clip before, and the X server shows the first picture that mpv drew
    // while it was covered (where it kept it; otherwise the clip goes back to its start, which
    // draws it again within a few milliseconds). The screen goes from that last picture to the
    // next clip's first without black between; Play unpauses it. The core of the clip before
    // pauses there, under it, until it is given the clip after this one.
    std::swap(open_, next_);
    open_.surface()->setObjectName(QStringLiteral("MediaPlayerVideo"));
    next_.surface()->setObjectName(QStringLiteral("MediaPlayerNextVideo"));
    open_.surface()->raise();
    if (open_.surface().drawingsKept()) {
        VideoSurface::flush();  // the server shows what mpv drew as soon as it gets the raise
    } else {
        open_.drawFirstPictureAgain();
    }
    next_.setPaused(true);
    preparedId_ = 0;
    preparedPath_.clear();
    open_.tuneSilentAudio();  // the first clip with sound may come only now
    open_.tuneForGpuOutput();
    entryId_ = id;
    openPath_ = path;
    openCheck_ = check;
    beginStill();
    // The clip keeps the place it was prepared in until Play, or until DisplayRect sets one:
    // playback sets the same one for every clip.
    geometryPending_ = true;
    state_ = wait.atEnd ? State::Ended : State::Stopped;
    if (open_.endReported()) checkEnd();
    QCoreApplication::postEvent(this, new QEvent(kMpvEvents));
    return true;
}

void MpvMediaPlayer::PrepareNext(const QByteArray& fileName) {
    if (state_ == State::Closed || !open_.made() || !next_.surface()) return;
    const QByteArray path = fileName.isEmpty() ? QByteArray() : absolutePath(fileName);
    if (path == preparedPath_ && (preparedId_ != 0 || path.isEmpty())) return;
    dropPrepared();
    if (path.isEmpty()) return;
    // A file that fails the look before the decoder (a picture too large to decode above all) is
    // not prepared: its Open reports it. A slow look is not waited for here.
    if (path == refusedPath_) return;  // looked at already: the idle handler asks again and again
    const MediaFileCheck check = CheckMediaFileWithin(path, Clock::now() + kPrepareCheckTimeout);
    if (check.failure) {
        refusedPath_ = path;
        return;
    }
    refusedPath_.clear();
    try {
        makeCore(next_);
    } catch (const EMCIDeviceError&) {
        return;  // not prepared: its Open loads it as usual
    }
    // Under the open clip's surface, in its place, standing still at the first picture. Nothing
    // of it is heard or seen before its Open: it is paused and covered.
    next_.surface()->setGeometry(open_.surface()->geometry());
    next_.surface()->stackUnder(open_.surface().widget());
    next_.surface()->show();
    applyPlacement(next_);
    next_.setPaused(true);
    // mpv keeps its video window from the clip before, if it had one: what it draws there
    // now is kept while it is covered.
    next_.surface().keepDrawings();
    applySound(next_);
    // What the clips before left free in the allocator's heaps goes back to the system before
    // mpv opens this one: opening a file takes a 10 MB probe buffer for a moment, and that
    // moment is the show's peak.
    malloc_trim(0);
    const std::int64_t id = next_.loadFile(path, check, screenSize());
    if (id <= 0) return;
    preparedId_ = id;
    preparedPath_ = path;
    preparedEnded_ = false;
}

void MpvMediaPlayer::dropPrepared() {
    // The second core stops reading and lets go of the clip; it stays for the next one.
    if (preparedId_ == 0) return;
    if (next_.made()) next_.stop();
    next_.surface().forgetDrawings();
    preparedId_ = 0;
    preparedPath_.clear();
    preparedEnded_ = false;
}

void MpvMediaPlayer::failOpen(OpenFailure failure) {
    // No clip stays open, and no video window: the one of the clip before, or a load that
    // is still going (a time-out), is taken down; mpv cancels its reads.
    dropPrepared();
    if (open_.made()) {
        open_.stop();
        open_.waitForVideoOutputGone(kCloseTimeout);
    }
    open_.surface().forgetDrawings();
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
    open_.setPaused(false);
    stillSince_ = Clock::now();
    if (state_ == State::Ended && stillFor_) {
        stillShown_ = {};  // a picture stands where it stood: its time starts again
    } else if (state_ == State::Ended) {
        // A clip that played to its end stays loaded, standing at its last picture, until the
        // next Open replaces it or Close unloads it: Play seeks back to its start.
        if (!clipLoaded() || !open_.rewind()) {
            // Unloaded, after a read error on the way: load it again, from its start.
            const std::int64_t id = open_.loadFile(openPath_, openCheck_, screenSize());
            if (id <= 0) return;
            entryId_ = id;
        }
    }
    state_ = State::Playing;
    if (stillFor_) checkEnd();  // its end is due when its time is up
}

void MpvMediaPlayer::Stop() {
    if (state_ == State::Closed) throw EMCIDeviceError(kNoDeviceMessage);
    drainEvents();
    if (state_ != State::Playing) return;
    open_.setPaused(true);
    stillShown_ = stillShown();
    stillSince_.reset();
    state_ = State::Stopped;
}

void MpvMediaPlayer::Close() {
    // Playback is over: the second core goes with its clip, whatever state the first is in.
    dropPrepared();
    next_.release();
    if (next_.surface()) next_.surface()->hide();
    if (state_ == State::Closed) return;
    if (open_.made()) {
        open_.stop();
        open_.waitForVideoOutputGone(kCloseTimeout);
    }
    open_.surface().forgetDrawings();
    forgetClip();
}

TMPModes MpvMediaPlayer::Mode() const { return state_ == State::Playing ? mpPlaying : mpStopped; }
