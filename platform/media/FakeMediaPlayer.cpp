/*
 * Stands in for the media player in tests, driven by a FakeMedia that holds the clip table, a
 * millisecond clock and the call log. install makes the player factory build FakeMediaPlayers and
 * records the newest one as current, which advance ticks after moving the clock. The destructor
 * clears current only if it is this player. Playback is arithmetic on that clock: Play records a
 * start time, tick derives the position and stops at the duration, and each start or end posts a
 * User event to the player.
 */
#include "FakeMediaPlayer.h"

#include "MediaFileCheck.h"

#include <QCoreApplication>
#include <QEvent>

void FakeMedia::install() {
    SetMediaPlayerFactory([this](QObject* parent) {
        auto player = std::make_unique<FakeMediaPlayer>(*this, parent);
        current = player.get();
        return player;
    });
}

void FakeMedia::uninstall() { SetMediaPlayerFactory({}); }

void FakeMedia::advance(int ms) {
    nowMs += ms;
    if (current != nullptr) current->tick();
}

FakeMediaPlayer::FakeMediaPlayer(FakeMedia& media, QObject* parent) : TMediaPlayer(parent), media_(media) {}

FakeMediaPlayer::~FakeMediaPlayer() {
    if (media_.current == this) media_.current = nullptr;
}

void FakeMediaPlayer::wake() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

void FakeMediaPlayer::SetDisplayRect(const QRect& rect) {
    media_.calls.push_back("rect " + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + "," +
                           std::to_string(rect.width()) + "," + std::to_string(rect.height()));
    media_.rects.push_back(rect);
}

void FakeMediaPlayer::Open() {
    Close();
    prepared_.clear();  // taken over, or dropped for another file
    media_.calls.push_back("open " + fileName_.toStdString());
    const auto clip = media_.clips.find(fileName_);
    if (clip == media_.clips.end()) throw EMCIDeviceError(OpenFailureMessage(OpenFailure::NotFound));
    if (clip->second.openError) throw EMCIDeviceError(*clip->second.openError);
    open_ = true;
    durationMs_ = clip->second.durationMs;
    positionMs_ = 0;
    wake();
}

void FakeMediaPlayer::Play() {
    media_.calls.push_back("play");
    if (!open_) throw EMCIDeviceError(kNoDeviceMessage);
    // A clip played at or past its end starts again from zero.
    if (positionMs_ >= durationMs_) positionMs_ = 0;
    playing_ = true;
    // Backdating the start by the position lets tick read the position off the clock. Played from
    // 400 ms at nowMs 1000, the start is 600, and after advance(300) the position is 700.
    startedAtMs_ = media_.nowMs - positionMs_;
    wake();
}

void FakeMediaPlayer::Stop() {
    media_.calls.push_back("stop");
    if (!open_) throw EMCIDeviceError(kNoDeviceMessage);
    // Stop ticks first so that it freezes the position the clock has reached by now.
    tick();
    playing_ = false;
}

void FakeMediaPlayer::Close() {
    if (!open_) return;
    media_.calls.push_back("close");
    open_ = false;
    playing_ = false;
    prepared_.clear();
}

void FakeMediaPlayer::PrepareNext(const QByteArray& fileName) {
    // As the real player: asking again for what is already prepared changes nothing.
    if (!open_ || fileName == prepared_) return;
    prepared_ = fileName;
    media_.prepared.push_back(fileName.toStdString());
}

void FakeMediaPlayer::tick() {
    if (!playing_) return;
    // The position is clamped to the duration, so a large advance never overshoots the end.
    // Reaching the end stops the clip and wakes the player once.
    positionMs_ = std::min(media_.nowMs - startedAtMs_, durationMs_);
    if (positionMs_ >= durationMs_) {
        playing_ = false;
        wake();
    }
}

// As the real player: stopped after Open, after Stop (wherever the clip stands) and at its end.
TMPModes FakeMediaPlayer::Mode() const { return open_ && playing_ ? mpPlaying : mpStopped; }
