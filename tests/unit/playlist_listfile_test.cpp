// List files: the text codec, the auto-save path, and loading and saving real files,
// including the failures that must never cost the stored list.
#include "AutoSaveLocation.h"
#include "Exception.h"
#include "ListFile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <grp.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failures: paths and bytes as text.
void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.left(200).toStdString() << '"'; }

namespace {

using Items = std::vector<QByteArray>;

// Renders items for failure messages: printable ASCII as is, any other byte as \xNN, each item cut
// at 40 bytes with its full length added, so a 100 KB line prints short.
std::string printable(const Items& items) {
    std::string out = "[";
    for (const QByteArray& item : items) {
        out += '"';
        for (char c : item.left(40)) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7f) {
                out += c;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", u);
                out += hex;
            }
        }
        if (item.size() > 40) out += "...(" + std::to_string(item.size()) + " bytes)";
        out += "\" ";
    }
    return out + "]";
}

// ---- the codec ----

struct TextCase {
    const char* name;
    QByteArray text;
    Items items;
};

std::vector<TextCase> textCases() {
    // A 100 KB line shows that reading has no line-length limit.
    const QByteArray longLine(100 * 1024, 'x');
    return {
        {"empty", "", {}},
        {"no final line end", "a\r\nb", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"LF CR at the end", "a\n\r", {"a", ""}},
        {"mixed line ends", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"blank line in the middle", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"double CR LF at the end", "a\r\n\r\n", {"a", ""}},
        {"only a line end", "\r\n", {""}},
        {"zero byte in the middle", QByteArray("a\r\nb\0c\r\nd", 10), {"a", "b"}},
        {"zero byte first", QByteArray("\0a\r\n", 4), {}},
        {"UTF-16 text",
         QByteArray("\xff\xfe"
                    "a\0b\0\r\0\n\0",
                    10),
         {"\xff\xfe"
          "a"}},
        {"BOM stays in the first item", "\xef\xbb\xbf/m/a.avi\r\n/m/b.avi\r\n", {"\xef\xbb\xbf/m/a.avi", "/m/b.avi"}},
        {"invalid UTF-8", "/m/\xff\xfe\x80.avi\r\n/m/\xc3(.mpg\r\n", {"/m/\xff\xfe\x80.avi", "/m/\xc3(.mpg"}},
        {"spaces, tabs and quotes stay", " \"a b\"\t \r\n", {" \"a b\"\t "}},
        {"100 KB line", longLine + "\r\nb\r\n", {longLine, "b"}},
    };
}

TEST(ListText, ReadingRules) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        const Items items = ParseListText(c.text);
        EXPECT_EQ(items, c.items) << printable(items);
    }
}

// Every item ends in CR LF, the last one too, so an empty list is zero bytes; reading the written
// text must give the items back even for cases whose input had other line ends, zeros or UTF-16.
TEST(ListText, EveryItemIsWrittenWithCrLfAndReadBackTheSame) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray written = ListText(c.items);
        QByteArray expected;
        for (const QByteArray& item : c.items) expected += item + "\r\n";
        EXPECT_EQ(written, expected);
        EXPECT_EQ(ParseListText(written), c.items);
    }
    EXPECT_EQ(ListText({}).size(), 0);
}

// ---- the auto-save path ----

TEST(AutoSavePath, ExtensionReplacedOrAppended) {
    const struct {
        QByteArray executable;
        QByteArray expected;
    } cases[] = {
        {"/work/build/zukineo", "/work/build/zukineo.INI"},
        {"/opt/zk/player.exe", "/opt/zk/player.INI"},
        {"/opt/zk/player.tar.gz", "/opt/zk/player.tar.INI"},
        {"/opt/zk.d/player", "/opt/zk.d/player.INI"},  // a dot in a folder is no extension
        {"/opt/zk/player.", "/opt/zk/player.INI"},
        {"/opt/zk/.player", "/opt/zk/.INI"},  // the last dot after the last '/'
        {"player", "player.INI"},
        {"/opt/\xff\xfe.d/\xe5\x86\x8d.bin", "/opt/\xff\xfe.d/\xe5\x86\x8d.INI"},
    };
    // The extension is what follows the last dot after the last slash; it is replaced by .INI, or
    // .INI is appended where there is none, so a name that starts with a dot loses all of it.
    for (const auto& c : cases) EXPECT_EQ(AutoSavePathFor(c.executable), c.expected) << c.executable.constData();
}

TEST(AutoSavePath, BesideThisExecutable) {
    char buffer[4096];
    // readlink adds no terminating zero, so exactly n bytes of the buffer are taken.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(AutoSavePath(), QByteArray(buffer, n) + ".INI");  // test executables have no dot
}

