// The switch's decisions on RandR layouts, without a server: which output shows the window,
// which outputs mirror it, which CRTCs a switch sets and what the put-back gives back, on a table
// of layouts (one output, side by side, mirrored on one CRTC and on two, an output off, a rotated
// one, a mirror member that lacks the size, a server that cannot resize its screen).
#include "DisplayPlan.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Mode ids are plain numbers, kept apart from the output (1xx) and CRTC (2xx) ids so a mix-up
// fails a comparison. k800x600 and k800x600at75 share a size and differ only in refresh, so a case
// can see which of the two a plan picks.
constexpr std::uint64_t k1280x720 = 11, k1024x768 = 12, k800x600 = 13, k800x600at75 = 14, k640x480 = 15;
// A is the primary only because Layout::output marks an output primary when its id equals kA; any
// other id is never primary.
constexpr std::uint64_t kA = 101, kB = 102;  // outputs: A is the primary
constexpr std::uint64_t kCrtc1 = 201, kCrtc2 = 202, kCrtc3 = 203;
// Rotation values are single RandR rotation bits; RotatedSize swaps width and height for 2 and 8
// and leaves 1 and 4 as they are.
constexpr std::uint16_t kRotate0 = 1, kRotate90 = 2, kRotate180 = 4, kRotate270 = 8;
// The default mode list of each output, in this order; OfferedSizes follows an output's mode
// order, so the expected size lists below read in this order.
const std::vector<std::uint64_t> kAllModes{k1280x720, k1024x768, k800x600, k800x600at75, k640x480};

// A layout built as a test reads it: the screen, outputs and CRTCs. Every CRTC exists from the
// start (off), and every output can use every CRTC.
struct Layout {
    // The snapshot being built; each chain ends by taking .snapshot, a copy the named layouts
    // keep.
    DisplaySnapshot snapshot;

    // Starts from an existing layout so one variant can change it, e.g. fixedScreen() or only(),
    // without rebuilding its outputs and CRTCs.
    explicit Layout(const DisplaySnapshot& from) : snapshot(from) {}
    // The screen is given no physical size (0 mm), the server's range is 64 to 32767 on each side,
    // and all five modes exist on the server whether or not an output lists them.
    Layout(std::uint32_t width, std::uint32_t height) {
        snapshot.screen = {width, height, 0, 0};
        snapshot.minScreen = {64, 64};
        snapshot.maxScreen = {32767, 32767};
        snapshot.modes = {{k1280x720, {1280, 720}, 60},
                          {k1024x768, {1024, 768}, 60},
                          {k800x600, {800, 600}, 60},
                          {k800x600at75, {800, 600}, 75},
                          {k640x480, {640, 480}, 60}};
        // Each of the three CRTCs starts off: no mode, no outputs and an empty size, so any CRTC
        // not named by crtc() stays free for a plan to use.
        for (std::uint64_t id : {kCrtc1, kCrtc2, kCrtc3}) snapshot.crtcs.push_back({{.crtc = id, .outputs = {}}, {}});
    }
    // The output starts on no CRTC (0), may use all three CRTCs and lists kAllModes unless given
    // fewer; returning *this lets the layouts below chain calls.
    Layout& output(std::uint64_t id, const char* name, std::vector<std::uint64_t> modes = kAllModes) {
        snapshot.outputs.push_back({id, name, true, id == kA, 0, {kCrtc1, kCrtc2, kCrtc3}, std::move(modes)});
        return *this;
    }
    // Turns a CRTC on with these outputs.
    Layout& crtc(std::uint64_t id, std::uint64_t mode, std::int32_t x, std::int32_t y,
                 std::vector<std::uint64_t> outputs, std::uint16_t rotation = kRotate0) {
        // Finds the CRTC by id; the mode must be one of the ids in snapshot.modes, since its
        // lookup is dereferenced to get the size.
        for (SnapshotCrtc& crtc : snapshot.crtcs) {
            if (crtc.layout.crtc != id) continue;
            crtc.layout = {id, mode, x, y, rotation, outputs};
            // The stored size is as the CRTC shows on the screen: k1280x720 turned by kRotate90
            // covers 720x1280, which is why the rotated layouts give their screen as 720x1280.
            crtc.size = RotatedSize(snapshot.mode(mode)->size, rotation);
        }
        // Points each listed output at this CRTC, so outputs must be added with output() before
        // crtc() names them, or they stay on no CRTC.
        for (SnapshotOutput& output : snapshot.outputs) {
            if (std::find(outputs.begin(), outputs.end(), output.id) != outputs.end()) output.crtc = id;
        }
        return *this;
    }
    // Drops every CRTC not listed and limits each output to the listed ones; with only kCrtc1
    // left, a mirror member has no free CRTC to move to.
    Layout& only(std::vector<std::uint64_t> crtcs) {
        std::erase_if(snapshot.crtcs, [&](const SnapshotCrtc& c) {
            return std::find(crtcs.begin(), crtcs.end(), c.layout.crtc) == crtcs.end();
        });
        for (SnapshotOutput& output : snapshot.outputs) output.crtcs = crtcs;
        return *this;
    }
    // Marks the screen as one the server cannot resize, as under Xwayland; PlanSwitch copies this
    // into the plan's resizeScreen.
    Layout& fixedScreen() {
        snapshot.screenResizable = false;
        return *this;
    }
};

