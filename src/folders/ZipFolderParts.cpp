// A folder's operations on its child parts: create (or empty), find, delete.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "ChildListGrowth.h"
#include "ZipMemFile.h"

#include <algorithm>

namespace Velk::Serialization {

namespace {

constexpr std::uint16_t kNoReplaceIndex = 0xFFFF;

} // namespace

ZipPart* ZipFolder::createPart(const wchar_t* name)
{
    // A part is never made without a name.
    if (name == nullptr)
        return nullptr;

    SharedSpinLockGuard guard(m_lock, true);
    ZipPart* part = _findPart(name);
    if (part == nullptr) {
        // Room in the list first: once the part exists, appending cannot
        // fail, so a failure leaves the list as it was and frees the part.
        reserveForOneMore(m_parts);
        part = new ZipPart(this, name, kNoReplaceIndex);
        m_parts.push_back(part);
        return part;
    }

    // An existing part keeps its name, replace index and place in the list.
    // It is emptied and rewound while the lock is still held, so that two
    // threads asking for the same existing part never empty it at once.
    part->m_impl->SetLength(0);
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
    m_parts.erase(std::find(m_parts.begin(), m_parts.end(), part));
    // Cleared first, so the part's destructor does not ask for the lock held
    // here to unlink itself again.
    part->setParent(nullptr);
    delete part;
    return true;
}

} // namespace Velk::Serialization
