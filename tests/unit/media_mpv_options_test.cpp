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
    for (Use use : {Use::WithGpu, Use::WithoutGpu, Use::WithoutWindow, Use::SoftwareGpu}) {
        std::set<std::string> names;
        for (const MpvOption& option : MpvOptions()) {
            if (option.use != Use::Always && option.use != use) continue;
            EXPECT_TRUE(names.insert(option.name).second) << option.name << " twice";
        }
        EXPECT_TRUE(names.count("vo")) << "no video output";
        if (use == Use::WithoutGpu) {
            EXPECT_FALSE(names.count("gpu-context")) << "a GPU context without a GPU output";
        }
    }
}
