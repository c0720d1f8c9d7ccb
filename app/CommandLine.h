// The command line: the options that begin with "--" and the files that follow them. Files
// stay byte strings exactly as they came; only the options are read.
#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

struct ScreenSizeOption {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSizeOption&) const = default;
};

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    bool play = false;                       // --play: start full-screen playback once start-up is done
    bool loop = false;                       // --loop: tick LoopPlayMode
    bool stretch = false;                    // --stretch: tick StretchMode
    std::optional<ScreenSizeOption> mode;    // --mode=WxH: select that ScreenSize line
    std::optional<std::string> screen;       // --screen=NAME: open the main window on that output
    std::optional<double> still;             // --still=SECONDS: how long a still picture stays on screen
    std::optional<std::string> audioDevice;  // --audio-device=NAME: mpv's device name, or kListAudioDevices
    std::optional<int> volume;               // --volume=0..100
    std::vector<QByteArray> files;           // every other argument, in order
    std::string error;                       // what was wrong, for UsageError
};

// The value of --audio-device that asks for the list of devices instead of choosing one.
inline constexpr const char* kListAudioDevices = "help";

// Reads the arguments after the program's name. An argument that begins with "--" is an
// option until "--" itself ends the options; every other argument is a file, byte for byte.
// An empty argument ends the argument list, as the playlist has always taken it. --help and
// --version win over everything else; an unknown option or a malformed --mode value is a
// usage error, and so is a value of --still, --volume or --audio-device that the show cannot
// take. The last value of an option given twice wins.
CommandLine ParseCommandLine(const std::vector<QByteArray>& arguments);

// One option as --help and the manual page show it.
struct OptionDescription {
    const char* name;      // "--mode=WxH"
    const char* japanese;  // the line of --help
};
const std::vector<OptionDescription>& CommandLineOptions();

// The texts printed on standard output (--help, --version) and standard error (usage errors).
std::string HelpText();
std::string VersionText();
std::string UsageErrorText(const std::string& error);

// The exit code of a usage error.
inline constexpr int kUsageErrorExitCode = 2;

// For every action but Run: prints the help or the version on standard output, or the usage
// error on standard error, and gives the exit code (0, or 2 for a usage error).
int AnswerOnTerminal(const CommandLine& line);

// argv without the program's name, as byte strings.
std::vector<QByteArray> ArgumentsAfterName(int argc, char** argv);
