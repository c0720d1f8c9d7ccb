#include "ClipEnd.h"

namespace {
// How long the last picture is still due; zero when the end need not wait for it.
std::chrono::milliseconds lastPictureDue(const ClipEndFacts& facts) {
    if (!facts.silentOutput || facts.picturePos < 0 || !facts.duration) return std::chrono::milliseconds(0);
    const double lastPicture = *facts.duration - facts.picturePos;
    // A picture more than a quarter of a second before the end is not the clip's last one.
    if (lastPicture <= 0 || lastPicture > 0.25) return std::chrono::milliseconds(0);
    const auto due =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(lastPicture)) -
        facts.sincePicture;
    return std::chrono::ceil<std::chrono::milliseconds>(due);
}
}  // namespace

ClipEnd DecideClipEnd(const ClipEndFacts& facts) {
    if (facts.stillFor) {
        if (!facts.running || !facts.loaded) return {};
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(*facts.stillFor - facts.stillShown);
        if (due.count() <= 0) return {ClipEnd::Verdict::Ended};
        return {ClipEnd::Verdict::Held, due};
    }
    if (!facts.running || facts.rewinding || !facts.loaded || !facts.atEnd) return {};
    const std::chrono::milliseconds due = lastPictureDue(facts);
    if (due.count() <= 0) return {ClipEnd::Verdict::Ended};
    return {ClipEnd::Verdict::Held, due};
}
