// Where the player finds zukineo-watchdog: beside itself, else in the installed layout's helper
// folder, both found from the executable's own folder; nothing else counts.
#include "WatchdogLink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Creates a tiny shell script at `path`, making its parent folders first. The default owner_all
// gives the owner read, write and execute; one case passes only read and write.
void program(const fs::path& path, fs::perms permissions = fs::perms::owner_all) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, permissions);
}

TEST(WatchdogPath, BesideTheProgramThenTheHelperFolderOfTheInstalledLayout) {
    // The process id in the name keeps test runs that happen at the same time from sharing one
    // tree.
    const fs::path root = fs::temp_directory_path() / ("zk-watchdog-path-" + std::to_string(getpid()));
    const struct {
        const char* name;
        std::function<void(const fs::path& bin)> layout;
        std::string expected;  // relative to root; empty: none found
    } cases[] = {
        {"nothing there", [](const fs::path&) {}, ""},
        {"beside the program", [](const fs::path& bin) { program(bin / "zukineo-watchdog"); }, "bin/zukineo-watchdog"},
        {"installed layout", [](const fs::path& bin) { program(bin / "../libexec/zukineo/zukineo-watchdog"); },
         "libexec/zukineo/zukineo-watchdog"},
        {"beside wins over the installed layout",
         [](const fs::path& bin) {
             program(bin / "zukineo-watchdog");
             program(bin / "../libexec/zukineo/zukineo-watchdog");
         },
         "bin/zukineo-watchdog"},
        {"a folder of that name is no program",
         [](const fs::path& bin) {
             // A directory at the beside-the-program name must be passed over, so the
             // helper-folder copy is found.
             fs::create_directories(bin / "zukineo-watchdog");
             program(bin / "../libexec/zukineo/zukineo-watchdog");
         },
         "libexec/zukineo/zukineo-watchdog"},
        {"a file that may not be run is none either",
         [](const fs::path& bin) { program(bin / "zukineo-watchdog", fs::perms::owner_read | fs::perms::owner_write); },
         ""},
        {"the helper folder of another program's name does not count",
         [](const fs::path& bin) { program(bin / "../libexec/other/zukineo-watchdog"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree, so files from an earlier layout cannot satisfy a
        // later expectation.
        fs::remove_all(root);
        const fs::path bin = root / "bin";
        fs::create_directories(bin);
        c.layout(bin);
        // The helper-folder cases expect root/libexec/..., not bin/../libexec/..., so the result
        // must come back with the ".." already resolved.
        const std::string found = WatchdogExecutableBeside(bin);
        // Even for root, a file without any execute bit is not a program.
        EXPECT_EQ(found, c.expected.empty() ? std::string() : (root / c.expected).string());
    }
    fs::remove_all(root);
}

}  // namespace
