#include "HeapSettings.h"

#include <malloc.h>

namespace {
constexpr int kLargeBlock = 64 << 10;
}  // namespace

void ReturnLargeBlocksAtOnce() {
    // A fixed threshold also ends the allocator's own raising of it, and leaves the amount a heap
    // may keep unused at its top at its default (128 KB).
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    mallopt(M_ARENA_MAX, 1);
}
