// Still pictures before the decoder: the formats known by their first bytes, the size each
// header states (found however the file is laid out), and the bounds that keep a picture that
// claims too many pixels, a decompression bomb, away from the decoder.
#include "MediaFileCheck.h"
#include "PictureFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {
// Takes the low count bytes of value, most significant first: bigEndian(13, 4) gives 00 00 00 0d,
// and bytes above count are dropped, so bigEndian(0x12345, 2) gives 23 45.
QByteArray bigEndian(std::uint32_t value, int count) {
    QByteArray bytes;
    for (int i = count - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}
// The same bytes, least significant first: littleEndian(54, 4) gives 36 00 00 00.
QByteArray littleEndian(std::uint32_t value, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// The twelve bytes that close every PNG built here, so that png(...).chopped(12) removes exactly
// them and leaves the picture without its ending.
const QByteArray kPngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
// Width and height are stored big-endian inside the 13-byte header chunk, with four zero bytes
// after its data; left(20) cuts the file inside the width and left(18) even earlier.
QByteArray png(std::uint32_t width, std::uint32_t height) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13, 4) + "IHDR" + bigEndian(width, 4) + bigEndian(height, 4) +
           QByteArray("\x08\x02\x00\x00\x00", 5) + QByteArray(4, '\0') + kPngEnd;
}

// Frames body as a segment: 0xff, the marker, then a two-byte big-endian length that counts
// itself, so a 10-byte body gets length 12.
QByteArray jpegSegment(unsigned marker, const QByteArray& body) {
    return QByteArray(1, '\xff') + static_cast<char>(marker) + bigEndian(body.size() + 2, 2) + body;
}
// A camera's JPEG: an Exif block (with a thumbnail's worth of bytes), then the frame header.
QByteArray jpeg(std::uint32_t width, std::uint32_t height, int exifBytes = 30000, unsigned frame = 0xc0) {
    // The size sits in the frame segment, height before width; exifBytes sets how far before it
    // the size lies, and frame lets the progressive case pass another marker.
    return QByteArray("\xff\xd8", 2) + jpegSegment(0xe1, "Exif" + QByteArray(exifBytes, '\0')) +
           jpegSegment(0xdb, QByteArray(65, '\x01')) +
           jpegSegment(frame, QByteArray(1, '\x08') + bigEndian(height, 2) + bigEndian(width, 2) +
                                  QByteArray("\x03\x01\x22\x00", 4)) +
           jpegSegment(0xda, QByteArray(10, '\0')) + QByteArray(100, '\x55') + QByteArray("\xff\xd9", 2);
}

// Width and height are two little-endian 16-bit values right after the six-byte signature, so
// gif(65535, 65535) is the largest size this form can claim.
QByteArray gif(std::uint32_t width, std::uint32_t height) {
    return "GIF89a" + littleEndian(width, 2) + littleEndian(height, 2) + QByteArray("\xf7\x00\x00;", 4);
}

// The casts keep a negative height's bits, so bmp(640, -480) stores the two's complement of -480,
// which the reader must turn back into 480; the whole file is 54 bytes, the size its header gives,
// so chopped(1) makes it one byte short.
QByteArray bmp(std::int32_t width, std::int32_t height) {
    return "BM" + littleEndian(54, 4) + QByteArray(4, '\0') + littleEndian(54, 4) + littleEndian(40, 4) +
           littleEndian(static_cast<std::uint32_t>(width), 4) + littleEndian(static_cast<std::uint32_t>(height), 4) +
           littleEndian(1, 2) + littleEndian(24, 2) + QByteArray(24, '\0');
}
// The older form with 16-bit width and height; its 26 bytes end where its offset field points.
QByteArray os2Bmp(std::uint32_t width, std::uint32_t height) {
    return "BM" + littleEndian(0, 4) + QByteArray(4, '\0') + littleEndian(26, 4) + littleEndian(12, 4) +
           littleEndian(width, 2) + littleEndian(height, 2) + littleEndian(1, 2) + littleEndian(24, 2);
}

