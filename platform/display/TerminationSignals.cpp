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

    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        struct sigaction current {};
        sigaction(kTerminationSignals[i], nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        ours.sa_handler = onTerminationSignal;
        ours.sa_flags = SA_RESTART;
        sigemptyset(&ours.sa_mask);
        for (int other : kTerminationSignals) sigaddset(&ours.sa_mask, other);
        installed[i] = sigaction(kTerminationSignals[i], &ours, &previous[i]) == 0;
    }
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
