// The engine's file over reads that the host makes for it (see
// ZipCatalog::ReadAt): read-only, of a fixed size. The catalog and the
// editor open archives through it that the host holds in its own way (a
// file it spooled standard input to, say).
#pragma once

#include "engine/facade/ZipAbstractFile.h"

#include <Velk/Serialization/ZipCatalog.h>

#include <cstdint>

namespace Velk::Serialization {

class HostFile : public CZipAbstractFile
{
public:
    HostFile(ZipCatalog::ReadAt readAt, std::uint64_t size);

    std::uint64_t Read(void* buffer, std::uint64_t count) override;
    void Write(const void*, std::uint64_t) override;
    std::uint64_t Seek(std::int64_t offset, int origin) override;
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetLength() const override { return m_size; }
    void SetLength(std::uint64_t) override;
    void Flush() override {}
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override;

private:
    ZipCatalog::ReadAt m_readAt;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
};

} // namespace Velk::Serialization
