/*
 * Spawns the mpv executable with a fixed option list, then the extra options, then the clips,
 * waits for it to exit, and reports its CPU time, wall time and peak resident memory. A watcher
 * thread polls the child's /proc status while the caller blocks in wait4. The shared ended flag
 * stops the watcher once the wait returns, and the thread is joined before the result is built.
 */
#include "MpvCommandLine.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
}  // namespace

CommandLineRun RunMpvCommandLine(const std::vector<QByteArray>& clips, MpvSettings settings,
                                 const std::vector<std::string>& extra) {
    // Ours: the table of the media layer as command-line options. On the dummy X server, which
    // has no GPU and no Xv adaptor, ours uses the X11 output alone.
    std::vector<std::string> args = {"mpv",
                                     "--no-config",
                                     "--no-terminal",
                                     "--fs",
                                     "--video-unscaled=downscale-big",
                                     "--vo=x11",
                                     "--hwdec=no",
                                     "--audio-fallback-to-null=yes",
                                     "--ao-null-buffer=0.02",
                                     "--audio-buffer=0",
                                     "--demuxer=lavf",
                                     "--osc=no",
                                     "--load-scripts=no",
                                     "--load-stats-overlay=no",
                                     "--load-osd-console=no",
                                     "--ytdl=no",
                                     "--input-default-bindings=no",
                                     "--input-vo-keyboard=no",
                                     "--input-cursor=no",
                                     "--cursor-autohide=always",
                                     "--osd-level=0",
                                     "--audio-display=no",
                                     "--keep-open=no",
                                     "--prefetch-playlist=yes",
                                     "--gapless-audio=weak"};
    // Defaults replaces the whole list rather than adding to it.
    if (settings == MpvSettings::Defaults) args = {"mpv", "--no-config", "--no-terminal", "--fs"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const QByteArray& clip : clips) args.push_back(clip.toStdString());
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, which must stay alive and unchanged until the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const double start = now();
    pid_t pid = 0;
    // posix_spawnp looks mpv up on PATH; a failed spawn ends the whole benchmark with exit code 2.
    if (posix_spawnp(&pid, "mpv", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start mpv\n");
        std::exit(2);
    }
    // The child's peak memory from its own /proc entry, read beside the wait while it runs: the
    // rusage of a spawned child counts the parent's memory at the spawn too (the kernel keeps the
    // peak across exec).
    std::atomic<bool> ended{false};
    std::atomic<long> peakKb{0};
    std::thread watcher([&] {
        const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
        while (!ended) {
            std::ifstream file(statusPath);
            for (std::string line; std::getline(file, line);)
                if (line.rfind("VmHWM:", 0) == 0) peakKb = std::max(peakKb.load(), std::atol(line.c_str() + 6));
            timespec pause{0, 20'000'000};
            nanosleep(&pause, nullptr);
        }
    });
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // Set only after the wait, so the watcher polls for the child's whole run, one read about
    // every 20 ms.
    ended = true;
    watcher.join();
    // Wall time counts from just before the spawn, so it includes mpv's own start.
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), now() - start, peakKb.load()};
}
