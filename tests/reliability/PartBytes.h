// A part's whole content as bytes, read and written through its stream.
#pragma once

#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velk_test {

// Reads the part from its start; its position is left at the end.
inline std::string contentOf(Velk::Serialization::ZipPart& part)
{
    std::string bytes(static_cast<std::size_t>(part.size()), '\0');
    part.seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
    unsigned int count = static_cast<unsigned int>(bytes.size());
    if (count != 0)
        part.readByteArray(bytes.data(), count);
    bytes.resize(count);
    return bytes;
}

// Writes `bytes` at the part's position; a short write fails the test.
inline void writeAll(Velk::Serialization::ZipPart& part, const std::string& bytes)
{
    ASSERT_EQ(part.writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size())), bytes.size());
}

} // namespace velk_test
