// Archives written through the engine's writer for the tests, described as
// plain entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginewrite {

struct EntrySpec
{
    std::string name; // UTF-8, `/`-delimited; a folder's ends with `/`
    std::string data;
    int level = -1;
    std::uint64_t replaceIndex = ~std::uint64_t{0};
};

// A fixed modification time for written entries: 2023-11-14 22:13:20 UTC.
inline constexpr std::int64_t kFixedModTime = 1700000000;

// The archive bytes the writer makes of `entries`: names ending with `/`
// become data-less folder entries, the others file entries.
std::string writeArchive(const std::vector<EntrySpec>& entries, std::int64_t modTime = kFixedModTime);

// Bytes that do not compress: a fixed pseudo-random sequence.
std::string incompressibleBytes(std::size_t size);
// Bytes that compress well: repeated text.
std::string compressibleBytes(std::size_t size);

std::uint32_t crc32Of(const std::string& bytes);

} // namespace enginewrite
