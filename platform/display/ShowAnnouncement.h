// The announcement of a running show on the root window (its _ZUKINEO_SHOW property): the
// show's window and area, for another start of the program whose files cannot be handed over,
// whose box then goes where the audience looks.
#pragma once

#include "DirectDraw.h"

#include <cstdint>
#include <optional>

class QRect;
struct _XDisplay;  // Xlib's Display

// Puts the show's window and area on the root window of `display`, replacing an earlier one. The
// window names the giver, so an announcement left by a process that died (and took its window
// with it) is known as such.
void AnnounceShow(_XDisplay* display, std::uint64_t window, const QRect& area);
void WithdrawShow(_XDisplay* display);

// The show announced on the default display; none when there is none, or when its giver's window
// has gone.
std::optional<DisplayOutput> AnnouncedShow();
