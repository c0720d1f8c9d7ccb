/*
 * Lets one start per auto-save file take the files of later starts. The first start holds an
 * exclusive flock on a lock file in a private folder and listens on a local socket beside it. A
 * later start that cannot take the lock connects, sends its files and waits for kTaken. A message
 * is the eight-byte magic, a big-endian file count, then each file as a big-endian length and its
 * bytes. Received lists go to the receiver set by deliverTo, or wait in waiting_ until one is set.
 */
#include "SingleInstance.h"

#include "Dialogs.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "ZKFILES1";
constexpr qsizetype kMagicSize = 8;
// Limits past which DecodeHandOver ends a message at once instead of waiting for data that a bogus
// count or size asks for.
constexpr quint32 kMaxFiles = 1'000'000;
constexpr qsizetype kMaxMessage = 256 * 1024 * 1024;
// The whole reply; handOver accepts only an exact match, newline included.
constexpr char kTaken[] = "taken\n";
// A client that has not sent a whole message by then is dropped.
constexpr int kClientTimeoutMs = 20'000;

// A folder of ours that no one else may enter, reached without a symbolic link.
bool privateFolder(const QByteArray& path) {
    // lstat does not follow a symbolic link, and mode bits 077 clear means no group or other
    // access.
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

void appendNumber(QByteArray& bytes, quint32 value) {
    // Big-endian: 0x01020304 gives the bytes 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

quint32 numberAt(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    // The cast to unsigned char keeps a byte such as 0xFF from sign-extending into the higher
    // bits; the caller checks that four bytes are there.
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void warn(const char* what) { std::fprintf(stderr, "zukineo: %s\n", what); }

}  // namespace

QByteArray InstanceFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        if (privateFolder(runtime)) return runtime;
    }
    const QByteArray fallback = "/tmp/zukineo-" + QByteArray::number(::geteuid());
    // A folder that exists already is accepted here and then checked, so one of another user or
    // with open permissions gives an empty result.
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(fallback) ? fallback : QByteArray();
}

QByteArray InstanceName(const QByteArray& autoSavePath) {
    // Sixteen hex digits of the SHA-256 give each auto-save file its own instance, with a name
    // length that does not depend on the path.
    return "zukineo-" + QCryptographicHash::hash(autoSavePath, QCryptographicHash::Sha256).toHex().left(16);
}

bool PeerIsSameUser(int socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // Any failure or short answer counts as another user.
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof credentials && credentials.uid == ::geteuid();
}

QByteArray EncodeHandOver(const std::vector<QByteArray>& files) {
    QByteArray bytes(kMagic, kMagicSize);
    appendNumber(bytes, static_cast<quint32>(files.size()));
    for (const QByteArray& file : files) {
        appendNumber(bytes, static_cast<quint32>(file.size()));
        bytes.append(file);
    }
    return bytes;
}

DecodedHandOver DecodeHandOver(const QByteArray& bytes) {
    DecodedHandOver decoded;
    const qsizetype head = std::min<qsizetype>(bytes.size(), kMagicSize);
    // The magic is compared over as many bytes as have come, so a prefix of it still waits; a
    // wrong byte or an oversized buffer ends the message as complete and not valid.
    if (bytes.first(head) != QByteArrayView(kMagic, head) || bytes.size() > kMaxMessage) {
        decoded.complete = true;
        return decoded;
    }
    // Fewer than the magic and the count, twelve bytes: wait for more.
    if (bytes.size() < kMagicSize + 4) return decoded;
    const quint32 count = numberAt(bytes, kMagicSize);
    if (count > kMaxFiles) {
        decoded.complete = true;
        return decoded;
    }
    qsizetype at = kMagicSize + 4;
    std::vector<QByteArray> files;
    for (quint32 i = 0; i < count; ++i) {
        if (bytes.size() - at < 4) return decoded;
        const quint32 size = numberAt(bytes, at);
        at += 4;
        // A size that cannot fit in a message fails now rather than waiting.
        if (size > kMaxMessage) {
            decoded.complete = true;
            return decoded;
        }
        if (bytes.size() - at < static_cast<qsizetype>(size)) return decoded;
        files.push_back(bytes.sliced(at, size));
        at += size;
    }
    decoded.complete = true;
    // Bytes after the last file make it invalid: one file "ab" takes 8+4+4+2 = 18 bytes, and 19
    // are rejected.
    decoded.valid = at == bytes.size();
    if (decoded.valid) decoded.files = std::move(files);
    return decoded;
}

