// The watcher of output changes behind WatchDisplayChanges: RandR's notifications, read on a
// connection of its own.
#pragma once

#include <functional>
#include <memory>

class QObject;

// `changed` runs on the GUI thread once a burst of notifications has settled. Without RandR 1.2
// nothing ever changes: the object watches nothing.
std::unique_ptr<QObject> WatchOutputChanges(std::function<void()> changed);
