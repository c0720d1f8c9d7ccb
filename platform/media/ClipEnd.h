// When the open clip counts as ended, decided from what mpv has said, without calling it.
//
// With keep-open the end of a clip is no event of its own: mpv stands at the last picture, once
// it has been shown for its time, and sets "eof-reached". libmpv makes a property's change event
// only once its event queue is empty, with the value it read last, which can be older than the
// events already taken (the end of the clip before, just replaced). So the end counts only when
// mpv confirms it now, for our clip, and not while Play's seek back to the start is on its way
// (until then mpv still stands at the old end).
//
// mpv's silent output says a clip with sound has ended about 34 ms before its time, a few
// milliseconds after the last picture went up; with the next clip ready at once, that picture
// would hardly be seen. On that output the end waits until the last picture has been up for its
// time: from when mpv moved to it up to the clip's duration. Real audio outputs end with their
// device's clock and are not held.
//
// A still picture has no end of its own: mpv holds it for ever, and it ends when it has been on
// screen, playing, for the show's picture time, measured by us from Play (a Stop holds the count).
// mpv's own image-display-duration let it stand 20 to 70 ms longer than asked, as its end
// was seen only at its next look at the clock.
#pragma once

#include <chrono>
#include <optional>

struct ClipEndFacts {
    bool running = false;            // the clip is open and playing or stopped, not at its end yet
    bool loaded = false;             // mpv has loaded the clip's entry
    bool rewinding = false;          // Play's seek back to the start has not been done yet
    bool atEnd = false;              // mpv says now that it stands at the end ("eof-reached")
    bool silentOutput = false;       // the clip plays into the silent output, tuned without its buffer
    std::optional<double> duration;  // seconds, as mpv knows it
    double picturePos = -1;          // mpv's position at the picture it moved to last; below 0: none
    std::chrono::steady_clock::duration sincePicture{};  // how long ago that picture came to us
    // A still picture: the time it stands, and how long it has been playing; nothing for a clip.
    std::optional<std::chrono::steady_clock::duration> stillFor;
    std::chrono::steady_clock::duration stillShown{};
};

struct ClipEnd {
    enum class Verdict {
        NotEnded,  // nothing to do
        Ended,     // the clip stands at its end now
        Held,      // the end is real, but the last picture is due for `wait` more: look again then
    };
    Verdict verdict = Verdict::NotEnded;
    std::chrono::milliseconds wait{0};
    bool operator==(const ClipEnd&) const = default;
};

ClipEnd DecideClipEnd(const ClipEndFacts& facts);
