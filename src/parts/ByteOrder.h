// Byte order of the values in a part's content: always little-endian, so a
// big-endian host reverses each value's bytes on the way in and out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Velk::Serialization::ByteOrder {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "values are stored little-endian; a mixed-endian host has no conversion here");

inline constexpr bool kHostIsLittleEndian = std::endian::native == std::endian::little;

// Reverses the bytes of each of `count` elements of `width` bytes at `data`.
inline void reverseEach(void* data, std::size_t width, std::uint64_t count)
{
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::uint64_t i = 0; i < count; ++i, bytes += width) {
        for (std::size_t low = 0, high = width; low + 1 < high; ++low, --high)
            std::swap(bytes[low], bytes[high - 1]);
    }
}

} // namespace Velk::Serialization::ByteOrder
