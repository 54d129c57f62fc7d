// A writable binary stream: writing operations plus position and size.
#pragma once

#include <Sarn/IBinaryStreamBase.h>
#include <Sarn/IWriteStreamBase.h>

namespace Sarn {

class VELK_ARCHIVE_API IBinaryWriteStream : public virtual IBinaryStreamBase, public IWriteStreamBase
{
public:
    IBinaryWriteStream();
    ~IBinaryWriteStream() override;

    bool binaryFormat() const override;
};

} // namespace Sarn
