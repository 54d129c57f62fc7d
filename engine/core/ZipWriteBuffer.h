// What an archive writer writes, gathered into pieces of a few MiB before
// they go to the file.
#pragma once

#include "engine/facade/ZipAbstractFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZipEngine {

// Gathers records and small data for `out` in a buffer and writes it in one
// call whenever it holds a piece of `pieceBytes`, so that the records and
// data of many small entries cost one system call per piece instead of two
// each. Data at least a piece long goes to the file straight, without being
// copied. The buffer takes room for a piece and the largest record at the
// first bytes it is given, so that it never grows while pages that a small
// archive does not reach stay untouched. A piece of 0 bytes writes
// everything straight. Data that stays where it is until the buffer is
// flushed (writeLasting) is not copied into it at all: a piece then goes
// out as one gathered write of the gathered bytes and that data, in order.
//
// A write that fails raises from the call that made it: the call that
// filled the piece, a later one or flush(). What was gathered then is lost,
// and so is the output; nothing written after it makes sense.
class ZipWriteBuffer
{
public:
    ZipWriteBuffer(CZipAbstractFile& out, std::size_t pieceBytes);

    ZipWriteBuffer(const ZipWriteBuffer&) = delete;
    ZipWriteBuffer& operator=(const ZipWriteBuffer&) = delete;

    // The bytes gathered and not yet written. Records are appended to it in
    // place; gathered() then tells the buffer.
    std::vector<unsigned char>& pending();
    // After bytes were appended to pending(): writes them once they fill a
    // piece.
    void gathered();
    // Appends `count` bytes at `data` after the gathered ones.
    void write(const void* data, std::uint64_t count);
    // Appends the `count` bytes at `data`, which stay there unchanged until
    // the next flush() (or the buffer's end), without copying them.
    void writeLasting(const void* data, std::uint64_t count);
    // Appends the `count` bytes at `offset` of `source` after the gathered
    // ones, copied file to file (see CZipAbstractFile::CopyFrom).
    void copyFrom(const CZipAbstractFile& source, std::uint64_t offset, std::uint64_t count);
    // Writes what is gathered.
    void flush();

    // Bytes taken so far, gathered or written: the offset of the next one.
    std::uint64_t offset() const { return m_written + gatheredBytes(); }

private:
    // Lasting data to write after the gathered bytes before `pendingEnd`.
    struct LastingRun
    {
        std::size_t pendingEnd;
        Velk::OS::ByteRun run;
    };

    // Raises when the archive cannot grow by `count` bytes more.
    void requireRoomFor(std::uint64_t count) const;
    std::uint64_t gatheredBytes() const { return m_pending.size() + m_lastingBytes; }

    CZipAbstractFile& m_out;
    const std::size_t m_pieceBytes;
    std::vector<unsigned char> m_pending;
    std::vector<LastingRun> m_lasting;
    std::uint64_t m_lastingBytes = 0;
    // The runs of a gathered write, kept for the next one.
    std::vector<Velk::OS::ByteRun> m_runs;
    std::uint64_t m_written = 0;
};

} // namespace ZipEngine
