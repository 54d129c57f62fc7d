// Copying a part, under its own name, into another folder.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipMemFile.h"
#include "src/parts/ZipPartContent.h"

namespace Velk::Serialization {

bool ZipPart::copyTo(ZipData* target) const
{
    // Only a folder can hold the copy; a nameless part (a sub-stream) has no
    // name to give it.
    auto* folder = dynamic_cast<ZipFolder*>(target);
    if (folder == nullptr || getName() == nullptr)
        return false;
    if (folder == getParent() || folder->findPart(getName()) != nullptr)
        return false;

    ZipPart* copy = folder->createPart(getName());
    // The copy takes the whole content; the source's position is put back.
    const std::uint64_t position = impl()->GetPosition();
    impl()->Seek(0, CZipAbstractFile::begin);
    const bool unchanged = isUnchanged();
    copy->impl()->Copy(*impl());
    impl()->Seek(static_cast<std::int64_t>(position), CZipAbstractFile::begin);
    // The copy carries what the part was loaded as, within this package or
    // into another: its bytes, while they are still the content, go out as
    // they are, and its attributes and comment stay in any case.
    copy->takeEntryInfo(*this);
    copy->m_keptVersion = unchanged ? copy->impl()->GetContentVersion() : 0;
    return true;
}

} // namespace Velk::Serialization
