// The real media player (libmpv) in a real full-screen window on Xorg's dummy driver:
// every clip plays to its end, every failure says why without hanging, the picture is
// placed and stretched as asked, and keys and clicks get through the video to our window.
#include "Application.h"
#include "GpuProbe.h"
#include "MappedLibraries.h"
#include "MediaFileCheck.h"
#include "MpvMediaPlayer.h"
#include "SoundProbe.h"
#include "TPanel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {
// The application and the clips, made once for all tests.
QTemporaryDir* clipsDir = nullptr;

class MediaEnvironment : public testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app_ = std::make_unique<TApplication>(1, argv_);
        app_->Initialize();
        clipsDir = new QTemporaryDir;
        const QString script = qEnvironmentVariable("ZK_SOURCE_DIR") + "/tools/make-clips.sh";
        ASSERT_EQ(QProcess::execute(script, {clipsDir->path()}), 0) << "could not make the clips";
    }
    void TearDown() override {
        delete clipsDir;
        app_.reset();
    }

private:
    char name_[16] = "media_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<TApplication> app_;
};
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new MediaEnvironment);

QByteArray clip(const char* name) { return QFile::encodeName(clipsDir->filePath(QString::fromUtf8(name))); }

// Handles events until the condition holds or the time is up; says whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The main window's shape: a full-screen window, a black panel covering it that reports clicks.
class VideoWindow : public QWidget {
public:
    VideoWindow() {
        setAutoFillBackground(true);
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        panel = new TPanel(this);
        panel->setAutoFillBackground(true);
        panel->setPalette(black);
        QObject::connect(panel, &TPanel::Click, [this] { ++clicks; });
    }
    void resizeEvent(QResizeEvent*) override { panel->setGeometry(rect()); }
    void keyPressEvent(QKeyEvent* event) override { keys += event->text(); }

    TPanel* panel = nullptr;
    int clicks = 0;
    QString keys;
};

struct Rgb {
    int r, g, b;
};
constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

bool near(QRgb pixel, Rgb colour) {
    return std::abs(qRed(pixel) - colour.r) < 60 && std::abs(qGreen(pixel) - colour.g) < 60 &&
           std::abs(qBlue(pixel) - colour.b) < 60;
}

struct Probe {
    int x, y;
    Rgb colour;
};

// What the middle of the screen shows, sorted into the colours of the ends-*.avi clips and the pictures.
char colourName(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (std::abs(r - g) < 40 && std::abs(g - b) < 40 && r > 80 && r < 180) return 'g';  // grey
    if (r > 180 && g < 80 && b < 80) return 'R';
    if (g > 90 && r < 80 && b < 80) return 'G';
    if (b > 180 && r < 80 && g < 80) return 'B';
    if (r > 180 && g > 180 && b < 80) return 'Y';
    return '.';  // black, or a picture half drawn
}

class MediaPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        window.showFullScreen();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.size() == QSize(1280, 720); }, 5s))
            << "the window did not cover the 1280x720 screen";
        player.SetDisplay(window.panel);
        player.setLogObserver([this](const MpvMediaPlayer::LogMessage& message) {
            mpvPrefixes.insert(message.prefix);
            if (message.error && !fromAnOutputNotUsed(message.prefix))
                mpvErrors += "[" + message.prefix + "] " + message.text;
        });
    }
    void TearDown() override {
        SetGpuProbeFactory({});
        player.Close();
        // Good clips play without a word of error from mpv; a test of bad files says so.
        if (!badFiles) {
            EXPECT_EQ(mpvErrors, "") << "mpv reported errors";
        }
    }

    // Plays the open clip to its end; the milliseconds it played, or -1 when it did not end in time.
    // Mode reads 2 from Play until the end and 1 after it.
    qint64 playToEnd() {
        player.Play();
        QElapsedTimer timer;
        timer.start();
        bool sawStoppedEarly = false;
        const bool ended = waitUntil(
            [&] {
                if (player.Mode() == mpPlaying) return false;
                if (timer.elapsed() < 100) sawStoppedEarly = true;
                return true;
            },
            10s);
        EXPECT_FALSE(sawStoppedEarly) << "Mode read stopped right after Play";
        return ended ? timer.elapsed() : -1;
    }

    // Whether a module of mpv whose name starts so ("vo/gpu") said anything while the test ran.
    bool saidAnything(const std::string& module) const {
        return std::any_of(mpvPrefixes.begin(), mpvPrefixes.end(),
                           [&](const std::string& prefix) { return prefix.rfind(module, 0) == 0; });
    }

    // The screen as the user sees it.
    static QImage screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // The native window that the player hands to mpv.
    WId surfaceWindow() const {
        auto* surface = window.panel->findChild<QWidget*>(QStringLiteral("MediaPlayerVideo"));
        EXPECT_NE(surface, nullptr) << "no video surface";
        return surface == nullptr ? 0 : surface->winId();
    }

    // How many X windows mpv has made inside that window (the one it draws into).
    int videoWindows() const {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-children", "-id", QString::number(surfaceWindow())});
        xwininfo.waitForFinished();
        // Each child is a line "0x1a00001 (has no name): ()  320x240+480+240  +480+240".
        const QString out = QString::fromUtf8(xwininfo.readAllStandardOutput());
        return static_cast<int>(out.count(QRegularExpression("\n *0x")));
    }

    // Waits for the probes to show their colours; on failure names the first that did not.
    static testing::AssertionResult shows(const std::vector<Probe>& probes) {
        QImage image;
        auto all = [&] {
            image = screen();
            for (const Probe& p : probes)
                if (!near(image.pixel(p.x, p.y), p.colour)) return false;
            return true;
        };
        if (waitUntil(all, 3s)) return testing::AssertionSuccess();
        for (const Probe& p : probes) {
            const QRgb pixel = image.pixel(p.x, p.y);
            if (!near(pixel, p.colour))
                return testing::AssertionFailure()
                       << "pixel (" << p.x << "," << p.y << ") is " << qRed(pixel) << "," << qGreen(pixel) << ","
                       << qBlue(pixel) << ", expected " << p.colour.r << "," << p.colour.g << "," << p.colour.b;
        }
        return testing::AssertionFailure() << "no picture";
    }

    // mpv tries the video outputs of its list, and the audio outputs, in turn, and each that
    // cannot work here says why at error level: the GPU and Xv outputs (no GPU, no Xv
    // adaptor on the dummy driver) and every audio output but the silent one (no sound
    // device). Those are the fallback working as meant; an error of the output in use is not.
    bool fromAnOutputNotUsed(const std::string& prefix) const {
        const std::string usedVideo = expectedVideoOutput;
        if (prefix.rfind("vo/", 0) == 0) return prefix.compare(3, usedVideo.size(), usedVideo) != 0;
        if (prefix.rfind("ao/", 0) == 0) return prefix != "ao/null";
        return false;
    }

    // What the middle of the screen showed while a list played in turn, as playback plays it:
    // the next item prepared while one plays, opened when Mode reads stopped.
    struct Sequence {
        struct Span {
            char colour;
            qint64 ms;     // how long it stood there
            bool picture;  // a colour between two others, each item a still picture
        };
        std::string seen;  // the colours in the order they came, repeats folded
        std::vector<Span> spans;
        bool black = false;  // black came between two colours
        bool reachedTheLast = false;
        QString failure;
    };
    Sequence playInTurn(const std::vector<const char*>& clips) {
        Sequence played;
        QElapsedTimer clock;
        clock.start();
        qint64 since = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const QImage pixel = QGuiApplication::primaryScreen()->grabWindow(0, 640, 360, 1, 1).toImage();
            const char name = colourName(pixel.pixel(0, 0));
            if (name == '.' && !played.seen.empty() && near(pixel.pixel(0, 0), kBlack)) played.black = true;
            if (name == '.' || (!played.seen.empty() && played.seen.back() == name)) return;
            const qint64 now = clock.elapsed();
            if (!played.seen.empty()) played.spans.push_back({played.seen.back(), now - since, false});
            since = now;
            played.seen += name;
        });

        player.SetFileName(clip(clips[0]));
        try {
            player.Open();
        } catch (const EMCIDeviceError& error) {
            played.failure = QString::fromStdString(error.Message());
            return played;
        }
        std::size_t next = 1;
        QEventLoop loop;
        Application->OnIdle = [&](QObject*, bool& done) {
            if (player.Mode() == mpStopped) {
                if (next == clips.size()) {
                    loop.quit();
                    return;
                }
                try {
                    player.SetFileName(clip(clips[next++]));
                    player.Open();
                    player.Play();
                    player.PrepareNext(next < clips.size() ? clip(clips[next]) : QByteArray());
                } catch (const EMCIDeviceError& error) {
                    played.failure = QString::fromStdString(error.Message());
                    loop.quit();
                    return;
                }
            }
            done = false;
        };
        sampler.start(2);
        player.Play();
        if (clips.size() > 1) player.PrepareNext(clip(clips[1]));
        QTimer::singleShot(30s, &loop, &QEventLoop::quit);
        loop.exec();
        Application->OnIdle = nullptr;
        played.reachedTheLast = next == clips.size();
        sampler.stop();
        if (!played.seen.empty()) played.spans.push_back({played.seen.back(), clock.elapsed() - since, false});
        player.Close();
        EXPECT_TRUE(shows({{640, 360, kBlack}})) << "the panel is not black after Close";
        // A colour that came and went whole from a picture (the first colour on screen may have
        // come before the clock, and the last goes with Close) stood for a picture's time.
        const bool allPictures = std::all_of(clips.begin(), clips.end(),
                                             [](const char* name) { return QByteArray(name).startsWith("picture-"); });
        if (allPictures)
            for (std::size_t i = 1; i + 1 < played.spans.size(); ++i) played.spans[i].picture = true;
        return played;
    }

    void setStillSeconds(double seconds) {
        ShowSettings settings = player.Settings();
        settings.stillSeconds = seconds;
        player.SetShowSettings(settings);
    }

    VideoWindow window;
    MpvMediaPlayer player;
    std::string expectedVideoOutput = "x11";
    std::string mpvErrors;              // mpv's error messages while the test ran
    std::set<std::string> mpvPrefixes;  // the modules of all mpv's messages while the test ran
    bool badFiles = false;              // the test opens files that mpv must refuse
};

