// The program's side of zukineo-watchdog, the small process that puts the desktop's display
// layout back when the program dies while the display is switched (SIGKILL, a crash, a lost X
// connection). The link is a socket; its end closing without a "released" line is the
// watchdog's sign that we died. While a link lives, fatal signals whose action is the default
// first ask the watchdog to put the layout back and wait for it, then end the process as the
// signal would have. A watchdog that dies while the link lives is noticed (the end of its
// socket, seen by the event loop) and replaced by a new one that holds the same layout.
#pragma once

#include "DisplayLayout.h"

#include <sys/types.h>

#include <memory>
#include <string>

class QSocketNotifier;

class WatchdogLink {
public:
    // Starts the watchdog and returns once it holds `saved`; nullptr when it cannot be started.
    // Call it on the GUI thread: the link watches the watchdog through the event loop.
    static std::unique_ptr<WatchdogLink> start(const SavedDisplay& saved);

    // Closes the link and waits for the watchdog to end (no zombie is left). Unless released()
    // was called, the watchdog puts the layout back first.
    ~WatchdogLink();
    WatchdogLink(const WatchdogLink&) = delete;
    WatchdogLink& operator=(const WatchdogLink&) = delete;

    // A later switch of the same show: the watchdog holds this put-back from now on. False when
    // it did not confirm (it then still holds the one before).
    bool update(const SavedDisplay& saved);

    // We put the layout back ourselves: the watchdog ends without touching the display.
    void released();

    // Our own connection could not put it back: the watchdog does, through its own. True once
    // it has confirmed.
    bool restoreNow();

    pid_t pid() const { return pid_; }

private:
    WatchdogLink(SavedDisplay saved, pid_t pid, int socket);
    void watch();
    void replaceDeadWatchdog();

    SavedDisplay saved_;
    pid_t pid_ = -1;
    int socket_ = -1;
    bool done_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;  // readable: the watchdog has gone
};

// Where zukineo-watchdog is, found from the running executable and never from a path fixed at
// build time: beside it (the build folder, a copy run from its own folder), else in the helper
// folder of the installed layout (<prefix>/bin/zukineo -> <prefix>/libexec/zukineo/). Empty when
// neither holds one.
std::string WatchdogExecutable();
// The same search, from the folder that holds the executable.
std::string WatchdogExecutableBeside(const std::string& executableFolder);

// Async-signal-safe, for a signal handler about to end the process: while a link lives, asks its
// watchdog to put the desktop's layout back and waits (briefly) until it has.
void RestoreDisplayThroughWatchdog();
