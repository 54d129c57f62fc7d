// Deep copy of a folder with its whole subtree into another folder.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <utility>
#include <vector>

namespace Velk::Serialization {

namespace {

// True when `node` is `folder` or lies anywhere below it.
bool isWithin(const ZipData* node, const ZipFolder* folder)
{
    for (; node != nullptr; node = node->getParent()) {
        if (node == folder)
            return true;
    }
    return false;
}

} // namespace

bool ZipFolder::copyTo(ZipData* target) const
{
    // Refused, with nothing changed: a target that is not a folder, the
    // folder's own parent, a folder that already holds one of this name,
    // and the folder itself or anything below it (the copy would grow
    // while it is being made).
    auto* destination = dynamic_cast<ZipFolder*>(target);
    if (destination == nullptr || destination == getParent() || isWithin(destination, this))
        return false;
    if (destination->findFolder(getName()) != nullptr)
        return false;

    // Level by level with a list of folders still to fill rather than by
    // recursion, so a deep tree cannot exhaust the stack. Each copy's lists
    // are filled in the source's order, so the copy has the same shape.
    // The source is read without its locks: the caller keeps it unchanged.
    // Each folder's copy carries its entry, time and mode, as a part's does.
    const auto copyOf = [](const ZipFolder& source, ZipFolder& into) {
        ZipFolder* copy = into.createFolder(source.getName());
        copy->takeEntryInfo(source);
        return copy;
    };
    std::vector<std::pair<const ZipFolder*, ZipFolder*>> pending;
    pending.emplace_back(this, copyOf(*this, *destination));
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < source->m_parts.size(); ++i)
            source->m_parts[i]->copyTo(copy);
        for (const ZipFolder* child : source->m_folders) {
            // Two children renamed to the same name: the first one's copy
            // stands, as nothing is merged into an existing folder.
            if (copy->findFolder(child->getName()) == nullptr)
                pending.emplace_back(child, copyOf(*child, *copy));
        }
    }
    return true;
}

} // namespace Velk::Serialization
