// Reads of neighbouring byte ranges of an archive served from one buffer.
#pragma once

#include "engine/facade/ZipAbstractFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZipEngine {

// A view onto `file` below `limit` that refills its buffer with one
// positional read from the requested offset whenever a request leaves it,
// reading ahead up to its capacity. Records that lie close together, such as
// the local headers and data of many small entries, then cost one system
// call per buffer instead of one or two each. A file held in memory is viewed
// directly, without copying.
class ZipReadWindow
{
public:
    ZipReadWindow(const CZipAbstractFile& file, std::uint64_t limit, std::size_t capacity);

    // The `size` bytes at `offset`, which the caller has checked lie below
    // the limit. Valid until the next call; a request larger than the
    // capacity makes the buffer that large for it.
    const unsigned char* view(std::uint64_t offset, std::size_t size);

    // Frees a buffer that a large request grew beyond the capacity.
    void shrinkToCapacity();

private:
    const CZipAbstractFile& m_file;
    const unsigned char* m_direct;
    std::uint64_t m_limit;
    std::size_t m_capacity;
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_start = 0; // file offset of m_buffer[0]
    std::size_t m_filled = 0;
};

} // namespace ZipEngine
