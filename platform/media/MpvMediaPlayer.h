// TMediaPlayer on libmpv: the clip that is open, and the next one made ready in a second core.
//
// Two mpv cores (MpvCore), each with a video surface of its own: the open clip's core lies on
// top, and while it plays the prepared clip's core stands paused on its first picture under it.
// An Open of the prepared file only swaps the two; any other Open, Close or PrepareNext drops
// the prepared clip unseen and unheard. When the open clip counts as ended is ClipEnd's decision.
//
// Lifetime: the first core is made at the first Open, the second at the first PrepareNext; both
// live until the player gets another Display or is destroyed, except that Close releases the
// second (playback is over). The Display must outlive the player.
#pragma once

#include "MpvCore.h"
#include "TMediaPlayer.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class MpvMediaPlayer : public TMediaPlayer {
    Q_OBJECT
public:
    explicit MpvMediaPlayer(QObject* parent = nullptr);
    ~MpvMediaPlayer() override;

    void SetFileName(const QByteArray& fileName) override { fileName_ = fileName; }
    QByteArray FileName() const override { return fileName_; }
    void SetDisplay(QWidget* display) override;
    void SetDisplayRect(const QRect& rect) override;
    void Open() override;
    void Play() override;
    void Stop() override;
    void Close() override;
    TMPModes Mode() const override;
    bool IsOpen() const override { return state_ != State::Closed; }
    void PrepareNext(const QByteArray& fileName) override;

    // How long Open waits for the clip; tests shorten it to reach the time-out.
    void setOpenTimeout(std::chrono::milliseconds timeout) { openTimeout_ = timeout; }

    // mpv's messages as they reach standard error, for tests that fail on its errors.
    using LogMessage = MpvLogMessage;
    void setLogObserver(std::function<void(const LogMessage&)> observer) { logObserver_ = std::move(observer); }

    // Tests only: the next mpv core uses the GPU output even on a software renderer.
    void useGpuOnSoftwareRenderer(bool on) { gpuOnSoftwareRenderer_ = on; }
    // The name of mpv's video output while a clip with pictures is open ("gpu", "x11", ...).
    QByteArray videoOutput() const { return open_.videoOutput(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Closed, Stopped, Playing, Ended };

    static void onWakeup(void* self);
    void makeCore(MpvCore& core);
    void applySound(MpvCore& core);
    void drainEvents();
    void checkEnd();
    bool leaveSoftwareRenderer();
    bool clipLoaded() const;
    bool takeOverPrepared(const QByteArray& path, Clock::time_point deadline, const MediaFileCheck& check);
    void beginStill();
    // The most a picture is shown at: the Display's size (it is never shown larger).
    QSize screenSize() const { return display_ ? display_->size() : QSize(); }
    Clock::duration stillShown() const;
    void dropPrepared();
    void applyGeometry();
    void applyPlacement(MpvCore& core) { core.place(displayRect_.has_value()); }
    void resetClip();
    void forgetClip();
    [[noreturn]] void failOpen(OpenFailure failure);

    MpvCore open_;  // the open clip's core; its surface lies on top
    MpvCore next_;  // the prepared clip's core, under it
    QByteArray fileName_;
    QByteArray openPath_;       // absolute path of the open clip
    MediaFileCheck openCheck_;  // what the look before the decoder found of it
    // The open file as a still picture: the time it stands, and what of it has passed playing
    // (until Stop, and since Play).
    std::optional<Clock::duration> stillFor_;
    Clock::duration stillShown_{};
    std::optional<Clock::time_point> stillSince_;
    QPointer<QWidget> display_;
    std::optional<QRect> displayRect_;
    State state_ = State::Closed;
    std::int64_t entryId_ = 0;      // mpv's playlist entry of the open clip
    QByteArray preparedPath_;       // absolute path of the prepared clip
    std::int64_t preparedId_ = 0;   // its entry in the second core's playlist
    bool preparedEnded_ = false;    // mpv has already finished with it (it failed, or was empty)
    QByteArray refusedPath_;        // the last file not prepared since it failed the look before the decoder
    bool geometryPending_ = false;  // a taken-over clip keeps its rectangle until Play or DisplayRect
    bool endHeld_ = false;          // mpv said the end, and the last picture is still due
    std::chrono::milliseconds openTimeout_{10000};
    MpvCore::LogObserver logObserver_;
    bool gpuOnSoftwareRenderer_ = false;
    std::optional<VideoPath> videoPath_;  // asked of the X server at the first core with a window
    std::atomic<bool> wakePosted_{false};
    bool missingDeviceSaid_ = false;  // standard error has said that the chosen device is not there
};
