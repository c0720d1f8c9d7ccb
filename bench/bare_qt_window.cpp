// A bare Qt 6 window with nothing in it, the floor that bench/startup_bench.py holds the
// program's start against: bare_qt_window WIDTH HEIGHT
#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 376;
    const int height = argc > 2 ? std::atoi(argv[2]) : 257;
    qputenv("QT_QPA_PLATFORM", "xcb");  // the platform the program runs on
    QApplication app(argc, argv);
    QWidget window;
    window.resize(width, height);
    window.show();
    return QApplication::exec();
}
