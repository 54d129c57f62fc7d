// A readable binary stream: reading operations plus position and size.
#pragma once

#include <Sarn/IBinaryStreamBase.h>
#include <Sarn/IReadStreamBase.h>

namespace Sarn {

class VELK_ARCHIVE_API IBinaryReadStream : public virtual IBinaryStreamBase, public IReadStreamBase
{
public:
    IBinaryReadStream();
    ~IBinaryReadStream() override;

    bool binaryFormat() const override;
};

} // namespace Sarn