// ---- real files ----

class ListFileOnDisk : public testing::Test {
protected:
    // Tests may install their own writer for saves; it is set back to empty here so that a failing
    // writer never reaches the next test.
    void TearDown() override { SetListFileWriter({}); }

    QByteArray path(const char* name) const { return QFile::encodeName(dir.path()) + '/' + name; }
    static QByteArray contents(const QByteArray& file) {
        QFile f(QFile::decodeName(file));
        // An unreadable file yields a marker text that no expected contents match.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QByteArray& file, const QByteArray& bytes) {
        QFile f(QFile::decodeName(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The names in the folder: a failed save must leave no temporary file behind.
    QStringList entries() const {
        // Hidden and System are listed so that a dot-named temporary file or a FIFO would count
        // too.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static mode_t modeOf(const QByteArray& file) {
        struct stat st {};
        // Gives 0 for a missing file, which no mode check expects.
        return ::stat(file.constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Gives the Exception's message, or "<no error>" when the action succeeds; any other exception
    // escapes and fails the test.
    static std::string messageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Exception& error) {
            return error.Message();
        }
        return "<no error>";
    }

    QTemporaryDir dir;
    // The items include an empty line, a relative path, bytes that are no UTF-8 and a 5000-byte
    // line.
    const Items items{"/movies/a.avi", "", "relative/b.mpg", "/m/\xff\xfe\x80 name.mpeg",
                      std::string(5000, 'L').c_str()};
};

TEST_F(ListFileOnDisk, SaveThenLoadGivesTheSameBytes) {
    const QByteArray file = path("list.txt");
    SaveListFile(file, items);
    EXPECT_EQ(contents(file), ListText(items));
    EXPECT_EQ(LoadListFile(file), items);
    EXPECT_EQ(entries(), QStringList{"list.txt"});
}

// The old bytes are replaced by nothing, and loading that gives an empty list.
TEST_F(ListFileOnDisk, EmptyPlaylistIsAFileOfZeroBytes) {
    const QByteArray file = path("empty");
    write(file, "old\r\n");
    SaveListFile(file, {});
    EXPECT_EQ(QFileInfo(QFile::decodeName(file)).size(), 0);
    EXPECT_TRUE(LoadListFile(file).empty());
}

TEST_F(ListFileOnDisk, NewFileGetsTheUsualPermissionsAndAReplacedOneKeepsItsOwn) {
    // With umask 022 a new file is 0644; a replaced file then keeps its own 0600 rather than
    // taking a new file's mode.
    const mode_t mask = ::umask(022);
    SaveListFile(path("new"), items);
    EXPECT_EQ(modeOf(path("new")), 0644u);
    ::umask(mask);

    write(path("private"), "x\r\n");
    ::chmod(path("private").constData(), 0600);
    SaveListFile(path("private"), items);
    EXPECT_EQ(modeOf(path("private")), 0600u);
}

TEST_F(ListFileOnDisk, SymbolicLinkIsFollowedAndStaysALink) {
    QDir(dir.path()).mkdir("real");
    const QByteArray target = path("real/list.lst");
    write(target, "old\r\n");
    ::chmod(target.constData(), 0640);
    ASSERT_EQ(::symlink("real/list.lst", path("link").constData()), 0);

    // The save writes through the link into real/list.lst, keeps its 0640, leaves the link a link,
    // and leaves nothing else in real.
    SaveListFile(path("link"), items);
    struct stat st {};
    ASSERT_EQ(::lstat(path("link").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(target), ListText(items));
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(QDir(dir.path() + "/real").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"list.lst"});
}

TEST_F(ListFileOnDisk, LoadFailuresGiveTheOpenError) {
    QDir(dir.path()).mkdir("folder");
    const QByteArray locked = path("locked");
    write(locked, "a\r\n");
    // Another program writing the file holds it with an exclusive lock.
    const int writer = ::open(locked.constData(), O_RDONLY);
    // While this exclusive lock is held, the load must fail with the same open message as a
    // missing file or a folder; once it is released, the same file loads.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    // The message holds the path as it was given.
    for (const QByteArray& file : {path("missing"), path("folder"), locked})
        EXPECT_EQ(messageOf([&] { LoadListFile(file); }), "ファイル " + file.toStdString() + " は開けません");
    ::close(writer);
    EXPECT_EQ(LoadListFile(locked), Items{"a"});
}

TEST_F(ListFileOnDisk, AnotherReaderDoesNotStopALoad) {
    const QByteArray file = path("shared");
    write(file, "a\r\n");
    const int reader = ::open(file.constData(), O_RDONLY);
    // A shared lock, unlike the exclusive one above, must not stop the load.
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    EXPECT_EQ(LoadListFile(file), Items{"a"});
    ::close(reader);
}

TEST_F(ListFileOnDisk, SpecialFilesLoadWithoutHanging) {
    // A FIFO without a writer, and endless zeros (reading stops at the first zero byte).
    ASSERT_EQ(::mkfifo(path("fifo").constData(), 0600), 0);
    // Opening the FIFO must not wait for a writer, and the load must return empty.
    EXPECT_TRUE(LoadListFile(path("fifo")).empty());
    EXPECT_TRUE(LoadListFile("/dev/zero").empty());
    EXPECT_TRUE(LoadListFile("/dev/null").empty());
}

TEST_F(ListFileOnDisk, CreateErrorsLeaveTheOldFile) {
    QDir(dir.path()).mkdir("folder");
    const QByteArray readOnly = path("read-only");
    write(readOnly, "kept\r\n");
    ::chmod(readOnly.constData(), 0444);  // refused even to the superuser
    const QByteArray held = path("held");
    write(held, "held\r\n");
    const int reader = ::open(held.constData(), O_RDONLY);
    // A file that a reader holds with a shared lock must also refuse the save and keep its bytes.
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    ASSERT_EQ(::symlink("read-only", path("link-to-read-only").constData()), 0);
    // A link to itself never resolves, and the empty path is refused as well.
    ASSERT_EQ(::symlink("self", path("self").constData()), 0);

    for (const QByteArray& file : {path("folder"), path("missing-folder/list"), readOnly, held,
                                   path("link-to-read-only"), path("self"), QByteArray("")}) {
        SCOPED_TRACE(file.constData());
        EXPECT_EQ(messageOf([&] { SaveListFile(file, items); }),
                  "ファイル " + file.toStdString() + " を作成できません");
    }
    ::close(reader);
    EXPECT_EQ(contents(readOnly), "kept\r\n");
    EXPECT_EQ(contents(held), "held\r\n");
    // The five are folder, read-only, held and the two links; the save into missing-folder made
    // nothing.
    EXPECT_EQ(entries().size(), 5);  // nothing new beside them
}

TEST_F(ListFileOnDisk, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const QByteArray file = path("list.txt");
    write(file, "old\r\n");
    // The disk fills up after a few bytes.
    std::size_t room = 10;
    // This writer takes the place of write(2) for the save: the first 10 bytes go through, a call
    // asking for more than is left writes only what is left, and every later call fails with
    // ENOSPC.
    SetListFileWriter([&](int fd, const char* data, std::size_t size) -> ssize_t {
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(room, size);
        room -= n;
        return ::write(fd, data, n);
    });
    // After the write error the old bytes stay and no temporary file is left beside them.
    EXPECT_EQ(messageOf([&] { SaveListFile(file, items); }), "ストリームへの書き込みエラー");
    EXPECT_EQ(contents(file), "old\r\n");
    EXPECT_EQ(entries(), QStringList{"list.txt"});
}

TEST_F(ListFileOnDisk, DevicesAreWrittenInPlace) {
    // /dev/null takes the list without error and is still a character device afterwards: the
    // device is written, not replaced.
    EXPECT_EQ(messageOf([&] { SaveListFile("/dev/null", items); }), "<no error>");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // /dev/full fails every write, so this gives the write error.
    EXPECT_EQ(messageOf([&] { SaveListFile("/dev/full", items); }), "ストリームへの書き込みエラー");
}

// Runs a check in a child process and returns its exit code (77: the check cannot run here).
int inChild(const std::function<int()>& check) {
    // The check runs in a forked child so that it can change its user ids without touching the
    // test process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(check());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, so its code cannot be
    // mistaken for 0 or for 77.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ListFileOnDisk, FolderThatCannotBeWrittenGivesTheCreateError) {
    QDir(dir.path()).mkdir("closed");
    ::chmod(path("closed").constData(), 0555);
    const QByteArray file = path("closed/list");
    const int code = inChild([&] {
        // The superuser may write anywhere: the check runs as nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
        // As nobody, the save into a folder of mode 0555 must fail with the create message.
        return messageOf([&] { SaveListFile(file, {"a"}); }) == "ファイル " + file.toStdString() + " を作成できません"
                   ? 0
                   : 1;
    });
    ::chmod(path("closed").constData(), 0755);
    if (code == 77) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(code, 0);
    // The refused save left nothing in the folder.
    EXPECT_TRUE(QDir(dir.path() + "/closed").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(ListFileOnDisk, FullDiskKeepsTheOldFile) {
    // A real full file system: a small tmpfs in a mount namespace of the child's own, so
    // that nothing of it outlives the check.
    QDir(dir.path()).mkdir("small");
    const QByteArray small = path("small");
    const int code = inChild([&] {
        // Any step of the set-up that fails gives 77, so the test is skipped where namespaces or
        // tmpfs mounts are not allowed.
        if (::unshare(CLONE_NEWNS) != 0) return 77;
        // Making / private, recursively, keeps the tmpfs mount from propagating back to the
        // parent's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (::mount("zk-small", small.constData(), "tmpfs", 0, "size=64k") != 0) return 77;
        const QByteArray file = small + "/list.txt";
        const QByteArray old = ListText({"/kept/one.avi", "/kept/two.avi"});
        {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0 || ::write(fd, old.constData(), static_cast<std::size_t>(old.size())) != old.size()) return 2;
            ::close(fd);
        }
        Items big;
        // 4000 lines of about 42 bytes come to some 165 KB, more than the 64 KB file system holds,
        // so the save must run out of room.
        for (int i = 0; i < 4000; ++i)
            big.push_back(QByteArray("/movies/some/longer/folder/name/clip-") + QByteArray::number(i));
        // Each distinct return code tells which expectation failed: the wrong message, changed old
        // bytes, or extra entries.
        if (messageOf([&] { SaveListFile(file, big); }) != "ストリームへの書き込みエラー") return 3;
        if (contents(file) != old) return 4;
        if (QDir(QFile::decodeName(small)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) !=
            QStringList{"list.txt"})
            return 5;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(code, 0);
}

// ---- hostile files and paths ----
//
// The auto-save file and the Save command both go through SaveListText. Each case below
// lays out a folder as the superuser, then user A saves into it from a process of its own,
// and every file, folder and link under the folder is compared before and after: kind,
// bytes, mode and owner. The users are plain numbers; nothing is added to the system.

constexpr uid_t kUserA = 23001;
// Plain numeric ids used through setuid, chown and setpriv; no account is needed for them.
constexpr uid_t kUserB = 23002;

struct Entry {
    // The kind letter is '?' for anything else, such as a socket or a device.
    char kind = '?';   // f: file, d: folder, p: FIFO, l: link
    QByteArray bytes;  // a file's bytes, a link's target
    mode_t mode = 0;
    uid_t owner = 0;
    // Compares kind, bytes, mode and owner, so any change to a file, a link's target or a
    // permission shows up.
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<QByteArray, Entry>;

// Prints the mode in octal and at most 30 bytes of the contents.
void PrintTo(const Entry& e, std::ostream* out) {
    *out << e.kind << ' ' << std::oct << e.mode << std::dec << " uid " << e.owner << " \""
         << printable({e.bytes.left(30)}) << "\" (" << e.bytes.size() << " bytes)";
}

// Everything under a folder, links not followed.
Tree treeOf(const QByteArray& root) {
    Tree tree;
    // The keys are paths relative to root, and recursion enters only real folders, since lstat
    // reports a link to a folder as a link.
    std::function<void(const QByteArray&)> walk = [&](const QByteArray& folder) {
        DIR* d = ::opendir(folder.constData());
        if (d == nullptr) return;
        while (const dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..") continue;
            const QByteArray path = folder + '/' + name;
            struct stat st {};
            // An entry that vanished between readdir and lstat is left out.
            if (::lstat(path.constData(), &st) != 0) continue;
            Entry entry;
            entry.mode = st.st_mode & 07777;
            entry.owner = st.st_uid;
            if (S_ISREG(st.st_mode)) {
                entry.kind = 'f';
                QFile f(QFile::decodeName(path));
                entry.bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
            } else if (S_ISDIR(st.st_mode)) {
                entry.kind = 'd';
            } else if (S_ISFIFO(st.st_mode)) {
                entry.kind = 'p';
            } else if (S_ISLNK(st.st_mode)) {
                entry.kind = 'l';
                // A link's own mode is set to 0 so that its permission bits never take part in the
                // comparison.
                entry.mode = 0;
                char target[4096];
                const ssize_t n = ::readlink(path.constData(), target, sizeof target);
                entry.bytes = QByteArray(target, n > 0 ? n : 0);
            }
            // Dropping root's size plus one removes root and the slash: root/home/x becomes
            // home/x.
            tree[path.mid(root.size() + 1)] = entry;
            if (entry.kind == 'd') walk(path);
        }
        ::closedir(d);
    };
    walk(root);
    return tree;
}

// Runs a command as another user (setpriv), as that user would; its exit code.
int runAs(uid_t uid, const std::vector<std::string>& command) {
    // setpriv sets the real and effective uid and gid to uid, with the gid equal to the uid, and
    // clears supplementary groups before running the command.
    std::vector<std::string> args{"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                  "--clear-groups"};
    args.insert(args.end(), command.begin(), command.end());
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        // argv points into the strings held by args, which stay alive in the child until exec.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("setpriv", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The outcome of a save made in a child process as user A: the message of its error
// ("" when it succeeded), or how the process ended.
std::string saveAsUserA(const QByteArray& path, const QByteArray& text, const ListFileWriter& writer = {}) {
    // The save runs in a forked child, so its error message comes back through a pipe.
    int channel[2];
    if (::pipe(channel) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Groups and gid are changed before the uid: once the uid is A, the process could no
        // longer change them.
        const gid_t gid = kUserA;
        if (::setgroups(1, &gid) != 0 || ::setresgid(kUserA, kUserA, kUserA) != 0 ||
            ::setresuid(kUserA, kUserA, kUserA) != 0)
            ::_exit(3);
        ::umask(022);
        // The writer is installed in the child only, so the parent's saves are not affected.
        SetListFileWriter(writer);
        std::string message;
        try {
            SaveListText(path, text);
        } catch (const Exception& error) {
            message = error.Message();
        }
        if (::write(channel[1], message.data(), message.size()) < 0) ::_exit(4);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[4096];
    // The parent closed its own write end above; otherwise read would never see end of file once
    // the child exits.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A killed save is reported with its signal (the kill case expects 9); exit codes 3 and 4 mean
    // the user switch or the pipe write failed.
    if (WIFSIGNALED(status)) return "<killed by signal " + std::to_string(WTERMSIG(status)) + ">";
    if (WEXITSTATUS(status) != 0) return "<child failed " + std::to_string(WEXITSTATUS(status)) + ">";
    return message;
}

class HostileSaves : public testing::Test {
public:
    // canMount is true only for root that could enter a mount namespace of its own and make /
    // private in it.
    static void SetUpTestSuite() {
        // The small file systems of the cases are mounted in a mount namespace of this test
        // process's own: nothing of them outlives it.
        canMount = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    void SetUp() override {
        // Without root no case can run: changing user ids and mounting both need it.
        if (!canMount) GTEST_SKIP() << "needs the superuser: the cases act as other users and mount a small tmpfs";
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
    void TearDown() override {
        // MNT_DETACH unmounts each case's tmpfs even if something there is still open;
        // protected_symlinks is put back only when this test changed it.
        for (const QByteArray& folder : mounts) ::umount2(folder.constData(), MNT_DETACH);
        if (!oldProtection.isEmpty()) setProtectedSymlinks(oldProtection);
    }
    // A fresh folder for the next case: A's own folder "home" in it, and "shared", a sticky
    // world-writable one like /tmp.
    void nextCase() {
        // Each case gets a numbered folder of its own, so a case never sees what an earlier one
        // left.
        base = QFile::encodeName(dir.path()) + '/' + QByteArray::number(++cases);
        ASSERT_EQ(::mkdir(base.constData(), 0755), 0);
        make("home", kUserA, 0700);
        // 01777 is the sticky bit plus write for all, on a folder owned by root.
        make("shared", 0, 01777);
    }

public:  // for the cases' set-up
    QByteArray at(const char* name) const { return base + '/' + name; }
    // The folder is made 0700 as root, then given its owner and its final mode by chmod, which the
    // umask does not affect.
    void make(const char* folder, uid_t owner, mode_t mode) const {
        ASSERT_EQ(::mkdir(at(folder).constData(), 0700), 0);
        ASSERT_EQ(::chown(at(folder).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(at(folder).constData(), mode), 0);
    }
    void file(const char* name, const QByteArray& bytes, uid_t owner, mode_t mode) const {
        // The file is opened 0600 as root and only then given its owner and mode, so its mode does
        // not depend on the umask.
        const int fd = ::open(at(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
        ::close(fd);
        ASSERT_EQ(::chown(at(name).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(at(name).constData(), mode), 0);
    }
    void mountSmall(const char* size) {
        make("small", kUserA, 0755);
        // The tmpfs root belongs to A with mode 0755, so A may create files there and a save can
        // fail only for lack of space.
        const std::string options = std::string("size=") + size + ",mode=0755,uid=" + std::to_string(kUserA);
        ASSERT_EQ(::mount("zk-small", at("small").constData(), "tmpfs", 0, options.c_str()), 0);
        mounts.push_back(at("small"));
    }
    // fs.protected_symlinks on for the case, as Debian has it; false when it cannot be.
    bool protectSymlinks() {
        QFile setting(QStringLiteral("/proc/sys/fs/protected_symlinks"));
        if (!setting.open(QIODevice::ReadOnly)) return false;
        const QByteArray now = setting.readAll().trimmed();
        if (now == "1") return true;
        if (!setProtectedSymlinks("1")) return false;
        // oldProtection is set only when the value was changed, which is how TearDown knows to put
        // it back.
        oldProtection = now;
        return true;
    }
    static bool setProtectedSymlinks(const QByteArray& value) {
        QFile setting(QStringLiteral("/proc/sys/fs/protected_symlinks"));
        // Succeeds only when the whole value and its newline were written and flushed.
        return setting.open(QIODevice::WriteOnly) && setting.write(value + '\n') == value.size() + 1 && setting.flush();
    }

    static inline bool canMount = false;
    QTemporaryDir dir;
    QByteArray base;
    int cases = 0;
    std::vector<QByteArray> mounts;
    QByteArray oldProtection;
};

// This list is larger than the 64k tmpfs of the disk-full case, so that save runs out of room.
QByteArray bigList() {
    Items big;
    for (int i = 0; i < 3000; ++i) big.push_back("/home/someone/Videos/holiday/clip-" + QByteArray::number(i) + ".avi");
    return ListText(big);  // about 130 KB
}

TEST_F(HostileSaves, NothingChangesWhenTheSaveCannotBeMade) {
    // The expected messages come from CreateErrorMessage and WriteErrorMessage for the path, so
    // each case checks which of the two a failure gives.
    const auto createError = [](const QByteArray& path) { return CreateErrorMessage(path).toStdString(); };
    const struct {
        const char* name;
        std::function<void(HostileSaves&)> make;  // as the superuser
        const char* target;
        std::function<std::string(const QByteArray& path)> expected;
        ListFileWriter writer;
    } cases[] = {
        {"read-only file", [](HostileSaves& t) { t.file("home/list.txt", "old\r\n", kUserA, 0444); }, "home/list.txt",
         createError},
        {"file in a read-only folder",
         [](HostileSaves& t) {
             t.make("home/closed", kUserA, 0755);
             t.file("home/closed/list.txt", "old\r\n", kUserA, 0644);
             ::chmod(t.at("home/closed").constData(), 0555);
         },
         "home/closed/list.txt", createError},
        {"new file in a read-only folder", [](HostileSaves& t) { t.make("home/closed", kUserA, 0555); },
         "home/closed/new.txt", createError},
        {"folder of that name", [](HostileSaves& t) { t.make("home/zukineo.INI", kUserA, 0755); }, "home/zukineo.INI",
         createError},
        {"FIFO without a reader",
         [](HostileSaves& t) {
             ::mkfifo(t.at("home/zukineo.INI").constData(), 0600);
             ::chown(t.at("home/zukineo.INI").constData(), kUserA, kUserA);
         },
         "home/zukineo.INI", createError},
        {"dangling link into a missing folder",
         [](HostileSaves& t) {
             ::symlink(t.at("home/missing/zukineo.INI").constData(), t.at("home/zukineo.INI").constData());
             ::lchown(t.at("home/zukineo.INI").constData(), kUserA, kUserA);
         },
         "home/zukineo.INI", createError},
        {"link planted by another user in a sticky world-writable folder",
         [](HostileSaves& t) {
             t.file("home/private.lst", "secret\r\n", kUserA, 0600);
             // B plants, in the shared sticky folder, a link to A's private file, so that A saving
             // to that name would write through B's link.
             ASSERT_EQ(runAs(kUserB, {"ln", "-s", t.at("home/private.lst").toStdString(),
                                      t.at("shared/list.lst").toStdString()}),
                       0);
         },
         "shared/list.lst", createError},
        {"disk full",
         [](HostileSaves& t) {
             t.mountSmall("64k");
             t.file("small/list.txt", "old\r\n", kUserA, 0640);
         },
         "small/list.txt", [](const QByteArray&) { return WriteErrorMessage().toStdString(); }},
        {"killed in the middle of the write", [](HostileSaves& t) { t.file("home/list.txt", "old\r\n", kUserA, 0640); },
         "home/list.txt", [](const QByteArray&) { return std::string("<killed by signal 9>"); },
         [](int fd, const char* data, std::size_t size) -> ssize_t {
             // Half of the data is written, then the process kills itself, so the save dies
             // partway through.
             const ssize_t n = ::write(fd, data, size / 2);
             ::raise(SIGKILL);
             return n;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        // The planted-link case depends on fs.protected_symlinks; where it cannot be turned on,
        // the case fails rather than passing unchecked.
        if (std::string(c.name).find("planted") != std::string::npos && !protectSymlinks()) {
            ADD_FAILURE() << "fs.protected_symlinks cannot be turned on here";
            continue;
        }
        c.make(*this);
        // The tree is taken after the set-up made as root, so only what A's save does is compared.
        const Tree before = treeOf(base);
        const QByteArray path = at(c.target);
        EXPECT_EQ(saveAsUserA(path, bigList(), c.writer), c.expected(path));
        EXPECT_EQ(treeOf(base), before);
    }
}

// What a save that succeeds leaves behind: the new bytes, the old file's mode or a new file's,
// links the kernel lets A follow still links, and none of the temporary files of saves that
// were killed (but those of other users and of saves that still run).
TEST_F(HostileSaves, ASaveLeavesTheNewListAndNothingElse) {
    const QByteArray text = ListText({"/m/new one.avi", "/m/new two.mpg"});
    const auto fileOfA = [&](mode_t mode) { return Entry{'f', text, mode, kUserA}; };
    const struct {
        const char* name;
        std::function<void(HostileSaves&)> make;
        const char* target;
        // What differs afterwards: entries that change or appear, and those that go.
        std::map<QByteArray, Entry> changed;
        std::vector<QByteArray> gone;
    } cases[] = {
        {"new file", [](HostileSaves&) {}, "home/new.lst", {{"home/new.lst", fileOfA(0644)}}, {}},
        {"private file keeps its mode",
         [](HostileSaves& t) { t.file("home/list.lst", "old\r\n", kUserA, 0600); },
         "home/list.lst",
         {{"home/list.lst", fileOfA(0600)}},
         {}},
        {"A's own link",
         [](HostileSaves& t) {
             t.file("home/real.lst", "old\r\n", kUserA, 0640);
             // ln runs as A, so the link is A's own and the kernel lets A follow it.
             ASSERT_EQ(runAs(kUserA, {"ln", "-s", "real.lst", t.at("home/link.lst").toStdString()}), 0);
         },
         "home/link.lst",
         {{"home/real.lst", fileOfA(0640)}},
         {}},
        {"A's own link in a sticky world-writable folder",
         [](HostileSaves& t) {
             t.file("home/real.lst", "old\r\n", kUserA, 0600);
             ASSERT_EQ(runAs(kUserA,
                             {"ln", "-s", t.at("home/real.lst").toStdString(), t.at("shared/link.lst").toStdString()}),
                       0);
         },
         "shared/link.lst",
         {{"home/real.lst", fileOfA(0600)}},
         {}},
        {"A's link to a file not there yet",
         [](HostileSaves& t) {
             // A dangling link that A owns: the save creates the file the link names, with a new
             // file's mode of 0644.
             ASSERT_EQ(runAs(kUserA, {"ln", "-s", "later.lst", t.at("home/link.lst").toStdString()}), 0);
         },
         "home/link.lst",
         {{"home/later.lst", fileOfA(0644)}},
         {}},
        {"temporary files left by killed saves",
         [](HostileSaves& t) {
             t.file("home/list.lst", "old\r\n", kUserA, 0644);
             t.file("home/.zukineo-1x2y3z.tmp", "half a list", kUserA, 0600);  // A's, stale
             t.file("home/.zukineo-9k.tmp", "whole list\r\n", kUserA, 0644);   // killed between link and rename
             t.file("home/.zukineo-other.tmp", "B's", kUserB, 0600);           // another user's
             t.file("home/.zukineo-Upper.tmp", "not our name", kUserA, 0600);
             t.file("home/zukineo-1.tmp", "not our name", kUserA, 0600);
         },
         "home/list.lst",
         {{"home/list.lst", fileOfA(0644)}},
         {"home/.zukineo-1x2y3z.tmp", "home/.zukineo-9k.tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        if (std::string(c.name).find("sticky") != std::string::npos && !protectSymlinks()) {
            ADD_FAILURE() << "fs.protected_symlinks cannot be turned on here";
            continue;
        }
        c.make(*this);
        // The expectation starts from the tree after set-up and applies the changed and gone
        // entries; every other entry must stay exactly as it was.
        Tree expected = treeOf(base);
        for (const auto& [name, entry] : c.changed) expected[name] = entry;
        for (const QByteArray& name : c.gone) expected.erase(name);
        EXPECT_EQ(saveAsUserA(at(c.target), text), "");
        EXPECT_EQ(treeOf(base), expected);
    }
}

TEST_F(HostileSaves, ATemporaryFileOfARunningSaveIsLeftAlone) {
    nextCase();
    file("home/list.lst", "old\r\n", kUserA, 0644);
    file("home/.zukineo-running.tmp", "being written", kUserA, 0600);
    // The exclusive lock marks this file as a running save: it has the same name pattern as the
    // stale files removed above, yet it must stay.
    const int running = ::open(at("home/.zukineo-running.tmp").constData(), O_RDONLY);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    EXPECT_EQ(saveAsUserA(at("home/list.lst"), "new\r\n"), "");
    ::close(running);
    EXPECT_EQ(treeOf(base).count("home/.zukineo-running.tmp"), 1u);
}

// While the list is written, its file is readable by A alone and has no name that another
// user could open; it gets the target's mode only when complete.
TEST_F(HostileSaves, TheNewTextIsPrivateUntilItIsComplete) {
    nextCase();
    file("home/list.lst", "old\r\n", kUserA, 0644);
    ::chmod(at("home").constData(), 0755);
    // With home at 0755 other users could list it; the writer checks that every descriptor it
    // writes to is 0600 and otherwise fails, which shows up as the write error.
    const std::string outcome =
        saveAsUserA(at("home/list.lst"), bigList(), [](int fd, const char* data, std::size_t size) -> ssize_t {
            struct stat st {};
            // fstat on the descriptor sees the file being written, whatever name it has.
            if (::fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0600) {
                errno = EPERM;  // shows as the write error
                return -1;
            }
            return ::write(fd, data, size);
        });
    EXPECT_EQ(outcome, "");
    const Tree after = treeOf(base);
    // After the rename the list carries the old file's 0644, and only three entries remain.
    EXPECT_EQ(after.at("home/list.lst"), (Entry{'f', bigList(), 0644, kUserA}));
    EXPECT_EQ(after.size(), 3u);  // home, shared, the list
}

// Kills at random moments during saves, always through SIGKILL: the target always holds a
// whole list, the old or a new one, and once the next save has run nothing else is there.
TEST_F(HostileSaves, AKillAtAnyMomentLeavesTheOldListOrTheNew) {
    nextCase();
    const QByteArray old = ListText({"/m/old.avi"});
    file("home/list.lst", old, kUserA, 0640);
    Items first, second;
    // 200000 lines per text, some 4 MB each, so that a save takes long enough for kills to land at
    // every stage of it.
    for (int i = 0; i < 200000; ++i) {
        first.push_back("/m/first/" + QByteArray::number(i) + ".avi");
        second.push_back("/m/second/" + QByteArray::number(i) + ".mpg");
    }
    const QByteArray texts[] = {ListText(first), ListText(second)};
    const QByteArray target = at("home/list.lst");
    // A fixed seed makes the kill times the same on every run.
    std::mt19937 random(20261212);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t saver = ::fork();
        if (saver == 0) {
            const gid_t gid = kUserA;
            if (::setgroups(1, &gid) != 0 || ::setresgid(kUserA, kUserA, kUserA) != 0 ||
                ::setresuid(kUserA, kUserA, kUserA) != 0)
                ::_exit(3);
            // The two texts alternate until the kill; a failed save exits with 4, which the check
            // below reports.
            for (int i = 0;; ++i) {
                try {
                    SaveListText(target, texts[i % 2]);
                } catch (const Exception&) {
                    ::_exit(4);
                }
            }
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(1000, 150000)(random));
        ::kill(saver, SIGKILL);
        int status = 0;
        ::waitpid(saver, &status, 0);
        // Only a death by the signal counts; an exit means a save threw or the user switch failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver failed: " << WEXITSTATUS(status);

        const Tree left = treeOf(base);
        const Entry& list = left.at("home/list.lst");
        EXPECT_TRUE(list.bytes == old || list.bytes == texts[0] || list.bytes == texts[1])
            << list.bytes.size() << " bytes";
        // Every replacement keeps the list's 0640.
        EXPECT_EQ(list.mode, 0640u);
        // A temporary file is private while the list is written into it; a complete one that a
        // kill caught between its naming and its rename already carries the list's own mode, and
        // is never more open than the list it was to replace.
        for (const auto& [name, entry] : left)
            if (name.startsWith("home/.zukineo-")) {
                const bool complete = entry.bytes == texts[0] || entry.bytes == texts[1];
                // A partial file may have no group or other bits at all; a complete one may have
                // only bits the list also has, so with the list at 0640 a complete file may carry
                // group read and nothing more.
                EXPECT_EQ(entry.mode & 0077 & (complete ? ~list.mode : 0777), 0u) << name.constData();
            }
    }
    // One uninterrupted save must clear what the killed saves left, so that only home, shared and
    // the list remain.
    EXPECT_EQ(saveAsUserA(target, old), "");
    const Tree after = treeOf(base);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("home/list.lst"), (Entry{'f', old, 0640, kUserA}));
}

}  // namespace
