// Dropped-path decoding on any bytes: every path a drop yields is an absolute local path, and a
// path written as a file URL (each byte outside the plain set percent-encoded) comes back exact.
#include "DroppedPaths.h"
#include "FuzzCheck.h"

#include <QMimeData>

#include <cstdint>

namespace {
QByteArray fileUrl(const QByteArray& path) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray url = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' || byte == '_' || byte == '.' ||
                           byte == '~';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 15];
        }
    }
    return url;
}

std::vector<QByteArray> drop(const QByteArray& uriList) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    return DroppedPaths(data);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));

    for (const QByteArray& path : drop(input)) ZK_FUZZ_CHECK(path.startsWith('/'));

    // The bytes as a path: line ends and zero bytes cannot be part of a name that a list holds,
    // so only paths without them must come back whole.
    const QByteArray path = '/' + input;
    if (!path.contains('\r') && !path.contains('\n') && !path.contains('\0')) {
        const std::vector<QByteArray> paths = drop(fileUrl(path) + "\r\n");
        ZK_FUZZ_CHECK(paths.size() == 1 && paths.front() == path);
    }
    return 0;
}