// The simplest layout: one primary output on kCrtc1 whose 1280x720 mode fills the screen exactly.
const DisplaySnapshot oneOutput = Layout(1280, 720).output(kA, "DUMMY0").crtc(kCrtc1, k1280x720, 0, 0, {kA}).snapshot;
// The screen is 2304 = 1280 + 1024 wide and 768 high, the taller of the two outputs, with B placed
// right after A at x = 1280.
const DisplaySnapshot sideBySide = Layout(2304, 768)
                                       .output(kA, "DUMMY0")
                                       .output(kB, "HDMI-1")
                                       .crtc(kCrtc1, k1280x720, 0, 0, {kA})
                                       .crtc(kCrtc2, k1024x768, 1280, 0, {kB})
                                       .snapshot;
// One CRTC drives both outputs, so they mirror by sharing a CRTC; no other CRTC is on.
const DisplaySnapshot mirroredOnOneCrtc =
    Layout(1280, 720).output(kA, "eDP-1").output(kB, "HDMI-1").crtc(kCrtc1, k1280x720, 0, 0, {kA, kB}).snapshot;
// Two CRTCs with the same mode at the same origin: the outputs mirror by position, not by sharing
// a CRTC.
const DisplaySnapshot mirroredOnTwoCrtcs = Layout(1024, 768)
                                               .output(kA, "DUMMY0")
                                               .output(kB, "DUMMY1")
                                               .crtc(kCrtc1, k1024x768, 0, 0, {kA})
                                               .crtc(kCrtc2, k1024x768, 0, 0, {kB})
                                               .snapshot;
// B is connected and may use any CRTC, but no CRTC drives it, so it holds no screen area.
const DisplaySnapshot outputOff =
    Layout(1280, 720).output(kA, "DUMMY0").output(kB, "DUMMY1").crtc(kCrtc1, k1280x720, 0, 0, {kA}).snapshot;
// A 1280x720 mode turned a quarter: the screen is 720x1280, the size the CRTC covers.
const DisplaySnapshot rotated =
    Layout(720, 1280).output(kA, "DUMMY0").crtc(kCrtc1, k1280x720, 0, 0, {kA}, kRotate90).snapshot;
// Turned half way round, the CRTC still covers 1280x720, so the screen keeps the mode's own shape.
const DisplaySnapshot rotated180 =
    Layout(1280, 720).output(kA, "DUMMY0").crtc(kCrtc1, k1280x720, 0, 0, {kA}, kRotate180).snapshot;
// The other quarter turn, which covers the same 720x1280 as kRotate90.
const DisplaySnapshot rotated270 =
    Layout(720, 1280).output(kA, "DUMMY0").crtc(kCrtc1, k1280x720, 0, 0, {kA}, kRotate270).snapshot;
// A landscape output on the left and one standing on end on the right.
const DisplaySnapshot uprightBesideRotated = Layout(2048, 1024)
                                                 .output(kA, "DUMMY0")
                                                 .output(kB, "HDMI-1")
                                                 .crtc(kCrtc1, k1280x720, 0, 0, {kA})
                                                 .crtc(kCrtc2, k1024x768, 1280, 0, {kB}, kRotate90)
                                                 .snapshot;
// Xwayland's outputs: the screen keeps its size, and the modes are emulated.
const DisplaySnapshot xwaylandRotated90 = Layout(rotated).fixedScreen().snapshot;
// The fixed-screen variants of the rotated layouts stand in for Xwayland, whose screen keeps its
// size while its modes are emulated.
const DisplaySnapshot xwaylandRotated180 = Layout(rotated180).fixedScreen().snapshot;
const DisplaySnapshot xwaylandRotated270 = Layout(rotated270).fixedScreen().snapshot;
// B mirrors A by position on its own CRTC but lists neither 800x600 mode, so it cannot follow A to
// that size.
const DisplaySnapshot memberLacksSizeOnTwoCrtcs = Layout(1024, 768)
                                                      .output(kA, "DUMMY0")
                                                      .output(kB, "VGA-1", {k1024x768, k640x480})
                                                      .crtc(kCrtc1, k1024x768, 0, 0, {kA})
                                                      .crtc(kCrtc2, k1024x768, 0, 0, {kB})
                                                      .snapshot;
