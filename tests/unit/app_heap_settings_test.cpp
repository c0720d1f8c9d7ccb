// A large block that is freed goes back to the system at once, however many came before it,
// on the main thread and on others (libmpv frees its probe buffer of every file on its own), and
// so does a block of a few hundred KB, as a decoder frees a frame or a demuxer a packet.
#include "HeapSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// What a file open in libmpv does with its 10 MB probe buffer: a zeroed block, freed a moment
// later. Many blocks of `size` KB at once (up to 10 MB together), all written, then all freed,
// several times; returns how much more is resident afterwards than before, in KB.
long GrowthAfterBlocks(std::size_t sizeKb) {
    const std::size_t size = sizeKb << 10;
    const std::size_t count = std::max<std::size_t>(1, (10u << 20) / size);
    const long before = ResidentAnonymousKb();
    std::vector<void*> blocks(count, nullptr);
    for (int round = 0; round < 4; ++round) {
        for (void*& block : blocks) {
            if (posix_memalign(&block, 64, size) != 0) return -1;
            std::memset(block, 0, size);
            asm volatile("" : : "r"(block) : "memory");  // the block is really written and freed
        }
        for (void* block : blocks) std::free(block);
    }
    return ResidentAnonymousKb() - before;
}

TEST(HeapSettings, FreedLargeBlocksAreNotKept) {
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator is in use";
    ReturnLargeBlocksAtOnce();
    struct Case {
        const char* where;
        bool onOtherThread;
        std::size_t sizeKb;
    };
    for (const Case& c :
         {Case{"main thread, probe buffers", false, 10240}, Case{"another thread, probe buffers", true, 10240},
          Case{"another thread, frames of 640x480", true, 452}, Case{"another thread, packets of 96 KB", true, 96}}) {
        long growth = 0;
        if (c.onOtherThread) {
            std::thread([&growth, &c] { growth = GrowthAfterBlocks(c.sizeKb); }).join();
        } else {
            growth = GrowthAfterBlocks(c.sizeKb);
        }
        EXPECT_GE(growth, -4096) << c.where;
        EXPECT_LT(growth, 2048) << c.where << ": " << growth << " KB still resident after the blocks were freed";
    }
}
}  // namespace
