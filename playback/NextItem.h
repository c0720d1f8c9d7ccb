// Which playlist item follows the current one. The idle handler plays it when the current clip
// ends, and the media layer is asked to hold the same one ready: both ask this function, so the
// prepared clip is always the one that plays.
#pragma once

// The index of the item after `current` in a list of `count` items: the next one down (the first
// when nothing is selected), or the first after the last when looping; -1 when playback ends
// after the current item.
constexpr int NextItemIndex(int count, int current, bool loop) {
    if (count <= 0) return -1;
    if (current < count - 1) return current + 1;
    return loop ? 0 : -1;
}
