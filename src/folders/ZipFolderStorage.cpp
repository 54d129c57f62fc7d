// A folder seen as a storage: sub-storages are its child folders, streams
// its child parts. Each operation is a thin adapter over the folder's own
// operations and takes the lock only through them.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipMemFile.h"
#include "src/parts/ZipPartContent.h"

namespace Velk::Serialization {

namespace {

// The name of the child at `index` of a list that held `count` children
// when it was counted. The list may change between the count and the
// lookup; the lookup then gives whatever is at the index, or nothing.
template <typename Lookup>
const wchar_t* nameAt(std::uint64_t index, std::uint32_t count, Lookup lookup)
{
    if (index >= count)
        return nullptr;
    const ZipData* child = lookup(static_cast<std::uint32_t>(index));
    return child != nullptr ? child->getName() : nullptr;
}

} // namespace

Sarn::IStorageBase* ZipFolder::openSubStorage(const wchar_t* name, bool create)
{
    if (ZipFolder* found = findFolder(name))
        return found;
    if (!create)
        return nullptr;
    return createFolder(name);
}

bool ZipFolder::destroyStorage(const wchar_t* name)
{
    return deleteFolder(name);
}

// The first flag has no meaning for a folder.
Sarn::IReadStreamBase* ZipFolder::openReadStream(const wchar_t* name, bool /*unused*/, bool create, bool rewind)
{
    if (ZipPart* found = findPart(name)) {
        if (rewind)
            found->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
        return found;
    }
    if (!create)
        return nullptr;
    return createPart(name);
}

Sarn::IWriteStreamBase* ZipFolder::openWriteStream(const wchar_t* name, bool /*unused*/, bool create,
                                                   bool truncate)
{
    if (ZipPart* found = findPart(name)) {
        // Without truncation the part keeps its content and its position.
        if (truncate) {
            found->impl()->SetLength(0);
            found->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
        }
        return found;
    }
    if (!create)
        return nullptr;
    return createPart(name);
}

bool ZipFolder::destroyStream(const wchar_t* name)
{
    return deletePart(name);
}

std::uint64_t ZipFolder::subStoragesCount() const
{
    return folders();
}

const wchar_t* ZipFolder::subStorageName(std::uint64_t index) const
{
    return nameAt(index, folders(), [this](std::uint32_t i) { return folder(i); });
}

std::uint64_t ZipFolder::streamsCount() const
{
    return parts();
}

const wchar_t* ZipFolder::streamName(std::uint64_t index) const
{
    return nameAt(index, parts(), [this](std::uint32_t i) { return part(i); });
}

// Changes reach an archive only when the package is saved.
void ZipFolder::commit() {}

// Renaming through the storage view is not supported.
bool ZipFolder::renameStorage(const wchar_t* /*oldName*/, const wchar_t* /*newName*/)
{
    return false;
}

bool ZipFolder::renameStream(const wchar_t* /*oldName*/, const wchar_t* /*newName*/)
{
    return false;
}

const wchar_t* ZipFolder::name() const
{
    return getName();
}

} // namespace Velk::Serialization