// The RIFF size counts "WEBP", the chunk's eight-byte header and its data: a lossy chunk of 30
// bytes gives 42, so chopped(4) leaves the file four bytes short of that.
QByteArray webp(const char* chunk, const QByteArray& data) {
    return "RIFF" + littleEndian(4 + 8 + data.size(), 4) + "WEBP" + chunk + littleEndian(data.size(), 4) + data;
}
// Width and height follow six fixed bytes of the chunk data as 16-bit little-endian values.
QByteArray webpLossy(std::uint32_t width, std::uint32_t height) {
    return webp("VP8 ", QByteArray("\x30\x01\x00\x9d\x01\x2a", 6) + littleEndian(width, 2) + littleEndian(height, 2) +
                            QByteArray(20, '\0'));
}
// Width minus one and height minus one share one 32-bit value in 14-bit fields: 1024x768 packs
// 1023 | 767 << 14.
QByteArray webpLossless(std::uint32_t width, std::uint32_t height) {
    return webp("VP8L",
                QByteArray(1, '\x2f') + littleEndian((width - 1) | ((height - 1) << 14), 4) + QByteArray(8, '\0'));
}
// Each side is stored minus one in three bytes, so 16777216 still fits as 0xffffff; the first byte
// differs with animated, which the reader reports as the header's third field.
QByteArray webpExtended(std::uint32_t width, std::uint32_t height, bool animated) {
    return webp("VP8X", QByteArray(1, animated ? '\x12' : '\x10') + QByteArray(3, '\0') + littleEndian(width - 1, 3) +
                            littleEndian(height - 1, 3));
}

// Reads from the bytes as a file would, counting the reads.
struct Reader {
    QByteArray bytes;
    int reads = 0;
    // Each call counts one read and returns at most size bytes from offset, fewer near the end and
    // nothing past it, as a file read would.
    PictureReader reader() {
        return [this](std::int64_t offset, std::int64_t size) {
            ++reads;
            return offset >= bytes.size() ? QByteArray() : bytes.mid(offset, size);
        };
    }
};

// PictureKindOf sees only the first 16 bytes, while ReadPictureHeader also gets the total size,
// which is how a file cut short is told from a whole one.
PictureHeader headerOf(const QByteArray& bytes) {
    Reader reader{bytes};
    return ReadPictureHeader(PictureKindOf(bytes.left(16)), reader.reader(), bytes.size());
}
}  // namespace

TEST(PictureFile, KnowsEachFormatByItsFirstBytes) {
    struct Case {
        QByteArray bytes;
        PictureKind kind;
        const char* demuxer;
    };
    // Each case also checks the demuxer name that goes with the kind, and that an unknown kind has
    // none.
    const Case cases[] = {
        {jpeg(640, 480), PictureKind::Jpeg, "jpeg_pipe"},
        {png(640, 480), PictureKind::Png, "png_pipe"},
        {webpLossy(640, 480), PictureKind::WebP, "webp_pipe"},
        {bmp(640, 480), PictureKind::Bmp, "bmp_pipe"},
        {gif(640, 480), PictureKind::Gif, "gif"},
        {"GIF87a" + littleEndian(1, 4), PictureKind::Gif, "gif"},
        {"BMW is a car, not a picture", PictureKind::None, nullptr},  // "BM" without the reserved zeros
        {"RIFF\x10\x00\x00\x00"
         "AVI LIST",
         PictureKind::None, nullptr},
        {QByteArray("\xff\xd8", 2), PictureKind::None, nullptr},  // too short to tell
        {"This is not a picture.", PictureKind::None, nullptr},
        {QByteArray(), PictureKind::None, nullptr},
    };
    for (const Case& c : cases) {
        // The trace shows the 16 bytes PictureKindOf was given, in hex, so a failing case names
        // its bytes.
        SCOPED_TRACE(c.bytes.left(16).toHex().toStdString());
        EXPECT_EQ(PictureKindOf(c.bytes.left(16)), c.kind);
        EXPECT_STREQ(PictureDemuxer(c.kind), c.demuxer);
    }
}

