// Which session bus address the program sets before Qt starts, so that libdbus never
// autolaunches a bus daemon that outlives the program.
#include "SessionBus.h"

#include <gtest/gtest.h>

TEST(SessionBusAddress, SetsAnAddressOfNoBusOnlyWhenLibdbusWouldAutolaunch) {
    const struct {
        const char* address;
        bool runtimeBus;
        std::optional<std::string> set;
    } cases[] = {
        {nullptr, false, "unix:path=/dev/null"},  // no bus anywhere: autolaunch would start one
        {"", false, "unix:path=/dev/null"},       // empty counts as unset for libdbus
        {nullptr, true, std::nullopt},            // the user's bus in the runtime folder
        {"", true, std::nullopt},
        {"unix:path=/run/user/1000/bus", false, std::nullopt},  // a session says where its bus is
        {"unix:abstract=/tmp/dbus-x", true, std::nullopt},
        {"autolaunch:", false, std::nullopt},  // asked for by name: the user's choice
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionBusAddressToSet(c.address, c.runtimeBus), c.set)
            << (c.address != nullptr ? c.address : "(unset)") << " runtime bus " << c.runtimeBus;
    }
}
