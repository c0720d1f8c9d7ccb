// Still pictures in the show: which picture format a file's first bytes name, its size as its
// own header states it, and whether the decoder may be given it.
//
// A picture's decoder takes memory for the size its header announces, whatever the file's own
// size: a few kilobytes of PNG can claim 30000×30000 pixels (a decompression bomb). The size is
// read from the header here, before mpv sees the file, and a picture beyond the bounds is
// refused. Every decision is a pure function of bytes; the file is reached through a reader.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

enum class OpenFailure;  // MediaFileCheck.h

enum class PictureKind : std::uint8_t { None, Jpeg, Png, WebP, Bmp, Gif };

// The picture format that the first bytes name (up to 16 are enough); None for anything else.
PictureKind PictureKindOf(const QByteArray& header);

// libavformat's demuxer for the format, which mpv is told to use: by its own probing mpv takes a
// JPEG with an Exif block for a numbered picture sequence, which it refuses. nullptr for None.
const char* PictureDemuxer(PictureKind kind);

// What the header of a picture file says.
struct PictureHeader {
    std::uint32_t width = 0;  // 0: no size was found where the format keeps it
    std::uint32_t height = 0;
    bool animated = false;  // a WebP with several frames (a GIF's frames are the decoder's business)
    bool cutShort = false;  // the file ends before the end its format marks (not told for a JPEG)
    bool operator==(const PictureHeader&) const = default;
};

// Reads `size` bytes at `offset` of the file; fewer (or none) at its end or on a read error.
using PictureReader = std::function<QByteArray(std::int64_t offset, std::int64_t size)>;

// The header of a picture of that kind, read through the reader (a JPEG's size stands after its
// other segments, an Exif block with its thumbnail first, so it may take a few reads), and
// whether the file of `fileSize` bytes reaches the end that its format marks. Decoders show a
// picture cut short as far as it goes, with the rest black or grey. A JPEG is not checked: the
// end of its data is found only by reading all of it, and a phone's "motion photo" has a movie
// after it.
PictureHeader ReadPictureHeader(PictureKind kind, const PictureReader& read, std::int64_t fileSize);

// The largest picture that is shown: 120 million pixels (a 100-megapixel camera's photo), no side
// over 32767. A decoded picture of that size takes about half a gigabyte; more is refused.
inline constexpr std::uint64_t kMaxPicturePixels = 120'000'000;
inline constexpr std::uint32_t kMaxPictureSide = 32767;

// How many halvings (0 to 3) the JPEG decoder may make of each side of a picture shown on a
// screen of `screenWidth`×`screenHeight`, and its picture still be at least as large as the
// screen, however it is turned (a phone's photo stands as its Exif orientation says). A camera's
// 24 megapixels decoded at a quarter of their size take a sixteenth of the memory.
int JpegReduction(const PictureHeader& header, int screenWidth, int screenHeight);

// Why such a picture is not given to the decoder (too large, or no size or its end missing:
// damaged); nothing when it may be.
std::optional<OpenFailure> JudgePicture(const PictureHeader& header);
