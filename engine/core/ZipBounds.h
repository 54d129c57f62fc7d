// Range checks for offsets and lengths read from an archive, none of which
// can be trusted not to overflow.
#pragma once

#include <cstdint>

namespace ZipEngine {

// True when [offset, offset + length) ends at or before `limit`, without
// overflowing.
inline bool fitsWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t limit)
{
    return offset <= limit && length <= limit - offset;
}

} // namespace ZipEngine
