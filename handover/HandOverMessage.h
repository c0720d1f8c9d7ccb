// The bytes that carry a second start's files to the running program, and their reading, apart
// from any socket so that they can be tested and fuzzed directly. A message is "ZKFILES1", the
// number of files, then each file as its length and its bytes; numbers are 32 bits, big-endian.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// The longest message the running program reads. A command line cannot pass more than 6 MiB of
// arguments whatever the stack limit (2 MiB under the usual 8 MiB one), and a message of
// absolute names is never longer than the arguments that carry them (a 4-byte length stands for
// an 8-byte pointer and a terminating zero), so one command line's files fit in one message. A
// longer list (relative names made absolute in a deep folder) is sent as several messages.
inline constexpr qsizetype kMaxHandOverMessage = 8 * 1024 * 1024;
// More files than any command line can hold (at most about 630,000 one-letter names).
inline constexpr quint32 kMaxHandOverFiles = 1'000'000;
// The running program's answer once it has taken a whole message's files.
inline constexpr char kHandOverTaken[] = "taken\n";

QByteArray EncodeHandOver(const std::vector<QByteArray>& files);

// The files in order, cut into lists whose messages each fit in `maxMessage` bytes and
// `kMaxHandOverFiles` files; one empty list for no files (a start without files still
// raises the running program). A single file too long for any message has a list of its own.
std::vector<std::vector<QByteArray>> SplitForHandOver(const std::vector<QByteArray>& files,
                                                      qsizetype maxMessage = kMaxHandOverMessage);

// Reads one message as its bytes come, in pieces of any size. It never holds more than
// `maxMessage` bytes: a message that says it is longer, a wrong first byte, a count past the
// limit or bytes after the end refuse it as soon as they are seen.
class HandOverReader {
public:
    enum class State { Reading, Complete, Refused };

    explicit HandOverReader(qsizetype maxMessage = kMaxHandOverMessage) : maxMessage_(maxMessage) {}

    State feed(QByteArrayView bytes);
    State state() const { return state_; }
    // The bytes held until the message is complete.
    qsizetype held() const { return buffer_.size(); }
    // The files of a complete message (empty otherwise); the reader lets go of its bytes.
    std::vector<QByteArray> takeFiles();

private:
    void advance();
    State refuse();

    qsizetype maxMessage_;
    QByteArray buffer_;
    State state_ = State::Reading;
    qsizetype parsed_ = 0;  // the bytes read as whole fields so far
    bool counted_ = false;  // the magic and the count have been read
    quint32 filesLeft_ = 0;
};

// A whole message at once: one still on its way reads with `complete` false; a malformed or
// oversized one with `complete` true and `valid` false.
struct DecodedHandOver {
    bool complete = false;
    bool valid = false;
    std::vector<QByteArray> files;
};
DecodedHandOver DecodeHandOver(const QByteArray& bytes);
