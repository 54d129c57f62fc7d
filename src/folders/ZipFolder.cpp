// The folder node: its two owned child lists, lookup by name without regard
// to case, linking, unlinking and destruction of children, the replace index.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "platform/os/VelkOS.h"
#include "src/folders/ChildListGrowth.h"
#include "src/foundations/ReplaceIndex.h"

#include <algorithm>

namespace Velk::Serialization {

namespace {

// The first node of `list` whose name equals `name` without regard to case,
// found through `index`. Only a rename can give two listed children equal
// names; then the list decides which of them comes first.
template <typename Node>
Node* findByName(const std::vector<Node*>& list, const ZipChildNameIndex& index, const wchar_t* name)
{
    if (name == nullptr)
        return nullptr;
    bool ambiguous = false;
    ZipData* found = index.find(name, ambiguous);
    if (ambiguous) {
        for (Node* node : list) {
            if (Velk::OS::wcsicmp(node->getName(), name) == 0)
                return node;
        }
    }
    return static_cast<Node*>(found);
}

template <typename Node>
void appendEntry(std::vector<Node*>& list, ZipChildNameIndex& index, Node* node)
{
    reserveForOneMore(list);
    index.reserveForOneMore();
    index.insert(node); // neither can throw: room was made
    list.push_back(node);
}

// Removes `node` itself from `list` and `index`, keeping the order of the
// others.
template <typename Node>
bool eraseEntry(std::vector<Node*>& list, ZipChildNameIndex& index, const Node* node)
{
    const auto it = std::find(list.begin(), list.end(), node);
    if (it == list.end())
        return false;
    list.erase(it);
    index.erase(node);
    return true;
}

template <typename Node>
Node* entryAt(const std::vector<Node*>& list, std::uint32_t index)
{
    return index < list.size() ? list[index] : nullptr;
}

} // namespace

ZipFolder::ZipFolder(ZipFolder* parent, const wchar_t* name)
    : ZipData(parent, name), m_replaceIndex(kNoReplaceIndex)
{
}

ZipFolder::~ZipFolder()
{
    if (m_parent != nullptr)
        static_cast<ZipFolder*>(m_parent)->removeFolder(this, false);

    // The subtree is taken down depth first, first entry first, exactly as
    // if every child's destructor destroyed its own children; but the walk
    // goes down and back up through the parent links instead of nesting
    // destructors, so an arbitrarily deep tree (one read from an archive)
    // cannot exhaust the stack. Each folder leaves its parent's list under
    // the parent's exclusive lock before its own subtree goes, so locks are
    // taken from ancestor to descendant only, one at a time.
    //
    // A folder on the way down keeps its pending children in its own list,
    // reversed once, so that its first child comes off the end in constant
    // time however many children it has.
    const auto reverseChildren = [](ZipFolder* folder) {
        SharedSpinLockGuard guard(folder->m_lock, true);
        // The list is consumed from here on; nothing looks it up any more.
        folder->m_folderIndex.clear();
        std::reverse(folder->m_folders.begin(), folder->m_folders.end());
    };
    const auto takeFirstChild = [](ZipFolder* folder) -> ZipFolder* {
        SharedSpinLockGuard guard(folder->m_lock, true);
        if (folder->m_folders.empty())
            return nullptr;
        ZipFolder* child = folder->m_folders.back();
        folder->m_folders.pop_back();
        return child;
    };

    reverseChildren(this);
    ZipFolder* node = this;
    for (;;) {
        if (ZipFolder* child = takeFirstChild(node)) {
            reverseChildren(child);
            node = child;
            continue;
        }
        if (node == this)
            break;
        // `node` has no child folders left: destroying it now only destroys
        // its parts. Its parent link is cleared first because it is already
        // unlinked.
        auto* up = static_cast<ZipFolder*>(node->m_parent);
        node->m_parent = nullptr;
        delete node;
        node = up;
    }

    // The parts leave the list all at once, their parent links cleared under
    // the lock, so that each one's destructor has nothing left to unlink.
    std::vector<ZipPart*> parts;
    {
        SharedSpinLockGuard guard(m_lock, true);
        parts.swap(m_parts);
        m_partIndex.clear();
        for (ZipPart* part : parts)
            part->m_parent = nullptr;
    }
    for (ZipPart* part : parts)
        delete part;
}

std::uint32_t ZipFolder::folders() const
{
    SharedSpinLockGuard guard(m_lock, false);
    return static_cast<std::uint32_t>(m_folders.size());
}

ZipFolder* ZipFolder::folder(std::uint32_t index) const
{
    SharedSpinLockGuard guard(m_lock, false);
    return entryAt(m_folders, index);
}

std::uint32_t ZipFolder::parts() const
{
    SharedSpinLockGuard guard(m_lock, false);
    return static_cast<std::uint32_t>(m_parts.size());
}

ZipPart* ZipFolder::part(std::uint32_t index) const
{
    SharedSpinLockGuard guard(m_lock, false);
    return entryAt(m_parts, index);
}

ZipFolder* ZipFolder::getFolder(const wchar_t* name)
{
    return findFolder(name);
}

ZipFolder* ZipFolder::createFolder(const wchar_t* name)
{
    if (name == nullptr)
        return nullptr;
    SharedSpinLockGuard guard(m_lock, true);
    if (ZipFolder* existing = _findFolder(name))
        return existing;
    auto* folder = new ZipFolder(this, name);
    try {
        _appendFolder(folder);
    } catch (...) {
        // Unlisted: its destructor must not look for it here, under the lock
        // held here.
        folder->m_parent = nullptr;
        delete folder;
        throw;
    }
    return folder;
}

bool ZipFolder::deleteFolder(const wchar_t* name)
{
    SharedSpinLockGuard guard(m_lock, true);
    ZipFolder* child = _findFolder(name);
    if (child == nullptr)
        return false;
    _eraseFolder(child);
    child->m_parent = nullptr;
    delete child;
    return true;
}

bool ZipFolder::addFolder(ZipFolder* folder)
{
    if (folder == nullptr)
        return false;
    // Linking this folder or one of its ancestors below itself would make a
    // cycle. Parent links are not guarded by the folder locks.
    for (const ZipData* node = this; node != nullptr; node = node->m_parent) {
        if (node == folder)
            return false;
    }
    SharedSpinLockGuard guard(m_lock, true);
    if (_findFolder(folder->m_name) != nullptr)
        return false;
    _appendFolder(folder);
    folder->m_parent = this;
    return true;
}

bool ZipFolder::removeFolder(ZipFolder* folder, bool destroy)
{
    SharedSpinLockGuard guard(m_lock, true);
    if (folder == nullptr || !_eraseFolder(folder))
        return false;
    if (destroy) {
        // Cleared first so that the folder's destructor does not unlink it
        // from this folder again, which would ask for the lock held here.
        folder->m_parent = nullptr;
        delete folder;
    }
    return true;
}

void ZipFolder::setReplaceIndex(std::uint16_t index)
{
    SharedSpinLockGuard guard(m_lock, false);
    m_replaceIndex.store(index);
}

std::uint16_t ZipFolder::getReplaceIndex() const
{
    SharedSpinLockGuard guard(m_lock, false);
    return m_replaceIndex.load();
}

ZipFolder* ZipFolder::_findFolder(const wchar_t* name) const
{
    return findByName(m_folders, m_folderIndex, name);
}

ZipFolder* ZipFolder::findFolder(const wchar_t* name) const
{
    SharedSpinLockGuard guard(m_lock, false);
    return _findFolder(name);
}

ZipPart* ZipFolder::_findPart(const wchar_t* name) const
{
    return findByName(m_parts, m_partIndex, name);
}

ZipPart* ZipFolder::findPart(const wchar_t* name) const
{
    SharedSpinLockGuard guard(m_lock, false);
    return _findPart(name);
}

bool ZipFolder::addPart(const ZipPart* part)
{
    if (part == nullptr)
        return false;
    SharedSpinLockGuard guard(m_lock, true);
    if (_findPart(part->m_name) != nullptr)
        return false;
    _appendPart(const_cast<ZipPart*>(part));
    return true;
}

bool ZipFolder::removePart(ZipPart* part, bool destroy)
{
    SharedSpinLockGuard guard(m_lock, true);
    if (part == nullptr || !_erasePart(part))
        return false;
    if (destroy) {
        // Cleared first so that the part's destructor does not unlink it
        // from this folder again.
        part->m_parent = nullptr;
        delete part;
    }
    return true;
}

void ZipFolder::_appendFolder(ZipFolder* folder)
{
    appendEntry(m_folders, m_folderIndex, folder);
}

void ZipFolder::_appendPart(ZipPart* part)
{
    appendEntry(m_parts, m_partIndex, part);
}

void ZipFolder::reserveParts(std::size_t count)
{
    SharedSpinLockGuard guard(m_lock, true);
    m_parts.reserve(m_parts.size() + count);
    m_partIndex.reserve(m_parts.size() + count);
}

bool ZipFolder::_eraseFolder(const ZipFolder* folder)
{
    return eraseEntry(m_folders, m_folderIndex, folder);
}

bool ZipFolder::_erasePart(const ZipPart* part)
{
    return eraseEntry(m_parts, m_partIndex, part);
}

void ZipFolder::renameChild(ZipData& child, wchar_t* newName)
{
    SharedSpinLockGuard guard(m_lock, true);
    const std::size_t oldHash = Velk::OS::foldedHash(child.m_name);
    delete[] child.m_name;
    child.m_name = newName;
    // A node detached with removeFolder keeps its parent link but is in
    // neither index.
    if (!m_folderIndex.rekey(oldHash, &child))
        m_partIndex.rekey(oldHash, &child);
}

} // namespace Velk::Serialization
