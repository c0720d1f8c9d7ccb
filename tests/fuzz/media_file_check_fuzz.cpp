// The look at a file before the decoder gets it, on any bytes: a file with content is accepted
// with its first bytes as the header (no more than 16), unless it is a picture whose header
// the bounds refuse; an empty one is refused as empty; the container test answers the same for
// the header as for the whole start of the file; a picture's header is read only within the file.
#include "FuzzCheck.h"
#include "MediaFileCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MediaFileCheck check = CheckMediaFile(FileHolding(data, size));
    if (size == 0) {
        ZK_FUZZ_CHECK(check.failure == OpenFailure::Empty);
    } else {
        ZK_FUZZ_CHECK(check.picture == PictureKindOf(bytes.left(16)));
        ZK_FUZZ_CHECK(check.failure ==
                      (check.picture == PictureKind::None ? std::nullopt : JudgePicture(check.pictureHeader)));
        ZK_FUZZ_CHECK(check.header == bytes.left(16));
        ZK_FUZZ_CHECK(LooksLikeMediaContainer(check.header) == LooksLikeMediaContainer(bytes.left(16)));
    }
    // Any header length, even past 16 bytes, is looked at without reading beyond its end.
    LooksLikeMediaContainer(bytes);
    // Every picture format's reader on the same bytes asks only for ranges inside the file, and
    // a size it finds is one the bytes hold.
    for (PictureKind kind :
         {PictureKind::Jpeg, PictureKind::Png, PictureKind::WebP, PictureKind::Bmp, PictureKind::Gif}) {
        const PictureHeader header = ReadPictureHeader(
            kind,
            [&bytes](std::int64_t offset, std::int64_t length) {
                ZK_FUZZ_CHECK(offset >= 0 && length > 0 && length <= 64);
                return offset >= bytes.size() ? QByteArray() : bytes.mid(offset, length);
            },
            bytes.size());
        if (header.width == 0 || header.height == 0) ZK_FUZZ_CHECK(JudgePicture(header) == OpenFailure::Damaged);
    }
    ZK_FUZZ_CHECK(!OpenFailureMessage(check.failure.value_or(OpenFailure::Unknown)).empty());
    return 0;
}
