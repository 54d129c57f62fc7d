// Reading side of a stream: typed values, raw bytes and sub-streams.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

class IBinaryReadStream;

/// The reading side of a stream: typed values as little-endian images, raw
/// bytes and read-only windows (sub-streams). Every read starts at the
/// stream's position and moves it past the bytes it took; the reads are
/// const, though they move the position.
class VELK_ARCHIVE_API IReadStreamBase
{
public:
    /// Destroying a stream that a folder holds (a part) destroys the part
    /// and takes it out of its folder.
    virtual ~IReadStreamBase();

    /// Whether values are read as binary images rather than as text.
    virtual bool binaryFormat() const = 0;
    /// True when the position is at or past the end of the content; an
    /// empty stream is at its end from the start.
    virtual bool eof() const = 0;
    /// Passes on any buffered output; a part has none, and does nothing.
    virtual void dumpOutStreamBuffer() const = 0;

    /// @name Typed reads
    //@{
    /// Reads `count` values (not bytes) into `values`, or one `value`, of
    /// one type. The array form gives true when at least one byte arrived: near the end the values
    /// are filled as far as the content reaches, the last one possibly only
    /// in its first bytes, and a count of 0 gives false. The single form
    /// reads one value into `value` and gives true only when all its bytes
    /// arrived. Either way the position moves past the bytes read. Values
    /// are taken as little-endian images (`bool` as one byte).
    virtual bool read(double* values, std::uint32_t count) const = 0;
    virtual bool read(double& value) const = 0;
    virtual bool read(float* values, std::uint32_t count) const = 0;
    virtual bool read(float& value) const = 0;
    virtual bool read(std::uint64_t* values, std::uint32_t count) const = 0;
    virtual bool read(std::uint64_t& value) const = 0;
    virtual bool read(unsigned int* values, std::uint32_t count) const = 0;
    virtual bool read(unsigned int& value) const = 0;
    virtual bool read(unsigned short* values, std::uint32_t count) const = 0;
    virtual bool read(unsigned short& value) const = 0;
    virtual bool read(unsigned char* values, std::uint32_t count) const = 0;
    virtual bool read(unsigned char& value) const = 0;
    virtual bool read(std::int64_t* values, std::uint32_t count) const = 0;
    virtual bool read(std::int64_t& value) const = 0;
    virtual bool read(int* values, std::uint32_t count) const = 0;
    virtual bool read(int& value) const = 0;
    virtual bool read(short* values, std::uint32_t count) const = 0;
    virtual bool read(short& value) const = 0;
    virtual bool read(char* values, std::uint32_t count) const = 0;
    virtual bool read(char& value) const = 0;
    virtual bool read(bool* values, std::uint32_t count) const = 0;
    virtual bool read(bool& value) const = 0;
    //@}

    /// A new read-only stream over the `length` bytes at `offset` of this
    /// one's content, which it shares without copying, with its own
    /// position (starting at 0); a window running past the end is cut
    /// there. The caller owns it: it ends it with deleteSubStream() on the
    /// sub-stream, before this stream goes, and while it lives neither
    /// empties, refills nor lengthens this stream's content.
    virtual IBinaryReadStream* makeSubStream(std::uint64_t offset, std::uint32_t length) const = 0;
    /// Destroys the stream on which it is called: a sub-stream, or (called
    /// on a part) the part itself, which leaves its folder. The pointer is
    /// invalid afterwards.
    virtual void deleteSubStream() = 0;
    /// Reads up to `length` bytes into `buffer`, as they stand, with no
    /// length prefix. `length` is lowered to the number of bytes that
    /// remain when fewer do; the result is that number, or 0 when no byte
    /// was read.
    virtual std::uint32_t readByteArray(char* buffer, unsigned int& length) = 0;
};

} // namespace Sarn
