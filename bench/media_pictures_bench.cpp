// Still pictures in a show, against the mpv command line in the same run:
//   tools/with-xorg build-<you>/bench/media_pictures_bench [ROUNDS]
// Changes: a list of 1280x720 pictures (JPEG with an Exif block, PNG, WebP, BMP) and 1-second
// clips, one colour each, every picture up for 1 s, so that every kind of change comes up:
// picture to picture, picture to clip, clip to picture, clip to clip. Ours plays it the way
// playback does (PlaybackIdle's steps: open when Mode reads stopped, play, name the next); mpv
// plays it as its playlist with --image-display-duration=1. The colour probe reads the middle of
// the screen about every millisecond; an item begins when its colour comes up, and the time lost
// at a change is the time from one item's start to the next one's, less the item's own second.
// Large photos: four 6000x4000 JPEGs (24 megapixels, noisy as a camera's, 4 s each), ours
// against `mpv --image-display-duration=4` with the same outputs: the peak resident memory of
// the whole process (ours: this benchmark's, with Qt, the window and both cores), and the time
// lost at each change.
#include "Application.h"
#include "ColourProbe.h"
#include "FullScreenPanel.h"
#include "MpvCommandLine.h"
#include "MpvMediaPlayer.h"
#include "Timing.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {
struct Rgb {
    int r, g, b;
};

struct Item {
    const char* name;  // file name; a picture by its extension, or a clip (.avi)
    Rgb colour;
};

double distance(const ColourSample& s, const Rgb& c) { return std::hypot(std::hypot(s.r - c.r, s.g - c.g), s.b - c.b); }

QByteArray make(const QTemporaryDir& dir, const Item& item, const char* size, bool noisy) {
    const QString path = dir.filePath(QString::fromUtf8(item.name));
    QString source = QStringLiteral("color=c=0x%1%2%3:size=%4")
                         .arg(item.colour.r, 2, 16, QChar('0'))
                         .arg(item.colour.g, 2, 16, QChar('0'))
                         .arg(item.colour.b, 2, 16, QChar('0'))
                         .arg(QString::fromUtf8(size));
    if (noisy) source += QStringLiteral(",noise=alls=24:allf=u");
    const bool clip = path.endsWith(QLatin1String(".avi"));
    QStringList args = {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i"};
    if (clip) {
        args << source + QStringLiteral(":rate=25:duration=1") << "-c:v"
             << "mjpeg"
             << "-q:v"
             << "3"
             << "-an";
    } else {
        args << source << "-frames:v"
             << "1"
             << "-q:v"
             << "2";
    }
    args << path;
    if (QProcess::execute("ffmpeg", args) != 0) {
        std::fprintf(stderr, "could not make %s\n", item.name);
        std::exit(2);
    }
    if (path.endsWith(QLatin1String(".jpg"))) {
        // A camera's Exif block first, as the pictures of a phone have it.
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        file.close();
        const QByteArray exif(
            "\xff\xe1\x00\x22"
            "Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00"
            "\x00\x00\x00\x00\x00",
            36);
        bytes.insert(2, exif);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    return QFile::encodeName(path);
}

// When each item's colour first came up, in order; NaN for one never seen. Black between the
// first item's start and the last's is counted.
struct Screen {
    std::vector<double> starts;
    int blackRuns = 0;
    double blackMs = 0;
};

Screen analyse(const std::vector<ColourSample>& changes, const std::vector<Item>& items) {
    Screen screen;
    std::size_t next = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const ColourSample& s = changes[i];
        if (next < items.size() && distance(s, items[next].colour) < 90) {
            screen.starts.push_back(s.ms);
            ++next;
        } else if (next > 0 && next < items.size() && distance(s, Rgb{0, 0, 0}) < 40) {
            ++screen.blackRuns;
            screen.blackMs += (i + 1 < changes.size() ? changes[i + 1].ms : s.ms) - s.ms;
        }
    }
    screen.starts.resize(items.size(), NAN);
    return screen;
}

long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
        if (key == "VmHWM:") status >> kb;
        status.ignore(1 << 20, '\n');
    }
    return kb;
}

// Starts the peak over from what the process holds now (the kernel's own reset).
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

Screen playOurs(QWidget& panel, const std::vector<QByteArray>& files, const std::vector<Item>& items,
                double stillSeconds) {
    ColourProbe probe;
    probe.start();
    MpvMediaPlayer player;
    ShowSettings settings;
    settings.stillSeconds = stillSeconds;
    player.SetShowSettings(settings);
    player.SetDisplay(&panel);
    player.SetFileName(files[0]);
    player.Open();
    QEventLoop loop;
    std::size_t next = 1;
    Application->OnIdle = [&](QObject*, bool& done) {
        if (player.Mode() == mpStopped) {
            if (next == files.size()) {
                loop.quit();
                return;
            }
            player.SetFileName(files[next++]);
            player.Open();
            player.Play();
            player.PrepareNext(next < files.size() ? files[next] : QByteArray());
        }
        done = false;
    };
    player.Play();
    player.PrepareNext(files[1]);
    loop.exec();
    Application->OnIdle = nullptr;
    const Screen screen = analyse(probe.stop(), items);
    player.Close();
    return screen;
}

