#include "DisplayPlan.h"

#include <algorithm>

namespace {
constexpr std::uint16_t kRotate0 = 1;    // RR_Rotate_0
constexpr std::uint16_t kRotate90 = 2;   // RR_Rotate_90
constexpr std::uint16_t kRotate270 = 8;  // RR_Rotate_270

std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
    const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
    const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

bool sameArea(const ScreenRect& a, const ScreenRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The output's CRTC when it is on, else null.
const SnapshotCrtc* activeCrtcOf(const DisplaySnapshot& snapshot, const SnapshotOutput& output) {
    if (output.crtc == 0) return nullptr;
    const SnapshotCrtc* crtc = snapshot.crtc(output.crtc);
    return crtc != nullptr && crtc->layout.mode != 0 ? crtc : nullptr;
}

// Whether a CRTC can show `size`, as it shows on the screen. A server that cannot resize its
// screen (Xwayland) does not switch at all: it scales a window of the mode's own size over the
// output, and does not turn it. On an output turned a quarter, that stretches a lying picture
// over a standing screen instead of showing the size asked for, so only the output's own size
// can be shown there.
bool showable(const DisplaySnapshot& snapshot, const SnapshotCrtc* crtc, ModeSize size) {
    if (snapshot.screenResizable || crtc == nullptr) return true;
    const bool quarterTurned = (crtc->layout.rotation & (kRotate90 | kRotate270)) != 0;
    return !quarterTurned || size == crtc->size;
}

// The output's modes that show as `size` under `rotation`, in the output's order.
std::vector<std::uint64_t> modesOfSize(const DisplaySnapshot& snapshot, const SnapshotOutput& output, ModeSize size,
                                       std::uint16_t rotation) {
    std::vector<std::uint64_t> found;
    for (std::uint64_t id : output.modes) {
        const SnapshotMode* mode = snapshot.mode(id);
        if (mode != nullptr && RotatedSize(mode->size, rotation) == size) found.push_back(id);
    }
    return found;
}

// A CRTC the output can use that drives nothing now and that the plan has not taken.
std::uint64_t freeCrtcFor(const DisplaySnapshot& snapshot, const SnapshotOutput& output,
                          const std::vector<CrtcLayout>& taken) {
    for (std::uint64_t id : output.crtcs) {
        const SnapshotCrtc* crtc = snapshot.crtc(id);
        if (crtc == nullptr || crtc->layout.mode != 0 || !crtc->layout.outputs.empty()) continue;
        const bool used = std::any_of(taken.begin(), taken.end(), [&](const CrtcLayout& l) { return l.crtc == id; });
        if (!used) return id;
    }
    return 0;
}

ModeSize shownSize(const DisplaySnapshot& snapshot, const CrtcLayout& layout) {
    const SnapshotMode* mode = snapshot.mode(layout.mode);
    if (layout.mode == 0 || mode == nullptr) return {};
    return RotatedSize(mode->size, layout.rotation);
}

// The smallest screen that holds the CRTCs as they will be: those the plan sets, and every other
// one where it is now.
ModeSize screenHolding(const DisplaySnapshot& snapshot, const std::vector<CrtcLayout>& set) {
    std::vector<ScreenRect> areas;
    for (const SnapshotCrtc& crtc : snapshot.crtcs) {
        const auto planned =
            std::find_if(set.begin(), set.end(), [&](const CrtcLayout& l) { return l.crtc == crtc.layout.crtc; });
        const CrtcLayout& layout = planned != set.end() ? *planned : crtc.layout;
        const ModeSize size = planned != set.end() ? shownSize(snapshot, layout) : crtc.size;
        if (layout.mode != 0) areas.push_back({layout.x, layout.y, size.width, size.height});
    }
    const ScreenRect bounds = BoundingScreen(areas, snapshot.minScreen.width, snapshot.minScreen.height);
    return {bounds.width, bounds.height};
}
}  // namespace

const SnapshotOutput* DisplaySnapshot::output(std::uint64_t id) const {
    for (const SnapshotOutput& o : outputs) {
        if (o.id == id) return &o;
    }
    return nullptr;
}

const SnapshotCrtc* DisplaySnapshot::crtc(std::uint64_t id) const {
    for (const SnapshotCrtc& c : crtcs) {
        if (c.layout.crtc == id) return &c;
    }
    return nullptr;
}

const SnapshotMode* DisplaySnapshot::mode(std::uint64_t id) const {
    for (const SnapshotMode& m : modes) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

ScreenRect AreaOf(const SnapshotCrtc& crtc) {
    if (crtc.layout.mode == 0) return {crtc.layout.x, crtc.layout.y, 0, 0};
    return {crtc.layout.x, crtc.layout.y, crtc.size.width, crtc.size.height};
}

std::vector<ActiveOutput> ActiveOutputs(const DisplaySnapshot& snapshot) {
    std::vector<ActiveOutput> active;
    for (const SnapshotOutput& output : snapshot.outputs) {
        if (const SnapshotCrtc* crtc = activeCrtcOf(snapshot, output)) {
            active.push_back({output.id, output.name, AreaOf(*crtc), output.primary});
        }
    }
    return active;
}

std::optional<std::uint64_t> OutputShowing(const DisplaySnapshot& snapshot, const ScreenRect& window) {
    std::optional<std::uint64_t> best;
    std::int64_t bestShare = 0;
    bool bestPrimary = false;
    std::optional<std::uint64_t> primary;
    std::optional<std::uint64_t> first;
    for (const ActiveOutput& output : ActiveOutputs(snapshot)) {
        if (!first) first = output.id;
        if (output.primary && !primary) primary = output.id;
        const std::int64_t share = overlap(window, output.area);
        if (share > bestShare || (share == bestShare && share > 0 && output.primary && !bestPrimary)) {
            best = output.id;
            bestShare = share;
            bestPrimary = output.primary;
        }
    }
    if (best) return best;
    if (primary) return primary;
    if (first) return first;
    // Nothing is on: the output a switch would turn on.
    std::optional<std::uint64_t> connected;
    for (const SnapshotOutput& output : snapshot.outputs) {
        if (!output.connected || output.modes.empty() || output.crtcs.empty()) continue;
        if (output.primary) return output.id;
        if (!connected) connected = output.id;
    }
    return connected;
}

std::vector<std::uint64_t> MirrorGroup(const DisplaySnapshot& snapshot, std::uint64_t outputId) {
    std::vector<std::uint64_t> group{outputId};
    const SnapshotOutput* output = snapshot.output(outputId);
    const SnapshotCrtc* crtc = output != nullptr ? activeCrtcOf(snapshot, *output) : nullptr;
    if (crtc == nullptr) return group;
    const ScreenRect area = AreaOf(*crtc);
    for (const SnapshotOutput& other : snapshot.outputs) {
        if (other.id == outputId) continue;
        const SnapshotCrtc* otherCrtc = activeCrtcOf(snapshot, other);
        if (otherCrtc != nullptr && sameArea(AreaOf(*otherCrtc), area)) group.push_back(other.id);
    }
    return group;
}

std::vector<OfferedSize> OfferedSizes(const DisplaySnapshot& snapshot, std::uint64_t outputId) {
    std::vector<OfferedSize> offered;
    const SnapshotOutput* output = snapshot.output(outputId);
    if (output == nullptr) return offered;
    const SnapshotCrtc* crtc = activeCrtcOf(snapshot, *output);
    const std::uint16_t rotation = crtc != nullptr ? crtc->layout.rotation : kRotate0;
    for (std::uint64_t id : output->modes) {
        const SnapshotMode* mode = snapshot.mode(id);
        if (mode == nullptr) continue;
        const ModeSize size = RotatedSize(mode->size, rotation);
        if (!showable(snapshot, crtc, size)) continue;
        const bool known =
            std::any_of(offered.begin(), offered.end(), [&](const OfferedSize& o) { return o.size == size; });
        if (!known) offered.push_back({size, mode->id, mode->refreshHz});
    }
    return offered;
}

std::optional<SwitchPlan> PlanSwitch(const DisplaySnapshot& snapshot, std::uint64_t outputId, ModeSize size,
                                     PlanRefusal* refusal) {
    auto refuse = [&](PlanRefusal why) -> std::optional<SwitchPlan> {
        if (refusal != nullptr) *refusal = why;
        return std::nullopt;
    };
    if (refusal != nullptr) *refusal = PlanRefusal::Accepted;
    const SnapshotOutput* output = snapshot.output(outputId);
    if (output == nullptr) return refuse(PlanRefusal::NoOutput);

    SwitchPlan plan;
    plan.output = outputId;
    plan.resizeScreen = snapshot.screenResizable;
    plan.screenBefore = snapshot.screen;
    auto setCrtc = [&](const CrtcLayout& before, const CrtcLayout& after) {
        plan.before.push_back(before);
        plan.set.push_back(after);
    };

    if (const SnapshotCrtc* ownCrtc = activeCrtcOf(snapshot, *output)) {
        // The CRTCs that show the window's area: the output's own first, then those of the other
        // members in the order of the group.
        const std::vector<std::uint64_t> group = MirrorGroup(snapshot, outputId);
        std::vector<std::uint64_t> crtcs;
        for (std::uint64_t member : group) {
            const std::uint64_t id = snapshot.output(member)->crtc;
            if (!contains(crtcs, id)) crtcs.push_back(id);
        }
        std::vector<CrtcLayout> moved;  // members that keep their mode on a CRTC of their own
        for (std::uint64_t crtcId : crtcs) {
            const SnapshotCrtc& crtc = *snapshot.crtc(crtcId);
            const bool own = crtcId == ownCrtc->layout.crtc;
            // Its members: the outputs it drives (on a shared CRTC, every one of them mirrors).
            std::vector<const SnapshotOutput*> members;
            for (std::uint64_t id : crtc.layout.outputs) {
                if (const SnapshotOutput* member = snapshot.output(id)) members.push_back(member);
            }
            // The lead decides the mode: the window's output on its own CRTC, else the first
            // member that has the size at all.
            const SnapshotOutput* lead = own ? output : nullptr;
            if (lead == nullptr) {
                for (const SnapshotOutput* member : members) {
                    if (!modesOfSize(snapshot, *member, size, crtc.layout.rotation).empty()) {
                        lead = member;
                        break;
                    }
                }
            }
            const std::vector<std::uint64_t> candidates = lead != nullptr && showable(snapshot, &crtc, size)
                                                              ? modesOfSize(snapshot, *lead, size, crtc.layout.rotation)
                                                              : std::vector<std::uint64_t>{};
            if (candidates.empty()) {
                if (own) return refuse(PlanRefusal::NoSuchSize);
                for (const SnapshotOutput* member : members) plan.unchanged.push_back(member->id);
                continue;
            }
            // The first candidate that every member has; else the lead's first, and the members
            // without it step aside.
            std::uint64_t mode = candidates.front();
            for (std::uint64_t candidate : candidates) {
                if (std::all_of(members.begin(), members.end(),
                                [&](const SnapshotOutput* m) { return contains(m->modes, candidate); })) {
                    mode = candidate;
                    break;
                }
            }
            std::vector<const SnapshotOutput*> lacking;
            for (const SnapshotOutput* member : members) {
                if (!contains(member->modes, mode)) lacking.push_back(member);
            }
            if (!own && !lacking.empty()) {
                // A mirror of our area on a CRTC of its own whose outputs disagree: left whole.
                for (const SnapshotOutput* member : members) plan.unchanged.push_back(member->id);
                continue;
            }
            CrtcLayout after = crtc.layout;
            after.mode = mode;
            after.outputs.clear();
            for (const SnapshotOutput* member : members) {
                if (contains(member->modes, mode)) {
                    after.outputs.push_back(member->id);
                    plan.switched.push_back(member->id);
                }
            }
            setCrtc(crtc.layout, after);
            for (const SnapshotOutput* member : lacking) {
                // It keeps its mode and place, on a free CRTC it can use.
                std::vector<CrtcLayout> taken = plan.set;
                taken.insert(taken.end(), moved.begin(), moved.end());
                const std::uint64_t free = freeCrtcFor(snapshot, *member, taken);
                if (free == 0) {
                    plan.darkened.push_back(member->id);
                    continue;
                }
                CrtcLayout keeps = crtc.layout;
                keeps.crtc = free;
                keeps.outputs = {member->id};
                moved.push_back(keeps);
                plan.unchanged.push_back(member->id);
            }
        }
        for (const CrtcLayout& keeps : moved) {
            CrtcLayout off;
            off.crtc = keeps.crtc;
            setCrtc(off, keeps);
        }
        plan.area = {ownCrtc->layout.x, ownCrtc->layout.y, size.width, size.height};
    } else {
        // The output is off: it comes on at the origin, unrotated, alone on a free CRTC.
        const std::vector<std::uint64_t> modes = modesOfSize(snapshot, *output, size, kRotate0);
        if (modes.empty()) return refuse(PlanRefusal::NoSuchSize);
        std::uint64_t crtcId = output->crtc;
        if (crtcId == 0) crtcId = freeCrtcFor(snapshot, *output, {});
        const SnapshotCrtc* crtc = snapshot.crtc(crtcId);
        if (crtc == nullptr) return refuse(PlanRefusal::NoCrtc);
        CrtcLayout after;
        after.crtc = crtcId;
        after.mode = modes.front();
        after.outputs = {outputId};
        setCrtc(crtc->layout, after);
        plan.switched.push_back(outputId);
        plan.area = {0, 0, size.width, size.height};
    }

    for (const SnapshotCrtc& crtc : snapshot.crtcs) {
        const auto planned = std::find_if(plan.set.begin(), plan.set.end(),
                                          [&](const CrtcLayout& l) { return l.crtc == crtc.layout.crtc; });
        const CrtcLayout& layout = planned != plan.set.end() ? *planned : crtc.layout;
        if (layout.mode == 0) continue;
        const ModeSize shown = planned != plan.set.end() ? shownSize(snapshot, layout) : crtc.size;
        const ScreenRect rect{layout.x, layout.y, shown.width, shown.height};
        if (overlap(rect, plan.area) > 0 && !sameArea(rect, plan.area)) plan.areaIsWholeOutputs = false;
    }

    const ModeSize needed = screenHolding(snapshot, plan.set);
    if (plan.resizeScreen) {
        if (needed.width > snapshot.maxScreen.width || needed.height > snapshot.maxScreen.height) {
            return refuse(PlanRefusal::ScreenTooLarge);
        }
        plan.screen = WithSameDensity(snapshot.screen, needed.width, needed.height);
        if (needed == ModeSize{snapshot.screen.width, snapshot.screen.height}) plan.screen = snapshot.screen;
    } else {
        if (needed.width > snapshot.screen.width || needed.height > snapshot.screen.height) {
            return refuse(PlanRefusal::OutsideScreen);
        }
        plan.screen = snapshot.screen;
    }
    return plan;
}

SavedDisplay SavedFromPlan(const SwitchPlan& plan, const std::string& displayName) {
    SavedDisplay saved;
    saved.displayName = displayName;
    saved.screen = plan.screenBefore;
    saved.resizeScreen = plan.resizeScreen;
    for (std::size_t i = 0; i < plan.set.size(); ++i) {
        saved.crtcs.push_back({plan.before[i], plan.set[i].mode, plan.set[i].x, plan.set[i].y});
    }
    return saved;
}

PutBack PutBackSteps(const SavedDisplay& saved, const DisplaySnapshot& now) {
    PutBack steps;
    for (const SavedCrtc& entry : saved.crtcs) {
        const SnapshotCrtc* crtc = now.crtc(entry.before.crtc);
        if (crtc == nullptr) continue;
        const CrtcLayout& current = crtc->layout;
        const bool asSet = current.mode == entry.setMode &&
                           (entry.setMode == 0 || (current.x == entry.setX && current.y == entry.setY));
        if (!asSet) continue;
        // Outputs that have gone from the server since cannot be named any more.
        CrtcLayout back = entry.before;
        std::erase_if(back.outputs, [&](std::uint64_t id) { return now.output(id) == nullptr; });
        if (back.mode != 0 && back.outputs.empty()) back = CrtcLayout{.crtc = back.crtc, .outputs = {}};
        steps.crtcs.push_back(back);
    }
    if (!saved.resizeScreen) return steps;
    // The screen holds what shows once the put-back is done: the desktop's own size when that is
    // what it needs, else a size that leaves no part of it unseen.
    const ModeSize size = screenHolding(now, steps.crtcs);
    steps.screen = size == ModeSize{saved.screen.width, saved.screen.height}
                       ? saved.screen
                       : WithSameDensity(saved.screen, size.width, size.height);
    return steps;
}

bool SwitchStillStands(const SavedDisplay& saved, std::uint64_t outputId, const DisplaySnapshot& now) {
    const SnapshotOutput* output = now.output(outputId);
    if (output == nullptr || output->crtc == 0) return false;
    const SnapshotCrtc* crtc = now.crtc(output->crtc);
    if (crtc == nullptr) return false;
    for (const SavedCrtc& entry : saved.crtcs) {
        if (entry.before.crtc != output->crtc) continue;
        return crtc->layout.mode == entry.setMode && crtc->layout.x == entry.setX && crtc->layout.y == entry.setY;
    }
    return false;
}