// The libraries of Mesa's software renderer, which mpv's GPU output loads on a machine without a GPU.
std::string softwareRendererMapped() {
    std::string list;
    for (const std::string& name :
         MappedLibraries({"libLLVM", "swrast_dri", "libgallium", "libEGL_mesa", "libGLX_mesa"}))
        list += " " + name;
    return list;
}

TEST_F(MediaPlayerTest, PlaysEveryClipToItsEnd) {
    // The first test of the run, and a clip with sound first: the first Open of the process
    // makes the first core and its audio output (a core made again here once lost the clip,
    // and the Open failed). The dummy X server offers no GPU (no DRI3): the X11 outputs are
    // used from the first core on, and mpv's GPU output is never started, so nothing of the
    // software renderer is loaded into the process. It has no XVideo adaptor either: mpv's Xv
    // output, which would only find none, is not tried.
    const char* clips[] = {"msmpeg4v2-pcm.avi", "mjpeg.avi", "cinepak.avi", "msvideo1.avi",
                           "mpeg1.mpg",         "mpeg2.mpg", "h264.mp4",    "audio.wav"};
    for (const char* name : clips) {
        SCOPED_TRACE(name);
        player.SetFileName(clip(name));
        ASSERT_NO_THROW(player.Open());
        EXPECT_TRUE(player.IsOpen());
        EXPECT_EQ(player.Mode(), mpStopped);
        const qint64 played = playToEnd();
        // It really played. Without an audio device mpv's silent output ends a sound-only
        // clip once its last 0.2 s are buffered.
        EXPECT_GE(played, qstrcmp(name, "audio.wav") == 0 ? 150 : 250) << "a 0.4 s clip ended too soon";
        EXPECT_NE(played, -1) << "the clip did not end";
        EXPECT_EQ(player.Mode(), mpStopped);
        EXPECT_TRUE(player.IsOpen()) << "a clip at its end stays open until Close";
        player.Close();
        EXPECT_FALSE(player.IsOpen());
    }
    EXPECT_FALSE(saidAnything("vo/gpu")) << "mpv's GPU output was started";
    EXPECT_FALSE(saidAnything("vo/xv")) << "mpv's Xv output was tried on a server without an adaptor";
    EXPECT_EQ(softwareRendererMapped(), "") << "the software renderer is loaded";
}

TEST_F(MediaPlayerTest, AServerWithAGpuGetsTheGpuOutput) {
    // Where the X server hands out a GPU (here a stand-in answer: the dummy driver has none),
    // the first core starts mpv's GPU output, as on a machine with a GPU. mpv then finds only
    // the software renderer, and the player goes on with the X11 outputs, which a probe that
    // is wrong about a device costs once a run.
    SetGpuProbeFactory([] { return GpuProbe{true, false, std::string("i915")}; });
    player.SetFileName(clip("red-4x3.avi"));
    ASSERT_NO_THROW(player.Open());
    EXPECT_TRUE(saidAnything("vo/gpu")) << "mpv's GPU output was not tried";
    EXPECT_EQ(player.videoOutput(), "x11");
    EXPECT_TRUE(shows({{640, 360, kRed}}));
    EXPECT_NE(playToEnd(), -1) << "the clip did not end";
}

TEST_F(MediaPlayerTest, EachFailureSaysWhyWithoutHanging) {
    badFiles = true;
    struct Case {
        const char* name;
        OpenFailure failure;
    };
    const Case cases[] = {
        {"missing.avi", OpenFailure::NotFound},      {"folder.avi", OpenFailure::Folder},
        {"fifo.avi", OpenFailure::NotAFile},         {"empty.avi", OpenFailure::Empty},
        {"text.avi", OpenFailure::UnknownFormat},    {"truncated.avi", OpenFailure::Damaged},
        {"nothing.mkv", OpenFailure::NothingToPlay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good clip is open first: a failed Open leaves none open.
        player.SetFileName(clip("mjpeg.avi"));
        ASSERT_NO_THROW(player.Open());
        player.SetFileName(clip(c.name));
        QElapsedTimer timer;
        timer.start();
        try {
            player.Open();
            ADD_FAILURE() << "Open did not fail";
        } catch (const EMCIDeviceError& error) {
            EXPECT_EQ(error.Message(), OpenFailureMessage(c.failure));
        }
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(player.Mode(), mpStopped);
        EXPECT_THROW(player.Play(), EMCIDeviceError);
    }
    // The player is as good as new afterwards.
    player.SetFileName(clip("mjpeg.avi"));
    ASSERT_NO_THROW(player.Open());
    EXPECT_NE(playToEnd(), -1);
}

TEST_F(MediaPlayerTest, AnOpenThatTakesTooLongIsGivenUp) {
    badFiles = true;  // the load given up may leave mpv complaining
    player.setOpenTimeout(1ms);
    player.SetFileName(clip("h264.mp4"));
    try {
        player.Open();
        ADD_FAILURE() << "Open did not time out";
    } catch (const EMCIDeviceError& error) {
        EXPECT_EQ(error.Message(), OpenFailureMessage(OpenFailure::TimedOut));
    }
    EXPECT_FALSE(player.IsOpen());
    player.setOpenTimeout(10s);
    ASSERT_NO_THROW(player.Open());
    EXPECT_NE(playToEnd(), -1);
}

TEST_F(MediaPlayerTest, WithoutAClipOnlyCloseAndModeAreQuiet) {
    auto expectNoDevice = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EMCIDeviceError& error) {
            EXPECT_EQ(error.Message(), kNoDeviceMessage);
        }
    };
    expectNoDevice([&] { player.Stop(); });
    expectNoDevice([&] { player.Play(); });
    EXPECT_NO_THROW(player.Close());
    EXPECT_NO_THROW(player.SetDisplayRect(QRect(0, 0, 1280, 720)));
    EXPECT_EQ(player.Mode(), mpStopped);
    // The same after a clip was closed.
    player.SetFileName(clip("mjpeg.avi"));
    player.Open();
    player.Close();
    expectNoDevice([&] { player.Stop(); });
    EXPECT_NO_THROW(player.Close());
}

