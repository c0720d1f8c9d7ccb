// A bare Qt 6 window, the floor that bench/startup_bench.py holds the program's start against:
// bare_qt_window WIDTH HEIGHT [TEXT]
// Without TEXT the window is empty and draws no text. With it, the window shows that one line in
// its middle, in the program's Japanese font at the program's size: what drawing any Japanese
// text costs a Qt window (fontconfig's configuration, the font database, the font opened, the
// text shaped), which an empty window never pays.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 376;
    const int height = argc > 2 ? std::atoi(argv[2]) : 257;
    qputenv("QT_QPA_PLATFORM", "xcb");  // the platform the program runs on
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (argc > 3) {
        auto label = std::make_unique<QLabel>(QString::fromUtf8(argv[3]));
        QFont font(QStringLiteral("IPAPGothic"));
        font.setPixelSize(12);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        window = std::move(label);
    } else {
        window = std::make_unique<QWidget>();
    }
    window->resize(width, height);
    window->show();
    return QApplication::exec();
}
