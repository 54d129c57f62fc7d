// Reads an existing archive: finds and checks the central directory, then
// extracts entries on request. Nothing of an entry's data is trusted before
// it has been checked against the central directory and the file's bounds.
#pragma once

#include "ZipAbstractFile.h"
#include "ZipExtraction.h"
#include "ZipFileHeader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZipMemFile;

namespace ZipEngine {

class ZipArchiveReader
{
public:
    // Reads and checks the central directory of `file`, which must outlive
    // the reader. Raises CZipException for anything that is not a readable
    // archive.
    explicit ZipArchiveReader(CZipAbstractFile& file);
    ~ZipArchiveReader();

    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

    std::uint64_t count() const { return m_headers.size(); }
    CZipFileHeader* fileInfo(std::uint64_t index)
    {
        return index < m_headers.size() ? &m_headers[index] : nullptr;
    }

    // Sets `target`'s length to the entry's size and fills it with the
    // entry's data, checking the local header, size and CRC-32. Raises
    // CZipException on any mismatch, for encrypted entries and for methods
    // other than stored and deflate.
    void extractFile(std::uint64_t index, CZipMemFile& target, bool rewind);

    // The archive comment's bytes.
    const std::string& comment() const { return m_comment; }

    // The kept form of an entry without its data (a directory's).
    std::shared_ptr<const CZipKeptEntry> keepEntry(std::uint64_t index) const;

    // Extracts each entry as extractFile does, leaving every target at
    // position 0 and filling each `kept` that is not null with the entry's
    // kept form, on the codec threads (ZipWorkerPool). Entries
    // go to the threads in consecutive batches of bounded size, so that the
    // memory in flight stays small. On a failure the entries before the
    // first failing one are extracted, later batches are not started, and
    // the failure of the lowest position in `entries` is raised: what
    // extracting them one after another would have raised.
    void extractFiles(const std::vector<CZipExtraction>& entries);
    // Gives the deflated entries among `entries` that keep their form one
    // block for their compressed bytes, each its share in keptBytes: one
    // allocation for all of them, rather than one per entry on the codec
    // threads.
    void assignKeptBytes(std::vector<CZipExtraction>& entries) const;

private:
    // The decompressor and the buffer for compressed bytes read from a disk
    // file. Extraction touches nothing else that changes, so entries can be
    // extracted side by side, each with a Codec of its own.
    struct Codec;

    void readCentralDirectory();
    void checkEntryLayout();
    void extractWith(Codec& codec, const CZipExtraction& entry) const;

    CZipAbstractFile& m_file;
    std::vector<CZipFileHeader> m_headers;
    // Per entry, the file position of its data (after the local header).
    std::vector<std::uint64_t> m_dataOffsets;
    // Where the central directory starts: every entry lies before it.
    std::uint64_t m_centralDirStart = 0;
    std::string m_comment;
    std::unique_ptr<Codec> m_codec;
};

} // namespace ZipEngine
