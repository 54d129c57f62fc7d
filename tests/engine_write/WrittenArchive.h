// Archives written through the engine for the tests, described as plain
// entries, and read back through it.
#pragma once

#include "engine/facade/ZipArchive.h"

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

// Adds `entries` to an archive open for writing, the way a package saves:
// folders (names ending with `/`) through OpenNewFile/CloseNewFile, files
// through AddNewFile; all with kFixedModTime.
void addEntries(CZipArchive& archive, const std::vector<EntrySpec>& entries);

// The bytes of a new archive holding `entries`.
std::string writeArchive(const std::vector<EntrySpec>& entries);

struct ReadEntry
{
    std::wstring name; // `\`-delimited, as the engine hands it out
    bool directory = false;
    std::string data;
};

// Every entry of an archive open for reading, with its extracted data.
std::vector<ReadEntry> readEntries(CZipArchive& archive);

// The entry name the engine hands out for a spec's UTF-8 `/` name.
std::wstring packageName(const std::string& utf8Name);

// Bytes that do not compress: a fixed pseudo-random sequence.
std::string incompressibleBytes(std::size_t size);
// Bytes that compress well: repeated text.
std::string compressibleBytes(std::size_t size);

std::uint32_t crc32Of(const std::string& bytes);

} // namespace enginewrite
