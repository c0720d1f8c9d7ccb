#include "OutputChangeWatch.h"

// Qt's headers come before Xlib's: Xlib defines macros (Bool, Status, None) that Qt's would trip on.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "XRandRServer.h"

namespace {
// Watches RandR's notifications on a connection of its own: Qt's xcb connection reads those of
// the screens it shows, but says nothing of an output's mode list, and its screens lag behind
// the server's outputs. A burst of notifications (one xrandr command sends several) is told once.
class OutputChangeWatch : public QObject {
public:
    OutputChangeWatch(XDisplayPtr display, std::function<void()> changed)
        : display_(std::move(display)), changed_(std::move(changed)) {
        Display* x = display_.get();
        XRRSelectInput(x, DefaultRootWindow(x),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        XFlush(x);
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        QObject::connect(&settle_, &QTimer::timeout, this, [this] { changed_(); });
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(x), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readNotifications(); });
    }

private:
    static constexpr int kSettleMs = 150;

    void readNotifications() {
        if (!ConnectionAlive(display_.get())) {
            notifier_->setEnabled(false);
            return;
        }
        bool any = false;
        while (XPending(display_.get()) > 0) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            any = true;
        }
        if (any) settle_.start();
    }

    XDisplayPtr display_;
    std::function<void()> changed_;
    QTimer settle_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
}  // namespace

std::unique_ptr<QObject> WatchOutputChanges(std::function<void()> changed) {
    XDisplayPtr display = OpenXDisplay(nullptr);
    if (!display || !HasRandrCrtcs(display.get())) return std::make_unique<QObject>();
    return std::make_unique<OutputChangeWatch>(std::move(display), std::move(changed));
}