TEST_F(MediaPlayerTest, PlayAfterTheEndStartsOver) {
    // A clip stays loaded at its end; each Play there goes back to its start (a playlist of
    // one item, looping).
    player.SetFileName(clip("msmpeg4v2-pcm.avi"));
    player.Open();
    ASSERT_NE(playToEnd(), -1);
    for (int round = 2; round <= 4; ++round) {
        SCOPED_TRACE(round);
        const qint64 again = playToEnd();
        EXPECT_GE(again, 250) << "Play at the end did not start from the start";
        EXPECT_NE(again, -1);
    }
}

TEST_F(MediaPlayerTest, StopHoldsTheClipAndPlayGoesOnFromThere) {
    player.SetFileName(clip("red-4x3.avi"));  // 2 s
    player.Open();
    player.Play();
    waitUntil([] { return false; }, 800ms);
    ASSERT_EQ(player.Mode(), mpPlaying);
    player.Stop();
    EXPECT_EQ(player.Mode(), mpStopped);
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(player.Mode(), mpStopped) << "a stopped clip went on";
    EXPECT_TRUE(player.IsOpen());
    const qint64 rest = playToEnd();
    EXPECT_NE(rest, -1);
    EXPECT_LT(rest, 1800) << "Play after Stop started from the start";
}

TEST_F(MediaPlayerTest, PlacesThePictureAsAsked) {
    // A 4:3 clip in the 16:9 panel. Own size: 320x240 in the middle (480..800, 240..480).
    player.SetDisplayRect(QRect(0, 0, 1280, 720));  // no clip: no effect on the next one
    player.SetFileName(clip("red-4x3.avi"));
    player.Open();
    EXPECT_TRUE(shows({{640, 360, kRed},
                       {484, 244, kRed},
                       {795, 475, kRed},
                       {470, 360, kBlack},
                       {810, 360, kBlack},
                       {640, 230, kBlack},
                       {640, 490, kBlack}}))
        << "unstretched clip not centred at its own size";

    // Stretched to the panel: edge to edge, ignoring the aspect.
    player.SetDisplayRect(QRect(0, 0, 1280, 720));
    EXPECT_TRUE(shows({{2, 2, kRed}, {1277, 2, kRed}, {2, 717, kRed}, {1277, 717, kRed}, {640, 360, kRed}}))
        << "stretched clip does not fill the panel";

    // Stretched to a part of the panel.
    player.SetDisplayRect(QRect(100, 50, 640, 200));
    EXPECT_TRUE(shows({{104, 54, kRed},
                       {735, 245, kRed},
                       {95, 150, kBlack},
                       {745, 150, kBlack},
                       {400, 45, kBlack},
                       {400, 255, kBlack}}))
        << "clip not stretched to the rectangle";

    // Play keeps the rectangle; the next Open starts without it.
    player.Play();
    EXPECT_TRUE(shows({{104, 54, kRed}, {95, 150, kBlack}}));
    player.SetFileName(clip("red-4x3.avi"));
    player.Open();
    EXPECT_TRUE(shows({{640, 360, kRed}, {470, 360, kBlack}, {2, 2, kBlack}}));

    // Larger than the panel: scaled down keeping its aspect, 960x720 in the middle.
    player.SetFileName(clip("green-big-4x3.avi"));
    player.Open();
    EXPECT_TRUE(shows({{640, 360, kGreen},
                       {165, 360, kGreen},
                       {1114, 360, kGreen},
                       {640, 2, kGreen},
                       {640, 717, kGreen},
                       {154, 360, kBlack},
                       {1125, 360, kBlack}}))
        << "large clip not scaled down into the panel";

    // Closed, or failed: the panel is black again.
    player.Close();
    EXPECT_TRUE(shows({{640, 360, kBlack}}));
    player.SetFileName(clip("red-4x3.avi"));
    player.Open();
    badFiles = true;
    player.SetFileName(clip("text.avi"));
    EXPECT_THROW(player.Open(), EMCIDeviceError);
    EXPECT_TRUE(shows({{640, 360, kBlack}}));
}

