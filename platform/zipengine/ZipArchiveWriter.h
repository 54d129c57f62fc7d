// Writes a new archive sequentially: each entry's local header and data as
// it is added, the central directory when it is finished.
#pragma once

#include "ZipAbstractFile.h"
#include "ZipAddNewFileInfo.h"
#include "ZipFileHeader.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZipArchiveWriter
{
public:
    // Writes from the start of `out`, which must be empty and outlive the
    // writer.
    explicit ZipArchiveWriter(CZipAbstractFile& out);
    ~ZipArchiveWriter();

    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    std::uint64_t GetCount() const { return m_headers.size(); }
    CZipFileHeader* GetFileInfo(std::uint64_t index)
    {
        return index < m_headers.size() ? &m_headers[index] : nullptr;
    }

    // A data-less entry described by `header` (name, attributes, time).
    void AddEmptyEntry(const CZipFileHeader& header);
    // A file entry with the whole content of the request's file.
    void AddFile(const CZipAddNewFileInfo& info);
    // Writes the central directory and the end records.
    void Finish();

private:
    struct Codec;

    void WriteEntry(CZipFileHeader header, const unsigned char* data, std::uint64_t size, int level,
                    std::uint64_t replaceIndex);
    void WriteOut(const void* bytes, std::uint64_t count);

    CZipAbstractFile& m_out;
    std::vector<CZipFileHeader> m_headers;
    std::unique_ptr<Codec> m_codec;
    // Bytes written so far: the offset of the next record. Kept here rather
    // than asked of `m_out`, which may be a pipe or a device.
    std::uint64_t m_offset = 0;
    // Finished, or a write failed part-way: no further records make sense.
    bool m_done = false;
};
