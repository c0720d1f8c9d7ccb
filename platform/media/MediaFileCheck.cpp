/*
 * Checks a path before it is opened for playing and maps each kind of failure to a message.
 * CheckMediaFile stats the path, opens it, checks the open descriptor again and reads up to 16
 * bytes. When those bytes name a picture kind, more of the header is fetched through a pread
 * callback and judged. CheckMediaFileWithin runs any such check on a detached thread with a
 * deadline, and LooksLikeMediaContainer matches the first bytes against container signatures.
 */
#include "MediaFileCheck.h"

#include "Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

// Unknown, and any value the switch does not name, falls through to kUnknownErrorMessage.
std::string OpenFailureMessage(OpenFailure failure) {
    switch (failure) {
    case OpenFailure::NotFound:
        return "ファイルが見つかりません";
    case OpenFailure::Folder:
        return "フォルダは再生できません";
    case OpenFailure::NotAFile:
        return "通常のファイルではないため開けません";
    case OpenFailure::Empty:
        return "ファイルが空です";
    case OpenFailure::ReadError:
        return "ファイルを読み込めません";
    case OpenFailure::Damaged:
        return "ファイルが壊れているか、途中で切れています";
    case OpenFailure::UnknownFormat:
        return "再生できない形式のファイルです";
    case OpenFailure::NothingToPlay:
        return "映像も音声も含まれていないファイルです";
    case OpenFailure::NoOutput:
        return "映像または音声を出力できません";
    case OpenFailure::TimedOut:
        return "ファイルを開く処理が時間内に終わりませんでした";
    case OpenFailure::NoPlayer:
        return "メディアプレーヤーを初期化できません";
    case OpenFailure::NoLibrary:
        return "メディアライブラリ libmpv を読み込めないため、再生できません。"
               "libmpv2 パッケージをインストールしてください";
    case OpenFailure::PictureTooLarge:
        return "画像が大きすぎるため表示できません（表示できるのは 1 億 2000 万画素、一辺 32767 ピクセルまでです）";
    case OpenFailure::AnimationUnreadable:
        return "このアニメーション WebP は、この環境の動画ライブラリ (FFmpeg) では再生できません";
    case OpenFailure::Unknown:
        break;
    }
    return kUnknownErrorMessage;
}

namespace {
// Errors meaning the path leads to no file, including names that are too long and symlink loops,
// count as NotFound. EISDIR counts as Folder, and everything else as ReadError.
OpenFailure failureOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return OpenFailure::NotFound;
    case EISDIR:
        return OpenFailure::Folder;
    default:
        return OpenFailure::ReadError;
    }
}

// Closes the descriptor on every return from CheckMediaFile. After a failed open the fd is
// negative and is left alone.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

MediaFileCheck CheckMediaFile(const QByteArray& path) {
    if (path.isEmpty()) return {OpenFailure::NotFound, {}};
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return {failureOfErrno(errno), {}};
    if (S_ISDIR(info.st_mode)) return {OpenFailure::Folder, {}};
    if (!S_ISREG(info.st_mode)) return {OpenFailure::NotAFile, {}};
    // O_NONBLOCK: the path may have been swapped for a FIFO since the stat.
    const FdCloser file{::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return {failureOfErrno(errno), {}};
    // What was actually opened is judged again, since the path may have changed after the stat.
    if (::fstat(file.fd, &info) != 0) return {OpenFailure::ReadError, {}};
    if (!S_ISREG(info.st_mode)) return {OpenFailure::NotAFile, {}};
    if (info.st_size == 0) return {OpenFailure::Empty, {}};
    char bytes[16];
    ssize_t got = -1;
    do {
        got = ::read(file.fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return {OpenFailure::ReadError, {}};
    // A file whose size said non-empty but which read nothing counts as Empty.
    if (got == 0) return {OpenFailure::Empty, {}};
    MediaFileCheck check{std::nullopt, QByteArray(bytes, static_cast<int>(got))};
    check.picture = PictureKindOf(check.header);
    // Anything not taken for a picture is returned with its failure unset and its header holding
    // the bytes read.
    if (check.picture == PictureKind::None) return check;
    check.pictureHeader = ReadPictureHeader(
        check.picture,
        [fd = file.fd](std::int64_t offset, std::int64_t size) {
            QByteArray read(static_cast<qsizetype>(size), Qt::Uninitialized);
            ssize_t got = -1;
            do {
                got = ::pread(fd, read.data(), static_cast<std::size_t>(size), offset);
            } while (got < 0 && errno == EINTR);
            // A failed read yields an empty array and a short read is trimmed to what arrived, so
            // no uninitialised bytes are returned.
            read.truncate(got < 0 ? 0 : static_cast<qsizetype>(got));
            return read;
        },
        info.st_size);
    check.failure = JudgePicture(check.pictureHeader);
    return check;
}

MediaFileCheck CheckMediaFileWithin(const QByteArray& path, std::chrono::steady_clock::time_point deadline,
                                    const std::function<MediaFileCheck(const QByteArray&)>& check) {
    // The promise is shared with the thread, so a thread that outlives the wait still has
    // somewhere to put its answer.
    auto promise = std::make_shared<std::promise<MediaFileCheck>>();
    std::future<MediaFileCheck> answer = promise->get_future();
    auto run = [promise, path, check] {
        try {
            // An exception from the check becomes Unknown instead of leaving the detached thread,
            // where it would end the program.
            promise->set_value(check(path));
        } catch (...) {
            promise->set_value({OpenFailure::Unknown, {}});
        }
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // Run inline, the check cannot be cut short by the deadline, and the wait below finds the
        // answer already set.
        run();  // no thread to be had: look at the file here rather than not at all
    }
    // On a timeout the thread keeps running and later stores its answer in the shared promise,
    // where nothing reads it.
    if (answer.wait_until(deadline) != std::future_status::ready) return {OpenFailure::TimedOut, {}};
    return answer.get();
}

bool LooksLikeMediaContainer(const QByteArray& header) {
    auto at = [&header](int offset, const QByteArray& magic) { return header.mid(offset, magic.size()) == magic; };
    // Offsets count from the file's start: a RIFF file needs its form type at byte 8, and MP4 or
    // QuickTime needs its box name at byte 4. A header shorter than offset plus signature never
    // matches.
    return (at(0, "RIFF") && (at(8, "AVI ") || at(8, "WAVE"))) ||
           at(0, QByteArray("\x00\x00\x01\xba", 4)) ||  // MPEG program stream pack header
           at(0, QByteArray("\x00\x00\x01\xb3", 4)) ||  // MPEG video sequence header
           at(4, "ftyp") || at(4, "moov") ||            // MP4, QuickTime
           at(0, "\x1a\x45\xdf\xa3") ||                 // Matroska, WebM
           at(0, "OggS") || at(0, "FLV") || at(0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11");  // ASF, WMV
}
