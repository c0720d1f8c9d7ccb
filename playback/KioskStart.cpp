// The start options of a kiosk: --loop and --stretch tick their boxes, --mode=WxH (or, with
// --play alone, the desktop's own size) selects a ScreenSize line, and --play starts
// full-screen playback once start-up is done, as a click on Play would.
#include "Application.h"
#include "Dialogs.h"
#include "ModeTable.h"
#include "Unit1.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

// The size of the primary screen in pixels, as the display shows it now.
QSize desktopSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

// Runs an action once, at the first moment a window is shown on the screen.
class OnFirstExpose : public QObject {
public:
    OnFirstExpose(QWindow* window, std::function<void()> action) : QObject(window), action_(std::move(action)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // After the expose has been handled, so that the window is drawn when the play begins.
            QMetaObject::invokeMethod(parent(), action_, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

void TfrmMain::ApplyStartOptions(const CommandLine& options) {
    if (options.loop) CheckBoxLoop->setChecked(true);
    if (options.stretch) CheckBoxStretch->setChecked(true);
    if (options.mode) {
        const int line = LineOfModeSize(ListBox1->count(), options.mode->width, options.mode->height);
        if (line >= 0) {
            ListBox1->setCurrentRow(line);
        } else {
            modeNotOffered_ = QStringLiteral("%1x%2").arg(options.mode->width).arg(options.mode->height);
        }
    } else if (options.play) {
        const QSize desktop = desktopSize();
        const int line = LineOfModeSize(ListBox1->count(), desktop.width(), desktop.height());
        if (line >= 0) ListBox1->setCurrentRow(line);
    }
    playAtStart_ = options.play && modeNotOffered_.isEmpty();
}

void TfrmMain::RunStartRequest() {
    if (!modeNotOffered_.isEmpty()) {
        const QString mode = std::exchange(modeNotOffered_, QString());
        ShowMessage(QStringLiteral("指定された ScreenSize（%1）は、このディスプレイでは使えません").arg(mode));
        return;
    }
    if (!std::exchange(playAtStart_, false)) return;
    QWindow* window = windowHandle();
    if (window == nullptr || window->isExposed()) {
        imgPlayClick();
    } else {
        // The window manager has not shown the window yet: playback begins once it has.
        new OnFirstExpose(window, [this] { imgPlayClick(); });
    }
}
