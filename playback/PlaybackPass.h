// What playback has managed to play since the Play command: a looping list of items that all
// fail (a pulled USB stick, a folder of broken files) would otherwise go round for ever.
#pragma once

class TPlaybackPass {
public:
    // A new playback: nothing played, nothing failed yet.
    void Begin() {
        failedInARow_ = 0;
        playedAny_ = false;
    }
    void ItemPlayed() {
        failedInARow_ = 0;
        playedAny_ = true;
    }
    void ItemFailed() { ++failedInARow_; }

    // True once the items that failed one after another cover a whole pass through a list of
    // itemCount items.
    bool WholePassFailed(int itemCount) const { return failedInARow_ > 0 && failedInARow_ >= itemCount; }
    bool PlayedAny() const { return playedAny_; }

private:
    int failedInARow_ = 0;
    bool playedAny_ = false;
};