Screen playCommandLine(const std::vector<QByteArray>& files, const std::vector<Item>& items, double stillSeconds,
                       long* peakKb) {
    ColourProbe probe;
    probe.start();
    // Our outputs and settings, but mpv's own choice of demuxer, which shows every picture here.
    const CommandLineRun run = RunMpvCommandLine(
        files, MpvSettings::Ours, {"--demuxer=", "--image-display-duration=" + std::to_string(stillSeconds)});
    if (peakKb != nullptr) *peakKb = run.peakRssKb;
    return analyse(probe.stop(), items);
}

// The time lost at each change, by its kind ("pp", "pc", "cp", "cc"): from one item's start to
// the next's, less the item's own time.
void addLosses(const Screen& screen, const std::vector<Item>& items, double itemMs,
               std::vector<std::pair<std::string, double>>& losses) {
    auto kind = [](const Item& item) { return QByteArray(item.name).endsWith(".avi") ? 'c' : 'p'; };
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
        losses.push_back(
            {std::string{kind(items[i]), kind(items[i + 1])}, screen.starts[i + 1] - screen.starts[i] - itemMs});
}

void report(const char* who, const std::vector<std::pair<std::string, double>>& losses, const Screen& last) {
    std::printf("  %-28s", who);
    for (const char* kind : {"pp", "pc", "cp", "cc"}) {
        std::vector<double> of;
        for (const auto& [k, ms] : losses)
            if (k == kind) of.push_back(ms);
        if (of.empty()) continue;
        const auto [low, high] = std::minmax_element(of.begin(), of.end());
        std::printf("  %s %6.1f (%6.1f..%6.1f)", kind, median(of), *low, *high);
    }
    std::printf("   black %d times (%.1f ms) in the last round\n", last.blackRuns, last.blackMs);
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    qputenv("QT_QPA_PLATFORM", "xcb");
    TApplication app(1, argv);
    app.Initialize();
    FullScreenPanel screen;
    QWidget& panel = screen.panel();
    QTemporaryDir dir;

    // Large photos first, while this process has held nothing larger.
    const std::vector<Item> photos = {{"photo-red.jpg", {255, 0, 0}},
                                      {"photo-green.jpg", {0, 255, 0}},
                                      {"photo-blue.jpg", {0, 0, 255}},
                                      {"photo-yellow.jpg", {255, 255, 0}}};
    std::vector<QByteArray> photoFiles;
    for (const Item& item : photos) photoFiles.push_back(make(dir, item, "6000x4000", true));
    std::printf("Four 24-megapixel JPEGs (6000x4000, %lld kB each), 4 s each\n",
                static_cast<long long>(QFileInfo(QString::fromLocal8Bit(photoFiles[0])).size() / 1024));
    std::vector<std::pair<std::string, double>> oursLost, theirsLost;
    Screen oursLast, theirsLast;
    std::vector<double> oursPeak, theirsPeak;
    for (int i = 0; i < rounds; ++i) {
        resetPeakRss();
        oursLast = playOurs(panel, photoFiles, photos, 4);
        oursPeak.push_back(static_cast<double>(peakRssKb()) / 1024);
        addLosses(oursLast, photos, 4000, oursLost);
        long kb = 0;
        theirsLast = playCommandLine(photoFiles, photos, 4, &kb);
        theirsPeak.push_back(static_cast<double>(kb) / 1024);
        addLosses(theirsLast, photos, 4000, theirsLost);
        std::printf("  round %d: peak resident memory ours %.0f MB, mpv %.0f MB (%.2f x)\n", i + 1, oursPeak.back(),
                    theirsPeak.back(), oursPeak.back() / theirsPeak.back());
    }
    std::printf("  median peak: ours %.0f MB, mpv %.0f MB; ms lost per change, median (min..max):\n", median(oursPeak),
                median(theirsPeak));
    report("ours", oursLost, oursLast);
    report("mpv, our outputs", theirsLost, theirsLast);

    const std::vector<Item> items = {
        {"red.jpg", {255, 0, 0}},       {"green.png", {0, 255, 0}},     {"blue.avi", {0, 0, 255}},
        {"yellow.webp", {255, 255, 0}}, {"magenta.avi", {255, 0, 255}}, {"cyan.avi", {0, 255, 255}},
        {"orange.bmp", {255, 128, 0}},  {"purple.jpg", {128, 0, 255}},  {"grey.avi", {128, 128, 128}}};
    std::vector<QByteArray> files;
    for (const Item& item : items) files.push_back(make(dir, item, "1280x720", false));
    oursLost.clear();
    theirsLost.clear();
    for (int i = 0; i < rounds; ++i) {
        oursLast = playOurs(panel, files, items, 1);
        addLosses(oursLast, items, 1000, oursLost);
        theirsLast = playCommandLine(files, items, 1, nullptr);
        addLosses(theirsLast, items, 1000, theirsLost);
    }
    std::printf(
        "\nPictures (1 s each) and 1 s clips, every kind of change; ms lost per change, median (min..max), "
        "%d rounds:\n",
        rounds);
    report("ours", oursLost, oursLast);
    report("mpv, our outputs", theirsLost, theirsLast);
    return 0;
}
