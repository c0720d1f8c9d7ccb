// What the fuzz targets share: a check that ends the run with a message, in libFuzzer's and in
// the replay's build alike (assert would vanish in a release build).
#pragma once

#include <cstdio>
#include <cstdlib>

#define ZK_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
