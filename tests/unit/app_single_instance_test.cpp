// One running program per user and auto-save file: the hand-over message, the lock that
// decides who is first, the hand-over itself, and the check of the other end's user.
#include "Dialogs.h"
#include "SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Files = std::vector<QByteArray>;

// The lists cover no files, an empty item, an embedded NUL, a newline and a carriage return, bytes
// that are not valid UTF-8, and a 70000-byte item longer than any 16-bit length could hold.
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
            EXPECT_FALSE(DecodeHandOver(bytes.first(cut)).complete) << cut;
        }
    }
}

TEST(HandOverMessage, MalformedMessagesAreRefused) {
    const QByteArray good = EncodeHandOver({"/m/a.avi"});
    QByteArray tooManyFiles = EncodeHandOver({});
    // Relies on the encoding putting a byte of the file count at offset 8 and, below, a byte of
    // the first item's length at offset 12.
    tooManyFiles[8] = '\x7f';  // a count of about two thousand million
    QByteArray hugeItem = EncodeHandOver({"a"});
    hugeItem[12] = '\x7f';
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"another program's bytes", QByteArray("GET / HTTP/1.0\r\n\r\n")},
        {"bytes after the message", good + "x"},
        {"a count past the limit", tooManyFiles},
        {"an item past the limit", hugeItem},
    };
    for (const auto& [what, bytes] : cases) {
        const DecodedHandOver decoded = DecodeHandOver(bytes);
        // A malformed message is reported complete but not valid, so the reader stops waiting for
        // more bytes, and no files come out of it; trailing bytes are refused rather than trimmed.
        EXPECT_TRUE(decoded.complete) << what;
        EXPECT_FALSE(decoded.valid) << what;
        EXPECT_TRUE(decoded.files.empty()) << what;
    }
}

// Relative paths are joined to the second start's folder with a single '/', with no normalising:
// "../e.avi" and the non-UTF-8 byte stay as given, "/" gives "/x.avi", and an empty folder leaves
// the path unchanged.
TEST(HandOver, RelativePathsAreMadeAbsoluteAgainstTheSecondStartsFolder) {
    const Files files{"/abs/a.avi", "rel/b.avi", "c d.mpg", "../e.avi", "\xff.avi"};
    EXPECT_EQ(FilesForHandOver(files, "/home/ann/videos"),
              (Files{"/abs/a.avi", "/home/ann/videos/rel/b.avi", "/home/ann/videos/c d.mpg",
                     "/home/ann/videos/../e.avi", "/home/ann/videos/\xff.avi"}));
    EXPECT_EQ(FilesForHandOver({"x.avi"}, "/"), Files{"/x.avi"});
    EXPECT_EQ(FilesForHandOver({"x.avi"}, ""), Files{"x.avi"}) << "no current folder: as it came";
}

// The name is "zukineo-" plus 16 characters, the same for the same auto-save path and different
// for another, so two starts meet only when their auto-save files match.
TEST(HandOver, NameFollowsTheAutoSaveFile) {
    const QByteArray name = InstanceName("/home/ann/.local/share/zukineo/zukineo.INI");
    EXPECT_EQ(name.size(), 8 + 16);
    EXPECT_TRUE(name.startsWith("zukineo-"));
    EXPECT_EQ(name, InstanceName("/home/ann/.local/share/zukineo/zukineo.INI"));
    EXPECT_NE(name, InstanceName("/work/build/zukineo.INI"));
}

// Each test gets its own QCoreApplication for the event loop and its own temporary folder, so no
// real runtime folder is touched.
class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = QFile::encodeName(dir.path());
    }
    // Runs the event loop until `done` holds or 10 s have passed.
    static void spinUntil(const std::function<bool()>& done) {
        // Events are processed in 20 ms slices on this thread, which is where the first instance
        // accepts and reads the second's connection.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // argc and argv are declared before app because members are built in declaration order and
    // QCoreApplication needs them to stay valid for its whole life.
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    QByteArray folder;
    // Every instance in a test built from this same string shares one name.
    const QByteArray autoSave = "/home/ann/.local/share/zukineo/zukineo.INI";
};

