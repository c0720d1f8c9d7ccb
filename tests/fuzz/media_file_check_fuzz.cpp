// The look at a file before the decoder gets it, on any bytes: a file with content is accepted
// with its first bytes as the header (no more than 16), an empty one is refused as empty, and the
// container test answers the same for the header as for the whole start of the file.
#include "FuzzCheck.h"
#include "MediaFileCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MediaFileCheck check = CheckMediaFile(FileHolding(data, size));
    if (size == 0) {
        ZK_FUZZ_CHECK(check.failure == OpenFailure::Empty);
    } else {
        ZK_FUZZ_CHECK(!check.failure.has_value());
        ZK_FUZZ_CHECK(check.header == bytes.left(16));
        ZK_FUZZ_CHECK(LooksLikeMediaContainer(check.header) == LooksLikeMediaContainer(bytes.left(16)));
    }
    // Any header length, even past 16 bytes, is looked at without reading beyond its end.
    LooksLikeMediaContainer(bytes);
    ZK_FUZZ_CHECK(!OpenFailureMessage(check.failure.value_or(OpenFailure::Unknown)).empty());
    return 0;
}
