#include "ListFile.h"

#include "Exception.h"
#include "FileDescriptor.h"
#include "Replaceable.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Replaceable<ListFileWriter> listFileWriter;

ssize_t writeSome(int fd, const char* data, std::size_t size) {
    if (const auto* standIn = listFileWriter.standIn()) return (*standIn)(fd, data, size);
    return ::write(fd, data, size);
}

// All bytes or false; errno tells why.
bool writeAll(int fd, const QByteArray& text) {
    const char* data = text.constData();
    std::size_t left = static_cast<std::size_t>(text.size());
    while (left > 0) {
        const ssize_t n = writeSome(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void raise(const QByteArray& message) { throw Exception(message.toStdString()); }

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The path the kernel reached when it opened the file: the links already followed, with the
// kernel's own checks (fs.protected_symlinks) applied on the way. Empty when the file has
// no name any more.
QByteArray pathOfOpenFile(int fd) {
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(link.constData(), buffer.data(), static_cast<std::size_t>(buffer.size()));
        if (n < 0) return {};
        if (n < buffer.size()) {
            buffer.truncate(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (!buffer.startsWith('/')) return {};
    // The name must still lead to the file: not when it was removed or moved meanwhile.
    struct stat byName {
    }, byHandle{};
    if (::stat(buffer.constData(), &byName) != 0 || ::fstat(fd, &byHandle) != 0 || byName.st_dev != byHandle.st_dev ||
        byName.st_ino != byHandle.st_ino)
        return {};
    return buffer;
}

// The mode a file created now would get: 0666 less the umask. The umask is read from
// /proc, because setting it to read it would, for a moment, give the files other threads
// create meanwhile the wrong mode.
mode_t newFileMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    mode_t mask = 022;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    return 0666 & ~mask;
}

// Our temporary files are named ".zukineo-<random>.tmp".
constexpr char kTemporaryPrefix[] = ".zukineo-";
constexpr char kTemporarySuffix[] = ".tmp";

QByteArray newTemporaryName() {
    static std::mt19937_64 random{std::random_device{}()};
    return kTemporaryPrefix + QByteArray::number(static_cast<qulonglong>(random()), 36) + kTemporarySuffix;
}

bool isTemporaryName(const char* name) {
    const QByteArrayView n(name);
    if (!n.startsWith(kTemporaryPrefix) || !n.endsWith(kTemporarySuffix)) return false;
    const QByteArrayView middle = n.sliced(sizeof kTemporaryPrefix - 1).chopped(sizeof kTemporarySuffix - 1);
    if (middle.isEmpty()) return false;
    for (char c : middle)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Removes what a save that was killed left in the folder: our temporary files, owned by this
// user and held by no save that still runs (a running save holds its file's lock).
void removeStaleTemporaries(int folderFd) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listFd), &::closedir);
    if (!folder) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        if (!isTemporaryName(entry->d_name)) continue;
        FileDescriptor file(
            ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st {
        }, now{};
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save is using it
        // Still the same file under that name: then it is ours to remove.
        if (::fstatat(folderFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino)
            continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
}

// The new text's file, readable by this user alone until it is complete. An unnamed file
// (O_TMPFILE) leaves nothing behind if the process dies before it is linked in; where the
// file system cannot make one, a named file beside the target, which the next save removes
// if this one dies.
FileDescriptor createTemporary(int folderFd, QByteArray& name) {
    FileDescriptor unnamed(::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed.valid()) {
        name.clear();
        return unnamed;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = newTemporaryName();
        const int fd =
            ::openat(folderFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return FileDescriptor(fd);
    }
    return FileDescriptor();
}

// Gives an unnamed temporary file a name beside the target, just before the rename.
bool linkTemporary(int fd, int folderFd, QByteArray& name) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = newTemporaryName();
        if (::linkat(AT_FDCWD, self.constData(), folderFd, name.constData(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Devices and pipes (/dev/null, a FIFO) cannot be replaced by a rename: they are written
// in place.
void writeInPlace(FileDescriptor& file, const QByteArray& path, const QByteArray& text) {
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) raise(CreateErrorMessage(path));
    if (!writeAll(file.get(), text) || !file.close()) raise(WriteErrorMessage());
}

}  // namespace

std::vector<ItemSpan> ListLines(QByteArrayView text) {
    const char* data = text.data();
    const void* zero = text.isEmpty() ? nullptr : std::memchr(data, 0, static_cast<std::size_t>(text.size()));
    const qsizetype end = zero != nullptr ? static_cast<const char*>(zero) - data : text.size();
    // Every line but the last ends in CR or LF: counting them first sizes the list once,
    // instead of growing it through copies of fresh memory.
    qsizetype ends = 0;
    for (qsizetype i = 0; i < end; ++i) ends += (data[i] == '\r') | (data[i] == '\n');
    std::vector<ItemSpan> lines;
    lines.reserve(static_cast<std::size_t>(ends) + 1);
    qsizetype pos = 0;
    while (pos < end) {
        const qsizetype start = pos;
        while (pos < end && data[pos] != '\r' && data[pos] != '\n') ++pos;
        lines.push_back({start, pos - start});
        if (pos < end && data[pos] == '\r') ++pos;
        if (pos < end && data[pos] == '\n') ++pos;
    }
    return lines;
}

std::vector<QByteArray> ParseListText(QByteArrayView text) {
    std::vector<QByteArray> items;
    for (const ItemSpan& line : ListLines(text)) items.emplace_back(text.data() + line.offset, line.size);
    return items;
}

bool ListCanHold(QByteArrayView item) {
    for (char c : item)
        if (c == '\n' || c == '\r' || c == '\0') return false;
    return true;
}

QByteArray UnlistableItemsMessage(const std::vector<QByteArray>& items) {
    // A box of readable size, whatever was refused: a few names, each cut short at a
    // character's start.
    constexpr std::size_t kShown = 10;
    constexpr qsizetype kLongest = 200;
    QByteArray message = "次のファイル名は改行またはヌル文字を含むため、プレイリストに追加できません:";
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) {
        QByteArray name = items[i];
        bool cut = false;
        if (name.size() > kLongest) {
            qsizetype end = kLongest;
            while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
            name.truncate(end);
            cut = true;
        }
        message += '\n';
        for (char c : name) {
            if (c == '\n')
                message += "\\x0a";
            else if (c == '\r')
                message += "\\x0d";
            else if (c == '\0')
                message += "\\x00";
            else
                message += c;
        }
        if (cut) message += "…";
    }
    if (items.size() > kShown)
        message += "\nほか " + QByteArray::number(static_cast<qulonglong>(items.size() - kShown)) + " 件";
    return message;
}

QByteArray OpenErrorMessage(const QByteArray& path) { return "ファイル " + path + " は開けません"; }
QByteArray CreateErrorMessage(const QByteArray& path) { return "ファイル " + path + " を作成できません"; }
QByteArray WriteErrorMessage() { return QByteArrayLiteral("ストリームへの書き込みエラー"); }
QByteArray UnreadAutoSaveMessage(const QByteArray& path) {
    return "自動保存ファイル " + path + " は起動時に読み込めなかったため、上書きせずに残します";
}

std::vector<QByteArray> LoadListFile(const QByteArray& path) {
    const ListFileContents file = ReadListFile(path);
    std::vector<QByteArray> items;
    items.reserve(file.lines.size());
    for (const ItemSpan& line : file.lines) items.emplace_back(file.text.constData() + line.offset, line.size);
    return items;
}

ListFileContents ReadListFile(const QByteArray& path) {
    // O_NONBLOCK: opening a FIFO without a writer must not hang the window.
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) raise(OpenErrorMessage(path));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || S_ISDIR(st.st_mode)) raise(OpenErrorMessage(path));
    // Readers share the file; a writer holds it alone.
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) raise(OpenErrorMessage(path));
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) raise(OpenErrorMessage(path));

    QByteArray text;
    try {
        // A regular file comes in one read (plus the one that sees its end). Reading stops
        // at a zero byte too, since nothing after it counts: /dev/zero ends at once.
        qsizetype used = 0;
        text.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<qsizetype>(st.st_size) + 1 : 65536);
        for (;;) {
            if (used == text.size()) text.resize(text.size() * 2);
            const ssize_t n = ::read(file.get(), text.data() + used, static_cast<std::size_t>(text.size() - used));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) raise(OpenErrorMessage(path));
            if (n == 0) break;
            const void* zero = std::memchr(text.constData() + used, 0, static_cast<std::size_t>(n));
            if (zero != nullptr) {
                used = static_cast<const char*>(zero) - text.constData();  // nothing after it counts
                break;
            }
            used += n;
        }
        text.truncate(used);
        std::vector<ItemSpan> lines = ListLines(text);
        return {std::move(text), std::move(lines)};
    } catch (const std::bad_alloc&) {
        raise(OpenErrorMessage(path));
    }
}

