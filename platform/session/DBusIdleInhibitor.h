// The session's idle inhibitor over D-Bus, held for the length of a show: GNOME's session
// manager where it runs (the idle flag, and the show's window), else the freedesktop screen saver
// service (KDE, Xfce, LXQt), else the desktop portal where it runs. Nothing is started for it. One inhibitor at a time,
// released with its cookie (or the portal's request handle) when the hold ends. The calls never wait: each service is
// asked in turn as the one before answers that it is not there, and an inhibitor granted after the hold has ended is
// released at once. Without a session bus nothing is asked. The services drop the inhibitor of a caller that leaves the
// bus, so a killed program leaves none behind.
#pragma once

#include "KeepAwake.h"

#include <memory>

class DBusIdleInhibitor : public KeepAwake {
public:
    // Null when there is no session bus to ask.
    static std::unique_ptr<DBusIdleInhibitor> Take(unsigned long window);
    ~DBusIdleInhibitor() override;

    struct Inhibition;  // the calls in flight and the inhibitor granted; outlives the hold

private:
    explicit DBusIdleInhibitor(std::shared_ptr<Inhibition> inhibition);

    std::shared_ptr<Inhibition> inhibition_;
};
