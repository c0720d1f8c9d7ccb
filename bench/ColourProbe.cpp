/*
 * Samples the root window's middle pixel on a worker thread that owns its own X connection, and
 * records only the changes of colour. start stops any earlier run, opens the display and hands it
 * to run, which loops until stop clears running_ and then closes that connection itself. stop
 * joins before returning changes_, so the vector is read only once the worker is gone.
 */
#include "ColourProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctime>

double ColourProbe::nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool ColourProbe::start() {
    // Joins any earlier worker first, so that clearing changes_ below never races with it.
    stop();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    changes_.clear();
    samples_ = 0;
    running_ = true;
    thread_ = std::thread([this, display] { run(display); });
    return true;
}

std::vector<ColourSample> ColourProbe::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return changes_;
}

void ColourProbe::run(void* handle) {
    auto* display = static_cast<Display*>(handle);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Visual* visual = DefaultVisual(display, screen);
    const timespec pause{0, 900'000};
    // The screen may change size under us (a mode switch): the root window's new size comes
    // with its ConfigureNotify, and its middle moves with it.
    XSelectInput(display, root, StructureNotifyMask);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    while (running_) {
        const int x = width / 2, y = height / 2;
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        const double at = nowMs();
        if (image != nullptr) {
            const unsigned long pixel = XGetPixel(image, 0, 0);
            auto channel = [pixel](unsigned long mask) {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    ++shift;
                }
                // Scales the channel to 0..255 by its mask: a red mask 0xFF0000 gives shift 16 and
                // mask 0xFF, so a value of 0x80 reads 128; a five-bit mask 0x1F maps 31 to 255.
                return static_cast<int>(((pixel >> shift) & mask) * 255 / (mask == 0 ? 1 : mask));
            };
            const ColourSample sample{at, channel(visual->red_mask), channel(visual->green_mask),
                                      channel(visual->blue_mask)};
            XDestroyImage(image);
            ++samples_;
            // A sample is kept only when it differs from the last kept one, so the first sample
            // always goes in.
            if (changes_.empty() || changes_.back().r != sample.r || changes_.back().g != sample.g ||
                changes_.back().b != sample.b)
                changes_.push_back(sample);
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == root) {
                width = event.xconfigure.width;
                height = event.xconfigure.height;
            }
        }
        nanosleep(&pause, nullptr);
    }
    XCloseDisplay(display);
}
