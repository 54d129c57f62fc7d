/*
 * Reads a ZIP archive straight from its bytes, so tests can look at what was stored. The end
 * record gives the entry count and the directory's start; each directory record then yields a name
 * and leads to the local header where the data sits. A broken directory gives an empty list, while
 * an entry that can't be unpacked keeps its name with no data.
 */
#include "tests/velkarc/StoredEntries.h"

#include "tests/fixtures/TempDir.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>

namespace velkarc_test {

namespace {

// Does no bounds check, so callers test the range first. Bytes 34 12 with width 2 give 0x12, then
// 0x1234.
std::uint32_t little(const std::string& bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The bytes of the entry whose local header is at `offset`, uncompressed.
std::optional<std::string> entryData(const std::string& archive, std::size_t offset, std::uint32_t method,
                                     std::size_t compressed, std::size_t size)
{
    if (offset + 30 > archive.size())
        return std::nullopt;
    // The name and extra lengths come from the local header, as its extra field may differ in
    // length from the directory's.
    const std::size_t start = offset + 30 + little(archive, offset + 26, 2) + little(archive, offset + 28, 2);
    if (start + compressed > archive.size())
        return std::nullopt;
    const std::string stored = archive.substr(start, compressed);
    if (method == 0)
        return stored;
    if (method != 8)
        return std::nullopt;
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::string data(size, '\0');
    // With a null actual-size pointer, libdeflate succeeds only if the output fills exactly `size`
    // bytes.
    if (libdeflate_deflate_decompress(decompressor.get(), stored.data(), stored.size(), data.data(), data.size(),
                                      nullptr) != LIBDEFLATE_SUCCESS)
        return std::nullopt;
    return data;
}

} // namespace

std::vector<StoredEntry> storedEntries(const std::string& path)
{
    const std::string archive = velk_test::readFileBytes(path);
    // Searches backwards because the end record comes last, followed at most by the archive
    // comment.
    const std::size_t end = archive.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > archive.size())
        return {};
    const std::size_t count = little(archive, end + 10, 2);
    std::size_t at = little(archive, end + 16, 4);
    std::vector<StoredEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 46 > archive.size() || little(archive, at, 4) != 0x02014b50)
            return {};
        const std::size_t nameLength = little(archive, at + 28, 2);
        const std::size_t recordLength = 46 + nameLength + little(archive, at + 30, 2) + little(archive, at + 32, 2);
        if (at + recordLength > archive.size())
            return {};
        entries.push_back({archive.substr(at + 46, nameLength),
                           entryData(archive, little(archive, at + 42, 4), little(archive, at + 10, 2),
                                     little(archive, at + 20, 4), little(archive, at + 24, 4))});
        // Records vary in length: a 5-byte name with no extra field or comment advances 51 bytes.
        at += recordLength;
    }
    return entries;
}

} // namespace velkarc_test
