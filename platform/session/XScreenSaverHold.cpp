#include "XScreenSaverHold.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {
// The name of Qt's own X display, so that our connection reaches the same server; null off X11.
const char* QtDisplayName() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr && x11->display() != nullptr ? DisplayString(x11->display()) : nullptr;
}
}  // namespace

void XScreenSaverHold::CloseDisplay::operator()(_XDisplay* display) const { XCloseDisplay(display); }

XScreenSaverHold::XScreenSaverHold(std::unique_ptr<_XDisplay, CloseDisplay> display) : display_(std::move(display)) {}

std::unique_ptr<XScreenSaverHold> XScreenSaverHold::Take() {
    const char* name = QtDisplayName();
    if (name == nullptr) return nullptr;
    std::unique_ptr<_XDisplay, CloseDisplay> display(XOpenDisplay(name));
    if (!display) return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Suspend came with version 1.1 of the extension.
    if (!XScreenSaverQueryExtension(display.get(), &eventBase, &errorBase) ||
        !XScreenSaverQueryVersion(display.get(), &major, &minor) || (major < 1 || (major == 1 && minor < 1))) {
        return nullptr;
    }
    XScreenSaverSuspend(display.get(), True);
    XFlush(display.get());
    return std::unique_ptr<XScreenSaverHold>(new XScreenSaverHold(std::move(display)));
}

XScreenSaverHold::~XScreenSaverHold() {
    // Closing the connection lets go as well; saying so first keeps the order plain in the
    // server's log and costs nothing.
    XScreenSaverSuspend(display_.get(), False);
    XFlush(display_.get());
}
