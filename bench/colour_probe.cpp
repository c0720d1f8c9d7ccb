// The colour probe as a command for scripts: colour_probe MILLISECONDS samples the middle of
// the screen for that long and prints each change of colour as "ms r g b", the time counted
// from the probe's start. Exit code 2 when the display cannot be opened.
#include "ColourProbe.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const long duration = argc > 1 ? std::atol(argv[1]) : 2000;
    ColourProbe probe;
    const double start = ColourProbe::nowMs();
    if (!probe.start()) return 2;
    std::printf("start\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(duration));
    for (const ColourSample& s : probe.stop()) std::printf("%.1f %d %d %d\n", s.ms - start, s.r, s.g, s.b);
    std::fprintf(stderr, "%llu samples\n", static_cast<unsigned long long>(probe.samples()));
    return 0;
}
