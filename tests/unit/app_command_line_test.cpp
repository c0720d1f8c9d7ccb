// The command line: options, files kept byte for byte, usage errors, and --help against the
// manual page.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using Args = std::vector<QByteArray>;

// One parsing row. The fields after `files` have defaults, so a row lists values only up to its
// last non-default one, in the order play, loop, stretch, mode, screen; "options after a file
// still count" sets loop alone by giving play as false.
struct ParseCase {
    const char* what;
    Args arguments;
    CommandLine::Action action;
    Args files;
    // These flags, like mode and screen, are compared only when the expected action is Run.
    bool play = false, loop = false, stretch = false;
    std::optional<ScreenSizeOption> mode = std::nullopt;
    std::optional<std::string> screen = std::nullopt;
};

TEST(CommandLine, OptionsAndFiles) {
    // Bytes that are not valid UTF-8; the expected files hold the same bytes, so the parser must
    // not decode or re-encode arguments.
    const QByteArray notUtf8("/m/\xff\xfe movie.avi");
    // A newline inside a name must also survive unchanged.
    const QByteArray withNewline("/m/two\nlines.avi");
    // Among these rows, "-x" and "-" are files because only "--" options count, an empty argument
    // ends the list so even the later "--bogus" is ignored, and --help gives Help whatever its
    // position and whatever errors come with it.
    const std::vector<ParseCase> cases{
        {"no arguments", {}, CommandLine::Action::Run, {}},
        {"files only, byte for byte",
         {"a.avi", notUtf8, withNewline, "-x", "-"},
         CommandLine::Action::Run,
         {"a.avi", notUtf8, withNewline, "-x", "-"}},
        {"kiosk start",
         {"--play", "--loop", "--stretch", "--mode=800x600", "/m/a.avi"},
         CommandLine::Action::Run,
         {"/m/a.avi"},
         true,
         true,
         true,
         ScreenSizeOption{800, 600}},
        {"options after a file still count",
         {"/m/a.avi", "--loop"},
         CommandLine::Action::Run,
         {"/m/a.avi"},
         false,
         true},
        {"-- ends the options",
         {"--play", "--", "--loop", "--help", "--"},
         CommandLine::Action::Run,
         {"--loop", "--help", "--"},
         true},
        {"the last --mode wins",
         {"--mode=640x480", "--mode=1920x1080"},
         CommandLine::Action::Run,
         {},
         false,
         false,
         false,
         ScreenSizeOption{1920, 1080}},
        {"an empty argument ends the list", {"a.avi", "", "b.avi", "--bogus"}, CommandLine::Action::Run, {"a.avi"}},
        {"--help", {"a.avi", "--help"}, CommandLine::Action::Help, {}},
        {"--help wins over a wrong option", {"--bogus", "--help"}, CommandLine::Action::Help, {}},
        {"--version", {"--version", "--play"}, CommandLine::Action::Version, {}},
        {"--help after -- is a file", {"--", "--help"}, CommandLine::Action::Run, {"--help"}},
        {"unknown option", {"--fullscreen", "a.avi"}, CommandLine::Action::UsageError, {}},
        {"a single-dash option is a file", {"-h"}, CommandLine::Action::Run, {"-h"}},
        {"--mode without a value", {"--mode", "800x600"}, CommandLine::Action::UsageError, {}},
        {"--mode with an empty value", {"--mode="}, CommandLine::Action::UsageError, {}},
        {"--mode with one number", {"--mode=800"}, CommandLine::Action::UsageError, {}},
        {"--mode with a capital X", {"--mode=800X600"}, CommandLine::Action::UsageError, {}},
        {"--mode with a zero", {"--mode=0x600"}, CommandLine::Action::UsageError, {}},
        {"--mode with a leading zero", {"--mode=0800x600"}, CommandLine::Action::UsageError, {}},
        {"--mode with a sign", {"--mode=+800x600"}, CommandLine::Action::UsageError, {}},
        {"--mode with the depth", {"--mode=800x600(32)"}, CommandLine::Action::UsageError, {}},
        {"--mode past 16 bits", {"--mode=32768x600"}, CommandLine::Action::UsageError, {}},
        {"--mode at the largest size",
         {"--mode=32767x32767"},
         CommandLine::Action::Run,
         {},
         false,
         false,
         false,
         ScreenSizeOption{32767, 32767}},
        {"an option with a value it does not take", {"--play=yes"}, CommandLine::Action::UsageError, {}},
        {"--screen names an output",
         {"--screen=HDMI-1", "--play"},
         CommandLine::Action::Run,
         {},
         true,
         false,
         false,
         std::nullopt,
         "HDMI-1"},
        {"the last --screen wins",
         {"--screen=DP-1", "--screen=DUMMY1"},
         CommandLine::Action::Run,
         {},
         false,
         false,
         false,
         std::nullopt,
         "DUMMY1"},
        {"--screen without a value", {"--screen", "HDMI-1"}, CommandLine::Action::UsageError, {}},
        {"--screen with an empty value", {"--screen="}, CommandLine::Action::UsageError, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.files, c.files);
        // For Help, Version and UsageError only the action and an empty file list are checked; the
        // other fields have no expected value there.
        if (c.action != CommandLine::Action::Run) continue;
        EXPECT_EQ(line.play, c.play);
        EXPECT_EQ(line.loop, c.loop);
        EXPECT_EQ(line.stretch, c.stretch);
        EXPECT_EQ(line.mode, c.mode);
        // The screen is kept as the output's name string, with no check against real outputs.
        EXPECT_EQ(line.screen, c.screen);
    }
}

