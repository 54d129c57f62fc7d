// A folder's operations on its child parts: create (or empty), find, delete.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipMemFile.h"
#include "src/foundations/ReplaceIndex.h"
#include "src/parts/ZipPartContent.h"

namespace Velk::Serialization {

ZipPart* ZipFolder::createPart(const wchar_t* name)
{
    // A part is never made without a name.
    if (name == nullptr)
        return nullptr;

    SharedSpinLockGuard guard(m_lock, true);
    ZipPart* part = _findPart(name);
    if (part == nullptr) {
        part = new ZipPart(this, name, kNoReplaceIndex);
        try {
            _appendPart(part);
        } catch (...) {
            // Unlisted: its destructor must not look for it here, under the
            // lock held here.
            part->setParent(nullptr);
            delete part;
            throw;
        }
        return part;
    }

    // An existing part keeps its name, replace index and place in the list.
    // It is emptied and rewound while the lock is still held, so that two
    // threads asking for the same existing part never empty it at once.
    part->impl()->SetLength(0);
    part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
    return part;
}

ZipPart* ZipFolder::getPart(const wchar_t* name)
{
    return findPart(name);
}

bool ZipFolder::deletePart(const wchar_t* name)
{
    SharedSpinLockGuard guard(m_lock, true);
    ZipPart* part = _findPart(name);
    if (part == nullptr)
        return false;
    _erasePart(part);
    // Cleared first, so the part's destructor does not ask for the lock held
    // here to unlink itself again.
    part->setParent(nullptr);
    delete part;
    return true;
}

} // namespace Velk::Serialization
