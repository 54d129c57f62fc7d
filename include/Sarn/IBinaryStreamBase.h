// Position and size of a binary stream; shared by the read and write sides.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

class VELK_ARCHIVE_API IBinaryStreamBase
{
public:
    enum ESeekMode
    {
        eSeekBegin = 0,
        eSeekCurrent = 1,
        eSeekEnd = 2
    };

    IBinaryStreamBase();

    virtual std::uint64_t getCurPos() const = 0;
    virtual std::uint64_t seek(std::int64_t offset, ESeekMode mode) = 0;
    virtual std::uint64_t size() const = 0;
};

} // namespace Sarn
