// Time lost between clips: our media player playing ten 1-second clips one after another the
// way playback does, against the mpv command line playing the same ten clips as its playlist.
// Run on an X server:
//   tools/with-xorg build-<you>/bench/media_transition_bench [ROUNDS]
// mpv: the command line with the ten clips as its playlist, with our settings and with its
// own defaults.
// Ours: an idle handler that, when Mode reads stopped, opens the next clip, plays it and
// names the one after it (PlaybackIdle's steps), in a full-screen 1280x720 window. Each side also plays the first
// clip alone; lost per transition = (wall of ten - wall of one - 9 s) / 9, so starting and
// stopping cancel out and what is left is the time between the clips. Two sets of clips:
// with sound (as bench/playback_bench.py makes them) and the same without sound.
// The colour probe watches the ten clips of both: each clip is one colour, its last picture
// white, and the pixel in the middle of the screen is read about every millisecond. Lost per
// transition on screen = (first picture of the tenth clip - first picture of the second) / 8
// - 1 s; it also counts black samples between the clips and the white last pictures seen.
#include "Application.h"
#include "ColourProbe.h"
#include "FullScreenPanel.h"
#include "MpvCommandLine.h"
#include "MpvMediaPlayer.h"
#include "Timing.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <optional>
#include <string>
#include <vector>

namespace {
// The clips' colours in order (each differs much from the one before it), and their last
// picture.
struct Rgb {
    int r, g, b;
};
constexpr std::array<Rgb, 10> kColours{{{255, 0, 0},
                                        {0, 255, 0},
                                        {0, 0, 255},
                                        {255, 255, 0},
                                        {255, 0, 255},
                                        {0, 255, 255},
                                        {255, 128, 0},
                                        {128, 0, 255},
                                        {128, 128, 128},
                                        {128, 255, 0}}};

double distance(const ColourSample& s, const Rgb& c) { return std::hypot(std::hypot(s.r - c.r, s.g - c.g), s.b - c.b); }
double distance(const ColourSample& a, const ColourSample& b) { return distance(a, Rgb{b.r, b.g, b.b}); }

// What the probe saw of ten clips. The colours on screen are not exactly those of the clips
// (the encoder's and mpv's colour conversions differ), so a clip begins where the colour
// moves far from the one of the clip before, and is neither white nor black.
struct Screen {
    double lostMs = NAN;   // per transition, from the second clip's first picture to the tenth's
    int clips = 0;         // clips seen (10 at best)
    double blackMs = 0;    // black on screen between the first clip's first picture and the tenth's
    int blackRuns = 0;     // how many times it went black there
    int lastPictures = 0;  // white last pictures seen between two clips (9 at best)
};

Screen analyse(const std::vector<ColourSample>& changes) {
    Screen screen;
    std::vector<double> starts;
    std::optional<ColourSample> clip;  // the colour of the clip on screen
    bool whiteSince = false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const ColourSample& s = changes[i];
        const double until = i + 1 < changes.size() ? changes[i + 1].ms : s.ms;
        if (distance(s, Rgb{0, 0, 0}) < 40) {
            if (!starts.empty() && starts.size() < 10) {
                screen.blackMs += until - s.ms;
                ++screen.blackRuns;
            }
        } else if (distance(s, Rgb{255, 255, 255}) < 60) {
            whiteSince = true;
        } else if (!clip || distance(s, *clip) > 60) {
            if (clip && whiteSince) ++screen.lastPictures;
            starts.push_back(s.ms);
            clip = s;
            whiteSince = false;
        }
    }
    screen.clips = static_cast<int>(starts.size());
    if (starts.size() == 10) screen.lostMs = (starts[9] - starts[1]) / 8 - 1000;
    if (qEnvironmentVariableIsSet("ZK_BENCH_PROBE_LOG")) {
        std::ofstream log(qgetenv("ZK_BENCH_PROBE_LOG").toStdString(), std::ios::app);
        log << std::fixed << std::setprecision(1);
        for (const ColourSample& c : changes) log << c.ms << ' ' << c.r << ' ' << c.g << ' ' << c.b << '\n';
        log << "--\n";
    }
    return screen;
}

