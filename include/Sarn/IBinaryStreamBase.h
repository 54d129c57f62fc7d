// Position and size of a binary stream; shared by the read and write sides.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

/// The position and size of a binary stream. A stream that is read and
/// written (a part) has one of these for both sides, so reads and writes
/// share one position.
class VELK_ARCHIVE_API IBinaryStreamBase
{
public:
    /// Where a seek's offset counts from.
    enum ESeekMode
    {
        eSeekBegin = 0,   ///< from the first byte
        eSeekCurrent = 1, ///< from the current position
        eSeekEnd = 2      ///< from the end of the content
    };

    /// Sets up the interface part of a stream; hosts do not call it.
    IBinaryStreamBase();

    /// The position, in bytes from the first byte, at which the next read
    /// or write starts.
    virtual std::uint64_t getCurPos() const = 0;
    /// Moves the position to `offset` bytes from where `mode` says, and
    /// gives the new position. A position past the end is allowed (a write
    /// there fills the gap with zeros); one before the first byte throws
    /// CZipException.
    virtual std::uint64_t seek(std::int64_t offset, ESeekMode mode) = 0;
    /// The length of the content in bytes.
    virtual std::uint64_t size() const = 0;
};

} // namespace Sarn