// A and B share kCrtc1 while B lacks 800x600; kCrtc2 and kCrtc3 are free, so B can be moved to one
// of them.
const DisplaySnapshot memberLacksSizeOnOneCrtc = Layout(1024, 768)
                                                     .output(kA, "eDP-1")
                                                     .output(kB, "VGA-1", {k1024x768, k640x480})
                                                     .crtc(kCrtc1, k1024x768, 0, 0, {kA, kB})
                                                     .snapshot;
// The same sharing with kCrtc2 and kCrtc3 removed, so B has nowhere to go and must go dark during
// the show.
const DisplaySnapshot memberLacksSizeNoFreeCrtc = Layout(memberLacksSizeOnOneCrtc).only({kCrtc1}).snapshot;
// B's only 800x600 mode is the 75 Hz one, so a switch of the shared CRTC to 800x600 can only use
// k800x600at75.
const DisplaySnapshot refreshVariantsShared = Layout(1280, 720)
                                                  .output(kA, "eDP-1")
                                                  .output(kB, "HDMI-1", {k1280x720, k800x600at75})
                                                  .crtc(kCrtc1, k1280x720, 0, 0, {kA, kB})
                                                  .snapshot;
// An output exists but every CRTC is off, so no output holds any area.
const DisplaySnapshot everythingOff = Layout(1280, 720).output(kA, "DUMMY0").snapshot;
// Three CRTCs but no outputs at all, the case where there is nothing to show on.
const DisplaySnapshot noOutputs = Layout(640, 480).snapshot;
// The single-output layout on a screen that cannot be resized.
const DisplaySnapshot oneOutputFixed = Layout(oneOutput).fixedScreen().snapshot;

// The straddling cases hinge on overlap width: a window at x 1180, 400 wide, covers 100 px of A
// (1180 to 1280) and 300 px of B, so B wins; at x 1000 it covers 280 px of A and 120 px of B, so A
// wins.
TEST(OutputShowing, TheOutputHoldingMostOfTheWindow) {
    const struct {
        const char* name;
        const DisplaySnapshot& layout;
        ScreenRect window;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"one output", oneOutput, {100, 100, 400, 300}, kA},
        {"one output, window not shown yet", oneOutput, {0, 0, 0, 0}, kA},
        {"side by side, window on the left", sideBySide, {100, 100, 400, 300}, kA},
        {"side by side, window on the right", sideBySide, {1400, 100, 400, 300}, kB},
        {"side by side, straddling, mostly right", sideBySide, {1180, 100, 400, 300}, kB},
        {"side by side, straddling, mostly left", sideBySide, {1000, 100, 400, 300}, kA},
        {"side by side, window outside both: the primary", sideBySide, {5000, 5000, 10, 10}, kA},
        {"mirrored on two CRTCs: equal shares go to the primary", mirroredOnTwoCrtcs, {10, 10, 300, 200}, kA},
        {"an output off holds nothing", outputOff, {1400, 100, 400, 300}, kA},
        {"rotated: its area is upright", rotated, {100, 900, 300, 200}, kA},
        {"nothing on: the primary connected output, to be turned on", everythingOff, {0, 0, 10, 10}, kA},
        {"no outputs at all", noOutputs, {0, 0, 10, 10}, std::nullopt},
    };
    // Each case names itself in the failure message, since one loop runs all of them.
    for (const auto& c : cases) EXPECT_EQ(OutputShowing(c.layout, c.window), c.expected) << c.name;
}

// The group lists the asked output first, then its mirrors, whether they share its CRTC or only
// show the same area from another CRTC.
TEST(MirrorGroup, OutputsThatShowTheSameAreaOnOneCrtcOrSeveral) {
    const struct {
        const char* name;
        const DisplaySnapshot& layout;
        std::uint64_t output;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {"one output", oneOutput, kA, {kA}},
        {"side by side: each alone", sideBySide, kA, {kA}},
        {"side by side, the other one", sideBySide, kB, {kB}},
        {"mirrored on one CRTC", mirroredOnOneCrtc, kA, {kA, kB}},
        {"mirrored on one CRTC, from the other member", mirroredOnOneCrtc, kB, {kB, kA}},
        {"mirrored on two CRTCs", mirroredOnTwoCrtcs, kA, {kA, kB}},
        {"an output that is off is its own group", outputOff, kB, {kB}},
    };
    for (const auto& c : cases) EXPECT_EQ(MirrorGroup(c.layout, c.output), c.expected) << c.name;
}

