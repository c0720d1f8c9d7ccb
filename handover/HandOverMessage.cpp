/*
 * Builds hand-over messages (a fixed head, a file count, then each file as a 4-byte length and its
 * bytes), cuts long file lists into several messages, and reads messages back. HandOverReader
 * appends each fed piece to one buffer, checks the magic one byte range at a time, and lets
 * advance() walk whole fields with parsed_ and filesLeft_, so a field split across feeds is read
 * only once it is whole. takeFiles then walks the same buffer again from the head, and
 * DecodeHandOver runs one reader over a whole buffer.
 */
#include "HandOverMessage.h"

#include <algorithm>

namespace {

constexpr char kMagic[] = "ZKFILES1";
constexpr qsizetype kMagicSize = 8;
constexpr qsizetype kNumberSize = 4;
constexpr qsizetype kHeadSize = kMagicSize + kNumberSize;

void appendNumber(QByteArray& bytes, quint32 value) {
    // Most significant byte first: 258 appends 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

quint32 numberAt(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    // The caller must make sure four bytes exist at `at`; the unsigned char cast keeps bytes above
    // 0x7F from widening as negative numbers.
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

QByteArray EncodeHandOver(const std::vector<QByteArray>& files) {
    QByteArray bytes(kMagic, kMagicSize);
    appendNumber(bytes, static_cast<quint32>(files.size()));
    for (const QByteArray& file : files) {
        appendNumber(bytes, static_cast<quint32>(file.size()));
        bytes.append(file);
    }
    return bytes;
}

std::vector<std::vector<QByteArray>> SplitForHandOver(const std::vector<QByteArray>& files, qsizetype maxMessage) {
    // Starts with one empty list, so no files still gives one message.
    std::vector<std::vector<QByteArray>> lists(1);
    qsizetype size = kHeadSize;
    for (const QByteArray& file : files) {
        const qsizetype more = kNumberSize + file.size();
        // A list's first file always goes in, so a file too big for any message gets a list of its
        // own: with maxMessage 20, a 10-byte file needs 12 + 14 = 26 bytes, yet it still starts
        // the list.
        if (!lists.back().empty() && (size + more > maxMessage || lists.back().size() >= kMaxHandOverFiles)) {
            lists.emplace_back();
            size = kHeadSize;
        }
        lists.back().push_back(file);
        size += more;
    }
    return lists;
}

HandOverReader::State HandOverReader::refuse() {
    state_ = State::Refused;
    buffer_ = QByteArray();
    return state_;
}

HandOverReader::State HandOverReader::feed(QByteArrayView bytes) {
    // Refused is final, and an empty piece changes nothing.
    if (state_ == State::Refused || bytes.isEmpty()) return state_;
    // Anything after a complete message, and anything past the limit, is not ours to keep.
    if (state_ == State::Complete || bytes.size() > maxMessage_ - buffer_.size()) return refuse();
    // Another program's bytes are refused at the first one that differs.
    if (buffer_.size() < kMagicSize) {
        // Only the part of the magic not yet checked is compared: with 3 bytes held and 10 fed,
        // bytes 3 to 7 of the magic are compared.
        const qsizetype head = std::min(kMagicSize - buffer_.size(), bytes.size());
        if (bytes.first(head) != QByteArrayView(kMagic + buffer_.size(), head)) return refuse();
    }
    buffer_.append(bytes);
    advance();
    return state_;
}

// Reads every field that has come in whole, refusing as soon as a number says the message
// cannot end within the limit.
void HandOverReader::advance() {
    if (!counted_) {
        if (buffer_.size() < kHeadSize) return;
        // With the default limit, at most (8388608 − 12) / 4 = 2097149 lengths fit, so the
        // kMaxHandOverFiles check is the one that counts there.
        filesLeft_ = numberAt(buffer_, kMagicSize);
        // Each file takes at least its length's four bytes.
        if (filesLeft_ > kMaxHandOverFiles || filesLeft_ > (maxMessage_ - kHeadSize) / kNumberSize) {
            refuse();
            return;
        }
        counted_ = true;
        parsed_ = kHeadSize;
    }
    while (filesLeft_ > 0) {
        if (buffer_.size() - parsed_ < kNumberSize) return;
        const qsizetype size = numberAt(buffer_, parsed_);
        // What the rest of the message needs at the least: this file, and a length for each after it.
        const qsizetype needed = kNumberSize + size + kNumberSize * (static_cast<qsizetype>(filesLeft_) - 1);
        // Refuses as soon as a length is read, before its bytes have come.
        if (needed > maxMessage_ - parsed_) {
            refuse();
            return;
        }
        // parsed_ stays on this length, so the next feed reads it again.
        if (buffer_.size() - parsed_ < kNumberSize + size) return;
        parsed_ += kNumberSize + size;
        --filesLeft_;
    }
    // Every counted file has been read; any byte beyond them refuses the message.
    if (buffer_.size() != parsed_) {
        refuse();
        return;
    }
    state_ = State::Complete;
}

std::vector<QByteArray> HandOverReader::takeFiles() {
    std::vector<QByteArray> files;
    if (state_ != State::Complete) return files;
    // The count and lengths were already checked by advance().
    const quint32 count = numberAt(buffer_, kMagicSize);
    files.reserve(count);
    qsizetype at = kHeadSize;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype size = numberAt(buffer_, at);
        files.push_back(buffer_.sliced(at + kNumberSize, size));
        at += kNumberSize + size;
    }
    buffer_ = QByteArray();
    return files;
}

DecodedHandOver DecodeHandOver(const QByteArray& bytes) {
    HandOverReader reader;
    DecodedHandOver decoded;
    const HandOverReader::State state = reader.feed(bytes);
    // Refused also counts as complete, since more bytes cannot help; the files are empty unless
    // the message is valid.
    decoded.complete = state != HandOverReader::State::Reading;
    decoded.valid = state == HandOverReader::State::Complete;
    decoded.files = reader.takeFiles();
    return decoded;
}
