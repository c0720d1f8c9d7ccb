#include "WatchdogLink.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

extern char** environ;

namespace {
constexpr int kStartTimeoutMs = 3000;
constexpr int kRestoreTimeoutMs = 2000;
constexpr int kExitTimeoutMs = 3000;

// The signals that end a process by default and that we can catch.
constexpr std::array kFatalSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Read by the signal handler: the socket of the live link, or -1.
volatile sig_atomic_t linkSocket = -1;
std::array<bool, kFatalSignals.size()> handlerInstalled{};
std::array<struct sigaction, kFatalSignals.size()> previousActions{};

long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Async-signal-safe: sends one line without raising SIGPIPE when the watchdog is gone.
bool sendLine(int socket, const char* line) {
    const std::size_t length = std::strlen(line);
    std::size_t sent = 0;
    while (sent < length) {
        const ssize_t n = send(socket, line + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Async-signal-safe: waits for `expected` (a whole line) until the deadline; false on timeout,
// end of the link or any other line.
bool awaitLine(int socket, const char* expected, int timeoutMs) {
    char buffer[64];
    std::size_t length = 0;
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd waiting{socket, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = recv(socket, buffer + length, sizeof buffer - 1 - length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        length += static_cast<std::size_t>(n);
        buffer[length] = '\0';
        if (std::memchr(buffer, '\n', length) != nullptr) return std::strcmp(buffer, expected) == 0;
        if (length == sizeof buffer - 1) return false;
    }
}

extern "C" void onFatalSignal(int signal) {
    RestoreDisplayThroughWatchdog();
    // SA_RESETHAND has put the default action back: the signal now ends the process as it
    // would have without us (a core dump included).
    raise(signal);
}

void installSignalHandlers(int socket) {
    linkSocket = socket;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction current {};
        sigaction(kFatalSignals[i], nullptr, &current);
        // A program that ignores or handles a signal itself keeps it; the watchdog still
        // covers the case that the signal ends the process.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ours {};
        ours.sa_handler = onFatalSignal;
        ours.sa_flags = SA_RESETHAND;
        sigemptyset(&ours.sa_mask);
        for (int other : kFatalSignals) sigaddset(&ours.sa_mask, other);
        handlerInstalled[i] = sigaction(kFatalSignals[i], &ours, &previousActions[i]) == 0;
    }
}

void removeSignalHandlers() {
    linkSocket = -1;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (!handlerInstalled[i]) continue;
        sigaction(kFatalSignals[i], &previousActions[i], nullptr);
        handlerInstalled[i] = false;
    }
}

// Reaps the watchdog; one that does not end in time is killed, so no process is left behind.
void reap(pid_t pid) {
    const long long deadline = nowMs() + kExitTimeoutMs;
    for (;;) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (nowMs() >= deadline) break;
        const timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A regular file we may run (a folder of that name is no watchdog).
bool executable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

struct Spawned {
    pid_t pid = -1;
    int socket = -1;
};

// Starts a watchdog and hands it the layout; returns once it has answered "ready".
std::optional<Spawned> spawnWatchdog(const SavedDisplay& saved) {
    const std::string path = WatchdogExecutable();
    if (path.empty()) return std::nullopt;

    int sockets[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return std::nullopt;

    // The watchdog reads and answers on its standard input. Its own process group keeps the
    // terminal's Ctrl-C and hang-up away from it: those are ours to handle.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : kFatalSignals) sigaddset(&defaults, signal);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("zukineo-watchdog"), nullptr};
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(sockets[1]);
    if (spawned != 0) {
        close(sockets[0]);
        return std::nullopt;
    }

    const std::string line = "layout " + EncodeSavedDisplay(saved) + "\n";
    if (!sendLine(sockets[0], line.c_str()) || !awaitLine(sockets[0], "ready\n", kStartTimeoutMs)) {
        // A watchdog that cannot hold the layout guards nothing; it must not restore either.
        kill(pid, SIGKILL);
        close(sockets[0]);
        reap(pid);
        return std::nullopt;
    }
    return Spawned{pid, sockets[0]};
}
}  // namespace

std::string WatchdogExecutableBeside(const std::string& executableFolder) {
    const std::filesystem::path folder(executableFolder);
    for (const std::filesystem::path& candidate :
         {folder / "zukineo-watchdog", folder / ".." / "libexec" / "zukineo" / "zukineo-watchdog"}) {
        if (executable(candidate)) return candidate.lexically_normal();
    }
    return {};
}

std::string WatchdogExecutable() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return WatchdogExecutableBeside(self.parent_path());
}

void RestoreDisplayThroughWatchdog() {
    const int socket = linkSocket;
    linkSocket = -1;
    if (socket >= 0 && sendLine(socket, "restore\n")) awaitLine(socket, "restored\n", kRestoreTimeoutMs);
}

std::unique_ptr<WatchdogLink> WatchdogLink::start(const SavedDisplay& saved) {
    const std::optional<Spawned> spawned = spawnWatchdog(saved);
    if (!spawned) return nullptr;
    std::unique_ptr<WatchdogLink> link(new WatchdogLink(saved, spawned->pid, spawned->socket));
    installSignalHandlers(link->socket_);
    link->watch();
    return link;
}

WatchdogLink::WatchdogLink(SavedDisplay saved, pid_t pid, int socket)
    : saved_(std::move(saved)), pid_(pid), socket_(socket) {}

WatchdogLink::~WatchdogLink() {
    notifier_.reset();
    if (!done_) removeSignalHandlers();
    if (socket_ >= 0) close(socket_);
    if (pid_ > 0) reap(pid_);
}

// The watchdog never speaks unasked, so its socket turns readable only when it has gone (the
// end of the stream) or misbehaves; either way it no longer guards the display.
void WatchdogLink::watch() {
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { replaceDeadWatchdog(); });
}

void WatchdogLink::replaceDeadWatchdog() {
    char byte = 0;
    const ssize_t n = recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // The notifier must not fire again for the old socket; deleting it from inside its own
    // signal is Qt's to defer.
    notifier_.release()->deleteLater();
    linkSocket = -1;  // a fatal signal meanwhile finds no one to ask and just ends the process
    const pid_t oldPid = std::exchange(pid_, -1);
    close(std::exchange(socket_, -1));
    kill(oldPid, SIGKILL);  // one that only closed its input would still be there
    reap(oldPid);

    const std::optional<Spawned> spawned = spawnWatchdog(saved_);
    if (!spawned) {
        std::fprintf(stderr,
                     "zukineo: the display-mode watchdog (pid %d) ended and could not be started again; "
                     "the desktop's mode is not guarded\n",
                     static_cast<int>(oldPid));
        return;
    }
    pid_ = spawned->pid;
    socket_ = spawned->socket;
    linkSocket = socket_;
    watch();
    std::fprintf(stderr, "zukineo: the display-mode watchdog (pid %d) ended; pid %d holds the desktop's mode now\n",
                 static_cast<int>(oldPid), static_cast<int>(pid_));
}

bool WatchdogLink::update(const SavedDisplay& saved) {
    if (done_ || socket_ < 0) return false;
    const std::string line = "layout " + EncodeSavedDisplay(saved) + "\n";
    // The notifier would take the answer for the watchdog's end: it waits while we ask.
    if (notifier_) notifier_->setEnabled(false);
    const bool held = sendLine(socket_, line.c_str()) && awaitLine(socket_, "ready\n", kStartTimeoutMs);
    if (notifier_) notifier_->setEnabled(true);
    if (held) saved_ = saved;
    return held;
}

void WatchdogLink::released() {
    if (done_) return;
    done_ = true;
    notifier_.reset();
    removeSignalHandlers();
    if (socket_ >= 0) sendLine(socket_, "released\n");
}

bool WatchdogLink::restoreNow() {
    if (done_) return false;
    done_ = true;
    notifier_.reset();
    removeSignalHandlers();
    return socket_ >= 0 && sendLine(socket_, "restore\n") && awaitLine(socket_, "restored\n", kRestoreTimeoutMs);
}