TEST(OfferedSizes, OnePerSizeInTheOutputsOrderAsTheyShowOnTheScreen) {
    // Keeps only the sizes, dropping the mode ids, so the expectations compare the shown sizes
    // alone.
    auto sizes = [](const DisplaySnapshot& layout, std::uint64_t output) {
        std::vector<ModeSize> found;
        for (const OfferedSize& offered : OfferedSizes(layout, output)) found.push_back(offered.size);
        return found;
    };
    EXPECT_EQ(sizes(oneOutput, kA), (std::vector<ModeSize>{{1280, 720}, {1024, 768}, {800, 600}, {640, 480}}));
    // Index 2 is the 800x600 size, and k800x600 stands for it because it comes before k800x600at75
    // in the output's mode list.
    EXPECT_EQ(OfferedSizes(oneOutput, kA)[2].mode, k800x600) << "the first mode of a size stands for it";
    // On a quarter-turned output each size is offered as it shows on the screen, width and height
    // swapped, in the same order as the unturned list.
    EXPECT_EQ(sizes(rotated, kA), (std::vector<ModeSize>{{720, 1280}, {768, 1024}, {600, 800}, {480, 640}}));
    EXPECT_EQ(sizes(rotated270, kA), sizes(rotated, kA));
    EXPECT_EQ(sizes(rotated180, kA), sizes(oneOutput, kA)) << "turned upside down, the sizes lie as they are";
    // Xwayland scales a mode's unturned picture over the output: on a standing output only its
    // own size can be shown, upside down every size.
    EXPECT_EQ(sizes(xwaylandRotated90, kA), (std::vector<ModeSize>{{720, 1280}}));
    EXPECT_EQ(sizes(xwaylandRotated270, kA), (std::vector<ModeSize>{{720, 1280}}));
    // Upside down, Xwayland keeps every size, the same list as the upright single output.
    EXPECT_EQ(sizes(xwaylandRotated180, kA), sizes(oneOutput, kA));
    // B offers only the modes it lists; A's 800x600 is not offered to B even though B mirrors A.
    EXPECT_EQ(sizes(memberLacksSizeOnTwoCrtcs, kB), (std::vector<ModeSize>{{1024, 768}, {640, 480}}));
    // An output id the layout does not have gives an empty list rather than a refusal.
    EXPECT_TRUE(OfferedSizes(oneOutput, 999).empty());
}

// One row of the PlanSwitch table; unchanged and darkened default to empty, so most rows give only
// the outputs that switch.
struct PlanCase {
    const char* name;
    const DisplaySnapshot& layout;
    std::uint64_t output;
    ModeSize size;
    std::vector<CrtcLayout> set;
    ModeSize screen;
    ScreenRect area;
    std::vector<std::uint64_t> switched;
    std::vector<std::uint64_t> unchanged = {};
    std::vector<std::uint64_t> darkened = {};
};

// Besides the row's own expectations, checks that the plan's put-back side mirrors the layout it
// started from.
void expectPlan(const PlanCase& c) {
    SCOPED_TRACE(c.name);
    // Starts from a refusal other than Accepted so the check below sees that PlanSwitch wrote
    // Accepted, not a value left over.
    PlanRefusal refusal = PlanRefusal::NoOutput;
    const std::optional<SwitchPlan> plan = PlanSwitch(c.layout, c.output, c.size, &refusal);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(refusal, PlanRefusal::Accepted);
    EXPECT_EQ(plan->set, c.set);
    // before and set are paired by index: before[i] is the layout of the CRTC that set[i] changes,
    // as it was before the switch.
    ASSERT_EQ(plan->before.size(), plan->set.size());
    for (std::size_t i = 0; i < plan->set.size(); ++i) {
        EXPECT_EQ(plan->before[i].crtc, plan->set[i].crtc);
        const SnapshotCrtc* was = c.layout.crtc(plan->set[i].crtc);
        ASSERT_NE(was, nullptr);
        EXPECT_EQ(plan->before[i], was->layout) << "the put-back holds the CRTC as it was";
    }
    // Only the screen's width and height are compared here; its millimetres are left out.
    EXPECT_EQ((ModeSize{plan->screen.width, plan->screen.height}), c.screen);
    EXPECT_EQ(plan->screenBefore, c.layout.screen);
    // The plan resizes the screen only where the server allows it, so this equals the layout's own
    // flag.
    EXPECT_EQ(plan->resizeScreen, c.layout.screenResizable);
    // The shown area is checked field by field, so a failure names the wrong coordinate.
    EXPECT_EQ(plan->area.x, c.area.x);
    EXPECT_EQ(plan->area.y, c.area.y);
    EXPECT_EQ(plan->area.width, c.area.width);
    EXPECT_EQ(plan->area.height, c.area.height);
    EXPECT_EQ(plan->switched, c.switched);
    EXPECT_EQ(plan->unchanged, c.unchanged);
    EXPECT_EQ(plan->darkened, c.darkened);
}

