// One running program per user and auto-save file: the hand-over message, the lock that
// decides who is first, the hand-over itself, and the check of the other end's user.
#include "SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Files = std::vector<QByteArray>;

// The lists cover an empty list and a single name. The third holds an empty name, an embedded NUL
// (length 17 given so QByteArray keeps it), newline and carriage return, non-UTF-8 bytes and a
// 70,000-byte name. The decoder must return exactly what was encoded.
TEST(HandOverMessage, RoundTripKeepsEveryByte) {
    const std::vector<Files> lists{
        {},
        {"/m/a.avi"},
        {"/m/a.avi", "", QByteArray("/m/nul\0inside.avi", 17), "/m/two\nlines\r.avi", "/m/\xff\xfe.mpg",
         QByteArray(70000, 'x')},
    };
    for (const Files& files : lists) {
        const QByteArray bytes = EncodeHandOver(files);
        const DecodedHandOver whole = DecodeHandOver(bytes);
        EXPECT_TRUE(whole.complete);
        EXPECT_TRUE(whole.valid);
        EXPECT_EQ(whole.files, files);
        // Every shorter piece is a message still on its way.
        for (qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(11), bytes.size() - 1}) {
            if (cut < 0 || cut >= bytes.size()) continue;
            // A prefix must decode as incomplete rather than invalid, so a reader waits for more
            // bytes instead of refusing.
            EXPECT_FALSE(DecodeHandOver(bytes.first(cut)).complete) << cut;
        }
    }
}

TEST(HandOverMessage, MalformedMessagesAreRefused) {
    const QByteArray good = EncodeHandOver({"/m/a.avi"});
    // An empty list encodes as the 8 magic bytes plus a 4-byte count, so index 8 is the count's
    // high byte.
    QByteArray tooManyFiles = EncodeHandOver({});
    tooManyFiles[8] = '\x7f';  // a count of about two thousand million
    // In the one-name message, bytes 12 to 15 hold the first name's size, so raising index 12
    // makes that size about two thousand million.
    QByteArray hugeItem = EncodeHandOver({"a"});
    hugeItem[12] = '\x7f';
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"another program's bytes", QByteArray("GET / HTTP/1.0\r\n\r\n")},
        {"bytes after the message", good + "x"},
        {"a count past the limit", tooManyFiles},
        {"an item past the limit", hugeItem},
    };
    for (const auto& [what, bytes] : cases) {
        // Each of these is a finished verdict: complete and invalid, with no partial file list
        // handed back.
        const DecodedHandOver decoded = DecodeHandOver(bytes);
        EXPECT_TRUE(decoded.complete) << what;
        EXPECT_FALSE(decoded.valid) << what;
        EXPECT_TRUE(decoded.files.empty()) << what;
    }
}

// The reader sees the same message whatever pieces it comes in, and holds no more than its limit.
TEST(HandOverMessage, PiecesOfAnySizeReadAsTheWhole) {
    // This message is 12 + 12 + 4 + 304 + 12 = 344 bytes, so a piece size of 1000 delivers it in
    // one feed, while size 1 crosses every field boundary.
    const QByteArray bytes = EncodeHandOver({"/m/a.avi", "", QByteArray(300, 'y'), "/m/b.mpg"});
    for (qsizetype piece : {1, 2, 3, 5, 7, 13, 64, 1000}) {
        HandOverReader reader;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            const auto state = reader.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            // Only the feed that delivers the last byte reports Complete; every earlier one
            // reports Reading.
            EXPECT_EQ(state,
                      at + piece >= bytes.size() ? HandOverReader::State::Complete : HandOverReader::State::Reading)
                << piece << " " << at;
        }
        EXPECT_EQ(reader.takeFiles(), DecodeHandOver(bytes).files) << piece;
        // Once Complete, even a single further byte is refused.
        EXPECT_EQ(reader.feed("x"), HandOverReader::State::Refused) << "nothing after the message";
    }
}

