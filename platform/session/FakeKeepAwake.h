// A desktop for tests that records the holds the program takes and lets go.
#pragma once

#include "KeepAwake.h"

#include <vector>

struct FakeSession {
    std::vector<unsigned long> windows;  // the window of every hold taken, in order
    int held = 0;                        // holds taken and not yet let go

    // Installs this desktop as the factory of KeepSessionAwake.
    void install();
    static void uninstall();
};