// The process's resident memory and threads, as /proc says them.
struct Use {
    long rssKb = 0;
    int threads = 0;
};

Use processUse() {
    Use use;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") status >> use.rssKb;
        if (key == "Threads:") status >> use.threads;
        status.ignore(1 << 20, '\n');
    }
    return use;
}

struct Gaps {
    double wall = 0;           // seconds from the first Play to the end of the last clip
    Use atStart;               // memory and threads at the first Play, with one core
    Use peak;                  // the most memory and threads while the clips played
    std::vector<double> ends;  // per transition: ms from the wake-up that shows the end to Play's return
    Screen screen;
};

Gaps playOurs(QWidget& panel, const std::vector<QByteArray>& clips) {
    Gaps gaps;
    ColourProbe probe;
    if (clips.size() > 1) probe.start();
    MpvMediaPlayer player;  // a new mpv core each round, as the command line starts afresh
    player.SetDisplay(&panel);
    player.SetFileName(clips[0]);
    player.Open();

    QElapsedTimer wall;
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const Use now = processUse();
        gaps.peak.rssKb = std::max(gaps.peak.rssKb, now.rssKb);
        gaps.peak.threads = std::max(gaps.peak.threads, now.threads);
    });
    sampler.start(50);
    std::size_t next = 1;
    Application->OnIdle = [&](QObject*, bool& done) {
        if (player.Mode() == mpStopped) {
            if (next == clips.size()) {
                gaps.wall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
                loop.quit();
                return;
            }
            QElapsedTimer took;
            took.start();
            player.SetFileName(clips[next++]);
            player.Open();
            player.Play();
            gaps.ends.push_back(static_cast<double>(took.nsecsElapsed()) / 1e6);
            player.PrepareNext(next < clips.size() ? clips[next] : QByteArray());
        }
        done = false;
    };
    wall.start();
    player.Play();
    gaps.atStart = processUse();
    player.PrepareNext(clips.size() > 1 ? clips[1] : QByteArray());
    loop.exec();
    Application->OnIdle = nullptr;
    if (clips.size() > 1) gaps.screen = analyse(probe.stop());
    player.Close();
    return gaps;
}

struct CommandLineGaps {
    double wall = 0;
    Screen screen;
};

CommandLineGaps playCommandLine(const std::vector<QByteArray>& clips, MpvSettings settings = MpvSettings::Ours) {
    ColourProbe probe;
    if (clips.size() > 1) probe.start();
    CommandLineGaps gaps;
    gaps.wall = RunMpvCommandLine(clips, settings).wallSeconds;
    if (clips.size() > 1) gaps.screen = analyse(probe.stop());
    return gaps;
}

QByteArray makeClip(const QTemporaryDir& dir, int index, bool sound) {
    // As bench/playback_bench.py makes them: MS-MPEG4 v2 640x480 at 25 fps with PCM sound,
    // each clip one colour with a white last picture, and a tone of its own.
    const QString path = dir.filePath(QStringLiteral("one-%1%2.avi").arg(index).arg(sound ? "" : "-silent"));
    const Rgb c = kColours[static_cast<std::size_t>(index)];
    const QString video = QStringLiteral(
                              "color=c=0x%1%2%3:size=640x480:rate=25:duration=1,"
                              "drawbox=x=0:y=0:w=640:h=480:color=white:t=fill:enable='gte(n,24)'")
                              .arg(c.r, 2, 16, QChar('0'))
                              .arg(c.g, 2, 16, QChar('0'))
                              .arg(c.b, 2, 16, QChar('0'));
    QStringList args = {
        "-nostdin", "-loglevel",
        "error",    "-y",
        "-f",       "lavfi",
        "-i",       video,
        "-f",       "lavfi",
        "-i",       QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=1").arg(300 + 100 * index),
        "-c:v",     "msmpeg4v2",
        "-q:v",     "4"};
    args << (sound ? QStringList{"-c:a", "pcm_s16le"} : QStringList{"-an"}) << path;
    if (QProcess::execute("ffmpeg", args) != 0) {
        std::fprintf(stderr, "could not make the clips\n");
        std::exit(2);
    }
    return QFile::encodeName(path);
}

