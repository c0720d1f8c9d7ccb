// Wall-clock timing for the benchmarks.
#pragma once

#include <chrono>
#include <functional>

// How long the work took, in milliseconds.
inline double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
