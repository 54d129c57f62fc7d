// One entry to extract with CZipArchive::ExtractFilesKeeping.
#pragma once

#include <cstdint>
#include <memory>

class CZipMemFile;
class CZipKeptEntry;

struct CZipExtraction
{
    std::uint64_t index;
    CZipMemFile* target;
    // Receives the kept entry when not null.
    std::shared_ptr<const CZipKeptEntry>* kept = nullptr;
    // Where a deflated entry's compressed bytes are kept: its share of one
    // block for all the entries of a call (set by the reader).
    std::shared_ptr<unsigned char> keptBytes = nullptr;
};
