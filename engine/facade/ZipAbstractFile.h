// A file the archive engine reads from or writes to: a disk file or a block
// of memory. Every failure raises CZipException.
#pragma once

#include "platform/os/GatheredWrite.h"

#include <cstddef>
#include <cstdint>

class CZipAbstractFile
{
public:
    enum ESeekOrigin
    {
        begin = 0,
        current = 1,
        end = 2
    };

    virtual ~CZipAbstractFile() = default;

    // Reads up to `count` bytes at the position and advances it by the bytes
    // delivered; gives that number (0 at or past the end).
    virtual std::uint64_t Read(void* buffer, std::uint64_t count) = 0;
    // Writes `count` bytes at the position, lengthening the file as needed.
    virtual void Write(const void* buffer, std::uint64_t count) = 0;
    // Moves the position; a target before the first byte raises.
    virtual std::uint64_t Seek(std::int64_t offset, int origin) = 0;
    virtual std::uint64_t GetPosition() const = 0;
    virtual std::uint64_t GetLength() const = 0;
    virtual void SetLength(std::uint64_t length) = 0;
    virtual void Flush() = 0;

    // Reads exactly `count` bytes at `offset` without touching the position;
    // raises when fewer are there. Safe to call from several threads at once
    // as long as nobody writes.
    virtual void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const = 0;

    // Writes `count` bytes of `source`, read from `offset` on, at the
    // position, in bounded memory; raises when fewer are there. Nobody may
    // write `source` meanwhile.
    virtual void CopyFrom(const CZipAbstractFile& source, std::uint64_t offset, std::uint64_t count);

    // Writes the `count` runs at `runs`, one after another, at the position:
    // in as few system calls as the file can, without copying them together
    // (see Velk::OS::File::writeGathered); here, one Write per run.
    virtual void WriteGathered(const Velk::OS::ByteRun* runs, std::size_t count);

    // The whole content when it lies in memory, so it can be read in place;
    // null for a disk file (and for an empty in-memory file).
    virtual const unsigned char* GetDirectData() const { return nullptr; }

protected:
    CZipAbstractFile() = default;
    CZipAbstractFile(const CZipAbstractFile&) = default;
    CZipAbstractFile& operator=(const CZipAbstractFile&) = default;
};
