// The list-file reader and codec on any bytes: the reader gives the items the codec finds in the
// text, every item is free of line ends and zero bytes, and writing the items and reading them
// again gives the same items.
#include "FuzzCheck.h"
#include "ListFile.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void expectSameItems(const std::vector<QByteArray>& a, const std::vector<QByteArray>& b) {
    ZK_FUZZ_CHECK(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ZK_FUZZ_CHECK(a[i] == b[i]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const std::vector<ItemSpan> lines = ListLines(text);
    const std::vector<QByteArray> items = ParseListText(text);
    ZK_FUZZ_CHECK(lines.size() == items.size());
    qsizetype previousEnd = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ItemSpan& line = lines[i];
        // In order, inside the text, and the item is exactly the bytes of its place.
        ZK_FUZZ_CHECK(line.offset >= previousEnd && line.size >= 0 && line.offset + line.size <= text.size());
        ZK_FUZZ_CHECK(items[i] == text.sliced(line.offset, line.size));
        previousEnd = line.offset + line.size;
        for (char c : items[i]) ZK_FUZZ_CHECK(c != '\r' && c != '\n' && c != '\0');
    }

    // The written form reads back to the same items.
    const QByteArray written = ListText(items);
    expectSameItems(ParseListText(written), items);
    ZK_FUZZ_CHECK(ListText(ParseListText(written)) == written);

    // The reader sees the same items in a file holding the bytes.
    const ListFileContents read = ReadListFile(FileHolding(data, size));
    const void* zero = size == 0 ? nullptr : std::memchr(data, 0, size);
    const std::size_t kept =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data) : size;
    ZK_FUZZ_CHECK(read.text == text.first(static_cast<qsizetype>(kept)));
    ZK_FUZZ_CHECK(read.lines.size() == items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        ZK_FUZZ_CHECK(read.text.sliced(read.lines[i].offset, read.lines[i].size) == items[i]);
    return 0;
}