TEST_F(SingleInstanceTest, SecondStartHandsItsFilesToTheFirst) {
    // The first instance built with a given name takes the lock and becomes First.
    SingleInstance first(autoSave, folder);
    ASSERT_EQ(first.role(), SingleInstance::Role::First);
    std::vector<Files> received;
    first.deliverTo([&](const Files& files) { received.push_back(files); });

    // A different string as the first argument gives a different name, so this one is also First.
    SingleInstance other(InstanceName("another list"), folder);
    EXPECT_EQ(other.role(), SingleInstance::Role::First) << "another auto-save file is another program";

    for (const Files& files : {Files{"/m/1.avi", "/m/2.avi", "/m/\n3.avi"}, Files{}}) {
        std::atomic<bool> finished = false;
        bool taken = false;
        // The second start runs on its own thread because handOver blocks until an answer or the
        // timeout, while the main thread must spin the event loop to serve it.
        std::thread second([&] {
            SingleInstance instance(autoSave, folder);
            EXPECT_EQ(instance.role(), SingleInstance::Role::Second);
            taken = instance.handOver(files, 10000);
            finished = true;
        });
        spinUntil([&] { return finished.load(); });
        second.join();
        EXPECT_TRUE(taken);
    }
    // Both hand-overs arrive, in order, the empty one included.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (Files{"/m/1.avi", "/m/2.avi", "/m/\n3.avi"}));
    EXPECT_TRUE(received[1].empty()) << "a start without files still reaches the first (to raise it)";
}

// Here the files are handed over before deliverTo is called; they are held and passed to the
// callback as soon as it is set, with no further event processing.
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
    first.deliverTo([&](const Files& files) { received = files; });
    EXPECT_EQ(received, Files{"/m/early.avi"});
}

TEST_F(SingleInstanceTest, TheNextStartIsFirstOnceTheFirstHasEnded) {
    // Held in a unique_ptr so the first instance can be destroyed in the middle of the test.
    auto first = std::make_unique<SingleInstance>(autoSave, folder);
    SingleInstance second(autoSave, folder);
    ASSERT_EQ(second.role(), SingleInstance::Role::Second);
    first.reset();
    // As a killed program leaves it: a socket file that no one listens on, and no lock.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminating NUL and assumes the path fits in sun_path.
    std::memcpy(address.sun_path, second.socketPath().constData(), static_cast<std::size_t>(second.socketPath().size()) + 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    // With nobody listening, the hand-over fails and this instance turns itself into First.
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

// The first instance never processes events, so the hand-over times out after 300 ms;
// HandOverToFirstStart then returns 1 and shows one error message through the sink.
TEST_F(SingleInstanceTest, AFirstStartThatDoesNotAnswerIsReportedInJapanese) {
    SingleInstance first(autoSave, folder);  // listens, but its event loop never runs here
    SingleInstance second(autoSave, folder);
    std::vector<std::pair<MessageKind, QString>> shown;
    SetMessageSink([&](MessageKind kind, const QString&, const QString& text) { shown.emplace_back(kind, text); });
    EXPECT_EQ(HandOverToFirstStart(second, {"/m/a.avi"}, 300), 1);
    // Clearing the sink keeps later code from calling a lambda that refers to the destroyed local
    // `shown`.
    SetMessageSink({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, MessageKind::Error);
    EXPECT_EQ(shown[0].second, QStringLiteral("起動中の zuKINEO にファイルを渡せませんでした."));
}

// An empty folder, or a socket path longer than sun_path can hold (the 120 x's alone are too
// many), gives Alone.
TEST_F(SingleInstanceTest, NoPlaceOfOurOwnMeansAlone) {
    SingleInstance noFolder(autoSave, QByteArray());
    EXPECT_EQ(noFolder.role(), SingleInstance::Role::Alone);
    SingleInstance tooLong(autoSave, "/tmp/" + QByteArray(120, 'x'));
    EXPECT_EQ(tooLong.role(), SingleInstance::Role::Alone);
}

TEST(InstanceFolder, IsOursAndPrivate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path());
    // Saved so the variable can be restored for later tests.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    ::chmod(path.constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", path);
    EXPECT_EQ(InstanceFolder(), path);
    // A runtime folder that others may enter is not used: the private fallback is.
    ::chmod(path.constData(), 0755);
    const QByteArray fallback = InstanceFolder();
    EXPECT_EQ(fallback, "/tmp/zukineo-" + QByteArray::number(::geteuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    qputenv("XDG_RUNTIME_DIR", saved);
    // qputenv with the empty saved value would leave the variable set but empty, so it is removed
    // instead.
    if (saved.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
}

// The check of the other end, with a connection from another user: only root can make one.
TEST(PeerCheck, AnotherUsersConnectionIsRefused) {
    // Both ends of a socketpair belong to this process, so the peer is the same user; an invalid
    // descriptor -1 is refused.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(PeerIsSameUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(PeerIsSameUser(-1));

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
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
        // The group is changed before the user, because once the uid is unprivileged the gid can
        // no longer be changed; the exit codes 3, 4 and 5 tell which step failed.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        char byte;
        // The child keeps the connection open until the parent closes its end, so the peer is
        // still there when it is checked.
        if (::read(client, &byte, 1) < 0) ::_exit(5);  // waits until the other end closes
        ::_exit(0);
    }
    const int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(PeerIsSameUser(accepted));
    ::close(accepted);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit status 0 means the child connected as the other user and its read returned.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(server);
}

}  // namespace
