// One entry to extract with CZipArchive::ExtractFilesKeeping, and the list
// of them that it takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CZipMemFile;
class CZipKeptEntry;

struct CZipExtraction
{
    std::uint64_t index;
    CZipMemFile* target;
    // Receives the kept entry when not null.
    std::shared_ptr<const CZipKeptEntry>* kept = nullptr;
};

// The entries of one extraction by position, each made when it is asked
// for, so that a caller with many entries need not hold a list of them all
// while they are extracted. `at` is called from several threads at once.
class CZipExtractionList
{
public:
    CZipExtractionList(std::size_t count, std::function<CZipExtraction(std::size_t position)> at)
        : m_count(count), m_at(std::move(at))
    {
    }
    // The entries of `entries`, which must outlive the list.
    CZipExtractionList(const std::vector<CZipExtraction>& entries)
        : CZipExtractionList(entries.size(), [&entries](std::size_t position) { return entries[position]; })
    {
    }

    std::size_t size() const { return m_count; }
    CZipExtraction operator[](std::size_t position) const { return m_at(position); }

private:
    std::size_t m_count;
    std::function<CZipExtraction(std::size_t)> m_at;
};
