// TMediaPlayer on libmpv: the only place that talks to mpv.
//
// Threads: every method runs on the GUI thread. mpv calls its wake-up callback from its own
// threads; the callback only posts an event to this object, and mpv's events are read here,
// on the GUI thread. Each posted event also lets the application's idle handler run again,
// which is how playback learns that a clip has ended without spinning.
//
// The video window: mpv draws into a native child widget of the Display that we make and
// own (the video surface), shown only while a clip is open. Making the Display itself
// native would turn it into an X window that hides, or forces native, every sibling stacked
// above it (the main window's controls). The surface covers the Display, or the rectangle
// that DisplayRect sets; it ignores mouse events, so Qt hands a click on the video to the
// Display, and it never takes the keyboard focus.
//
// Clips: a clip that plays to its end stays loaded, standing at its last picture, until the
// next Open replaces it or Close unloads it. mpv then switches from file to file as its own
// playlist does, keeping its video window and audio output. Play at the end seeks back to
// the start.
//
// The next clip: PrepareNext puts the file after the open clip into mpv's playlist. mpv
// opens it ahead (prefetch-playlist) and, when the open clip ends, goes on to it by itself,
// with no gap in picture or sound, as its own playlist does. The end of the open clip is
// still the end for us: Mode reads stopped once mpv has shown its last picture and left it.
// An Open of the prepared file then takes over the clip that mpv has started: it waits only
// for its first picture, if that is not up yet, and stands "stopped" until Play. Any other
// Open, Close or PrepareNext drops the prepared entry from mpv's playlist, and with it what
// mpv has read of it. mpv goes on to it only at the end of the open clip, so nothing of it
// is seen or heard unless the program asked for it as the next: only a change of mind in the
// moment between that end and the next Open (another file opened) shows its first picture
// until that Open replaces it.
//
// Lifetime: the mpv core is made at the first Open, embedded into the surface's window, and
// lives until the player is destroyed or gets another Display. The Display must outlive
// the player.
#pragma once

#include "MediaFileCheck.h"
#include "TMediaPlayer.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <initializer_list>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;
struct mpv_event_log_message;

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
    struct LogMessage {
        bool error;  // error or fatal
        std::string prefix;
        std::string text;
    };
    void setLogObserver(std::function<void(const LogMessage&)> observer) { logObserver_ = std::move(observer); }

    // Tests only: the next mpv core uses the GPU output even on a software renderer.
    void useGpuOnSoftwareRenderer(bool on) { gpuOnSoftwareRenderer_ = on; }
    // The name of mpv's video output while a clip with pictures is open ("gpu", "x11", ...).
    QByteArray videoOutput() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Closed, Stopped, Playing, Ended };
    struct MpvDeleter {
        void operator()(mpv_handle* handle) const;
    };

    struct Wait {
        std::optional<OpenFailure> failure;
        bool atEnd = false;  // opened, but ended before it showed anything
    };

    static void onWakeup(void* self);
    void ensureCore();
    void drainEvents();
    void track(const mpv_event& event);
    void checkEnd();
    bool tuneSilentAudio();
    void tuneForGpuOutput();
    bool leaveSoftwareRenderer();
    bool clipLoaded() const;
    std::int64_t loadFile(const QByteArray& path, const char* mode);
    Wait waitForFirstPicture(std::int64_t id, Clock::time_point deadline, const QByteArray& header);
    bool takeOverPrepared(const QByteArray& path, Clock::time_point deadline, const QByteArray& header);
    void dropPrepared();
    void command(std::initializer_list<const char*> args);
    static bool check(int result, const char* what, const char* detail);
    void logMessage(const mpv_event_log_message& message);
    void applyGeometry();
    void setFlag(const char* name, bool on);
    void setText(const char* name, const char* value);
    void resetClip();
    void forgetClip();
    [[noreturn]] void failOpen(OpenFailure failure);
    void waitForVideoOutputGone();

    std::unique_ptr<mpv_handle, MpvDeleter> mpv_;
    WId coreWindow_ = 0;  // the native window the core was made for
    QByteArray fileName_;
    QByteArray openPath_;  // absolute path of the open clip
    QPointer<QWidget> display_;
    QPointer<QWidget> surface_;  // child of display_, deleted with it or by us
    std::optional<QRect> displayRect_;
    State state_ = State::Closed;
    std::int64_t entryId_ = 0;        // mpv's playlist entry of the open clip
    std::int64_t startedEntryId_ = 0;  // the entry mpv last started loading
    bool entryLoaded_ = false;         // startedEntryId_ has been loaded
    bool endReported_ = false;         // mpv last said the loaded file is at its end
    bool rewinding_ = false;           // Play's seek to the start has not been done yet
    std::int64_t restartedEntryId_ = 0;  // the entry whose first picture mpv has shown
    QByteArray preparedPath_;          // absolute path of the prepared entry
    std::int64_t preparedId_ = 0;      // mpv's playlist entry of the file after the open clip
    bool preparedEnded_ = false;       // mpv has already finished with it (it failed, or was empty)
    bool holdAfterTakeOver_ = false;   // a taken-over clip runs on until Play, or until this pass ends
    bool geometryPending_ = false;     // a taken-over clip keeps its rectangle until Play or DisplayRect
    bool nullAudioTuned_ = false;      // the silent audio output runs without mpv's audio buffer
    bool gpuTuned_ = false;            // the settings for the video output in use are made
    bool softwareRendererSeen_ = false;  // mpv warned that its GPU output draws on the processor
    std::chrono::milliseconds openTimeout_{10000};
    std::function<void(const LogMessage&)> logObserver_;
    bool gpuOnSoftwareRenderer_ = false;
    std::atomic<bool> wakePosted_{false};
};
