// Writing side of a stream: typed values and raw bytes.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

/// The writing side of a stream: typed values as little-endian images and
/// raw bytes. Every write starts at the stream's position, overwrites or
/// lengthens the content, and moves the position past what it wrote.
class VELK_ARCHIVE_API IWriteStreamBase
{
public:
    /// Destroying a stream that a folder holds (a part) destroys the part
    /// and takes it out of its folder.
    virtual ~IWriteStreamBase();

    /// Whether values are written as binary images rather than as text.
    virtual bool binaryFormat() const = 0;

    /// @name Typed writes
    //@{
    /// Writes the `count` values (not bytes) at `values`, or one `value`, of
    /// one type, as little-endian images with nothing added (`bool` as one
    /// byte 0 or 1). True when written; false when the
    /// stream refused the bytes (the content may then hold part of them).
    virtual bool write(const double* values, std::uint32_t count) = 0;
    virtual bool write(const double& value) = 0;
    virtual bool write(const float* values, std::uint32_t count) = 0;
    virtual bool write(const float& value) = 0;
    virtual bool write(const std::uint64_t* values, std::uint32_t count) = 0;
    virtual bool write(const std::uint64_t& value) = 0;
    virtual bool write(const unsigned int* values, std::uint32_t count) = 0;
    virtual bool write(const unsigned int& value) = 0;
    virtual bool write(const unsigned short* values, std::uint32_t count) = 0;
    virtual bool write(const unsigned short& value) = 0;
    virtual bool write(const unsigned char* values, std::uint32_t count) = 0;
    virtual bool write(const unsigned char& value) = 0;
    virtual bool write(const std::int64_t* values, std::uint32_t count) = 0;
    virtual bool write(const std::int64_t& value) = 0;
    virtual bool write(const int* values, std::uint32_t count) = 0;
    virtual bool write(const int& value) = 0;
    virtual bool write(const short* values, std::uint32_t count) = 0;
    virtual bool write(const short& value) = 0;
    virtual bool write(const char* values, std::uint32_t count) = 0;
    virtual bool write(const char& value) = 0;
    virtual bool write(const bool* values, std::uint32_t count) = 0;
    virtual bool write(const bool& value) = 0;
    //@}

    /// Passes on any buffered output; a part keeps its content in memory
    /// and does nothing.
    virtual void flush() = 0;
    /// Writes the `length` bytes at `buffer` as they are, with no length
    /// prefix and no terminator. Gives `length` when written, 0 when the
    /// stream refused them or `length` is 0.
    virtual std::uint32_t writeByteArray(const char* buffer, std::uint32_t length) = 0;
};

} // namespace Sarn
