// X11's own screen saver held off for a show: the MIT-SCREEN-SAVER extension's Suspend, which
// also keeps DPMS from powering the display down, asked on a connection of our own. The server
// lets go when that connection closes, at the end of the hold or when the process dies however
// it dies, so the user's settings (`xset s`, `xset dpms`) are never touched.
#pragma once

#include "KeepAwake.h"

#include <memory>

struct _XDisplay;

class XScreenSaverHold : public KeepAwake {
public:
    // The hold on the X display that Qt shows the program on; null off X11, or where the server
    // has no MIT-SCREEN-SAVER extension.
    static std::unique_ptr<XScreenSaverHold> Take();
    ~XScreenSaverHold() override;

private:
    struct CloseDisplay {
        void operator()(_XDisplay* display) const;
    };
    explicit XScreenSaverHold(std::unique_ptr<_XDisplay, CloseDisplay> display);

    std::unique_ptr<_XDisplay, CloseDisplay> display_;
};
