// The linked libmpv accepts every option that the media layer gives it: a renamed or
// withdrawn option would otherwise be refused in silence at every start of the player.
#include "MpvOptions.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <set>
#include <string>

TEST(MpvOptions, TheLinkedLibmpvAcceptsEveryEntry) {
    const std::vector<std::string> refused = MpvOptionsRefused();
    std::string list;
    for (const auto& entry : refused) list += "\n  " + entry;
    EXPECT_TRUE(refused.empty()) << "refused by libmpv:" << list;
}

TEST(MpvOptions, EachUseSetsAnOptionOnce) {
    // The core sets the entries for always and those of its one video case; a name twice
    // in that set would leave the first value unused. (Entries for the GPU output come later,
    // as changes.)
    using Use = MpvOption::Use;
    for (Use use : {Use::WithGpu, Use::WithoutGpu, Use::WithoutGpuOrXv, Use::WithoutWindow, Use::SoftwareGpu}) {
        std::set<std::string> names;
        for (const MpvOption& option : MpvOptions()) {
            if (option.use != Use::Always && option.use != use) continue;
            EXPECT_TRUE(names.insert(option.name).second) << option.name << " twice";
        }
        EXPECT_TRUE(names.count("vo")) << "no video output";
        if (use == Use::WithoutGpu || use == Use::WithoutGpuOrXv) {
            EXPECT_FALSE(names.count("gpu-context")) << "a GPU context without a GPU output";
        }
    }
}

TEST(MpvOptions, ProcessorOutputsTryXvOnlyWhereTheServerOffersIt) {
    // Xv scales in hardware where there is an adaptor; where the X server has none, mpv's Xv
    // output would only open a connection of its own to find none before every first picture.
    using Use = MpvOption::Use;
    auto videoOutputs = [](Use use) {
        for (const MpvOption& option : MpvOptions())
            if (option.use == use && std::string(option.name) == "vo") return std::string(option.value);
        return std::string();
    };
    EXPECT_EQ(videoOutputs(Use::WithoutGpu), "xv,x11");
    EXPECT_EQ(videoOutputs(Use::WithoutGpuOrXv), "x11");
}

TEST(MpvOptions, TheDecoderRunsOnTheCoresTheProgramMayUse) {
    auto decoderThreads = [] {
        for (const auto& [name, value] : MpvMachineOptions())
            if (std::string(name) == "vd-lavc-threads") return value;
        return std::string("(not set)");
    };
    // A service limited to some cores (systemd's CPUAffinity, a container's cpuset) decodes on
    // those, not on every core of the machine.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(decoderThreads(), std::to_string(std::min(CPU_COUNT(&all), 16)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::string onOneCore = decoderThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOneCore, "1");
}
