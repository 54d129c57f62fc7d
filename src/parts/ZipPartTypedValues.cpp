// Typed values in a part's content: each value is its little-endian memory
// image, an array the images one after another, with nothing added.
#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipMemFile.h"
#include "src/parts/ByteOrder.h"
#include "src/parts/ZipPartContent.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace Velk::Serialization {

namespace {

// A byte other than 0 and 1 would leave a bool that holds no valid value;
// such bytes read as true.
void normaliseBools(bool* values, std::uint64_t count)
{
    auto* bytes = reinterpret_cast<unsigned char*>(values);
    for (std::uint64_t i = 0; i < count; ++i)
        bytes[i] = bytes[i] != 0 ? 1 : 0;
}

} // namespace

// The byte-order tests below are plain `if`s on a constant rather than
// `if constexpr`, so that the big-endian path is compiled and checked on
// every host; the compiler drops the branch that cannot run.

template <typename T>
bool ZipPart::writeValues(const T* values, std::uint32_t count)
{
    if (count == 0)
        return false;
    const std::uint64_t bytes = std::uint64_t{count} * sizeof(T);
    if (ByteOrder::kHostIsLittleEndian || sizeof(T) == 1)
        return writeRaw(values, bytes);
    if (count == 1) {
        T local = *values;
        ByteOrder::reverseEach(&local, sizeof(T), 1);
        return writeRaw(&local, bytes);
    }
    std::vector<unsigned char> converted(static_cast<std::size_t>(bytes));
    std::memcpy(converted.data(), values, converted.size());
    ByteOrder::reverseEach(converted.data(), sizeof(T), count);
    return writeRaw(converted.data(), bytes);
}

template <typename T>
bool ZipPart::readValues(T* values, std::uint32_t count, bool wholeValue) const
{
    const std::uint64_t wanted = std::uint64_t{count} * sizeof(T);
    const std::uint64_t delivered = impl()->Read(values, wanted);
    // A value that arrived only in part keeps its bytes as they came.
    if (!ByteOrder::kHostIsLittleEndian && sizeof(T) > 1)
        ByteOrder::reverseEach(values, sizeof(T), delivered / sizeof(T));
    if constexpr (std::is_same_v<T, bool>)
        normaliseBools(values, delivered);
    return wholeValue ? delivered == wanted : delivered != 0;
}

#define VELK_PART_TYPED_OPERATIONS(T)                                                                      \
    bool ZipPart::write(const T* values, std::uint32_t count)                                              \
    {                                                                                                      \
        return writeValues(values, count);                                                                 \
    }                                                                                                      \
    bool ZipPart::write(const T& value)                                                                    \
    {                                                                                                      \
        return writeValues(&value, 1);                                                                     \
    }                                                                                                      \
    bool ZipPart::read(T* values, std::uint32_t count) const                                               \
    {                                                                                                      \
        return readValues(values, count, false);                                                           \
    }                                                                                                      \
    bool ZipPart::read(T& value) const                                                                     \
    {                                                                                                      \
        return readValues(&value, 1, true);                                                                \
    }

VELK_PART_TYPED_OPERATIONS(double)
VELK_PART_TYPED_OPERATIONS(float)
VELK_PART_TYPED_OPERATIONS(std::uint64_t)
VELK_PART_TYPED_OPERATIONS(unsigned int)
VELK_PART_TYPED_OPERATIONS(unsigned short)
VELK_PART_TYPED_OPERATIONS(unsigned char)
VELK_PART_TYPED_OPERATIONS(std::int64_t)
VELK_PART_TYPED_OPERATIONS(int)
VELK_PART_TYPED_OPERATIONS(short)
VELK_PART_TYPED_OPERATIONS(char)
VELK_PART_TYPED_OPERATIONS(bool)

#undef VELK_PART_TYPED_OPERATIONS

} // namespace Velk::Serialization
