#include "TerminationSignals.h"

#include "WatchdogLink.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace {
constexpr std::array kTerminationSignals{SIGTERM, SIGHUP, SIGINT};

// Shared with the signal handler: the pipe's write end and how many signals have come.
int pipeWriteEnd = -1;
std::atomic<int> signalsReceived{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

std::array<bool, kTerminationSignals.size()> installed{};
std::array<struct sigaction, kTerminationSignals.size()> previous{};

// Async-signal-safe: before the window exists nothing is to be saved or put back.
extern "C" void onEarlyTerminationSignal(int) { _exit(0); }

// Gives the signals the handler, except one that the process ignores; `saved` (when given)
// keeps the actions they had.
void catchSignals(void (*handler)(int), std::array<bool, kTerminationSignals.size()>* done,
                  std::array<struct sigaction, kTerminationSignals.size()>* saved) {
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        struct sigaction current {};
        sigaction(kTerminationSignals[i], nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        ours.sa_handler = handler;
        ours.sa_flags = SA_RESTART;
        sigemptyset(&ours.sa_mask);
        for (int other : kTerminationSignals) sigaddset(&ours.sa_mask, other);
        const bool set = sigaction(kTerminationSignals[i], &ours, saved != nullptr ? &(*saved)[i] : nullptr) == 0;
        if (done != nullptr) (*done)[i] = set;
    }
}

// Async-signal-safe. The first signal becomes a byte on the pipe for the event loop; a later one
// finds the close already asked for (and perhaps stuck) and ends the process now.
extern "C" void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    if (signalsReceived.fetch_add(1) == 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        while (write(pipeWriteEnd, &byte, 1) < 0 && errno == EINTR) {
        }
        errno = savedErrno;
        return;
    }
    RestoreDisplayThroughWatchdog();
    // The default action, and the signal again: it is blocked while this handler runs and ends
    // the process as soon as the handler returns.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
    errno = savedErrno;
}
}  // namespace

void EndAtOnceOnTerminationSignals() { catchSignals(onEarlyTerminationSignal, nullptr, nullptr); }

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int ends[2] = {-1, -1};
    // Without a pipe (no descriptors left) the signals keep their default action.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    pipeWriteEnd = ends[1];
    signalsReceived = 0;
    notifier_ = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (read(notifier_->socket(), &byte, 1) != 1) return;
        notifier_->setEnabled(false);  // only the first signal is a request; later ones end us
        emit requested(byte);
    });

    catchSignals(onTerminationSignal, &installed, &previous);
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        if (installed[i]) sigaction(kTerminationSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    if (!notifier_) return;
    const int readEnd = static_cast<int>(notifier_->socket());
    notifier_.reset();
    close(readEnd);
    close(pipeWriteEnd);
    pipeWriteEnd = -1;
}
