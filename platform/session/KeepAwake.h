// Keeps the desktop session awake (no screen saver, no dimming, no lock, no display power-off)
// while a hold lives: the program holds one for the length of a show. Every way the desktop
// offers is taken at once: X11's own screen saver, the session's idle inhibitor over D-Bus, the
// Wayland compositor's idle inhibitor for a program on Xwayland. A desktop that offers none of
// them is no error. Nothing of the user's settings is changed: each way is a request that its
// service drops when the hold ends, and also when the process dies with it (the X server, the
// bus services and the compositor drop what a closed connection held).
#pragma once

#include <functional>
#include <memory>

class KeepAwake {
public:
    virtual ~KeepAwake() = default;  // lets go
};

// window: the X id of the show's window (GNOME's session manager names the inhibitor after it).
// Returns at once; it never waits for a desktop service: a D-Bus call is answered later, and an
// answer that comes after the hold has ended is let go at once.
std::unique_ptr<KeepAwake> KeepSessionAwake(unsigned long window);

// Tests stand in for the desktop here (see Replaceable.h); an empty function restores it.
using KeepAwakeFactory = std::function<std::unique_ptr<KeepAwake>(unsigned long window)>;
void SetKeepAwakeFactory(KeepAwakeFactory factory);
