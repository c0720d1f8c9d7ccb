// TMediaPlayer on libmpv: the only place that talks to mpv.
//
// Threads: every method runs on the GUI thread. mpv calls its wake-up callback from its own
// threads; the callback only posts an event to this object, and mpv's events are read here,
// on the GUI thread. Each posted event also lets the application's idle handler run again,
// which is how playback learns that a clip has ended without spinning.
//
// The video window: each mpv core draws into a native child widget of the Display that we
// make and own (a video surface), shown only while it holds a clip. Making the Display itself
// native would turn it into an X window that hides, or forces native, every sibling stacked
// above it (the main window's controls). A surface covers the Display, or the rectangle that
// DisplayRect sets; it ignores mouse events, so Qt hands a click on the video to the Display,
// and it never takes the keyboard focus.
//
// Clips: a clip that plays to its end stays loaded, standing at its last picture, until the
// next Open replaces it or Close unloads it; Play at the end seeks back to the start.
//
// The next clip: PrepareNext opens the file after the open clip in a second mpv core, with a
// surface of its own stacked under the open clip's, and lets it stand paused on its first
// picture. The end of the open clip is still the end for us: Mode reads stopped once mpv has
// shown its last picture for its time. An Open of the prepared file then only swaps the two:
// the prepared surface is raised over the one that still shows the last picture, and the X
// server shows the first picture that mpv drew while it was covered (a backing store on
// mpv's window; where there is none, or the window is new, the clip goes back to its start,
// which draws it again within a few milliseconds). The screen goes from that last picture to
// the next clip's first without black between; Play unpauses it. The core of the clip before, under it now, pauses and holds the clip after
// that. Nothing of a prepared clip is heard or seen before its Open (it is paused and
// covered); any other Open, Close or PrepareNext drops it.
//
// The first clip of a show: its surface is shown only once the picture that stays is up
// (the first core of a run may be made again, or its clip started over, see Open).
//
// Lifetime: the first core is made at the first Open, the second at the first PrepareNext;
// both are embedded into their surfaces' windows and live until the player gets another
// Display or is destroyed, except that Close releases the second (playback is over). The
// Display must outlive the player.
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

    // One mpv core, the surface it draws into, and what its events have said.
    struct Core {
        std::unique_ptr<mpv_handle, MpvDeleter> mpv;
        QPointer<QWidget> surface;  // child of display_, deleted with it or by us
        WId window = 0;             // the native window the core was made for
        std::int64_t startedEntryId = 0;    // the entry mpv last started loading
        bool entryLoaded = false;           // startedEntryId has been loaded
        bool endReported = false;           // mpv last said the loaded file is at its end
        bool rewinding = false;             // Play's seek to the start has not been done yet
        std::int64_t restartedEntryId = 0;  // the entry whose first picture mpv has shown
        bool nullAudioTuned = false;        // the silent audio output runs without mpv's audio buffer
        bool gpuTuned = false;              // the settings for the video output in use are made
        bool softwareRendererSeen = false;  // mpv warned that its GPU output draws on the processor
        bool drawingsKept = false;          // the X server keeps what mpv draws while it is covered
        double picturePos = -1;             // mpv's position at the picture it moved to last
        Clock::time_point pictureAt{};      // when that came to us
    };

    static void onWakeup(void* self);
    QWidget* makeSurface();
    void ensureCore(Core& core);
    void releaseCore(Core& core);
    void drainEvents();
    void track(Core& core, const mpv_event& event);
    void checkEnd();
    std::chrono::milliseconds lastPictureDue() const;
    bool tuneSilentAudio(Core& core);
    void tuneForGpuOutput(Core& core);
    bool leaveSoftwareRenderer();
    bool clipLoaded() const;
    std::int64_t loadFile(Core& core, const QByteArray& path);
    Wait waitForFirstPicture(Core& core, std::int64_t id, Clock::time_point deadline, const QByteArray& header);
    bool takeOverPrepared(const QByteArray& path, Clock::time_point deadline, const QByteArray& header);
    void dropPrepared();
    void drawFirstPictureAgain(Core& core);
    bool keepDrawings(Core& core);
    void command(Core& core, std::initializer_list<const char*> args);
    static bool check(int result, const char* what, const char* detail);
    void logMessage(Core& core, const mpv_event_log_message& message);
    void applyGeometry();
    void applyPlacement(Core& core);
    void setFlag(Core& core, const char* name, bool on);
    void setText(Core& core, const char* name, const char* value);
    void resetClip();
    void forgetClip();
    [[noreturn]] void failOpen(OpenFailure failure);
    void waitForVideoOutputGone(Core& core);

    Core open_;  // the open clip's core; its surface lies on top
    Core next_;  // the prepared clip's core, under it
    QByteArray fileName_;
    QByteArray openPath_;  // absolute path of the open clip
    QPointer<QWidget> display_;
    std::optional<QRect> displayRect_;
    State state_ = State::Closed;
    std::int64_t entryId_ = 0;       // mpv's playlist entry of the open clip
    QByteArray preparedPath_;        // absolute path of the prepared clip
    std::int64_t preparedId_ = 0;    // its entry in the second core's playlist
    bool preparedEnded_ = false;     // mpv has already finished with it (it failed, or was empty)
    bool geometryPending_ = false;   // a taken-over clip keeps its rectangle until Play or DisplayRect
    bool endHeld_ = false;           // mpv said the end, and the last picture is still due
    std::chrono::milliseconds openTimeout_{10000};
    std::function<void(const LogMessage&)> logObserver_;
    bool gpuOnSoftwareRenderer_ = false;
    std::atomic<bool> wakePosted_{false};
};