TEST(HandOverMessage, AMessageTooLongIsRefusedAsSoonAsItSaysSo) {
    // Builds the 8-byte magic followed by a count and a first name size, each as four big-endian
    // bytes, with no name bytes.
    const auto header = [](quint32 count, quint32 firstSize) {
        QByteArray bytes("ZKFILES1");
        for (quint32 value : {count, firstSize})
            for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((value >> shift) & 0xFF));
        return bytes;
    };
    const qsizetype limit = 1000;
    struct Case {
        const char* what;
        QByteArray bytes;
        HandOverReader::State state;
        // Cases default to a 1000-byte reader; the command-line case uses the full message
        // maximum, so only the file-count limit can refuse it.
        qsizetype maxMessage = limit;
    };
    // The header is 16 bytes, so a name of 1000 - 16 = 984 bytes makes exactly 1000 and 985 makes
    // one too many. Each name costs at least its 4-byte size, so (1000 - 12) / 4 + 1 = 248 names
    // need at least 12 + 992 = 1004 bytes.
    const std::vector<Case> cases{
        {"one huge name, as announced", header(1, 0x0FF00000), HandOverReader::State::Refused},
        {"a name that just fits", header(1, limit - 16), HandOverReader::State::Reading},
        {"a name one byte too long", header(1, limit - 15), HandOverReader::State::Refused},
        {"more names than could fit", header((limit - 12) / 4 + 1, 0), HandOverReader::State::Refused},
        {"more names than any command line", header(kMaxHandOverFiles + 1, 0), HandOverReader::State::Refused,
         kMaxHandOverMessage},
        {"a wrong first byte", QByteArray("X"), HandOverReader::State::Refused},
        {"a wrong eighth byte", QByteArray("ZKFILES2"), HandOverReader::State::Refused},
        {"the start of the magic", QByteArray("ZKF"), HandOverReader::State::Reading},
    };
    for (const Case& c : cases) {
        HandOverReader reader(c.maxMessage);
        EXPECT_EQ(reader.feed(c.bytes), c.state) << c.what;
        // A refused reader must not keep any of the bytes it was fed.
        if (c.state == HandOverReader::State::Refused) {
            EXPECT_EQ(reader.held(), 0) << c.what;
        }
    }
    // Bytes past the limit are never held, whatever the header says.
    HandOverReader reader(limit);
    // The 16-byte header plus 984 name bytes is exactly the 1000-byte limit, so the message
    // completes.
    reader.feed(header(1, limit - 16));
    EXPECT_EQ(reader.feed(QByteArray(limit - 16, 'z')), HandOverReader::State::Complete);
    HandOverReader flooded(limit);
    // Whatever the flood is read as, 1000 more bytes cannot fit beside the 16 already held, so the
    // reader refuses and holds none.
    flooded.feed(header(2, 10));
    EXPECT_EQ(flooded.feed(QByteArray(limit, 'z')), HandOverReader::State::Refused);
    EXPECT_EQ(flooded.held(), 0);
}

// A list longer than one message goes as several, in order, each within the limit; the longest
// command line fits in one.
TEST(HandOverMessage, LongListsAreSplitIntoMessagesThatFit) {
    // Each 40-byte name encodes as 44 bytes, so a 100-byte limit (12 header bytes plus two names)
    // takes a and b together. c cannot share with the 200-byte d. d goes alone though over the
    // limit, and e starts a message of its own after it.
    const Files files{QByteArray(40, 'a'), QByteArray(40, 'b'), QByteArray(40, 'c'), QByteArray(200, 'd'), "e"};
    const auto lists = SplitForHandOver(files, 12 + 2 * 44);
    EXPECT_EQ(lists, (std::vector<Files>{{files[0], files[1]}, {files[2]}, {files[3]}, {files[4]}}));
    for (const Files& list : lists)
        if (list != Files{files[3]}) {
            EXPECT_LE(EncodeHandOver(list).size(), 12 + 2 * 44);
        }
    EXPECT_EQ(SplitForHandOver({}), std::vector<Files>{Files{}}) << "a start without files still sends one";
    // The most a command line can carry (6 MiB of arguments with the stack limit lifted):
    // 1,532 absolute names of 4,095 bytes, or 47 of 131,071.
    EXPECT_EQ(SplitForHandOver(Files(1532, QByteArray(4095, 'n'))).size(), 1u);
    EXPECT_EQ(SplitForHandOver(Files(47, QByteArray(131071, 'n'))).size(), 1u);
}

