// A readable binary stream: reading operations plus position and size.
#pragma once

#include <Sarn/IBinaryStreamBase.h>
#include <Sarn/IReadStreamBase.h>

namespace Sarn {

/// A readable binary stream: the reading operations of IReadStreamBase with
/// the position and size of IBinaryStreamBase. A part is one, and so is a
/// sub-stream that IReadStreamBase::makeSubStream gives.
class VELK_ARCHIVE_API IBinaryReadStream : public virtual IBinaryStreamBase, public IReadStreamBase
{
public:
    /// Sets up the interface part of a stream; hosts do not call it.
    IBinaryReadStream();
    ~IBinaryReadStream() override;

    /// True: the values are read as binary images.
    bool binaryFormat() const override;
};

} // namespace Sarn
