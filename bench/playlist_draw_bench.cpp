// How long the playlist takes to show a screenful of items, whatever the items hold: a list
// of typical paths next to lists with an item of 10 MB (ASCII, Japanese, bytes that are
// no UTF-8) among typical ones. Measures, on Qt's offscreen platform with the list's own font and size:
//   - the first drawing after the list is filled (the view's delayed layout included), as at
//     start-up or after a load;
//   - a click on a line: the selection moves and the list is drawn again.
// Run by hand (see bench/README.md):  playlist_draw_bench [runs, default 3]
#include "FormProperties.h"
#include "TPlaylistBox.h"
#include "Timing.h"

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QByteArray repeated(const QByteArray& piece, qsizetype size) {
    QByteArray bytes;
    bytes.reserve(size + piece.size());
    while (bytes.size() < size) bytes += piece;
    return bytes;
}

struct Case {
    const char* name;
    std::vector<QByteArray> items;
};

std::vector<Case> cases() {
    constexpr qsizetype kLong = 10 * 1000 * 1000;
    std::vector<QByteArray> typical;
    for (int i = 0; i < 20; ++i)
        typical.push_back("/home/someone/Videos/Collection " + QByteArray::number(i) + "/clip-holiday.avi");
    // The long item first: the view takes every line's size from the first one.
    const auto withLong = [&](const QByteArray& longItem) {
        std::vector<QByteArray> items = typical;
        items.front() = longItem;
        return items;
    };
    return {
        {"20 typical paths", typical},
        {"a 10 MB ASCII item and 19 typical", withLong(repeated("/movies/a", kLong))},
        {"a 10 MB Japanese item and 19 typical", withLong(repeated("\xe5\x86\x8d\xe7\x94\x9f", kLong))},
        {"a 10 MB item of non-UTF-8 bytes and 19 typical", withLong(repeated("\xff\xfe", kLong))},
    };
}

void clickLine(TPlaylistBox& box, int row) {
    const QPoint at = box.visualRect(box.model()->index(row, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, box.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, box.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(box.viewport(), &press);
    QCoreApplication::sendEvent(box.viewport(), &release);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    // ListBox2 as the main window lays it out: 217 by 97 pixels, "ＭＳ Ｐゴシック" at 12 pixels.
    // A screenful is what a maximised list shows: 20 lines at 1920 pixels wide.
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);

    std::printf("| list | first drawing (median) | click on a line (median) |\n|---|---:|---:|\n");
    for (const Case& c : cases()) {
        std::vector<double> draws, clicks;
        for (int run = 0; run < runs; ++run) {
            TPlaylistBox box;
            box.setFont(font);
            box.resize(1920, 20 * 14);
            box.show();
            QCoreApplication::processEvents();
            box.Replace(c.items);
            draws.push_back(millisecondsOf([&] {
                QCoreApplication::processEvents();  // the view's delayed layout
                (void)box.grab();                   // one drawing of the list
            }));
            clicks.push_back(millisecondsOf([&] {
                clickLine(box, run % 10 + 1);
                (void)box.grab();
            }));
            if (box.Item(0) != c.items.front()) {
                std::fprintf(stderr, "%s: the item changed\n", c.name);
                return 1;
            }
        }
        std::printf("| %s | %.1f ms | %.1f ms |\n", c.name, median(draws), median(clicks));
        std::fflush(stdout);
    }
    return 0;
}
