/*
 * Builds the hold for a show: a factory set by tests answers instead; otherwise one hold gathers
 * whichever of the three desktop ways could be taken, and destroying it lets them all go.
 */
#include "KeepAwake.h"

#include "DBusIdleInhibitor.h"
#include "Replaceable.h"
#include "WaylandIdleInhibitor.h"
#include "XScreenSaverHold.h"

#include <vector>

namespace {
Replaceable<KeepAwakeFactory> keepAwakeFactory;

// Every way the desktop offers, held together and let go together.
class SessionAwake : public KeepAwake {
public:
    void add(std::unique_ptr<KeepAwake> hold) {
        // A way that came back null (not offered here) is skipped, so an empty hold is a valid
        // result.
        if (hold) holds_.push_back(std::move(hold));
    }

private:
    std::vector<std::unique_ptr<KeepAwake>> holds_;
};
}  // namespace

void SetKeepAwakeFactory(KeepAwakeFactory factory) { keepAwakeFactory.replace(std::move(factory)); }

std::unique_ptr<KeepAwake> KeepSessionAwake(unsigned long window) {
    if (const auto* standIn = keepAwakeFactory.standIn()) return (*standIn)(window);
    auto awake = std::make_unique<SessionAwake>();
    awake->add(XScreenSaverHold::Take());
    awake->add(DBusIdleInhibitor::Take(window));
    awake->add(WaylandIdleInhibitor::Take());
    return awake;
}
