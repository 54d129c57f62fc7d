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
};
