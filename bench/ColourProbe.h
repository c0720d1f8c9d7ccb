// Reads the pixel in the middle of the screen through Xlib about once a millisecond, on a
// thread and X connection of its own, and keeps each change of colour with its time: what
// a viewer would see of a show, sample by sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

struct ColourSample {
    double ms = 0;  // CLOCK_MONOTONIC, in milliseconds
    int r = 0, g = 0, b = 0;
};

class ColourProbe {
public:
    ColourProbe() = default;
    ~ColourProbe() { stop(); }
    ColourProbe(const ColourProbe&) = delete;
    ColourProbe& operator=(const ColourProbe&) = delete;

    // Starts sampling the display named by DISPLAY; false when it cannot be opened.
    bool start();
    // Stops and returns the changes of colour seen since start (the first sample included).
    std::vector<ColourSample> stop();
    std::uint64_t samples() const { return samples_; }

    static double nowMs();

private:
    void run(void* display);
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> samples_{0};
    std::vector<ColourSample> changes_;
};
