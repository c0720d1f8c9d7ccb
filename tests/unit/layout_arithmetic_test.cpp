// The layout arithmetic: fixed places, measured gaps and the resize moves for chosen client sizes.
#include "LayoutMath.h"

#include <QRect>

#include <gtest/gtest.h>

#include <ostream>

namespace layout {
void PrintTo(const Place& p, std::ostream* os) { *os << p.Left << "," << p.Top << " " << p.Width << "x" << p.Height; }
}  // namespace layout

namespace {

using layout::ClientSize;
using layout::EdgeGaps;
using layout::Place;
using layout::Places;

// The window as the layout step leaves it for a given client size at creation.
struct Created {
    EdgeGaps gaps;
    Places places;
};

Created createWith(ClientSize client) {
    const Places fixed = layout::PlaceFixed(layout::DesignPlaces());
    const EdgeGaps gaps = layout::MeasureGaps(fixed, client);
    return {gaps, layout::Resize(fixed, gaps, client)};
}

TEST(LayoutArithmetic, GapsMeasuredAtTheDesignClientSize) {
    const EdgeGaps gaps = createWith(layout::kDesignClient).gaps;
    const EdgeGaps expected{56, 53, 32, 31, 80, 8, 8, 6, 64, 31, 11, 31, 110, 55, 8, 80, 60, 55, 11, 55, 31, 80};
    EXPECT_EQ(gaps, expected);
}

// At the design client size every control stays where the form description puts it, except
// imgPlay, which the first resize centres.
TEST(LayoutArithmetic, DesignClientSizeKeepsTheDesignPlacesButCentresPlay) {
    Places expected = layout::DesignPlaces();
    expected.imgPlay.Left = 170;
    EXPECT_EQ(createWith(layout::kDesignClient).places, expected);
}

struct ControlCase {
    const char* name;
    Place Places::*control;
    Place expected;
};

TEST(LayoutArithmetic, ClientOf600x400) {
    const Created created = createWith(layout::kDesignClient);
    const Places at = layout::Resize(created.places, created.gaps, {600, 400});
    const ControlCase cases[] = {
        {"CheckBoxLoop", &Places::CheckBoxLoop, {8, 327, 17, 17}},
        {"imgLoop", &Places::imgLoop, {24, 327, 119, 20}},
        {"CheckBoxStretch", &Places::CheckBoxStretch, {8, 351, 17, 17}},
        {"imgStretch", &Places::imgStretch, {24, 351, 112, 18}},
        {"ListBox1", &Places::ListBox1, {8, 80, 113, 240}},
        {"Image2", &Places::Image2, {266, 8, 326, 39}},
        {"imgUe", &Places::imgUe, {576, 80, 16, 13}},
        {"imgPlay", &Places::imgPlay, {282, 375, 35, 19}},
        {"imgDelete", &Places::imgDelete, {480, 351, 56, 18}},
        {"imgClear", &Places::imgClear, {544, 351, 45, 18}},
        {"imgAddFile", &Places::imgAddFile, {416, 327, 74, 18}},
        {"imgSita", &Places::imgSita, {576, 307, 16, 13}},
        {"imgLoad", &Places::imgLoad, {500, 327, 40, 18}},
        {"imgSave", &Places::imgSave, {548, 327, 41, 18}},
        {"ListBox2", &Places::ListBox2, {128, 80, 441, 240}},
        // Neither edge moves these.
        {"imgIcon", &Places::imgIcon, {16, 16, 32, 32}},
        {"Image3", &Places::Image3, {16, 64, 94, 15}},
        {"Image4", &Places::Image4, {136, 64, 66, 19}},
    };
    for (const ControlCase& c : cases) EXPECT_EQ(at.*c.control, c.expected) << c.name;
}

// imgPlay's centre is (CW - 35) / 2 truncated toward zero, also below zero where nothing clamps.
TEST(LayoutArithmetic, PlayIsCentredWithTruncation) {
    const Created created = createWith(layout::kDesignClient);
    const struct {
        int clientWidth;
        int left;
    } cases[] = {{376, 170}, {377, 171}, {378, 171}, {36, 0}, {35, 0}, {34, 0}, {32, -1}, {0, -17}};
    for (const auto& c : cases) {
        const Places at = layout::Resize(created.places, created.gaps, {c.clientWidth, 257});
        EXPECT_EQ(at.imgPlay.Left, c.left) << "client width " << c.clientWidth;
    }
}

TEST(LayoutArithmetic, ListBoxesGrowWithTheClientArea) {
    const Created created = createWith(layout::kDesignClient);
    for (const ClientSize client : {ClientSize{376, 257}, ClientSize{1024, 768}, ClientSize{400, 300}}) {
        const Places at = layout::Resize(created.places, created.gaps, client);
        EXPECT_EQ(at.ListBox1.Height, client.Height - 160);
        EXPECT_EQ(at.ListBox2.Width, client.Width - 159);
        EXPECT_EQ(at.ListBox2.Height, client.Height - 160);
    }
}

// A thicker frame gives a smaller client area at creation; the gaps shrink with it and are
// used as measured, even below zero.
TEST(LayoutArithmetic, SmallerCreationClientGivesSmallerGaps) {
    const Created created = createWith({376, 250});
    EXPECT_EQ(created.gaps.FImgPlayBottomGap, -1);
    EXPECT_EQ(created.gaps.FListBox1BottomGap, 73);
    EXPECT_EQ(created.gaps.FImage2RightGap, 8);
    // The bottom row of imgPlay lies outside the client area.
    EXPECT_EQ(created.places.imgPlay.Top + created.places.imgPlay.Height, 251);
    // Everything else stays where it was placed.
    Places expected = layout::DesignPlaces();
    expected.imgPlay.Left = 170;
    EXPECT_EQ(created.places, expected);
}

// Before the layout step every gap is zero: each edge-following control sits flush against its
// edge and both lists reach the edges; the fixed places then put every control back.
TEST(LayoutArithmetic, ZeroGapsPutControlsFlushAndFixedPlacesRestoreThem) {
    const Places flush = layout::Resize(layout::DesignPlaces(), EdgeGaps{}, {500, 300});
    EXPECT_EQ(flush.CheckBoxLoop, (Place{8, 283, 17, 17}));
    EXPECT_EQ(flush.imgSave, (Place{459, 282, 41, 18}));
    EXPECT_EQ(flush.Image2, (Place{174, 8, 326, 39}));
    EXPECT_EQ(flush.ListBox1, (Place{8, 80, 113, 220}));
    EXPECT_EQ(flush.ListBox2, (Place{128, 80, 372, 220}));
    EXPECT_EQ(layout::PlaceFixed(flush), layout::DesignPlaces());
}

// Nothing clamps: a client area far smaller than at creation gives sizes of zero or less.
TEST(LayoutArithmetic, NoClamping) {
    const Created created = createWith(layout::kDesignClient);
    const Places at = layout::Resize(created.places, created.gaps, {100, 100});
    EXPECT_EQ(at.ListBox1.Height, -60);
    EXPECT_EQ(at.ListBox2.Width, -59);
    EXPECT_EQ(at.Image2, (Place{-234, 8, 326, 39}));
    EXPECT_EQ(at.CheckBoxLoop.Top, 27);
}

// The window's way back after a show, among the screens that are there then.
TEST(LayoutArithmetic, KeepOnScreens) {
    const Place laptop{0, 0, 1280, 720};
    const Place projector{1280, 0, 1024, 768};
    const struct {
        const char* name;
        Place window;
        std::vector<Place> screens;
        Place expected;
    } cases[] = {
        {"on a screen: where it was", {100, 50, 400, 300}, {laptop, projector}, {100, 50, 400, 300}},
        {"partly outside, centre on a screen: where it was", {1000, 50, 400, 300}, {laptop}, {1000, 50, 400, 300}},
        {"on a screen that has gone: whole on the one holding most of it",
         {1563, 100, 400, 300},
         {laptop},
         {880, 100, 400, 300}},
        {"above and left of every screen", {-900, -900, 400, 300}, {laptop, projector}, {0, 0, 400, 300}},
        {"larger than the screen: its top-left corner on it", {1500, 100, 1600, 900}, {laptop}, {0, 0, 1600, 900}},
        {"the screen holding most of it wins", {2000, 740, 400, 300}, {laptop, projector}, {1904, 468, 400, 300}},
        {"no screen known: where it was", {5000, 5000, 400, 300}, {}, {5000, 5000, 400, 300}},
    };
    for (const auto& c : cases) EXPECT_EQ(layout::KeepOnScreens(c.window, c.screens), c.expected) << c.name;
}

// Where a message box stands: the screen it goes to, then the box centred on it.
TEST(LayoutArithmetic, MessageBoxPlace) {
    const Place laptop{0, 0, 1280, 720};
    const Place projector{1280, 0, 1024, 768};
    const Place leftProjector{-1024, 0, 1024, 768};  // primary on the right: the other screen lies left of 0
    const Place below{0, 720, 800, 600};
    const Place box{0, 0, 400, 150};
    const struct {
        const char* name;
        std::vector<Place> screens;
        std::size_t primary;
        std::optional<Place> show;
        std::optional<Place> window;
        Place box;
        Place expected;
    } cases[] = {
        {"one screen, window on it: centred on it",
         {laptop},
         0,
         {},
         Place{100, 50, 400, 300},
         box,
         {440, 285, 400, 150}},
        {"one screen, no window", {laptop}, 0, {}, {}, box, {440, 285, 400, 150}},
        {"one screen, window off every screen: the primary",
         {laptop},
         0,
         {},
         Place{5000, 0, 400, 300},
         box,
         {440, 285, 400, 150}},
        {"primary left, window on it", {laptop, projector}, 0, {}, Place{100, 50, 400, 300}, box, {440, 285, 400, 150}},
        {"primary left, window on the right screen",
         {laptop, projector},
         0,
         {},
         Place{1500, 100, 400, 300},
         box,
         {1592, 309, 400, 150}},
        {"primary left, window across both, most on the right",
         {laptop, projector},
         0,
         {},
         Place{1180, 100, 400, 300},
         box,
         {1592, 309, 400, 150}},
        {"primary right, window on it",
         {leftProjector, laptop},
         1,
         {},
         Place{100, 50, 400, 300},
         box,
         {440, 285, 400, 150}},
        {"primary right, window on the left screen (negative origin)",
         {leftProjector, laptop},
         1,
         {},
         Place{-900, 100, 400, 300},
         box,
         {-711, 309, 400, 150}},
        {"a tie between the screens: the primary",
         {leftProjector, laptop},
         1,
         {},
         Place{-200, 100, 400, 300},
         box,
         {440, 285, 400, 150}},
        {"a screen below, origin not at zero",
         {laptop, below},
         0,
         {},
         Place{100, 900, 400, 300},
         box,
         {200, 945, 400, 150}},
        {"a show on the right screen: its switched area, wherever the window was",
         {laptop, projector},
         0,
         Place{1280, 0, 800, 600},
         Place{100, 50, 400, 300},
         box,
         {1480, 225, 400, 150}},
        {"a show on the primary while the screens are not yet updated",
         {laptop},
         0,
         Place{0, 0, 800, 600},
         {},
         box,
         {200, 225, 400, 150}},
        {"a box wider than the screen: its left edge on the screen, centred upright",
         {laptop, projector},
         0,
         {},
         Place{1500, 100, 400, 300},
         Place{0, 0, 1600, 150},
         {1280, 309, 1600, 150}},
        {"a box larger than the show's area both ways: its top-left corner there",
         {laptop, projector},
         0,
         Place{1280, 0, 640, 480},
         {},
         Place{0, 0, 700, 500},
         {1280, 0, 700, 500}},
        {"no screen known: the box at the origin", {}, 0, {}, {}, box, {0, 0, 400, 150}},
    };
    for (const auto& c : cases) {
        const Place area = layout::BoxArea(c.screens, c.primary, c.show, c.window);
        EXPECT_EQ(layout::CentreBox(c.box.Width, c.box.Height, area), c.expected) << c.name;
    }
}

// A box that fits stands exactly where QRect::moveCenter on the screen's centre put it, odd sizes
// and screens left of or above zero included.
TEST(LayoutArithmetic, CentreBoxRoundsAsQtDoes) {
    for (const Place screen : {Place{0, 0, 1280, 720}, Place{1280, 0, 1023, 767}, Place{-1024, -7, 1024, 768}}) {
        for (const int width : {1, 2, 399, 400, 1023}) {
            for (const int height : {1, 150, 151}) {
                QRect outer(0, 0, width, height);
                outer.moveCenter(QRect(screen.Left, screen.Top, screen.Width, screen.Height).center());
                EXPECT_EQ(layout::CentreBox(width, height, screen), (Place{outer.x(), outer.y(), width, height}))
                    << screen.Left << "," << screen.Top << " " << width << "x" << height;
            }
        }
    }
}

}  // namespace