TEST(HandOver, RelativePathsAreMadeAbsoluteAgainstTheSecondStartsFolder) {
    // Only names not starting with '/' are joined to the folder; ".." is kept as written and
    // undecodable bytes pass through.
    const Files files{"/abs/a.avi", "rel/b.avi", "c d.mpg", "../e.avi", "\xff.avi"};
    EXPECT_EQ(FilesForHandOver(files, "/home/ann/videos"),
              (Files{"/abs/a.avi", "/home/ann/videos/rel/b.avi", "/home/ann/videos/c d.mpg",
                     "/home/ann/videos/../e.avi", "/home/ann/videos/\xff.avi"}));
    // A root folder must not produce a doubled slash.
    EXPECT_EQ(FilesForHandOver({"x.avi"}, "/"), Files{"/x.avi"});
    EXPECT_EQ(FilesForHandOver({"x.avi"}, ""), Files{"x.avi"}) << "no current folder: as it came";
}

TEST(HandOver, NameFollowsTheAutoSaveFile) {
    // The name is the 8-character prefix plus 16 more characters. It is the same for the same path
    // and differs for another, so each auto-save file gets its own instance.
    const QByteArray name = InstanceName("/home/ann/.local/share/zukineo/zukineo.INI");
    EXPECT_EQ(name.size(), 8 + 16);
    EXPECT_TRUE(name.startsWith("zukineo-"));
    EXPECT_EQ(name, InstanceName("/home/ann/.local/share/zukineo/zukineo.INI"));
    EXPECT_NE(name, InstanceName("/work/build/zukineo.INI"));
}

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Holds the temporary folder in local 8-bit encoding, the form the instance takes its
        // folder in.
        folder = QFile::encodeName(dir.path());
    }
    // Runs the event loop until `done` holds or 10 s have passed.
    static void spinUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // argc, name and argv are declared before app so they are built first; QCoreApplication keeps
    // referring to argc and argv for as long as it lives.
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
    // Each test gets a fresh folder for its socket and lock, removed when the fixture ends.
    QTemporaryDir dir;
    QByteArray folder;
    const QByteArray autoSave = "/home/ann/.local/share/zukineo/zukineo.INI";
};

TEST_F(SingleInstanceTest, SecondStartHandsItsFilesToTheFirst) {
    SingleInstance first(autoSave, folder);
    ASSERT_EQ(first.role(), SingleInstance::Role::First);
    std::vector<Files> received;
    first.deliverTo([&](const Files& files) { received.push_back(files); });

    // Passing InstanceName of another string gives a different instance, which takes the First
    // role too without touching the first.
    SingleInstance other(InstanceName("another list"), folder);
    EXPECT_EQ(other.role(), SingleInstance::Role::First) << "another auto-save file is another program";

    // The second list is empty: a start without files still sends a message.
    for (const Files& files : {Files{"/m/1.avi", "/m/2.avi", "/m/\n3.avi"}, Files{}}) {
        std::atomic<bool> finished = false;
        bool taken = false;
        // The first's listener runs on this thread's event loop, so the second start must run on
        // another thread while this one spins; otherwise its hand-over would wait on a loop that
        // never runs.
        std::thread second([&] {
            SingleInstance instance(autoSave, folder);
            EXPECT_EQ(instance.role(), SingleInstance::Role::Second);
            taken = instance.handOver(files, 10000);
            finished = true;
        });
        spinUntil([&] { return finished.load(); });
        // finished is set just before the thread ends, so join returns promptly, and reading taken
        // after the join sees the thread's write.
        second.join();
        EXPECT_TRUE(taken);
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (Files{"/m/1.avi", "/m/2.avi", "/m/\n3.avi"}));
    EXPECT_TRUE(received[1].empty()) << "a start without files still reaches the first (to raise it)";
}

