/*
 * Draws text, polygons and bars as antialiased white ink on a transparent ARGB canvas, then turns
 * that coverage into colour in a second pass. A Typeface pairs a 100-pixel font with a scale
 * factor; textPath builds outlines at that size and scales them down, so letter spacing has to be
 * divided by the scale first. DrawFitted and DrawNatural place text by the bounding box of its
 * ink, not by its pen origin. Colourise runs last and reads only alpha, picking each column's
 * colour from the gradient at its offset in the window.
 */
#include "Lettering.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QRgb Gradient::at(int windowX) const {
    // t runs from 0 at column 0 to 1 at column windowWidth - 1, and columns outside that range
    // clamp to the end colours; for a width of 376, column 375 gives exactly the right colour.
    const double t = std::clamp(windowX / static_cast<double>(windowWidth - 1), 0.0, 1.0);
    // Each channel is rounded to the nearest integer: with a = 0, b = 255 and t = 0.5, 127.5
    // becomes 128.
    const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return qRgb(mix(left.red(), right.red()), mix(left.green(), right.green()), mix(left.blue(), right.blue()));
}

QImage NewCoverage(int width, int height) {
    QImage coverage(width, height, QImage::Format_ARGB32_Premultiplied);
    // Alpha 0 everywhere means no ink yet; each Draw function only adds to it.
    coverage.fill(Qt::transparent);
    return coverage;
}

Typeface TypefaceWithCapHeight(const QString& family, bool bold, double capHeight) {
    // Outlines are taken from a 100-pixel font and scaled: QFont knows whole pixel sizes only.
    QFont font(family);
    font.setPixelSize(100);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setKerning(true);
    // If the 100-pixel font's capitals were 73 pixels high, a cap height of 11 would give a scale
    // of about 0.151.
    return {font, capHeight / QFontMetricsF(font).capHeight()};
}

namespace {

QPainterPath textPath(const QString& text, const Typeface& typeface, double spacing) {
    // Letter spacing counts in the 100-pixel font's pixels.
    QFont font = typeface.font;
    // Spacing is applied before scaling, so 1 final pixel at scale 0.15 becomes about 6.7 font
    // pixels.
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing / typeface.scale);
    QPainterPath path;
    // addText puts the baseline at y = 0, which the callers later translate to their baseline row.
    path.addText(0, 0, font, text);
    return QTransform::fromScale(typeface.scale, typeface.scale).map(path);
}

void fill(QImage& coverage, const QPainterPath& path) {
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, Qt::white);
}

}  // namespace

void DrawFitted(QImage& coverage, const QString& text, const Typeface& typeface, double baseline, double x0, double x1,
                double maxSpacing) {
    const double wanted = x1 - x0;
    QPainterPath path = textPath(text, typeface, 0);
    const double natural = path.boundingRect().width();
    const int gaps = std::max(1, static_cast<int>(text.size()) - 1);
    // The leftover width is spread over the gaps between letters, e.g. wanted 92, natural 86, 8
    // letters: 6 / 7 ≈ 0.86, under a maxSpacing of 1. Text wider than wanted clamps to 0, and the
    // scale below shrinks it instead.
    const double spacing = std::clamp((wanted - natural) / gaps, 0.0, maxSpacing);
    if (spacing > 0) path = textPath(text, typeface, spacing);
    const QRectF ink = path.boundingRect();
    QTransform place;
    place.translate(x0, baseline);
    // The last step added is applied first, so x' = x0 + (x - ink.left) * wanted / ink.width. The
    // ink's left edge lands on x0 and its right edge on x1, and the height is left unchanged.
    place.scale(wanted / ink.width(), 1.0);
    place.translate(-ink.left(), 0);
    fill(coverage, place.map(path));
}

double DrawNatural(QImage& coverage, const QString& text, const Typeface& typeface, double baseline, double x0,
                   double spacing) {
    const QPainterPath path = textPath(text, typeface, spacing);
    const QRectF ink = path.boundingRect();
    // Only the ink's left edge is aligned to x0, so a glyph's side bearing adds no gap.
    fill(coverage, QTransform::fromTranslate(x0 - ink.left(), baseline).map(path));
    return x0 + ink.width();
}

void DrawPolygon(QImage& coverage, const QPolygonF& polygon) {
    QPainterPath path;
    path.addPolygon(polygon);
    // Joins the last vertex back to the first so the outline is filled as a closed shape.
    path.closeSubpath();
    fill(coverage, path);
}

void DrawBar(QImage& coverage, int row, int rows) {
    QPainter painter(&coverage);
    painter.fillRect(QRect(0, row, coverage.width(), rows), Qt::white);
}

QImage Colourise(const QImage& coverage, const Gradient& gradient, int pictureLeft) {
    QImage picture(coverage.size(), QImage::Format_RGB32);
    for (int y = 0; y < coverage.height(); ++y) {
        for (int x = 0; x < coverage.width(); ++x) {
            const int a = qAlpha(coverage.pixel(x, y));
            const QRgb c = gradient.at(pictureLeft + x);
            // Scales a channel by alpha / 255, rounding to nearest: v = 200, a = 128 gives (25600
            // + 127) / 255 = 100. Alpha 0 gives black.
            const auto weigh = [a](int v) { return (v * a + 127) / 255; };
            picture.setPixel(x, y, qRgb(weigh(qRed(c)), weigh(qGreen(c)), weigh(qBlue(c))));
        }
    }
    return picture;
}