// The show's settings: the picture time, the sound device and the volume, each with the values
// the show can take and those it cannot.
TEST(CommandLine, ShowSettingOptions) {
    // Error rows give only the first three fields; the expected values stay nullopt.
    struct Case {
        const char* what;
        Args arguments;
        bool usageError;
        // The rows bound --still to plain decimal seconds from 0.5 to 86400 inclusive, with at
        // most one point, which may come first, and no sign or exponent.
        std::optional<double> still = std::nullopt;
        std::optional<std::string> audioDevice = std::nullopt;
        // The rows bound --volume to whole numbers 0..100 without a leading zero or sign.
        std::optional<int> volume = std::nullopt;
    };
    const std::vector<Case> cases{
        {"none given", {"a.avi"}, false},
        {"whole seconds", {"--still=10"}, false, 10.0},
        {"a fraction", {"--still=2.5"}, false, 2.5},
        {"the shortest", {"--still=0.5"}, false, 0.5},
        {"a point first", {"--still=.5"}, false, 0.5},
        {"a day", {"--still=86400"}, false, 86400.0},
        {"the last --still wins", {"--still=3", "--still=4"}, false, 4.0},
        {"too short", {"--still=0.4"}, true},
        {"zero", {"--still=0"}, true},
        {"longer than a day", {"--still=86400.5"}, true},
        {"negative", {"--still=-1"}, true},
        {"an exponent", {"--still=1e3"}, true},
        {"a comma", {"--still=2,5"}, true},
        {"two points", {"--still=1.2.3"}, true},
        {"a point alone", {"--still=."}, true},
        {"not a number", {"--still=inf"}, true},
        {"--still empty", {"--still="}, true},
        {"--still without a value", {"--still", "10"}, true},
        {"a device", {"--audio-device=pulse/hdmi"}, false, std::nullopt, "pulse/hdmi"},
        {"an ALSA device",
         {"--audio-device=alsa/hdmi:CARD=PCH,DEV=0"},
         false,
         std::nullopt,
         "alsa/hdmi:CARD=PCH,DEV=0"},
        {"the list of devices", {"--audio-device=help"}, false, std::nullopt, kListAudioDevices},
        {"the default device", {"--audio-device=auto"}, false, std::nullopt, "auto"},
        {"a device name with a line end", {"--audio-device=pulse/a\nb"}, true},
        {"--audio-device empty", {"--audio-device="}, true},
        {"--audio-device without a value", {"--audio-device", "pulse/hdmi"}, true},
        {"silence", {"--volume=0"}, false, std::nullopt, std::nullopt, 0},
        {"half", {"--volume=50"}, false, std::nullopt, std::nullopt, 50},
        {"the clip's own level", {"--volume=100"}, false, std::nullopt, std::nullopt, 100},
        {"louder than the clip", {"--volume=101"}, true},
        {"a leading zero", {"--volume=050"}, true},
        {"negative volume", {"--volume=-5"}, true},
        {"a fractional volume", {"--volume=50.5"}, true},
        {"--volume empty", {"--volume="}, true},
        {"--volume without a value", {"--volume"}, true},
        {"all three with a kiosk start",
         {"--play", "--still=7", "--audio-device=pulse/hdmi", "--volume=80", "a.png"},
         false,
         7.0,
         "pulse/hdmi",
         80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandLine line = ParseCommandLine(c.arguments);
        // Comparing the boolean lets one row cover every action that is not a usage error.
        EXPECT_EQ(line.action == CommandLine::Action::UsageError, c.usageError);
        if (c.usageError) {
            // The message names the option, so that the user sees which one to mend.
            const std::string option = c.arguments.front().left(c.arguments.front().indexOf('=')).toStdString();
            // The option name is the first argument up to '='; for "--volume", with no '=',
            // indexOf gives -1 and QByteArray::left returns the whole argument. This works only
            // because each error row puts the faulty option first.
            EXPECT_NE(line.error.find(option), std::string::npos) << line.error;
            continue;
        }
        EXPECT_EQ(line.still, c.still);
        EXPECT_EQ(line.audioDevice, c.audioDevice);
        EXPECT_EQ(line.volume, c.volume);
    }
}

// UsageErrorText prefixes the program name, and the parser's message names the bad argument, or
// for --mode=big the bad value.
TEST(CommandLine, UsageErrorsNameTheArgument) {
    const CommandLine unknown = ParseCommandLine({"--fullscreen"});
    EXPECT_NE(UsageErrorText(unknown.error).find("--fullscreen"), std::string::npos);
    // rfind with a start position of 0 is a starts-with check.
    EXPECT_EQ(UsageErrorText(unknown.error).rfind("zukineo: ", 0), 0u);
    const CommandLine mode = ParseCommandLine({"--mode=big"});
    EXPECT_NE(mode.error.find("big"), std::string::npos);
    // The first wrong argument is the one reported.
    EXPECT_NE(ParseCommandLine({"--one", "--two"}).error.find("--one"), std::string::npos);
    // The exit code for usage errors is fixed at 2.
    EXPECT_EQ(kUsageErrorExitCode, 2);
}

// ZK_VERSION must be a string literal supplied by the build, since it is joined to the surrounding
// literals at compile time.
TEST(CommandLine, VersionIsTheProjects) { EXPECT_EQ(VersionText(), "zuKINEO " ZK_VERSION "\n"); }

// The options as --help lists them: the first word of each line that starts with "  --".
std::set<std::string> optionsInHelp() {
    // A set, so order and repeats in the help text do not matter.
    std::set<std::string> names;
    std::istringstream lines(HelpText());
    for (std::string line; std::getline(lines, line);) {
        // Only lines indented by exactly two spaces and starting with "--" name an option;
        // description lines and headings are skipped.
        if (line.rfind("  --", 0) != 0) continue;
        // Takes the text from column 2 to the next space; with no space, find gives npos and
        // substr keeps the rest of the line, so "  --play   Start at once" gives "--play".
        names.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// The options as the manual page lists them: the tag lines of its OPTIONS section.
std::set<std::string> optionsInManual() {
    // The manual page is read from the source tree; if it cannot be opened, getline fails at once
    // and an empty set makes the comparison fail instead of crashing.
    std::ifstream file(ZK_SOURCE_DIR "/packaging/zukineo.1");
    std::set<std::string> names;
    bool inOptions = false, tagNext = false;
    for (std::string line; std::getline(file, line);) {
        // Every .SH line switches the section, and only the exact line ".SH OPTIONS" turns
        // collection on.
        if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        // In the man macros, .TP means the following line is the tag.
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (!tagNext) continue;
        // Only the single line after .TP is read, so the paragraph text under it is not.
        tagNext = false;
        // ".B \-\-play" or ".BI \-\-mode= W x H": drop the macro, the escapes and the spaces.
        std::string tag = line.substr(line.find(' ') + 1);
        std::string name;
        for (std::size_t i = 0; i < tag.size(); ++i) {
            // A backslash followed by another character is skipped so that character is kept: ".BI
            // \-\-mode= W x H" leaves "\-\-mode= W x H", which becomes "--mode=WxH" once spaces
            // and quotes are dropped.
            if (tag[i] == '\\' && i + 1 < tag.size()) continue;  // "\-" is "-"
            if (tag[i] != ' ' && tag[i] != '"') name += tag[i];
        }
        names.insert(name);
    }
    return names;
}

TEST(CommandLine, HelpAndManualPageListTheSameOptions) {
    std::set<std::string> table;
    // The table is pinned to a fixed list here, and then help and manual must match it, so a new
    // option has to be added to the table, --help, the manual page and this list together.
    for (const OptionDescription& option : CommandLineOptions()) table.insert(option.name);
    EXPECT_EQ(table,
              (std::set<std::string>{"--play", "--mode=WxH", "--screen=NAME", "--still=SECONDS", "--audio-device=NAME",
                                     "--volume=0..100", "--loop", "--stretch", "--help", "--version", "--"}));
    EXPECT_EQ(optionsInHelp(), table);
    EXPECT_EQ(optionsInManual(), table);
}

TEST(CommandLine, EveryOptionOfTheTableIsUnderstood) {
    for (const OptionDescription& option : CommandLineOptions()) {
        SCOPED_TRACE(option.name);
        // Names whose placeholder is not a valid value get a real example; the rest are parsed as
        // written, so "--screen=NAME" passes with the device or screen "NAME".
        static const std::map<std::string, std::string> examples{
            {"--mode=WxH", "--mode=640x480"}, {"--still=SECONDS", "--still=2.5"}, {"--volume=0..100", "--volume=50"}};
        const auto example = examples.find(option.name);
        const std::string argument = example == examples.end() ? option.name : example->second;
        // Only UsageError counts as not understood, so --help, --version and "--" pass through
        // their own actions.
        EXPECT_NE(ParseCommandLine({QByteArray::fromStdString(argument)}).action, CommandLine::Action::UsageError);
    }
}

}  // namespace