void measure(const char* title, QWidget& panel, const std::vector<QByteArray>& ten, int rounds) {
    const std::vector<QByteArray> one = {ten[0]};
    std::vector<double> ours, theirs, defaults, ends, oursScreen, theirsScreen;
    std::printf("%s\n", title);
    std::printf(
        "round  ours: ten s  one s  lost/transition ms  end-to-Play ms (median, max)   "
        "mpv, our settings: ten s  one s  lost ms   mpv, its defaults: ten s  one s  lost ms\n");
    for (int i = 0; i < rounds; ++i) {
        const Gaps a = playOurs(panel, ten);
        const Gaps b = playOurs(panel, one);
        const CommandLineGaps tenThem = playCommandLine(ten);
        const double c = tenThem.wall;
        const double d = playCommandLine(one).wall;
        const double e = playCommandLine(ten, MpvSettings::Defaults).wall;
        const double f = playCommandLine(one, MpvSettings::Defaults).wall;
        auto lost = [](double tenWall, double oneWall) { return (tenWall - oneWall - 9.0) / 9.0 * 1000; };
        ours.push_back(lost(a.wall, b.wall));
        theirs.push_back(lost(c, d));
        defaults.push_back(lost(e, f));
        ends.insert(ends.end(), a.ends.begin(), a.ends.end());
        if (qEnvironmentVariableIsSet("ZK_BENCH_VERBOSE")) {
            std::fprintf(stderr, "end seen to Play returned, ms:");
            for (double x : a.ends) std::fprintf(stderr, " %.1f", x);
            std::fprintf(stderr, "\n");
        }
        std::printf("%5d  %10.3f  %5.3f  %18.1f  %14.1f  %6.1f   %22.3f  %5.3f  %7.1f   %22.3f  %5.3f  %7.1f\n", i + 1,
                    a.wall, b.wall, ours.back(), median(a.ends), *std::max_element(a.ends.begin(), a.ends.end()), c, d,
                    theirs.back(), e, f, defaults.back());
        auto show = [](const char* who, const Screen& s) {
            std::printf(
                "       on screen, %s: lost per transition %.1f ms, %d clips seen, black %d times (%.1f ms), "
                "last pictures seen %d of 9\n",
                who, s.lostMs, s.clips, s.blackRuns, s.blackMs, s.lastPictures);
        };
        show("ours", a.screen);
        // What the process gains from its first Play to its peak: one core alone, or two.
        auto grew = [](const Gaps& g) { return static_cast<double>(g.peak.rssKb - g.atStart.rssKb) / 1024; };
        std::printf(
            "       ours, from the first Play to the peak: one clip (one core) +%.1f MB, %d to %d threads; "
            "ten clips (a second core) +%.1f MB, %d to %d threads\n",
            grew(b), b.atStart.threads, b.peak.threads, grew(a), a.atStart.threads, a.peak.threads);
        show("mpv, our settings", tenThem.screen);
        oursScreen.push_back(a.screen.lostMs);
        theirsScreen.push_back(tenThem.screen.lostMs);
        std::fflush(stdout);
    }
    std::printf("median lost per transition on screen: ours %.1f ms, mpv with our settings %.1f ms\n",
                median(oursScreen), median(theirsScreen));
    std::printf(
        "median lost per transition: ours %.1f ms, mpv with our settings %.1f ms, mpv with its defaults %.1f ms; "
        "end seen to Play returned: median %.1f ms, max %.1f ms\n\n",
        median(ours), median(theirs), median(defaults), median(ends), *std::max_element(ends.begin(), ends.end()));
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", "xcb");
    TApplication app(1, argv);
    app.Initialize();

    QTemporaryDir dir;
    std::vector<QByteArray> withSound, silent;
    for (int i = 0; i < 10; ++i) {
        withSound.push_back(makeClip(dir, i, true));
        silent.push_back(makeClip(dir, i, false));
    }

    FullScreenPanel screen;
    QWidget& panel = screen.panel();

    measure("Ten 1 s clips with sound", panel, withSound, rounds);
    measure("The same without sound", panel, silent, rounds);
    return 0;
}
