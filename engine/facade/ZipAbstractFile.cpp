/*
 * Gives the default forms of the two bulk writes, built on ReadAt and Write alone, so that a file
 * class overrides them only when it has a faster way.
 */
#include "engine/facade/ZipAbstractFile.h"

#include <algorithm>
#include <vector>

namespace {

// Bytes moved per read and write of a copy through memory.
constexpr std::uint64_t kCopyPieceBytes = std::uint64_t{1} << 20;

} // namespace

void CZipAbstractFile::CopyFrom(const CZipAbstractFile& source, std::uint64_t offset, std::uint64_t count)
{
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(count, kCopyPieceBytes)));
    // A count of 2.5 MiB moves as 1, 1 and 0.5 MiB. A failure midway leaves the earlier pieces
    // written.
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t length = std::min<std::uint64_t>(count - done, piece.size());
        source.ReadAt(offset + done, piece.data(), length);
        Write(piece.data(), length);
        done += length;
    }
}

void CZipAbstractFile::WriteGathered(const Velk::OS::ByteRun* runs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        Write(runs[i].data, runs[i].size);
}
