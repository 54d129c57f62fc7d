// The part node: its content in an in-memory file, the one stream position,
// raw byte reads and writes, and the byte write every write goes through.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "src/parts/ZipPartContent.h"

#include <ZipEngine/ZipException.h>

namespace Velk::Serialization {

namespace {

// The growth step of every new part's content.
constexpr std::uint64_t kInitialGrowBy = 1024;

int seekOrigin(Sarn::IBinaryStreamBase::ESeekMode mode)
{
    switch (mode) {
    case Sarn::IBinaryStreamBase::eSeekCurrent:
        return CZipAbstractFile::current;
    case Sarn::IBinaryStreamBase::eSeekEnd:
        return CZipAbstractFile::end;
    default:
        // eSeekBegin, and any value outside the enumeration.
        return CZipAbstractFile::begin;
    }
}

} // namespace

// A new part's content takes its memory from the platform's own environment;
// a loaded part's is replaced by one from the environment it was loaded with.
ZipPart::ZipPart(ZipData* parent, const wchar_t* name, std::uint16_t replaceIndex)
    : ZipData(parent, name), m_replaceIndex(replaceIndex)
{
    static_assert(sizeof(CZipMemFile) == kFileSize && alignof(CZipMemFile) <= 8,
                  "the part holds its memory file in place");
    new (m_file) CZipMemFile(Velk::OS::defaultEnv(), kInitialGrowBy);
}

ZipPart* ZipPart::create(ZipData* parent, const wchar_t* name, std::uint16_t replaceIndex)
{
    return new ZipPart(parent, name, replaceIndex);
}

ZipPart::~ZipPart()
{
    // A part's parent is always a folder. Whoever destroys a part while it
    // holds that folder's lock clears the link first, so this never asks
    // for a lock that is already held.
    if (ZipData* parent = getParent())
        static_cast<ZipFolder*>(parent)->removePart(this, false);
    impl()->~CZipMemFile();
}

void ZipPart::emptyContentFrom(Velk::OS::Env& env, std::uint64_t growBy)
{
    // An empty memory file holds nothing to free, and making one allocates
    // nothing, so the swap cannot fail half-way.
    impl()->~CZipMemFile();
    new (m_file) CZipMemFile(env, growBy);
}

void ZipPart::keepLoadedEntry()
{
    m_keptVersion = impl()->GetContentVersion();
}

bool ZipPart::isUnchanged() const
{
    return keptEntry() != nullptr && impl()->GetContentVersion() == m_keptVersion;
}

std::uint64_t ZipPart::size() const
{
    return impl()->GetLength();
}

std::uint64_t ZipPart::getCurPos() const
{
    return impl()->GetPosition();
}

std::uint64_t ZipPart::seek(std::int64_t offset, Sarn::IBinaryStreamBase::ESeekMode mode)
{
    // The memfile refuses a target before the first byte with CZipException
    // and keeps its position; that reaches the caller.
    return impl()->Seek(offset, seekOrigin(mode));
}

bool ZipPart::eof() const
{
    return impl()->GetPosition() >= impl()->GetLength();
}

bool ZipPart::writeRaw(const void* bytes, std::uint64_t count)
{
    try {
        // Every write that outgrows the allocated buffer doubles the growth
        // step first, so a part written in small pieces grows in ever larger
        // steps. A buffer not yet allocated leaves the step alone.
        const std::uint64_t position = impl()->GetPosition();
        const std::uint64_t allocated = impl()->GetBufferSize();
        const bool outgrows = position > allocated || count > allocated - position;
        if (outgrows && allocated != 0)
            impl()->SetGrowBy(impl()->GetGrowBy() * 2);
        impl()->Write(bytes, count);
        return true;
    } catch (const CZipException&) {
        return false;
    }
}

std::uint32_t ZipPart::writeByteArray(const char* buffer, std::uint32_t length)
{
    return writeRaw(buffer, length) ? length : 0;
}

std::uint32_t ZipPart::readByteArray(char* buffer, unsigned int& length)
{
    const std::uint64_t total = size();
    const std::uint64_t position = getCurPos();
    const std::uint64_t remaining = position < total ? total - position : 0;
    if (remaining < length)
        length = static_cast<unsigned int>(remaining);
    const std::uint64_t delivered = impl()->Read(buffer, length);
    return delivered != 0 ? length : 0;
}

// The content lives in memory only; there is no buffer in between to flush.
void ZipPart::flush() {}

void ZipPart::dumpOutStreamBuffer() const {}

} // namespace Velk::Serialization
