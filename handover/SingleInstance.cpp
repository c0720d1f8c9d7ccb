#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a second start waits before it tries again when the running program could not
// take it in (busy with other clients, or not listening for a moment).
constexpr int kRetryPauseMs = 50;

// A folder of ours that no one else may enter, reached without a symbolic link.
bool privateFolder(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

void warn(const char* what) { std::fprintf(stderr, "zukineo: %s\n", what); }

// Waits for the descriptor to be ready for `events` until the deadline; false when it is past.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd poller{fd, events, 0};
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        const int ready = ::poll(&poller, 1, static_cast<int>(std::min<qint64>(left, 1000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

QByteArray InstanceFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        if (privateFolder(runtime)) return runtime;
    }
    const QByteArray fallback = "/tmp/zukineo-" + QByteArray::number(::geteuid());
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(fallback) ? fallback : QByteArray();
}

QByteArray InstanceName(const QByteArray& autoSavePath) {
    return "zukineo-" + QCryptographicHash::hash(autoSavePath, QCryptographicHash::Sha256).toHex().left(16);
}

SingleInstance::SingleInstance(const QByteArray& autoSavePath, const QByteArray& folder, HandOverLimits limits)
    : limits_(limits) {
    const QByteArray base = folder + "/" + InstanceName(autoSavePath);
    if (folder.isEmpty() || base.size() >= static_cast<qsizetype>(sizeof(sockaddr_un{}.sun_path))) {
        warn("no private runtime folder: this start does not take files from later ones");
        return;
    }
    lockPath_ = base + ".lock";
    socketPath_ = base;
    lockFd_.reset(::open(lockPath_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!lockFd_.valid()) {
        warn("cannot open the lock in the runtime folder: this start does not take files from later ones");
        return;
    }
    if (tryLock()) return;
    role_ = Role::Second;
}

// The listener goes first; then the lock goes with its descriptor, and the next start is first.
SingleInstance::~SingleInstance() { listener_.reset(); }

// The socket file is ours to replace only while we hold the lock.
bool SingleInstance::tryLock() {
    if (::flock(lockFd_.get(), LOCK_EX | LOCK_NB) != 0) return false;
    role_ = Role::First;
    listener_ = std::make_unique<HandOverListener>(
        socketPath_, [this](std::vector<QByteArray> files) { received(std::move(files)); }, limits_);
    return true;
}

void SingleInstance::received(std::vector<QByteArray> files) {
    if (receiver_) {
        receiver_(files);
    } else {
        waiting_.push_back(std::move(files));
    }
}

void SingleInstance::deliverTo(std::function<void(const std::vector<QByteArray>&)> receiver) {
    receiver_ = std::move(receiver);
    std::vector<std::vector<QByteArray>> waiting;
    waiting.swap(waiting_);
    for (const auto& files : waiting) receiver_(files);
}

// One message on a connection of its own: true once the running program has answered "taken".
bool SingleInstance::sendOne(const std::vector<QByteArray>& files, qint64 deadlineMs) {
    const QDeadlineTimer deadline(deadlineMs);
    const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.constData(), static_cast<std::size_t>(socketPath_.size()) + 1);
    // A full queue of waiting connections (EAGAIN) or no socket file yet: not now.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        (errno != EINPROGRESS || !waitFor(fd.get(), POLLOUT, deadline)))
        return false;
    if (!PeerIsSameUser(fd.get())) return false;
    const QByteArray message = EncodeHandOver(files);
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n =
            ::send(fd.get(), message.constData() + sent, static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd.get(), POLLOUT, deadline)) return false;
        } else {
            return false;  // closed: the running program had no room for us
        }
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 64) {
        char buffer[64];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            answer.append(buffer, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd.get(), POLLIN, deadline)) return false;
        } else {
            break;
        }
    }
    return answer == kHandOverTaken;
}

bool SingleInstance::handOver(const std::vector<QByteArray>& files, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (const std::vector<QByteArray>& list : SplitForHandOver(files)) {
        // The first start takes its lock a moment before it listens, and a busy one closes new
        // connections at once: try again until the time is up. If it ended meanwhile, the lock
        // is free and this start becomes the first.
        while (!sendOne(list, std::max<qint64>(deadline.remainingTime(), 1))) {
            if (tryLock()) return false;
            if (deadline.hasExpired()) return false;
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kRetryPauseMs, deadline.remainingTime())));
        }
    }
    return true;
}

std::vector<QByteArray> FilesForHandOver(const std::vector<QByteArray>& files, const QByteArray& currentFolder) {
    std::vector<QByteArray> out;
    out.reserve(files.size());
    for (const QByteArray& file : files) {
        if (file.startsWith('/') || currentFolder.isEmpty()) {
            out.push_back(file);
        } else {
            out.push_back(currentFolder + (currentFolder.endsWith('/') ? "" : "/") + file);
        }
    }
    return out;
}

QByteArray CurrentFolder() {
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), static_cast<std::size_t>(buffer.size())) != nullptr)
            return buffer.first(qstrlen(buffer.constData()));
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

int HandOverToFirstStart(SingleInstance& instance, const std::vector<QByteArray>& files, int timeoutMs) {
    if (instance.handOver(FilesForHandOver(files, CurrentFolder()), timeoutMs)) return 0;
    // A running program that does not answer must not cost the user the files: they get a
    // window of their own.
    if (instance.role() == SingleInstance::Role::Second)
        warn("the running zuKINEO did not take the files in time: this start opens a window of its own");
    return -1;
}
