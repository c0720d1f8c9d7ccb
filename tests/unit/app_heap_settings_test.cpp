// A large block that is freed goes back to the system at once, however many came before it,
// on the main thread and on others (libmpv frees its probe buffer of every file on its own).
#include "HeapSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;  // AddressSanitizer's allocator ignores the C library's settings
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// Resident anonymous memory of this process, in KB.
long ResidentAnonymousKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// What a file open in libmpv does: a zeroed 10 MB block, freed a moment later; several times.
// Returns how much more is resident afterwards than before, in KB.
long GrowthAfterProbeBuffers() {
    constexpr std::size_t kSize = 10u << 20;
    const long before = ResidentAnonymousKb();
    for (int round = 0; round < 4; ++round) {
        void* block = nullptr;
        if (posix_memalign(&block, 64, kSize) != 0) return -1;
        std::memset(block, 0, kSize);
        asm volatile("" : : "r"(block) : "memory");  // the block is really written and freed
        std::free(block);
    }
    return ResidentAnonymousKb() - before;
}

TEST(HeapSettings, FreedLargeBlocksAreNotKept) {
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator is in use";
    ReturnLargeBlocksAtOnce();
    struct Case {
        const char* where;
        bool onOtherThread;
    };
    for (const Case& c : {Case{"main thread", false}, Case{"another thread", true}}) {
        long growth = 0;
        if (c.onOtherThread) {
            std::thread([&growth] { growth = GrowthAfterProbeBuffers(); }).join();
        } else {
            growth = GrowthAfterProbeBuffers();
        }
        EXPECT_GE(growth, -4096) << c.where;
        EXPECT_LT(growth, 2048) << c.where << ": " << growth << " KB still resident after the blocks were freed";
    }
}
}  // namespace
