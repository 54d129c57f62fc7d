// Constructors, destructors and binaryFormat of the storage and stream
// interfaces.
#include <Sarn/IBinaryReadStream.h>
#include <Sarn/IBinaryStreamBase.h>
#include <Sarn/IBinaryWriteStream.h>
#include <Sarn/IReadStreamBase.h>
#include <Sarn/IStorageBase.h>
#include <Sarn/IWriteStreamBase.h>

namespace Sarn {

IStorageBase::IStorageBase() = default;
IStorageBase::~IStorageBase() = default;

IBinaryStreamBase::IBinaryStreamBase() = default;

IReadStreamBase::~IReadStreamBase() = default;
IWriteStreamBase::~IWriteStreamBase() = default;

IBinaryReadStream::IBinaryReadStream() = default;
IBinaryReadStream::~IBinaryReadStream() = default;
// Values travel as their binary memory images, not as text.
bool IBinaryReadStream::binaryFormat() const { return true; }

IBinaryWriteStream::IBinaryWriteStream() = default;
IBinaryWriteStream::~IBinaryWriteStream() = default;
bool IBinaryWriteStream::binaryFormat() const { return true; }

} // namespace Sarn
