// The linked libmpv accepts every option that the media layer gives it: a renamed or
// withdrawn option would otherwise be refused in silence at every start of the player.
#include "MpvOptions.h"

#include <gtest/gtest.h>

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
