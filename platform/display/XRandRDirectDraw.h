// The XRandR backend of the display layer.
#pragma once

#include "DirectDraw.h"

HRESULT CreateXRandRDirectDraw(IDirectDraw** directDraw);

std::vector<DisplayOutput> XRandROutputs();
std::unique_ptr<QObject> WatchXRandRChanges(std::function<void()> changed);
std::optional<DisplayOutput> XRandRRunningShow();
