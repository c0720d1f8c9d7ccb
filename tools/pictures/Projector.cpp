/*
 * Draws the 32 × 32 icon pixel by pixel: rectangles, reels found by testing whether pixel centres
 * fall inside discs, and a word built from a small table of glyphs. The mask marks every non-black
 * pixel together with its eight neighbours as opaque. ProjectorThemeIcon takes its colour from the
 * drawing and its alpha from the mask. It enlarges the result by a whole factor using
 * nearest-neighbour scaling, then smooths it down only when the requested size is not a multiple
 * of 32.
 */
#include "Projector.h"

#include <QPainter>

#include <cmath>
#include <string_view>
#include <vector>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kSilver = qRgb(192, 192, 192);
const QRgb kGrey = qRgb(128, 128, 128);

// Tests the pixel's centre, so pixel (9, 7) is checked at (9.5, 7.5) against the closed disc.
bool inside(double cx, double cy, double r, int x, int y) {
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    return dx * dx + dy * dy <= r * r;
}

// A film reel: a white disc with a silver rim, three round holes and the hub.
void drawReel(QImage& icon, double cx, double cy, double r) {
    constexpr double kPi = 3.14159265358979;
    // Pixels outside the disc are left alone, so where two reels overlap, the one drawn later
    // wins.
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (!inside(cx, cy, r, x, y)) continue;
            // Pixels whose centres lie between r - 1 and r form the silver rim.
            QRgb c = inside(cx, cy, r - 1.0, x, y) ? kWhite : kSilver;
            for (int k = 0; k < 3; ++k) {
                // k = 0 gives -π/2, which points straight up because y grows downward; the holes
                // sit at 120° steps, centred 0.52 r from the middle, each with a radius of 0.26 r.
                const double a = -kPi / 2 + k * 2 * kPi / 3;
                if (inside(cx + std::cos(a) * r * 0.52, cy + std::sin(a) * r * 0.52, r * 0.26, x, y)) c = kBlack;
            }
            // The hub is checked after the holes so it overrides them, and its black centre is
            // checked last of all.
            if (inside(cx, cy, 1.6, x, y)) c = kGrey;
            if (inside(cx, cy, 0.8, x, y)) c = kBlack;
            icon.setPixel(x, y, c);
        }
    }
}

// Letters five rows high; '#' is ink. Lower-case letters take the bottom four rows.
struct Glyph {
    char letter;
    // Each string is one row, top first; a letter's width is taken from rows[0] alone.
    std::vector<std::string_view> rows;
};

const std::vector<Glyph>& glyphs() {
    static const std::vector<Glyph> all{
        {'z', {"...", "###", "..#", ".#.", "###"}},      {'u', {"...", "#.#", "#.#", "#.#", "###"}},
        {'K', {"#..#", "#.#.", "##..", "#.#.", "#..#"}}, {'I', {"###", ".#.", ".#.", ".#.", "###"}},
        {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}}, {'E', {"###", "#..", "##.", "#..", "###"}},
        {'O', {".##.", "#..#", "#..#", "#..#", ".##."}},
    };
    return all;
}

void drawWord(QImage& icon, std::string_view word, int top) {
    // Starts at -1 because each letter adds its width plus a one-column gap, and the last letter
    // needs no gap. For "zuKINEO": 24 + 7 - 1 = 30, so x = (32 - 30) / 2 = 1. A letter missing
    // from the table adds no width and draws nothing.
    int width = -1;
    for (char letter : word)
        for (const Glyph& g : glyphs())
            if (g.letter == letter) width += static_cast<int>(g.rows[0].size()) + 1;
    int x = (icon.width() - width) / 2;
    for (char letter : word) {
        for (const Glyph& g : glyphs()) {
            if (g.letter != letter) continue;
            // '.' cells are skipped, so they keep whatever pixel is already there.
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < static_cast<int>(g.rows[row].size()); ++col)
                    if (g.rows[row][col] == '#') icon.setPixel(x + col, top + row, kWhite);
            x += static_cast<int>(g.rows[0].size()) + 1;
        }
    }
}

void fillRect(QImage& icon, int x0, int y0, int x1, int y1, QRgb c) {  // inclusive corners
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) icon.setPixel(x, y, c);
}

}  // namespace

QImage DrawProjectorIcon() {
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(kBlack);
    // The body, seen from the side, with its lamp-house vents.
    fillRect(icon, 3, 13, 24, 21, kWhite);
    // Turns the body's bottom row from white to silver.
    fillRect(icon, 3, 21, 24, 21, kSilver);
    for (int y : {15, 17, 19}) fillRect(icon, 6, y, 12, y, kGrey);
    // The lens: a barrel and its front ring, pointing right.
    fillRect(icon, 25, 15, 28, 19, kSilver);
    fillRect(icon, 29, 14, 30, 20, kWhite);
    // Two feet.
    fillRect(icon, 5, 22, 7, 22, kSilver);
    fillRect(icon, 20, 22, 22, 22, kSilver);
    // The feed reel and the take-up reel on top.
    drawReel(icon, 9.0, 7.0, 6.6);
    drawReel(icon, 21.5, 8.5, 5.0);
    // Rows 25 to 29 lie below the feet on row 22.
    drawWord(icon, "zuKINEO", 25);
    return icon;
}

QImage ProjectorIconMask(const QImage& icon) {
    QImage mask(icon.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            // Compares only the colour bits, so any non-black pixel counts as drawing.
            if ((icon.pixel(x, y) & 0xFFFFFF) == 0) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (mask.rect().contains(x + dx, y + dy)) mask.setPixel(x + dx, y + dy, 0xFF000000u);
        }
    return mask;
}

QImage ProjectorThemeIcon(int size) {
    const QImage icon = DrawProjectorIcon();
    const QImage mask = ProjectorIconMask(icon);
    QImage combined(icon.size(), QImage::Format_ARGB32);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            combined.setPixel(x, y, (icon.pixel(x, y) & 0xFFFFFFu) | (mask.pixel(x, y) & 0xFF000000u));
    // Rounds up: a size of 48 gives a factor of 2 (64 pixels), 16 gives 1 (32 pixels), and 256
    // gives 8.
    const int factor = (size + icon.width() - 1) / icon.width();
    const QImage sharp =
        combined.scaled(icon.width() * factor, icon.height() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Exact multiples of 32 skip smoothing, which keeps each pixel as a sharp square.
    if (sharp.width() == size) return sharp;
    return sharp.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
