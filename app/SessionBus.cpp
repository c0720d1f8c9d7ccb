/*
 * Decides, before Qt starts, whether DBUS_SESSION_BUS_ADDRESS needs a value:
 * SessionBusAddressToSet makes the decision from its two inputs, and
 * KeepSessionBusFromAutolaunching feeds it the environment and the runtime-folder check, then sets
 * the variable.
 */
#include "SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {
// A path that is never a socket: connecting to it fails at once, with no process started.
constexpr const char* kNoBus = "unix:path=/dev/null";

bool runtimeBusExists() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return false;
    struct stat status {};
    const std::string path = std::string(runtime) + "/bus";
    // Only a socket counts: a plain file or folder named bus leaves the address to be set to
    // kNoBus.
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}
}  // namespace

std::optional<std::string> SessionBusAddressToSet(const char* address, bool runtimeBusExists) {
    if (address != nullptr && address[0] != '\0') return std::nullopt;
    if (runtimeBusExists) return std::nullopt;
    return std::string(kNoBus);
}

void KeepSessionBusFromAutolaunching() {
    if (const auto address = SessionBusAddressToSet(std::getenv("DBUS_SESSION_BUS_ADDRESS"), runtimeBusExists())) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    }
}