void SaveListText(const QByteArray& path, const QByteArray& text) {
    if (path.isEmpty() || path.endsWith('/')) raise(CreateErrorMessage(path));

    // The kernel opens the target and follows its links, so that its own rules apply: a link
    // planted by another user in a sticky, world-writable folder is refused there, as any
    // program's open would be. Opening for writing is also the permission test, and fails
    // for a folder.
    FileDescriptor oldFile(::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    bool createdHere = false;
    QByteArray target;
    if (!oldFile.valid()) {
        if (errno != ENOENT) raise(CreateErrorMessage(path));
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // A link to a file that does not exist yet: the kernel creates it where the link
            // points, under the same rules. It is removed again if the save fails.
            oldFile =
                FileDescriptor(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
            if (!oldFile.valid()) raise(CreateErrorMessage(path));
            createdHere = true;
        } else {
            target = path;  // a new file: made by the rename below
        }
    }
    struct stat old {};
    if (oldFile.valid()) {
        if (::fstat(oldFile.get(), &old) != 0) raise(CreateErrorMessage(path));
        if (!S_ISREG(old.st_mode)) return writeInPlace(oldFile, path, text);
        // A read-only file stays read-only for the superuser too, as it does on the desktop.
        if (!createdHere && (old.st_mode & 0222) == 0) raise(CreateErrorMessage(path));
        // The lock keeps out another program that has the file open through its own lock.
        if (::flock(oldFile.get(), LOCK_EX | LOCK_NB) != 0) raise(CreateErrorMessage(path));
        target = pathOfOpenFile(oldFile.get());
        if (target.isEmpty()) raise(CreateErrorMessage(path));
    }
    // The file that the link's open created goes again when the save does not put the list
    // there (and only while its name still leads to it).
    bool saved = false;
    const auto removeCreated = qScopeGuard([&] {
        struct stat st {};
        if (createdHere && !saved && ::lstat(target.constData(), &st) == 0 && st.st_dev == old.st_dev &&
            st.st_ino == old.st_ino)
            ::unlink(target.constData());
    });

    const QByteArray folder = folderOf(target);
    const QByteArray name = nameOf(target);
    FileDescriptor folderHandle(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderHandle.valid()) raise(CreateErrorMessage(path));
    removeStaleTemporaries(folderHandle.get());

    QByteArray temporaryName;
    FileDescriptor temporary = createTemporary(folderHandle.get(), temporaryName);
    if (!temporary.valid()) raise(CreateErrorMessage(path));
    // A named temporary file goes unless it was renamed into place.
    const auto removeTemporary = qScopeGuard([&] {
        if (!saved && !temporaryName.isEmpty()) ::unlinkat(folderHandle.get(), temporaryName.constData(), 0);
    });
    // Held until the file is closed: the next save leaves a file of a running save alone.
    ::flock(temporary.get(), LOCK_EX | LOCK_NB);

    if (!writeAll(temporary.get(), text) || ::fsync(temporary.get()) != 0) raise(WriteErrorMessage());
    // Its final owner (where we may give it) and permissions before anyone can see it under a
    // name of the list: the old file's, or those of a new file.
    if (oldFile.valid() && !createdHere) {
        if (::fchown(temporary.get(), old.st_uid, old.st_gid) != 0) { /* not ours to give */
        }
        if (::fchmod(temporary.get(), old.st_mode & 07777) != 0) raise(CreateErrorMessage(path));
    } else if (::fchmod(temporary.get(), newFileMode()) != 0) {
        raise(CreateErrorMessage(path));
    }
    if (temporaryName.isEmpty() && !linkTemporary(temporary.get(), folderHandle.get(), temporaryName))
        raise(CreateErrorMessage(path));
    // The file we opened must still be the one under its name; otherwise someone moved
    // another one there, and it is not ours to replace.
    if (oldFile.valid()) {
        struct stat now {};
        if (::fstatat(folderHandle.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != old.st_dev || now.st_ino != old.st_ino)
            raise(CreateErrorMessage(path));
    }
    if (::renameat(folderHandle.get(), temporaryName.constData(), folderHandle.get(), name.constData()) != 0)
        raise(CreateErrorMessage(path));
    saved = true;
    // The rename itself reaches the disk with the folder.
    ::fsync(folderHandle.get());
}

QByteArray AutoSavePathFor(QByteArrayView executablePath) {
    QByteArray path(executablePath.data(), executablePath.size());
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    if (dot > slash) path.truncate(dot);
    return path + ".INI";
}

FileKind KindOfFile(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
    return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unreachable;
}

void SetListFileWriter(ListFileWriter writer) { listFileWriter.replace(std::move(writer)); }