// Worked screens: B on the right switched to 800x600 at x 1280 needs 1280 + 800 = 2080 by max(720,
// 600) = 720; a quarter-turned B gives 600x800 there, so 1880 by 800; a fixed screen keeps
// 2304x768 either way, as Xwayland keeps 1280x720 upside down.
TEST(PlanSwitch, SetsTheWindowsOutputAndItsMirrorsAndLeavesTheOthersInPlace) {
    // The fixed-screen variant is local because only one row of this table uses it.
    const DisplaySnapshot sideBySideFixed = Layout(sideBySide).fixedScreen().snapshot;
    const PlanCase cases[] = {
        {"one output: the screen takes the mode's size",
         oneOutput,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA}}},
         {800, 600},
         {0, 0, 800, 600},
         {kA}},
        {"side by side, window on the left: the right one keeps its place",
         sideBySide,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA}}},
         {2304, 768},
         {0, 0, 800, 600},
         {kA}},
        {"side by side, window on the right",
         sideBySide,
         kB,
         {800, 600},
         {{kCrtc2, k800x600, 1280, 0, kRotate0, {kB}}},
         {2080, 720},
         {1280, 0, 800, 600},
         {kB}},
        {"mirrored on one CRTC: the CRTC switches with both",
         mirroredOnOneCrtc,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA, kB}}},
         {800, 600},
         {0, 0, 800, 600},
         {kA, kB}},
        {"mirrored on two CRTCs: both switch",
         mirroredOnTwoCrtcs,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA}}, {kCrtc2, k800x600, 0, 0, kRotate0, {kB}}},
         {800, 600},
         {0, 0, 800, 600},
         {kA, kB}},
        {"a shared CRTC takes a mode of the size that every member has",
         refreshVariantsShared,
         kA,
         {800, 600},
         {{kCrtc1, k800x600at75, 0, 0, kRotate0, {kA, kB}}},
         {800, 600},
         {0, 0, 800, 600},
         {kA, kB}},
        {"an output that is off comes on at the origin",
         outputOff,
         kB,
         {800, 600},
         {{kCrtc2, k800x600, 0, 0, kRotate0, {kB}}},
         {1280, 720},
         {0, 0, 800, 600},
         {kB}},
        {"rotated: the size as it shows, the rotation kept",
         rotated,
         kA,
         {600, 800},
         {{kCrtc1, k800x600, 0, 0, kRotate90, {kA}}},
         {600, 800},
         {0, 0, 600, 800},
         {kA}},
        {"rotated the other way",
         rotated270,
         kA,
         {600, 800},
         {{kCrtc1, k800x600, 0, 0, kRotate270, {kA}}},
         {600, 800},
         {0, 0, 600, 800},
         {kA}},
        {"upside down",
         rotated180,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate180, {kA}}},
         {800, 600},
         {0, 0, 800, 600},
         {kA}},
        {"a standing output beside a lying one: it keeps its rotation, the other its place",
         uprightBesideRotated,
         kB,
         {600, 800},
         {{kCrtc2, k800x600, 1280, 0, kRotate90, {kB}}},
         {1880, 800},
         {1280, 0, 600, 800},
         {kB}},
        {"Xwayland, standing output: its own size, nothing to emulate",
         xwaylandRotated90,
         kA,
         {720, 1280},
         {{kCrtc1, k1280x720, 0, 0, kRotate90, {kA}}},
         {720, 1280},
         {0, 0, 720, 1280},
         {kA}},
        {"Xwayland, upside down: a smaller mode, emulated as on a lying output",
         xwaylandRotated180,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate180, {kA}}},
         {1280, 720},
         {0, 0, 800, 600},
         {kA}},
        {"a mirror on its own CRTC that lacks the size keeps its mode",
         memberLacksSizeOnTwoCrtcs,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA}}},
         {1024, 768},
         {0, 0, 800, 600},
         {kA},
         {kB}},
        {"a member of the shared CRTC that lacks the size moves to a free CRTC with its mode",
         memberLacksSizeOnOneCrtc,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA}}, {kCrtc2, k1024x768, 0, 0, kRotate0, {kB}}},
         {1024, 768},
         {0, 0, 800, 600},
         {kA},
         {kB}},
        {"with no free CRTC it goes dark for the show",
         memberLacksSizeNoFreeCrtc,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA}}},
         {800, 600},
         {0, 0, 800, 600},
         {kA},
         {},
         {kB}},
        {"a screen that cannot be resized keeps its size",
         oneOutputFixed,
         kA,
         {800, 600},
         {{kCrtc1, k800x600, 0, 0, kRotate0, {kA}}},
         {1280, 720},
         {0, 0, 800, 600},
         {kA}},
        {"a screen that cannot be resized, window on the right",
         sideBySideFixed,
         kB,
         {800, 600},
         {{kCrtc2, k800x600, 1280, 0, kRotate0, {kB}}},
         {2304, 768},
         {1280, 0, 800, 600},
         {kB}},
    };
    // Each row runs through expectPlan, which traces its name so a failure names the row.
    for (const PlanCase& c : cases) expectPlan(c);
}

