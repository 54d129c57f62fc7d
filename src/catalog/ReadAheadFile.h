// A read-only file that serves small reads from a window of the bytes that
// follow them, read in one call: the catalog reads the local header and data
// of entry after entry in file order, and an archive of many tiny entries
// would otherwise cost a system call for each.
#pragma once

#include "engine/facade/ZipAbstractFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Velk::Serialization {

class ReadAheadFile : public CZipAbstractFile
{
public:
    explicit ReadAheadFile(std::unique_ptr<CZipAbstractFile> file);

    std::uint64_t Read(void* buffer, std::uint64_t count) override { return m_file->Read(buffer, count); }
    void Write(const void* buffer, std::uint64_t count) override { m_file->Write(buffer, count); }
    std::uint64_t Seek(std::int64_t offset, int origin) override { return m_file->Seek(offset, origin); }
    std::uint64_t GetPosition() const override { return m_file->GetPosition(); }
    std::uint64_t GetLength() const override { return m_length; }
    void SetLength(std::uint64_t length) override { m_file->SetLength(length); }
    void Flush() override { m_file->Flush(); }
    // A read of less than half the window comes from the window, which is
    // filled from `offset` on when it does not hold the bytes; larger reads,
    // and reads whose window would not read, go to the file itself.
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override;

private:
    std::unique_ptr<CZipAbstractFile> m_file;
    // Read-only: the length stays what it was at opening.
    std::uint64_t m_length;
    // Several threads may read at once; the window is one for all of them.
    mutable std::mutex m_lock;
    mutable std::vector<unsigned char> m_window;
    mutable std::uint64_t m_windowStart = 0;
    mutable std::uint64_t m_windowLength = 0;
};

} // namespace Velk::Serialization