TEST_F(SingleInstanceTest, FilesThatArriveBeforeStartUpIsDoneWait) {
    SingleInstance first(autoSave, folder);
    std::atomic<bool> finished = false;
    std::thread second([&] {
        SingleInstance instance(autoSave, folder);
        instance.handOver({"/m/early.avi"}, 10000);
        finished = true;
    });
    spinUntil([&] { return finished.load(); });
    second.join();
    Files received;
    // The receiver is set only after the hand-over finished, so the first must have kept the files
    // and passes them on now.
    first.deliverTo([&](const Files& files) { received = files; });
    EXPECT_EQ(received, Files{"/m/early.avi"});
}

TEST_F(SingleInstanceTest, TheNextStartIsFirstOnceTheFirstHasEnded) {
    auto first = std::make_unique<SingleInstance>(autoSave, folder);
    SingleInstance second(autoSave, folder);
    ASSERT_EQ(second.role(), SingleInstance::Role::Second);
    // Destroying the first frees its lock while the other instance keeps the Second role.
    first.reset();
    // As a killed program leaves it: a socket file that no one listens on, and no lock.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying size + 1 bytes includes the QByteArray's terminating NUL.
    std::memcpy(address.sun_path, second.socketPath().constData(),
                static_cast<std::size_t>(second.socketPath().size()) + 1);
    // bind creates the socket file at the shared path; closing without listen leaves a file no one
    // answers.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    // Connecting fails, and with the lock free the second takes over: handOver returns false and
    // the role becomes First.
    EXPECT_FALSE(second.handOver({"/m/a.avi"}, 5000));
    EXPECT_EQ(second.role(), SingleInstance::Role::First);

    // And it listens in place of the old socket: a third start reaches it.
    Files received;
    second.deliverTo([&](const Files& files) { received = files; });
    std::atomic<bool> finished = false;
    bool taken = false;
    std::thread third([&] {
        SingleInstance instance(autoSave, folder);
        taken = instance.handOver({"/m/b.avi"}, 10000);
        finished = true;
    });
    spinUntil([&] { return finished.load(); });
    third.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(received, Files{"/m/b.avi"});
}

// A list longer than one message arrives whole and in order, in parts.
TEST_F(SingleInstanceTest, AListLongerThanOneMessageArrivesInParts) {
    SingleInstance first(autoSave, folder);
    Files received;
    int parts = 0;
    first.deliverTo([&](const Files& files) {
        received.insert(received.end(), files.begin(), files.end());
        ++parts;
    });
    // Three names of 3 MiB plus 3 bytes each; the test expects two messages, joined here in order.
    const Files files{"/m/" + QByteArray(3 << 20, 'a'), "/m/" + QByteArray(3 << 20, 'b'),
                      "/m/" + QByteArray(3 << 20, 'c')};
    std::atomic<bool> finished = false;
    bool taken = false;
    std::thread second([&] {
        SingleInstance instance(autoSave, folder);
        taken = instance.handOver(files, 10000);
        finished = true;
    });
    spinUntil([&] { return finished.load(); });
    second.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(parts, 2);
    // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing over 9 MiB of names.
    EXPECT_TRUE(received == files);
}

// A first start that does not answer (its event loop never runs here) costs the second start
// a few seconds at most, and no box (this library has none to show): it then opens a window of
// its own.
TEST_F(SingleInstanceTest, AFirstStartThatDoesNotAnswerLetsTheSecondOpenItsOwnWindow) {
    // Neither instance spins the event loop, so the first's listener never reads the message.
    SingleInstance first(autoSave, folder);
    SingleInstance second(autoSave, folder);
    QElapsedTimer timer;
    timer.start();
    // With a 300 ms timeout the helper must give up, returning -1, within 2 s.
    EXPECT_EQ(HandOverToFirstStart(second, {"/m/a.avi"}, 300), -1);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(second.role(), SingleInstance::Role::Second) << "the first still holds the lock";
    EXPECT_LE(kHandOverTimeoutMs, 5000) << "a second start never seems to hang";
}

