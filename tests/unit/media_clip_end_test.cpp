// When the open clip counts as ended: only when mpv confirms the end now, for our loaded clip,
// and on the silent output not before its last picture has been up for its time.
#include "ClipEnd.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Verdict = ClipEnd::Verdict;

namespace {
// A clip of 1 s at 25 pictures a second, at its end on the silent output, whose last picture
// (at 0.96 s) came 10 ms ago: 30 ms of it are still due.
ClipEndFacts atTheEnd() {
    ClipEndFacts facts;
    facts.running = true;
    facts.loaded = true;
    facts.atEnd = true;
    facts.silentOutput = true;
    facts.duration = 1.0;
    facts.picturePos = 0.96;
    facts.sincePicture = 10ms;
    return facts;
}
}  // namespace

TEST(ClipEnd, DecidesFromWhatMpvSaid) {
    struct Case {
        const char* what;
        void (*change)(ClipEndFacts&);
        ClipEnd expected;
    };
    const Case cases[] = {
        {"the last picture is still due", [](ClipEndFacts&) {}, {Verdict::Held, 30ms}},
        {"due in part of a millisecond: a whole one is waited",
         [](ClipEndFacts& f) { f.sincePicture = 39'500us; },
         {Verdict::Held, 1ms}},
        {"the last picture has been up for its time", [](ClipEndFacts& f) { f.sincePicture = 40ms; }, {Verdict::Ended}},
        {"and long since", [](ClipEndFacts& f) { f.sincePicture = 2s; }, {Verdict::Ended}},
        {"a real audio output ends by its device's clock",
         [](ClipEndFacts& f) { f.silentOutput = false; },
         {Verdict::Ended}},
        {"no picture seen (a clip of sound only)", [](ClipEndFacts& f) { f.picturePos = -1; }, {Verdict::Ended}},
        {"duration unknown", [](ClipEndFacts& f) { f.duration.reset(); }, {Verdict::Ended}},
        {"the picture is not the last one (more than 0.25 s before the end)",
         [](ClipEndFacts& f) { f.picturePos = 0.70; },
         {Verdict::Ended}},
        {"a picture at a quarter of a second before the end is the last",
         [](ClipEndFacts& f) { f.picturePos = 0.75; },
         {Verdict::Held, 240ms}},
        {"the picture stands at the duration itself", [](ClipEndFacts& f) { f.picturePos = 1.0; }, {Verdict::Ended}},
        {"mpv does not confirm the end now", [](ClipEndFacts& f) { f.atEnd = false; }, {Verdict::NotEnded}},
        {"Play's seek to the start is on its way", [](ClipEndFacts& f) { f.rewinding = true; }, {Verdict::NotEnded}},
        {"mpv still loads our clip (the end is the clip's before)",
         [](ClipEndFacts& f) { f.loaded = false; },
         {Verdict::NotEnded}},
        {"closed, or already ended", [](ClipEndFacts& f) { f.running = false; }, {Verdict::NotEnded}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipEndFacts facts = atTheEnd();
        c.change(facts);
        const ClipEnd end = DecideClipEnd(facts);
        EXPECT_EQ(end.verdict, c.expected.verdict);
        EXPECT_EQ(end.wait, c.expected.wait);
    }
}

TEST(ClipEnd, AStillPictureEndsWhenItHasPlayedForItsTime) {
    struct Case {
        const char* what;
        std::chrono::steady_clock::duration shown;
        bool running;
        ClipEnd expected;
    };
    const Case cases[] = {
        {"just started: the whole time is due", 0ms, true, {Verdict::Held, 10000ms}},
        {"part of the time shown", 9'999'200us, true, {Verdict::Held, 1ms}},
        {"its time shown", 10s, true, {Verdict::Ended}},
        {"long since", 11s, true, {Verdict::Ended}},
        {"already ended or closed", 10s, false, {Verdict::NotEnded}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipEndFacts facts;
        facts.running = c.running;
        facts.loaded = true;
        facts.stillFor = 10s;
        facts.stillShown = c.shown;
        // mpv's word on the end means nothing for a picture: it holds a picture for ever.
        facts.atEnd = true;
        EXPECT_EQ(DecideClipEnd(facts), c.expected);
    }
}
