// The media player component: opens one clip at a time and plays it into the Display
// widget. The real one runs on libmpv (MpvMediaPlayer.cpp); tests install a fake.
#pragma once

#include "Exception.h"
#include "ShowSettings.h"

#include <QByteArray>
#include <QObject>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
};

enum TMPModes : std::uint8_t {
    mpNotReady = 0,
    mpStopped = 1,
    mpPlaying = 2,
    mpRecording = 3,
    mpSeeking = 4,
    mpPaused = 5,
    mpOpen = 6,
};

// All calls come from the GUI thread. Whenever the clip's state changes the player posts an
// event to the GUI thread, so the application's idle handler runs again without polling.
class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TMediaPlayer() override = default;

    // The path of the file that the next Open opens, as bytes.
    virtual void SetFileName(const QByteArray& fileName) = 0;
    virtual QByteArray FileName() const = 0;

    // The widget whose native window receives the video.
    virtual void SetDisplay(QWidget* display) = 0;

    // Stretches the video to the rectangle (in Display's coordinates); no effect without a clip with video.
    virtual void SetDisplayRect(const QRect& rect) = 0;

    virtual void Open() = 0;            // closes an open clip first; raises EMCIDeviceError
    virtual void Play() = 0;            // returns at once; raises "MCI デバイスがありません" without a clip
    virtual void Stop() = 0;            // raises "MCI デバイスがありません" without a clip
    virtual void Close() = 0;           // never raises
    virtual TMPModes Mode() const = 0;  // never raises; mpStopped without a clip
    virtual bool IsOpen() const = 0;

    // The file that will most likely be opened after the open clip; an empty name when none.
    // The player may get it ready while the clip plays, so that the Open of that same file
    // after the clip's end only takes over what is ready. A prepared file that is not opened
    // next (another file is opened, the clip is closed, or another name is prepared) is
    // dropped without being shown or heard. Without an open clip it does nothing; it never
    // raises: a file that cannot be prepared fails in its Open as usual.
    virtual void PrepareNext(const QByteArray& fileName) = 0;

    // The picture time, the sound device and the volume. The program sets them at creation,
    // before the first Open; a player reads them whenever it opens or prepares a file.
    virtual void SetShowSettings(const ShowSettings& settings) { settings_ = settings; }
    const ShowSettings& Settings() const { return settings_; }

private:
    ShowSettings settings_;
};

// Creates the program's media player. Tests stand in for libmpv here with a factory of fakes
// (see Replaceable.h); an empty function restores it.
using MediaPlayerFactory = std::function<std::unique_ptr<TMediaPlayer>(QObject* parent)>;
std::unique_ptr<TMediaPlayer> CreateMediaPlayer(QObject* parent);
void SetMediaPlayerFactory(MediaPlayerFactory factory);

inline constexpr const char* kNoDeviceMessage = "MCI デバイスがありません";
