// Writing entries through CZipArchive and reading them back through it.
#pragma once

#include "WrittenArchive.h"
#include "ZipArchive.h"

#include <string>
#include <vector>

namespace enginewrite {

// Adds `entries` to an archive open for writing, the way a package saves:
// folders (names ending with `/`) through OpenNewFile/CloseNewFile, files
// through AddNewFile.
void addEntries(CZipArchive& archive, const std::vector<EntrySpec>& entries);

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

} // namespace enginewrite
