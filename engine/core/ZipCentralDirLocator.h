// Finds an archive's central directory from its end records, before any of
// the directory is read.
#pragma once

#include "engine/facade/ZipAbstractFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZipEngine {

struct ZipCentralDirLocation
{
    std::uint64_t start = 0; // file position of the first record
    std::uint64_t size = 0;  // bytes of records
    std::uint64_t count = 0; // entries the end records declare
    // Added to every recorded offset to get a file position: the length of
    // data in front of the archive (a self-extractor stub) when the offsets
    // were not adjusted for it, else 0.
    std::uint64_t shift = 0;
    std::string comment; // the archive comment's bytes
};

// What the search for the end record reads first, from the end of the file:
// the record and a comment of up to 4,074 bytes. The rest of the search
// window is read only for an archive whose record is not found there.
inline constexpr std::size_t kEndFirstReadSize = 4096;

// Searches the last 65,557 bytes for the end-of-central-directory record
// and follows a ZIP64 locator when one precedes it. The last record whose
// fields are consistent with the file wins, one whose offsets hold as
// recorded before one that needs a shift. Multi-disk archives, records
// that do not fit the file and entry counts the directory cannot hold raise
// CZipException.
ZipCentralDirLocation locateCentralDirectory(const CZipAbstractFile& file);

} // namespace ZipEngine
