/*
 * Keeps the main window's layout arithmetic apart from the widgets: Places holds each control's
 * rectangle, and EdgeGaps holds its distance to the client area's right or bottom edge.
 * DesignPlaces builds the creation layout from the bitmaps' sizes and the fixed positions.
 * MeasureGaps reads the gaps once from a layout and client size, and Resize replays the same
 * ordered steps with those gaps for a new size; because both walk one table, they agree on every
 * gap. KeepOnScreens pulls a window back onto the screens, and BoxArea with CentreBox decides
 * where a message box stands.
 */
#include "LayoutMath.h"

#include <algorithm>
#include <array>

namespace layout {
namespace {

enum class Setting {
    TopFromBottom,   // Top := CH - Height - gap
    HeightToBottom,  // Height := CH - Top - gap
    LeftFromRight,   // Left := CW - Width - gap
    WidthToRight,    // Width := CW - Left - gap
    LeftCentred,     // Left := (CW - Width) / 2, truncated toward zero
};

// One move of the resize: the control it changes, which of its coordinates it recomputes, and the
// EdgeGaps member that coordinate keeps.
struct Step {
    Place Places::*control;
    Setting setting;
    std::int32_t EdgeGaps::*gap;  // null for the centring
};

// FormResize's moves in their order. Every gap belongs to exactly one move, and the move's
// setting names the edge the gap is measured from.
constexpr std::array<Step, 23> kSteps{{
    {&Places::CheckBoxLoop, Setting::TopFromBottom, &EdgeGaps::FCheckBoxLoopBottomGap},
    {&Places::imgLoop, Setting::TopFromBottom, &EdgeGaps::FImgLoopBottomGap},
    {&Places::CheckBoxStretch, Setting::TopFromBottom, &EdgeGaps::FCheckBoxStretchBottomGap},
    {&Places::imgStretch, Setting::TopFromBottom, &EdgeGaps::FImgStretchBottomGap},
    {&Places::ListBox1, Setting::HeightToBottom, &EdgeGaps::FListBox1BottomGap},
    {&Places::Image2, Setting::LeftFromRight, &EdgeGaps::FImage2RightGap},
    {&Places::imgUe, Setting::LeftFromRight, &EdgeGaps::FImgUeRightGap},
    {&Places::imgPlay, Setting::LeftCentred, nullptr},
    {&Places::imgPlay, Setting::TopFromBottom, &EdgeGaps::FImgPlayBottomGap},
    {&Places::imgDelete, Setting::LeftFromRight, &EdgeGaps::FImgDeleteRightGap},
    {&Places::imgDelete, Setting::TopFromBottom, &EdgeGaps::FImgDeleteBottomGap},
    {&Places::imgClear, Setting::LeftFromRight, &EdgeGaps::FImgClearRightGap},
    {&Places::imgClear, Setting::TopFromBottom, &EdgeGaps::FImgClearBottomGap},
    {&Places::imgAddFile, Setting::LeftFromRight, &EdgeGaps::FImgAddFileRightGap},
    {&Places::imgAddFile, Setting::TopFromBottom, &EdgeGaps::FImgAddFileBottomGap},
    {&Places::imgSita, Setting::LeftFromRight, &EdgeGaps::FImgSitaRightGap},
    {&Places::imgSita, Setting::TopFromBottom, &EdgeGaps::FImgSitaBottomGap},
    {&Places::imgLoad, Setting::LeftFromRight, &EdgeGaps::FImgLoadRightGap},
    {&Places::imgLoad, Setting::TopFromBottom, &EdgeGaps::FImgLoadBottomGap},
    {&Places::imgSave, Setting::LeftFromRight, &EdgeGaps::FImgSaveRightGap},
    {&Places::imgSave, Setting::TopFromBottom, &EdgeGaps::FImgSaveBottomGap},
    {&Places::ListBox2, Setting::WidthToRight, &EdgeGaps::FListBox2RightGap},
    {&Places::ListBox2, Setting::HeightToBottom, &EdgeGaps::FListBox2BottomGap},
}};

// Each control's fixed Left and Top, with the size where the layout gives one (-1: keep).
struct Fixed {
    Place Places::*control;
    int left, top, width, height;
};

// Left and Top are absolute client coordinates; a size given here replaces the one the control
// had, as for the list and check boxes.
constexpr std::array<Fixed, 18> kFixed{{
    {&Places::imgIcon, 16, 16, -1, -1},
    {&Places::Image2, 42, 8, -1, -1},
    {&Places::Image3, 16, 64, -1, -1},
    {&Places::Image4, 136, 64, -1, -1},
    {&Places::ListBox1, 8, 80, 113, 97},
    {&Places::ListBox2, 128, 80, 217, 97},
    {&Places::CheckBoxLoop, 8, 184, 17, 17},
    {&Places::imgLoop, 24, 184, -1, -1},
    {&Places::imgAddFile, 192, 184, -1, -1},
    {&Places::imgLoad, 276, 184, -1, -1},
    {&Places::imgSave, 324, 184, -1, -1},
    {&Places::CheckBoxStretch, 8, 208, 17, 17},
    {&Places::imgStretch, 24, 208, -1, -1},
    {&Places::imgDelete, 256, 208, -1, -1},
    {&Places::imgClear, 320, 208, -1, -1},
    {&Places::imgPlay, 176, 232, -1, -1},
    {&Places::imgUe, 352, 80, -1, -1},
    {&Places::imgSita, 352, 164, -1, -1},
}};

}  // namespace

// Only the bitmaps get a size here; list and check boxes take theirs from kFixed, and every Left
// and Top of 0 is overwritten by PlaceFixed.
Places DesignPlaces() {
    Places places;
    // The bitmaps' sizes, as the pictures in forms/pictures have them.
    places.imgIcon = {0, 0, 32, 32};
    places.Image2 = {0, 0, 326, 39};
    places.Image3 = {0, 0, 94, 15};
    places.Image4 = {0, 0, 66, 19};
    places.imgAddFile = {0, 0, 74, 18};
    places.imgPlay = {0, 0, 35, 19};
    places.imgLoop = {0, 0, 119, 20};
    places.imgStretch = {0, 0, 112, 18};
    places.imgClear = {0, 0, 45, 18};
    places.imgUe = {0, 0, 16, 13};
    places.imgSita = {0, 0, 16, 13};
    places.imgDelete = {0, 0, 56, 18};
    places.imgLoad = {0, 0, 40, 18};
    places.imgSave = {0, 0, 41, 18};
    return PlaceFixed(places);
}

// Takes the layout by value and overwrites Left and Top of all 18 controls; a size of -1 leaves
// the measured one, so a bitmap keeps its picture's size.
Places PlaceFixed(Places places) {
    for (const Fixed& fixed : kFixed) {
        Place& place = places.*fixed.control;
        place.Left = fixed.left;
        place.Top = fixed.top;
        if (fixed.width >= 0) place.Width = fixed.width;
        if (fixed.height >= 0) place.Height = fixed.height;
    }
    return places;
}

// Solves each step's formula for its gap, using the current places. Both settings on an axis
// measure from the control's far edge. With a 376 × 257 client area, ListBox1 at Top 80 with
// Height 97 gets 257 − 97 − 80 = 80, and Image2 at Left 42 with Width 326 gets 376 − 326 − 42 = 8.
EdgeGaps MeasureGaps(const Places& places, ClientSize client) {
    EdgeGaps gaps;
    for (const Step& step : kSteps) {
        // The centring step has no gap to measure.
        if (step.gap == nullptr) continue;
        const Place& place = places.*step.control;
        switch (step.setting) {
        case Setting::TopFromBottom:
        case Setting::HeightToBottom:
            gaps.*step.gap = client.Height - place.Height - place.Top;
            break;
        case Setting::LeftFromRight:
        case Setting::WidthToRight:
            gaps.*step.gap = client.Width - place.Width - place.Left;
            break;
        case Setting::LeftCentred:
            break;
        }
    }
    return gaps;
}

// Applies every step in table order with the measured gaps. Feeding back the measuring size
// returns the same places, except imgPlay: it is centred with no gap, so a 376-wide area puts it
// at (376 − 35) / 2 = 170, not its fixed 176. A client area smaller than at creation can give
// widths and heights of zero or less, and these are returned unchanged.
Places Resize(Places places, const EdgeGaps& gaps, ClientSize client) {
    for (const Step& step : kSteps) {
        Place& place = places.*step.control;
        switch (step.setting) {
        case Setting::TopFromBottom:
            place.Top = client.Height - place.Height - gaps.*step.gap;
            break;
        case Setting::HeightToBottom:
            place.Height = client.Height - place.Top - gaps.*step.gap;
            break;
        case Setting::LeftFromRight:
            place.Left = client.Width - place.Width - gaps.*step.gap;
            break;
        case Setting::WidthToRight:
            place.Width = client.Width - place.Left - gaps.*step.gap;
            break;
        case Setting::LeftCentred:
            // With a 20-wide area and imgPlay 35 wide, (20 − 35) / 2 = −7.5 truncates to −7.
            place.Left = (client.Width - place.Width) / 2;  // C++ division truncates toward zero
            break;
        }
    }
    return places;
}

// A window whose centre lies on any screen comes back unchanged. Otherwise it keeps its size and
// moves onto the screen it overlaps most, the first screen when none overlaps, since ties keep the
// earlier one. Sums and areas use long long so that they do not overflow int.
Place KeepOnScreens(const Place& window, const std::vector<Place>& screens) {
    if (screens.empty()) return window;
    // Half-open: a point on a screen's right or bottom edge belongs to the next screen.
    auto holds = [](const Place& screen, long long x, long long y) {
        return x >= screen.Left && x < static_cast<long long>(screen.Left) + screen.Width && y >= screen.Top &&
               y < static_cast<long long>(screen.Top) + screen.Height;
    };
    const long long centreX = window.Left + static_cast<long long>(window.Width) / 2;
    const long long centreY = window.Top + static_cast<long long>(window.Height) / 2;
    for (const Place& screen : screens) {
        if (holds(screen, centreX, centreY)) return window;
    }
    auto shared = [&](const Place& screen) {
        const long long left = std::max<long long>(window.Left, screen.Left);
        const long long top = std::max<long long>(window.Top, screen.Top);
        const long long right = std::min<long long>(static_cast<long long>(window.Left) + window.Width,
                                                    static_cast<long long>(screen.Left) + screen.Width);
        const long long bottom = std::min<long long>(static_cast<long long>(window.Top) + window.Height,
                                                     static_cast<long long>(screen.Top) + screen.Height);
        return right > left && bottom > top ? (right - left) * (bottom - top) : 0LL;
    };
    const Place* best = &screens.front();
    for (const Place& screen : screens) {
        if (shared(screen) > shared(*best)) best = &screen;
    }
    Place placed = window;
    // The min keeps the right edge on the screen, and the max then wins for a window wider than
    // the screen. With a screen at 0 that is 1920 wide, Left 1800 and Width 400 give 1520; Width
    // 2000 gives min(1800, −80) = −80, raised to 0.
    placed.Left = std::max(best->Left, std::min(window.Left, best->Left + best->Width - window.Width));
    placed.Top = std::max(best->Top, std::min(window.Top, best->Top + best->Height - window.Height));
    return placed;
}

namespace {
// Zero when the rectangles only touch or lie apart, so such a screen never beats one that truly
// overlaps.
long long sharedArea(const Place& a, const Place& b) {
    const long long left = std::max<long long>(a.Left, b.Left);
    const long long top = std::max<long long>(a.Top, b.Top);
    const long long right =
        std::min(static_cast<long long>(a.Left) + a.Width, static_cast<long long>(b.Left) + b.Width);
    const long long bottom =
        std::min(static_cast<long long>(a.Top) + a.Height, static_cast<long long>(b.Top) + b.Height);
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0LL;
}

// One axis of CentreBox: the start of a length `size` centred in [start, start + length), with
// QRect's arithmetic (its centre and its right edge are inclusive, its divisions truncate).
int centredStart(int size, int start, int length) {
    // A box larger than the area starts at the area's start and runs past its far end.
    if (size > length) return start;
    // A box of size 100 in start 0, length 1920 gives centre (0 + 1919) / 2 = 959, and the result
    // is 959 − 99 / 2 = 910; the box spans 910 to 1009, whose inclusive centre is 959.
    const long long centre = (2LL * start + length - 1) / 2;
    return static_cast<int>(centre - (static_cast<long long>(size) - 1) / 2);
}
}  // namespace

// The show's area wins whenever there is one; with no screens the result is an empty Place. An
// out-of-range primary index falls back to the first screen. Otherwise the result is the screen
// sharing the most area with the window, and the primary screen keeps ties, including the case
// where the window overlaps nothing.
Place BoxArea(const std::vector<Place>& screens, std::size_t primary, const std::optional<Place>& show,
              const std::optional<Place>& window) {
    if (show) return *show;
    if (screens.empty()) return {};
    const Place& first = screens[primary < screens.size() ? primary : 0];
    if (!window) return first;
    const Place* best = &first;
    for (const Place& screen : screens) {
        if (sharedArea(screen, *window) > sharedArea(*best, *window)) best = &screen;
    }
    return *best;
}

// The box keeps its size even when the area is smaller, so only its position depends on the area.
Place CentreBox(int width, int height, const Place& area) {
    return {centredStart(width, area.Left, area.Width), centredStart(height, area.Top, area.Height), width, height};
}

}  // namespace layout