TEST(PlanSwitch, RefusesWhatTheLayoutCannotTake) {
    // A copy of the side-by-side layout whose server cannot go above 2200 px on either side.
    DisplaySnapshot narrow = sideBySide;
    narrow.maxScreen = {2200, 2200};
    // A 1024x768 screen that cannot grow: a 1280-wide mode would not fit inside it.
    const DisplaySnapshot fixedSmall =
        Layout(1024, 768).fixedScreen().output(kA, "XWAYLAND0").crtc(kCrtc1, k1024x768, 0, 0, {kA}).snapshot;
    const struct {
        const char* name;
        const DisplaySnapshot& layout;
        std::uint64_t output;
        ModeSize size;
        PlanRefusal expected;
    } cases[] = {
        {"a size the output does not have", oneOutput, kA, {999, 999}, PlanRefusal::NoSuchSize},
        {"an output that is not there", oneOutput, 999, {800, 600}, PlanRefusal::NoOutput},
        {"the others in place would need a screen above the server's largest",
         narrow,
         kB,
         {1280, 720},
         PlanRefusal::ScreenTooLarge},
        {"a mode larger than a screen that cannot grow", fixedSmall, kA, {1280, 720}, PlanRefusal::OutsideScreen},
        {"Xwayland cannot turn an emulated mode: a smaller size on a standing output",
         xwaylandRotated90,
         kA,
         {600, 800},
         PlanRefusal::NoSuchSize},
        {"nor the same mode lying", xwaylandRotated90, kA, {800, 600}, PlanRefusal::NoSuchSize},
        {"nor turned the other way", xwaylandRotated270, kA, {600, 800}, PlanRefusal::NoSuchSize},
    };
    // Worked refusal: B at x 1280 switched to 1280x720 with A left in place needs 1280 + 1280 =
    // 2560 px of width, above narrow's 2200, hence ScreenTooLarge.
    for (const auto& c : cases) {
        // Starts from Accepted so each expected refusal must be written by PlanSwitch itself.
        PlanRefusal refusal = PlanRefusal::Accepted;
        EXPECT_FALSE(PlanSwitch(c.layout, c.output, c.size, &refusal).has_value()) << c.name;
        EXPECT_EQ(refusal, c.expected) << c.name;
    }
}

// The layout as the switch left it: every CRTC of the plan in its new layout.
DisplaySnapshot switched(const DisplaySnapshot& layout, const SwitchPlan& plan) {
    // Plays the server's part: a copy of the layout with every CRTC of the plan set as the plan
    // says, following the same steps as Layout::crtc.
    DisplaySnapshot after = layout;
    for (const CrtcLayout& set : plan.set) {
        for (SnapshotCrtc& crtc : after.crtcs) {
            if (crtc.layout.crtc != set.crtc) continue;
            crtc.layout = set;
            // Takes the size the new mode covers once turned, so a later OutputShowing or
            // SwitchStillStands sees the switched area.
            crtc.size = RotatedSize(after.mode(set.mode)->size, set.rotation);
        }
        for (SnapshotOutput& output : after.outputs) {
            if (std::find(set.outputs.begin(), set.outputs.end(), output.id) != set.outputs.end())
                output.crtc = set.crtc;
        }
    }
    // The screen takes the plan's size, as after a switch that resized it.
    after.screen = plan.screen;
    return after;
}

// From outside: an output switched off (xrandr --output NAME --off), the screen shrunk to the rest.
DisplaySnapshot turnedOff(DisplaySnapshot layout, std::uint64_t outputId, ScreenLayout screen) {
    // Every CRTC the output used is cleared entirely, including any other outputs on it; an output
    // already off has crtc 0, which matches no CRTC id here.
    for (SnapshotOutput& output : layout.outputs) {
        if (output.id != outputId) continue;
        for (SnapshotCrtc& crtc : layout.crtcs) {
            if (crtc.layout.crtc == output.crtc) crtc = {{.crtc = crtc.layout.crtc, .outputs = {}}, {}};
        }
        output.crtc = 0;
    }
    // The caller gives the shrunk screen, since only it knows what the remaining outputs cover.
    layout.screen = screen;
    return layout;
}

