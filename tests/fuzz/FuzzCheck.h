// What the fuzz targets share: a check that ends the run with a message, in libFuzzer's and in
// the replay's build alike (assert would vanish in a release build), and one in-memory file that
// holds the input, reached by a path as any file on disk is.
#pragma once

#include <QByteArray>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define ZK_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// The path of a file that holds exactly these bytes; the same file serves every run.
inline QByteArray FileHolding(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("zk-fuzz", MFD_CLOEXEC);
    ZK_FUZZ_CHECK(fd >= 0);
    ZK_FUZZ_CHECK(ftruncate(fd, 0) == 0);
    ZK_FUZZ_CHECK(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    return "/proc/self/fd/" + QByteArray::number(fd);
}