TEST_F(SingleInstanceTest, NoPlaceOfOurOwnMeansAlone) {
    // An empty folder and a 125-byte folder, too long for a Unix socket address once a name is
    // added, both leave the instance with no socket, so it runs alone.
    SingleInstance noFolder(autoSave, QByteArray());
    EXPECT_EQ(noFolder.role(), SingleInstance::Role::Alone);
    SingleInstance tooLong(autoSave, "/tmp/" + QByteArray(120, 'x'));
    EXPECT_EQ(tooLong.role(), SingleInstance::Role::Alone);
}

// A table of clients that a buggy or hostile process of the same user could be. After each, the
// listener still listens, holds nothing, and a second start hands over at once; while each
// runs, the clients held and the bytes held stay within the limits.
class ListenerUnderAbuse : public SingleInstanceTest {
public:
    // Small limits so abuse reaches them quickly: four clients, a 400 ms deadline per client, 64
    // KiB per message and 96 KiB held across all clients, with the descriptor reserve and check
    // period also set.
    static constexpr HandOverLimits kLimits{.clients = 4,
                                            .clientDeadlineMs = 400,
                                            .message = 64 * 1024,
                                            .held = 96 * 1024,
                                            .reservedDescriptors = 16,
                                            .checkEveryMs = 100};

    // A connection that does not wait: -1 while the queue of waiting connections is full.
    static int connectTo(const QByteArray& path) {
        // Non-blocking so a full queue fails at once instead of stalling this thread; CLOEXEC
        // keeps the descriptor out of any child.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }
    static bool closedByTheOtherEnd(int fd) {
        char byte;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        // A recv of 0 is end of file, and an error other than EAGAIN, such as a reset, also counts
        // as closed; EAGAIN means still open with nothing to read.
        return got == 0 || (got < 0 && errno != EAGAIN);
    }
    // Same layout as the reader tests: magic, then count and first name size as four big-endian
    // bytes each.
    static QByteArray header(quint32 count, quint32 firstSize) {
        QByteArray bytes("ZKFILES1");
        for (quint32 value : {count, firstSize})
            for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((value >> shift) & 0xFF));
        return bytes;
    }
    // Runs the event loop for `ms`, noting the most clients and bytes the listener held.
    void spinFor(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Sampled after every pass, so the maxima are what the listener held at some observed
            // moment.
            mostClients = std::max(mostClients, first->listener()->clients());
            mostHeld = std::max(mostHeld, first->listener()->held());
        }
    }
    // Runs the event loop until `done` holds (for at most 5 s, however loaded the machine),
    // noting the same.
    void spinUntilDone(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000) spinFor(10);
    }
    // A second start's hand-over from another thread: how long it took, or -1 when refused.
    qint64 handOverTakes(const Files& files) {
        std::atomic<bool> finished = false;
        bool taken = false;
        QElapsedTimer timer;
        timer.start();
        std::thread second([&] {
            // The second start uses the same limits as the first.
            SingleInstance instance(autoSave, folder, kLimits);
            taken = instance.handOver(files, 10000);
            finished = true;
        });
        spinUntil([&] { return finished.load(); });
        second.join();
        // Timing starts before the thread, so it includes connecting and the first's reading.
        return taken ? timer.elapsed() : -1;
    }

    std::unique_ptr<SingleInstance> first;
    std::vector<Files> received;
    int mostClients = 0;
    qsizetype mostHeld = 0;
};

