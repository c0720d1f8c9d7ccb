// Which playlist item follows the current one, as the idle handler will choose it.
#pragma once

// The index of the item after `current` in a list of `count` items: the next one down, or
// the first after the last when looping; -1 when playback ends after the current item.
constexpr int NextItemIndex(int count, int current, bool loop) {
    if (count <= 0 || current < 0) return -1;
    if (current < count - 1) return current + 1;
    return loop ? 0 : -1;
}
