// The XRandR backend of the display layer: the IDirectDraw object, which switches the output that
// shows the window and covers it with the window, and the list of outputs.
#pragma once

#include "DirectDraw.h"

HRESULT CreateXRandRDirectDraw(IDirectDraw** directDraw);

std::vector<DisplayOutput> XRandROutputs();