TEST_F(ListenerUnderAbuse, EveryAbusiveClientCostsABoundedShareAndTheNextStartStillGetsIn) {
    // Each case makes its connections, runs the event loop as it goes, and gives back the
    // connections it still holds; senders run on threads of their own until told to stop.
    struct Case {
        const char* what;
        std::function<std::vector<int>(ListenerUnderAbuse&, const QByteArray&)> abuse;
    };
    // Shared with every sender thread and set only after a case has returned its connections.
    std::atomic<bool> stop = false;
    std::vector<std::thread> senders;
    const auto sendForever = [&](int fd, QByteArray head) {
        // The thread copies fd and head and holds only stop by reference.
        senders.emplace_back([fd, head, &stop] {
            const QByteArray filler(4096, 'f');
            bool first = true;
            while (!stop) {
                const QByteArray& bytes = first ? head : filler;
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal.
                // MSG_DONTWAIT lets a full buffer fall back to a 1 ms sleep, and any other error
                // ends the thread.
                if (::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT) <
                    0) {
                    if (errno != EAGAIN) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    // Once send accepts the header, the loop switches to 4 KiB of filler.
                    first = false;
                }
            }
        });
    };
    // Eight connections, each sending `head` and then filler until told to stop.
    const auto eightSendingForever = [&](const QByteArray& path, const QByteArray& head) {
        std::vector<int> fds;
        for (int i = 0; i < 8; ++i) {
            const int fd = connectTo(path);
            // A refused connection is skipped, so fewer than eight senders may run.
            if (fd < 0) continue;
            fds.push_back(fd);
            sendForever(fd, head);
        }
        return fds;
    };
    const std::vector<Case> cases{
        {"idle clients, many more than it takes",
         [&](ListenerUnderAbuse& t, const QByteArray& path) {
             std::vector<int> fds;
             for (int i = 0; i < 40; ++i) {
                 const int fd = connectTo(path);
                 if (fd >= 0) fds.push_back(fd);
                 // Spinning 2 ms between connections lets the listener accept up to its four and
                 // close the rest as they arrive.
                 t.spinFor(2);
             }
             const auto closed = [&] { return std::count_if(fds.begin(), fds.end(), closedByTheOtherEnd); };
             // If all 40 connect, this waits until at least 36 are closed.
             t.spinUntilDone([&] { return closed() >= static_cast<long>(fds.size()) - kLimits.clients; });
             EXPECT_EQ(t.mostClients, kLimits.clients) << "it takes as many as it may, and no more";
             EXPECT_GE(closed(), static_cast<long>(fds.size()) - kLimits.clients) << "the others are closed at once";
             // Waiting 600 ms, past the 400 ms deadline, lets the four silent clients still held
             // time out.
             t.spinFor(kLimits.clientDeadlineMs + 200);
             EXPECT_EQ(t.first->listener()->clients(), 0) << "silent clients are dropped at the deadline";
             return fds;
         }},
        {"clients announcing one huge name each and sending on",
         [&](ListenerUnderAbuse& t, const QByteArray& path) {
             // The announced name is far over the 64 KiB message limit, so each client must be
             // refused from its header alone, whatever filler follows.
             std::vector<int> fds = eightSendingForever(path, header(1, 0x0FF00000));
             // Refused at the header: each is closed, having held nothing.
             t.spinUntilDone([&] { return std::all_of(fds.begin(), fds.end(), closedByTheOtherEnd); });
             EXPECT_EQ(t.first->listener()->held(), 0);
             EXPECT_EQ(t.first->listener()->clients(), 0);
             return fds;
         }},
        {"endless senders of names that fit",
         [&](ListenerUnderAbuse& t, const QByteArray& path) {
             // Each header announces two names with a 61,440-byte first, within the 64 KiB message
             // limit, so the listener reads on. Eight such clients would need far more than the 96
             // KiB it may hold, which the checks after the case bound.
             std::vector<int> fds = eightSendingForever(path, header(2, 60 * 1024));
             t.spinFor(kLimits.clientDeadlineMs + 200);
             return fds;
         }},
        {"many senders of half a message at once",
         [&](ListenerUnderAbuse& t, const QByteArray& path) {
             std::vector<int> fds;
             for (int i = 0; i < 16; ++i) {
                 const int fd = connectTo(path);
                 if (fd < 0) continue;
                 fds.push_back(fd);
                 // Each half message is 16 + 30,720 = 30,736 bytes. Three come to 92,208, under
                 // the 98,304 held limit, while a fourth would make 122,944, so the held limit
                 // bites before the four-client one.
                 const QByteArray half = header(1, 60 * 1024) + QByteArray(30 * 1024, 'h');
                 EXPECT_EQ(::send(fd, half.constData(), static_cast<std::size_t>(half.size()), MSG_NOSIGNAL),
                           half.size());
                 t.spinFor(5);
             }
             t.spinFor(kLimits.clientDeadlineMs + 200);
             return fds;
         }},
        {"one byte at a time, slowly",
         [&](ListenerUnderAbuse& t, const QByteArray& path) {
             const int fd = connectTo(path);
             // The message is 8 + 4 + 4 + 11 = 27 bytes; one byte every 50 ms needs about 1.35 s,
             // far past the 400 ms deadline, so the listener must drop it first.
             const QByteArray message = EncodeHandOver({"/m/slow.avi"});
             bool dropped = false;
             for (qsizetype at = 0; at < message.size() && !dropped; ++at) {
                 dropped = ::send(fd, message.constData() + at, 1, MSG_NOSIGNAL) != 1;
                 t.spinFor(50);
             }
             EXPECT_TRUE(dropped || closedByTheOtherEnd(fd)) << "dropped at its deadline";
             return std::vector<int>{fd};
         }},
        {"garbage",
         [&](ListenerUnderAbuse& t, const QByteArray& path) {
             std::vector<int> fds;
             // Wrong magic as text, zeros failing at the first byte, and a valid header whose
             // second name size reads as 0xFFFFFFFF from the 0xff bytes.
             for (const QByteArray& bytes : {QByteArray("GET / HTTP/1.0\r\n\r\n"), QByteArray(5000, '\0'),
                                             header(3, 0) + QByteArray(100, '\xff')}) {
                 const int fd = connectTo(path);
                 ::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
                 fds.push_back(fd);
             }
             t.spinUntilDone([&] { return std::all_of(fds.begin(), fds.end(), closedByTheOtherEnd); });
             for (int fd : fds) EXPECT_TRUE(closedByTheOtherEnd(fd)) << "closed as soon as it is read";
             return fds;
         }},
        {"connections until no descriptor is left",
         [&](ListenerUnderAbuse& t, const QByteArray& path) {
             // This process is both ends here: its own connections use up the descriptors,
             // so the listener meets a full table when it accepts.
             rlimit saved{};
             ::getrlimit(RLIMIT_NOFILE, &saved);
             // open returns the lowest free descriptor, taken here as the count already in use;
             // the soft limit then allows about 60 more.
             const int highest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
             ::close(highest);
             rlimit lowered = saved;
             lowered.rlim_cur = static_cast<rlim_t>(highest + 60);
             ::setrlimit(RLIMIT_NOFILE, &lowered);
             std::vector<int> fds;
             // Sockets are opened until the lowered limit refuses one, each connect left to finish
             // on its own; the listener's accept then meets a full table.
             for (int i = 0; i < 200; ++i) {
                 const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                 if (fd < 0) break;
                 fds.push_back(fd);
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
                 ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                 t.spinFor(1);
             }
             // Three check periods give the listener time to recover, and it must still be
             // listening.
             t.spinFor(kLimits.checkEveryMs * 3);
             EXPECT_TRUE(t.first->listener()->listening());
             ::setrlimit(RLIMIT_NOFILE, &saved);
             return fds;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh first instance with the small limits, so its counters start at
        // zero.
        first = std::make_unique<SingleInstance>(autoSave, folder, kLimits);
        ASSERT_EQ(first->role(), SingleInstance::Role::First);
        received.clear();
        first->deliverTo([&](const Files& files) { received.push_back(files); });
        mostClients = 0;
        mostHeld = 0;
        stop = false;
        const std::vector<int> fds = c.abuse(*this, first->socketPath());
        // Senders are stopped and joined before their descriptors are closed, so no thread writes
        // to a closed or reused descriptor.
        stop = true;
        for (std::thread& sender : senders) sender.join();
        senders.clear();
        for (int fd : fds) ::close(fd);
        // Closing these ends lets the listener drop every client; then it must hold nothing and
        // take a real hand-over in under 2 s.
        spinUntilDone([&] { return first->listener()->clients() == 0; });

        EXPECT_LE(mostClients, kLimits.clients);
        EXPECT_LE(mostHeld, kLimits.held);
        EXPECT_TRUE(first->listener()->listening());
        EXPECT_EQ(first->listener()->clients(), 0);
        EXPECT_EQ(first->listener()->held(), 0);
        const qint64 took = handOverTakes({"/m/after.avi"});
        EXPECT_GE(took, 0) << "the next start hands over";
        EXPECT_LT(took, 2000);
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back(), Files{"/m/after.avi"});
        // Releasing the first frees its lock and socket for the next case.
        first.reset();
    }
}