TEST_F(MediaPlayerTest, CloseReturnsWhenTheVideoWindowIsGone) {
    // The display layer switches modes right after Close; mpv's window must be down by then.
    player.SetFileName(clip("red-4x3.avi"));
    player.Open();
    player.Play();
    ASSERT_TRUE(shows({{640, 360, kRed}}));
    EXPECT_EQ(videoWindows(), 1) << "mpv draws into a window of its own inside the surface";
    player.Close();
    EXPECT_EQ(videoWindows(), 0);
}

TEST_F(MediaPlayerTest, TheNextClipFollowsInTheSameVideoWindow) {
    // Playback opens the next clip in the idle pass that sees the one before stopped. mpv
    // keeps its video window from one clip to the next, as its own playlist does: a new
    // window for every clip meant a black gap of more than 100 ms at each change.
    const char* clips[] = {"mjpeg.avi", "msmpeg4v2-pcm.avi", "h264.mp4", "mpeg2.mpg", "red-4x3.avi"};
    player.SetFileName(clip(clips[0]));
    ASSERT_NO_THROW(player.Open());
    ASSERT_EQ(videoWindows(), 1);

    // Counts mpv's windows from outside, as often as xwininfo can, all through the changes.
    // (The X server may give a new window the number of the old one, so numbers prove nothing;
    // an old window always goes before mpv makes the new one.)
    QProcess watcher;
    watcher.start("sh", {"-c", "while :; do xwininfo -children -id \"$1\" | grep -c '^ *0x'; done", "sh",
                         QString::number(surfaceWindow())});
    ASSERT_TRUE(watcher.waitForStarted());

    struct Change {
        const char* name;
        qint64 took;  // ms from the idle pass that saw the end to the return of Play
    };
    std::vector<Change> changes;
    std::size_t next = 1;
    QString failure;
    QEventLoop loop;
    Application->OnIdle = [&](QObject*, bool& done) {
        if (player.Mode() == mpStopped) {
            if (next == std::size(clips)) {
                loop.quit();
                return;
            }
            QElapsedTimer took;
            took.start();
            try {
                // PlaybackIdle's steps, stretched as playback does when asked to.
                player.SetFileName(clip(clips[next]));
                player.Open();
                player.SetDisplayRect(QRect(0, 0, 1280, 720));
                player.Play();
            } catch (const EMCIDeviceError& error) {
                failure = QString::fromStdString(error.Message());
                loop.quit();
                return;
            }
            changes.push_back({clips[next++], took.elapsed()});
        }
        done = false;
    };
    player.Play();
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    loop.exec();
    Application->OnIdle = nullptr;
    watcher.kill();
    watcher.waitForFinished();

    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(changes.size(), std::size(clips) - 1) << "playback did not get to the last clip";
    const QStringList counts = QString::fromUtf8(watcher.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_GT(counts.size(), 20) << "the window watcher hardly ran";
    EXPECT_EQ(counts.count("0"), 0) << "mpv's video window was gone between two clips";
    EXPECT_EQ(counts.count("0") + counts.count("1"), counts.size()) << "mpv had more than one window";
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // The bound only catches a change that waits on something; its speed is measured
        // by bench/media_transition_bench.
        EXPECT_LT(change.took, 1000);
    }
    // The last one has played to its end in that window, stretched; its last picture stays
    // up until it is closed.
    EXPECT_TRUE(shows({{2, 2, kRed}, {1277, 717, kRed}})) << "the clip in the kept window was not stretched";
}

TEST_F(MediaPlayerTest, AClipWithoutVideoLeavesThePanelBlack) {
    player.SetFileName(clip("audio.wav"));
    player.Open();
    EXPECT_NO_THROW(player.SetDisplayRect(QRect(0, 0, 1280, 720)));
    player.Play();
    EXPECT_TRUE(shows({{640, 360, kBlack}, {2, 2, kBlack}}));
    EXPECT_TRUE(waitUntil([&] { return player.Mode() == mpStopped; }, 5s)) << "the clip did not end";

    // Also right after a clip with a picture: its last picture does not stay up.
    player.SetFileName(clip("red-4x3.avi"));
    player.Open();
    ASSERT_TRUE(shows({{640, 360, kRed}}));
    player.SetFileName(clip("audio.wav"));
    player.Open();
    player.Play();
    EXPECT_TRUE(shows({{640, 360, kBlack}})) << "the picture of the clip before stayed up";
}