TEST(PictureFile, ReadsTheSizeFromEveryKindOfHeader) {
    struct Case {
        const char* what;
        QByteArray bytes;
        PictureHeader header;
    };
    // PictureHeader{} means no size was found; a fourth field of true marks a file cut short whose
    // size was still read, and a third field of true marks an animation.
    const Case cases[] = {
        {"a camera's JPEG, its size after a 30 kB Exif block", jpeg(6000, 4000), {6000, 4000}},
        {"a progressive JPEG", jpeg(800, 600, 10, 0xc2), {800, 600}},
        {"a JPEG with fill bytes before a marker",
         QByteArray("\xff\xd8\xff\xff\xff", 5) + jpeg(320, 240).mid(3),
         {320, 240}},
        {"a JPEG whose scan comes before any frame header",
         QByteArray("\xff\xd8", 2) + jpegSegment(0xda, QByteArray(10, '\0')),
         {}},
        {"a JPEG cut short inside its Exif block", jpeg(6000, 4000).left(20000), {}},
        {"a JPEG with a segment length below two", QByteArray("\xff\xd8\xff\xe1\x00\x01", 6), {}},
        {"a JPEG whose markers lose their way", QByteArray("\xff\xd8\x12\x34", 4), {}},
        {"a PNG", png(1920, 1080), {1920, 1080}},
        {"a PNG cut short in its header", png(1920, 1080).left(20), {}},
        {"a PNG cut short in its data", png(1920, 1080).chopped(12) + QByteArray(100, 'x'), {1920, 1080, false, true}},
        {"a GIF cut short", gif(160, 120).chopped(1), {160, 120, false, true}},
        {"a BMP shorter than its header says", bmp(640, 480).chopped(1), {640, 480, false, true}},
        {"a WebP shorter than its header says", webpLossy(1024, 768).chopped(4), {1024, 768, false, true}},
        {"a GIF", gif(160, 120), {160, 120}},
        {"a BMP", bmp(640, 480), {640, 480}},
        {"a BMP stored top-down", bmp(640, -480), {640, 480}},
        {"a BMP with a width of zero", bmp(0, 480), {}},
        {"an OS/2 BMP", os2Bmp(320, 200), {320, 200}},
        {"a lossy WebP", webpLossy(1024, 768), {1024, 768}},
        {"a lossless WebP", webpLossless(1024, 768), {1024, 768}},
        {"an extended WebP", webpExtended(4000, 3000, false), {4000, 3000}},
        {"an animated WebP", webpExtended(400, 300, true), {400, 300, true}},
        {"a WebP of an unknown chunk", webp("ABCD", QByteArray(20, '\0')), {}},
        {"an empty file", QByteArray(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(headerOf(c.bytes), c.header);
    }
}

TEST(PictureFile, WalksAJpegWithoutReadingItsBody) {
    // A 64 kB Exif block and then the frame header: a few short reads, not the whole file.
    Reader reader{jpeg(6000, 4000, 65000) + QByteArray(10'000'000, '\x55')};
    // A 65000-byte Exif body and 10 MB after the picture: at most five reads means the walk skips
    // segments by their lengths rather than reading through them.
    EXPECT_EQ(ReadPictureHeader(PictureKind::Jpeg, reader.reader(), reader.bytes.size()), (PictureHeader{6000, 4000}));
    EXPECT_LE(reader.reads, 5);
    // A file of nothing but empty segments ends the walk after a bounded number of reads.
    QByteArray empties("\xff\xd8", 2);
    // Each empty segment is four bytes with a length of two, so the file is 40002 bytes of 10000
    // segments and holds no size at all.
    for (int i = 0; i < 10000; ++i) empties += QByteArray("\xff\xfe\x00\x02", 4);
    Reader many{empties};
    EXPECT_EQ(ReadPictureHeader(PictureKind::Jpeg, many.reader(), many.bytes.size()), PictureHeader{});
    // Fewer reads than segments: the walk must give up before it has looked at each one.
    EXPECT_LE(many.reads, 5000);
}

TEST(PictureFile, RefusesWhatWouldTakeTooMuchMemory) {
    struct Case {
        PictureHeader header;
        std::optional<OpenFailure> failure;
    };
    // The limits are on the pixel count and on each side: 20000x6000 (120 million) passes,
    // 12000x10001 (120012000) fails, 32767 wide passes and 32768 fails, and 100x65535, only
    // 6553500 pixels, fails on its height alone.
    const Case cases[] = {
        {{6000, 4000}, std::nullopt},  // 24 megapixels: a camera's photo
        {{1, 1}, std::nullopt},
        {{20000, 6000}, std::nullopt},  // 120 megapixels, the most that is shown
        {{12000, 10001}, OpenFailure::PictureTooLarge},
        {{30000, 30000}, OpenFailure::PictureTooLarge},
        {{32767, 100}, std::nullopt},  // a long panorama
        {{32768, 100}, OpenFailure::PictureTooLarge},
        {{100, 65535}, OpenFailure::PictureTooLarge},
        {{0xffffffff, 0xffffffff}, OpenFailure::PictureTooLarge},  // no overflow in the product
        {{0, 480}, OpenFailure::Damaged},                          // no size where the header keeps it
        {{640, 0}, OpenFailure::Damaged},
        {{640, 480, false, true}, OpenFailure::Damaged},  // cut short
        {{640, 480, true}, std::nullopt},                 // an animation: the decoder decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.header.width) + "x" + std::to_string(c.header.height));
        EXPECT_EQ(JudgePicture(c.header), c.failure);
    }
}

TEST(PictureFile, TheLookBeforeTheDecoderRefusesABombAndADamagedPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<OpenFailure> failure;
        PictureKind kind;
    };
    // Each file is written out and checked by path; the check must also report the kind and the
    // first 16 bytes it read, and a text file named like a JPEG has no kind and is let through.
    const Case cases[] = {
        {"photo.jpg", jpeg(6000, 4000), std::nullopt, PictureKind::Jpeg},
        {"bomb.png", png(30000, 30000) + QByteArray(2000, '\0'), OpenFailure::PictureTooLarge, PictureKind::Png},
        {"bomb.gif", gif(65535, 65535), OpenFailure::PictureTooLarge, PictureKind::Gif},
        {"bomb.webp", webpExtended(16777216, 16777216, false), OpenFailure::PictureTooLarge, PictureKind::WebP},
        {"cut.png", png(640, 480).left(18), OpenFailure::Damaged, PictureKind::Png},
        {"cut-in-data.png", png(640, 480).chopped(5), OpenFailure::Damaged, PictureKind::Png},
        {"noframe.jpg", QByteArray("\xff\xd8\xff\xe0\x00\x04\x00\x00", 8), OpenFailure::Damaged, PictureKind::Jpeg},
        {"text.jpg", "only a name like a picture", std::nullopt, PictureKind::None},  // the decoder decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // QFile::encodeName gives the path as the local 8-bit bytes that CheckMediaFile takes.
        const MediaFileCheck check = CheckMediaFile(QFile::encodeName(file.fileName()));
        EXPECT_EQ(check.failure, c.failure);
        EXPECT_EQ(check.picture, c.kind);
        EXPECT_EQ(check.header, c.bytes.left(16));
    }
}

TEST(PictureFile, AJpegFarLargerThanTheScreenIsDecodedSmaller) {
    struct Case {
        PictureHeader header;
        int screenWidth, screenHeight;
        int halvings;
    };
    // The count is at most three and is zero without a screen size; 30000x30000 on a 640x480
    // screen would need more halvings but gets three.
    const Case cases[] = {
        {{6000, 4000}, 1280, 720, 1},   // 3000x2000: still larger than the screen however turned
        {{6000, 4000}, 800, 600, 2},    // 1500x1000
        {{6000, 4000}, 1920, 1080, 1},  // 3000x2000
        {{4000, 6000}, 1920, 1080, 1},  // a photo standing up
        {{3840, 2160}, 1920, 1080, 0},  // halved it would stand 1080 high, less than the screen is wide
        {{1920, 1080}, 1920, 1080, 0}, {{320, 240}, 1280, 720, 0},
        {{30000, 30000}, 640, 480, 3},  // never more than three halvings
        {{6000, 4000}, 0, 0, 0},        // no screen to go by
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.header.width) + "x" + std::to_string(c.header.height) + " on " +
                     std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        EXPECT_EQ(JpegReduction(c.header, c.screenWidth, c.screenHeight), c.halvings);
    }
}
