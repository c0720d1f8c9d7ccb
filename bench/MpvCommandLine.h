// Runs the mpv command line on clips with the settings our player gives libmpv, for the
// benchmarks that compare the two.
#pragma once

#include <QByteArray>

#include <string>
#include <vector>

struct CommandLineRun {
    double cpuSeconds = 0;   // user + system of the mpv process
    double wallSeconds = 0;  // from the start of the process to its end
    long peakRssKb = 0;      // the most resident memory the process had, seen every 20 ms
};

enum class MpvSettings {
    Ours,      // the settings our player gives libmpv (outputs, scaling, playlist, audio)
    Defaults,  // mpv's own defaults: only no configuration files and full screen
};

// Plays the clips one after another, full screen, and returns when mpv has quit. Without
// keep-open, so that mpv goes on to the next file by itself and quits after the last. `extra`
// options come after the settings' own.
CommandLineRun RunMpvCommandLine(const std::vector<QByteArray>& clips, MpvSettings settings = MpvSettings::Ours,
                                 const std::vector<std::string>& extra = {});
