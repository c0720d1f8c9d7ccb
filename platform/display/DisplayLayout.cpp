/*
 * Does the layout arithmetic for XRandR mode switches and turns a SavedDisplay into one line of
 * text and back. DistinctSizes and RotatedSize reduce mode lists to on-screen sizes, and
 * BoundingScreen and WithSameDensity choose a screen size and its millimetres. DecodeSavedDisplay
 * reads fields in the order EncodeSavedDisplay writes them and rejects any line that strays from
 * that form.
 */
#include "DisplayLayout.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {
constexpr std::uint16_t kRotate90 = 2;   // RR_Rotate_90
constexpr std::uint16_t kRotate270 = 8;  // RR_Rotate_270
// These caps bound the counts a decoded line may claim, so a bad count cannot make resize allocate
// without limit.
constexpr std::size_t kMaxOutputs = 64;  // more than any server has; bounds a hostile line
constexpr std::size_t kMaxCrtcs = 64;
}  // namespace

std::vector<ModeSize> DistinctSizes(const std::vector<ModeSize>& modes) {
    std::vector<ModeSize> sizes;
    for (const ModeSize& mode : modes) {
        // Linear search over the sizes kept so far; for example 1920x1080, 1280x720, 1920x1080
        // gives two entries in that order.
        if (std::find(sizes.begin(), sizes.end(), mode) == sizes.end()) sizes.push_back(mode);
    }
    return sizes;
}

ModeSize RotatedSize(ModeSize mode, std::uint16_t rotation) {
    // A rotation value with either quarter-turn bit set swaps, even if other bits are set too.
    if ((rotation & (kRotate90 | kRotate270)) != 0) return {mode.height, mode.width};
    return mode;
}

ScreenRect BoundingScreen(const std::vector<ScreenRect>& crtcs, std::uint32_t minWidth, std::uint32_t minHeight) {
    // The screen always starts at 0,0; CRTCs at negative positions do not exist in RandR.
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    for (const ScreenRect& rect : crtcs) {
        // 64-bit sums keep x plus width from wrapping; for example 0,0 1920x1080 and 1920,0
        // 1280x1024 give right 3200 and bottom 1080. An empty list yields just the minimum size.
        right = std::max<std::int64_t>(right, std::int64_t{rect.x} + rect.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{rect.y} + rect.height);
    }
    return {0, 0, std::max<std::uint32_t>(static_cast<std::uint32_t>(right), minWidth),
            std::max<std::uint32_t>(static_cast<std::uint32_t>(bottom), minHeight)};
}

ScreenLayout WithSameDensity(const ScreenLayout& current, std::uint32_t width, std::uint32_t height) {
    ScreenLayout next{width, height, 0, 0};
    // Guards the division below: a zero pixel or millimetre height leaves both millimetre fields
    // at 0.
    if (current.height == 0 || current.heightMm == 0) return next;
    // For example 300 mm over 1080 px is about 0.2778 mm per pixel, so 1280x720 becomes 356 by 200
    // mm.
    const double millimetresPerPixel = static_cast<double>(current.heightMm) / current.height;
    next.widthMm = static_cast<std::uint32_t>(std::lround(width * millimetresPerPixel));
    next.heightMm = static_cast<std::uint32_t>(std::lround(height * millimetresPerPixel));
    return next;
}

std::string EncodeSavedDisplay(const SavedDisplay& saved) {
    std::ostringstream out;
    out << "screen " << saved.screen.width << ' ' << saved.screen.height << ' ' << saved.screen.widthMm << ' '
        << saved.screen.heightMm << " resize " << (saved.resizeScreen ? 1 : 0) << " crtcs " << saved.crtcs.size();
    for (const SavedCrtc& crtc : saved.crtcs) {
        const CrtcLayout& before = crtc.before;
        out << " crtc " << before.crtc << ' ' << before.mode << ' ' << before.x << ' ' << before.y << ' '
            << before.rotation << ' ' << before.outputs.size();
        for (std::uint64_t output : before.outputs) out << ' ' << output;
        out << " set " << crtc.setMode << ' ' << crtc.setX << ' ' << crtc.setY;
    }
    // The name is written as it stands, with no escaping, and must stay last.
    out << " display " << saved.displayName;
    return out.str();
}

std::optional<SavedDisplay> DecodeSavedDisplay(std::string_view line) {
    constexpr std::string_view kDisplayKey = " display ";
    // No numeric field can hold this key, so its first match is the separator even when the name
    // itself contains it.
    const std::size_t displayAt = line.find(kDisplayKey);
    if (displayAt == std::string_view::npos) return std::nullopt;

    SavedDisplay saved;
    saved.displayName = std::string(line.substr(displayAt + kDisplayKey.size()));
    // A newline in the name means the input was not a single written line.
    if (saved.displayName.find('\n') != std::string::npos) return std::nullopt;

    std::istringstream in{std::string(line.substr(0, displayAt))};
    std::string screenKey;
    std::string resizeKey;
    std::string crtcsKey;
    int resize = -1;
    std::size_t crtcCount = 0;
    in >> screenKey >> saved.screen.width >> saved.screen.height >> saved.screen.widthMm >> saved.screen.heightMm >>
        resizeKey >> resize >> crtcsKey >> crtcCount;
    if (!in || screenKey != "screen" || resizeKey != "resize" || (resize != 0 && resize != 1) || crtcsKey != "crtcs" ||
        crtcCount == 0 || crtcCount > kMaxCrtcs) {
        return std::nullopt;
    }
    saved.resizeScreen = resize == 1;
    saved.crtcs.resize(crtcCount);
    for (SavedCrtc& crtc : saved.crtcs) {
        std::string crtcKey;
        std::string setKey;
        std::size_t outputCount = 0;
        in >> crtcKey >> crtc.before.crtc >> crtc.before.mode >> crtc.before.x >> crtc.before.y >>
            crtc.before.rotation >> outputCount;
        if (!in || crtcKey != "crtc" || outputCount > kMaxOutputs) return std::nullopt;
        crtc.before.outputs.resize(outputCount);
        // Failed reads here are caught by the stream check after the "set" fields.
        for (std::uint64_t& output : crtc.before.outputs) in >> output;
        in >> setKey >> crtc.setMode >> crtc.setX >> crtc.setY;
        if (!in || setKey != "set") return std::nullopt;
    }
    std::string rest;
    if (in >> rest) return std::nullopt;  // trailing words: not a line we wrote
    return saved;
}