TEST_F(MediaPlayerTest, TheSurfacesAreBlackOfTheirOwnAndNeverShowWhatLiesUnder) {
    // Qt does not paint the surfaces: the X server clears them black. Over a white panel, a
    // surface that the server did not clear would show the white (on a real screen, the desktop
    // or whatever stood there before) wherever mpv has not drawn: before a clip's first picture,
    // around a clip that keeps its own size, and at the changes from clip to clip.
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.panel->setPalette(white);
    ASSERT_TRUE(shows({{640, 360, kWhite}, {2, 2, kWhite}})) << "the panel did not turn white";
    struct Case {
        const char* what;
        const char* clip;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"sound alone", "audio.wav", {{640, 360, kBlack}, {2, 2, kBlack}, {1277, 717, kBlack}}},
        {"a small clip in its own size", "red-4x3.avi", {{640, 360, kRed}, {2, 2, kBlack}, {1277, 717, kBlack}}},
    };
    for (const Case& c : cases) {
        player.SetFileName(clip(c.clip));
        ASSERT_NO_THROW(player.Open()) << c.what;
        player.Play();
        EXPECT_TRUE(shows(c.probes)) << c.what;
        player.Close();
        EXPECT_TRUE(shows({{640, 360, kWhite}, {2, 2, kWhite}}))
            << c.what << ": the panel did not come back after Close";
    }

    // Clip after clip, each made ready under the one that plays: the corner never shows the panel.
    bool whiteSeen = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QImage pixel = QGuiApplication::primaryScreen()->grabWindow(0, 2, 2, 1, 1).toImage();
        if (near(pixel.pixel(0, 0), kWhite)) whiteSeen = true;
    });
    const std::vector<const char*> clips = {"red-4x3.avi", "ends-blue.avi", "red-4x3.avi"};
    player.SetFileName(clip(clips[0]));
    ASSERT_NO_THROW(player.Open());
    sampler.start(2);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        player.Play();
        if (i + 1 < clips.size()) player.PrepareNext(clip(clips[i + 1]));
        ASSERT_TRUE(waitUntil([&] { return player.Mode() == mpStopped; }, 10s)) << clips[i] << " did not end";
        if (i + 1 < clips.size()) {
            player.SetFileName(clip(clips[i + 1]));
            ASSERT_NO_THROW(player.Open());
        }
    }
    sampler.stop();
    EXPECT_FALSE(whiteSeen) << "the panel under the surfaces showed during the show";
}

TEST_F(MediaPlayerTest, WithoutASoundDeviceAClipWithPicturesEndsWithThemAndSoundAloneKeepsItsTime) {
    // Nobody hears the silent output: the sound of a clip with pictures is not decoded, as the
    // mpv command line does without an audio output, and the clip ends with its pictures (0.4 s
    // of them, 2 s of sound). A clip of sound alone still plays its whole second, on black.
    if (!NoSoundDeviceHere()) GTEST_SKIP() << "this machine has a sound device: every clip keeps its sound";
    player.SetFileName(clip("sound-outlasts.avi"));
    ASSERT_NO_THROW(player.Open());
    ASSERT_TRUE(shows({{640, 360, kRed}}));
    const qint64 pictures = playToEnd();
    EXPECT_GE(pictures, 300) << "the pictures were cut short";
    EXPECT_LT(pictures, 1500) << "the clip waited for the sound nobody hears";

    player.SetFileName(clip("tone-1s.wav"));
    ASSERT_NO_THROW(player.Open());
    player.Play();
    QElapsedTimer played;
    played.start();
    EXPECT_TRUE(shows({{640, 360, kBlack}})) << "the last picture of the clip before stayed up";
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == mpStopped; }, 5s)) << "the sound did not end";
    EXPECT_GE(played.elapsed(), 900) << "the sound alone did not keep its time";
}

TEST_F(MediaPlayerTest, ClicksAndKeysGetThroughTheVideo) {
    player.SetFileName(clip("red-4x3.avi"));
    player.Open();
    player.SetDisplayRect(QRect(0, 0, 1280, 720));
    player.Play();
    ASSERT_TRUE(shows({{640, 360, kRed}}));
    window.activateWindow();
    waitUntil([&] { return window.isActiveWindow(); }, 2s);

    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "640", "360", "click", "1"}), 0);
    EXPECT_TRUE(waitUntil([&] { return window.clicks == 1; }, 3s)) << "the click did not reach the panel";
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "x"}), 0);
    EXPECT_TRUE(waitUntil([&] { return window.keys == "x"; }, 3s))
        << "the key did not reach the window: '" << window.keys.toStdString() << "'";
    EXPECT_EQ(player.Mode(), mpPlaying);
}

TEST_F(MediaPlayerTest, TheEndOfAClipWakesTheIdleHandler) {
    // An idle handler that leaves Done true runs again only after an event: the player
    // must post one when the clip ends, or playback would never learn of it.
    player.SetFileName(clip("mjpeg.avi"));
    player.Open();
    TMPModes seen = mpNotReady;
    int passes = 0;
    QEventLoop loop;
    Application->OnIdle = [&](QObject*, bool&) {
        ++passes;
        seen = player.Mode();
        if (seen == mpStopped) loop.quit();
    };
    player.Play();
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    loop.exec();
    Application->OnIdle = nullptr;
    EXPECT_EQ(seen, mpStopped) << "the idle handler never saw the end";
    EXPECT_LT(timer.elapsed(), 2000) << "the end was seen only when something else woke the loop";
    EXPECT_LT(passes, 100) << "the idle handler spun";
}
}  // namespace

