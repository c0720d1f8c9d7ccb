// The command line: options, files kept byte for byte, usage errors, and --help against the
// manual page.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using Args = std::vector<QByteArray>;

struct ParseCase {
    const char* what;
    Args arguments;
    CommandLine::Action action;
    Args files;
    bool play = false, loop = false, stretch = false;
    std::optional<ScreenSizeOption> mode = std::nullopt;
    std::optional<std::string> screen = std::nullopt;
};

TEST(CommandLine, OptionsAndFiles) {
    const QByteArray notUtf8("/m/\xff\xfe movie.avi");
    const QByteArray withNewline("/m/two\nlines.avi");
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
        if (c.action != CommandLine::Action::Run) continue;
        EXPECT_EQ(line.play, c.play);
        EXPECT_EQ(line.loop, c.loop);
        EXPECT_EQ(line.stretch, c.stretch);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.screen, c.screen);
    }
}

TEST(CommandLine, UsageErrorsNameTheArgument) {
    const CommandLine unknown = ParseCommandLine({"--fullscreen"});
    EXPECT_NE(UsageErrorText(unknown.error).find("--fullscreen"), std::string::npos);
    EXPECT_EQ(UsageErrorText(unknown.error).rfind("zukineo: ", 0), 0u);
    const CommandLine mode = ParseCommandLine({"--mode=big"});
    EXPECT_NE(mode.error.find("big"), std::string::npos);
    // The first wrong argument is the one reported.
    EXPECT_NE(ParseCommandLine({"--one", "--two"}).error.find("--one"), std::string::npos);
    EXPECT_EQ(kUsageErrorExitCode, 2);
}

TEST(CommandLine, VersionIsTheProjects) { EXPECT_EQ(VersionText(), "zuKINEO " ZK_VERSION "\n"); }

// The options as --help lists them: the first word of each line that starts with "  --".
std::set<std::string> optionsInHelp() {
    std::set<std::string> names;
    std::istringstream lines(HelpText());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) continue;
        names.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// The options as the manual page lists them: the tag lines of its OPTIONS section.
std::set<std::string> optionsInManual() {
    std::ifstream file(ZK_SOURCE_DIR "/packaging/zukineo.1");
    std::set<std::string> names;
    bool inOptions = false, tagNext = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (!tagNext) continue;
        tagNext = false;
        // ".B \-\-play" or ".BI \-\-mode= W x H": drop the macro, the escapes and the spaces.
        std::string tag = line.substr(line.find(' ') + 1);
        std::string name;
        for (std::size_t i = 0; i < tag.size(); ++i) {
            if (tag[i] == '\\' && i + 1 < tag.size()) continue;  // "\-" is "-"
            if (tag[i] != ' ' && tag[i] != '"') name += tag[i];
        }
        names.insert(name);
    }
    return names;
}

TEST(CommandLine, HelpAndManualPageListTheSameOptions) {
    std::set<std::string> table;
    for (const OptionDescription& option : CommandLineOptions()) table.insert(option.name);
    EXPECT_EQ(table, (std::set<std::string>{"--play", "--mode=WxH", "--screen=NAME", "--loop", "--stretch", "--help",
                                            "--version", "--"}));
    EXPECT_EQ(optionsInHelp(), table);
    EXPECT_EQ(optionsInManual(), table);
}

TEST(CommandLine, EveryOptionOfTheTableIsUnderstood) {
    for (const OptionDescription& option : CommandLineOptions()) {
        SCOPED_TRACE(option.name);
        std::string argument = option.name;
        if (argument == "--mode=WxH") argument = "--mode=640x480";
        EXPECT_NE(ParseCommandLine({QByteArray::fromStdString(argument)}).action, CommandLine::Action::UsageError);
    }
}

}  // namespace
