// The running program's end of the hand-over socket: it listens at a path, takes whole messages
// from later starts of the same user and answers "taken". Whatever another process of the user
// does, its cost stays bounded: a few clients at a time (more are closed at once), a deadline
// for each, a limit on the bytes held for all of them together, and descriptors left for what
// the program must open itself. If the socket fails or its file goes, it listens again, silently.
#pragma once

#include "FileDescriptor.h"
#include "HandOverMessage.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// True when the process at the other end of the connected local socket runs as our user.
bool PeerIsSameUser(int socketDescriptor);

struct HandOverLimits {
    int clients = 16;
    int clientDeadlineMs = 3000;  // from the connection to the whole message
    qsizetype message = kMaxHandOverMessage;
    qsizetype held = 2 * kMaxHandOverMessage;  // by all the clients together
    // Descriptors below the process's limit that the listener never takes: the auto-save file
    // and its temporary file, mpv's files and the watchdog's pipe need them.
    int reservedDescriptors = 64;
    int checkEveryMs = 1000;  // how often the socket file is looked at
};

class HandOverListener : public QObject {
    Q_OBJECT
public:
    // Listens at `path` (the caller holds the lock that makes the path ours). Each message's
    // files go to `received`, on this thread, once the sender has been told "taken".
    HandOverListener(QByteArray path, std::function<void(std::vector<QByteArray>)> received,
                     HandOverLimits limits = {});
    ~HandOverListener() override;

    bool listening() const { return listenFd_.get() >= 0; }
    int clients() const { return static_cast<int>(clients_.size()); }
    qsizetype held() const;

private:
    struct Client;

    void listen();
    void stopListening();
    void check();
    void acceptWaiting();
    bool acceptAndClose();
    void readFrom(int fd);
    void drop(int fd);

    QByteArray path_;
    std::function<void(std::vector<QByteArray>)> received_;
    HandOverLimits limits_;
    FileDescriptor listenFd_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    long descriptorLimit_ = 0;
    FileDescriptor reserveFd_;  // given up for a moment to accept and close when no descriptor is left
    QSocketNotifier* listenNotifier_ = nullptr;
    QTimer* checkTimer_ = nullptr;
    std::map<int, std::unique_ptr<Client>> clients_;
};
