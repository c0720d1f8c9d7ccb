#include "PictureFile.h"

#include "MediaFileCheck.h"

#include <algorithm>

namespace {
// The unsigned bytes of the text at `offset`, 0 beyond its end.
unsigned byteAt(const QByteArray& bytes, qsizetype offset) {
    return offset >= 0 && offset < bytes.size() ? static_cast<unsigned char>(bytes[offset]) : 0;
}
std::uint32_t littleEndian(const QByteArray& bytes, qsizetype offset, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | byteAt(bytes, offset + i);
    return value;
}
std::uint32_t bigEndian(const QByteArray& bytes, qsizetype offset, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | byteAt(bytes, offset + i);
    return value;
}
bool startsWith(const QByteArray& bytes, qsizetype offset, QByteArrayView magic) {
    return bytes.size() >= offset + magic.size() && QByteArrayView(bytes).sliced(offset, magic.size()) == magic;
}

// A JPEG's markers that stand alone, without a length after them.
bool markerWithoutLength(unsigned marker) { return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8); }
// The start-of-frame markers, which carry the picture's size (not DHT, JPG or DAC among them).
bool startOfFrame(unsigned marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

PictureHeader jpegHeader(const PictureReader& read) {
    // Segment after segment from the start: each gives its own length, so even an Exif block
    // with a large thumbnail costs one short read. The size is in the first frame header; a
    // scan or the end before it means there is none.
    constexpr int kMostSegments = 4096;  // far more than any camera writes; a file of empty segments ends here
    std::int64_t offset = 2;
    for (int segment = 0; segment < kMostSegments; ++segment) {
        const QByteArray bytes = read(offset, 9);
        if (byteAt(bytes, 0) != 0xff || bytes.size() < 2) return {};
        const unsigned marker = byteAt(bytes, 1);
        if (marker == 0xff) {  // fill byte before the marker
            offset += 1;
            continue;
        }
        if (markerWithoutLength(marker)) {
            offset += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) return {};  // the end, or a scan, before any frame header
        if (startOfFrame(marker)) {
            if (bytes.size() < 9) return {};
            return {bigEndian(bytes, 7, 2), bigEndian(bytes, 5, 2)};
        }
        const std::uint32_t length = bigEndian(bytes, 2, 2);
        if (length < 2) return {};
        offset += 2 + length;
    }
    return {};
}

PictureHeader webpHeader(const QByteArray& bytes) {
    // The first chunk after "RIFF size WEBP": a plain lossy or lossless picture, or the extended
    // header with the canvas's size and whether it is an animation.
    if (startsWith(bytes, 12, "VP8 ")) {
        if (!startsWith(bytes, 23, "\x9d\x01\x2a")) return {};
        return {littleEndian(bytes, 26, 2) & 0x3fff, littleEndian(bytes, 28, 2) & 0x3fff};
    }
    if (startsWith(bytes, 12, "VP8L")) {
        if (byteAt(bytes, 20) != 0x2f || bytes.size() < 25) return {};
        const std::uint32_t bits = littleEndian(bytes, 21, 4);
        return {(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
    }
    if (startsWith(bytes, 12, "VP8X")) {
        if (bytes.size() < 30) return {};
        return {littleEndian(bytes, 24, 3) + 1, littleEndian(bytes, 27, 3) + 1, (byteAt(bytes, 20) & 0x02) != 0};
    }
    return {};
}

PictureHeader bmpHeader(const QByteArray& bytes) {
    // The old OS/2 header has 16-bit sizes; every later one signed 32-bit sizes, with a negative
    // height for a picture stored top-down.
    const std::uint32_t infoSize = littleEndian(bytes, 14, 4);
    if (infoSize == 12) {
        if (bytes.size() < 22) return {};
        return {littleEndian(bytes, 18, 2), littleEndian(bytes, 20, 2)};
    }
    if (infoSize < 40 || bytes.size() < 26) return {};
    const auto width = static_cast<std::int32_t>(littleEndian(bytes, 18, 4));
    const auto height = static_cast<std::int32_t>(littleEndian(bytes, 22, 4));
    if (width <= 0 || height == 0 || height == INT32_MIN) return {};
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
}
}  // namespace

PictureKind PictureKindOf(const QByteArray& header) {
    if (startsWith(header, 0, "\xff\xd8\xff")) return PictureKind::Jpeg;
    if (startsWith(header, 0, "\x89PNG\r\n\x1a\n")) return PictureKind::Png;
    if (startsWith(header, 0, "RIFF") && startsWith(header, 8, "WEBP")) return PictureKind::WebP;
    if (startsWith(header, 0, "GIF87a") || startsWith(header, 0, "GIF89a")) return PictureKind::Gif;
    // "BM" alone is two letters of many a text: the two reserved words after the file's size are zero.
    if (startsWith(header, 0, "BM") && startsWith(header, 6, QByteArrayView("\0\0\0\0", 4))) return PictureKind::Bmp;
    return PictureKind::None;
}

const char* PictureDemuxer(PictureKind kind) {
    switch (kind) {
    case PictureKind::Jpeg:
        return "jpeg_pipe";
    case PictureKind::Png:
        return "png_pipe";
    case PictureKind::WebP:
        return "webp_pipe";
    case PictureKind::Bmp:
        return "bmp_pipe";
    case PictureKind::Gif:
        return "gif";  // animated or not: a GIF of several frames plays as a clip
    case PictureKind::None:
        break;
    }
    return nullptr;
}

PictureHeader ReadPictureHeader(PictureKind kind, const PictureReader& read, std::int64_t fileSize) {
    PictureHeader header;
    switch (kind) {
    case PictureKind::Jpeg:
        return jpegHeader(read);
    case PictureKind::Png: {
        // The first chunk is the header, and holds the size; the last is the empty IEND chunk.
        const QByteArray bytes = read(0, 24);
        if (!startsWith(bytes, 12, "IHDR") || bytes.size() < 24) return {};
        header = {bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
        header.cutShort = fileSize < 12 || read(fileSize - 12, 12) != QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        return header;
    }
    case PictureKind::WebP: {
        // The RIFF header gives the length of what follows it.
        const QByteArray bytes = read(0, 30);
        header = webpHeader(bytes);
        header.cutShort = fileSize < std::int64_t{littleEndian(bytes, 4, 4)} + 8;
        return header;
    }
    case PictureKind::Bmp: {
        // The file header gives the file's size (some writers leave it 0).
        const QByteArray bytes = read(0, 26);
        header = bmpHeader(bytes);
        header.cutShort = fileSize < std::int64_t{littleEndian(bytes, 2, 4)};
        return header;
    }
    case PictureKind::Gif: {
        // The last byte is the trailer, ';'.
        const QByteArray bytes = read(0, 10);
        if (bytes.size() < 10) return {};
        header = {littleEndian(bytes, 6, 2), littleEndian(bytes, 8, 2)};
        header.cutShort = fileSize < 1 || read(fileSize - 1, 1) != ";";
        return header;
    }
    case PictureKind::None:
        break;
    }
    return {};
}

int JpegReduction(const PictureHeader& header, int screenWidth, int screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) return 0;  // no screen to go by: the whole picture
    const auto side = static_cast<std::uint32_t>(std::max(screenWidth, screenHeight));
    int halvings = 0;
    while (halvings < 3 && (header.width >> (halvings + 1)) >= side && (header.height >> (halvings + 1)) >= side)
        ++halvings;
    return halvings;
}

std::optional<OpenFailure> JudgePicture(const PictureHeader& header) {
    if (header.width == 0 || header.height == 0) return OpenFailure::Damaged;
    if (header.width > kMaxPictureSide || header.height > kMaxPictureSide ||
        std::uint64_t{header.width} * header.height > kMaxPicturePixels)
        return OpenFailure::PictureTooLarge;
    if (header.cutShort) return OpenFailure::Damaged;
    return std::nullopt;
}
