// The hand-over message reader on any bytes, fed in pieces of any size: it reads the same message
// as when the bytes come at once, never holds more than its limit, refuses what a smaller limit
// cannot hold, and gives back exactly the files whose encoding the bytes are. The first byte
// chooses the size of the pieces and the smaller limit; the rest is the message.
#include "FuzzCheck.h"
#include "HandOverMessage.h"

#include <QList>

#include <algorithm>
#include <cstdint>

namespace {
using State = HandOverReader::State;

struct Read {
    State state = State::Reading;
    std::vector<QByteArray> files;
};

Read readInPieces(QByteArrayView message, qsizetype piece, qsizetype limit) {
    HandOverReader reader(limit);
    for (qsizetype at = 0; at < message.size(); at += piece) {
        reader.feed(message.sliced(at, std::min(piece, message.size() - at)));
        ZK_FUZZ_CHECK(reader.held() <= limit);
        ZK_FUZZ_CHECK(reader.state() != State::Refused || reader.held() == 0);
    }
    return {reader.state(), reader.takeFiles()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const qsizetype piece = 1 + (bytes[0] & 0x3F);
    const qsizetype smallLimit = 12 + 64 * (bytes[0] >> 6);
    const QByteArray message(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));

    const DecodedHandOver whole = DecodeHandOver(message);
    const Read pieces = readInPieces(message, piece, kMaxHandOverMessage);
    ZK_FUZZ_CHECK(whole.complete == (pieces.state != State::Reading));
    ZK_FUZZ_CHECK(whole.valid == (pieces.state == State::Complete));
    ZK_FUZZ_CHECK(whole.files == pieces.files);
    if (whole.valid) ZK_FUZZ_CHECK(EncodeHandOver(whole.files) == message);

    const Read small = readInPieces(message, piece, smallLimit);
    if (message.size() > smallLimit) {
        ZK_FUZZ_CHECK(small.state != State::Complete);
    } else {
        // Within the smaller limit a whole message reads the same; an unfinished one may be
        // refused sooner, when its numbers say it cannot end within that limit.
        ZK_FUZZ_CHECK((small.state == State::Complete) == (pieces.state == State::Complete));
        ZK_FUZZ_CHECK(small.files == pieces.files);
    }

    // The bytes as a list of names, one a line: split to fit the smaller limit, every name comes
    // back in order, and each message that holds more than one name fits.
    const QList<QByteArray> lines = message.split('\n');
    const std::vector<QByteArray> names(lines.begin(), lines.end());
    std::vector<QByteArray> again;
    for (const std::vector<QByteArray>& list : SplitForHandOver(names, smallLimit)) {
        const QByteArray encoded = EncodeHandOver(list);
        ZK_FUZZ_CHECK(list.size() <= 1 || encoded.size() <= smallLimit);
        const DecodedHandOver decoded = DecodeHandOver(encoded);
        ZK_FUZZ_CHECK(decoded.valid && decoded.files == list);
        again.insert(again.end(), list.begin(), list.end());
    }
    ZK_FUZZ_CHECK(again == names);
    return 0;
}