// The listener comes back by itself when its socket file is removed or replaced.
TEST_F(ListenerUnderAbuse, TheListenerComesBackWhenItsSocketFileGoes) {
    first = std::make_unique<SingleInstance>(autoSave, folder, kLimits);
    first->deliverTo([&](const Files& files) { received.push_back(files); });
    const QByteArray path = first->socketPath();
    // Each harm leaves the path unusable by the running listener: gone, a regular file, or a
    // socket file no one listens on.
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"removed", [&] { ::unlink(path.constData()); }},
        {"a plain file in its place",
         [&] {
             ::unlink(path.constData());
             ::close(::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
         }},
        {"another socket in its place",
         [&] {
             ::unlink(path.constData());
             const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
             ::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address);
             ::close(other);
         }},
    };
    for (const auto& [what, harm] : cases) {
        SCOPED_TRACE(what);
        harm();
        // The name sent carries the case, so each delivery can be matched to it.
        const qint64 took = handOverTakes({QByteArray("/m/") + what});
        EXPECT_GE(took, 0);
        // Within 2 s the listener must have noticed the loss and be answering at the path again.
        EXPECT_LT(took, 2000);
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back(), Files{QByteArray("/m/") + what});
    }
}

TEST(InstanceFolder, IsOursAndPrivate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path());
    // The variable is saved and restored so later tests see it unchanged.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    ::chmod(path.constData(), 0700);
    // With the folder at mode 0700, the runtime folder is accepted as it is.
    qputenv("XDG_RUNTIME_DIR", path);
    EXPECT_EQ(InstanceFolder(), path);
    // A runtime folder that others may enter is not used: the private fallback is.
    ::chmod(path.constData(), 0755);
    const QByteArray fallback = InstanceFolder();
    EXPECT_EQ(fallback, "/tmp/zukineo-" + QByteArray::number(::geteuid()));
    struct stat st {};
    // lstat does not follow a link, so the check is on the folder entry itself: mode exactly 0700
    // and owned by the effective user.
    ASSERT_EQ(::lstat(fallback.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    qputenv("XDG_RUNTIME_DIR", saved);
    // qputenv with an empty value leaves the variable set, so one that was absent is unset again.
    if (saved.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
}

// The check of the other end, with a connection from another user: only root can make one.
TEST(PeerCheck, AnotherUsersConnectionIsRefused) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends of a socketpair belong to this process, hence to the same user; an invalid
    // descriptor must be refused.
    EXPECT_TRUE(PeerIsSameUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(PeerIsSameUser(-1));

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The folder and socket file are opened to everyone so the child, after changing its ids, can
    // still connect.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("s")));
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::chmod(path.constData(), 0777);
    ASSERT_EQ(::listen(server, 1), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Group ids are changed before user ids, since once root is given up the process could no
        // longer change its groups; exit codes 3, 4 and 5 tell which step failed.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        char byte;
        if (::read(client, &byte, 1) < 0) ::_exit(5);  // waits until the other end closes
        ::_exit(0);
    }
    const int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The accepted connection's peer runs under other ids, so the check must refuse it.
    EXPECT_FALSE(PeerIsSameUser(accepted));
    ::close(accepted);
    // Closing the accepted descriptor ends the child's read, so a child that got this far exits 0.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(server);
}

}  // namespace
