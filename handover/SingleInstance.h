// One running zuKINEO per user and auto-save playlist file. The first start holds a lock and
// listens on a local socket in the user's runtime folder (HandOverListener); a later start with
// the same auto-save file hands its files over through that socket and ends. The lock (not the
// socket file) says who is first, so a socket left behind by a killed program misleads no one;
// both ends check that the other end is a process of the same user.
#pragma once

#include "FileDescriptor.h"
#include "HandOverListener.h"
#include "HandOverMessage.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// The folder for our lock and socket: $XDG_RUNTIME_DIR when it is a folder of ours that no one
// else may enter, else /tmp/zukineo-<uid>, created 0700 and checked the same way. Empty when
// neither is safe.
QByteArray InstanceFolder();

// "zukineo-" and 16 hex digits of the SHA-256 of the auto-save file's path.
QByteArray InstanceName(const QByteArray& autoSavePath);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,   // no other start runs: this one does, and takes hand-overs
        Second,  // another start runs with this auto-save file: hand the files to it
        Alone,   // no safe place for the lock and the socket: runs without hand-overs
    };

    // Takes the lock, or finds that another start holds it. `folder` is InstanceFolder()
    // except in tests, which may also give the listener other limits.
    SingleInstance(const QByteArray& autoSavePath, const QByteArray& folder, HandOverLimits limits = {});
    ~SingleInstance() override;

    Role role() const { return role_; }
    QByteArray socketPath() const { return socketPath_; }

    // Second: sends the files to the running program and waits until it has taken them, trying
    // again while it is busy with other clients, until the time is up. Becomes First instead
    // (and returns false) when the other start ended meanwhile.
    bool handOver(const std::vector<QByteArray>& files, int timeoutMs);

    // First: the listener, for tests.
    const HandOverListener* listener() const { return listener_.get(); }

    // First: files handed over from now on go to `receiver`, on the GUI thread, each list in
    // one call; the ones that arrived before wait until this call.
    void deliverTo(std::function<void(const std::vector<QByteArray>&)> receiver);

private:
    bool tryLock();
    bool sendOne(const std::vector<QByteArray>& files, qint64 deadlineMs);
    void received(std::vector<QByteArray> files);

    Role role_ = Role::Alone;
    QByteArray lockPath_;
    QByteArray socketPath_;
    HandOverLimits limits_;
    FileDescriptor lockFd_;
    std::unique_ptr<HandOverListener> listener_;
    std::function<void(const std::vector<QByteArray>&)> receiver_;
    std::vector<std::vector<QByteArray>> waiting_;
};

// A second start's files as the first start must read them: a relative path is made
// absolute against the folder the second start was started in (the first start's current
// folder is another); everything else stays byte for byte.
std::vector<QByteArray> FilesForHandOver(const std::vector<QByteArray>& files, const QByteArray& currentFolder);
QByteArray CurrentFolder();

// How long a second start tries to hand its files over: longer than the running program lets a
// silent client hold its place, short enough that a start never seems to hang.
inline constexpr int kHandOverTimeoutMs = 5'000;

// A second start: hands the files over and gives the exit code, 0 once they were taken. -1 when
// this start must open a window of its own: the first start ended meanwhile (this one is the
// first now), or it did not take the files in time (this one then runs beside it).
int HandOverToFirstStart(SingleInstance& instance, const std::vector<QByteArray>& files,
                         int timeoutMs = kHandOverTimeoutMs);
