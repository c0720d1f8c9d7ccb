#include "HandOverListener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connections taken in one turn of the event loop, and reads from one client: the loop comes
// back to the window between them, however much is waiting.
constexpr int kAcceptsPerTurn = 64;
constexpr int kReadsPerTurn = 4;
constexpr int kBacklog = 64;

long openFilesLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1L << 30)
        return 1L << 30;
    return static_cast<long>(limit.rlim_cur);
}

int openReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

bool PeerIsSameUser(int socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof credentials && credentials.uid == ::geteuid();
}

struct HandOverListener::Client {
    FileDescriptor fd;
    QSocketNotifier* notifier = nullptr;  // children of the listener, let go with deleteLater
    QTimer* deadline = nullptr;
    HandOverReader reader;
};

HandOverListener::HandOverListener(QByteArray path, std::function<void(std::vector<QByteArray>)> received,
                                   HandOverLimits limits)
    : path_(std::move(path)), received_(std::move(received)), limits_(limits), reserveFd_(openReserve()) {
    checkTimer_ = new QTimer(this);
    connect(checkTimer_, &QTimer::timeout, this, &HandOverListener::check);
    checkTimer_->start(limits_.checkEveryMs);
    listen();
}

HandOverListener::~HandOverListener() {
    while (!clients_.empty()) drop(clients_.begin()->first);
    stopListening();
}

qsizetype HandOverListener::held() const {
    qsizetype sum = 0;
    for (const auto& [fd, client] : clients_) sum += client->reader.held();
    return sum;
}

// A new socket in place of whatever is at the path: the lock that the caller holds makes the
// path ours, and a socket left there by a killed program, or one that failed, serves no one.
void HandOverListener::listen() {
    stopListening();
    descriptorLimit_ = openFilesLimit();
    sockaddr_un address{};
    if (path_.isEmpty() || path_.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return;  // the check tries again
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.constData(), static_cast<std::size_t>(path_.size()) + 1);
    ::unlink(path_.constData());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    ::chmod(path_.constData(), 0600);
    struct stat st {};
    if (::listen(fd.get(), kBacklog) != 0 || ::lstat(path_.constData(), &st) != 0) {
        ::unlink(path_.constData());
        return;
    }
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
    listenFd_ = std::move(fd);
    listenNotifier_ = new QSocketNotifier(listenFd_.get(), QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, &HandOverListener::acceptWaiting);
}

void HandOverListener::stopListening() {
    if (listenNotifier_ != nullptr) {
        listenNotifier_->setEnabled(false);
        listenNotifier_->deleteLater();
        listenNotifier_ = nullptr;
    }
    if (listenFd_.get() < 0) return;
    // Only our own socket file goes: another may have taken its place.
    struct stat st {};
    if (::lstat(path_.constData(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_)
        ::unlink(path_.constData());
    listenFd_.reset();
}

// Now and then: a listener that failed, or whose file was removed or replaced, is made again;
// one paused for want of memory or descriptors goes on.
void HandOverListener::check() {
    if (reserveFd_.get() < 0) reserveFd_.reset(openReserve());
    struct stat st {};
    if (listenFd_.get() < 0 || ::lstat(path_.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_dev != socketDevice_ || st.st_ino != socketInode_) {
        listen();
        return;
    }
    descriptorLimit_ = openFilesLimit();
    if (!listenNotifier_->isEnabled()) listenNotifier_->setEnabled(true);
}

void HandOverListener::acceptWaiting() {
    for (int turn = 0; turn < kAcceptsPerTurn && listenFd_.get() >= 0; ++turn) {
        FileDescriptor fd(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.get() < 0) {
            switch (errno) {
            case EAGAIN:
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EMFILE:
            case ENFILE:
                if (acceptAndClose()) continue;
                listenNotifier_->setEnabled(false);
                return;
            case ENOBUFS:
            case ENOMEM:
                listenNotifier_->setEnabled(false);
                return;
            default:
                listen();
                return;
            }
        }
        // Past the number of clients, into the descriptors kept for the program, or from
        // another user: closed at once, so the sender knows at once.
        if (clients_.size() >= static_cast<std::size_t>(limits_.clients) ||
            fd.get() >= descriptorLimit_ - limits_.reservedDescriptors || !PeerIsSameUser(fd.get()))
            continue;
        const int key = fd.get();
        auto client = std::make_unique<Client>();
        client->fd = std::move(fd);
        client->reader = HandOverReader(limits_.message);
        client->notifier = new QSocketNotifier(key, QSocketNotifier::Read, this);
        client->deadline = new QTimer(this);
        client->deadline->setSingleShot(true);
        QSocketNotifier* notifier = client->notifier;
        QTimer* deadline = client->deadline;
        connect(notifier, &QSocketNotifier::activated, this, [this, key, notifier] {
            if (auto it = clients_.find(key); it != clients_.end() && it->second->notifier == notifier) readFrom(key);
        });
        // What has come by the deadline is read once more; a message still not whole is dropped.
        connect(deadline, &QTimer::timeout, this, [this, key, deadline] {
            if (auto it = clients_.find(key); it == clients_.end() || it->second->deadline != deadline) return;
            readFrom(key);
            if (auto it = clients_.find(key); it != clients_.end() && it->second->deadline == deadline) drop(key);
        });
        deadline->start(limits_.clientDeadlineMs);
        clients_.emplace(key, std::move(client));
    }
}

// With no descriptor left, the waiting connection cannot be taken, and the listener would be
// told again and again: the reserve descriptor makes room to take it and close it.
bool HandOverListener::acceptAndClose() {
    if (reserveFd_.get() < 0) return false;
    reserveFd_.reset();
    const FileDescriptor closedAtOnce(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    reserveFd_.reset(openReserve());
    return reserveFd_.get() >= 0;
}

void HandOverListener::readFrom(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    Client& client = *it->second;
    char chunk[64 * 1024];
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0 || held() + got > limits_.held) {
            drop(fd);
            return;
        }
        switch (client.reader.feed(QByteArrayView(chunk, got))) {
        case HandOverReader::State::Reading:
            continue;
        case HandOverReader::State::Refused:
            drop(fd);
            return;
        case HandOverReader::State::Complete: {
            std::vector<QByteArray> files = client.reader.takeFiles();
            // The answer fits in the socket's buffer; a sender that is gone is no matter.
            [[maybe_unused]] const ssize_t sent =
                ::send(fd, kHandOverTaken, sizeof kHandOverTaken - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            drop(fd);
            received_(std::move(files));
            return;
        }
        }
    }
}

void HandOverListener::drop(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    std::unique_ptr<Client> client = std::move(it->second);
    clients_.erase(it);
    // Called from the client's own notifier or timer: they go once their signal has returned.
    client->notifier->setEnabled(false);
    client->notifier->deleteLater();
    client->deadline->stop();
    client->deadline->deleteLater();
}