TEST_F(MediaPlayerTest, TheLastPictureOfEveryClipIsSeenBeforeTheNextStarts) {
    // Each clip is grey and ends on one picture (a tenth of a second) of its own colour. As
    // playback does, the next clip is named while one plays, and opened when Mode reads
    // stopped; the player has it ready in its second core and swaps. Each colour must reach
    // the screen, in turn, between the grey of its own clip and the grey of the next, and
    // nothing black between them: a clip that ends too early, a switch that drops pictures
    // or one that shows the panel shows in the sequence. The same file after itself is a
    // list of one item that loops (both cores hold it); back to the first after the last
    // is the same for the player as any next item.
    struct Case {
        std::vector<const char*> clips;
        std::string expected;  // grey, then each clip's colour, repeats folded
    };
    const Case cases[] = {
        {{"ends-red.avi", "ends-green.avi", "ends-blue.avi", "ends-yellow.avi", "ends-red.avi"}, "gRgGgBgYgR"},
        {{"ends-blue.avi", "ends-blue.avi", "ends-blue.avi"}, "gBgBgB"},     // with sound
        {{"ends-green.avi", "ends-green.avi", "ends-green.avi"}, "gGgGgG"},  // without
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const Sequence played = playInTurn(c.clips);
        ASSERT_TRUE(played.failure.isEmpty()) << played.failure.toStdString();
        EXPECT_TRUE(played.reachedTheLast) << "playback did not get to the last clip";
        EXPECT_EQ(played.seen, c.expected) << "seen on screen: " << played.seen;
        EXPECT_FALSE(played.black) << "black between two clips; seen on screen: " << played.seen;
    }
}

TEST_F(MediaPlayerTest, PicturesStandForTheirTimeAndChangeAsClipsDo) {
    // Still pictures of every format in a list with clips: each picture stands for the set time
    // and the changes, picture to picture, clip to picture and picture to clip, go as from clip
    // to clip, without black. An animated GIF plays as a clip. A list of one picture that loops
    // shows that picture without a break.
    setStillSeconds(0.8);
    struct Case {
        std::vector<const char*> clips;
        std::string expected;
    };
    const Case cases[] = {
        {{"picture-red.jpg", "picture-green.png", "picture-blue.webp", "picture-yellow.bmp", "picture-red.gif"},
         "RGBYR"},
        {{"ends-blue.avi", "picture-green.png", "ends-red.avi", "picture-yellow.bmp", "anim.gif", "picture-blue.webp"},
         "gBGgRYRGB"},
        {{"picture-green.png", "picture-green.png", "picture-green.png"}, "G"},
        {{"anim.gif", "anim.gif", "picture-yellow.bmp"}, "RGRGY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const Sequence played = playInTurn(c.clips);
        ASSERT_TRUE(played.failure.isEmpty()) << played.failure.toStdString();
        EXPECT_TRUE(played.reachedTheLast) << "playback did not get to the last item";
        EXPECT_EQ(played.seen, c.expected) << "seen on screen: " << played.seen;
        EXPECT_FALSE(played.black) << "black between two items; seen on screen: " << played.seen;
        // Each picture that stood alone between other colours stood for its time. The bounds
        // only catch a time not set or not kept (mpv's own default is one second); how close
        // it comes is measured by bench/media_transition_bench.
        for (const Sequence::Span& span : played.spans) {
            if (!span.picture) continue;
            SCOPED_TRACE(std::string(1, span.colour));
            EXPECT_GT(span.ms, 700);
            EXPECT_LT(span.ms, 1000);
        }
        // One picture three times over: three times as long on screen, in one piece.
        if (c.expected == "G") {
            EXPECT_GT(played.spans.back().ms, 3 * 700);
        }
    }
}

TEST_F(MediaPlayerTest, PicturesStandUprightAndWholeOnBlack) {
    // The Exif orientation turns a phone's photo upright: 320x160 stored, 160x320 shown, red
    // above blue. Transparent parts show black. Own size centred, or stretched to the panel.
    player.SetFileName(clip("orient-6.jpg"));
    ASSERT_NO_THROW(player.Open());
    // 160x320 in the middle: 560..720 across, 200..520 down.
    EXPECT_TRUE(
        shows({{640, 250, kRed}, {640, 470, kBlue}, {550, 300, kBlack}, {730, 300, kBlack}, {640, 190, kBlack}}))
        << "the photo does not stand upright at its own size in the middle";
    player.SetDisplayRect(QRect(0, 0, 1280, 720));
    EXPECT_TRUE(shows({{2, 2, kRed}, {1277, 350, kRed}, {2, 717, kBlue}, {1277, 370, kBlue}}))
        << "the upright photo does not fill the panel";

    player.SetFileName(clip("alpha.png"));
    ASSERT_NO_THROW(player.Open());
    EXPECT_TRUE(shows({{500, 360, kBlack}, {780, 360, kGreen}, {470, 360, kBlack}}))
        << "a transparent part is not black";
    player.SetDisplayRect(QRect(0, 0, 1280, 720));
    EXPECT_TRUE(shows({{2, 2, kBlack}, {630, 360, kBlack}, {650, 360, kGreen}, {1277, 717, kGreen}}))
        << "a stretched picture's transparent part is not black";
}

TEST_F(MediaPlayerTest, EachBadPictureSaysWhyAndABombTakesNoMemory) {
    // Bad pictures take the way of bad movies. A picture whose header claims 30000x30000 pixels
    // is refused before the decoder, prepared or opened: decoded it would take gigabytes.
    badFiles = true;
    struct Case {
        const char* name;
        OpenFailure failure;
    };
    const Case cases[] = {
        {"cut.png", OpenFailure::Damaged},          {"garbage.png", OpenFailure::Damaged},
        {"empty.png", OpenFailure::Empty},          {"text.jpg", OpenFailure::UnknownFormat},
        {"huge.png", OpenFailure::PictureTooLarge}, {"anim.webp", OpenFailure::AnimationUnreadable},
    };
    const auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, residentPages = 0;
        statm >> pages >> residentPages;
        return residentPages * (sysconf(_SC_PAGESIZE) / 1024);  // kB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.SetFileName(clip("picture-green.png"));
        ASSERT_NO_THROW(player.Open());
        player.Play();
        player.PrepareNext(clip(c.name));
        const long before = resident();
        waitUntil([] { return false; }, 300ms);
        player.SetFileName(clip(c.name));
        try {
            player.Open();
            ADD_FAILURE() << "Open did not fail";
        } catch (const EMCIDeviceError& error) {
            EXPECT_EQ(error.Message(), OpenFailureMessage(c.failure));
        }
        EXPECT_LT(resident() - before, 100 * 1024) << "kB taken while the bad picture was prepared and opened";
        EXPECT_FALSE(player.IsOpen());
        EXPECT_TRUE(shows({{640, 360, kBlack}}));
    }
    player.SetFileName(clip("picture-green.png"));
    ASSERT_NO_THROW(player.Open());
    EXPECT_TRUE(shows({{640, 360, kGreen}}));
}

