// The session bus that Qt's D-Bus users (the accessibility bridge, the platform theme) reach.
// With no session bus to find, libdbus "autolaunches" one through dbus-launch: a bus daemon
// tied to the X display, which outlives the program. A program that starts nothing it leaves
// behind points libdbus at an address that simply fails instead.
#pragma once

#include <optional>
#include <string>

// The DBUS_SESSION_BUS_ADDRESS to set before Qt starts, or none to leave the environment as it
// is: an address that is set already wins, and so does the user's bus in the runtime folder
// (libdbus finds that one itself). Otherwise the address of no bus at all, so that nothing
// is autolaunched.
std::optional<std::string> SessionBusAddressToSet(const char* address, bool runtimeBusExists);

// Sets DBUS_SESSION_BUS_ADDRESS as SessionBusAddressToSet says, looking for
// $XDG_RUNTIME_DIR/bus.
void KeepSessionBusFromAutolaunching();
