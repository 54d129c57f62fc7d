// A writable binary stream: writing operations plus position and size.
#pragma once

#include <Sarn/IBinaryStreamBase.h>
#include <Sarn/IWriteStreamBase.h>

namespace Sarn {

/// A writable binary stream: the writing operations of IWriteStreamBase
/// with the position and size of IBinaryStreamBase. A part is one.
class VELK_ARCHIVE_API IBinaryWriteStream : public virtual IBinaryStreamBase, public IWriteStreamBase
{
public:
    /// Sets up the interface part of a stream; hosts do not call it.
    IBinaryWriteStream();
    ~IBinaryWriteStream() override;

    /// True: the values are written as binary images.
    bool binaryFormat() const override;
};

} // namespace Sarn