TEST_F(MediaPlayerTest, TheGpuOutputPlacesThePictureAndLetsClicksThrough) {
    // Machines with a GPU draw through mpv's GPU output. The dummy driver has no GPU: this
    // runs it on the software renderer, which the player otherwise leaves for the X11 outputs.
    player.useGpuOnSoftwareRenderer(true);
    expectedVideoOutput = "gpu";
    player.SetFileName(clip("red-4x3.avi"));
    ASSERT_NO_THROW(player.Open());
    ASSERT_EQ(player.videoOutput(), "gpu");

    // Own size, centred.
    EXPECT_TRUE(shows({{640, 360, kRed},
                       {484, 244, kRed},
                       {795, 475, kRed},
                       {470, 360, kBlack},
                       {810, 360, kBlack},
                       {640, 230, kBlack},
                       {640, 490, kBlack}}))
        << "unstretched clip not centred at its own size";
    // Stretched to a part of the panel, and nothing drawn outside it.
    player.SetDisplayRect(QRect(100, 50, 640, 200));
    EXPECT_TRUE(shows({{104, 54, kRed},
                       {735, 245, kRed},
                       {95, 150, kBlack},
                       {745, 150, kBlack},
                       {400, 45, kBlack},
                       {400, 255, kBlack},
                       {1000, 500, kBlack}}))
        << "clip not stretched to the rectangle";
    // Stretched to the whole panel, playing; a click on the picture reaches the panel.
    player.SetDisplayRect(QRect(0, 0, 1280, 720));
    player.Play();
    EXPECT_TRUE(shows({{2, 2, kRed}, {1277, 2, kRed}, {2, 717, kRed}, {1277, 717, kRed}}))
        << "stretched clip does not fill the panel";
    window.activateWindow();
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "640", "360", "click", "1"}), 0);
    EXPECT_TRUE(waitUntil([&] { return window.clicks == 1; }, 3s)) << "the click did not reach the panel";
    EXPECT_EQ(player.Mode(), mpPlaying);
    player.Close();
    EXPECT_TRUE(shows({{640, 360, kBlack}}));
}

TEST_F(MediaPlayerTest, APreparedClipThatIsNotOpenedIsNeverSeen) {
    // The green clip is prepared while a grey one plays; then another file is opened at the
    // end, or the clip is closed before it. Green must never reach the screen.
    std::string seen;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QImage pixel = QGuiApplication::primaryScreen()->grabWindow(0, 640, 360, 1, 1).toImage();
        if (near(pixel.pixel(0, 0), kGreen) && seen.empty()) seen = "green";
    });
    sampler.start(2);

    // Another file opened after the end.
    player.SetFileName(clip("ends-yellow.avi"));
    ASSERT_NO_THROW(player.Open());
    player.Play();
    player.PrepareNext(clip("green-big-4x3.avi"));
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == mpStopped; }, 5s));
    player.SetFileName(clip("red-4x3.avi"));
    ASSERT_NO_THROW(player.Open());
    player.Play();
    EXPECT_TRUE(shows({{640, 360, kRed}}));
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(seen, "") << "the prepared clip showed when another file was opened";

    // Prepared, then another name prepared instead, then closed before the end.
    player.PrepareNext(clip("green-big-4x3.avi"));
    player.PrepareNext(clip("ends-blue.avi"));
    player.SetFileName(clip("ends-blue.avi"));
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == mpStopped; }, 5s));
    ASSERT_NO_THROW(player.Open());  // taken over: the blue one, not the green
    player.Play();
    player.PrepareNext(clip("green-big-4x3.avi"));
    waitUntil([] { return false; }, 200ms);
    player.Close();
    waitUntil([] { return false; }, 800ms);
    EXPECT_EQ(seen, "") << "a dropped or closed prepared clip showed";
    EXPECT_TRUE(shows({{640, 360, kBlack}}));
}