// Each row switches its output to 800x600, plays any change made from outside, then checks whether
// the switch still stands and which CRTCs the put-back restores.
TEST(PutBack, GivesBackEveryCrtcTheSwitchSetUnlessItWasChangedFromOutside) {
    const struct {
        const char* name;
        const DisplaySnapshot& layout;
        std::uint64_t output;
        // Stands for changes made by someone else while the show runs; the identity lambda means
        // nothing changed.
        std::function<DisplaySnapshot(const DisplaySnapshot&)> meanwhile;
        std::vector<std::uint64_t> putBack;  // CRTCs given back their old layout
        // Empty when the put-back must not touch the screen, as for a screen that cannot be
        // resized.
        std::optional<ModeSize> screen;
        bool stillStands;
    } cases[] = {
        {"one output", oneOutput, kA, [](const DisplaySnapshot& s) { return s; }, {kCrtc1}, ModeSize{1280, 720}, true},
        {"mirrored on two CRTCs: both",
         mirroredOnTwoCrtcs,
         kA,
         [](const DisplaySnapshot& s) { return s; },
         {kCrtc1, kCrtc2},
         ModeSize{1024, 768},
         true},
        {"a moved member: its free CRTC goes off again",
         memberLacksSizeOnOneCrtc,
         kA,
         [](const DisplaySnapshot& s) { return s; },
         {kCrtc1, kCrtc2},
         ModeSize{1024, 768},
         true},
        {"the show's output switched off: it stays off, the screen holds the rest",
         sideBySide,
         kB,
         [](const DisplaySnapshot& s) {
             // B switched off from outside, with the screen shrunk to A's 1280x720 alone.
             return turnedOff(s, kB, {1280, 720, 0, 0});
         },
         {},
         ModeSize{1280, 720},
         false},
        {"another output switched off: the show's comes back, the screen fits what is left",
         sideBySide,
         kA,
         [](const DisplaySnapshot& s) {
             // A is switched to 800x600, then B goes off and the screen shrinks to 800x600;
             // putting A back to 1280x720 needs the screen to grow to 1280x720 again.
             return turnedOff(s, kB, {800, 600, 0, 0});
         },
         {kCrtc1},
         ModeSize{1280, 720},
         true},
        {"the show's mode changed from outside: left as it is",
         oneOutput,
         kA,
         [](const DisplaySnapshot& s) {
             // The show's CRTC set to 640x480 from outside: its layout no longer matches the plan,
             // so the put-back leaves it and the screen only fits its 640x480.
             DisplaySnapshot changed = s;
             changed.crtcs[0].layout.mode = k640x480;
             changed.crtcs[0].size = {640, 480};
             return changed;
         },
         {},
         ModeSize{640, 480},
         false},
        {"an output that has gone from the server is left out of the CRTC it shared",
         mirroredOnOneCrtc,
         kA,
         [](const DisplaySnapshot& s) {
             // B disappears from the server's output list while still named in the CRTC it shared
             // with A.
             DisplaySnapshot gone = s;
             std::erase_if(gone.outputs, [](const SnapshotOutput& o) { return o.id == kB; });
             return gone;
         },
         {kCrtc1},
         ModeSize{1280, 720},
         true},
        {"a screen that cannot be resized is not",
         oneOutputFixed,
         kA,
         [](const DisplaySnapshot& s) { return s; },
         {kCrtc1},
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No refusal pointer is passed here, since only whether a plan exists matters.
        const std::optional<SwitchPlan> plan = PlanSwitch(c.layout, c.output, {800, 600});
        ASSERT_TRUE(plan.has_value());
        // The saved record is what a watchdog would be handed; the display name is needed to build
        // it but plays no part in the put-back here.
        const SavedDisplay saved = SavedFromPlan(*plan, ":0");
        // The layout as it now stands: the switch as the server carried it out, then the row's
        // changes from outside.
        const DisplaySnapshot now = c.meanwhile(switched(c.layout, *plan));
        EXPECT_EQ(SwitchStillStands(saved, c.output, now), c.stillStands);
        const PutBack steps = PutBackSteps(saved, now);
        std::vector<std::uint64_t> crtcs;
        for (const CrtcLayout& crtc : steps.crtcs) {
            crtcs.push_back(crtc.crtc);
            const SnapshotCrtc* was = c.layout.crtc(crtc.crtc);
            CrtcLayout expected = was->layout;
            // An output that is gone from the server is expected to be left out of its CRTC's
            // restored outputs; every other field matches the layout before the switch.
            std::erase_if(expected.outputs, [&](std::uint64_t id) { return now.output(id) == nullptr; });
            EXPECT_EQ(crtc, expected);
        }
        // The CRTCs must come back in this order, not merely as a set.
        EXPECT_EQ(crtcs, c.putBack);
        // The screen step is present exactly when the row expects one, so a put-back that resizes
        // a fixed screen fails here.
        ASSERT_EQ(steps.screen.has_value(), c.screen.has_value());
        if (c.screen) {
            EXPECT_EQ((ModeSize{steps.screen->width, steps.screen->height}), *c.screen);
        }
    }
}

// Rotation must survive both the player's own put-back and the watchdog's, which works only from
// the saved text line.
TEST(PutBack, AStandingOrTurnedOutputComesBackWithItsRotation) {
    // The player puts the layout back itself, or the watchdog does from the saved line it was
    // handed: both give back each CRTC with the rotation it had, and the screen its own size.
    const struct {
        const char* name;
        const DisplaySnapshot& layout;
        std::uint64_t output;
        ModeSize size;
        // The screen size each put-back must restore: the layout's screen before the switch.
        ScreenLayout screenBefore;
    } cases[] = {
        {"turned a quarter", rotated, kA, {600, 800}, {720, 1280, 0, 0}},
        {"turned the other way", rotated270, kA, {480, 640}, {720, 1280, 0, 0}},
        {"upside down", rotated180, kA, {800, 600}, {1280, 720, 0, 0}},
        {"a standing output beside a lying one", uprightBesideRotated, kB, {600, 800}, {2048, 1024, 0, 0}},
        {"the lying one beside a standing one", uprightBesideRotated, kA, {800, 600}, {2048, 1024, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SwitchPlan> plan = PlanSwitch(c.layout, c.output, c.size);
        ASSERT_TRUE(plan.has_value());
        // set and before are paired by index, so each switched CRTC keeps the rotation it had.
        for (std::size_t i = 0; i < plan->set.size(); ++i) {
            EXPECT_EQ(plan->set[i].rotation, plan->before[i].rotation) << "the switch keeps the rotation";
        }
        const DisplaySnapshot now = switched(c.layout, *plan);
        EXPECT_TRUE(SwitchStillStands(SavedFromPlan(*plan, ":0"), c.output, now));
        // The record is encoded and decoded to stand for the line the watchdog receives, since the
        // watchdog has nothing else to go on.
        const SavedDisplay saved = SavedFromPlan(*plan, ":0");
        const std::optional<SavedDisplay> handed = DecodeSavedDisplay(EncodeSavedDisplay(saved));
        ASSERT_TRUE(handed.has_value());
        // Both the in-memory record and the decoded one must give the same steps, so nothing the
        // put-back needs is lost in the text form.
        for (const SavedDisplay& by : {saved, *handed}) {
            const PutBack steps = PutBackSteps(by, now);
            ASSERT_EQ(steps.crtcs.size(), plan->set.size());
            // Each restored CRTC matches its pre-switch layout exactly, rotation included.
            for (const CrtcLayout& crtc : steps.crtcs) EXPECT_EQ(crtc, c.layout.crtc(crtc.crtc)->layout);
            ASSERT_TRUE(steps.screen.has_value());
            EXPECT_EQ(*steps.screen, c.screenBefore);
        }
    }
}

// After the switch, B is removed from the output list to stand for an output unplugged during the
// show.
TEST(SwitchStillStands, NotWhenTheOutputHasGoneFromTheServer) {
    const std::optional<SwitchPlan> plan = PlanSwitch(sideBySide, kB, {800, 600});
    ASSERT_TRUE(plan.has_value());
    DisplaySnapshot now = switched(sideBySide, *plan);
    std::erase_if(now.outputs, [](const SnapshotOutput& o) { return o.id == kB; });
    // The switch no longer stands once its output is missing, even though its CRTC still holds the
    // planned mode.
    EXPECT_FALSE(SwitchStillStands(SavedFromPlan(*plan, ":0"), kB, now));
}

// Outputs come in the layout's order with their names, primary flag and the area their CRTC covers
// on the screen.
TEST(ActiveOutputs, NamesAndAreasOfTheOutputsThatAreOn) {
    const std::vector<ActiveOutput> active = ActiveOutputs(sideBySide);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].name, "DUMMY0");
    EXPECT_TRUE(active[0].primary);
    EXPECT_EQ(active[1].name, "HDMI-1");
    EXPECT_EQ(active[1].area.x, 1280);
    EXPECT_EQ(active[1].area.width, 1024u);
    // In outputOff only A has a CRTC, so B is left out of the list though it is connected.
    EXPECT_EQ(ActiveOutputs(outputOff).size(), 1u);
}

}  // namespace