SingleInstance::SingleInstance(const QByteArray& autoSavePath, const QByteArray& folder) {
    const QByteArray base = folder + "/" + InstanceName(autoSavePath);
    // sun_path must also hold the terminating null, hence >=.
    if (folder.isEmpty() || base.size() >= static_cast<qsizetype>(sizeof(sockaddr_un{}.sun_path))) {
        warn("no private runtime folder: this start does not take files from later ones");
        return;
    }
    lockPath_ = base + ".lock";
    socketPath_ = base;
    // O_NOFOLLOW refuses a symbolic link in place of the lock file.
    lockFd_ = ::open(lockPath_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (lockFd_ < 0) {
        warn("cannot open the lock in the runtime folder: this start does not take files from later ones");
        return;
    }
    if (tryLock()) return;
    // The lock is held elsewhere; on the earlier returns role_ keeps its initial value.
    role_ = Role::Second;
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (lockFd_ >= 0) ::close(lockFd_);  // the lock goes with it, and the next start is first
}

// The socket file is ours to replace only while we hold the lock.
bool SingleInstance::tryLock() {
    // Non-blocking: fails at once while another process holds the lock.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) return false;
    role_ = Role::First;
    listen();
    return true;
}

void SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Removes a socket file left by a start that ended, so listen can take the name.
    QLocalServer::removeServer(QString::fromLocal8Bit(socketPath_));
    if (!server_->listen(QString::fromLocal8Bit(socketPath_))) {
        warn("cannot listen in the runtime folder: this start does not take files from later ones");
        server_.reset();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One buffer per connection, freed when its socket is destroyed.
        auto* buffer = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const DecodedHandOver decoded = DecodeHandOver(*buffer);
            // Incomplete: the next readyRead appends to the buffer and decodes again.
            if (!decoded.complete) return;
            buffer->clear();
            if (!decoded.valid) {
                socket->abort();
                return;
            }
            // The reply goes out before the files are handled, so the sender is not kept waiting
            // on the receiver.
            socket->write(kTaken);
            socket->flush();
            socket->disconnectFromServer();
            if (receiver_) {
                receiver_(decoded.files);
            } else {
                waiting_.push_back(decoded.files);
            }
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        // Parented to the socket, the timer goes with it when the socket ends first.
        QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
        // Data that arrived before the connection was wired would otherwise wait for the next
        // readyRead.
        if (socket->bytesAvailable() > 0) emit socket->readyRead();
    }
}

void SingleInstance::deliverTo(std::function<void(const std::vector<QByteArray>&)> receiver) {
    receiver_ = std::move(receiver);
    std::vector<std::vector<QByteArray>> waiting;
    // Emptying waiting_ first delivers each held list once, in arrival order.
    waiting.swap(waiting_);
    for (const auto& files : waiting) receiver_(files);
}

bool SingleInstance::handOver(const std::vector<QByteArray>& files, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first start takes its lock a moment before it listens; until then, try again. If it
    // ended meanwhile, the lock is free and this start becomes the first.
    for (;;) {
        socket.connectToServer(QString::fromLocal8Bit(socketPath_));
        // remainingTime gives 0 once expired and -1 for a deadline that never expires; either
        // becomes a 1 ms wait, and the loop's checks decide the end.
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) break;
        // The lock came free: this start is now first and hands nothing over.
        if (tryLock()) return false;
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    if (!PeerIsSameUser(static_cast<int>(socket.socketDescriptor()))) return false;
    const auto remaining = [&] { return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)); };
    socket.write(EncodeHandOver(files));
    while (socket.bytesToWrite() > 0)
        if (deadline.hasExpired() || !socket.waitForBytesWritten(remaining())) return false;
    QByteArray answer = socket.readAll();
    // Reads until the newline arrives, the deadline passes or no more data comes.
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        const bool more = socket.waitForReadyRead(remaining());
        answer += socket.readAll();
        if (!more) break;
    }
    return answer == kTaken;
}

std::vector<QByteArray> FilesForHandOver(const std::vector<QByteArray>& files, const QByteArray& currentFolder) {
    std::vector<QByteArray> out;
    out.reserve(files.size());
    for (const QByteArray& file : files) {
        // A relative name is joined with this start's folder, which the first start may not share:
        // "a.mp4" in "/home/u" gives "/home/u/a.mp4", in "/" gives "/a.mp4".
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
        if (::getcwd(buffer.data(), static_cast<std::size_t>(buffer.size())) != nullptr) return buffer.first(qstrlen(buffer.constData()));
        // ERANGE means the folder's name did not fit: the buffer doubles, 4096 to 8192 and on;
        // other errors give an empty folder.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

int HandOverToFirstStart(SingleInstance& instance, const std::vector<QByteArray>& files, int timeoutMs) {
    if (instance.handOver(FilesForHandOver(files, CurrentFolder()), timeoutMs)) return 0;
    // 0 means handed over, -1 that this start goes on as first, 1 a failure already reported.
    if (instance.role() != SingleInstance::Role::Second) return -1;  // the other start ended: we are first now
    ShowErrorBox("起動中の zuKINEO にファイルを渡せませんでした");
    return 1;
}
